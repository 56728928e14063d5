/*
 * Fills the competition screens' widgets from the metagame's data: the ladder, the knockout
 * brackets, and the batting and bowling tables. Each update replaces the widget's whole content,
 * and nothing here keeps state between calls, so a caller runs the update again when results
 * change. Both brackets build their items with competitionTablesItem and hand them over with
 * competitionTablesAdd; they differ in that a competition looks its clubs up in the club manager,
 * while an online tournament carries its players' names and icons itself. The Lua functions at the
 * end add these updates as methods to classes registered elsewhere.
 */
#include "game/ui/competitions/paCompetitionTables.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/ui/image/CTextureWidget.h"
#include "engine/ui/paUiTextures.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/competitions/CCompetition.h"
#include "game/metagame/competitions/COnlineTournament.h"
#include "game/metagame/competitions/paKnockoutBracket.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/metagame/statistics/CBattingStatisticFilters.h"
#include "game/metagame/statistics/CBattingStatisticRow.h"
#include "game/metagame/statistics/CBowlingStatisticFilters.h"
#include "game/metagame/statistics/CBowlingStatisticRow.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "game/ui/clubs/paClubIcons.h"
#include "game/ui/competitions/CKnockoutItem.h"
#include "game/ui/competitions/CKnockoutWidget.h"
#include "game/ui/competitions/CLadderMenuWidget.h"
#include "game/ui/tables/CStatisticsBattingMenuWidget.h"
#include "game/ui/tables/CStatisticsBowlingMenuWidget.h"

#include <cstdio>
#include <vector>

namespace {

// A club's key comes from saves and shared teams: it never steers the path.
CTexture2* competitionTablesLogo(paTextureManager* textures, const char* folder, const char* icon)
{
    // Without a texture manager the tables still fill, only without logos. Otherwise the caller
    // owns the reference returned and must release it or pass it on.
    if (!textures)
        return nullptr;
    char path[160];
    clubIconPath(folder, icon, path, sizeof path);
    return textures->load(path);
}

// An item placed in its stage's box, with the stage's style.
CKnockoutItem competitionTablesItem(CKnockoutWidget& widget, int32_t roundCount, int32_t round, int32_t match)
{
    CKnockoutItem item;
    item.roundIndex = round;
    item.matchIndex = match;
    // The stage depends on the total round count as well as the round, so the same round index can
    // land in different boxes in tournaments of different length.
    const int32_t stage = getKnockoutStage(roundCount, round);
    // A round outside the styled stages keeps the item's default style and position; the item is
    // still returned and added.
    if (stage >= 0 && stage < CKnockoutWidget::kRoundStyles) {
        item.style = widget.getRoundStyle(stage);
        getKnockoutBracketPosition(&item.x, &item.y, &item.homeMirrored, &item.awayMirrored, stage, match);
    }
    return item;
}

// The widget takes references of its own: the caller's go back after.
void competitionTablesAdd(CKnockoutWidget& widget, CKnockoutItem& item)
{
    // addItem must run first: the item's own references are what keep the logos alive until the
    // widget has taken its own. Either logo may be null here.
    widget.addItem(item);
    releaseUiTexture(item.homeLogo);
    releaseUiTexture(item.awayLogo);
}

} // namespace

