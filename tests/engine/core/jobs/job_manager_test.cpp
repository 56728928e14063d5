#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/jobs/paJobWorkerPool.h"
#include "engine/core/malloc/paMemory.h"
#include "tests/engine/core/jobs/job_test_util.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace {

using jobtest::Gate;
using jobtest::waitUntil;
using std::chrono::milliseconds;
using tvtest::holdsFor;

paJobType g_gateType(&jobtest::gateKernel, "testGate_job_");

// Counts its runs in the int that parameter 0 points at; parameter 1 points
// at a flag that must hold when it starts (null: none).
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<int> earlyStarts{0};
    std::atomic<int> lastInputCount{-1};
    std::atomic<int> lastOutputCount{-1};
    std::atomic<bool> inputsInPlace{false};
};
void probeKernel(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    Probe* probe = reinterpret_cast<Probe*>(job->getParam(0));
    const Gate* mustHaveFinished = reinterpret_cast<const Gate*>(job->getParam(1));
    if (mustHaveFinished && mustHaveFinished->finished.load() == 0)
        ++probe->earlyStarts;
    probe->lastInputCount = inputCount;
    probe->lastOutputCount = outputCount;
    probe->inputsInPlace = inputs == &job->inputs[0] && outputs == &job->outputs[0];
    ++probe->runs;
}
paJobType g_probeType(&probeKernel, "testProbe_job_");

CJob* makeProbeJob(CJobManager* m, Probe* probe, const Gate* after = nullptr)
{
    CJob* job = m->createJob();
    const paJobWord words[2] = {reinterpret_cast<paJobWord>(probe), reinterpret_cast<paJobWord>(after)};
    job->setTypeWithParams(&g_probeType, words, 2);
    return job;
}

// Pushes a probe job with the tag, waits for its run and deletes it.
void runProbeJob(CJobManager* m, CJobQueue* q, Probe* probe, int tag)
{
    CJob* job = makeProbeJob(m, probe);
    q->pushJob(job, tag);
    EXPECT_TRUE(waitUntil([&] { return job->getState() == CJob::kDone; })) << "a probe job with tag " << tag << " never ran";
    m->deleteJob(job);
}

CJob* makeGateJob(CJobManager* m, Gate* gate)
{
    CJob* job = m->createJob();
    job->setTypeWithParam(&g_gateType, reinterpret_cast<paJobWord>(gate));
    return job;
}

// The worker threads of this process, by the name the pools give them (cut
// to the system's 15 characters). A joined thread may stay listed for a
// moment after the join returns, so counts are waited for, not read once.
int workerThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            n += std::getline(comm, name) && name.rfind("paJobWorkerThre", 0) == 0;
        }
        closedir(d);
    }
    return n;
}

class JobManagerTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { m.reset(jobtest::makeManager(GetParam())); }
    std::unique_ptr<CJobManager> m;
};

TEST_P(JobManagerTest, RunsJobsOnBothQueuesOnceEach)
{
    Probe probes[2];
    int buffer[4] = {};
    std::vector<CJob*> jobs;
    for (int i = 0; i < 40; ++i) {
        CJob* job = makeProbeJob(m.get(), &probes[i % 2]);
        if (i == 0) {
            job->addInput(buffer, 16);
            job->addOutput(buffer, 4);
        }
        m->getDefaultJobQueue(i % 2)->pushJob(job, i % 16);
        jobs.push_back(job);
    }
    for (CJob* job : jobs) {
        job->waitJob();
        EXPECT_EQ(job->getState(), CJob::kDone);
        m->deleteJob(job);
    }
    EXPECT_EQ(probes[0].runs.load(), 20);
    EXPECT_EQ(probes[1].runs.load(), 20);
    EXPECT_TRUE(probes[0].inputsInPlace.load());
    EXPECT_EQ(m->getFreeJobCount(), m->getPoolSize());
}

