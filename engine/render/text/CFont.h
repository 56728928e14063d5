#pragma once
// One bitmap font: its glyph image (a texture) and its ".fnt" glyph table,
// read whole and used in place: line height, baseline, the glyph count,
// then 40-byte glyph records sorted by code. The font manager owns fonts
// by reference count; the glyph data arrives with the font's read.
#include "engine/asset/base/CIAsset.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaObjectHandle.h"

#include <cstdint>

class CTexture2;
class paFontManager;

struct paFontGlyph {
    uint32_t code;
    float width, height;
    float xOffset, yOffset; // from the pen to the left edge; from the base up to the top edge
    float xAdvance;
    float s0, t0, s1, t1;
};
static_assert(sizeof(paFontGlyph) == 40);

// Whether bytes hold a whole glyph table: 12 + 40 N bytes at least, with the
// codes in ascending order. Anything else would let the search read past it.
bool fontGlyphDataOk(const uint8_t* bytes, uint32_t size);

extern paLuaClassInfo g_CFontClassInfo;

// The handle base comes first: a handle's native pointer is its object's address.
class CFont final : public paLuaObjectHandle, public CIAsset {
public:
    CFont(paFontManager* manager, const paString& name, float scale);
    ~CFont() override;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    bool isLoaded() override { return m_glyphData != nullptr; }
    bool hasGlyphs() const { return m_glyphData != nullptr; }
    const char* getName() override { return m_name.c_str(); }
    const paString& name() const { return m_name; }

    // The record of code, null when the table lacks it (all bits set
    // included) or no table has arrived.
    const paFontGlyph* findGlyph(uint32_t code) const;
    // The record of code, else the space's; null when neither is there.
    const paFontGlyph* findGlyphOrSpace(uint32_t code) const;
    // Of the loaded table (0 while none has arrived).
    float getLineHeight() const;
    float getBaseLine() const;
    void setLineHeight(float value);
    void setBaseLine(float value);
    uint32_t getGlyphCount() const { return m_glyphCount; }

    CTexture2* getTexture() const { return m_texture; }
    paFontManager* getManager() const { return m_manager; }
    float defaultScale;

    // ---- the manager's -----------------------------------------------------
    void setTexture(CTexture2* texture) { m_texture = texture; }
    // Takes the buffer (from paAlloc), which must have passed fontGlyphDataOk.
    void adoptGlyphData(uint8_t* bytes);
    int32_t m_refCount = 1;

    PA_LUA_HANDLE_CLASS_TABLE(g_CFontClassInfo)

private:
    paFontManager* m_manager;
    paString m_name;
    CTexture2* m_texture = nullptr;
    uint8_t* m_glyphData = nullptr;
    const paFontGlyph* m_glyphs = nullptr;
    uint32_t m_glyphCount = 0;
};

PA_LUA_CLASS(CFont, g_CFontClassInfo);
extern int32_t g_CFontRegistration;
// "CFont" (base CIAsset): defaultScale, lineHeight, baseLine.
void luaRegisterCFont(paLuaTableScope& scope);
