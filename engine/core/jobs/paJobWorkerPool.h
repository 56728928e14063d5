#pragma once
// The worker threads of one job queue, with its incoming ring, pending queue,
// ready ring and tag counters. Used by CJobQueue and CJobManager only.
#include "engine/core/jobs/paJobRing.h"
#include "platform/sys/wait_set.h"

#include <cstdint>

class CJob;
class paThread;

class alignas(128) paJobWorkerPool {
public:
    static constexpr int32_t kTagCount = 16;
    // Most jobs of a list a thread takes at once: a share of what is left,
    // small enough that the others get some.
    static constexpr uint32_t kMaxChunk = 64;
    // Most jobs of the smallest chunks at the end of a long list.
    static constexpr uint32_t kTailChunk = 8;
    // Lists being shared out at once through claim words; a list taken while
    // all are busy is handed round in pieces through the ready ring instead.
    static constexpr int32_t kRangeSlots = 32;
    // The wait set holds the schedule and stop events and one wake token per
    // worker, at most 64 in all.
    static constexpr int32_t kMaxWorkers = plat::WaitSet::kMaxEvents - 2;
    // Polling passes between two reads of the clock: a pass is a pause and a
    // look at the events, well under a microsecond, so the window of 50
    // microseconds ends at most a few microseconds late.
    static constexpr int32_t kPollPassesPerClockRead = 32;
    // A worker polls for kPollMicroseconds after its last work before it
    // blocks. One woken again sooner than kLongestPollMicroseconds after it
    // blocked polls longer the next time, up to that, so that the gaps a
    // frame's calling thread leaves between its stages do not each cost a
    // wake through the system; one that slept longer goes back to the
    // short window. Only where every worker and the caller have a
    // processor of their own: elsewhere a polling worker takes the
    // processor from the thread that would give it work.
    static constexpr int32_t kPollMicroseconds = 50;
    static constexpr int32_t kLongestPollMicroseconds = 400;

    // Creates and allocates everything, then starts workerCount threads
    // (clamped to 1 .. kMaxWorkers) at the priority of level (0 normal,
    // 1 above normal, 2 highest).
    static paJobWorkerPool* create(int32_t workerCount, int32_t level, int32_t entryCapacity);
    // Stops and joins the workers, then frees everything. Queued entries are
    // dropped.
    static void destroy(paJobWorkerPool* pool);

    // Appends a job or list entry and wakes a worker to schedule it when no
    // other submission is waiting to be noticed.
    void submit(const paJobQueueEntry& entry);
    // Appends a marker; wakes nobody.
    void appendMarker(uint32_t mask);
    // The same, or false when the incoming ring has one entry left, which
    // stays for work.
    bool tryAppendMarker(uint32_t mask);
    // Runs one ready job on the calling thread (one job of a list range,
    // the rest left to any thread); false when none is ready.
    bool helpRunOne();
    // Runs one ready entry as a worker would (a share of a list range).
    bool helpRunSome();
    // Runs the scheduling pass that a submission or completion asked for,
    // when no worker has yet, so that a waiting thread is not left idle while
    // every worker is busy; false when none was due.
    bool helpSchedule();

    int32_t getWorkerCount() const { return m_workerCount; }
    // Times a worker blocked in the system after its poll window, and wakes
    // that went through the system, since the pool started.
    uint64_t getParks() const { return __atomic_load_n(&m_parks.value, __ATOMIC_RELAXED); }
    uint64_t getSystemWakes() const { return m_events.systemWakes(); }
    // Blocked and not already woken: a worker signalled but not yet running
    // covers the next push as a polling one does.
    int32_t getParkedWorkers() const
    {
        const int32_t parked = m_events.blockedWaiters() - m_events.wakingWaiters();
        return parked > 0 ? parked : 0;
    }
    // Workers awake and outside a kernel: a push leaves its wake to them.
    int32_t getCoveringWorkers() const { return m_events.pollers(); }
    int32_t getTagCounter(int32_t tag) const;

    // The poll window of a worker woken slept ticks after it blocked, whose
    // window was window: grown to cover such a gap, up to longestWindow, or
    // back to shortWindow after a longer sleep.
    static int64_t nextPollWindow(int64_t window, int64_t slept, int64_t shortWindow, int64_t longestWindow);

    // The job whose kernel this thread is running (innermost), or null.
    static CJob* runningJob();

private:
    // Event indices of the wait set.
    enum : int32_t { kScheduleEvent = 0, kStopEvent = 1, kFirstToken = 2 };

    struct Worker {
        int64_t pollWindow; // performance-counter ticks, m_shortPoll to m_longestPoll
        paThread* thread;
        paJobWorkerPool* pool;
        int32_t index;
        uint8_t running;
        char name[48];
    };
    struct alignas(128) Line {
        int32_t value;
    };
    struct alignas(128) MaskLine {
        uint32_t value;
    };
    struct alignas(128) CountLine {
        uint64_t value;
    };
    // A list range being shared out: every thread takes its next chunk with
    // one compare-exchange of the claim word, so a list of a few hundred
    // small jobs spreads over the awake threads without being handed from one
    // to the next. The generation in the claim word tells a claim on a range
    // that has since finished, and whose slot was taken again, from a good
    // one. All fields are read and written atomically.
    struct alignas(128) RangeSlot {
        uint64_t claim; // generation << 32 | jobs claimed so far
        CJob* first;
        uint32_t count;
        uint32_t tag; // with kListBit
        // Jobs counted done: each thread adds what it ran of the range once it
        // finds nothing more to claim there, and the one that completes the
        // count frees the slot. On a line of its own, away from the claims.
        alignas(128) uint32_t done;
    };
    // A chunk a thread has claimed.
    struct Claim {
        CJob* first = nullptr;
        uint32_t count = 0;
        uint32_t tag = 0;
        int32_t slot = -1;
    };

