// A list range claimed chunk by chunk by several threads at once, and a
// caller that waits for a notify job running the work in front of it: list
// chunks beside busy workers, single jobs and the scheduling passes while the
// only worker is held, and a wait kept to one queue.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "tests/engine/core/jobs/job_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using jobtest::waitUntil;

// What the jobs of one test saw: how often each ran, and which jobs each
// thread ran in the order it ran them.
struct Runs {
    explicit Runs(int jobs) : counts(size_t(jobs)) {}
    std::vector<std::atomic<int>> counts;
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, std::vector<int>>> byThread;
    std::atomic<int> finished{0};

    // Every thread that starts a job waits until this many threads have (0:
    // none), so a list that one thread kept to itself stalls and fails.
    int waitForThreads = 0;
    // Jobs not run by this thread wait until it has run one (none: no wait).
    std::thread::id waitForThread{};
    std::atomic<bool> waitedForRan{false};

    int threadCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(byThread.size());
    }
    void note(int index)
    {
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(mutex);
        auto it = std::find_if(byThread.begin(), byThread.end(), [&](const auto& e) { return e.first == self; });
        if (it == byThread.end())
            it = byThread.insert(byThread.end(), {self, {}});
        it->second.push_back(index);
    }
};

void runsKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    Runs* runs = reinterpret_cast<Runs*>(job->getParam(0));
    const int index = int(job->getParam(1));
    runs->note(index);
    if (runs->waitForThreads > 0 && !waitUntil([&] { return runs->threadCount() >= runs->waitForThreads; }))
        ADD_FAILURE() << "job " << index << ": fewer than " << runs->waitForThreads << " threads took a chunk";
    if (runs->waitForThread != std::thread::id{}) {
        if (std::this_thread::get_id() == runs->waitForThread)
            runs->waitedForRan = true;
        else if (!waitUntil([&] { return runs->waitedForRan.load(); }))
            ADD_FAILURE() << "job " << index << ": the waiting caller never ran a job of the list";
    }
    ++runs->counts[size_t(index)];
    ++runs->finished;
}
paJobType g_runsType(&runsKernel, "testRangeClaimRuns_job_");

CJobList* makeList(CJobManager* m, Runs* runs, int count, int offset = 0)
{
    CJobList* list = m->createJobList(count, "claim");
    for (int i = 0; i < count; ++i) {
        const paJobWord words[2] = {reinterpret_cast<paJobWord>(runs), paJobWord(offset + i)};
        list->getJob(i)->setTypeWithParams(&g_runsType, words, 2);
    }
    return list;
}

void expectEachRanOnce(Runs& runs)
{
    for (size_t i = 0; i < runs.counts.size(); ++i)
        EXPECT_EQ(runs.counts[i].load(), 1) << "job " << i;
}

TEST(JobRangeSplit, OneListIsClaimedBySeveralWorkersEachInListOrder)
{
    constexpr int kJobs = 256;
    std::unique_ptr<CJobManager> m(jobtest::makeManager(4, 256, 64));
    CJobQueue* q = m->getDefaultJobQueue(0);
    Runs runs(kJobs);
    // The first chunk of each thread waits for two more threads: the list
    // must be split while its first takers are still busy with it.
    runs.waitForThreads = 3;
    CJobList* list = makeList(m.get(), &runs, kJobs);
    q->pushJobList(list, 4);
    q->pushSyncMask(1u << 4);
    CJob* notify = q->pushNotifyJob(4);
    // Waits without helping: only the workers run the list.
    ASSERT_TRUE(waitUntil([&] { return notify->getState() == CJob::kDone; }));
    EXPECT_EQ(runs.finished.load(), kJobs);
    expectEachRanOnce(runs);
    EXPECT_GE(runs.threadCount(), 3);
    for (const auto& [thread, indices] : runs.byThread)
        EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end())) << "a thread ran its chunks out of list order";
    for (int i = 0; i < kJobs; ++i)
        EXPECT_EQ(list->getJob(i)->getState(), CJob::kDone) << "job " << i;
    EXPECT_EQ(q->getTagCounter(4), 0);
    m->deleteJob(notify);
    m->deleteJobList(list);
}

// Many lists in flight and released one after another: the slots that share
// them out are taken again by later lists, and no job runs twice or is lost
// across the slots' generations.
TEST(JobRangeSplit, LaterListsTakeTheSlotsAgainAndEveryJobRunsOnce)
{
    constexpr int kLists = 96;
    constexpr int kEach = 12;
    std::unique_ptr<CJobManager> m(jobtest::makeManager(3, 256, 64));
    CJobQueue* q = m->getDefaultJobQueue(0);
    Runs runs(kLists * kEach);
    std::vector<CJobList*> lists;
    for (int l = 0; l < kLists; ++l) {
        lists.push_back(makeList(m.get(), &runs, kEach, l * kEach));
        q->pushJobList(lists.back(), 1 + l % 3);
    }
    q->pushSyncMask(0xE);
    CJob* notify = q->pushNotifyJob(1);
    m->deleteJob(notify); // waits, taking chunks as the workers do
    for (int tag = 1; tag <= 3; ++tag)
        ASSERT_TRUE(waitUntil([&] { return q->getTagCounter(tag) == 0; })) << "tag " << tag;
    EXPECT_EQ(runs.finished.load(), kLists * kEach);
    expectEachRanOnce(runs);
    for (CJobList* list : lists) {
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(list->getJob(i)->getState(), CJob::kDone);
        m->deleteJobList(list);
    }
}