// Computes the standings afresh, then writes them row by row in ladder order. The entries are
// filled in place, so the pointer from addEntry is used only within its own pass of the loop.
void updateCompetitionLadder(const CCompetition& competition, CLadderMenuWidget& widget, const CClubManager& clubs,
                             paTextureManager* textures, CFontRenderer* fonts)
{
    Ladder ladder;
    competition.computeLadder(&ladder);
    widget.clearEntries();
    char text[32];
    for (int32_t i = 0; i < ladder.count; ++i) {
        const LadderEntry& standing = ladder.entries[i];
        CLadderEntry* row = widget.addEntry();
        // The widget is full; the standings already added stay, and lower ones are left out.
        if (!row)
            break;
        row->clubId = standing.clubId;
        // The position is the row's number, so clubs level on points still get different
        // positions.
        snprintf(text, sizeof text, "%d", int(i + 1));
        CLadderEntry::setText(row->position, text);
        const CClub* club = clubs.getClub(standing.clubId);
        // A club the manager does not know keeps its row and its figures, with an empty name and
        // no logo.
        if (club) {
            // The name is trimmed now and not at drawing, so clubNameTrimW must be set before this
            // update; changing it later does not reshape names already stored.
            row->clubName = widget.trimClubName(fonts, readFixedText(club->name));
            // The row takes over the loaded reference and the widget gives it back, so it must not
            // be released here, unlike the knockout items' logos.
            row->logo = competitionTablesLogo(textures, "clubicons_cropped", readFixedText(club->icon).c_str());
        }
        snprintf(text, sizeof text, "%d", int(standing.played));
        CLadderEntry::setText(row->played, text);
        snprintf(text, sizeof text, "%d", int(standing.won));
        CLadderEntry::setText(row->won, text);
        snprintf(text, sizeof text, "%d", int(standing.points));
        CLadderEntry::setText(row->points, text);
        // Two decimals, then cut to the field's 7 bytes: -3.456 becomes "-3.46", and "-123.46"
        // just fits.
        snprintf(text, sizeof text, "%.2f", double(standing.getNetRunRate()));
        CLadderEntry::setText(row->netRunRate, text);
    }
    // Each update sends the table back to its first row, wherever the player had scrolled.
    widget.setActiveItem(0, 0);
}

// Builds one item for each match of the rounds that have fixtures. The stage comes from
// getRoundCount, not from the number of fixture rounds, so a bracket drawn only in part still has
// its rounds in their final places.
void updateCompetitionKnockout(const CCompetition& competition, CKnockoutWidget& widget, const CClubManager& clubs,
                               paTextureManager* loader)
{
    widget.clearItems();
    for (int32_t r = 0; r < competition.getFixtureRoundCount(); ++r) {
        const CRound& round = competition.getRound(r);
        // The second test keeps a match count above kMaxMatches from running past the round's
        // matches.
        for (int32_t m = 0; m < round.matchCount && m < CRound::kMaxMatches; ++m) {
            const CMatch& match = round.matches[m];
            CKnockoutItem item = competitionTablesItem(widget, competition.getRoundCount(), r, m);
            // Only a match with a result gets a winner; the others show their clubs alone.
            if (match.resultSet) {
                CMatchResultSummary summary;
                competition.fillSummary(match.result, &summary);
                item.setResult(summary.homeWon);
            }
            // A bye's id is looked up like any other and is found in no manager.
            if (const CClub* home = match.homeId == CMatch::kUnknownClubId ? nullptr : clubs.getClub(match.homeId)) {
                item.setHomeClub(match.homeId, readFixedText(home->name));
                item.homeLogo = competitionTablesLogo(loader, "clubicons_small", readFixedText(home->icon).c_str());
            }
            // Each side is looked up on its own, so a match with one club known shows that club
            // and leaves the other side as the item began.
            if (const CClub* away = match.awayId == CMatch::kUnknownClubId ? nullptr : clubs.getClub(match.awayId)) {
                item.setAwayClub(match.awayId, readFixedText(away->name));
                item.awayLogo = competitionTablesLogo(loader, "clubicons_small", readFixedText(away->icon).c_str());
            }
            competitionTablesAdd(widget, item);
        }
    }
}

