/*
 * Draws a vertical scroll bar from seven cells of one atlas and tells where a press on it landed.
 * setAtlas fills each cell's size and texture rectangle, setRange turns the list's counts into the
 * distance the thumb moves per item, and update places the cells one below another. drawCell
 * leaves each position in its quad, and hitTest works from those, so its answers follow the last
 * drawn frame. The Lua loader reads the whole atlas table before it changes the widget.
 */
#include "engine/ui/menus/CScrollBarWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"

#include <algorithm>

// The loader reads cell i under name i and setAtlas stores it as m_cells[i], so a different order
// here would put images in the wrong places.
const char* const CScrollBarWidget::kCellNames[kCellCount] = {"bgTop",  "bgTile",   "bgBottom",  "arrow",
                                                              "fillTop", "fillTile", "fillBottom"};

CScrollBarWidget::CScrollBarWidget(CTextureDrawAide* aide) : m_aide(aide) {}

CScrollBarWidget::~CScrollBarWidget() { releaseUiTexture(m_atlas); }

bool CScrollBarWidget::isLoaded() const { return m_atlas && m_atlas->isLoaded(); }

void CScrollBarWidget::setAtlas(CTexture2* texture, float width, float height, const paAtlasCell (&cells)[kCellCount],
                                bool unmirrored)
{
    replaceUiTexture(m_atlas, texture);
    for (int i = 0; i < kCellCount; ++i) {
        const paAtlasCell& c = cells[i];
        CUIQuad& quad = m_cells[i];
        quad.w = c.w;
        quad.h = c.h;
        // The rectangle is an origin and an extent in fractions of the atlas. A cell at x 10, 20
        // wide, in an atlas 100 wide gives 0.1 and 0.2 unmirrored, or 0.3 and -0.2 mirrored.
        const float left = c.x / width, right = (c.x + c.w) / width;
        // A negative extent draws the cell mirrored left to right.
        quad.uvRect[0] = unmirrored ? left : right;
        quad.uvRect[2] = unmirrored ? right - left : left - right;
        quad.uvRect[1] = c.y / height;
        quad.uvRect[3] = (c.y + c.h) / height - c.y / height;
    }
}

void CScrollBarWidget::setRange(int32_t total, int32_t visible)
{
    m_total = total;
    // Subtracted at 64 bits so that a negative visible count cannot overflow. A list that fits in
    // its window gives 0, which hides the thumb and the arrows.
    m_range = int32_t(std::clamp(int64_t(total) - visible, int64_t(0), int64_t(INT32_MAX)));
    // h, baseH and fillMinDrawHeight are read only now for the step, so they must be set before
    // this call; changing them later needs another setRange.
    const float track = h - 2.0f * baseH;
    // 20 items with 5 visible give a range of 15 and 16 thumb positions. With h 200 and baseH 20
    // the track is 160 and the step 10; a shortest thumb of 40 makes the step (160 - 30) / 16 =
    // 8.125.
    const float slots = float(m_range) + 1.0f;
    m_step = m_range > 0 ? track / slots : track;
    // A thumb held at its shortest takes its extra length from the travel.
    if (fillMinDrawHeight > m_step)
        m_step = (track - (fillMinDrawHeight - m_step)) / slots;
}

void CScrollBarWidget::drawCell(CUIQuad& quad, float x, float y, float height, float rotation)
{
    // The position and height stay in the quad after the draw: update places the next cell from
    // them and hitTest reads them later. The width is the one setAtlas gave.
    quad.x = x;
    quad.y = y;
    quad.h = height;
    quad.rotation = rotation;
    quad.alpha = m_fader.value;
    m_aide->drawImageCell(m_atlas, m_aide->cellShader(), quad);
}

void CScrollBarWidget::update(CEngineServices* engine, float dt)
{
    CWidget::update(engine, dt);
    // Leaves before beginScissor, so each begin is matched by the endScissor at the bottom.
    if (!isEnabled() || !isLoaded())
        return;
    beginScissor(engine);
    const float x = getX(), y = getY();
    CUIQuad& top = m_cells[BgTop];
    CUIQuad& tile = m_cells[BgTile];
    CUIQuad& bottom = m_cells[BgBottom];
    drawCell(top, x, y, top.h, 0.0f);
    // The tile fills what the caps leave: a bar 200 high with caps of 16 has a tile of 168.
    drawCell(tile, x, y + top.h, h - top.h - bottom.h, 0.0f);
    drawCell(bottom, x, tile.y + tile.h, bottom.h, 0.0f);
    if (m_range > 0) {
        // When setRange shortened the step for a thumb at its minimum, the minimum is the greater
        // of the two and becomes the drawn length.
        const float length = std::max(m_step, fillMinDrawHeight);
        CUIQuad& fillTop = m_cells[FillTop];
        CUIQuad& fillTile = m_cells[FillTile];
        CUIQuad& fillBottom = m_cells[FillBottom];
        // With baseH 20 and a step of 10, first item 3 puts the thumb 50 below the bar's top.
        drawCell(fillTop, x, y + baseH + float(m_startIndex) * m_step, fillTop.h, 0.0f);
        drawCell(fillTile, x, fillTop.y + fillTop.h, length - fillTop.h - fillBottom.h + 2.0f, 0.0f);
        drawCell(fillBottom, x, fillTile.y + fillTile.h, fillBottom.h, 0.0f);
        // One quad serves both arrows, so after the update it holds the place of the lower one,
        // turned by 180 degrees.
        CUIQuad& arrow = m_cells[Arrow];
        drawCell(arrow, x, y + arrowTopY, arrow.h, 0.0f);
        drawCell(arrow, x, y + arrowBottomY, arrow.h, 180.0f);
    }
    endScissor(engine);
}

