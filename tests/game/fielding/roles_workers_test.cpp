// The role stage over 120 steps of a flight (the reach stage first, then
// will-get-hit and backup per fielder, the three side jobs one after
// another, the selection), run through the job system on 1, 2 and 4
// workers: every step's records are the same bytes as the kernels called one
// after another on this thread.
#include "engine/core/jobs/paJobManager.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "tests/game/fielding/roles_world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fieldingtest::RolesWorld;

constexpr int32_t kRoleSteps = 120;

void appendRoleBytes(RolesWorld& w, std::vector<uint8_t>* bytes)
{
    auto add = [bytes](const void* p, int32_t n) {
        bytes->insert(bytes->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    add(w.willGetHit.pool, w.willGetHit.size());
    add(w.backups.pool, w.backups.size());
    add(w.costs.pair, w.costs.size());
    add(&w.selected, CFielderSelectionKnowledge::kFetchSize);
}

void setUpRoles(RolesWorld& w)
{
    w.place(0, vec2(12.0f, 1.5f));
    w.place(1, vec2(7.0f, 0.5f));
    w.ball.disposalType = paDisposalTypes::kHitBat;
}

std::vector<uint8_t> roleStepsInline()
{
    RolesWorld w;
    setUpRoles(w);
    std::vector<uint8_t> bytes;
    int32_t assigned = 0;
    for (int32_t s = 0; s < kRoleSteps; ++s) {
        w.flightStep(s, 40);
        w.runStage();
        w.runRoles();
        appendRoleBytes(w, &bytes);
        assigned += w.selected.primaryFielder < 128 ? 1 : 0;
    }
    EXPECT_GT(assigned, kRoleSteps / 2) << "the stage did its work";
    return bytes;
}

std::vector<uint8_t> roleStepsOnWorkers(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    paJobType::registerAll();
    RolesWorld w;
    setUpRoles(w);
    std::vector<uint8_t> bytes;
    fieldingtest::FieldingJobBatch batch{manager, {}};
    auto job = [&]() { return batch.add(); };
    auto ran = [&] { return batch.run(); };
    for (int32_t s = 0; s < kRoleSteps; ++s) {
        w.flightStep(s, 40);
        w.runStage();
        for (int32_t i = 0; i < w.everyone.count; ++i) {
            w.bindWillGetHit(job(), i);
            w.bindPlayerBackup(job(), i);
        }
        if (!ran())
            return bytes;
        // The side jobs share their side pair: one batch each.
        for (void (RolesWorld::*bind)(CJob*) : {&RolesWorld::bindTeamFielder, &RolesWorld::bindStumpGuards,
                                                &RolesWorld::bindTeamBackups, &RolesWorld::bindSelection}) {
            (w.*bind)(job());
            if (!ran())
                return bytes;
        }
        w.previous = w.selected;
        appendRoleBytes(w, &bytes);
    }
    return bytes;
}

class RolesWorkers : public ::testing::TestWithParam<int> {};

TEST_P(RolesWorkers, EveryStepTheSameBytesAsOnThisThread)
{
    const std::vector<uint8_t> expected = roleStepsInline();
    const std::vector<uint8_t> threaded = roleStepsOnWorkers(GetParam());
    ASSERT_EQ(expected.size(), threaded.size());
    EXPECT_TRUE(expected == threaded) << "the records differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, RolesWorkers, ::testing::Values(1, 2, 4));

} // namespace
