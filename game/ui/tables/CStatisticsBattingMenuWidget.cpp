/*
 * Supplies the batting columns to the shared statistics table, which does the storing, sorting and
 * drawing. Two numberings are in play: a column value names a figure, and a position is its place
 * on screen from the left. They are equal while the boundary columns show; without them
 * shownColumn turns positions into columns and shownSortColumn goes the other way. The table asks
 * for the count, the width, the titles and the cell texts on each draw, so switching the boundary
 * columns takes effect at the next one.
 */
#include "game/ui/tables/CStatisticsBattingMenuWidget.h"

#include "engine/luabind/paLuaEnum.h"
#include "game/metagame/statistics/StatisticsHelper.h"
#include "game/ui/tables/detail/paStatisticsTableLua.h"

namespace {

// Indexed by column value, not by screen position, so the order has to match the column enum. The
// entries are string table keys, which the shared table localises before drawing.
constexpr const char* kBattingColumnTitles[BattingColumnCount] = {
    "StatsAbbrMatches",   "StatsAbbrInnings",    "StatsAbbrNotOuts", "StatsAbbrRuns",    "StatsAbbrHighScore",
    "StatsAbbrAverage",   "StatsAbbrBallsFaced", "StatsAbbrStrikeRate", "StatsAbbr100s", "StatsAbbr50s",
    "StatsAbbr4s",        "StatsAbbr6s",         "StatsAbbrCatches", "StatsAbbrStumpings"};

// Without the boundary columns, positions 10 and 11 show the catches and
// stumpings.
constexpr int32_t kBattingColumnsWithoutBoundaries = BattingColumnCount - 2;

} // namespace

CStatisticsBattingMenuWidget::CStatisticsBattingMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : paStatisticsTableWidget(aide, displayCount)
{
}

int32_t CStatisticsBattingMenuWidget::shownColumnCount() const
{
    // Bounds the position loops of the shared table and divides the width: 14 columns, or 12
    // without the boundaries.
    return m_showBoundaryColumns ? BattingColumnCount : kBattingColumnsWithoutBoundaries;
}

int32_t CStatisticsBattingMenuWidget::shownColumn(int32_t position) const
{
    // Skips the two hidden columns: position 9 stays 9, while 10 becomes 12 (catches) and 11
    // becomes 13 (stumpings).
    if (!m_showBoundaryColumns && position >= Batting4s)
        return position + 2;
    return position;
}

// The sorted column's position; the fours and sixes, when not shown, map
// past the last position so that no stripe takes the sorted colour.
int32_t CStatisticsBattingMenuWidget::shownSortColumn() const
{
    if (m_showBoundaryColumns)
        return m_sortColumn;
    // Reverses shownColumn for the columns still on screen: catches go from 12 to 10 and stumpings
    // from 13 to 11. Hidden fours and sixes become 12 and 13, beyond the last position, 11. The
    // default passes the name and club sorts through unchanged, as the shared table compares them
    // with their own constants.
    switch (m_sortColumn) {
    case Batting4s:
    case Batting6s: return m_sortColumn + 2;
    case FieldingCatches:
    case FieldingStumpings: return m_sortColumn - 2;
    default: return m_sortColumn;
    }
}

const char* CStatisticsBattingMenuWidget::columnTitleKey(int32_t column) const
{
    // There is no range check, so the column must come from shownColumn with a position below
    // shownColumnCount.
    return kBattingColumnTitles[column];
}