namespace {

// The rows go in without the fours and sixes; an active row the new rows
// no longer have goes back to the first.
template <class Table, class Row>
void competitionShowRows(Table& table, const std::vector<Row>& rows)
{
    table.setRows(rows.data(), int32_t(rows.size()));
    const int32_t active = table.getActiveItemIndex();
    // With 10 new rows an active row 4 stays, while 12 goes back to 0. An empty table also goes to
    // 0, since any index is then past the end. The size is cast to a signed type so that a
    // negative index compares as negative.
    if (active < 0 || active >= int32_t(rows.size()))
        table.setActiveItem(0, 0);
}

void competitionUpdateBatting(const CCompetition& competition, const CClubManager& clubs, CPlayerManager& players,
                              const CBattingStatisticFilters& filters, CStatisticsBattingMenuWidget& table)
{
    std::vector<CBattingStatisticRow> rows;
    competition.collectBattingRows(clubs, players, filters, &rows);
    // Set on each update, so the columns stay hidden here even if the same table showed them for
    // another use.
    table.setShowBoundaryColumns(false);
    competitionShowRows(table, rows);
}

// Takes the same path as batting, but has no boundary columns to hide.
void competitionUpdateBowling(const CCompetition& competition, const CClubManager& clubs, CPlayerManager& players,
                              const CBowlingStatisticFilters& filters, CStatisticsBowlingMenuWidget& table)
{
    std::vector<CBowlingStatisticRow> rows;
    competition.collectBowlingRows(clubs, players, filters, &rows);
    competitionShowRows(table, rows);
}

} // namespace

// A side of an online match: its name and small icon (a peer's key, checked).
static void onlineTournamentSide(CKnockoutItem& item, bool home, const COnlineTournamentPlayer& side,
                          paTextureManager* textures)
{
    // Name and icon come from the player record itself, with no club lookup. Call it at most once
    // for each side of an item: a second call would overwrite the logo without giving back its
    // reference.
    const paString name = readFixedText(side.name);
    CTexture2* logo = competitionTablesLogo(textures, "clubicons_small", readFixedText(side.icon).c_str());
    if (home) {
        item.hasHomeText = true;
        item.homeText = name;
        item.homeLogo = logo;
    } else {
        item.hasAwayText = true;
        item.awayText = name;
        item.awayLogo = logo;
    }
}

// Each match falls into one of four cases: played, with both sides and the winner; the user's
// match in the current round, with one side; an earlier match without a result, with placeholder
// names; anything else, an empty box. The trophy is set last, once the final fixture round has a
// result.
void updateOnlineTournamentKnockout(const COnlineTournament& tournament, paTextureManager* loader,
                                    CKnockoutWidget& widget, CTextureWidget& trophy,
                                    const COnlineTournamentPlayer& player)
{
    const COnlineTournamentPlayer user = player;
    widget.clearItems();
    const int32_t roundCount = tournament.getRoundCount();
    const int32_t current = tournament.getCurrentRoundIndex();
    // Bounds the count before it indexes the fixture array: a negative count gives no rounds, and
    // one too large stops at kMaxRounds.
    const int32_t rounds = std::clamp(tournament.fixtureCount, 0, int32_t(COnlineTournament::kMaxRounds));
    for (int32_t r = 0; r < rounds; ++r) {
        bool userHome = true;
        // The user starts in match 0 of the first round, so following that match forward gives the
        // match, and the side of it, that the user's place reaches in round r.
        const int32_t userMatch = advanceKnockoutMatch(roundCount, r, 0, &userHome);
        const COnlineTournamentRound& round = tournament.fixture[r];
        for (int32_t m = 0; m < round.matchCount && m < COnlineTournamentRound::kMaxMatches; ++m) {
            const COnlineTournamentMatch& match = round.matches[m];
            CKnockoutItem item = competitionTablesItem(widget, roundCount, r, m);
            if (match.resultSet) {
                onlineTournamentSide(item, true, match.home, loader);
                onlineTournamentSide(item, false, match.away, loader);
                item.setResult(match.resultHomeWon != 0);
            } else if (r == current && m == userMatch) {
                // Only the side the user's place leads to is filled; the opponent stays blank
                // until the match has a result.
                if (tournament.playerClubStillActive)
                    onlineTournamentSide(item, userHome, user, loader);
                else if (r > 0) {
                    // The side that beat the user in the round before.
                    bool beforeHome = true;
                    // The same walk, one round shorter, finds the match before this one.
                    // beforeHome is the side the user had there, so the opponent is the other: a
                    // user at home then means the away player is shown now, in the user's place.
                    const int32_t before = advanceKnockoutMatch(roundCount, r - 1, 0, &beforeHome);
                    if (before >= 0 && before < COnlineTournamentRound::kMaxMatches) {
                        const COnlineTournamentMatch& lost = tournament.fixture[r - 1].matches[before];
                        onlineTournamentSide(item, userHome, beforeHome ? lost.away : lost.home, loader);
                    }
                }
            } else if (r < current) {
                // Both sides get the localised placeholder, and the item is marked disabled to set
                // it apart from matches still to come.
                const paString unknown = paString::fromCString(Localise("PrivateDefaultCase"));
                item.hasHomeText = item.hasAwayText = true;
                item.homeText = item.awayText = unknown;
                item.disabled = true;
            }
            // Reached in all cases, so the bracket has a box even for matches with nothing to show
            // yet.
            competitionTablesAdd(widget, item);
        }
    }
    const int32_t last = rounds - 1;
    // With no rounds last is -1, so that test has to come first. Without a result the trophy is
    // left as it was, not cleared.
    if (last >= 0 && tournament.fixture[last].matchCount > 0 && tournament.fixture[last].matches[0].resultSet) {
        const COnlineTournamentMatch& final = tournament.fixture[last].matches[0];
        const COnlineTournamentPlayer& winner = final.resultHomeWon ? final.home : final.away;
        // Without a loader this is null, and the trophy is then given null.
        CTexture2* icon = competitionTablesLogo(loader, "clubicons_small", readFixedText(winner.icon).c_str());
        // The widget keeps a reference of its own.
        trophy.setTexture(icon);
        releaseUiTexture(icon);
    }
}

