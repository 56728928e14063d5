/*
 * Supplies the bowling columns to the shared statistics table, which keeps the rows, sorts them
 * and draws them. No column can be hidden here, so a screen position and a column value are the
 * same number and the sorted column needs no mapping. For each position the table asks for a title
 * key and a cell text, and it places them by the one width that columnWidth gives.
 */
#include "game/ui/tables/CStatisticsBowlingMenuWidget.h"

#include "engine/luabind/paLuaEnum.h"
#include "game/metagame/statistics/StatisticsHelper.h"
#include "game/ui/tables/detail/paStatisticsTableLua.h"

namespace {

// Indexed by column value, which is also the position on screen, so reordering the entries would
// put titles over the wrong figures. They are string table keys, localised by the shared table.
constexpr const char* kBowlingColumnTitles[BowlingColumnCount] = {
    "StatsAbbrMatches", "StatsAbbrBalls",   "StatsAbbrRuns",       "StatsAbbrWickets",
    "StatsAbbrBestBowlingInnings", "StatsAbbrBestBowlingMatch", "StatsAbbrAverage", "StatsAbbrEconomy",
    "StatsAbbrStrikeRate", "StatsAbbr5WI", "StatsAbbr10WM"};

// The 32-bit float nearest 1/11: the width is a product, not a quotient.
constexpr float kBowlingColumnShare = 0.09090909f;

} // namespace

CStatisticsBowlingMenuWidget::CStatisticsBowlingMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : paStatisticsTableWidget(aide, displayCount)
{
}

const char* CStatisticsBowlingMenuWidget::columnTitleKey(int32_t column) const
{
    // Unchecked: the column has to lie from 0 to BowlingColumnCount - 1, as the shared drawing
    // loop guarantees.
    return kBowlingColumnTitles[column];
}

void CStatisticsBowlingMenuWidget::cellText(const CBowlingStatisticRow& row, int32_t column,
                                            paFixedString& out) const
{
    // Writes into the caller's buffer, which the shared table reuses from cell to cell, so every
    // branch has to set the text.
    switch (column) {
    case BowlingMatches: out.format("%d", row.matches); break;
    case BowlingBalls: out.format("%d", row.balls); break;
    case BowlingRuns: out.format("%d", row.runs); break;
    case BowlingWickets: out.format("%d", row.wickets); break;
    // Wickets come before runs: 5 wickets for 32 runs reads 5/32.
    case BowlingBestInnings: out.format("%d/%d", row.bestInningsWickets, row.bestInningsRuns); break;
    case BowlingBestMatch: out.format("%d/%d", row.bestMatchWickets, row.bestMatchRuns); break;
    case BowlingAverage: StatisticsHelper::formatAverage(out, row.average); break;
    case BowlingEconomy: StatisticsHelper::formatBowlingRate(out, row.economy); break;
    case BowlingStrikeRate: StatisticsHelper::formatBowlingRate(out, row.strikeRate); break;
    case Bowling5WI: out.format("%d", row.fiveWicketInnings); break;
    // Ten-wicket matches share the default, so a new column needs its own case above or it would
    // show this figure.
    default: out.format("%d", row.tenWicketMatches); break;
    }
}

// With w 1000, nameW 180 and clubNameW 50, the remaining 770 gives columns about 70 wide. The
// share is fixed for eleven columns and does not follow BowlingColumnCount, so both must change
// together. A negative clubNameW widens the columns.
float CStatisticsBowlingMenuWidget::columnWidth() const { return (w - nameW - clubNameW) * kBowlingColumnShare; }

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CStatisticsBowlingMenuWidgetClassInfo;
paLuaClassInfo g_CBowlingColumnsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStatisticsBowlingMenuWidget, g_CStatisticsBowlingMenuWidgetRegistration);

void luaRegisterCStatisticsBowlingMenuWidget(paLuaTableScope& scope)
{
    using B = CStatisticsBowlingMenuWidget;
    // Only the order links these names to the column values, since no values are passed to
    // luaAddEnum.
    static const char* const kNames[] = {
        "BowlingMatches", "BowlingBalls", "BowlingRuns", "BowlingWickets", "BowlingBestInnings", "BowlingBestMatch",
        "BowlingAverage", "BowlingEconomy", "BowlingStrikeRate", "Bowling5WI", "Bowling10WM"};
    luaAddEnum(scope.state(), &g_CBowlingColumnsClassInfo, "CBowlingColumns", kNames, BowlingColumnCount);
    // The base class, the factory's draw aide and the player type that getHighlightedPlayer
    // returns are registered ahead of the table class.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CPlayerRegistration);
    paLuaClass<B> table = luaBeginClass<B, CMenuWidget>(scope, "CStatisticsBowlingMenuWidget");
    addStatisticsTableMembers(table);
    table.method("sortByBalls", &sortStatisticsTableBy<B, BowlingBalls>)
        .method("sortByMatches", &sortStatisticsTableBy<B, BowlingMatches>)
        .method("sortByRuns", &sortStatisticsTableBy<B, BowlingRuns>)
        .method("sortByWickets", &sortStatisticsTableBy<B, BowlingWickets>)
        .method("sortByBestBowlingInnings", &sortStatisticsTableBy<B, BowlingBestInnings>)
        .method("sortByBestBowlingMatch", &sortStatisticsTableBy<B, BowlingBestMatch>)
        .method("sortByAverage", &sortStatisticsTableBy<B, BowlingAverage>)
        .method("sortByEconomy", &sortStatisticsTableBy<B, BowlingEconomy>)
        .method("sortByStrikeRate", &sortStatisticsTableBy<B, BowlingStrikeRate>)
        .method("sortBy5WI", &sortStatisticsTableBy<B, Bowling5WI>)
        .method("sortBy10WM", &sortStatisticsTableBy<B, Bowling10WM>);
}