TEST_P(JobManagerTest, JobWithoutBuffersRunsWithCountsZero)
{
    Probe probe;
    runProbeJob(m.get(), m->getDefaultJobQueue(0), &probe, 0);
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_EQ(probe.lastInputCount.load(), 0);
    EXPECT_EQ(probe.lastOutputCount.load(), 0);
}

// A (tag 3), marker (tag 3), B (tag 3), D (tag 4): B waits for A; D does not.
// With one worker the worker is inside A, so only the second case applies.
TEST_P(JobManagerTest, MarkerHoldsLaterSameTagWorkOnly)
{
    CJobQueue* q = m->getDefaultJobQueue(0);
    Gate gateA;
    Probe probeB, probeD;
    CJob* a = makeGateJob(m.get(), &gateA);
    CJob* b = makeProbeJob(m.get(), &probeB, &gateA);
    CJob* d = makeProbeJob(m.get(), &probeD);
    q->pushJob(a, 3);
    ASSERT_TRUE(waitUntil([&] { return gateA.started.load() == 1; }));
    q->pushSyncMask(1u << 3);
    q->pushJob(b, 3);
    q->pushJob(d, 4);
    if (q->getWorkerCount() > 1) {
        ASSERT_TRUE(waitUntil([&] { return d->getState() == CJob::kDone; }));
        EXPECT_EQ(probeD.runs.load(), 1);
    }
    EXPECT_TRUE(holdsFor([&] { return probeB.runs.load() == 0 && b->getState() == CJob::kInFlight; }, milliseconds(10)))
        << "B ran while A held its tag";
    gateA.open = true;
    m->deleteJob(b);
    m->deleteJob(d);
    m->deleteJob(a);
    EXPECT_EQ(probeB.runs.load(), 1);
    EXPECT_EQ(probeB.earlyStarts.load(), 0);
    EXPECT_EQ(probeD.runs.load(), 1);
}

TEST_P(JobManagerTest, MarkerOnIdleTagHoldsNothing)
{
    CJobQueue* q = m->getDefaultJobQueue(1);
    Gate otherTag;
    CJob* busy = makeGateJob(m.get(), &otherTag); // tag 2 busy does not matter to tag 5
    if (q->getWorkerCount() > 1) {
        q->pushJob(busy, 2);
        ASSERT_TRUE(waitUntil([&] { return otherTag.started.load() == 1; }));
    }
    q->pushSyncMask(1u << 5);
    Probe probe;
    runProbeJob(m.get(), q, &probe, 5);
    EXPECT_EQ(probe.runs.load(), 1);
    otherTag.open = true;
    m->deleteJob(busy);
}

// After the release job has run, the tag is free again; while it is held
// back, the tag is not handed out.
TEST_P(JobManagerTest, TagsAreAllocatedInOrderAndFreedByReleaseJobs)
{
    CJobQueue* q = m->getDefaultJobQueue(0);
    for (int t = 1; t <= 15; ++t)
        ASSERT_EQ(q->tryAllocateTag(), t);
    EXPECT_EQ(q->tryAllocateTag(), -1);
    q->releaseTag(7);
    EXPECT_EQ(q->getTagWord(7), 0);
    EXPECT_EQ(q->allocateTag(), 7);

    Gate gate;
    CJob* work = makeGateJob(m.get(), &gate);
    q->pushJob(work, 9);
    q->pushSyncMask(1u << 9);
    CJob* release = q->pushReleaseTag(9);
    ASSERT_TRUE(waitUntil([&] { return gate.started.load() == 1; }));
    EXPECT_TRUE(holdsFor([&] { return q->getTagWord(9) == 1; }, milliseconds(5))) << "released while held back";
    EXPECT_EQ(q->tryAllocateTag(), -1);
    gate.open = true;
    m->deleteJob(release); // waits for it
    EXPECT_EQ(q->getTagWord(9), 0);
    EXPECT_EQ(q->tryAllocateTag(), 9);
    m->deleteJob(work);
    // The other queue's tags are its own.
    EXPECT_EQ(m->getDefaultJobQueue(1)->tryAllocateTag(), 1);
}

