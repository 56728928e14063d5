// Single jobs that one scheduling pass releases together: more than one run
// of the ready ring's batch, in push order on a single worker, and held back
// by a marker until the whole run has finished.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "tests/engine/core/jobs/job_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

using jobtest::waitUntil;

struct Trace {
    explicit Trace(int jobs) : order(size_t(jobs)) {}
    std::vector<std::atomic<int>> order; // the n-th job to start was order[n]
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> finishedBeforeLast{-1};
};

void traceKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    Trace* trace = reinterpret_cast<Trace*>(job->getParam(0));
    trace->order[size_t(trace->started++)] = int(job->getParam(1));
    ++trace->finished;
}
paJobType g_traceType(&traceKernel, "testReleaseRunTrace_job_");

// Notes how many traced jobs had finished when it started.
void lastKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    Trace* trace = reinterpret_cast<Trace*>(job->getParam(0));
    trace->finishedBeforeLast = trace->finished.load();
}
paJobType g_lastType(&lastKernel, "testReleaseRunLast_job_");
paJobType g_holdType(&jobtest::gateKernel, "testReleaseRunHold_job_");

std::vector<CJob*> makeTraced(CJobManager* m, Trace* trace, int count)
{
    std::vector<CJob*> jobs;
    for (int i = 0; i < count; ++i) {
        CJob* job = m->createJob();
        const paJobWord words[2] = {reinterpret_cast<paJobWord>(trace), paJobWord(i)};
        job->setTypeWithParams(&g_traceType, words, 2);
        jobs.push_back(job);
    }
    return jobs;
}

TEST(JobReleaseRun, SingleWorkerRunsManyReleasedTogetherInPushOrder)
{
    constexpr int kJobs = 100; // several of the scheduler's runs
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1, 512, 256));
    CJobQueue* q = m->getDefaultJobQueue(0);
    // The only worker is held, so every push waits for one pass.
    jobtest::Gate gate;
    CJob* hold = m->createJob();
    hold->setTypeWithParam(&g_holdType, reinterpret_cast<paJobWord>(&gate));
    q->pushJob(hold, 0);
    ASSERT_TRUE(waitUntil([&] { return gate.started.load() == 1; }));

    Trace trace(kJobs);
    std::vector<CJob*> jobs = makeTraced(m.get(), &trace, kJobs);
    for (CJob* job : jobs)
        q->pushJob(job, 1);
    q->pushSyncMask(1u << 1);
    CJob* notify = q->pushNotifyJob(1);
    gate.open = true;
    ASSERT_TRUE(waitUntil([&] { return notify->getState() == CJob::kDone; }));
    ASSERT_EQ(trace.started.load(), kJobs);
    for (int n = 0; n < kJobs; ++n)
        ASSERT_EQ(trace.order[size_t(n)].load(), n) << "the " << n << "th job to start";
    EXPECT_EQ(q->getTagCounter(1), 0);
    m->deleteJob(notify);
    m->deleteJob(hold);
    for (CJob* job : jobs)
        m->deleteJob(job);
}

TEST(JobReleaseRun, MarkerHoldsItsTagUntilTheWholeRunHasFinished)
{
    constexpr int kJobs = 70;
    std::unique_ptr<CJobManager> m(jobtest::makeManager(3, 512, 256));
    CJobQueue* q = m->getDefaultJobQueue(0);
    Trace trace(kJobs);
    std::vector<CJob*> jobs = makeTraced(m.get(), &trace, kJobs);
    CJob* last = m->createJob();
    last->setTypeWithParam(&g_lastType, reinterpret_cast<paJobWord>(&trace));
    for (CJob* job : jobs)
        q->pushJob(job, 2);
    q->pushSyncMask(1u << 2);
    q->pushJob(last, 2);
    m->deleteJob(last); // waits, running ready jobs meanwhile
    EXPECT_EQ(trace.finishedBeforeLast.load(), kJobs);
    for (CJob* job : jobs) {
        EXPECT_EQ(job->getState(), CJob::kDone);
        m->deleteJob(job);
    }
    EXPECT_EQ(q->getTagCounter(2), 0);
}

} // namespace
