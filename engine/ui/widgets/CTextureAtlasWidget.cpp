/*
 * Lays out cells of one atlas texture in a row, and measures the row. Cells and gaps share one
 * list of quads holding size and texture rectangle; a height of 0 marks a gap. The update walks
 * that list with a pen that starts at the widget's position, drawing copies so that the stored
 * entries stay unchanged. The measuring methods read the same list and need no atlas.
 */
#include "engine/ui/widgets/CTextureAtlasWidget.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"

#include <algorithm>

CTextureAtlasWidget::CTextureAtlasWidget(CTextureDrawAide* aide) : m_aide(aide) {}

// Gives the reference back even if dispose was never called. After a dispose this is a second
// release of the same member, so it relies on the first having cleared it.
CTextureAtlasWidget::~CTextureAtlasWidget() { releaseUiTexture(m_atlas); }

void CTextureAtlasWidget::dispose() { releaseUiTexture(m_atlas); }

bool CTextureAtlasWidget::isLoaded() const { return m_atlas && m_atlas->isLoaded(); }

void CTextureAtlasWidget::setAtlas(CTexture2* texture) { replaceUiTexture(m_atlas, texture); }

void CTextureAtlasWidget::addStyle(float w, float h, float left, float top, float right, float bottom)
{
    CUIQuad quad;
    quad.w = w;
    quad.h = h;
    quad.uvRect[0] = left;
    quad.uvRect[1] = top;
    // The quad holds a corner and a size, not two corners: left 0.25 and right 0.75 are stored as
    // 0.25 and 0.5.
    quad.uvRect[2] = right - left;
    quad.uvRect[3] = bottom - top;
    m_styles.push_back(quad);
}

void CTextureAtlasWidget::addGap(float w)
{
    CUIQuad quad;
    quad.w = w;
    quad.h = 0.0f;
    m_styles.push_back(quad);
}

float CTextureAtlasWidget::getWidth() const
{
    float width = 0.0f;
    for (const CUIQuad& quad : m_styles)
        width += quad.w;
    return width;
}

float CTextureAtlasWidget::getHeight() const
{
    float height = 0.0f;
    for (const CUIQuad& quad : m_styles)
        height = std::max(height, quad.h);
    return height;
}

float CTextureAtlasWidget::getWidthBetween(int32_t first, int32_t last) const
{
    // Comes before the range check, so 0 to -1 on an empty list gives 0 and is not fatal.
    if (last < first)
        return 0.0f;
    if (first < 0 || last >= styleCount())
        paFatal("an atlas strip's entries %d to %d of %d", first, last, styleCount());
    float width = 0.0f;
    for (int32_t i = first; i <= last; ++i)
        width += m_styles[size_t(i)].w;
    return width;
}

void CTextureAtlasWidget::update(CEngineServices* engine, float dt)
{
    if (!isLoaded())
        return;
    if (!isEnabled() && getAutoFadeOnEnabledToggle() < 0.0f)
        return;
    CWidget::update(engine, dt);
    beginScissor(engine);
    CUIShader* shader = m_aide->cellShader();
    const int32_t count = styleCount();
    float pen = getX();
    for (int32_t n = 0; n < count; ++n) {
        // With three entries and invertX, n of 0, 1, 2 picks entries 2, 1, 0; the pen still moves
        // to the right.
        const CUIQuad& entry = m_styles[size_t(invertX ? count - 1 - n : n)];
        if (entry.h != 0.0f) {
            CUIQuad quad = entry;
            if (invertX) {
                // Mirrors the cell by starting at its right edge and running backwards: corner
                // 0.25 with width 0.5 becomes 0.75 with -0.5. The corner must move first, while
                // the width is still positive.
                quad.uvRect[0] += quad.uvRect[2];
                quad.uvRect[2] = -quad.uvRect[2];
            }
            quad.alpha = m_fader.value;
            quad.x = pen;
            quad.y = getY();
            m_aide->drawImageCell(m_atlas, shader, quad);
        }
        // Outside the height test, so that gaps take up their space.
        pen += entry.w;
    }
    endScissor(engine);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTextureAtlasWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTextureAtlasWidget, g_CTextureAtlasWidgetRegistration);

namespace {

void atlasLoadAtlas(CTextureAtlasWidget& widget, lua_State* L, CEngineServices* engine, const char* name)
{
    widget.setAtlas(luaLoadUiTexture(L, engine, name, "CTextureAtlasWidget.loadAtlas"));
}

// 1-based and inclusive; last before first measures nothing, else both must
// name entries.
float atlasGetWidthBetween(const CTextureAtlasWidget& widget, lua_State* L, paLuaInteger first, paLuaInteger last)
{
    if (last.value < first.value)
        return 0.0f;
    const lua_Integer count = widget.styleCount();
    // Checked on the full Lua integers, before the casts below could cut a large value down to a
    // valid index. A bad index thus becomes a Lua error and doesn't reach the fatal check in the
    // widget.
    if (first.value < 1 || last.value > count)
        luaL_error(L, "CTextureAtlasWidget.getWidthBetween: entries %f to %f of a strip of %d", double(first.value),
                   double(last.value), int(count));
    // Entries 2 to 4 in a script are 1 to 3 in the list.
    return widget.getWidthBetween(int32_t(first.value) - 1, int32_t(last.value) - 1);
}

} // namespace

void luaRegisterCTextureAtlasWidget(paLuaTableScope& scope)
{
    using A = CTextureAtlasWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<A, CWidget>(scope, "CTextureAtlasWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadAtlas", &atlasLoadAtlas)
        .method("addStyle", &A::addStyle)
        .method("addGap", &A::addGap)
        .method("clearStyles", &A::clearStyles)
        .method("getWidth", &A::getWidth)
        .method("getHeight", &A::getHeight)
        .method("getWidthBetween", &atlasGetWidthBetween)
        .field("invertX", &A::invertX);
}
