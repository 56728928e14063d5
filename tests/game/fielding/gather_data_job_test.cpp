// "paGatherData_job_" over the gather world: only the primary fielder, and
// the backup while he is not told to support, of the fielding side get
// their results laid out; others, and everyone at the nets, an empty record.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/gather_world.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using gathertest::GatherWorld;

TEST(GatherDataJob, OnlyThePrimaryAndASupportingBackupGetResults)
{
    paJobType::registerAll();
    const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
    CJobManager manager(configs, 64, 16);
    struct Case {
        const char* what;
        uint8_t fielder;
        bool backupSupports, training, nets;
        int32_t fieldingSide;
        bool laidOut;
    };
    const Case cases[] = {
        {"the primary", GatherWorld::kPrimary, false, false, false, 1, true},
        {"the backup, not told to support", GatherWorld::kBackup, false, false, false, 1, true},
        {"the backup told to support", GatherWorld::kBackup, true, false, false, 1, false},
        {"the primary while the backup supports", GatherWorld::kPrimary, true, false, false, 1, true},
        {"another fielder", 3, false, false, false, 1, false},
        {"the primary at the nets", GatherWorld::kPrimary, false, true, true, 1, false},
        {"the primary in training, not at the nets", GatherWorld::kPrimary, false, true, false, 1, true},
        {"the primary of the batting side", GatherWorld::kPrimary, false, false, false, 2, false},
    };
    for (const Case& c : cases) {
        auto w = std::make_unique<GatherWorld>();
        w->selection.backupShouldSupport = c.backupSupports;
        w->training.trainingActive = c.training;
        w->training.nets = c.nets;
        w->world.rules->set("fieldingSide", CRuleValue::number(c.fieldingSide));
        w->world.rules->set("strikerEnd", CRuleValue::number(1));
        // A record left from an earlier step: the job starts it afresh.
        w->gathers.find(c.fielder)->unitCount = 1;
        int32_t index = -1;
        ASSERT_TRUE(w->world.everyone.indexOf(c.fielder, &index)) << c.what;
        fieldingtest::FieldingJobBatch batch{manager, {}};
        w->bindData(batch.add(paJobType::find(kGatherDataJobName)), index);
        ASSERT_TRUE(batch.run()) << c.what;
        const CPlayerGatherKnowledge* k = w->gathers.find(c.fielder);
        EXPECT_EQ(k->unitCount, c.laidOut ? 4 : 0) << c.what;
        EXPECT_EQ(k->bestUnit, 0u) << c.what;
    }
}

} // namespace
