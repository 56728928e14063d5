#include "engine/core/jobs/paJobWorkerPool.h"

#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/threads/paThread.h"
#include "platform/sys/atomic.h"
#include "platform/sys/clock.h"
#include "platform/sys/event.h"
#include "platform/sys/sysinfo.h"
#include "platform/sys/thread.h"

#include <cstdio>
#include <new>

namespace {

thread_local CJob* t_runningJob = nullptr;
// The pool this thread is a worker of while it counts as one of its wait
// set's pollers, else null.
thread_local paJobWorkerPool* t_covering = nullptr;

constexpr uint32_t kAllTags = 0xFFFFu;

bool joinsAny(const paJobQueueEntry&)
{
    return true;
}

bool joinsSingle(const paJobQueueEntry& entry)
{
    return !(entry.word1 & paJobQueueEntry::kListBit);
}

// Most ready entries a worker takes at once.
constexpr int32_t kMaxTaken = 8;

// The priority value a level runs at: normal, above normal, highest.
int32_t threadPriorityForLevel(int32_t level)
{
    return level >= 0 && level <= 2 ? level : 0;
}

} // namespace

void paJobWorkerPool::finishListJobs(CJob* first, uint32_t ran)
{
    // The list may be freed from here on: a thread deleting it waits for
    // this count, and nothing of the list is read or written after it.
    plat::interlockedAdd(&first->list->m_unfinished, -int32_t(ran));
}

void paJobWorkerPool::markListJobDone(CJob* job)
{
    // Ordered before the tag's counter drops (a sequentially consistent
    // decrement), as the list's owner may free it then. A list pushed again
    // natively keeps its jobs' states, and a job that shows done already is
    // left alone: its record stays unwritten, so a list run every frame by
    // whichever threads come does not pull each record from the core that
    // ran it last.
    if (plat::atomicLoad(&job->state) != CJob::kDone)
        plat::atomicStore(&job->state, int32_t(CJob::kDone));
}

void paJobWorkerPool::cover(bool on)
{
    m_events.addPollers(on ? 1 : -1);
    t_covering = on ? this : nullptr;
}

paJobWorkerPool::KernelSpan::KernelSpan(paJobWorkerPool* pool)
    : m_pool(t_covering == pool ? pool : nullptr)
{
    if (m_pool)
        m_pool->cover(false);
}

paJobWorkerPool::KernelSpan::~KernelSpan()
{
    if (m_pool)
        m_pool->cover(true);
}

CJob* paJobWorkerPool::runningJob()
{
    return t_runningJob;
}

paJobWorkerPool* paJobWorkerPool::create(int32_t workerCount, int32_t level, int32_t entryCapacity)
{
    // Without a worker nothing would ever schedule the pool's work.
    if (workerCount < 1)
        workerCount = 1;
    if (workerCount > kMaxWorkers)
        workerCount = kMaxWorkers;

    paJobWorkerPool* pool = new (paAllocAligned(int32_t(sizeof(paJobWorkerPool)), 128)) paJobWorkerPool();
    pool->m_workerCount = workerCount;
    pool->m_entryCapacity = entryCapacity;
    pool->m_incoming.init(entryCapacity, "incoming");
    pool->m_pendingCapacity = entryCapacity * 2;
    pool->m_pending = static_cast<paJobQueueEntry*>(
        paAllocAligned(int32_t(sizeof(paJobQueueEntry)) * pool->m_pendingCapacity, 16));
    pool->m_pendingHead = 0;
    pool->m_pendingTail = 0;
    pool->m_ready.init(entryCapacity, "ready");
    for (Line& line : pool->m_tagCounters)
        line.value = 0;
    for (RangeSlot& slot : pool->m_ranges)
        slot = RangeSlot{};
    pool->m_activeRanges.value = 0;
    pool->m_freeRanges.value = kRangeSlots == 32 ? ~0u : (1u << kRangeSlots) - 1;
    pool->m_completionFlag.value = 0;
    pool->m_submissionFlag.value = 0;
    pool->m_scheduling.value = 0;
    pool->m_parks.value = 0;
    pool->m_running = 1;
    pool->m_stop = 0;
    pool->m_eventCount = workerCount + 2;
    if (!pool->m_events.create(pool->m_eventCount, uint64_t(1) << kStopEvent))
        paFatal("cannot create the events of a job worker pool");
    pool->startWorkers(level);
    return pool;
}

