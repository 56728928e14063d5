#include "game/rules/scorecard/paLocalisedText.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedString.h"

void appendLocalised(paFixedString* text, const char* key, char kind, int32_t number, const char* name)
{
    const char* p = Localise(key);
    bool used = kind == 0;
    while (*p) {
        if (p[0] == '%' && p[1] == '%') {
            text->appendChar('%');
            p += 2;
        } else if (!used && p[0] == '%' && (p[1] == kind || (kind == 'd' && p[1] == 'i'))) {
            if (kind == 's')
                text->append(name);
            else
                text->appendInt(number);
            used = true;
            p += 2;
        } else {
            text->appendChar(*p++);
        }
    }
}
