// Randomised pushes of jobs, job lists and markers over all tags on both
// queues. Invariant: a job held back by a marker never starts before every
// job that the marker waits for has finished, and every job runs once.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "tests/engine/core/jobs/job_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxJobsPerQueue = 512;
constexpr int kDepWords = kMaxJobsPerQueue / 64;

struct QueueRun;

// One job of the generated sequence: the jobs it must find finished when it
// starts (a bit set over job ids of its queue), and what it saw.
struct StressJob {
    QueueRun* run;
    int id;
    int spinMicroseconds;
    uint64_t deps[kDepWords];
    std::atomic<int> runs{0};
};

struct QueueRun {
    std::atomic<bool> done[kMaxJobsPerQueue];
    std::atomic<int> earlyStarts{0};
    std::vector<std::unique_ptr<StressJob>> jobs;
};

void stressKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    StressJob* s = reinterpret_cast<StressJob*>(job->getParam(0));
    QueueRun* run = s->run;
    for (int w = 0; w < kDepWords; ++w) {
        for (uint64_t bits = s->deps[w]; bits != 0; bits &= bits - 1) {
            const int dep = w * 64 + __builtin_ctzll(bits);
            if (!run->done[dep].load(std::memory_order_acquire))
                ++run->earlyStarts;
        }
    }
    ++s->runs;
    if (s->spinMicroseconds > 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(s->spinMicroseconds);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    run->done[s->id].store(true, std::memory_order_release);
}
paJobType g_stressType(&stressKernel, "testStress_job_");

// Pushes one random sequence on one queue and waits for it; returns through
// the run record what the kernels saw.
void pushSequence(CJobManager* m, int queueIndex, uint32_t seed, QueueRun* run, std::vector<CJob*>* singles,
                  std::vector<CJobList*>* lists)
{
    std::mt19937 rng(seed);
    CJobQueue* q = m->getDefaultJobQueue(queueIndex);
    for (std::atomic<bool>& d : run->done)
        d.store(false);

    // jobsOfTag[t]: ids pushed so far on tag t. heldBy[t]: the jobs a new job of
    // tag t must wait for (everything the markers on t so far wait for).
    uint64_t jobsOfTag[16][kDepWords] = {};
    uint64_t heldBy[16][kDepWords] = {};
    auto newJob = [&](int tag) {
        auto s = std::make_unique<StressJob>();
        s->run = run;
        s->id = int(run->jobs.size());
        s->spinMicroseconds = rng() % 4 == 0 ? int(rng() % 30) : 0;
        for (int w = 0; w < kDepWords; ++w)
            s->deps[w] = heldBy[tag][w];
        jobsOfTag[tag][s->id / 64] |= uint64_t(1) << (s->id % 64);
        run->jobs.push_back(std::move(s));
        return run->jobs.back().get();
    };

    const int ops = 120 + int(rng() % 60);
    for (int op = 0; op < ops && int(run->jobs.size()) < kMaxJobsPerQueue - 8; ++op) {
        const int kind = int(rng() % 100);
        const int tag = int(rng() % 16);
        if (kind < 55) {
            CJob* job = m->createJob();
            job->setTypeWithParam(&g_stressType, reinterpret_cast<paJobWord>(newJob(tag)));
            q->pushJob(job, tag);
            singles->push_back(job);
        } else if (kind < 70) {
            const int k = 1 + int(rng() % 4);
            CJobList* list = m->createJobList(k, "stress");
            for (int i = 0; i < k; ++i)
                list->getJob(i)->setTypeWithParam(&g_stressType, reinterpret_cast<paJobWord>(newJob(tag)));
            q->pushJobList(list, tag);
            lists->push_back(list);
        } else if (kind < 95) {
            uint32_t mask = 0;
            const int r = int(rng() % 10);
            if (r == 0)
                mask = 0xFFFF;
            else if (r != 1) // r == 1: an empty mask
                for (int b = 1 + int(rng() % 3); b > 0; --b)
                    mask |= 1u << (rng() % 16);
            uint64_t waitsFor[kDepWords] = {};
            for (int t = 0; t < 16; ++t)
                if (mask & (1u << t))
                    for (int w = 0; w < kDepWords; ++w)
                        waitsFor[w] |= jobsOfTag[t][w];
            for (int t = 0; t < 16; ++t)
                if (mask & (1u << t))
                    for (int w = 0; w < kDepWords; ++w)
                        heldBy[t][w] |= waitsFor[w];
            q->pushSyncMask(mask);
        } else {
            m->helpRunOneJob(queueIndex);
        }
        if (rng() % 8 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 50));
    }
    // Everything pushed so far finishes before the notify job runs.
    q->pushSyncMask(0xFFFF);
    CJob* notify = q->pushNotifyJob(int(rng() % 16));
    ASSERT_TRUE(jobtest::waitUntil([&] { return notify->getState() == CJob::kDone; }));
    m->deleteJob(notify);
}

void runStress(int workersPerPool, int iterations, uint32_t seedBase)
{
    std::unique_ptr<CJobManager> m(
        jobtest::makeManager(workersPerPool, CJobManager::kEntriesPerUniverse, CJobManager::kRecordsPerUniverse));
    for (int it = 0; it < iterations; ++it) {
        SCOPED_TRACE(::testing::Message() << "iteration " << it << ", seed base " << seedBase);
        QueueRun runs[2];
        std::vector<CJob*> singles[2];
        std::vector<CJobList*> lists[2];
        std::thread pushers[2];
        for (int q = 0; q < 2; ++q) {
            const uint32_t seed = seedBase + uint32_t(it * 2 + q);
            pushers[q] = std::thread([&, q, seed] { pushSequence(m.get(), q, seed, &runs[q], &singles[q], &lists[q]); });
        }
        for (std::thread& t : pushers)
            t.join();
        for (int q = 0; q < 2; ++q) {
            SCOPED_TRACE(q);
            EXPECT_EQ(runs[q].earlyStarts.load(), 0);
            for (const auto& s : runs[q].jobs)
                ASSERT_EQ(s->runs.load(), 1) << "job " << s->id;
            for (CJob* job : singles[q])
                m->deleteJob(job);
            // The notify job ran, so every list job shows done and the
            // lists may be freed.
            for (CJobList* list : lists[q]) {
                for (int i = 0; i < list->getCount(); ++i)
                    ASSERT_EQ(list->getJob(i)->getState(), CJob::kDone);
                m->deleteJobList(list);
            }
            EXPECT_EQ(m->getDefaultJobQueue(q)->getTagCounter(0), 0);
        }
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
            return;
        EXPECT_EQ(m->getFreeJobCount(), m->getPoolSize());
    }
}

TEST(JobManagerStress, TagOrdering)
{
    runStress(1, 12, 1000);
    runStress(3, 12, 2000);
}

// The long form: many more iterations and worker counts.
TEST(JobManagerStress, DISABLED_TagOrderingLong)
{
    for (int workers : {1, 2, 3, 7})
        runStress(workers, 200, 10000u * uint32_t(workers));
}

} // namespace