TEST_P(JobManagerTest, NotifyJobMarksThePointAfterEarlierWork)
{
    CJobQueue* q = m->getDefaultJobQueue(1);
    Gate gate;
    CJob* work = makeGateJob(m.get(), &gate);
    q->pushJob(work, 4);
    q->pushSyncMask(1u << 4);
    CJob* notify = q->pushNotifyJob(4);
    EXPECT_TRUE(holdsFor([&] { return notify->getState() == CJob::kInFlight; }, milliseconds(5)))
        << "the notify job ran before the work in front of it";
    gate.open = true;
    m->deleteJob(notify);
    EXPECT_EQ(gate.finished.load(), 1);
    m->deleteJob(work);
}

// The list's k jobs are released at once (the counter jumps from 0 to k),
// and a marker after the list waits for all of them.
TEST_P(JobManagerTest, JobListRaisesItsTagCounterByItsCount)
{
    constexpr int k = 5;
    CJobQueue* q = m->getDefaultJobQueue(0);
    Gate gate;
    CJobList* list = m->createJobList(k, "gated");
    ASSERT_EQ(list->getCount(), k);
    for (int i = 0; i < k; ++i) {
        EXPECT_EQ(list->getJob(i)->getState(), CJob::kReset);
        list->getJob(i)->setTypeWithParam(&g_gateType, reinterpret_cast<paJobWord>(&gate));
    }
    q->pushJobList(list, 6);
    EXPECT_EQ(list->getJob(0)->getState(), CJob::kReset); // pushing a list leaves the states
    ASSERT_TRUE(waitUntil([&] { return q->getTagCounter(6) != 0; }));
    EXPECT_EQ(q->getTagCounter(6), k);
    q->pushSyncMask(1u << 6);
    CJob* notify = q->pushNotifyJob(6);
    ASSERT_TRUE(waitUntil([&] { return gate.started.load() >= 1; }));
    EXPECT_TRUE(holdsFor([&] { return notify->getState() == CJob::kInFlight && q->getTagCounter(6) == k; },
                         milliseconds(5)))
        << "the notify job ran before the list";
    gate.open = true;
    m->deleteJob(notify);
    EXPECT_EQ(gate.finished.load(), k);
    EXPECT_EQ(q->getTagCounter(6), 0);
    // Every list job shows done before the job behind it can run, so the list
    // may be freed now.
    for (int i = 0; i < k; ++i)
        EXPECT_EQ(list->getJob(i)->getState(), CJob::kDone);
    EXPECT_EQ(m->deleteJobList(list), k);
}

// An empty list releases nothing; a marker and a notify job behind it must
// still go through without another push.
TEST_P(JobManagerTest, EmptyJobListHoldsNothingBack)
{
    CJobQueue* q = m->getDefaultJobQueue(0);
    CJobList* list = m->createJobList(0, "empty");
    q->pushJobList(list, 3);
    q->pushSyncMask(1u << 3);
    CJob* notify = q->pushNotifyJob(3);
    ASSERT_TRUE(waitUntil([&] { return notify->getState() == CJob::kDone; }));
    m->deleteJob(notify);
    EXPECT_EQ(m->deleteJobList(list), 0);
}

TEST_P(JobManagerTest, JobPushedAgainWhileInFlightWaitsForItsRun)
{
    CJobQueue* q = m->getDefaultJobQueue(0);
    Gate gate;
    CJob* job = makeGateJob(m.get(), &gate);
    q->pushJob(job, 1);
    ASSERT_TRUE(waitUntil([&] { return gate.started.load() == 1; }));
    std::atomic<bool> secondPushReturned{false};
    std::thread pusher([&] {
        q->pushJob(job, 1);
        secondPushReturned = true;
    });
    // Never two runs of one record at once.
    EXPECT_TRUE(holdsFor([&] { return !secondPushReturned.load() && gate.started.load() == 1; }, milliseconds(20)))
        << "the second push did not wait for the first run";
    gate.open = true;
    pusher.join();
    m->deleteJob(job);
    EXPECT_EQ(gate.started.load(), 2);
    EXPECT_EQ(gate.finished.load(), 2);
}