    // A worker counts as a poller of the wait set while it is awake and
    // outside a kernel, through its scheduling passes and the bookkeeping
    // after each job too: it looks at the events again before it runs
    // another kernel or blocks. So a push that follows the completion it
    // waited for finds the worker that completed it still counted, and
    // wakes nobody through the system.
    void cover(bool on);
    // Stops a covering worker's count for the kernels run in its scope and
    // counts it again before the completion they lead to is published.
    // Does nothing on other threads.
    class KernelSpan {
    public:
        explicit KernelSpan(paJobWorkerPool* pool);
        ~KernelSpan();
        KernelSpan(const KernelSpan&) = delete;
        KernelSpan& operator=(const KernelSpan&) = delete;

    private:
        paJobWorkerPool* m_pool;
    };

    paJobWorkerPool() = default;
    ~paJobWorkerPool() = default;
    void startWorkers(int32_t level);
    void stopWorkers();
    static void threadEntry(void* worker);
    void workerMain(Worker* worker);
    // callerRuns: the calling thread goes on to run ready work, so one
    // released entry wakes nobody.
    void schedule(bool callerRuns);
    void pushPending(const paJobQueueEntry& entry);
    // Entries a scheduling pass releases, entered into the ready ring a run
    // at a time with one counter change per tag, and the workers to wake
    // once the pass is over.
    struct ReleaseBatch {
        static constexpr int32_t kSize = 32;
        paJobWorkerPool* pool = nullptr;
        int32_t count = 0;
        int32_t wakes = 0;
        int32_t perTag[kTagCount] = {};
        paJobQueueEntry entries[kSize];
        void add(const paJobQueueEntry& entry, uint32_t tag, int32_t jobs);
        void flush();
    };
    int32_t release(const paJobQueueEntry& entry, uint32_t tag, ReleaseBatch& batch);
    // Runs entries taken together in order, completing each before the next;
    // wakeScheduler is set when a scheduling pass is due (the caller runs
    // it).
    void runBatch(const paJobQueueEntry* entries, int32_t count, bool* wakeScheduler, bool justOne = false);
    // Runs a list range through a range slot, the chunks this thread ran
    // counted done once it finds nothing more to claim, and returns 0.
    // With every slot busy it runs the front of the range and returns how
    // many jobs it ran, the rest going back to the ready ring for any
    // thread once the ring runs empty (at once with justOne); a thread that
    // finds others' work waiting keeps its range and goes on in chunks.
    int32_t runRange(const paJobQueueEntry& entry, bool justOne, bool* wakeScheduler);
    bool helpRun(bool justOne);
    // Takes a free range slot for the entry and lets every thread claim from
    // it; -1 when all slots are busy.
    int32_t openRange(const paJobQueueEntry& entry);
    // The jobs a thread claims at once from a range of count jobs with left
    // still to claim.
    uint32_t chunkSize(uint32_t left, uint32_t count) const;
    // Claims the next chunk of the slot (one job with justOne); false when
    // nothing is left to claim.
    bool claimRange(int32_t slot, bool justOne, Claim* claim);
    // Claims from any range still being shared out.
    bool claimAnyRange(bool justOne, Claim* claim);
    void runClaim(const Claim& claim);
    // Runs a claimed chunk and (with more) the range's next chunks this
    // thread can claim, then counts them done together, on the range and on
    // the tag's counter; true when a scheduling pass is due.
    bool runChunks(Claim claim, bool more);
    // Counts jobs of a slot's range done; the thread that completes the range
    // frees the slot.
    void finishRange(int32_t slot, uint32_t ran);
    // Runs one chunk of a range still being shared out, if any.
    bool helpRange(bool justOne, bool* wakeScheduler);
    void kernel(CJob* job);
    static void markListJobDone(CJob* job);
    // Counts ran jobs of first's list run, from first on: the list's last
    // use by this thread.
    static void finishListJobs(CJob* first, uint32_t ran);
    // Drops a tag's counter; true when a scheduling pass is due for it.
    bool finishTag(uint32_t tag, int32_t count);

    Worker* m_workers;
    int32_t m_workerCount;
    // The poll windows in performance-counter ticks: the short one and the
    // longest it may grow to (the short one where processors are short).
    int64_t m_shortPoll;
    int64_t m_longestPoll;
    int32_t m_entryCapacity;
    paJobRing<paJobQueueEntry> m_incoming;
    // Touched only under the scheduler lock.
    paJobQueueEntry* m_pending;
    int32_t m_pendingCapacity;
    uint32_t m_pendingHead;
    uint32_t m_pendingTail;
    paJobRing<paJobQueueEntry> m_ready;
    Line m_tagCounters[kTagCount];
    RangeSlot m_ranges[kRangeSlots];
    MaskLine m_activeRanges; // slots with jobs left to claim
    MaskLine m_freeRanges;
    Line m_completionFlag;
    Line m_submissionFlag;
    // The scheduler lock: 1 while a thread schedules; only ever tried.
    Line m_scheduling;
    CountLine m_parks;
    uint8_t m_running;
    uint8_t m_stop;
    plat::WaitSet m_events;
    int32_t m_eventCount;
};
