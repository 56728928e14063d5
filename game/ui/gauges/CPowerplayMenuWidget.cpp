/*
 * Turns a match type's fielding restrictions into at most four menu rows and draws them over two
 * coloured panes. setupItems takes a snapshot of the match into m_items; scrolling, drawing and
 * the selected index all read that snapshot. A row's used flag therefore changes only when
 * setupItems runs again. Each update draws the panes first and then hands over to the base menu,
 * whose rows are drawn by render.
 */
#include "game/ui/gauges/CPowerplayMenuWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/rules/format/CMatchProgressionEntity.h"
#include "game/rules/format/CMatchType.h"
#include "game/ui/cards/paCardDrawing.h"

namespace {

// The texts' inset from the row's ends, and their drop below its top.
constexpr float kPowerplayTextInset = 10.0f;
constexpr float kPowerplayTextDrop = 5.0f;

} // namespace

CPowerplayMenuWidget::CPowerplayMenuWidget(CTextureDrawAide* aide) : CMenuWidget(kMaxItems), m_aide(aide) {}

void CPowerplayMenuWidget::dispose() { releaseUiTexture(m_utilTexture); }

// A font must have been set as well, because render measures and draws its text with it.
bool CPowerplayMenuWidget::isLoaded() const { return m_utilTexture && m_utilTexture->isLoaded() && font.set; }

void CPowerplayMenuWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

// Rows are packed without gaps, so a row's position can differ from its restriction's index, which
// is stored in the item. With a mandatory powerplay at 0, a batting one at 1 and a fielding one at
// 2, the fielding side gets two rows holding indices 0 and 2.
void CPowerplayMenuWidget::setupItems(const CMatchType& type, const CMatchProgressionEntity& progression,
                                      bool forBattingTeam)
{
    m_itemCount = 0;
    // A match type from a save or a host may claim more restrictions than
    // it holds.
    const int32_t n = type.numFieldingRestrictions < kMaxItems ? type.numFieldingRestrictions : kMaxItems;
    // The count is already 0 here, so the list is empty; m_powerplayMode keeps its earlier value.
    if (n == 0)
        return;
    const bool powerplays = type.havePowerplays != 0;
    m_powerplayMode = powerplays;
    // Overs count from 1, so the over in progress is oversCompleted + 1: a restriction starting at
    // over 11 has begun once 10 overs are complete.
    const auto begun = [&](const CFieldingRestriction& r) { return progression.oversCompleted + 1 >= r.overStart; };
    int32_t k = 0;
    // The mandatory powerplay is taken from the first restriction and listed for both sides. It is
    // marked as not selectable, so scrollBy passes over it, and the loop below starts at 1 so as
    // not to add it twice.
    if (powerplays && type.haveMandatoryPowerplay) {
        const CFieldingRestriction& r = type.restrictions[0];
        m_items[m_itemCount++] = paPowerplayItem{r.overStart, r.duration, 0, false, begun(r)};
        k = 1;
    }
    for (; k < n; ++k) {
        const CFieldingRestriction& r = type.restrictions[k];
        if (powerplays && (r.powerPlayIsForBattingTeam != 0) != forBattingTeam)
            continue;
        // A powerplay counts as used once it has a non-zero activation over, whatever its
        // overStart says. A plain restriction goes by the overs completed.
        const bool used = powerplays ? progression.getPowerPlayActivatedOver(k) != 0 : begun(r);
        m_items[m_itemCount++] = paPowerplayItem{r.overStart, r.duration, uint8_t(k), powerplays, used};
    }
}

// Moves only from an existing highlight; with none, or with an empty list, nothing changes.
void CPowerplayMenuWidget::scrollBy(int32_t n)
{
    const int32_t count = m_itemCount;
    if (getHighlightIndex() < 0 || count == 0)
        return;
    // Added in 64 bits so that a very large n cannot overflow.
    const int64_t moved = int64_t(getHighlightIndex()) + n;
    // A move past either end lands on the opposite end row, whatever the excess: with 4 rows,
    // going 3 on from row 2 gives row 0, not row 1.
    int32_t i = moved < 0 ? count - 1 : (moved >= count ? 0 : int32_t(moved));
    // An n of 0 searches forwards, so it stays put on an available powerplay and otherwise moves
    // to the next one.
    const int32_t step = n >= 0 ? 1 : -1;
    int32_t steps = 0;
    while (!m_items[i].isPowerplay || m_items[i].used) {
        i = wrapIndex(i, step, count - 1);
        // By the time steps exceeds count every row has been tested, so the search ends instead of
        // circling forever. This is also the outcome when the match type has no powerplays, as no
        // row is then selectable.
        if (++steps > count) {
            i = -1;
            break;
        }
    }
    setActiveItem(0, i);
}

int32_t CPowerplayMenuWidget::getSelectedRestrictionIndex() const
{
    // setupItems can shorten the list without moving the highlight, so the index is checked
    // against the current count.
    const int32_t i = getHighlightIndex();
    return i >= 0 && i < m_itemCount ? m_items[i].restrictionIndex : -1;
}