TEST_P(JobManagerTest, PushesAfterCloseNeverRun)
{
    Probe probe;
    CJob* job = makeProbeJob(m.get(), &probe);
    CJobList* list = m->createJobList(3, "closed");
    for (int i = 0; i < 3; ++i)
        list->getJob(i)->setTypeWithParam(&g_probeType, reinterpret_cast<paJobWord>(&probe));
    m->close();
    m->close(); // again: nothing
    EXPECT_TRUE(m->isClosed());
    for (int qi = 0; qi < 2; ++qi) {
        CJobQueue* q = m->getDefaultJobQueue(qi);
        EXPECT_TRUE(q->isClosed());
        q->pushJob(job, 0);
        q->pushJobList(list, 0);
        q->pushSyncMask(1);
        CJob* release = q->pushReleaseTag(1);
        CJob* notify = q->pushNotifyJob(0);
        EXPECT_EQ(release->getState(), CJob::kReset);
        EXPECT_EQ(notify->getState(), CJob::kReset);
        m->deleteJob(release);
        m->deleteJob(notify);
    }
    EXPECT_TRUE(holdsFor([&] { return job->getState() == CJob::kReset && probe.runs.load() == 0; }, milliseconds(10)))
        << "a job pushed after close ran";
    EXPECT_FALSE(m->helpRunOneJob(0));
    m->deleteJob(job);
    m->deleteJobList(list);
}

INSTANTIATE_TEST_SUITE_P(Workers, JobManagerTest, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "PerPool";
                         });

// One worker, busy in the first job of a list: the other two wait in the ready
// ring, and a helping thread runs exactly one per call.
TEST(JobManager, HelpRunOneJobRunsExactlyOneReadyJob)
{
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1));
    CJobQueue* q = m->getDefaultJobQueue(1);
    Gate gate;
    Probe probe;
    CJobList* list = m->createJobList(3, "help");
    list->getJob(0)->setTypeWithParam(&g_gateType, reinterpret_cast<paJobWord>(&gate));
    list->getJob(1)->setTypeWithParam(&g_probeType, reinterpret_cast<paJobWord>(&probe));
    list->getJob(2)->setTypeWithParam(&g_probeType, reinterpret_cast<paJobWord>(&probe));
    q->pushJobList(list, 2);
    ASSERT_TRUE(waitUntil([&] { return gate.started.load() == 1; }));
    EXPECT_FALSE(m->helpRunOneJob(0)); // the other queue has nothing
    EXPECT_TRUE(m->helpRunOneJob(1));
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_EQ(list->getJob(1)->getState(), CJob::kDone);
    EXPECT_EQ(q->getTagCounter(2), 2);
    EXPECT_TRUE(m->helpRunOneJob(1));
    EXPECT_EQ(probe.runs.load(), 2);
    EXPECT_FALSE(m->helpRunOneJob(1));
    gate.open = true;
    ASSERT_TRUE(waitUntil([&] { return q->getTagCounter(2) == 0; }));
    ASSERT_TRUE(waitUntil([&] { return list->getJob(0)->getState() == CJob::kDone; }));
    m->deleteJobList(list);
}

void openGateKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    reinterpret_cast<Gate*>(job->getParam(0))->open = true;
}
paJobType g_openGateType(&openGateKernel, "testOpenGate_job_");

