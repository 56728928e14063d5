// How a pushed list's jobs reach the threads: shared out in ranges among the
// workers, in release order on a single worker, and run by a caller that
// waits for a job behind the list.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "tests/engine/core/jobs/job_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using jobtest::waitUntil;

// What the list jobs of one test saw: who ran each job, in which order, and
// how many distinct threads have started one.
struct RangeRecord {
    explicit RangeRecord(int jobs) : runs(size_t(jobs)), order(size_t(jobs)), threads(size_t(jobs)) {}
    std::vector<std::atomic<int>> runs;
    std::vector<std::atomic<int>> order; // the n-th job to start ran as order[n]
    std::vector<std::thread::id> threads;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<bool> waitForSecondThread{false};
    std::atomic<int> distinctThreads{0};
    std::atomic<std::thread::id> firstThread{};
};

void recordKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    RangeRecord* record = reinterpret_cast<RangeRecord*>(job->getParam(0));
    const int index = int(job->getParam(1));
    const std::thread::id self = std::this_thread::get_id();
    record->order[size_t(record->started++)] = index;
    record->threads[size_t(index)] = self;
    std::thread::id none{};
    if (!record->firstThread.compare_exchange_strong(none, self) && none != self)
        record->distinctThreads.store(2);
    if (record->waitForSecondThread.load() &&
        !waitUntil([&] { return record->distinctThreads.load() >= 2; }))
        ADD_FAILURE() << "no second thread took a share of the list";
    ++record->runs[size_t(index)];
    ++record->finished;
}
paJobType g_recordType(&recordKernel, "testListRangeRecord_job_");

CJobList* makeRecordList(CJobManager* m, RangeRecord* record, int count, int offset = 0)
{
    CJobList* list = m->createJobList(count, "range");
    for (int i = 0; i < count; ++i) {
        const paJobWord words[2] = {reinterpret_cast<paJobWord>(record), paJobWord(offset + i)};
        list->getJob(i)->setTypeWithParams(&g_recordType, words, 2);
    }
    return list;
}

// Holds a worker until the record's list has finished (or the deadline).
struct Holder {
    RangeRecord* record;
    int until;
    std::atomic<bool> started{false};
};
void holderKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    Holder* holder = reinterpret_cast<Holder*>(job->getParam(0));
    holder->started = true;
    waitUntil([&] { return holder->record->finished.load() >= holder->until; });
}
paJobType g_holderType(&holderKernel, "testListRangeHolder_job_");

TEST(JobListRange, CallerWaitingBehindAListRunsItsJobs)
{
    constexpr int kJobs = 40;
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1));
    CJobQueue* q = m->getDefaultJobQueue(0);
    RangeRecord record(kJobs);
    // The queue's only worker is held until the list is done, so only the
    // waiting caller can run it.
    Holder holder{&record, kJobs};
    CJob* hold = m->createJob();
    hold->setTypeWithParam(&g_holderType, reinterpret_cast<paJobWord>(&holder));
    q->pushJob(hold, 0);
    ASSERT_TRUE(waitUntil([&] { return holder.started.load(); }));

    CJobList* list = makeRecordList(m.get(), &record, kJobs);
    q->pushJobList(list, 1);
    q->pushSyncMask(1u << 1);
    m->deleteJob(q->pushNotifyJob(1));

    EXPECT_EQ(record.finished.load(), kJobs);
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(record.runs[size_t(i)].load(), 1) << "job " << i;
        EXPECT_EQ(record.threads[size_t(i)], std::this_thread::get_id()) << "job " << i;
        EXPECT_EQ(list->getJob(i)->getState(), CJob::kDone) << "job " << i;
    }
    EXPECT_EQ(q->getTagCounter(1), 0);
    m->deleteJob(hold);
    EXPECT_EQ(m->deleteJobList(list), kJobs);
}

TEST(JobListRange, WorkersShareOneListAndRunEachJobOnce)
{
    constexpr int kJobs = 200;
    std::unique_ptr<CJobManager> m(jobtest::makeManager(4, 256, 64));
    CJobQueue* q = m->getDefaultJobQueue(0);
    RangeRecord record(kJobs);
    // Every job waits until a second thread has run one: a list that one
    // thread kept to itself would stall until the deadline.
    record.waitForSecondThread = true;
    CJobList* list = makeRecordList(m.get(), &record, kJobs);
    q->pushJobList(list, 3);
    q->pushSyncMask(1u << 3);
    CJob* notify = q->pushNotifyJob(3);
    // Waits without helping, so that only the workers run the list.
    ASSERT_TRUE(waitUntil([&] { return notify->getState() == CJob::kDone; }));
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(record.runs[size_t(i)].load(), 1) << "job " << i;
        EXPECT_EQ(list->getJob(i)->getState(), CJob::kDone) << "job " << i;
    }
    EXPECT_EQ(record.distinctThreads.load(), 2);
    EXPECT_EQ(q->getTagCounter(3), 0);
    m->deleteJob(notify);
    m->deleteJobList(list);
}

TEST(JobListRange, SingleWorkerRunsListsInReleaseOrder)
{
    constexpr int kEach = 150;
    std::unique_ptr<CJobManager> m(jobtest::makeManager(1, 256, 64));
    CJobQueue* q = m->getDefaultJobQueue(0);
    RangeRecord record(2 * kEach);
    CJobList* first = makeRecordList(m.get(), &record, kEach);
    CJobList* second = makeRecordList(m.get(), &record, kEach, kEach);
    q->pushJobList(first, 1);
    q->pushJobList(second, 2);
    q->pushSyncMask((1u << 1) | (1u << 2));
    CJob* notify = q->pushNotifyJob(1);
    ASSERT_TRUE(waitUntil([&] { return notify->getState() == CJob::kDone; }));
    ASSERT_EQ(record.started.load(), 2 * kEach);
    for (int n = 0; n < 2 * kEach; ++n)
        ASSERT_EQ(record.order[size_t(n)].load(), n) << "the " << n << "th job to start";
    m->deleteJob(notify);
    m->deleteJobList(first);
    m->deleteJobList(second);
}

} // namespace
