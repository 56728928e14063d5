/*
 * Keeps a running record of a player's matches, points, top innings and best bowling, and moves it
 * to and from saved data and Lua. addMatch folds one match into the record and keeps no trace of
 * the match itself, so it must be called once per match. Saving and loading both work from one
 * field table, which keeps the layout, the writer and the reader in step.
 */
#include "game/metagame/career/CCareerPlayerHistoryWithClub.h"

#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/ratings/CMatchRating.h"

#include <cstddef>

namespace {
using History = CCareerPlayerHistoryWithClub;
constexpr paSchemaField kHistoryFields[] = {
    PA_SAVED_FIELD(History, matchesPlayed, Be16, 0),
    PA_SAVED_FIELD(History, pointsEarnedInMatches, Be32, 0),
    PA_SAVED_FIELD(History, topScoreInnings, Be16, 0),
    PA_SAVED_FIELD(History, bestBowlingInningsWicketsTaken, Byte, 0),
    PA_SAVED_FIELD(History, bestBowlingInningsRunsConceded, Be16, 0),
};
// Widths 2 + 4 + 2 + 1 + 2. Changing a field's width or adding a field stops the build until this
// total is changed too.
static_assert(paSchemaDataSize(kHistoryFields) == 11);
} // namespace

void CCareerPlayerHistoryWithClub::addMatch(const CMatchRatingStats& figures, uint32_t points)
{
    ++matchesPlayed;
    pointsEarnedInMatches += points;
    if (figures.topScore > topScoreInnings)
        topScoreInnings = figures.topScore;
    // More wickets win; on equal wickets fewer runs win, so 3 for 20 replaces 3 for 35 but not 4
    // for 60. A wicketless match cannot beat the initial 0 for 0.
    if (figures.bestBowlingWickets > bestBowlingInningsWicketsTaken ||
        (figures.bestBowlingWickets == bestBowlingInningsWicketsTaken &&
         figures.bestBowlingRuns < bestBowlingInningsRunsConceded)) {
        bestBowlingInningsWicketsTaken = figures.bestBowlingWickets;
        bestBowlingInningsRunsConceded = figures.bestBowlingRuns;
    }
}

void CCareerPlayerHistoryWithClub::addKeyedLayout(paKeyedBlob* blob) { addSchemaFields(*blob, kHistoryFields); }

void CCareerPlayerHistoryWithClub::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kHistoryFields);
}

bool CCareerPlayerHistoryWithClub::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    return readSchemaFields(blob, buffer, base, this, kHistoryFields);
}

paLuaClassInfo g_CCareerPlayerHistoryWithClubClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCareerPlayerHistoryWithClub, g_CCareerPlayerHistoryWithClubRegistration);

void luaRegisterCCareerPlayerHistoryWithClub(paLuaTableScope& scope)
{
    luaBeginClass<History>(scope, "CCareerPlayerHistoryWithClub")
        .readOnlyField("matchesPlayed", &History::matchesPlayed)
        .readOnlyField("pointsEarnedInMatches", &History::pointsEarnedInMatches)
        .readOnlyField("topScoreInnings", &History::topScoreInnings)
        .readOnlyField("bestBowlingInningsWicketsTaken", &History::bestBowlingInningsWicketsTaken)
        .readOnlyField("bestBowlingInningsRunsConceded", &History::bestBowlingInningsRunsConceded);
}
