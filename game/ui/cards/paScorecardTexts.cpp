/*
 * Turns a match result into the texts of the batting card, the bowling card and the innings
 * summary. Each filler first works out which club batted and which fielded, then reads one innings
 * record and writes names and figures into a widget, which does the drawing. Lineup positions tie
 * it together: the same index finds a player's performance in the record and, through the side's
 * id list, the player in the club. Scripts reach the fillers through wrappers that check the
 * innings and the balls an over first, since the fillers index and divide by them unchecked.
 */
#include "game/ui/cards/paScorecardTexts.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/paTextureManager.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/metagame/players/CPlayer.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "game/rules/format/CMatchType.h"
#include "game/rules/scorecard/paLocalisedText.h"
#include "game/ui/cards/CBattingScorecardWidget.h"
#include "game/ui/cards/CBowlingScorecardWidget.h"
#include "game/ui/cards/CInningsSummaryWidget.h"

#include <cstdint>
#include <cstdio>

#include <lua.hpp>

namespace {

// ORDER: EDismissalMethod, then caught and bowled at 8.
const char* const kDismissalKeys[] = {
    "",                          // DidNotBat
    "Scorecard_NotOut",          // NotDismissed
    "Scorecard_Bowled",          // Bowled
    "Scorecard_Caught",          // Caught
    "Scorecard_Stumped",         // Stumped
    "Scorecard_RunOut",          // RunOut
    "Scorecard_LBW",             // LBW
    "Scorecard_Retired",         // Retired
    "Scorecard_CaughtAndBowled", // caught and bowled
};

// The two sides of an innings: who batted and who fielded.
struct Sides {
    // These point into the result and the clubs passed to sidesOf, so a Sides is only good while
    // those live. The ids and the club of a side must be used together.
    const int32_t* battingIds;
    const CMatchClub* battingClub;
    const int32_t* fieldingIds;
    const CMatchClub* fieldingClub;
};

// The same flag swaps ids and club together, so a position is not looked up in the wrong team.
Sides sidesOf(const CMatchResult& result, const CMatchClub& home, const CMatchClub& away, bool homeBatting)
{
    if (homeBatting)
        return {result.homeIds, &home, result.awayIds, &away};
    return {result.awayIds, &away, result.homeIds, &home};
}

// The short name of the player at a lineup position, empty when the position
// is outside the lineup or the club does not hold the player.
void shortName(const int32_t* ids, const CMatchClub& club, int32_t position, paFixedString* out)
{
    // Cleared first because callers reuse one buffer for many players; without this a failed
    // lookup would show the previous player's name.
    out->clear();
    if (position < 0 || position >= CInningsResult::kLineup)
        return;
    // Two steps: the position gives a player id, and the club turns the id into a player. A club
    // without that player leaves the text empty.
    if (const CPlayer* player = club.getPlayer(ids[position]))
        player->getShortName(out);
}

// The key formatted with the name, cut to the name columns.
paString keyedName(const CBattingScorecardWidget* widget, CFontRenderer* fonts, const char* key, const char* name)
{
    paFixedString260 text;
    // An empty key drops the name as well, so the result is an empty text. updateBattingCard
    // relies on this to blank a column.
    if (*key)
        appendLocalised(&text, key, 's', 0, name);
    return widget->fitNameText(fonts, text.c_str());
}

} // namespace

// Accepts any byte: a method past the end of the table gives an empty key instead of reading
// beyond it.
const char* scorecardDismissalKey(uint8_t method)
{
    return method < sizeof kDismissalKeys / sizeof kDismissalKeys[0] ? kDismissalKeys[method] : "";
}

// Insertion sort, best first, which suits a list no longer than a lineup. Callers negate a value
// for which less is better, so the comparison can always prefer the larger number.
void sortPerformers(paPerformer* list, int32_t count)
{
    const auto before = [](const paPerformer& a, const paPerformer& b) {
        if (a.primary != b.primary)
            return a.primary > b.primary;
        if (a.secondary != b.secondary)
            return a.secondary > b.secondary;
        // The lineup position settles full ties, so equal performances come out in the same order
        // each time.
        return a.index < b.index;
    };
    for (int32_t i = 1; i < count; ++i) {
        // Copied out because the shifting below overwrites its slot.
        const paPerformer moving = list[i];
        int32_t j = i;
        for (; j > 0 && before(moving, list[j - 1]); --j)
            list[j] = list[j - 1];
        list[j] = moving;
    }
}

