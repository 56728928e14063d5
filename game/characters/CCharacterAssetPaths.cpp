/*
 * Turns catalogue names into component paths, formatting in one fixed buffer and copying each
 * result into the selected slots.
 */
#include "game/characters/CCharacterAssetPaths.h"

#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paTextUtil.h"

void buildCharacterAssetPaths(paString (&slots)[3], bool setFirst, bool setSecond, bool setThird, const char* folder,
                              const char* subFolder, const char* item, const char* alternative)
{
    const bool selected[3] = {setFirst, setSecond, setThird};
    // Tested before any formatting, so a null item never reaches the %s arguments.
    if (!item || item[0] == '\0') {
        for (int32_t i = 0; i < 3; ++i)
            if (selected[i])
                slots[i] = paString();
        return;
    }
    // Catalogue tables spell a missing sub-folder as the text "(null)".
    if (subFolder && stringsEqualNoCase(subFolder, "(null)"))
        subFolder = nullptr;

    paFixedString260 text;
    if (subFolder)
        text.format("%s/%s/%s/%s", folder, subFolder, item, item);
    else
        text.format("%s/%s/%s", folder, item, item);
    // Copied out now because the third slot's path is formatted into the same buffer.
    const paString path = paString::fromFixedString(text);
    if (setFirst)
        slots[0] = path;
    if (setSecond)
        slots[1] = path;
    if (setThird) {
        // Only null means no alternative: an empty string still formats, giving "hair/h01/" for
        // folder "hair" and item "h01".
        if (alternative) {
            text.format("%s/%s/%s", folder, item, alternative);
            slots[2] = paString::fromFixedString(text);
        } else {
            slots[2] = paString();
        }
    }
}
