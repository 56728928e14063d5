// The check of a match state from outside: one row per kind of damage, each
// refused with the field named, and an untouched record passing.
#include "tests/game/rules/match_state_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using matchstatetest::fillClub;
using matchstatetest::newMatchState;

struct DamageRow {
    const char* why;
    std::function<void(CMatchState&)> damage;
    const char* field;
};

void poke32(void* at, int32_t value) { memcpy(at, &value, 4); }

TEST(MatchStateValidate, EachKindOfDamageIsNamed)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const DamageRow rows[] = {
        {"umpires one over", [](CMatchState& m) { m.umpires.count = 3; }, "umpires"},
        {"umpires' capacity", [](CMatchState& m) { m.umpires.capacity = 3; }, "umpires"},
        {"pool data one over", [](CMatchState& m) { m.poolData.count = 25; }, "poolData"},
        {"pool data reserved word", [](CMatchState& m) { m.poolData.reserved[1] = 1; }, "poolData"},
        {"overs one over", [](CMatchState& m) { m.innings[1].overs.count = 501; }, "innings[2].overs"},
        {"negative overs", [](CMatchState& m) { m.innings[0].overs.count = -1; }, "innings[1].overs"},
        {"dismissals one over", [](CMatchState& m) { m.innings[3].dismissals.count = 11; }, "innings[4].dismissals"},
        {"statistics header word", [](CMatchState& m) { m.innings[2].playerStatistics.slotCount = 33; },
         "innings[3].playerStatistics"},
        {"statistics count", [](CMatchState& m) { m.innings[0].playerStatistics.count = 25; },
         "innings[1].playerStatistics"},
        {"statistics key out of place",
         [](CMatchState& m) {
             m.innings[3].registerPlayer(7);
             const int32_t slot = m.innings[3].playerStatistics.find(7);
             const int32_t other = (slot + 5) % CInningsPlayerTable::kSlots;
             m.innings[3].playerStatistics.slots[other].key = 7; // a second copy, unreachable
             m.innings[3].playerStatistics.count = 2;
         },
         "innings[4].playerStatistics"},
        {"innings batting side", [](CMatchState& m) { m.innings[1].battingSide = 3; }, "innings[2].battingSide"},
        {"ball history count", [](CMatchState& m) { poke32(&m.ballHistory, 1025); }, "ballHistory"},
        {"crack count of 65", [](CMatchState& m) { m.pitchCrackState.crackAlpha.count = 65; },
         "pitchCrackState.crackAlpha"},
        {"crack capacity", [](CMatchState& m) { m.pitchCrackState.crackAlpha.capacity = 128; },
         "pitchCrackState.crackAlpha"},
        {"bowler restrictions", [](CMatchState& m) { m.matchProgression.bowlerRestrictions.count = 12; },
         "matchProgression.bowlerRestrictions"},
        {"player-state map header word", [](CMatchState& m) { m.awayTeamConfig.playerStateMap.slotSize = 20; },
         "awayTeamConfig.playerStateMap"},
        {"skills map count", [](CMatchState& m) { m.homeTeamConfig.startOfMatchSkills.count = 13; },
         "homeTeamConfig.startOfMatchSkills"},
        {"tactics pair count", [](CMatchState& m) { m.homeTeamConfig.teamTactics.bowlingOutcomes.count = 5; },
         "homeTeamConfig.teamTactics"},
        {"tactics preset count", [](CMatchState& m) { m.awayTeamConfig.teamTactics.presetFields.count = 151; },
         "awayTeamConfig.teamTactics"},
        {"start-info umpire capacity", [](CMatchState& m) { m.playerStartInfoData.umpires.capacity = 3; },
         "playerStartInfoData"},
        {"club table header", [](CMatchState& m) { m.away().players.capacity = 31; },
         "awayTeamConfig.matchClub.players"},
        {"club table key", [](CMatchState& m) { m.home().getPlayer(100)->id = 555; },
         "homeTeamConfig.matchClub.players"},
        {"club id list", [](CMatchState& m) { m.home().playerIds.count = 31; }, "homeTeamConfig.matchClub.players"},
        {"unterminated guid", [](CMatchState& m) { memset(m.matchGuid, 'a', sizeof m.matchGuid); }, "matchGuid"},
        {"unterminated podium", [](CMatchState& m) { memset(m.podiumText, 'b', sizeof m.podiumText); }, "podiumText"},
        {"unterminated umpire name",
         [](CMatchState& m) {
             m.registerUmpire(0);
             memset(m.umpires.items[0].name, 'c', sizeof m.umpires.items[0].name);
         },
         "umpires.name"},
        {"match type", [](CMatchState& m) { m.matchType.inningsPerSide = 9; }, "matchType"},
        {"batting side", [](CMatchState& m) { m.battingSide = 3; }, "battingSide"},
        {"forecast region", [](CMatchState& m) { m.weatherForecast.region = 6; }, "weatherForecast.region"},
        {"forecast first day 0", [](CMatchState& m) { m.weatherForecast.firstDay = 0; }, "weatherForecast.firstDay"},
        {"difficulty", [](CMatchState& m) { m.difficulty = 6; }, "difficulty"},
        {"ball index", [](CMatchState& m) { m.ballIndex = 2; }, "ballIndex"},
        {"quitting side", [](CMatchState& m) { m.quittingSide = 200; }, "quittingSide"},
        {"NaN decay bound", [nan](CMatchState& m) { m.pitchDecayState.maxZ = nan; }, "pitchDecayState"},
        {"decay of no width", [](CMatchState& m) { m.pitchDecayState.maxX = m.pitchDecayState.minX; },
         "pitchDecayState"},
        {"decay cell size", [](CMatchState& m) { m.pitchDecayState.invCellSizeX = 0.0f; }, "pitchDecayState"},
    };
    auto pristine = newMatchState();
    fillClub(&pristine->homeTeamConfig.matchClub, 100);
    fillClub(&pristine->awayTeamConfig.matchClub, 200);
    pristine->registerAllPlayers();
    ASSERT_TRUE(pristine->validate().ok()) << pristine->validate().field;
    auto m = newMatchState();
    for (const DamageRow& row : rows) {
        SCOPED_TRACE(row.why);
        *m = *pristine;
        row.damage(*m);
        const CMatchStateCheck check = m->validate();
        ASSERT_FALSE(check.ok());
        EXPECT_STREQ(check.field, row.field);
    }
}

} // namespace
