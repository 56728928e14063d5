/*
 * Validates, adopts and searches a font's glyph table, which stays in the byte layout it was read
 * in. The bytes go through fontGlyphDataOk first, then adoptGlyphData takes ownership and points
 * the glyph array into them. Lookups and the line metrics work directly on that block, so glyph
 * pointers live only as long as it does.
 */
#include "engine/render/text/CFont.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"

#include <cstring>

namespace {
constexpr uint32_t kGlyphTableHeader = 12;
constexpr uint32_t kSpaceGlyph = 32;

// Copied with memcpy because the bytes carry no promise of alignment.
uint32_t readGlyphWord(const uint8_t* bytes)
{
    uint32_t value;
    memcpy(&value, bytes, 4);
    return value;
}
} // namespace

bool fontGlyphDataOk(const uint8_t* bytes, uint32_t size)
{
    if (!bytes || size < kGlyphTableHeader)
        return false;
    const uint32_t count = readGlyphWord(bytes + 8);
    // Dividing the remaining size avoids the overflow that count * 40 could have. A table of 92
    // bytes leaves 80 for records, so a count of 2 passes and 3 fails.
    if (count > (size - kGlyphTableHeader) / sizeof(paFontGlyph))
        return false;
    // Starts at the second record, so empty and single-record tables pass. Equal codes pass too,
    // and the search then returns whichever it meets first.
    for (uint32_t i = 1; i < count; ++i)
        if (readGlyphWord(bytes + kGlyphTableHeader + i * sizeof(paFontGlyph)) <
            readGlyphWord(bytes + kGlyphTableHeader + (i - 1) * sizeof(paFontGlyph)))
            return false;
    return true;
}

CFont::CFont(paFontManager* manager, const paString& name, float scale)
    : paLuaObjectHandle(this), defaultScale(scale), m_manager(manager), m_name(name)
{
}

CFont::~CFont()
{
    if (m_texture)
        m_texture->unload();
    paFree(m_glyphData);
}

void CFont::adoptGlyphData(uint8_t* bytes)
{
    // Frees the previous table, so glyph pointers handed out earlier become invalid, and the
    // buffer already held must not be passed in again.
    paFree(m_glyphData);
    m_glyphData = bytes;
    m_glyphCount = readGlyphWord(bytes + 8);
    m_glyphs = reinterpret_cast<const paFontGlyph*>(bytes + kGlyphTableHeader);
}

const paFontGlyph* CFont::findGlyph(uint32_t code) const
{
    if (!m_glyphData || code == UINT32_MAX)
        return nullptr;
    // Searches the half-open range [low, high). With codes 32, 65, 66 and 97, a search for 65
    // tests index 2, lowers high to 2, then finds it at index 1.
    uint32_t low = 0, high = m_glyphCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const uint32_t found = m_glyphs[middle].code;
        if (found == code)
            return &m_glyphs[middle];
        if (found < code)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

const paFontGlyph* CFont::findGlyphOrSpace(uint32_t code) const
{
    const paFontGlyph* glyph = findGlyph(code);
    return glyph ? glyph : findGlyph(kSpaceGlyph);
}

float CFont::getLineHeight() const
{
    float value = 0.0f;
    if (m_glyphData)
        memcpy(&value, m_glyphData, 4);
    return value;
}

float CFont::getBaseLine() const
{
    float value = 0.0f;
    if (m_glyphData)
        memcpy(&value, m_glyphData + 4, 4);
    return value;
}

void CFont::setLineHeight(float value)
{
    // Writes into the adopted table itself, so the value lasts until another table is adopted;
    // without a table it is dropped.
    if (m_glyphData)
        memcpy(m_glyphData, &value, 4);
}

void CFont::setBaseLine(float value)
{
    if (m_glyphData)
        memcpy(m_glyphData + 4, &value, 4);
}

// ---- Lua ------------------------------------------------------------------------

namespace {
// The glyph table holds these two: a font still loading has none to read.
void checkLoaded(CFont& font, lua_State* L)
{
    // luaL_error does not return, so the access after the comma in the wrappers below is not
    // reached.
    if (!font.hasGlyphs())
        luaL_error(L, "font '%s' is not loaded", font.name().c_str());
}
float luaLineHeight(CFont& font, lua_State* L) { return checkLoaded(font, L), font.getLineHeight(); }
void luaSetLineHeight(CFont& font, lua_State* L, float value) { checkLoaded(font, L), font.setLineHeight(value); }
float luaBaseLine(CFont& font, lua_State* L) { return checkLoaded(font, L), font.getBaseLine(); }
void luaSetBaseLine(CFont& font, lua_State* L, float value) { checkLoaded(font, L), font.setBaseLine(value); }
} // namespace

paLuaClassInfo g_CFontClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFont, g_CFontRegistration);

void luaRegisterCFont(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIAssetRegistration);
    luaBeginClass<CFont>(scope, "CFont")
        .template addBase<CIAsset>()
        .field("defaultScale", &CFont::defaultScale)
        .property("lineHeight", luaLineHeight, luaSetLineHeight)
        .property("baseLine", luaBaseLine, luaSetBaseLine);
}