// `innings` counts from 0 and is used as an array index unchecked. The card is cleared and
// refilled in batting order, with one row for each position, including those who did not bat.
void updateBattingCard(const CMatchResult& result, CFontRenderer* fonts, const CMatchClub& homeClub,
                       const CMatchClub& awayClub, bool homeBatting, int32_t innings, CBattingScorecardWidget* widget)
{
    using W = CBattingScorecardWidget;
    const Sides sides = sidesOf(result, homeClub, awayClub, homeBatting);
    const CInningsResult& record = result.innings[innings];
    widget->clearRows();
    paFixedString260 name;
    // The 12th line is the twelfth man's: never shown.
    for (int32_t i = 0; i < CInningsResult::kLineup - 1; ++i) {
        const CInningsBatsmanPerformance& b = record.batsmen[i];
        W::Row* row = widget->addRow();
        if (!row)
            break;
        shortName(sides.battingIds, *sides.battingClub, i, &name);
        row->name = widget->fitNameText(fonts, name.c_str());
        // Set before the early continue, so a player who did not bat gets a name and a false
        // notOut, while the other texts stay as addRow left them.
        row->notOut = b.dismissalMethod == kDismissalNotDismissed;
        if (b.dismissalMethod == kDismissalDidNotBat)
            continue;
        // These two outcomes involve no bowler or fielder, so the dismissal is a fixed phrase
        // without a name.
        if (b.dismissalMethod == kDismissalNotDismissed || b.dismissalMethod == kDismissalRetired) {
            row->dismissal = paString::fromCString(Localise(scorecardDismissalKey(b.dismissalMethod)));
        } else {
            const uint8_t none = CInningsBatsmanPerformance::kNoPlayer;
            // The bowler and the fielder are handled separately, and either may be absent; the
            // matching column then stays empty.
            if (b.dismissalBowler != none) {
                // Picks the phrase before the bowler's name. A catch or stumping fills two
                // columns: the fielder's gets the caught or stumped phrase, and this one the
                // bowled phrase. A run out gets an empty key, which leaves the bowler's column
                // blank. Other methods, such as LBW, use their own phrase here.
                const char* key = scorecardDismissalKey(b.dismissalMethod);
                if (b.dismissalFielder == b.dismissalBowler)
                    key = scorecardDismissalKey(kDismissalCaughtAndBowled);
                else if (b.dismissalMethod == kDismissalRunOut)
                    key = "";
                else if (b.dismissalMethod == kDismissalCaught || b.dismissalMethod == kDismissalStumped)
                    key = scorecardDismissalKey(kDismissalBowled);
                shortName(sides.fieldingIds, *sides.fieldingClub, b.dismissalBowler, &name);
                row->bowler = keyedName(widget, fonts, key, name.c_str());
            }
            // When fielder and bowler are the same player, the caught and bowled phrase has
            // already named him in the bowler's column, so the dismissal column stays empty.
            if (b.dismissalFielder != none && b.dismissalFielder != b.dismissalBowler) {
                const char* key =
                    b.dismissalMethod == kDismissalBowled ? "" : scorecardDismissalKey(b.dismissalMethod);
                shortName(sides.fieldingIds, *sides.fieldingClub, b.dismissalFielder, &name);
                row->dismissal = keyedName(widget, fonts, key, name.c_str());
            }
        }
        row->runs.formatInt(b.runs);
        row->balls.formatInt(b.balls);
    }
}

// ballsPerOver must not be 0, as it divides below. The names come from the fielding side, because
// homeBatting tells who batted.
void updateBowlingCard(const CMatchResult& result, CFontRenderer* fonts, const CMatchClub& homeClub,
                       const CMatchClub& awayClub, bool homeBatting, int32_t innings, int32_t ballsPerOver,
                       CBowlingScorecardWidget* widget)
{
    const Sides sides = sidesOf(result, homeClub, awayClub, homeBatting);
    const CInningsResult& record = result.innings[innings];
    widget->clearRows();
    paFixedString260 name;
    for (int32_t i = 0; i < CInningsResult::kLineup - 1; ++i) {
        const CInningsBowlerPerformance& b = record.bowlers[i];
        // Skipped before a row is added, so those who bowled fill consecutive rows in lineup order
        // with no gaps.
        if (b.balls == 0)
            continue;
        CBowlingScorecardWidget::Row* row = widget->addRow();
        if (!row)
            break;
        shortName(sides.fieldingIds, *sides.fieldingClub, i, &name);
        row->name = widget->fitNameText(fonts, name.c_str());
        row->active = false;
        // Overs are written as whole overs and left-over balls, not as a decimal fraction: 23
        // balls at 6 an over give "3.5", and 24 give "4".
        const int32_t rest = b.balls % ballsPerOver;
        if (rest > 0)
            row->overs.format("%d.%d", int(b.balls / ballsPerOver), int(rest));
        else
            row->overs.format("%d", int(b.balls / ballsPerOver));
        row->runs.formatInt(b.runs);
        row->wickets.formatInt(b.wickets);
    }
}

