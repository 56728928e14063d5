#pragma once
// The job manager: a fixed pool of job records and two job queues, each with
// its own pool of worker threads. Queue 0 runs on normal-priority workers,
// queue 1 on above-normal ones.
//
// Pushers never wait for a lock: they append to a lock-free ring and wake one
// worker, which schedules for a moment (under a lock that is only ever tried)
// and releases work into a ready ring. Work is grouped by tag (0 to 15 per
// queue): a synchronisation marker holds back later work of its tags until all
// earlier work of those tags has finished. Tags 1 to 15 are handed out by
// allocateTag and freed by a release job ("paJobRaiseSignal_job_").
//
// Typical use of a tag:
//   t = queue->allocateTag(); push work on t; queue->pushSyncMask(1 << t);
//   j = queue->pushReleaseTag(t); ... manager->deleteJob(j) (waits for j).
// When j has run, all work pushed on t before the marker has finished and t
// is free again.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CJob;
using paJobWord = intptr_t;
class CJobManager;
class paJobWorkerPool;
template <class T>
class paJobRing;

// A block of job records pushed as a whole. Pushing a list does not change its
// jobs' states, so its jobs cannot be waited on one by one: callers wait for a
// release or notify job pushed after the list on the same tag. The list counts
// its jobs pushed and not yet run, so that deleting it waits for them.
class alignas(16) CJobList {
public:
    int32_t getCount() const { return m_count; }
    // Job index (0 to count - 1); other indices are a fatal stop.
    CJob* getJob(int32_t index);

private:
    friend class CJobManager;
    friend class CJobQueue;
    friend class paJobWorkerPool;
    CJob* jobs();

    int32_t m_count;
    // Jobs pushed and not yet run; the last thing a thread that ran some of
    // them writes of the list.
    int32_t m_unfinished;
};

struct CJobQueueConfig {
    int32_t workerCount;   // below 1 means 1
    int32_t priorityLevel; // 0 normal, 1 above normal, 2 highest
};

class CJobQueue {
public:
    static constexpr int32_t kTagCount = 16;        // tags 0 to 15
    static constexpr int32_t kAllocatableTags = 15; // tags 1 to 15; 0 is for work that needs no tag

    // Ignored when the queue is closed. A job that is still in flight from an
    // earlier push is waited for first (this thread runs ready jobs of the
    // queue meanwhile); a kernel that pushes its own job again is a fatal stop.
    // Tags outside 0 to 15 are a fatal stop.
    void pushJob(CJob* job, int32_t tag);
    // Ignored when closed. Submits the whole list at once; its jobs' states are
    // not changed.
    void pushJobList(CJobList* list, int32_t tag);
    // Ignored when closed. Appends a marker that holds back later work of the
    // tags in mask (bits 0 to 15) until their earlier work has finished. It
    // wakes nobody: it takes effect at the next scheduling pass, which the next
    // push or completion on this queue starts.
    void pushSyncMask(uint32_t mask);
    // The same, or false when the incoming ring is full but for the entry
    // kept for work (the queue is left as it was).
    bool tryPushSyncMask(uint32_t mask);

    // A free tag (1 to 15), now allocated; none free is a fatal stop.
    int32_t allocateTag();
    // As allocateTag, but -1 when all 15 tags are allocated.
    int32_t tryAllocateTag();
    // Frees tag 1 to 15 at once.
    void releaseTag(int32_t tag);
    // Pushes a job on tag (1 to 15) that frees the tag when it runs. The job
    // belongs to the caller, who gives it back with CJobManager::deleteJob.
    CJob* pushReleaseTag(int32_t tag);
    // Pushes a job on tag (0 to 15) that does nothing, as a point to wait on.
    // The job belongs to the caller, as with pushReleaseTag.
    CJob* pushNotifyJob(int32_t tag);
    // As pushReleaseTag and pushNotifyJob, but null (nothing pushed) when
    // every job record is in use.
    CJob* tryPushReleaseTag(int32_t tag);
    CJob* tryPushNotifyJob(int32_t tag);
    // As pushReleaseTag, with a record the caller took from the pool before
    // it pushed the tag's work, so that nothing is pushed without its release.
    void pushReleaseTagWith(int32_t tag, CJob* record);

    void close();
    bool isClosed() const;

    int32_t getIndex() const { return m_index; }
    CJobManager* getJobManager() const { return m_manager; }
    int32_t getWorkerCount() const;
    // How often the queue's workers have blocked in the system after their
    // poll window, and the wakes that went through the system to reach
    // them, since the queue started: a push or a release that a polling
    // worker covers costs neither.
    struct WakeCounters {
        uint64_t parks;
        uint64_t systemWakes;
        int32_t parkedNow; // workers blocked at the moment, not counting one already woken
        int32_t pollingNow; // workers awake and outside a kernel
    };
    WakeCounters getWakeCounters() const;
    // Jobs of the tag released to the workers and not yet finished.
    int32_t getTagCounter(int32_t tag) const;
    // 1 when the tag (1 to 15) is allocated, else 0.
    int32_t getTagWord(int32_t tag) const;

private:
    friend class CJobManager;
    CJobQueue(CJobManager* manager, int32_t index, const CJobQueueConfig& config, int32_t entryCapacity);
    ~CJobQueue();
    CJobQueue(const CJobQueue&) = delete;
    CJobQueue& operator=(const CJobQueue&) = delete;
    int32_t* tagWord(int32_t tag) const;
    void pushSignal(CJob* record, int32_t tag, paJobWord clearTag, void* tagWord);