namespace {

// Turns an argument the script left out into null, which the updates take as "no texture manager"
// and so load no logos.
template <class T>
T* competitionTablesOptional(paLuaOptional<T*> value)
{
    return value.present ? value.value : nullptr;
}
void luaCompetitionUpdateLadder(const CCompetition& competition, CLadderMenuWidget& widget,
                                const CClubManager& clubs, paLuaOptional<paTextureManager*> textures,
                                paLuaOptional<CFontRenderer*> fonts)
{
    updateCompetitionLadder(competition, widget, clubs, competitionTablesOptional(textures),
                            competitionTablesOptional(fonts));
}
void luaCompetitionUpdateKnockout(const CCompetition& competition, CKnockoutWidget& widget,
                                  const CClubManager& clubs, paLuaOptional<paTextureManager*> textures)
{
    updateCompetitionKnockout(competition, widget, clubs, competitionTablesOptional(textures));
}
// The parameters stand in the order scripts pass them, with the textures before the widgets,
// unlike the competition's methods.
void luaOnlineTournamentUpdateKnockout(COnlineTournament& tournament, paLuaOptional<paTextureManager*> textures,
                                       CKnockoutWidget& widget, CTextureWidget& trophy,
                                       const COnlineTournamentPlayer& player)
{
    updateOnlineTournamentKnockout(tournament, competitionTablesOptional(textures), widget, trophy, player);
}

} // namespace

void luaRegisterCompetitionTables(paLuaTableScope& scope)
{
    // These run first because luaContinueClass adds to a class that already exists, and the
    // methods below take the other types as arguments.
    luaRunClassRegistration(scope, g_CCompetitionRegistration);
    luaRunClassRegistration(scope, g_COnlineTournamentRegistration);
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    luaRunClassRegistration(scope, g_CBattingStatisticFiltersRegistration);
    luaRunClassRegistration(scope, g_CBowlingStatisticFiltersRegistration);
    luaRunClassRegistration(scope, g_CStatisticsBattingMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CStatisticsBowlingMenuWidgetRegistration);
    luaContinueClass<CCompetition>(scope)
        .method("updateLadder", &luaCompetitionUpdateLadder)
        .method("updateKnockout", &luaCompetitionUpdateKnockout)
        .method("updateBattingStatistics", &competitionUpdateBatting)
        .method("updateBowlingStatistics", &competitionUpdateBowling);
    // Shares the name updateKnockout with the competition's method, but belongs to another class
    // and also takes the trophy and the player.
    luaContinueClass<COnlineTournament>(scope).method("updateKnockout", &luaOnlineTournamentUpdateKnockout);
}