void paJobWorkerPool::destroy(paJobWorkerPool* pool)
{
    if (!pool)
        return;
    pool->stopWorkers();
    pool->m_events.destroy();
    paFree(pool->m_workers);
    paFree(pool->m_pending);
    pool->m_ready.destroy();
    pool->m_incoming.destroy();
    pool->~paJobWorkerPool();
    paFree(pool);
}

void paJobWorkerPool::startWorkers(int32_t level)
{
    const int32_t priority = threadPriorityForLevel(level);
    m_shortPoll = plat::perfFrequency() * kPollMicroseconds / 1000000;
    const bool ownProcessors = m_workerCount + 1 <= plat::schedulableProcessorCount();
    m_longestPoll = ownProcessors ? plat::perfFrequency() * kLongestPollMicroseconds / 1000000 : m_shortPoll;
    m_workers = static_cast<Worker*>(paAllocAligned(int32_t(sizeof(Worker)) * m_workerCount, 16));
    for (int32_t i = 0; i < m_workerCount; ++i) {
        Worker& w = m_workers[i];
        w.pollWindow = m_shortPoll;
        w.pool = this;
        w.index = i;
        w.running = 0;
        snprintf(w.name, sizeof w.name, "paJobWorkerThread %d (pri %d)", int(i), int(priority));
        w.thread = new (paAlloc(int32_t(sizeof(paThread)))) paThread(&paJobWorkerPool::threadEntry, w.name, 0);
        w.thread->setUserData(&w);
        w.thread->start();
        w.thread->setPriority(priority);
        w.thread->disablePriorityBoost();
    }
}

void paJobWorkerPool::stopWorkers()
{
    if (!m_running)
        return;
    m_stop = 1;
    m_events.set(kStopEvent);
    // Joined, not only seen to stop: nothing of the pool may be freed while a
    // worker can still touch it.
    for (int32_t i = 0; i < m_workerCount; ++i) {
        paThread* thread = m_workers[i].thread;
        thread->join();
        thread->~paThread();
        paFree(thread);
        m_workers[i].thread = nullptr;
    }
    m_running = 0;
}

void paJobWorkerPool::threadEntry(void* arg)
{
    Worker* worker = static_cast<Worker*>(arg);
    plat::atomicStore(&worker->running, uint8_t(1));
    worker->pool->workerMain(worker);
}