// The only worker is busy in a list's job: deleting the list must wait for
// that job, not free the records under it. The job that lets it finish waits
// in the ready ring, so only a deleter that waits (and helps meanwhile) runs
// it; one that returned at once would find the list's job still running.
TEST(JobManager, DeletingAListWaitsForItsRunningJobs)
{
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1));
    CJobQueue* q = m->getDefaultJobQueue(0);
    Gate gate;
    CJobList* list = m->createJobList(1, "running");
    list->getJob(0)->setTypeWithParam(&g_gateType, reinterpret_cast<paJobWord>(&gate));
    q->pushJobList(list, 2);
    ASSERT_TRUE(waitUntil([&] { return gate.started.load() == 1; }));
    CJob* opener = m->createJob();
    opener->setTypeWithParam(&g_openGateType, reinterpret_cast<paJobWord>(&gate));
    q->pushJob(opener, 3);
    EXPECT_EQ(m->deleteJobList(list), 1);
    EXPECT_EQ(gate.finished.load(), 1) << "the list was freed while its job ran";
    gate.open = true; // lets the job end if the deleter did not wait
    m->deleteJob(opener);
}

// A waiter tells a pool record from a list's job by its list pointer, so a
// pool record must show none even when its memory last held something else:
// the allocator hands a freed block back as it was. The block is dirtied and
// freed just before the manager takes its records, so that they land on it.
TEST(JobManager, PoolRecordsBelongToNoListInReusedMemory)
{
    constexpr int32_t kPoolSize = 64;
    const int32_t bytes = int32_t(sizeof(CJob)) * kPoolSize;
    void* dirty = paAllocAligned(bytes, 16);
    std::memset(dirty, 0xA5, size_t(bytes));
    paFree(dirty);
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1, 256, kPoolSize));
    std::vector<CJob*> jobs;
    bool reused = false;
    for (int32_t i = 0; i < kPoolSize; ++i) {
        CJob* job = m->createJob();
        jobs.push_back(job);
        reused = reused || (static_cast<void*>(job) >= dirty && static_cast<void*>(job) < static_cast<char*>(dirty) + bytes);
        EXPECT_EQ(job->list, nullptr) << "record " << i;
    }
    EXPECT_TRUE(reused) << "the records did not reuse the dirtied block: this test no longer tries what it says";
    for (CJob* job : jobs)
        m->deleteJob(job);
    // Handed out again after use, a record still belongs to no list.
    EXPECT_EQ(m->createJob()->list, nullptr);
}

TEST(JobManager, PoolsHaveAtLeastOneWorker)
{
    const CJobQueueConfig configs[2] = {{0, 0}, {-3, 1}};
    CJobManager m(configs, 64, 16);
    Probe probe;
    for (int qi = 0; qi < 2; ++qi) {
        EXPECT_EQ(m.getDefaultJobQueue(qi)->getWorkerCount(), 1);
        runProbeJob(&m, m.getDefaultJobQueue(qi), &probe, 0);
    }
    EXPECT_EQ(probe.runs.load(), 2);
}

// Single jobs pushed one at a time, each waited for before the next is
// pushed, as a frame's short knowledge jobs are. The worker that ran a job
// still counts as polling when its completion is seen (unless it has
// parked since), so the push that follows is left to it instead of waking
// another through the system. Read through the queue's counters, not
// timed: a loaded machine may keep this thread off the processor past a
// poll window, and then the worker parks, which the counters show. Once
// idle the workers park, and the next push wakes one through the system.
TEST(JobManager, PushesWhileAWorkerPollsWakeNobodyThroughTheSystem)
{
    for (int workers : {1, 3}) {
        const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
        CJobManager m(configs, 4096, 1024);
        CJobQueue* q = m.getDefaultJobQueue(0);
        Probe probe;
        constexpr int kPushes = 400;
        CJob* job = makeProbeJob(&m, &probe);
        runProbeJob(&m, q, &probe, 1); // a worker is up
        int uncovered = 0;
        for (int i = 0; i < kPushes; ++i) {
            const uint64_t parks = q->getWakeCounters().parks;
            q->pushJob(job, 1);
            job->waitJob();
            // Polling first, then parks: a worker counts its park before it
            // stops polling.
            const int32_t polling = q->getWakeCounters().pollingNow;
            if (polling == 0 && q->getWakeCounters().parks == parks)
                ++uncovered;
        }
        EXPECT_EQ(probe.runs.load(), 1 + kPushes);
        EXPECT_EQ(uncovered, 0) << workers << " workers: a completion seen with no worker polling or parked";
        EXPECT_TRUE(waitUntil([&] { return q->getWakeCounters().parkedNow == workers; }))
            << workers << " workers never parked";
        const CJobQueue::WakeCounters idle = q->getWakeCounters();
        EXPECT_EQ(idle.pollingNow, 0) << workers << " workers";
        q->pushJob(job, 1);
        job->waitJob();
        EXPECT_GE(q->getWakeCounters().systemWakes, idle.systemWakes + 1) << workers << " workers";
        m.deleteJob(job);
    }
}

