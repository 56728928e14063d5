// The reflex jobs on 1, 2 and 4 workers: the start-up plane jobs on queue 1
// and a step's knowledge, selection and sort jobs for eleven fielders give
// the same bytes.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/reflex_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using reflextest::ReflexWorld;

struct ReflexRun {
    std::vector<uint8_t> bytes;
    int32_t hits = 0;
    int32_t named = 0;
};

ReflexRun runReflexSteps(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {workers, 1}};
    CJobManager manager(configs, 512, 256);
    auto w = std::make_unique<ReflexWorld>(&manager);
    ReflexRun run;
    fieldingtest::appendBytes(&run.bytes, w->planes[1].get(), CReflexPlaneJobData::kFetchSize);
    for (int32_t s = 0; s < 3; ++s) {
        w->step(0.05 * s);
        fieldingtest::FieldingJobBatch knowledge{manager, {}};
        for (int32_t i = 0; i < ReflexWorld::kFielders; ++i)
            w->bindKnowledge(knowledge.add(), i);
        EXPECT_TRUE(knowledge.run());
        fieldingtest::FieldingJobBatch selection{manager, {}};
        for (int32_t i = 0; i < ReflexWorld::kFielders; ++i)
            w->bindSelection(selection.add(), i);
        EXPECT_TRUE(selection.run());
        fieldingtest::FieldingJobBatch sort{manager, {}};
        w->bindSort(sort.add());
        EXPECT_TRUE(sort.run());
        for (int32_t i = 0; i < ReflexWorld::kFielders; ++i) {
            fieldingtest::appendBytes(&run.bytes, w->queries[i].get(), CReflexQueryResult::kFetchSize);
            run.hits += w->queries[i]->hits.getCount();
            run.named += w->bests.find(uint8_t(i))->name != 0;
        }
        fieldingtest::appendBytes(&run.bytes, w->bests.pool, w->bests.size());
    }
    return run;
}

TEST(ReflexWorkers, TheStepGivesTheSameBytesOnOneTwoAndFourWorkers)
{
    paJobType::registerAll();
    const ReflexRun one = runReflexSteps(1);
    EXPECT_GT(one.hits, 10) << "the ball passes through planes of several fielders";
    EXPECT_GT(one.named, 3);
    for (int32_t workers : {2, 4}) {
        const ReflexRun many = runReflexSteps(workers);
        EXPECT_EQ(many.hits, one.hits) << workers << " workers";
        EXPECT_TRUE(many.bytes == one.bytes) << workers << " workers";
    }
}

} // namespace