CScrollBarWidget::HitResult CScrollBarWidget::hitTest(float px, float py, bool pressed) const
{
    const CUIQuad& top = m_cells[BgTop];
    const CUIQuad& bottom = m_cells[BgBottom];
    // The sides come from the drawn top cap, not from the field w.
    if (m_range == 0 || !pressed || px < top.x || px > top.x + top.w)
        return {false, false, false};
    if (py >= top.y && py <= top.y + top.h)
        return {true, true, false};
    if (py >= bottom.y && py <= bottom.y + bottom.h)
        return {true, false, false};
    const CUIQuad& fillTop = m_cells[FillTop];
    // The middle of the three thumb pieces as drawn: a top at 50 with pieces of 6, 30 and 6 gives
    // 71, and a press at exactly 71 counts as upwards.
    const float middle = fillTop.y + (m_cells[FillTile].h + fillTop.h + m_cells[FillBottom].h) * 0.5f;
    return {true, py <= middle, true};
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CScrollBarWidgetClassInfo;

namespace {

// Every field of the atlas table is read before the widget is touched again
// (a field's metamethod may end it); a missing one is a Lua error naming it.
void scrollBarLoadAtlas(CScrollBarWidget& bar, lua_State* L, CEngineServices* engine, paLuaTable atlas,
                        bool unmirrored)
{
    paString name;
    float width = 0.0f, height = 0.0f;
    atlas.getRequiredField("texture", name, "CScrollBarWidget.loadAtlas: the atlas table has no \"texture\"");
    atlas.getRequiredField("textureW", width, "CScrollBarWidget.loadAtlas: the atlas table has no \"textureW\"");
    atlas.getRequiredField("textureH", height, "CScrollBarWidget.loadAtlas: the atlas table has no \"textureH\"");
    // Written as a negated comparison so that a NaN size is refused as well; setAtlas divides by
    // both.
    if (!(width > 0.0f) || !(height > 0.0f))
        luaL_error(L, "CScrollBarWidget.loadAtlas: the atlas size %f by %f is not positive", double(width),
                   double(height));
    // The cells gather in a local array, so an error halfway through the table leaves the widget
    // with its old atlas.
    paAtlasCell cells[CScrollBarWidget::kCellCount];
    for (int i = 0; i < CScrollBarWidget::kCellCount; ++i) {
        const char* cellName = CScrollBarWidget::kCellNames[i];
        lua_getfield(L, atlas.index(), cellName);
        if (!lua_istable(L, -1))
            luaL_error(L, "CScrollBarWidget.loadAtlas: the atlas table's \"%s\" is not a table", cellName);
        // An absolute index, which stays right while the field reads push values of their own.
        const paLuaTable cell(L, lua_gettop(L));
        const char* format = "CScrollBarWidget.loadAtlas: the cell \"%s\" has no \"%s\"";
        cell.getRequiredField("x", cells[i].x, format, cellName, "x");
        cell.getRequiredField("y", cells[i].y, format, cellName, "y");
        cell.getRequiredField("w", cells[i].w, format, cellName, "w");
        cell.getRequiredField("h", cells[i].h, format, cellName, "h");
        lua_pop(L, 1);
    }
    // Checked before the texture is loaded, so an error here leaves no new texture reference
    // without an owner.
    luaCheckStillLive(L, &g_CScrollBarWidgetClassInfo, 1, &bar);
    CTexture2* texture = luaLoadUiTexture(L, engine, name.c_str(), "CScrollBarWidget.loadAtlas");
    bar.setAtlas(texture, width, height, cells, unmirrored);
}

} // namespace

void luaRegisterCScrollBarWidget(paLuaTableScope& scope)
{
    using B = CScrollBarWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<B, CWidget>(scope, "CScrollBarWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadAtlas", &scrollBarLoadAtlas)
        .method("setRange", &B::setRange)
        .method("setStartIndex", &B::setStartIndex)
        .field("w", &B::w)
        .field("h", &B::h)
        .field("baseH", &B::baseH)
        .field("fillMinDrawHeight", &B::fillMinDrawHeight)
        .field("arrowTopY", &B::arrowTopY)
        .field("arrowBottomY", &B::arrowBottomY);
}
