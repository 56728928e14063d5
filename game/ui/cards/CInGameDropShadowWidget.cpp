/*
 * Frames a rectangle with four textured strips placed ahead of time. The script sets the position,
 * w and h first, then calls setTopInfo and setRightInfo, which each work out a pair of strips;
 * update only refreshes their alpha and draws them.
 */
#include "game/ui/cards/CInGameDropShadowWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "game/ui/cards/paCardDrawing.h"

CInGameDropShadowWidget::CInGameDropShadowWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CInGameDropShadowWidget::dispose() { releaseUiTexture(m_atlas); }

void CInGameDropShadowWidget::setAtlas(CTexture2* texture) { replaceUiTexture(m_atlas, texture); }

// Both strips are 2 wider than the rectangle and start 1 to its left, so they overhang it by 1 at
// each end. At (100, 50) with w 200, h 80 and thickness 6, they are 202 wide from x 99, the top
// one at y 44 and the bottom one at y 130.
void CInGameDropShadowWidget::setTopInfo(float, float thickness, float uMin, float vMin, float uMax, float vMax)
{
    m_top = makeAtlasPiece(w + 2.0f, thickness, uMin, vMin, uMax, vMax);
    m_top.x = getX() - 1.0f;
    m_top.y = getY() - thickness;
    // Copied once x is set, so the bottom strip differs from the top one in y alone.
    m_bottom = m_top;
    m_bottom.y = getY() + h;
}

void CInGameDropShadowWidget::setRightInfo(float thickness, float, float uMin, float vMin, float uMax, float vMax)
{
    m_right = makeAtlasPiece(thickness, h + 2.0f, uMin, vMin, uMax, vMax);
    m_right.x = getX() + w;
    m_right.y = getY() - 1.0f;
    // Swapping uMin and uMax mirrors the picture, so the edge that touches the rectangle on the
    // right touches it on the left as well.
    m_left = makeAtlasPiece(thickness, h + 2.0f, uMax, vMin, uMin, vMax);
    m_left.x = getX() - thickness;
    m_left.y = getY() - 1.0f;
}

void CInGameDropShadowWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled())
        return;
    // Runs before the atlas test, so the base widget is updated even while there is nothing to
    // draw.
    CWidget::update(engine, dt);
    // The aide is never handed a missing atlas (before loadAtlas, after dispose).
    if (!m_atlas)
        return;
    // The overhangs make the strips overlap at the corners; the top and bottom ones come last and
    // so lie over the sides there.
    CUIQuad* strips[] = {&m_right, &m_left, &m_bottom, &m_top};
    for (CUIQuad* strip : strips) {
        strip->alpha = m_fader.value;
        m_aide->drawImageCell(m_atlas, m_aide->cellShader(), *strip);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CInGameDropShadowWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInGameDropShadowWidget, g_CInGameDropShadowWidgetRegistration);

namespace {

void dropShadowLoadAtlas(CInGameDropShadowWidget& shadow, lua_State* L, CEngineServices* engine, const char* name)
{
    shadow.setAtlas(luaLoadUiTexture(L, engine, name, "CInGameDropShadowWidget.loadAtlas"));
}

} // namespace

void luaRegisterCInGameDropShadowWidget(paLuaTableScope& scope)
{
    using W = CInGameDropShadowWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<W, CWidget>(scope, "CInGameDropShadowWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadAtlas", &dropShadowLoadAtlas)
        .method("setTopInfo", &W::setTopInfo)
        .method("setRightInfo", &W::setRightInfo)
        .field("w", &W::w)
        .field("h", &W::h);
}