void CStatisticsBattingMenuWidget::cellText(const CBattingStatisticRow& row, int32_t column,
                                            paFixedString& out) const
{
    switch (column) {
    case BattingMatches: out.format("%d", row.matches); break;
    case BattingInnings: out.format("%d", row.innings); break;
    case BattingNotOut: out.format("%d", row.notOuts); break;
    case BattingRuns: out.format("%d", row.runs); break;
    // The sign carries the not-out mark: -87 prints as 87* and 87 as 87.
    case BattingHighScore:
        // Not out: the magnitude with a star (widened, so the most negative
        // value cannot overflow).
        if (row.highScore < 0)
            out.format("%lld*", -static_cast<long long>(row.highScore));
        else
            out.format("%d", row.highScore);
        break;
    case BattingAverage: StatisticsHelper::formatAverage(out, row.average); break;
    case BattingBallsFaced: out.format("%d", row.balls); break;
    case BattingStrikeRate: StatisticsHelper::formatBattingStrikeRate(out, row.strikeRate); break;
    case Batting100s: out.format("%d", row.hundreds); break;
    case Batting50s: out.format("%d", row.fifties); break;
    case Batting4s: out.format("%d", row.fours); break;
    case Batting6s: out.format("%d", row.sixes); break;
    case FieldingCatches: out.format("%d", row.catches); break;
    // Stumpings share the default, so a column value without a case of its own would show them
    // too.
    default: out.format("%d", row.stumpings); break;
    }
}

// clubNameW is taken off even when it is 0 or less.
float CStatisticsBattingMenuWidget::columnWidth() const
{
    // What the name and club leave is split evenly among the shown columns. With w 1000, nameW 160
    // and clubNameW 0, that is 840 / 14 = 60, or 840 / 12 = 70 without the boundaries.
    return (w - nameW - clubNameW) / float(shownColumnCount());
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CStatisticsBattingMenuWidgetClassInfo;
paLuaClassInfo g_CBattingColumnsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStatisticsBattingMenuWidget, g_CStatisticsBattingMenuWidgetRegistration);

void luaRegisterCStatisticsBattingMenuWidget(paLuaTableScope& scope)
{
    using B = CStatisticsBattingMenuWidget;
    // luaAddEnum gets names and a count but no values, so a name's place in this list is what ties
    // it to its column. Keep the order of the enum and of kBattingColumnTitles.
    static const char* const kNames[] = {
        "BattingMatches", "BattingInnings", "BattingNotOut", "BattingRuns", "BattingHighScore",
        "BattingAverage", "BattingBallsFaced", "BattingStrikeRate", "Batting100s", "Batting50s",
        "Batting4s", "Batting6s", "FieldingCatches", "FieldingStumpings"};
    luaAddEnum(scope.state(), &g_CBattingColumnsClassInfo, "CBattingColumns", kNames, BattingColumnCount);
    // These three come first because the class below names CMenuWidget as its base, its factory
    // takes the draw aide and getHighlightedPlayer returns a CPlayer.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CPlayerRegistration);
    paLuaClass<B> table = luaBeginClass<B, CMenuWidget>(scope, "CStatisticsBattingMenuWidget");
    addStatisticsTableMembers(table);
    // Sorts are bound by column value, so sortByCatches sorts by the same figure whether or not
    // the boundary columns show.
    table.method("sortByMatches", &sortStatisticsTableBy<B, BattingMatches>)
        .method("sortByInnings", &sortStatisticsTableBy<B, BattingInnings>)
        .method("sortByNotOuts", &sortStatisticsTableBy<B, BattingNotOut>)
        .method("sortByRuns", &sortStatisticsTableBy<B, BattingRuns>)
        .method("sortByHighScore", &sortStatisticsTableBy<B, BattingHighScore>)
        .method("sortByAverage", &sortStatisticsTableBy<B, BattingAverage>)
        .method("sortByBallsFaced", &sortStatisticsTableBy<B, BattingBallsFaced>)
        .method("sortByStrikeRate", &sortStatisticsTableBy<B, BattingStrikeRate>)
        .method("sortByHundreds", &sortStatisticsTableBy<B, Batting100s>)
        .method("sortByFifties", &sortStatisticsTableBy<B, Batting50s>)
        .method("sortByFours", &sortStatisticsTableBy<B, Batting4s>)
        .method("sortBySixes", &sortStatisticsTableBy<B, Batting6s>)
        .method("sortByCatches", &sortStatisticsTableBy<B, FieldingCatches>)
        .method("sortByStumpings", &sortStatisticsTableBy<B, FieldingStumpings>);
}
