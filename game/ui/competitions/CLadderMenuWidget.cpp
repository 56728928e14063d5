/*
 * Keeps the rows of a competition's league table and draws the visible part of it as a scrolling
 * menu. The owner empties the table with clearEntries, then fills the blank entry that each
 * addEntry returns. update draws the bar behind the logos and hands over to updateRows; render
 * draws a single row from its item index and its place on screen. Entry slots are reused, so a
 * logo reference can outlast a clear until its slot is taken again or the widget is disposed.
 */
#include "game/ui/competitions/CLadderMenuWidget.h"

#include "engine/core/base/paLog.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

#include <algorithm>

// A null text is stored as an empty one. Taking the array by reference fixes the field size at 8
// at compile time.
void CLadderEntry::setText(char (&field)[8], const char* text) { writeFixedText(field, text ? text : ""); }

CLadderMenuWidget::CLadderMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide)
{
}

CLadderMenuWidget::~CLadderMenuWidget()
{
    // What a script dropped without dispose still goes back.
    for (CLadderEntry& entry : m_entries)
        releaseUiTexture(entry.logo);
    releaseUiTexture(m_utilTexture);
    m_entryCount = 0;
}

void CLadderMenuWidget::dispose()
{
    // Entries a clear left behind still hold their logos until reused.
    for (CLadderEntry& entry : m_entries)
        releaseUiTexture(entry.logo);
    releaseUiTexture(m_utilTexture);
}

void CLadderMenuWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

void CLadderMenuWidget::setHighlightedClubs(uint8_t first, uint8_t second)
{
    // Both ids are replaced together; render highlights a row whose club matches either one.
    m_highlightedClubs[0] = first;
    m_highlightedClubs[1] = second;
}

bool CLadderMenuWidget::scrollToHighlightItemIndex(int32_t index)
{
    // Anything on the first page is reached with the window at the top, so only the highlight
    // moves.
    if (index < getDisplayCount())
        return setActiveItem(0, index);
    // The window starts at the item itself unless that would run past the last full page. With 25
    // entries and 10 rows, index 12 gives start 12 and row 0, while index 18 gives start 15 and
    // row 3. The inner max keeps the start at 0 when the entries don't fill the window.
    const int32_t start = std::min(index, std::max(m_entryCount - getDisplayCount(), 0));
    return setActiveItem(start, index - start);
}

void CLadderMenuWidget::resetEntry(CLadderEntry& entry)
{
    // The slot may still hold the logo of an entry from before a clear; its reference has to go
    // back before the slot is filled again.
    releaseUiTexture(entry.logo);
    entry.clubId = 0;
    entry.clubName = paString();
    CLadderEntry::setText(entry.position, "");
    CLadderEntry::setText(entry.played, "");
    CLadderEntry::setText(entry.won, "");
    CLadderEntry::setText(entry.points, "");
    CLadderEntry::setText(entry.netRunRate, "");
}

void CLadderMenuWidget::clearEntries()
{
    // Only the names and the count go here. The other fields keep their old values, which is
    // harmless to drawing because render ignores slots at or beyond the count; addEntry wipes a
    // slot before handing it out.
    for (int32_t i = 0; i < m_entryCount; ++i)
        m_entries[i].clubName = paString();
    m_entryCount = 0;
}

CLadderEntry* CLadderMenuWidget::addEntry()
{
    // A full table returns null, so callers have to check the result. The message is logged the
    // first time only, and clearEntries does not bring it back.
    if (m_entryCount == kMaxEntries) {
        if (!m_overflowLogged)
            paLogLine("CLadderMenuWidget: the table holds %d entries; more are left out", kMaxEntries);
        m_overflowLogged = true;
        return nullptr;
    }
    CLadderEntry& entry = m_entries[m_entryCount++];
    resetEntry(entry);
    // The bar gets its range after the count has gone up, so that it includes the new entry. A
    // menu without a scroll bar skips this.
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(m_entryCount, getDisplayCount());
    return &entry;
}

