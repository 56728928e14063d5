// Both sides' tactics travel in the match save and come back byte for byte;
// a save whose tactics are damaged is refused.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/rules/match/detail/CMatchStateSaveable.h"
#include "tests/fuzz/team_tactics_input.h"
#include "tests/game/rules/match_state_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

std::unique_ptr<CDataBuffer> matchSave(const CMatchState& m)
{
    auto buffer = std::make_unique<CDataBuffer>(CMatchStateSaveable::getSaveSize());
    CMatchStateSaveable saveable;
    saveable.matchState = m;
    saveable.writeSave(buffer.get());
    return buffer;
}

bool loadMatch(CMatchState* m, const CDataBuffer* buffer)
{
    paKeyedBlob schema;
    const int32_t header = schema.readHeader(buffer, 0);
    return header != paKeyedBlob::kError && m->readSaveData(schema, buffer, header, nullptr);
}

TEST(MatchTacticsSave, BothSidesTacticsComeBack)
{
    auto source = matchstatetest::newMatchState();
    source->homeTeamConfig.teamTactics = *tacticsfuzz::fullTactics();
    CTeamTactics& away = source->awayTeamConfig.teamTactics;
    away.keeperId = 17;
    away.battingOrder.count = 2;
    away.battingOrder.ids[0] = 20;
    away.battingOrder.ids[1] = 21;
    *away.fieldCombinations.valueAt(away.fieldCombinations.insert({18, 20})) = 0x42;
    away.addBowlingOutcome({18, 20})->zones[14].bouncersBowled = 2;
    ASSERT_TRUE(source->validate().ok()) << source->validate().field;

    const auto buffer = matchSave(*source);
    auto read = matchstatetest::newMatchState();
    ASSERT_TRUE(loadMatch(read.get(), buffer.get()));
    EXPECT_EQ(memcmp(&read->homeTeamConfig.teamTactics, &source->homeTeamConfig.teamTactics, sizeof(CTeamTactics)), 0);
    EXPECT_EQ(memcmp(&read->awayTeamConfig.teamTactics, &away, sizeof(CTeamTactics)), 0);

    // The away side's outcome table claims a pair too many.
    source->awayTeamConfig.teamTactics.bowlingOutcomes.count = 2;
    const auto damaged = matchSave(*source);
    auto refused = matchstatetest::newMatchState();
    EXPECT_FALSE(loadMatch(refused.get(), damaged.get()));
}

} // namespace