// Fills the summary in two stages. Club name, label and icon are written for any innings; score,
// overs and best players only when the record is set. ballsPerOver must not be 0.
void updateInningsSummary(const CMatchResult& result, paTextureManager* textures, const CMatchClub& homeClub,
                          const CMatchClub& awayClub, bool homeBatting, int32_t innings, int32_t inningsPerSide,
                          int32_t ballsPerOver, CInningsSummaryWidget* widget, bool wicketsFirst)
{
    const Sides sides = sidesOf(result, homeClub, awayClub, homeBatting);
    // Innings indices count both sides together. With one innings a side, 0 and 1 are "Innings"
    // and 2 and 3 are "SuperOver". With two a side, 0 and 1 are "FirstInnings" and 2 and 3 are
    // "SecondInnings".
    const char* title = "Innings";
    if (innings >= 2 * inningsPerSide)
        title = "SuperOver";
    else if (inningsPerSide > 1)
        title = innings < 2 ? "FirstInnings" : "SecondInnings";
    widget->setClubName(readFixedText(sides.battingClub->name).c_str());
    widget->setInningsLabel(Localise(title));
    widget->loadClubIcon(textures, readFixedText(sides.battingClub->icon).c_str());

    const CInningsResult& record = result.innings[innings];
    // For an innings without a record, the widget keeps whatever score, overs and player rows it
    // already had.
    if (!record.isSet)
        return;
    widget->setScore(wicketsFirst, record.declared, record.getWickets(), record.getRuns());
    // The same overs notation as on the bowling card, with the localised word after it: 119 balls
    // at 6 an over start with "19.5". snprintf cuts a long translation to fit the buffer.
    const int32_t balls = record.getBalls();
    char overs[96];
    if (balls % ballsPerOver > 0)
        snprintf(overs, sizeof overs, "%d.%d %s", int(balls / ballsPerOver), int(balls % ballsPerOver),
                 Localise("Overs"));
    else
        snprintf(overs, sizeof overs, "%d %s", int(balls / ballsPerOver), Localise("Overs"));
    widget->setOversText(overs);

    // Room for a whole lineup, and each loop adds at most one entry per position, so the list
    // cannot overflow.
    paPerformer list[CInningsResult::kLineup];
    paFixedString260 name;
    char text[64];
    int32_t count = 0;
    for (int32_t i = 0; i < CInningsResult::kLineup; ++i) {
        const CInningsBatsmanPerformance& b = record.batsmen[i];
        // Ranks by runs, then by fewer balls: 50 off 25 is stored with -25 and comes before 50 off
        // 30 with -30. The index is kept so that the record can be found again after sorting.
        if (b.dismissalMethod != kDismissalDidNotBat)
            list[count++] = {i, b.runs, -int32_t(b.balls)};
    }
    sortPerformers(list, count);
    // Stops at the rows the widget holds, since setBatsmanRow treats a higher row as fatal. With
    // fewer performers the remaining rows are not written.
    for (int32_t k = 0; k < count && k < CInningsSummaryWidget::kPlayerRows; ++k) {
        const CInningsBatsmanPerformance& b = record.batsmen[list[k].index];
        shortName(sides.battingIds, *sides.battingClub, list[k].index, &name);
        // A star marks a batsman who is not out: 57 off 40 balls reads "57* (40)", or "57 (40)"
        // once dismissed.
        snprintf(text, sizeof text, "%d%s (%d)", int(b.runs), b.dismissalMethod == kDismissalNotDismissed ? "*" : "",
                 int(b.balls));
        widget->setBatsmanRow(k, name.c_str(), text);
    }

    // The list is used again for the bowlers. Resetting the count is enough, as later steps read
    // only the entries below it.
    count = 0;
    for (int32_t i = 0; i < CInningsResult::kLineup; ++i) {
        const CInningsBowlerPerformance& b = record.bowlers[i];
        // Ranks by wickets, then by fewer runs conceded: 3 for 20 comes before 3 for 35. Players
        // who bowled no ball are left out.
        if (b.balls > 0)
            list[count++] = {i, b.wickets, -int32_t(b.runs)};
    }
    sortPerformers(list, count);
    for (int32_t k = 0; k < count && k < CInningsSummaryWidget::kPlayerRows; ++k) {
        const CInningsBowlerPerformance& b = record.bowlers[list[k].index];
        shortName(sides.fieldingIds, *sides.fieldingClub, list[k].index, &name);
        // Follows the same order as the score: 3 wickets for 35 runs reads "35-3", or "3-35" with
        // wicketsFirst.
        snprintf(text, sizeof text, "%d-%d", int(wicketsFirst ? b.wickets : b.runs),
                 int(wicketsFirst ? b.runs : b.wickets));
        widget->setBowlerRow(k, name.c_str(), text);
    }
}