// The wakes through the system that pushes of single jobs cost, each
// waited for before the next, when one worker is polling and the others
// parked: a worker that parked while another polled stays parked, so only
// a push that finds every worker parked wakes one. A worker parks only
// after a poll window with nothing to do, so a wake in the loop follows a
// park of the one worker that was left awake (two when the push meets the
// parking: the pusher and the worker that stops polling may each pass the
// event on).
TEST(JobManager, PushesWakeAParkedWorkerOnlyWhenEveryWorkerHasParked)
{
    const CJobQueueConfig configs[2] = {{3, 0}, {1, 1}};
    CJobManager m(configs, 4096, 1024);
    CJobQueue* q = m.getDefaultJobQueue(0);
    Probe probe;
    constexpr int kPushes = 400;
    CJob* job = makeProbeJob(&m, &probe);
    ASSERT_TRUE(waitUntil([&] { return q->getWakeCounters().parkedNow == 3; }));
    const CJobQueue::WakeCounters before = q->getWakeCounters();
    for (int i = 0; i < kPushes; ++i) {
        q->pushJob(job, 1);
        job->waitJob();
    }
    const CJobQueue::WakeCounters after = q->getWakeCounters();
    // The first push wakes one, and may meet the woken worker's own pass of
    // the event; then only the parks of the one left awake cost wakes. On a
    // loaded machine some pushes also meet a worker between the end of its
    // poll and its park (seen: 7 wakes for 1 park under a sanitizer with
    // other tests running, and more than 10 extra at load 13 on 8
    // processors), hence the slack, an eighth of the pushes. A wake per push
    // would be 400.
    EXPECT_LE(after.systemWakes - before.systemWakes, 2 * (after.parks - before.parks) + kPushes / 8)
        << "parks " << after.parks - before.parks;
    m.deleteJob(job);
}

// A worker woken soon after it blocked polls longer next time, enough to
// cover such a gap, up to the longest window; one that slept at least that
// long goes back to the short window.
TEST(JobWorkerPool, APollWindowGrowsToCoverShortSleepsAndResetsAfterLongOnes)
{
    struct Case {
        int64_t window, slept, expected;
    };
    // Short window 50, longest 400 (any unit).
    const Case cases[] = {
        {50, 10, 100},   // doubled
        {50, 90, 135},   // a gap and a half
        {100, 30, 200},  // doubled again
        {300, 100, 400}, // capped
        {400, 399, 400}, // still covered
        {400, 400, 50},  // a long sleep: back to short
        {50, 5000, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paJobWorkerPool::nextPollWindow(c.window, c.slept, 50, 400), c.expected)
            << "window " << c.window << ", slept " << c.slept;
    // Where the workers have no processors of their own the longest window
    // is the short one: it never grows.
    EXPECT_EQ(paJobWorkerPool::nextPollWindow(50, 10, 50, 50), 50);
}

// Destroying the manager with work queued and running: the workers are
// joined before the records go, and no kernel runs after the destructor.
std::atomic<bool> g_managerGone{false};
std::atomic<int> g_started{0};
std::atomic<int> g_ranAfterDestruction{0};
std::atomic<bool> g_destroying{false};
void shutdownKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    ++g_started;
    // The first kernels run until the manager is about to be destroyed.
    EXPECT_TRUE(waitUntil([] { return g_destroying.load(); }));
    job->params[1] = job->params[0] + 1; // touches the record
    if (g_managerGone.load())
        ++g_ranAfterDestruction;
}
paJobType g_shutdownType(&shutdownKernel, "testShutdown_job_");