void paJobWorkerPool::workerMain(Worker* worker)
{
    // The poll window's end, read from the clock only once every
    // kPollPassesPerClockRead passes: a clock read on every pass was a fifth
    // of a loaded frame's samples. Work found or an event seen only marks
    // the window for renewal, which the next read does.
    int64_t deadline = 0;
    int64_t blockedAt = 0;
    bool renew = false;
    int32_t passes = kPollPassesPerClockRead - 1;
    // While awake and outside a kernel this worker counts as a poller of
    // the wait set (see KernelSpan): an event set meanwhile is left to it
    // (or another) instead of waking a blocked worker.
    cover(true);
    // Polls spin without giving the processor up: the kernel's scheduler
    // (EEVDF) puts a thread that yields behind everything else for a slice
    // per yield, and remembers it across its sleep, so that the wake of a
    // worker that had polled by yielding waited milliseconds for a processor
    // on a busy machine. The window is short, and then the worker blocks.
    const int32_t share = 2 * (m_workerCount + 1);
    while (plat::atomicLoad(&worker->running)) {
        plat::cpuPause();
        bool block = false;
        if (++passes >= kPollPassesPerClockRead) {
            passes = 0;
            const int64_t now = plat::perfCounter();
            if (renew) {
                deadline = now + worker->pollWindow;
                renew = false;
            }
            block = now >= deadline;
            blockedAt = now;
        }
        if (block) {
            // Counted before it stops covering, so that whoever sees it no
            // longer covering sees the park too.
            __atomic_fetch_add(&m_parks.value, uint64_t(1), __ATOMIC_RELAXED);
            cover(false);
        }
        const int result = m_events.waitAny(block ? plat::kWaitInfinite : 0);
        // Counted again at once after a block: the job it was woken for may
        // be waited on, and the push that follows its completion is this
        // worker's to take.
        if (block) {
            cover(true);
            worker->pollWindow =
                nextPollWindow(worker->pollWindow, plat::perfCounter() - blockedAt, m_shortPoll, m_longestPoll);
        }
        // Any event counts as the pool being busy, even when others take the
        // work it announced: a worker that blocked between the stages of a
        // frame would cost the next stage a wake-up through the system.
        if (block || result != plat::WaitSet::kTimeout) {
            renew = true;
            // The window starts at the next pass, not a batch of passes on.
            passes = kPollPassesPerClockRead - 1;
        }
        if (result == kScheduleEvent) {
            schedule(true);
        } else if (result == kStopEvent) {
            plat::atomicStore(&worker->running, uint8_t(0));
            break;
        }
        // A wake token, a poll that found nothing set, or the pass just run:
        // take what is ready, and keep polling for a while after each job so
        // that chains of short jobs do not pay a wake-up each.
        // Ranges already being shared out come first: they were released
        // before anything still in the ready ring. Single jobs are taken a
        // few at a time, a share of those ready, with one exchange of the
        // ring's read counter; a list travels as one range entry, taken
        // alone (no single job waits behind it), which runRange shares
        // out. Either way one worker still runs work in the order it was
        // released.
        paJobQueueEntry entries[kMaxTaken];
        for (;;) {
            bool wakeScheduler = false;
            Claim claim;
            if (claimAnyRange(false, &claim)) {
                if (runChunks(claim, true))
                    wakeScheduler = true;
            } else if (const int32_t taken = m_ready.popSome(entries, kMaxTaken, share, &joinsSingle)) {
                runBatch(entries, taken, &wakeScheduler);
            } else {
                break;
            }
            // The pass that work just completed releases what waited for it
            // here and now: this thread goes on to run it.
            if (wakeScheduler)
                schedule(true);
            renew = true;
        }
    }
    cover(false);
}

int64_t paJobWorkerPool::nextPollWindow(int64_t window, int64_t slept, int64_t shortWindow, int64_t longestWindow)
{
    if (slept >= longestWindow)
        return shortWindow;
    // Grown past the gap just seen, so that the next one like it finds the
    // worker still polling.
    int64_t next = window * 2;
    if (next < slept + slept / 2)
        next = slept + slept / 2;
    return next < longestWindow ? next : longestWindow;
}

void paJobWorkerPool::submit(const paJobQueueEntry& entry)
{
    m_incoming.push(entry);
    // A flag already raised has a pass coming that will see this entry (the
    // pass lowers the flag before it takes from the ring), so a pusher of
    // many jobs only reads the flag's line instead of taking it each time.
    if (__atomic_load_n(&m_submissionFlag.value, __ATOMIC_SEQ_CST) == 0 &&
        plat::interlockedIncrement(&m_submissionFlag.value) == 1)
        m_events.set(kScheduleEvent);
}

void paJobWorkerPool::appendMarker(uint32_t mask)
{
    m_incoming.push(paJobQueueEntry{paJobQueueEntry::kMarker, mask});
}

bool paJobWorkerPool::tryAppendMarker(uint32_t mask)
{
    // The last entry stays for work: only a submission wakes the scheduler,
    // which then drains the markers.
    if (m_incoming.room() <= 1)
        return false;
    appendMarker(mask);
    return true;
}

void paJobWorkerPool::pushPending(const paJobQueueEntry& entry)
{
    if (m_pendingTail - m_pendingHead >= uint32_t(m_pendingCapacity))
        paFatal("job pending queue is full (%d entries)", m_pendingCapacity);
    m_pending[m_pendingTail & uint32_t(m_pendingCapacity - 1)] = entry;
    ++m_pendingTail;
}

