/*
 * Paints a grid of equal cells in two alternating colours, all with one texture that the widget
 * holds a reference to. The cells are worked out afresh and drawn on each enabled update, so
 * changes to the size, counts or colours show at the next one without any further call.
 */
#include "game/ui/colours/CColourPatternWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"

CColourPatternWidget::CColourPatternWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CColourPatternWidget::dispose() { releaseUiTexture(m_utilTexture); }

void CColourPatternWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

void CColourPatternWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled())
        return;
    CWidget::update(engine, dt);
    // A zero count would divide by zero below; the aide is never handed a null texture.
    if (rows <= 0 || columns <= 0 || !m_utilTexture)
        return;
    // The counts divide the whole rectangle: a width of 20 with 2 columns gives cells 10 wide, at
    // x and x + 10.
    const float cw = w / float(columns);
    const float ch = h / float(rows);
    m_cellQuad = CUIQuad();
    m_cellQuad.w = cw;
    m_cellQuad.h = ch;
    // Taken after the base update and shared by all cells, so the grid fades as one.
    m_cellQuad.alpha = m_fader.value;
    CUIShader* shader = m_aide->cellShader();
    bool first = true;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t k = 0; k < columns; ++k) {
            m_cellQuad.x = x + float(k) * cw;
            m_cellQuad.y = y + float(r) * ch;
            copyColour(first ? colourA : colourB, m_cellQuad.white);
            m_aide->drawImageCell(m_utilTexture, shader, m_cellQuad);
            // Not reset at a row's end: 3 columns by 2 rows gives A B A then B A B, while 2
            // columns give A B in both rows.
            first = !first;
        }
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CColourPatternWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCColourPatternWidget, g_CColourPatternWidgetRegistration);

void luaRegisterCColourPatternWidget(paLuaTableScope& scope)
{
    using C = CColourPatternWidget;
    // The base class and the argument types are registered before the class that names them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaBeginClass<C, CWidget>(scope, "CColourPatternWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setUtilTexture", &C::setUtilTexture)
        .method("setColours", &C::setColours)
        .field("columns", &C::columns)
        .field("rows", &C::rows)
        .field("x", &C::x)
        .field("y", &C::y)
        .field("h", &C::h)
        .field("w", &C::w);
}