// ---------------------------------------------------------------- Lua: CMatchResult's scorecard functions

PA_LUA_REGISTRATION(luaRegisterScorecardTexts, g_ScorecardTextsRegistration);

namespace {

// The scorecard texts: an innings outside 1 to 4 or an over of no balls is
// the script's mistake (the overs divide by the balls an over).
int32_t checkedInnings(lua_State* L, paLuaInteger innings)
{
    // luaL_error does not return, so the line below only sees 1 to 4 and turns it into an index
    // from 0 to 3.
    if (innings.value < 1 || innings.value > CMatchResult::kInnings)
        luaL_error(L, "scorecard: innings %d is outside 1 to 4", int(innings.value));
    return int32_t(innings.value - 1);
}

int32_t checkedBallsPerOver(lua_State* L, lua_Integer balls)
{
    // The upper bound keeps the narrowing to 32 bits exact; the lower one keeps zero and negative
    // divisors away from the fillers.
    if (balls < 1 || balls > INT32_MAX)
        luaL_error(L, "scorecard: %d balls an over; an over has at least one ball", int(balls));
    return int32_t(balls);
}

void battingCardForScripts(lua_State* L, const CMatchResult& result, CFontRenderer* fonts, const CMatchClub& home,
                           const CMatchClub& away, bool homeBatting, paLuaInteger innings,
                           CBattingScorecardWidget* widget)
{
    // The innings is checked while the arguments are evaluated, before the filler clears the card,
    // so a script error leaves the old rows in place.
    updateBattingCard(result, fonts, home, away, homeBatting, checkedInnings(L, innings), widget);
}

void bowlingCardForScripts(lua_State* L, const CMatchResult& result, CFontRenderer* fonts, const CMatchClub& home,
                           const CMatchClub& away, bool homeBatting, paLuaInteger innings, paLuaInteger ballsPerOver,
                           CBowlingScorecardWidget* widget)
{
    // Checked in its own statement, so that with two bad arguments the error is always about the
    // innings.
    const int32_t k = checkedInnings(L, innings);
    updateBowlingCard(result, fonts, home, away, homeBatting, k, checkedBallsPerOver(L, ballsPerOver.value), widget);
}

// Takes the match type instead of separate numbers, so the innings a side and the balls an over
// come from the same format.
void inningsSummaryForScripts(lua_State* L, const CMatchResult& result, paTextureManager* textures,
                              const CMatchClub& home, const CMatchClub& away, bool homeBatting, paLuaInteger innings,
                              const CMatchType& type, CInningsSummaryWidget* widget, bool wicketsFirst)
{
    const int32_t k = checkedInnings(L, innings);
    updateInningsSummary(result, textures, home, away, homeBatting, k, type.getInningsPerSide(),
                         checkedBallsPerOver(L, type.ballsPerOver), widget, wicketsFirst);
}

} // namespace

// Adds functions to the CMatchResult class that its own registration creates, so that registration
// has to run first. The match type and the three widgets are registered as well, because the
// functions take them as arguments.
void luaRegisterScorecardTexts(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMatchResultRegistration);
    luaRunClassRegistration(scope, g_CMatchTypeRegistration);
    luaRunClassRegistration(scope, g_CBattingScorecardWidgetRegistration);
    luaRunClassRegistration(scope, g_CBowlingScorecardWidgetRegistration);
    luaRunClassRegistration(scope, g_CInningsSummaryWidgetRegistration);
    luaContinueClass<CMatchResult>(scope)
        .function("updateBattingCard", &battingCardForScripts)
        .function("updateBowlingCard", &bowlingCardForScripts)
        .function("updateInningsSummary", &inningsSummaryForScripts);
}
