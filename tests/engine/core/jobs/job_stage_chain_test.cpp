// A frame's dependent stages of small jobs: each stage a list behind a
// marker on the stage before it, whether a caller helps or only the workers
// run them; and a single worker that keeps release order when one pass
// releases lists and single jobs together.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "tests/engine/core/jobs/job_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

using jobtest::waitUntil;

constexpr int kChainStages = 20;
constexpr int kChainStageJobs = 100;

// What the stage jobs saw: how many jobs of each stage finished, and how many
// jobs started while the stage before theirs was not whole.
struct ChainStages {
    std::atomic<int> finished[kChainStages] = {};
    std::atomic<int> early{0};
    std::atomic<int> runs{0};
};

void chainStageKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    ChainStages* stages = reinterpret_cast<ChainStages*>(job->getParam(0));
    const int stage = int(job->getParam(1));
    if (stage > 0 && stages->finished[stage - 1].load() != kChainStageJobs)
        ++stages->early;
    ++stages->runs;
    ++stages->finished[stage];
}
paJobType g_chainStageType(&chainStageKernel, "testStageChainStage_job_");

struct ChainFrame {
    explicit ChainFrame(CJobManager* manager) : m(manager)
    {
        for (int s = 0; s < kChainStages; ++s) {
            lists.push_back(m->createJobList(kChainStageJobs, "stage"));
            for (int i = 0; i < kChainStageJobs; ++i) {
                const paJobWord words[2] = {reinterpret_cast<paJobWord>(&stages), paJobWord(s)};
                lists.back()->getJob(i)->setTypeWithParams(&g_chainStageType, words, 2);
            }
        }
    }
    ~ChainFrame()
    {
        for (CJobList* list : lists)
            m->deleteJobList(list);
    }
    // Pushes every stage on one tag, each behind a marker on it, and the
    // notify job behind the last.
    CJob* push(CJobQueue* q, int tag)
    {
        for (int s = 0; s < kChainStages; ++s) {
            if (s > 0)
                q->pushSyncMask(1u << tag);
            q->pushJobList(lists[size_t(s)], tag);
        }
        q->pushSyncMask(1u << tag);
        return q->pushNotifyJob(tag);
    }
    void expectWhole(CJobQueue* q, int tag)
    {
        EXPECT_EQ(stages.early.load(), 0) << "a stage started before the one it waits for was whole";
        EXPECT_EQ(stages.runs.load(), kChainStages * kChainStageJobs);
        for (int s = 0; s < kChainStages; ++s)
            EXPECT_EQ(stages.finished[s].load(), kChainStageJobs) << "stage " << s;
        EXPECT_EQ(q->getTagCounter(tag), 0);
    }
    CJobManager* m;
    ChainStages stages;
    std::vector<CJobList*> lists;
};

TEST(JobStageChain, StagesRunWholeAndInOrderWithTheCallerHelping)
{
    std::unique_ptr<CJobManager> m(jobtest::makeManager(3, 256, 64));
    CJobQueue* q = m->getDefaultJobQueue(0);
    // Several frames, so that slots, counters and states are used again.
    for (int frame = 0; frame < 5; ++frame) {
        ChainFrame chain(m.get());
        m->deleteJob(chain.push(q, 5));
        chain.expectWhole(q, 5);
    }
}

TEST(JobStageChain, WorkersAloneReleaseEachStageWhenTheOneBeforeCompletes)
{
    std::unique_ptr<CJobManager> m(jobtest::makeManager(3, 256, 64));
    CJobQueue* q = m->getDefaultJobQueue(0);
    ChainFrame chain(m.get());
    CJob* notify = chain.push(q, 6);
    // Waits without helping: only the workers that complete one stage can
    // release the next.
    ASSERT_TRUE(waitUntil([&] { return notify->getState() == CJob::kDone; }));
    chain.expectWhole(q, 6);
    m->deleteJob(notify);
}

// Each job notes its place in the order the jobs started.
struct ChainTrace {
    explicit ChainTrace(int jobs) : order(size_t(jobs)) {}
    std::vector<std::atomic<int>> order;
    std::atomic<int> started{0};
};

void chainTraceKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    ChainTrace* trace = reinterpret_cast<ChainTrace*>(job->getParam(0));
    trace->order[size_t(trace->started++)] = int(job->getParam(1));
}
paJobType g_chainTraceType(&chainTraceKernel, "testStageChainTrace_job_");
paJobType g_chainHoldType(&jobtest::gateKernel, "testStageChainHold_job_");

void setChainTrace(CJob* job, ChainTrace* trace, int index)
{
    const paJobWord words[2] = {reinterpret_cast<paJobWord>(trace), paJobWord(index)};
    job->setTypeWithParams(&g_chainTraceType, words, 2);
}

TEST(JobStageChain, SingleWorkerKeepsReleaseOrderOfListsAndSingleJobsInOnePass)
{
    // Pushed while the only worker is held, so that one pass releases them
    // all: a list first (shared out at once), single jobs, a list behind
    // them (through the ready ring), and a single job.
    constexpr int kList = 40;
    constexpr int kJobs = 2 * kList + 3;
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1, 256, 64));
    CJobQueue* q = m->getDefaultJobQueue(0);
    jobtest::Gate gate;
    CJob* hold = m->createJob();
    hold->setTypeWithParam(&g_chainHoldType, reinterpret_cast<paJobWord>(&gate));
    q->pushJob(hold, 0);
    ASSERT_TRUE(waitUntil([&] { return gate.started.load() == 1; }));

    ChainTrace trace(kJobs);
    CJobList* first = m->createJobList(kList, "first");
    CJobList* second = m->createJobList(kList, "second");
    std::vector<CJob*> singles;
    for (int i = 0; i < 3; ++i)
        singles.push_back(m->createJob());
    for (int i = 0; i < kList; ++i) {
        setChainTrace(first->getJob(i), &trace, i);
        setChainTrace(second->getJob(i), &trace, kList + 2 + i);
    }
    setChainTrace(singles[0], &trace, kList);
    setChainTrace(singles[1], &trace, kList + 1);
    setChainTrace(singles[2], &trace, kJobs - 1);
    q->pushJobList(first, 1);
    q->pushJob(singles[0], 2);
    q->pushJob(singles[1], 2);
    q->pushJobList(second, 3);
    q->pushJob(singles[2], 2);
    gate.open = true;

    ASSERT_TRUE(waitUntil([&] { return trace.started.load() == kJobs; }));
    for (int n = 0; n < kJobs; ++n)
        ASSERT_EQ(trace.order[size_t(n)].load(), n) << "the " << n << "th job to start";
    m->deleteJob(hold);
    for (CJob* job : singles)
        m->deleteJob(job);
    m->deleteJobList(first);
    m->deleteJobList(second);
}

} // namespace