paString CLadderMenuWidget::trimClubName(CFontRenderer* fonts, const paString& name) const
{
    // Measured at scale 1, the scale render draws the names at, so the trimmed width holds on
    // screen. The caller stores the result; render draws clubName as it is and does no trimming.
    return trimTextVirtual(fonts, name, clubNameTrimW, textFont.use("CLadderMenuWidget.trimClubName", "textFont"),
                           1.0f);
}

void CLadderMenuWidget::update(CEngineServices* engine, float dt)
{
    // render uses m_aide without a check of its own, so a widget without an aide has to stop here.
    if (!isEnabled() || !m_aide)
        return;
    CWidget::update(engine, dt);
    const float x = getX(), y = getY();
    m_logoBarQuad.x = x + logoBarX;
    m_logoBarQuad.y = y;
    m_logoBarQuad.w = logoBarW;
    // The bar spans every display row, filled or not: 10 rows of height 30 make it 300 high.
    m_logoBarQuad.h = float(getDisplayCount()) * rowHeight;
    copyColour(logoBarColour, m_logoBarQuad.white);
    m_logoBarQuad.alpha = m_fader.value;
    // The bar and the row backgrounds are the util texture tinted: none without it.
    if (m_utilTexture)
        m_aide->drawImageCell(m_utilTexture, m_aide->cellShader(), m_logoBarQuad);
    // The rows come after the bar so that their drawing follows it.
    updateRows(engine, dt, x, y);
}

void CLadderMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row, bool,
                               float)
{
    // row is the place in the window and itemIndex the entry shown there. With y at 100 and a row
    // height of 30, row 3 starts at 190 whichever entry it shows.
    const float rowTop = y + float(row) * rowHeight, a = m_fader.value;
    // The index is tested before any entry is read, because a window larger than the table also
    // has rows with no entry behind them.
    const bool hasEntry = itemIndex >= 0 && itemIndex < m_entryCount;
    const bool picked = hasEntry && (m_entries[itemIndex].clubId == m_highlightedClubs[0] ||
                                     m_entries[itemIndex].clubId == m_highlightedClubs[1]);
    // A highlighted club outranks the striping. Stripes follow the screen row, not the entry, so
    // they stay in place while the list scrolls, and rows without an entry all take the even
    // colour.
    const vec4& background = picked                          ? rowHighlightColour
                             : (row % 2 == 0 || !hasEntry) ? rowEvenColour
                                                           : rowOddColour;
    m_rowQuad.x = x;
    m_rowQuad.y = rowTop;
    m_rowQuad.w = w;
    m_rowQuad.h = rowHeight;
    copyColour(background, m_rowQuad.white);
    m_rowQuad.alpha = a;
    CUIShader* shader = m_aide->cellShader();
    if (m_utilTexture)
        m_aide->drawImageCell(m_utilTexture, shader, m_rowQuad);
    // An empty row ends with its background.
    if (!hasEntry)
        return;
    const CLadderEntry& entry = m_entries[itemIndex];
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* font = textFont.use("CLadderMenuWidget.update", "textFont");
    const vec4 colour = colourWithAlpha(textColour, a);
    // Pairs each column's offset with its text so that one loop draws them all. The pointers refer
    // to the entry's own storage and are used only within this call.
    const struct {
        float column;
        const char* text;
    } columns[] = {{positionX, entry.position}, {clubNameX, entry.clubName.c_str()}, {playedX, entry.played},
                   {wonX, entry.won},           {nrrX, entry.netRunRate},           {pointsX, entry.points}};
    // An offset of 0 or less switches a column off, which lets a script leave out columns its
    // layout doesn't need.
    for (const auto& column : columns)
        if (column.column > 0.0f)
            drawTextVirtualScreen(fonts, x + column.column, rowTop + textY, column.text, colour, font, 1.0f, false);
    // The logo is drawn at the texture's own size from the top of the row, not scaled to the row
    // height. A logo still loading is left out until a later frame.
    if (entry.logo && entry.logo->isLoaded()) {
        m_logoQuad.x = x + logoX;
        m_logoQuad.y = rowTop;
        m_logoQuad.w = float(entry.logo->getWidth());
        m_logoQuad.h = float(entry.logo->getHeight());
        m_logoQuad.alpha = a;
        m_aide->drawImageCell(entry.logo, shader, m_logoQuad);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CLadderMenuWidgetClassInfo;

namespace {

using LadderMenuRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

// The parameter's type carries the allowed range and its message, so the count is narrowed to 32
// bits here without a further check.
CLadderMenuWidget* makeLadderMenu(CTextureDrawAide* aide, LadderMenuRows rows)
{
    return new CLadderMenuWidget(aide, int32_t(rows.value));
}

// A given id keeps its low 8 bits; absent or nil is none.
void ladderSetHighlightedClubs(CLadderMenuWidget& ladder, paLuaOptional<int32_t> first, paLuaOptional<int32_t> second)
{
    // An id of 257 becomes 1, for example. Leaving out one argument clears that highlight, as both
    // are set on each call.
    ladder.setHighlightedClubs(first.present ? uint8_t(first.value & 0xff) : CLadderMenuWidget::kNoClub,
                               second.present ? uint8_t(second.value & 0xff) : CLadderMenuWidget::kNoClub);
}

// Beyond the entries the window stops at the last full page, and the
// highlight at the last visible row.
bool ladderScrollTo(CLadderMenuWidget& ladder, lua_State* L, paLuaInteger index)
{
    // A table shorter than its window still accepts every visible row: 3 entries in 10 rows allow
    // 1 to 10, while 25 entries allow 1 to 25.
    const lua_Integer last = std::max<lua_Integer>(ladder.itemCount(), ladder.getDisplayCount());
    // The check is made on the full Lua integer, before the cast below could wrap a huge value
    // into range.
    if (index.value < 1 || index.value > last)
        luaL_error(L, "CLadderMenuWidget.scrollToHighlightItemIndex: index %d is not 1 to %d", int(index.value),
                   int(last));
    return ladder.scrollToHighlightItemIndex(int32_t(index.value) - 1);
}

} // namespace

void luaRegisterCLadderMenuWidget(paLuaTableScope& scope)
{
    using M = CLadderMenuWidget;
    // The base class and the texture, aide and font types used below are registered first.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    // Layout values and colours are bound as plain fields that update and render read on each
    // call, so a script's change shows at the next draw. The util texture goes through a method
    // instead, because the widget has to take a reference to it.
    luaBeginClass<M, CMenuWidget>(scope, "CLadderMenuWidget")
        .handleFactory<&makeLadderMenu>()
        .method("setUtilTexture", &M::setUtilTexture)
        .method("setHighlightedClubs", &ladderSetHighlightedClubs)
        .method("scrollToHighlightItemIndex", &ladderScrollTo)
        .method("scrollBy", &M::scrollBy)
        .field("rowEvenColour", &M::rowEvenColour)
        .field("rowOddColour", &M::rowOddColour)
        .field("rowHighlightColour", &M::rowHighlightColour)
        .field("logoBarColour", &M::logoBarColour)
        .field("textColour", &M::textColour)
        .field("logoBarX", &M::logoBarX)
        .field("logoBarW", &M::logoBarW)
        .field("textY", &M::textY)
        .field("positionX", &M::positionX)
        .field("logoX", &M::logoX)
        .field("playerIconX", &M::playerIconX)
        .field("clubNameX", &M::clubNameX)
        .field("clubNameTrimW", &M::clubNameTrimW)
        .field("playedX", &M::playedX)
        .field("wonX", &M::wonX)
        .field("nrrX", &M::nrrX)
        .field("pointsX", &M::pointsX)
        .property("textFont", &luaWidgetFontOf<M, &M::textFont>, &luaSetWidgetFont<M, &M::textFont>);
}
