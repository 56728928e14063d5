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

// Gathers what the reflex jobs write, so that runs with different worker counts can be compared
// byte for byte. The bytes open with the plane data built at start-up, followed by the query
// results and the sorted pool of each step. The two counters show that the steps found and chose
// something, since runs that did nothing would also match.
struct ReflexRun {
    std::vector<uint8_t> bytes;
    int32_t hits = 0;
    int32_t named = 0;
};

ReflexRun runReflexSteps(int32_t workers)
{
    // Both queues get the same worker count, so the plane building in ReflexWorld's constructor is
    // spread differently too, not just the step's jobs.
    const CJobQueueConfig configs[2] = {{workers, 0}, {workers, 1}};
    CJobManager manager(configs, 512, 256);
    auto w = std::make_unique<ReflexWorld>(&manager);
    ReflexRun run;
    // planes[1] is the set for scale 1.1, the one fielders with odd ids use.
    fieldingtest::appendBytes(&run.bytes, w->planes[1].get(), CReflexPlaneJobData::kFetchSize);
    for (int32_t s = 0; s < 3; ++s) {
        w->step(0.05 * s);
        // The three batches run one after another because each feeds the next: knowledge fills the
        // queries, selection reads them and writes the bests, and the sort reorders the whole pool
        // of bests.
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
            // Ids are 0 to 10 in sorted order, so the list index i is also the fielder's id here.
            run.named += w->bests.find(uint8_t(i))->name != 0;
        }
        fieldingtest::appendBytes(&run.bytes, w->bests.pool, w->bests.size());
    }
    return run;
}

TEST(ReflexWorkers, TheStepGivesTheSameBytesOnOneTwoAndFourWorkers)
{
    // Binding finds the job types by name, so they must be registered before a world binds a job.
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

namespace {

// Runs the job's kernel on this thread.
void runHere(CJob* job) { job->entry(job, job->inputs, job->inputCount, job->outputs, job->outputCount); }

TEST(ReflexWorkers, TheKernelsGateOnTheListsTheFlagAndTheSide)
{
    paJobType::registerAll();
    const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
    CJobManager manager(configs, 64, 32);
    auto w = std::make_unique<ReflexWorld>(&manager);
    w->step(0.05);
    int32_t index = -1; // a fielder the ball passes
    for (int32_t i = 0; i < ReflexWorld::kFielders && index < 0; ++i) {
        // Binding appends inputs and outputs to the job, so each fielder starts from a job that
        // was just reset.
        CJob job;
        job.reset();
        w->bindKnowledge(&job, i);
        runHere(&job);
        if (w->queries[i]->hits.getCount() > 0)
            index = i;
    }
    ASSERT_GE(index, 0);
    struct Case {
        const char* label;
        void (*set)(ReflexWorld&);
        bool hits;
        bool placed; // position and facing copied
    };
    const Case cases[] = {
        {"sound", [](ReflexWorld&) {}, true, true},
        {"no reflexes allowed", [](ReflexWorld& r) { r.allowed.count = 0; }, false, false},
        {"the planes' flag clear", [](ReflexWorld& r) { static_cast<uint8_t*>(r.testPlanes.data())[0] = 0; }, false,
         false},
        {"a fielding side of 3", [](ReflexWorld& r) { r.rules->set("fieldingSide", CRuleValue::number(3)); }, false,
         false},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps one case's change, and the query it wrote, out of the
        // next.
        auto fresh = std::make_unique<ReflexWorld>(&manager);
        fresh->step(0.05);
        c.set(*fresh);
        CJob job;
        job.reset();
        fresh->bindKnowledge(&job, index);
        runHere(&job);
        const CReflexQueryResult& q = *fresh->queries[index];
        EXPECT_EQ(q.hits.getCount() > 0, c.hits) << c.label;
        // The fielder's own facing is a unit vector, so a copied one has a nonzero x or y.
        EXPECT_EQ(q.facing.x != 0.0f || q.facing.y != 0.0f, c.placed) << c.label;
    }
    // A selection whose fielder is not on the fielding side's list resets his
    // best result's name and times and blends nothing.
    auto r = std::make_unique<ReflexWorld>(&manager);
    r->step(0.05);
    // Knowledge runs first so that the query holds hits; empty results then come from the side's
    // list and not from a missing hit.
    CJob knowledge;
    knowledge.reset();
    r->bindKnowledge(&knowledge, index);
    runHere(&knowledge);
    CReflexBestResult* best = r->bests.find(uint8_t(index));
    best->name = 77;
    best->rank = 5;
    // Element 0 is the list for a fieldingSide of 1. He stays in everyone and allowed, so this
    // list alone turns him away.
    reinterpret_cast<CIdList*>(r->sides->element(0))->count = 0;
    CJob selection;
    selection.reset();
    r->bindSelection(&selection, index);
    runHere(&selection);
    EXPECT_EQ(best->name, 0u);
    EXPECT_EQ(best->rank, 5) << "the sort's to write";
    EXPECT_EQ(r->queries[index]->results.getCount(), 0);
}

} // namespace