TEST(JobManager, ShutdownJoinsWorkersBeforeFreeingRecords)
{
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        g_managerGone = false;
        g_destroying = false;
        g_started = 0;
        CJobManager* m = jobtest::makeManager(workers, 256, 64);
        EXPECT_TRUE(waitUntil([&] { return workerThreadCount() == 2 * workers; }))
            << workerThreadCount() << " worker threads";
        for (int i = 0; i < 40; ++i) {
            CJob* job = m->createJob();
            job->setTypeWithParam(&g_shutdownType, i);
            m->getDefaultJobQueue(i % 2)->pushJob(job, i % 3);
            if (i % 10 == 0)
                m->getDefaultJobQueue(i % 2)->pushSyncMask(0x7);
        }
        CJobList* list = m->createJobList(8, "shutdown");
        for (int i = 0; i < 8; ++i)
            list->getJob(i)->setTypeWithParam(&g_shutdownType, i);
        m->getDefaultJobQueue(0)->pushJobList(list, 5);
        // Destroyed with work running and more queued.
        ASSERT_TRUE(waitUntil([&] { return g_started.load() > 0; })) << "no job started";
        g_destroying = true;
        delete m;
        g_managerGone = true;
        EXPECT_TRUE(holdsFor([&] { return g_ranAfterDestruction.load() == 0; }, milliseconds(5)))
            << "a kernel ran after the destructor";
        EXPECT_TRUE(waitUntil([&] { return workerThreadCount() == 0; }))
            << workerThreadCount() << " worker threads left";
        // The list is the caller's; its unfinished jobs were dropped.
        CJobManager* other = jobtest::makeManager(1, 64, 16);
        other->deleteJobList(list);
        delete other;
    }
}

class JobManagerDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(JobManagerDeathTest, AllocateTagWithNoneFreeStops)
{
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1, 64, 16));
    CJobQueue* q = m->getDefaultJobQueue(0);
    for (int t = 1; t <= 15; ++t)
        q->allocateTag();
    EXPECT_EXIT(q->allocateTag(), ::testing::ExitedWithCode(1), "all 15 tags are allocated");
}

TEST_F(JobManagerDeathTest, EmptyRecordPoolStops)
{
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1, 64, 16));
    for (int i = 0; i < 16; ++i)
        m->createJob();
    EXPECT_EXIT(m->createJob(), ::testing::ExitedWithCode(1), "all 16 job records are in use");
}

TEST_F(JobManagerDeathTest, BadTagsAndForeignRecordsStop)
{
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1, 64, 16));
    CJobQueue* q = m->getDefaultJobQueue(0);
    CJob* job = m->createJob();
    EXPECT_EXIT(q->pushJob(job, 16), ::testing::ExitedWithCode(1), "tag 16 is outside 0 to 15");
    EXPECT_EXIT(q->pushJob(job, -1), ::testing::ExitedWithCode(1), "outside 0 to 15");
    EXPECT_EXIT(q->pushReleaseTag(0), ::testing::ExitedWithCode(1), "outside 1 to 15");
    EXPECT_EXIT(q->releaseTag(16), ::testing::ExitedWithCode(1), "outside 1 to 15");
    CJob local;
    local.reset();
    EXPECT_EXIT(m->deleteJob(&local), ::testing::ExitedWithCode(1), "not a record of the job pool");
    EXPECT_EXIT(m->deleteJob(reinterpret_cast<CJob*>(reinterpret_cast<char*>(job) + 16)),
                ::testing::ExitedWithCode(1), "not a record");
    m->deleteJob(job);
}

