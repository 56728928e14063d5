/*
 * Draws a scrolling four-column list for picking a player and binds it to Lua. Scripts describe
 * the columns, hand over a texture and add rows, which are stored with their texts uncut. An
 * enabled update paints the column strips, cuts the texts still waiting, then calls the base
 * class's updateRows; render is the override that draws one row. Columns need their widths and
 * fonts before the first such update after rows are added, because the cut uses the values of that
 * moment and overwrites the stored texts. The Lua functions at the end turn 1-based script numbers
 * into the 0-based ones used inside.
 */
#include "game/ui/clubs/CInGameSelectPlayerMenuWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

namespace {

const char* const kSelectPlayerMenuName = "CInGameSelectPlayerMenuWidget";

} // namespace

CInGameSelectPlayerMenuWidget::CInGameSelectPlayerMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide)
{
}

CInGameSelectPlayerMenuWidget::~CInGameSelectPlayerMenuWidget() { dispose(); }

// The destructor calls this too, so it has to stand a second run after a script has already
// disposed the menu.
void CInGameSelectPlayerMenuWidget::dispose() { releaseUiTexture(m_utilTexture); }

void CInGameSelectPlayerMenuWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

void CInGameSelectPlayerMenuWidget::addItem(int32_t id, int32_t index, const paString texts[kColumns])
{
    // A fresh Item has needsTrim set, which queues it for trimPending. The cut can't be made here,
    // since it needs the font renderer and this call has no engine to get one from.
    Item stored;
    stored.id = id;
    stored.index = index;
    for (int32_t i = 0; i < kColumns; ++i)
        stored.texts[i] = texts[i];
    m_items.push_back(stored);
    // A menu may have no scroll bar; one that is there has to learn the new row count at each add.
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(itemCount(), getDisplayCount());
}

// Walks the whole list on each enabled update, but the flag keeps text measuring to rows added
// since the last one. Cut texts replace the originals, so widening a column later doesn't bring
// the lost letters back; the row has to be added again.
void CInGameSelectPlayerMenuWidget::trimPending(CEngineServices* engine)
{
    CFontRenderer* fonts = fontRendererOf(engine);
    for (Item& stored : m_items) {
        if (!stored.needsTrim)
            continue;
        for (int32_t i = 0; i < kColumns; ++i) {
            const Column& column = m_columns[i];
            // Left-aligned text gives up its left margin and the full highlight indent, so it
            // still fits when the highlight pushes it right: width 200, textX 10 and indent 20
            // leave 170. Centred text uses neither and gets all 200.
            const float width = column.centred ? column.width : column.width - textX - column.highlightIndent;
            stored.texts[i] = trimTextVirtual(fonts, stored.texts[i], width,
                                              column.font.use(kSelectPlayerMenuName, "column font"), 1.0f);
        }
        stored.needsTrim = false;
    }
}

void CInGameSelectPlayerMenuWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled())
        return;
    CWidget::update(engine, dt);
    const float x = getX(), y = getY();
    // Before setUtilTexture there is nothing to draw the strips with.
    if (m_utilTexture) {
        // Strips lie side by side from the menu's left edge: widths 100, 50 and 80 put the first
        // three at x, x + 100 and x + 150. render steps its cells the same way, which keeps texts
        // over their strips.
        float left = x;
        for (const Column& column : m_columns) {
            m_columnStripQuad.x = left;
            m_columnStripQuad.y = y;
            m_columnStripQuad.w = column.width;
            // The strip covers all visible rows, even when the list holds fewer items.
            m_columnStripQuad.h = float(getDisplayCount()) * rowHeight;
            copyColour(column.backgroundColour, m_columnStripQuad.white);
            m_columnStripQuad.alpha = m_fader.value;
            m_aide->drawImageCell(m_utilTexture, m_aide->cellShader(), m_columnStripQuad);
            left += column.width;
        }
    }
    // Has to come before updateRows, or new rows would show uncut texts for a frame.
    trimPending(engine);
    updateRows(engine, dt, x, y);
}

void CInGameSelectPlayerMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex,
                                           int32_t row, bool highlighted, float highlightAlpha)
{
    // An index outside the list draws nothing; without this test the lookup below would read past
    // the vector.
    if (itemIndex < 0 || itemIndex >= itemCount())
        return;
    const Item& stored = m_items[size_t(itemIndex)];
    CFontRenderer* fonts = fontRendererOf(engine);
    const float fade = m_fader.value;
    // Placed by the visible row, not the item index, so scrolling changes which item lands here
    // and not where the row sits.
    const float rowY = y + float(row) * rowHeight;
    float cellX = x;
    for (int32_t i = 0; i < kColumns; ++i) {
        const Column& column = m_columns[i];
        const vec4 colour = colourWithAlpha(highlighted ? column.highlightTextColour : column.textColour, fade);
        // The tinted cell needs the texture, but the texts don't: without one the highlighted row
        // still shows its highlight colour and indent.
        if (highlighted && column.highlightCell && m_utilTexture) {
            m_highlightCellQuad.x = cellX;
            m_highlightCellQuad.y = rowY;
            m_highlightCellQuad.w = column.width;
            m_highlightCellQuad.h = rowHeight;
            copyColour(rowTintColour, m_highlightCellQuad.white);
            // Follows both the menu's fade and the highlight's own strength: 0.5 and 0.5 give
            // 0.25.
            m_highlightCellQuad.alpha = fade * highlightAlpha;
            m_aide->drawImageCell(m_utilTexture, m_aide->cellShader(), m_highlightCellQuad);
        }
        CFont* font = column.font.use(kSelectPlayerMenuName, "column font");
        const char* text = stored.texts[i].c_str();
        // The indent grows with the highlight, so the text slides: indent 20 at strength 0.5 moves
        // it by 10.
        float textLeft = cellX + textX + (highlighted ? column.highlightIndent * highlightAlpha : 0.0f);
        // Centring replaces the margin and indent worked out above: a cell at 100, 80 wide, with
        // text 30 wide starts at 100 + 40 - 15 = 125.
        if (column.centred)
            textLeft = cellX + column.width / 2.0f - measureTextWidthVirtual(fonts, text, font, 1.0f) / 2.0f;
        drawTextVirtualScreen(fonts, textLeft, rowY + textY, text, colour, font, 1.0f, false);
        cellX += column.width;
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CInGameSelectPlayerMenuWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInGameSelectPlayerMenuWidget, g_CInGameSelectPlayerMenuWidgetRegistration);

namespace {

using SelectPlayerRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;
using SelectPlayerColumn = paLuaRange<1, CInGameSelectPlayerMenuWidget::kColumns, "a column from 1 to 4">;

CInGameSelectPlayerMenuWidget* makeSelectPlayerMenu(CTextureDrawAide* aide, SelectPlayerRows rows)
{
    return new CInGameSelectPlayerMenuWidget(aide, int32_t(rows.value));
}

void selectPlayerAddItem(CInGameSelectPlayerMenuWidget& menu, int32_t id, paLuaIndex index, const paString& a,
                         const paString& b, const paString& c, const paString& d)
{
    // Gathers the four Lua strings into the array addItem expects. The index arrives already
    // 0-based and is stored so.
    const paString texts[CInGameSelectPlayerMenuWidget::kColumns] = {a, b, c, d};
    menu.addItem(id, index.value, texts);
}

paLuaResults<int32_t, 2> selectPlayerItemInfo(const CInGameSelectPlayerMenuWidget& menu, lua_State* L,
                                              paLuaIndex index)
{
    // Argument 2 is the first one after the menu itself. The message adds 1 to show the number the
    // script passed.
    if (index.value < 0 || index.value >= menu.itemCount())
        luaL_argerror(L, 2, lua_pushfstring(L, "the item %d is outside 1 to %d", index.value + 1, menu.itemCount()));
    const CInGameSelectPlayerMenuWidget::Item& stored = menu.item(index.value);
    paLuaResults<int32_t, 2> out;
    out.add(stored.id);
    // Undoes the shift made on the way in: a row added with index 7 is stored as 6 and reported as
    // 7.
    out.add(stored.index + 1);
    return out;
}

// 1-based; 0 clears the highlight.
void selectPlayerScrollTo(CInGameSelectPlayerMenuWidget& menu, lua_State* L, paLuaInteger index)
{
    // Checked before the cast to int32_t below, so a huge number ends as an error and is not cut
    // down to some valid row.
    if (index.value < 0 || index.value > menu.itemCount())
        luaL_argerror(L, 2, lua_pushfstring(L, "the item %f is outside 0 (none) to %d", double(index.value),
                                            menu.itemCount()));
    // With five items, 5 becomes 4, the last row, and 0 becomes -1, which stands for no highlight.
    menu.scrollToHighlightItemIndex(int32_t(index.value - 1));
}

void selectPlayerSetColInfo(CInGameSelectPlayerMenuWidget& menu, SelectPlayerColumn column, float width,
                            float highlightIndent, bool highlightCell, bool centred, CFont* font,
                            const vec4& background, const vec4& text, const vec4& highlightText)
{
    // The range type admits 1 to 4, so the subscript stays within 0 to 3. Each field is
    // overwritten, so a script has to pass the whole column and not just what changed.
    CInGameSelectPlayerMenuWidget::Column& c = menu.column(int32_t(column.value - 1));
    c.width = width;
    c.highlightIndent = highlightIndent;
    c.highlightCell = highlightCell;
    c.centred = centred;
    c.font.reset(font);
    c.backgroundColour = background;
    c.textColour = text;
    c.highlightTextColour = highlightText;
}

} // namespace

void luaRegisterCInGameSelectPlayerMenuWidget(paLuaTableScope& scope)
{
    using M = CInGameSelectPlayerMenuWidget;
    // The base class and the classes that the factory and setColInfo take are registered ahead of
    // the class that names them.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<M, CMenuWidget>(scope, "CInGameSelectPlayerMenuWidget")
        .handleFactory<&makeSelectPlayerMenu>()
        .method("setUtilTexture", &M::setUtilTexture)
        .method("clearItems", &M::clearItems)
        .method("addItem", &selectPlayerAddItem)
        .method("getItemInfo", &selectPlayerItemInfo)
        .method("scrollToHighlightItemIndex", &selectPlayerScrollTo)
        .method("scrollBy", &M::scrollBy)
        .method("scrollEnsureValid", &M::scrollEnsureValid)
        .method("setColInfo", &selectPlayerSetColInfo)
        .field("rowTintColour", &M::rowTintColour)
        .field("textX", &M::textX)
        .field("textY", &M::textY);
}