void CPowerplayMenuWidget::drawBand(float x, float y, float w, float h, const vec4& colour)
{
    CUIQuad quad;
    drawCardBand(m_aide, m_utilTexture, quad, x, y, w, h, colour, m_fader.value);
}

void CPowerplayMenuWidget::update(CEngineServices* engine, float dt)
{
    // The panes show even while the menu is disabled.
    const float x = getX(), y = getY(), half = w * 0.5f, paneH = getH();
    drawBand(x, y, half, paneH, leftPaneColour);
    // Taking the rest of the width, not a second half, keeps the panes' outer edge at x + w.
    drawBand(x + half, y, w - half, paneH, rightPaneColour);
    // Comes last so that the rows are drawn over the panes.
    CMenuWidget::update(engine, dt);
}

// `row` sets where the line is drawn, while `itemIndex` says which entry it shows.
void CPowerplayMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row,
                                  bool highlighted, float)
{
    const float rowY = y + float(row) * rowHeight;
    if (highlighted)
        drawBand(x, rowY, w, rowHeight, highlightColour);
    const char* title = Localise(m_powerplayMode ? "Powerplay" : "Restriction");
    const char* overs = Localise("Overs");
    const char* usedText = Localise("Used");
    // Entries past m_itemCount may be left over from an earlier setup, so no text is drawn for
    // them; the highlight band above does not depend on this check.
    if (itemIndex < 0 || itemIndex >= m_itemCount)
        return;
    const paPowerplayItem& item = m_items[itemIndex];
    const float fade = m_fader.value;
    const vec4 left = colourWithAlpha(highlighted ? highlightTextColour : leftTextColour, fade);
    const vec4 right = colourWithAlpha(
        highlighted ? highlightTextColour : (item.used ? rightInactiveTextColour : rightTextColour), fade);
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* textFont = font.use("CPowerplayMenuWidget", "font");
    paFixedString260 text;
    // Numbers the rows as listed, not by restriction index, so the numbers shown have no gaps.
    text.format("%s %d", title, itemIndex + 1);
    // Worked up from the row's bottom edge: a 30 high row with 20 high text gives rowY + 15. The
    // right-hand text reuses this height to share the line.
    const float ty = rowY + rowHeight - measureTextHeightVirtual(fonts, text.c_str(), textFont, 1.0f) +
                     kPowerplayTextDrop;
    drawTextVirtualScreen(fonts, x + kPowerplayTextInset, ty, text.c_str(), left, textFont, 1.0f, false);
    // The range includes its last over: a start of 16 and a duration of 5 read 16-20. The
    // mandatory powerplay also shows its range, even once begun.
    if (!item.isPowerplay)
        text.format("%s %d-%d", overs, int(item.overStart), int(item.overStart) + int(item.duration) - 1);
    else if (item.used)
        text.format("%s", usedText);
    else
        text.format("%d %s", int(item.duration), overs);
    drawTextEndingAt(fonts, x + w - kPowerplayTextInset, ty, text.c_str(), right, textFont);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CPowerplayMenuWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPowerplayMenuWidget, g_CPowerplayMenuWidgetRegistration);

namespace {

// Lua counts the match type's restrictions from 1, as its powerplays.
paLuaOptional<paLuaIndex> powerplaySelected(const CPowerplayMenuWidget& menu)
{
    const int32_t index = menu.getSelectedRestrictionIndex();
    // Index 2 reaches Lua as 3, and -1 becomes nil.
    return paLuaOptional<paLuaIndex>{paLuaIndex{index}, index >= 0};
}

} // namespace

void luaRegisterCPowerplayMenuWidget(paLuaTableScope& scope)
{
    using W = CPowerplayMenuWidget;
    // The base class and the types used in the bound signatures are registered before this class.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaRunClassRegistration(scope, g_CMatchTypeRegistration);
    luaRunClassRegistration(scope, g_CMatchProgressionEntityRegistration);
    luaBeginClass<W, CMenuWidget>(scope, "CPowerplayMenuWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setupItems", &W::setupItems)
        .method("scrollBy", &W::scrollBy)
        .method("setUtilTexture", &W::setUtilTexture)
        .method("getSelectedRestrictionIndex", &powerplaySelected)
        .property("h", &W::getH)
        .field("leftPaneColour", &W::leftPaneColour)
        .field("leftTextColour", &W::leftTextColour)
        .field("rightPaneColour", &W::rightPaneColour)
        .field("rightTextColour", &W::rightTextColour)
        .field("rightInactiveTextColour", &W::rightInactiveTextColour)
        .field("highlightColour", &W::highlightColour)
        .field("highlightTextColour", &W::highlightTextColour)
        .property("font", &luaWidgetFontOf<W, &W::font>, &luaSetWidgetFont<W, &W::font>);
}