int32_t paJobWorkerPool::release(const paJobQueueEntry& entry, uint32_t tag, ReleaseBatch& batch)
{
    if (!(entry.word1 & paJobQueueEntry::kListBit)) {
        batch.add(paJobQueueEntry{entry.word0, tag}, tag, 1);
        return 1;
    }
    CJobList* list = reinterpret_cast<CJobList*>(entry.word0);
    const int32_t count = list->getCount();
    if (count == 0)
        return 0;
    // One entry for the whole list: the threads that take it share it out.
    const paJobQueueEntry range{reinterpret_cast<uintptr_t>(list->getJob(0)), tag | paJobQueueEntry::kListBit,
                                uint32_t(count)};
    // With nothing released before it still waiting (nothing in this pass's
    // batch or the ready ring, no range left to claim from), it is opened for
    // sharing at once: every thread looking for work sees it without first
    // taking it from the ring, and release order holds.
    if (count > 1 && batch.count == 0 && m_ready.size() == 0 &&
        __atomic_load_n(&m_activeRanges.value, __ATOMIC_SEQ_CST) == 0) {
        // The counter rises before any job can be claimed.
        plat::interlockedAdd(&m_tagCounters[tag].value, count);
        if (openRange(range) < 0)
            batch.add(range, tag, 0);
        return count;
    }
    batch.add(range, tag, count);
    return count;
}

void paJobWorkerPool::ReleaseBatch::add(const paJobQueueEntry& entry, uint32_t tag, int32_t jobs)
{
    perTag[tag] += jobs;
    entries[count++] = entry;
    if (count == kSize)
        flush();
}

void paJobWorkerPool::ReleaseBatch::flush()
{
    if (count == 0)
        return;
    // Counters rise before their entries can be taken, so a finishing job
    // never takes its tag's counter below zero.
    for (int32_t tag = 0; tag < kTagCount; ++tag) {
        if (perTag[tag]) {
            plat::interlockedAdd(&pool->m_tagCounters[tag].value, perTag[tag]);
            perTag[tag] = 0;
        }
    }
    const uint32_t first = pool->m_ready.reserve(count);
    for (int32_t i = 0; i < count; ++i)
        pool->m_ready.write(first + uint32_t(i), entries[i]);
    pool->m_ready.publish(first, count);
    count = 0;
}