    int32_t* m_tagWords[kAllocatableTags]; // tag t is word t - 1, each in its own 16-byte block
    CJobManager* m_manager;
    uint8_t m_closed;
    paJobWorkerPool* m_pool;
    int32_t m_index;
};

class CJobManager {
public:
    static constexpr int32_t kQueueCount = 2;
    // Capacities per "universe" (the option "universes", a power of two).
    static constexpr int32_t kRecordsPerUniverse = 1024;
    static constexpr int32_t kEntriesPerUniverse = 4096;
    static constexpr int32_t kMaxPoolSize = 65536; // record indices are 16-bit

    // configs: one per queue, in queue order. entryCapacity (ring size) and
    // poolSize (job records) are powers of two; poolSize is at most 65536.
    // The worker threads start at once.
    CJobManager(const CJobQueueConfig configs[kQueueCount], int32_t entryCapacity, int32_t poolSize);
    // Closes, stops and joins the workers of both queues (work still queued is
    // dropped), then frees the records.
    ~CJobManager();
    CJobManager(const CJobManager&) = delete;
    CJobManager& operator=(const CJobManager&) = delete;

    // A record from the pool, reset; an empty pool is a fatal stop.
    CJob* createJob();
    // The same, but null when every record is in use.
    CJob* tryCreateJob();
    // Whether the job is one of this manager's pool records (not a list's).
    bool isPoolRecord(const CJob* job) const;
    // Waits for the job, then returns it to the pool. Null is ignored. While
    // it waits, this thread runs ready jobs of both queues, as a worker would:
    // the work before a notify or release job is often among them.
    void deleteJob(CJob* job);
    // Returns once the job is not in flight, running ready jobs of both
    // queues meanwhile.
    void waitHelping(const CJob* job);
    // The same for a caller waiting on short jobs of its own in that queue:
    // it runs that queue's ready jobs and the scheduling passes that release
    // them (so it is never idle behind a worker not yet given a processor),
    // and it spins rather than yields: on a busy machine a yield hands the
    // processor to other programs for a whole time slice.
    void waitHelping(const CJob* job, int32_t queueIndex);
    // n reset jobs in one allocation; name is not used.
    CJobList* createJobList(int32_t n, const char* name);
    // Waits until no job of the list is queued or running (running ready jobs
    // of both queues meanwhile), frees the list and returns its count.
    int32_t deleteJobList(CJobList* list);
    // Returns once no job of the list is queued or running, keeping the list
    // for its next push; a caller waiting on short jobs of that queue, as
    // waitHelping(job, queueIndex) does.
    void waitJobList(const CJobList* list, int32_t queueIndex);

    CJobQueue* getDefaultJobQueue(int32_t index);
    // Runs one ready job of that queue on this thread, if any, completing it
    // as a worker does. Threads that wait for their own work call this in
    // their wait loops.
    bool helpRunOneJob(int32_t queueIndex);

    // From now on every push is ignored. Does nothing when closed already.
    void close();
    bool isClosed() const;

    int32_t getPoolSize() const { return m_poolSize; }
    int32_t getEntryCapacity() const { return m_entryCapacity; }
    // Records not handed out (a snapshot).
    int32_t getFreeJobCount() const;

private:
    // Runs ready jobs of the queues in the mask (bit i for queue i), and the
    // scheduling passes they wait for, while pending() holds; when idle it
    // spins a while and then, with yieldWhenIdle, yields.
    template <class Pending>
    void waitHelpingWhile(Pending pending, uint32_t queues = (1u << kQueueCount) - 1, bool yieldWhenIdle = true);

    int32_t m_entryCapacity;
    int32_t m_poolSize;
    CJob* m_jobs;
    paJobRing<uint16_t>* m_freeList;
    uint8_t m_closed;
    CJobQueue* m_queues[kQueueCount];
};

PA_LUA_CLASS(CJobManager, g_CJobManagerClassInfo);
PA_LUA_CLASS(CJobQueue, g_CJobQueueClassInfo);
PA_LUA_CLASS(CJobList, g_CJobListClassInfo);

// Binds "CJobManager", "CJobQueue", "CJobList" and "CJob", none of them
// constructible from Lua: scripts reach the application's manager through
// the services table and hand records back with dispose, deleteJob or
// deleteJobList.
void luaRegisterCJobManager(paLuaTableScope& scope);
