// The check of a match state that was loaded or received: every count that
// indexes a table, every fixed word of a list or map, every text, and every
// value that indexes something or is divided by. The first field that fails
// is named; the caller refuses the record.
#include "game/rules/match/detail/CMatchState.h"

#include <cstring>

namespace {

template <size_t N>
bool terminated(const char (&field)[N])
{
    return memchr(field, 0, N) != nullptr;
}

template <class T, int32_t N>
bool soundList(const CInningsList<T, N>& list)
{
    return list.count >= 0 && list.count <= N && list.capacity == N && !list.zero[0] && !list.zero[1];
}

template <class Map>
bool soundMap(const Map& map)
{
    return map.isSound();
}

bool soundClubTable(const CMatchClub& club)
{
    if (!soundMap(club.players) || !club.playerIds.isSound() || !club.playerIdsWhoHaveNonOnDiscVisuals.isSound())
        return false;
    // A player's record carries its own id: the table's key.
    for (int32_t slot = club.players.nextOccupied(-1); slot >= 0; slot = club.players.nextOccupied(slot))
        if (club.players.slots[slot].value.id != club.players.slots[slot].key)
            return false;
    return true;
}

} // namespace

CMatchStateCheck CMatchState::validate() const
{
    auto fail = [](const char* field) { return CMatchStateCheck{field}; };

    // Counts against capacities, and the fixed words of lists and maps.
    if (!umpires.isSound())
        return fail("umpires");
    if (!poolData.isSound())
        return fail("poolData");
    static const char* const kOvers[kInnings] = {"innings[1].overs", "innings[2].overs", "innings[3].overs",
                                                 "innings[4].overs"};
    static const char* const kDismissals[kInnings] = {"innings[1].dismissals", "innings[2].dismissals",
                                                      "innings[3].dismissals", "innings[4].dismissals"};
    static const char* const kStatistics[kInnings] = {"innings[1].playerStatistics", "innings[2].playerStatistics",
                                                      "innings[3].playerStatistics", "innings[4].playerStatistics"};
    static const char* const kChallenges[kInnings] = {"innings[1].unsuccessfulChallenges",
                                                      "innings[2].unsuccessfulChallenges",
                                                      "innings[3].unsuccessfulChallenges",
                                                      "innings[4].unsuccessfulChallenges"};
    static const char* const kBattingSide[kInnings] = {"innings[1].battingSide", "innings[2].battingSide",
                                                       "innings[3].battingSide", "innings[4].battingSide"};
    for (int32_t i = 0; i < kInnings; ++i) {
        const CInnings& record = innings[i];
        if (!soundList(record.overs))
            return fail(kOvers[i]);
        if (!soundList(record.dismissals))
            return fail(kDismissals[i]);
        if (!soundMap(record.playerStatistics))
            return fail(kStatistics[i]);
        if (record.unsuccessfulChallenges.count != 2 || record.unsuccessfulChallenges.capacity != 2)
            return fail(kChallenges[i]);
        if (record.battingSide > 2)
            return fail(kBattingSide[i]);
    }
    if (!ballHistory.isSound())
        return fail("ballHistory");
    if (!pitchCrackState.crackAlpha.isSound())
        return fail("pitchCrackState.crackAlpha");
    if (!matchProgression.bowlerRestrictions.isSound())
        return fail("matchProgression.bowlerRestrictions");
    if (!soundMap(homeTeamConfig.playerStateMap))
        return fail("homeTeamConfig.playerStateMap");
    if (!soundMap(homeTeamConfig.startOfMatchSkills))
        return fail("homeTeamConfig.startOfMatchSkills");
    if (!soundMap(awayTeamConfig.playerStateMap))
        return fail("awayTeamConfig.playerStateMap");
    if (!soundMap(awayTeamConfig.startOfMatchSkills))
        return fail("awayTeamConfig.startOfMatchSkills");
    if (!homeTeamConfig.teamTactics.isSound())
        return fail("homeTeamConfig.teamTactics");
    if (!awayTeamConfig.teamTactics.isSound())
        return fail("awayTeamConfig.teamTactics");
    if (!playerStartInfoData.isSound())
        return fail("playerStartInfoData");
    if (!soundClubTable(home()))
        return fail("homeTeamConfig.matchClub.players");
    if (!soundClubTable(away()))
        return fail("awayTeamConfig.matchClub.players");

    // Texts end inside their fields.
    if (!terminated(matchGuid))
        return fail("matchGuid");
    if (!terminated(additionalMatchDescription))
        return fail("additionalMatchDescription");
    if (!terminated(additionalMatchLogo))
        return fail("additionalMatchLogo");
    if (!terminated(trophyModel))
        return fail("trophyModel");
    if (!terminated(podiumText))
        return fail("podiumText");
    if (!matchType.validate())
        return fail("matchType");
    if (!terminated(groundInfo.ground) || !terminated(groundInfo.groundDisplayName) ||
        !terminated(groundInfo.pitchPattern))
        return fail("groundInfo");
    for (int32_t i = 0; i < umpires.size(); ++i)
        if (!terminated(umpires.items[i].name))
            return fail("umpires.name");

    // Values that index something.
    if (battingSide > 2)
        return fail("battingSide");
    if (weatherForecast.region < 0 || weatherForecast.region > 5)
        return fail("weatherForecast.region");
    if (weatherForecast.firstDay < 1 || weatherForecast.firstDay > 366)
        return fail("weatherForecast.firstDay");
    if (weatherForecast.days < 0 || weatherForecast.days > 366)
        return fail("weatherForecast.days");
    if (difficulty < 0 || difficulty > 5)
        return fail("difficulty");
    if (ballIndex > 1)
        return fail("ballIndex");
    if (quittingSide > 2)
        return fail("quittingSide");

    // Floats that the rules divide by.
    if (!pitchDecayState.isSound())
        return fail("pitchDecayState");
    return CMatchStateCheck{};
}