void paJobWorkerPool::schedule(bool callerRuns)
{
    int32_t wakeBudget = m_workerCount - 1;
    bool firstRelease = callerRuns;
    for (;;) {
        // A thread that holds the lock will see this thread's work through
        // the flags.
        if (plat::interlockedExchange(&m_scheduling.value, 1) != 0)
            return;
        // The highest token first.
        const int32_t firstToken = kFirstToken + wakeBudget;
        ReleaseBatch batch;
        batch.pool = this;

        // This pass takes what the schedule event announced: left set, it
        // would wake a parked worker for nothing once the worker that polls
        // goes into a kernel. A push after this raises it again, and the
        // flag it raises brings another pass.
        m_events.reset(kScheduleEvent);
        plat::interlockedExchange(&m_submissionFlag.value, 0);
        // Only the scheduler takes from the incoming ring: whole runs at once.
        paJobQueueEntry taken[ReleaseBatch::kSize];
        for (int32_t n; (n = m_incoming.popSome(taken, ReleaseBatch::kSize, 1, &joinsAny)) > 0;)
            for (int32_t i = 0; i < n; ++i)
                pushPending(taken[i]);

        plat::interlockedExchange(&m_completionFlag.value, 0);
        uint32_t busy = 0;
        for (int32_t t = 0; t < kTagCount; ++t) {
            if (plat::atomicLoad(&m_tagCounters[t].value) != 0)
                busy |= 1u << t;
        }

        const uint32_t mask = uint32_t(m_pendingCapacity - 1);
        uint32_t blocked = 0;
        for (uint32_t pos = m_pendingHead; pos != m_pendingTail; ++pos) {
            if ((blocked & kAllTags) == kAllTags)
                break;
            paJobQueueEntry& slot = m_pending[pos & mask];
            if (slot.word0 == paJobQueueEntry::kConsumed)
                continue;
            if (slot.word0 == paJobQueueEntry::kMarker) {
                if (slot.word1 & (busy | blocked))
                    blocked |= slot.word1;
                else
                    slot.word0 = paJobQueueEntry::kConsumed;
                continue;
            }
            const uint32_t tag = slot.word1 & ~paJobQueueEntry::kListBit;
            if (blocked & (1u << tag))
                continue;
            const int32_t released = release(slot, tag, batch);
            slot.word0 = paJobQueueEntry::kConsumed;
            // An empty list releases nothing, so it must not mark its tag busy:
            // nothing would complete to clear it, and a marker behind it would
            // wait until some unrelated push.
            if (released == 0)
                continue;
            busy |= 1u << tag;
            // This thread runs one job itself; wake workers for the rest.
            int32_t wake = firstRelease ? released - 1 : released;
            firstRelease = false;
            if (wake > wakeBudget)
                wake = wakeBudget;
            // Woken once the entries are in the ready ring.
            batch.wakes += wake;
            wakeBudget -= wake;
        }
        batch.flush();
        while (m_pendingHead != m_pendingTail && m_pending[m_pendingHead & mask].word0 == paJobQueueEntry::kConsumed)
            ++m_pendingHead;

        // An exchange, not a store: the flags below must be read after the
        // lock is seen free, or a pass that failed to enter could be lost.
        plat::interlockedExchange(&m_scheduling.value, 0);
        // Woken outside the lock: a wake may enter the system, and a pass
        // held up meanwhile would hold up every thread waiting for work.
        for (int32_t i = 0; i < batch.wakes; ++i)
            m_events.set(firstToken - i);
        // Pushes or completions that arrived during the pass need another.
        if (plat::atomicLoad(&m_submissionFlag.value) == 0 && plat::atomicLoad(&m_completionFlag.value) == 0)
            return;
    }
}

void paJobWorkerPool::kernel(CJob* job)
{
    if (!job->entry)
        paFatal("a job was pushed without a type");
    CJob* outer = t_runningJob;
    t_runningJob = job;
    job->entry(job, job->inputs, job->inputCount, job->outputs, job->outputCount);
    t_runningJob = outer;
}

bool paJobWorkerPool::finishTag(uint32_t tag, int32_t count)
{
    return plat::interlockedAdd(&m_tagCounters[tag].value, -count) == 0 &&
           plat::interlockedIncrement(&m_completionFlag.value) == 1;
}

int32_t paJobWorkerPool::openRange(const paJobQueueEntry& entry)
{
    uint32_t free = __atomic_load_n(&m_freeRanges.value, __ATOMIC_ACQUIRE);
    while (free != 0) {
        const int32_t slot = __builtin_ctz(free);
        const uint32_t bit = 1u << slot;
        if (!__atomic_compare_exchange_n(&m_freeRanges.value, &free, free & ~bit, false, __ATOMIC_ACQ_REL,
                                         __ATOMIC_ACQUIRE))
            continue;
        RangeSlot& r = m_ranges[slot];
        // The slot is closed (the next generation, nothing left to claim)
        // before its fields change: a thread holding the last generation's
        // word that reads the new, larger count then fails its exchange,
        // where it would have claimed jobs the new generation hands out again.
        // The count's release store publishes the closing to that reader.
        const uint64_t generation = (__atomic_load_n(&r.claim, __ATOMIC_RELAXED) >> 32) + 1;
        __atomic_store_n(&r.claim, (generation << 32) | 0xFFFFFFFFu, __ATOMIC_RELAXED);
        __atomic_store_n(&r.first, reinterpret_cast<CJob*>(entry.word0), __ATOMIC_RELAXED);
        __atomic_store_n(&r.count, entry.count, __ATOMIC_RELEASE);
        __atomic_store_n(&r.tag, entry.word1, __ATOMIC_RELAXED);
        __atomic_store_n(&r.claim, generation << 32, __ATOMIC_RELEASE);
        __atomic_fetch_or(&m_activeRanges.value, bit, __ATOMIC_SEQ_CST);
        return slot;
    }
    return -1;
}