TEST(JobWaitingCaller, TakesChunksOfAListBesideBusyWorkers)
{
    constexpr int kJobs = 200;
    std::unique_ptr<CJobManager> m(jobtest::makeManager(2, 256, 64));
    CJobQueue* q = m->getDefaultJobQueue(0);
    Runs runs(kJobs);
    // Jobs on the workers wait until the caller has run one: the list only
    // finishes if the caller takes a share while the workers hold theirs.
    runs.waitForThread = std::this_thread::get_id();
    CJobList* list = makeList(m.get(), &runs, kJobs);
    q->pushJobList(list, 2);
    q->pushSyncMask(1u << 2);
    m->deleteJob(q->pushNotifyJob(2));
    EXPECT_TRUE(runs.waitedForRan.load());
    EXPECT_EQ(runs.finished.load(), kJobs);
    expectEachRanOnce(runs);
    EXPECT_EQ(q->getTagCounter(2), 0);
    EXPECT_EQ(m->deleteJobList(list), kJobs);
}

// Holds a worker until the gate opens (a test that never opens it fails
// after the deadline).
paJobType g_rangeClaimGateType(&jobtest::gateKernel, "testRangeClaimGate_job_");

TEST(JobWaitingCaller, RunsSingleJobsAndTheirNotifyWhileTheOnlyWorkerIsHeld)
{
    constexpr int kJobs = 24;
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1, 256, 64));
    CJobQueue* q = m->getDefaultJobQueue(1);
    jobtest::Gate gate;
    CJob* hold = m->createJob();
    hold->setTypeWithParam(&g_rangeClaimGateType, reinterpret_cast<paJobWord>(&gate));
    q->pushJob(hold, 0);
    ASSERT_TRUE(waitUntil([&] { return gate.started.load() == 1; }));

    // Nothing but the waiting caller can schedule these, run them, schedule
    // the notify once they are done and run it.
    Runs runs(kJobs);
    std::vector<CJob*> jobs;
    for (int i = 0; i < kJobs; ++i) {
        CJob* job = m->createJob();
        const paJobWord words[2] = {reinterpret_cast<paJobWord>(&runs), paJobWord(i)};
        job->setTypeWithParams(&g_runsType, words, 2);
        q->pushJob(job, 3);
        jobs.push_back(job);
    }
    q->pushSyncMask(1u << 3);
    CJob* notify = q->pushNotifyJob(3);
    m->deleteJob(notify);
    EXPECT_EQ(runs.finished.load(), kJobs);
    expectEachRanOnce(runs);
    ASSERT_EQ(runs.threadCount(), 1);
    EXPECT_EQ(runs.byThread[0].first, std::this_thread::get_id());
    std::vector<int> inOrder(kJobs);
    for (int i = 0; i < kJobs; ++i)
        inOrder[size_t(i)] = i;
    EXPECT_EQ(runs.byThread[0].second, inOrder) << "the caller ran them out of push order";
    EXPECT_EQ(q->getTagCounter(3), 0);
    EXPECT_EQ(gate.finished.load(), 0);
    gate.open = true;
    m->deleteJob(hold);
    for (CJob* job : jobs)
        m->deleteJob(job);
}

// A caller waiting on its own job of one queue, with both queues' only
// workers held: it schedules and runs that job itself, and leaves the other
// queue's ready work alone.
TEST(JobWaitingCaller, WaitOnOneQueueSchedulesItsJobAndLeavesTheOtherQueue)
{
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1, 256, 64));
    jobtest::Gate gates[2];
    CJob* holds[2];
    for (int qi = 0; qi < 2; ++qi) {
        holds[qi] = m->createJob();
        holds[qi]->setTypeWithParam(&g_rangeClaimGateType, reinterpret_cast<paJobWord>(&gates[qi]));
        m->getDefaultJobQueue(qi)->pushJob(holds[qi], 0);
    }
    ASSERT_TRUE(waitUntil([&] { return gates[0].started.load() == 1 && gates[1].started.load() == 1; }));

    Runs runs(2);
    CJob* jobs[2];
    for (int qi = 0; qi < 2; ++qi) {
        jobs[qi] = m->createJob();
        const paJobWord words[2] = {reinterpret_cast<paJobWord>(&runs), paJobWord(qi)};
        jobs[qi]->setTypeWithParams(&g_runsType, words, 2);
        m->getDefaultJobQueue(qi)->pushJob(jobs[qi], 0);
    }
    m->waitHelping(jobs[1], 1);
    EXPECT_EQ(jobs[1]->getState(), CJob::kDone);
    EXPECT_EQ(runs.counts[1].load(), 1);
    EXPECT_EQ(runs.counts[0].load(), 0) << "the wait on queue 1 ran a job of queue 0";
    EXPECT_EQ(jobs[0]->getState(), CJob::kInFlight);

    for (jobtest::Gate& gate : gates)
        gate.open = true;
    for (CJob* job : holds)
        m->deleteJob(job);
    for (CJob* job : jobs)
        m->deleteJob(job);
    EXPECT_EQ(runs.counts[0].load(), 1);
}

} // namespace
