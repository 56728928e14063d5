#pragma once
// The interface every widget draws textured quads through. The HUD's
// render aide implements it; widgets borrow the aide they were made with,
// which outlives them. Scripts only pass it on (the class has no
// constructor and no members).
#include "engine/luabind/paLuaClassInfo.h"

class CTexture2;
class CUIShader;
struct CUIQuad;

class CTextureDrawAide {
public:
    virtual ~CTextureDrawAide() = default;
    // One quad of the texture.
    virtual void drawImageCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) = 0;
    // Corners kept, edges and middle stretched.
    virtual void drawNineSliceCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) = 0;
    // Ends kept, the middle stretched across / down.
    virtual void drawHorizontalCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) = 0;
    virtual void drawVerticalCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) = 0;
    // The texture repeated over the quad.
    virtual void drawTiledCell(CTexture2* texture, const CUIQuad& quad) = 0;
    virtual CUIShader* cellShader() = 0;
    virtual CUIShader* gradientShader() = 0;
    // The sharpness ("antialias") of the glyph shader the aide hands the
    // font renderer; direct-render layers borrow it while they draw.
    virtual float getFontAliasSharpness() const = 0;
    virtual void setFontAliasSharpness(float value) = 0;
};

PA_LUA_CLASS(CTextureDrawAide, g_CTextureDrawAideClassInfo);
extern int32_t g_CTextureDrawAideRegistration;
// "CTextureDrawAide": no constructor and no members; equal when the same aide.
void luaRegisterCTextureDrawAide(paLuaTableScope& scope);
