#include "game/ui/paScorecardText.h"
#include "game/ui/paScorecardRows.h"

#include "engine/core/text/paFixedText.h"
#include "engine/render/text/CFontRenderer.h"

void paScorecardText::set(const char* value)
{
    writeFixedText(text, value ? value : "");
}

const char* paColumnCutLog::cut(CFontRenderer* fonts, int32_t column, const char* text)
{
    if (m_count < kMax) {
        m_requests[m_count].column = column;
        m_requests[m_count].text.set(text);
    }
    if (m_count < INT32_MAX)
        ++m_count;
    // No font is loaded yet: a font would cut the text to the column here.
    (void)fonts;
    return text;
}

void luaSetScorecardText(lua_State* L, const char* key, const paScorecardText& text)
{
    lua_pushstring(L, text.c_str());
    lua_setfield(L, -2, key);
}
