// A match in progress saved through the save files and loaded again keeps
// the marks on every bat and the milestones still to be announced, byte for
// byte.
#include "engine/core/serial/CDataBuffer.h"
#include "game/rules/match/detail/CMatchStateSaveable.h"
#include "tests/engine/save/save_test_support.h"
#include "tests/game/rules/match_state_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(MatchMarksAndMilestonesSave, ComeBackFromASaveFile)
{
    savetest::SaveFolder folder;
    auto saved = std::make_unique<CMatchStateSaveable>();
    {
        matchstatetest::FixedClock clock;
        saved->matchState = CMatchState();
    }
    CMatchState& m = saved->matchState;
    for (int32_t bat = 0; bat < CMatchState::kBatStates; ++bat) {
        ASSERT_EQ(m.assignBatState(3000 + bat, nullptr), bat);
        CBatState& marks = m.batStates[bat];
        marks.cherryCount = bat % 11;
        for (int32_t i = 0; i < marks.cherryCount; ++i)
            marks.cherries[i] = CBatWearPoint{0.01f * float(bat), 0.1f * float(i), 0.5f, 1.0f - 0.05f * float(i)};
    }
    CMilestoneEntity& milestones = m.milestoneEntity;
    milestones.setStrikers(11, 12);
    milestones.setStrikerPreBallRuns(48);
    milestones.addRuns(4, true);
    milestones.addBall();
    milestones.setMilestoneStriker(11);
    milestones.partnershipMilestoneThisBall = 1;
    milestones.lastPartnershipMilestone = 2;

    CDataBuffer payload(CMatchStateSaveable::getSaveSize());
    saved->writeSave(&payload);
    ASSERT_EQ(savetest::writeSave("Match000", savetest::Bytes(payload.data, payload.data + payload.size)),
              CSaveFileOperation::kDone);
    const savetest::ReadResult read = savetest::readSave("Match000", payload.size);
    ASSERT_EQ(read.status, CSaveFileOperation::kDone);
    ASSERT_EQ(read.buffer.size(), size_t(payload.size));

    CDataBuffer stored(payload.size);
    memcpy(stored.data, read.buffer.data(), read.buffer.size());
    auto loaded = std::make_unique<CMatchStateSaveable>();
    ASSERT_TRUE(loaded->processSavedData(&stored)) << (loaded->lastLoadFault() ? loaded->lastLoadFault() : "");
    EXPECT_EQ(memcmp(loaded->matchState.batStates, m.batStates, sizeof m.batStates), 0);
    EXPECT_EQ(memcmp(&loaded->matchState.milestoneEntity, &milestones, sizeof milestones), 0);
    EXPECT_EQ(loaded->matchState.assignBatState(3025, nullptr), 25) << "a loaded bat keeps its slot";
}

} // namespace