// Overfilling the pending queue behind a held tag stops with a message (the
// incoming ring may fill first, which stops the same way).
TEST_F(JobManagerDeathTest, QueueOverflowStops)
{
    EXPECT_EXIT(
        {
            std::unique_ptr<CJobManager> m(jobtest::makeManager(2, 16, 64));
            CJobQueue* q = m->getDefaultJobQueue(0);
            static Gate gate;
            CJob* a = makeGateJob(m.get(), &gate);
            q->pushJob(a, 1);
            if (!waitUntil([&] { return gate.started.load() > 0; })) {
                fprintf(stderr, "the gate job never started\n");
                _exit(2);
            }
            q->pushSyncMask(2);
            for (int i = 0; i < 60; ++i) {
                Probe* probe = new Probe;
                q->pushJob(makeProbeJob(m.get(), probe), 1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        },
        ::testing::ExitedWithCode(1), "(pending queue|job ring \"incoming\") is full");
}

TEST_F(JobManagerDeathTest, KernelPushingItsOwnJobStops)
{
    EXPECT_EXIT(
        {
            std::unique_ptr<CJobManager> m(jobtest::makeManager(1, 64, 16));
            static CJobQueue* queue = m->getDefaultJobQueue(0);
            static paJobType selfPush(
                [](CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t) { queue->pushJob(job, 0); },
                "testSelfPush_job_");
            CJob* job = m->createJob();
            job->setType(&selfPush);
            queue->pushJob(job, 0);
            job->waitJob();
        },
        ::testing::ExitedWithCode(1), "pushed again from its own kernel");
}

} // namespace

namespace {

// Adds one to the int that parameter 0 points at, the count of runs of
// the record it is bound to now.
void countRunKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    ++*reinterpret_cast<std::atomic<int>*>(job->getParam(0));
}
paJobType g_countRunType(&countRunKernel, "testCountRun_job_");

} // namespace

// A list kept and pushed again at once after each wait, its jobs bound
// afresh to other counters each round, as an animation group's kick binds
// them to the instances it evaluates: every job runs once a round, for the
// counter it was bound to then, and none runs after the wait returns.
TEST(JobManager, AListPushedAgainAfterEachWaitRunsEachJobOnceARound)
{
    for (int workers : {1, 3}) {
        std::unique_ptr<CJobManager> m(jobtest::makeManager(workers));
        CJobQueue* q = m->getDefaultJobQueue(1);
        constexpr int kJobs = 2;
        constexpr int kRounds = 3000;
        std::vector<std::atomic<int>> counts(kJobs * 2);
        CJobList* list = m->createJobList(kJobs, "again");
        for (int round = 0; round < kRounds; ++round) {
            // Each round the jobs trade counters.
            for (int j = 0; j < kJobs; ++j) {
                CJob* job = list->getJob(j);
                job->reset();
                job->setTypeWithParam(&g_countRunType,
                                      reinterpret_cast<paJobWord>(&counts[(j + round) % (kJobs * 2)]));
            }
            for (auto& c : counts)
                c = 0;
            q->pushJobList(list, 0);
            m->waitJobList(list, 1);
            int total = 0;
            for (int c = 0; c < kJobs * 2; ++c) {
                const int expected = ((c - round) % (kJobs * 2) + kJobs * 2) % (kJobs * 2) < kJobs ? 1 : 0;
                total += counts[c].load();
                ASSERT_EQ(counts[c].load(), expected) << workers << " workers, round " << round << ", counter " << c;
            }
            ASSERT_EQ(total, kJobs);
        }
        m->deleteJobList(list);
    }
}