uint32_t paJobWorkerPool::chunkSize(uint32_t left, uint32_t count) const
{
    // A thread's share of what is left: a few large chunks first, smaller
    // ones as the range runs out, so that the threads finish together. Every
    // claim moves the claim word between processors, so a long list's tail
    // is claimed a few jobs at a time (at most kTailChunk, a small part of a
    // thread's share) rather than one by one.
    const uint32_t threads = uint32_t(m_workerCount + 1);
    uint32_t floor = count / (16 * threads);
    floor = floor > kTailChunk ? kTailChunk : floor;
    uint32_t n = left / threads;
    n = n < floor ? floor : n;
    n = n < 1 ? 1 : n > kMaxChunk ? kMaxChunk : n;
    return n < left ? n : left;
}

bool paJobWorkerPool::claimRange(int32_t slot, bool justOne, Claim* claim)
{
    RangeSlot& r = m_ranges[slot];
    uint64_t word = __atomic_load_n(&r.claim, __ATOMIC_ACQUIRE);
    for (;;) {
        // Fields read here belong to the word's generation whenever the
        // exchange below succeeds: a slot is taken again only after every
        // job of its range was claimed.
        const uint32_t next = uint32_t(word);
        const uint32_t count = __atomic_load_n(&r.count, __ATOMIC_ACQUIRE);
        if (next >= count)
            return false;
        const uint32_t left = count - next;
        const uint32_t n = justOne ? 1 : chunkSize(left, count);
        CJob* const first = __atomic_load_n(&r.first, __ATOMIC_RELAXED);
        const uint32_t tag = __atomic_load_n(&r.tag, __ATOMIC_RELAXED);
        if (__atomic_compare_exchange_n(&r.claim, &word, word + n, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            // Cleared by the one claim that takes the last jobs, before they
            // run: the slot cannot be taken again until then.
            if (n == left)
                __atomic_fetch_and(&m_activeRanges.value, ~(1u << slot), __ATOMIC_SEQ_CST);
            claim->first = first + next;
            claim->count = n;
            claim->tag = tag & ~paJobQueueEntry::kListBit;
            claim->slot = slot;
            return true;
        }
    }
}

bool paJobWorkerPool::claimAnyRange(bool justOne, Claim* claim)
{
    for (uint32_t active = __atomic_load_n(&m_activeRanges.value, __ATOMIC_ACQUIRE); active != 0;
         active &= active - 1) {
        if (claimRange(__builtin_ctz(active), justOne, claim))
            return true;
    }
    return false;
}

void paJobWorkerPool::runClaim(const Claim& claim)
{
    const KernelSpan span(this);
    for (uint32_t i = 0; i < claim.count; ++i) {
        kernel(claim.first + i);
        markListJobDone(claim.first + i);
    }
}

void paJobWorkerPool::finishRange(int32_t slot, uint32_t ran)
{
    RangeSlot& r = m_ranges[slot];
    // The count cannot change before these jobs are counted done.
    const uint32_t count = __atomic_load_n(&r.count, __ATOMIC_RELAXED);
    if (__atomic_add_fetch(&r.done, ran, __ATOMIC_ACQ_REL) != count)
        return;
    __atomic_store_n(&r.done, 0u, __ATOMIC_RELAXED);
    __atomic_fetch_or(&m_freeRanges.value, 1u << slot, __ATOMIC_RELEASE);
}

bool paJobWorkerPool::runChunks(Claim claim, bool more)
{
    // Once this thread has claimed, the slot stays with this range until its
    // jobs are counted done, so every later claim here is of the same range.
    const int32_t slot = claim.slot;
    const uint32_t tag = claim.tag;
    uint32_t ran = 0;
    CJob* const first = claim.first;
    do {
        runClaim(claim);
        ran += claim.count;
    } while (more && claimRange(slot, false, &claim));
    finishListJobs(first, ran);
    finishRange(slot, ran);
    return finishTag(tag, int32_t(ran));
}

bool paJobWorkerPool::helpRange(bool justOne, bool* wakeScheduler)
{
    // One chunk: a waiting caller looks at what it waits for between chunks.
    Claim claim;
    if (!claimAnyRange(justOne, &claim))
        return false;
    if (runChunks(claim, false))
        *wakeScheduler = true;
    return true;
}

int32_t paJobWorkerPool::runRange(const paJobQueueEntry& entry, bool justOne, bool* wakeScheduler)
{
    // Shared out through a slot: this thread claims chunk after chunk (one
    // job with justOne) while any other thread may claim beside it; chunks
    // of one thread go in list order. They count done together once
    // nothing is left to claim: one change of the shared counters per
    // thread instead of per chunk.
    const int32_t slot = entry.count > 1 ? openRange(entry) : -1;
    if (slot >= 0) {
        Claim claim;
        if (claimRange(slot, justOne, &claim) && runChunks(claim, !justOne))
            *wakeScheduler = true;
        return 0;
    }
    // All slots busy: handed round through the ready ring.
    CJob* const first = reinterpret_cast<CJob*>(entry.word0);
    CJob* job = first;
    uint32_t left = entry.count;
    while (left > 0) {
        const uint32_t n = justOne ? 1 : chunkSize(left, entry.count);
        // With a single worker and no helper nothing is released meanwhile,
        // so the rest is the next entry it takes: the list keeps its order.
        if (n < left && (justOne || m_ready.size() == 0)) {
            m_ready.push(paJobQueueEntry{reinterpret_cast<uintptr_t>(job + n), entry.word1, left - n});
            left = n;
        }
        {
            const KernelSpan span(this);
            for (uint32_t i = 0; i < n; ++i) {
                kernel(job + i);
                markListJobDone(job + i);
            }
        }
        job += n;
        left -= n;
    }
    finishListJobs(first, uint32_t(job - first));
    return int32_t(job - first);
}

void paJobWorkerPool::runBatch(const paJobQueueEntry* entries, int32_t count, bool* wakeScheduler, bool justOne)
{
    // Each entry completes before the next runs, so a kernel may wait for a
    // job taken in the same batch. A list job shows done before its
    // counter drops (its owner may free the list then), a single job after
    // (whoever sees it done finds its tag's counter down too).
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t tag = entries[i].word1 & ~paJobQueueEntry::kListBit;
        if (entries[i].word1 & paJobQueueEntry::kListBit) {
            const int32_t ran = runRange(entries[i], justOne, wakeScheduler);
            if (ran && finishTag(tag, ran))
                *wakeScheduler = true;
        } else {
            CJob* job = reinterpret_cast<CJob*>(entries[i].word0);
            {
                const KernelSpan span(this);
                kernel(job);
            }
            if (finishTag(tag, 1))
                *wakeScheduler = true;
            // A store after the sequentially consistent decrement is seen
            // after it.
            plat::atomicStore(&job->state, int32_t(CJob::kDone));
        }
    }
}

bool paJobWorkerPool::helpRunOne()
{
    return helpRun(true);
}

bool paJobWorkerPool::helpRunSome()
{
    return helpRun(false);
}

bool paJobWorkerPool::helpSchedule()
{
    if (plat::atomicLoad(&m_submissionFlag.value) == 0 && plat::atomicLoad(&m_completionFlag.value) == 0)
        return false;
    // A helper may stop once its own job is done: it wakes workers for all
    // it releases.
    schedule(false);
    return true;
}

bool paJobWorkerPool::helpRun(bool justOne)
{
    bool wakeScheduler = false;
    if (!helpRange(justOne, &wakeScheduler)) {
        paJobQueueEntry entry;
        if (!m_ready.pop(&entry))
            return false;
        runBatch(&entry, 1, &wakeScheduler, justOne);
    }
    // Run here rather than left to a worker: the waiting caller is idle
    // until what it waits for is released.
    if (wakeScheduler)
        schedule(false);
    return true;
}

int32_t paJobWorkerPool::getTagCounter(int32_t tag) const
{
    return plat::atomicLoad(&m_tagCounters[tag].value);
}
