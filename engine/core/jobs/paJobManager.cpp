#include "engine/core/jobs/paJobManager.h"

#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobRing.h"
#include "engine/core/jobs/paJobWorkerPool.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/sys/atomic.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread.h"

#include <new>

namespace {

// Parameter word 0 > 0: clears the 32-bit word that output 0 points at.
// Otherwise nothing: the job only marks a point to wait on.
void raiseSignalKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer* outputs, int32_t)
{
    if (job->getParam(0) > 0)
        plat::interlockedExchange(static_cast<int32_t*>(outputs[0].data), 0);
}

paJobType g_raiseSignalType(&raiseSignalKernel, "paJobRaiseSignal_job_");

bool isPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

void checkTag(int32_t tag, const char* operation)
{
    if (tag < 0 || tag >= CJobQueue::kTagCount)
        paFatal("%s: tag %d is outside 0 to 15", operation, tag);
}

void checkAllocatableTag(int32_t tag, const char* operation)
{
    if (tag < 1 || tag > CJobQueue::kAllocatableTags)
        paFatal("%s: tag %d is outside 1 to 15", operation, tag);
}

} // namespace

// --- CJobList -------------------------------------------------------------

CJob* CJobList::jobs()
{
    return reinterpret_cast<CJob*>(this + 1);
}

CJob* CJobList::getJob(int32_t index)
{
    if (index < 0 || index >= m_count)
        paFatal("job list: job %d of %d", index, m_count);
    return &jobs()[index];
}

// --- CJobQueue ------------------------------------------------------------

CJobQueue::CJobQueue(CJobManager* manager, int32_t index, const CJobQueueConfig& config, int32_t entryCapacity)
    : m_manager(manager), m_closed(0), m_pool(nullptr), m_index(index)
{
    int32_t* words = static_cast<int32_t*>(paAllocAligned(16 * kAllocatableTags, 16));
    for (int32_t i = 0; i < kAllocatableTags; ++i) {
        m_tagWords[i] = words + 4 * i;
        *m_tagWords[i] = 0;
    }
    m_pool = paJobWorkerPool::create(config.workerCount, config.priorityLevel, entryCapacity);
}

CJobQueue::~CJobQueue()
{
    paJobWorkerPool::destroy(m_pool);
    paFree(m_tagWords[0]);
}

int32_t* CJobQueue::tagWord(int32_t tag) const
{
    return m_tagWords[tag - 1];
}

void CJobQueue::pushJob(CJob* job, int32_t tag)
{
    if (isClosed())
        return;
    checkTag(tag, "pushJob");
    if (job->getState() == CJob::kInFlight) {
        // Pushing it again now would run the same record twice at once. Wait
        // for it, helping meanwhile so that a caller on a worker cannot starve
        // the run it waits for.
        if (job == paJobWorkerPool::runningJob())
            paFatal("job \"%s\" pushed again from its own kernel", job->name ? job->name : "");
        m_manager->waitHelping(job);
    }
    // The ring's publication (a sequentially consistent exchange) orders
    // this store before any worker can take the job.
    plat::atomicStore(&job->state, int32_t(CJob::kInFlight));
    m_pool->submit(paJobQueueEntry{reinterpret_cast<uintptr_t>(job), uint32_t(tag)});
}

void CJobQueue::pushJobList(CJobList* list, int32_t tag)
{
    if (isClosed())
        return;
    checkTag(tag, "pushJobList");
    plat::interlockedAdd(&list->m_unfinished, list->m_count);
    m_pool->submit(paJobQueueEntry{reinterpret_cast<uintptr_t>(list), uint32_t(tag) | paJobQueueEntry::kListBit});
}

void CJobQueue::pushSyncMask(uint32_t mask)
{
    if (isClosed())
        return;
    m_pool->appendMarker(mask);
}

bool CJobQueue::tryPushSyncMask(uint32_t mask)
{
    return isClosed() || m_pool->tryAppendMarker(mask);
}

int32_t CJobQueue::tryAllocateTag()
{
    for (int32_t tag = 1; tag <= kAllocatableTags; ++tag) {
        int32_t* word = tagWord(tag);
        if (plat::atomicLoad(word) == 1)
            continue;
        if (plat::interlockedCompareExchange(word, 1, 0) == 0)
            return tag;
    }
    return -1;
}

int32_t CJobQueue::allocateTag()
{
    const int32_t tag = tryAllocateTag();
    if (tag < 0)
        paFatal("job queue %d: all %d tags are allocated", m_index, kAllocatableTags);
    return tag;
}

void CJobQueue::releaseTag(int32_t tag)
{
    checkAllocatableTag(tag, "releaseTag");
    plat::interlockedExchange(tagWord(tag), 0);
}

void CJobQueue::pushSignal(CJob* record, int32_t tag, paJobWord clearTag, void* word)
{
    record->setTypeWithParam(&g_raiseSignalType, clearTag);
    if (word)
        record->addOutput(word, 4);
    pushJob(record, tag);
}

CJob* CJobQueue::tryPushReleaseTag(int32_t tag)
{
    checkAllocatableTag(tag, "pushReleaseTag");
    CJob* job = m_manager->tryCreateJob();
    if (job)
        pushSignal(job, tag, 1, tagWord(tag));
    return job;
}

void CJobQueue::pushReleaseTagWith(int32_t tag, CJob* record)
{
    checkAllocatableTag(tag, "pushReleaseTag");
    if (!m_manager->isPoolRecord(record))
        paFatal("pushReleaseTag: the release job is not a record of the job pool");
    pushSignal(record, tag, 1, tagWord(tag));
}

CJob* CJobQueue::tryPushNotifyJob(int32_t tag)
{
    checkTag(tag, "pushNotifyJob");
    CJob* job = m_manager->tryCreateJob();
    if (job)
        pushSignal(job, tag, 0, nullptr);
    return job;
}

CJob* CJobQueue::pushReleaseTag(int32_t tag)
{
    CJob* job = tryPushReleaseTag(tag);
    if (!job)
        paFatal("pushReleaseTag: all %d job records are in use", m_manager->getPoolSize());
    return job;
}

CJob* CJobQueue::pushNotifyJob(int32_t tag)
{
    CJob* job = tryPushNotifyJob(tag);
    if (!job)
        paFatal("pushNotifyJob: all %d job records are in use", m_manager->getPoolSize());
    return job;
}

void CJobQueue::close()
{
    plat::atomicStore(&m_closed, uint8_t(1));
}

bool CJobQueue::isClosed() const
{
    return plat::atomicLoad(&m_closed) != 0;
}

int32_t CJobQueue::getWorkerCount() const
{
    return m_pool->getWorkerCount();
}

CJobQueue::WakeCounters CJobQueue::getWakeCounters() const
{
    return {m_pool->getParks(), m_pool->getSystemWakes(), m_pool->getParkedWorkers(), m_pool->getCoveringWorkers()};
}

int32_t CJobQueue::getTagCounter(int32_t tag) const
{
    checkTag(tag, "getTagCounter");
    return m_pool->getTagCounter(tag);
}

int32_t CJobQueue::getTagWord(int32_t tag) const
{
    checkAllocatableTag(tag, "getTagWord");
    return plat::atomicLoad(tagWord(tag));
}

// --- CJobManager ----------------------------------------------------------

CJobManager::CJobManager(const CJobQueueConfig configs[kQueueCount], int32_t entryCapacity, int32_t poolSize)
    : m_entryCapacity(entryCapacity), m_poolSize(poolSize), m_closed(0)
{
    if (!isPowerOfTwo(entryCapacity))
        paFatal("job manager: entry capacity %d is not a power of two", entryCapacity);
    if (!isPowerOfTwo(poolSize) || poolSize > kMaxPoolSize)
        paFatal("job manager: pool size %d is not a power of two up to %d", poolSize, kMaxPoolSize);

    m_jobs = static_cast<CJob*>(paAllocAligned(int32_t(sizeof(CJob)) * poolSize, 16));
    // reset keeps a record's list, and the block may hold whatever it last
    // held: a waiter that took a stale list for this record's would not wait.
    for (int32_t i = 0; i < poolSize; ++i) {
        m_jobs[i].list = nullptr;
        m_jobs[i].reset();
    }
    m_freeList = new (paAllocAligned(int32_t(sizeof(paJobRing<uint16_t>)), 128)) paJobRing<uint16_t>();
    m_freeList->init(poolSize, "job records");
    for (int32_t i = 0; i < poolSize; ++i)
        m_freeList->push(uint16_t(i));

    for (int32_t q = 0; q < kQueueCount; ++q)
        m_queues[q] = new (paAlloc(int32_t(sizeof(CJobQueue)))) CJobQueue(this, q, configs[q], entryCapacity);
}

CJobManager::~CJobManager()
{
    close();
    // Workers first: a job still queued or running touches its record.
    for (int32_t q = kQueueCount - 1; q >= 0; --q) {
        m_queues[q]->~CJobQueue();
        paFree(m_queues[q]);
        m_queues[q] = nullptr;
    }
    m_freeList->destroy();
    paFree(m_freeList);
    paFree(m_jobs);
}

CJob* CJobManager::tryCreateJob()
{
    uint16_t index;
    if (!m_freeList->pop(&index))
        return nullptr;
    CJob* job = &m_jobs[index];
    job->reset();
    return job;
}

CJob* CJobManager::createJob()
{
    CJob* job = tryCreateJob();
    if (!job)
        paFatal("job manager: all %d job records are in use", m_poolSize);
    return job;
}

bool CJobManager::isPoolRecord(const CJob* job) const
{
    const intptr_t offset = reinterpret_cast<const char*>(job) - reinterpret_cast<const char*>(m_jobs);
    return offset >= 0 && offset % intptr_t(sizeof(CJob)) == 0 && offset / intptr_t(sizeof(CJob)) < m_poolSize;
}

void CJobManager::deleteJob(CJob* job)
{
    if (!job)
        return;
    if (!isPoolRecord(job))
        paFatal("deleteJob: the job is not a record of the job pool");
    waitHelping(job);
    m_freeList->push(uint16_t((reinterpret_cast<const char*>(job) - reinterpret_cast<const char*>(m_jobs)) /
                              intptr_t(sizeof(CJob))));
}

CJobList* CJobManager::createJobList(int32_t n, const char*)
{
    if (n < 0 || int64_t(n) * int64_t(sizeof(CJob)) > int64_t(INT32_MAX) - int64_t(sizeof(CJobList)))
        paFatal("createJobList: %d jobs", n);
    void* block = paAllocAligned(int32_t(sizeof(CJobList) + sizeof(CJob) * size_t(n)), 16);
    CJobList* list = static_cast<CJobList*>(block);
    list->m_count = n;
    list->m_unfinished = 0;
    for (int32_t i = 0; i < n; ++i) {
        list->jobs()[i].reset();
        list->jobs()[i].list = list;
    }
    return list;
}

template <class Pending>
void CJobManager::waitHelpingWhile(Pending pending, uint32_t queues, bool yieldWhenIdle)
{
    const auto runSome = [&](int32_t q) { return (queues >> q & 1u) && m_queues[q]->m_pool->helpRunSome(); };
    const auto schedule = [&](int32_t q) { return (queues >> q & 1u) && m_queues[q]->m_pool->helpSchedule(); };
    for (int32_t idle = 0; pending();) {
        if (runSome(0) || runSome(1)) {
            idle = 0;
        } else if (schedule(0) || schedule(1)) {
            continue; // work held back for a pass may be ready now
        } else if (!yieldWhenIdle || ++idle < 128) {
            plat::cpuPause(); // the job may be finishing on a worker right now
        } else {
            plat::yieldThread();
        }
    }
}

int32_t CJobManager::deleteJobList(CJobList* list)
{
    if (!list)
        return 0;
    const int32_t count = list->m_count;
    // List jobs never show in flight: the list's own count says whether a
    // thread may still run or mark one of them.
    waitHelpingWhile([&] { return plat::atomicLoad(&list->m_unfinished) != 0; });
    paFree(list);
    return count;
}

void CJobManager::waitJobList(const CJobList* list, int32_t queueIndex)
{
    getDefaultJobQueue(queueIndex); // checks the index
    waitHelpingWhile([list] { return plat::atomicLoad(&list->m_unfinished) != 0; }, 1u << queueIndex, false);
}

CJobQueue* CJobManager::getDefaultJobQueue(int32_t index)
{
    if (index < 0 || index >= kQueueCount)
        paFatal("job manager: no job queue %d", index);
    return m_queues[index];
}

void CJobManager::waitHelping(const CJob* job)
{
    waitHelpingWhile([job] { return job->getState() == CJob::kInFlight; });
}

void CJobManager::waitHelping(const CJob* job, int32_t queueIndex)
{
    getDefaultJobQueue(queueIndex); // checks the index
    waitHelpingWhile([job] { return job->getState() == CJob::kInFlight; }, 1u << queueIndex, false);
}

bool CJobManager::helpRunOneJob(int32_t queueIndex)
{
    return getDefaultJobQueue(queueIndex)->m_pool->helpRunOne();
}

void CJobManager::close()
{
    if (isClosed())
        return;
    plat::atomicStore(&m_closed, uint8_t(1));
    for (CJobQueue* queue : m_queues)
        queue->close();
}

bool CJobManager::isClosed() const
{
    return plat::atomicLoad(&m_closed) != 0;
}

int32_t CJobManager::getFreeJobCount() const
{
    return m_freeList->size();
}

// --- script interface -----------------------------------------------------
//
// Tags from scripts are checked before the native push, which would stop
// the program on one outside 0 to 15. Records that scripts give back (jobs,
// lists and the jobs inside lists) lose their userdata at once: a script that
// keeps one gets the argument error naming the class, never the record's next
// owner. A list pushed by a script shows its jobs in flight until they have
// run, so that disposing it waits for them as it does for single jobs.

paLuaClassInfo g_CJobManagerClassInfo;
paLuaClassInfo g_CJobQueueClassInfo;
paLuaClassInfo g_CJobListClassInfo;

namespace {

[[noreturn]] void raiseNoRecords(lua_State* L, const CJobManager* manager)
{
    luaL_error(L, "all %d job records are in use: dispose the jobs that have run", manager->getPoolSize());
    __builtin_unreachable();
}

CJob* managerCreateJob(CJobManager* manager, lua_State* L)
{
    CJob* job = manager->tryCreateJob();
    if (!job)
        raiseNoRecords(L, manager);
    return job;
}

void managerDeleteJob(CJobManager* manager, lua_State* L, CJob* job)
{
    if (!job)
        return;
    if (!manager->isPoolRecord(job))
        luaL_error(L, "deleteJob: this CJob is not one of the manager's own records (a job list's job goes with "
                      "its list)");
    luaForgetObjectPointer(&g_CJobClassInfo, job);
    manager->deleteJob(job);
}

void managerDeleteJobList(CJobManager* manager, CJobList* list)
{
    if (!list)
        return;
    for (int32_t i = 0; i < list->getCount(); ++i)
        luaForgetObjectPointer(&g_CJobClassInfo, list->getJob(i));
    luaForgetObjectPointer(&g_CJobListClassInfo, list);
    manager->deleteJobList(list);
}

int32_t managerFreeJobs(CJobManager*) { return 0; }

CJobList* managerCreateJobList(CJobManager* manager, lua_State* L, paLuaInteger n)
{
    // The most jobs one allocation of a list can hold.
    constexpr int32_t kMaxListJobs = int32_t((INT32_MAX - sizeof(CJobList)) / sizeof(CJob));
    if (n.value < 0 || n.value > kMaxListJobs)
        luaRaiseOutOfRange(L, "job list size", n.value, 0, kMaxListJobs);
    return manager->createJobList(int32_t(n.value), nullptr);
}

CJobQueue* managerGetDefaultJobQueue(CJobManager* manager, lua_State* L, paLuaInteger index)
{
    if (index.value < 0 || index.value >= CJobManager::kQueueCount)
        luaRaiseOutOfRange(L, "job queue", index.value, 0, CJobManager::kQueueCount - 1);
    return manager->getDefaultJobQueue(int32_t(index.value));
}

void queuePushJob(CJobQueue* queue, lua_State* L, CJob* job, paLuaInteger tag)
{
    luaCheckJobTag(L, tag.value);
    luaCheckPushableJob(L, job);
    queue->pushJob(job, int32_t(tag.value));
}

void checkPushableList(CJobQueue* queue, lua_State* L, CJobList* list)
{
    const int32_t capacity = queue->getJobManager()->getEntryCapacity();
    if (list->getCount() > capacity)
        luaL_error(L, "a job list of %d jobs does not fit the queue's %d entries", list->getCount(), capacity);
    for (int32_t i = 0; i < list->getCount(); ++i)
        luaCheckPushableJob(L, list->getJob(i));
}

void pushCheckedList(CJobQueue* queue, CJobList* list, int32_t tag)
{
    // A run still going from an earlier push finishes first; then the jobs
    // show in flight until their run is done.
    for (int32_t i = 0; i < list->getCount(); ++i) {
        CJob* job = list->getJob(i);
        job->waitJob();
        plat::interlockedExchange(&job->state, int32_t(CJob::kInFlight));
    }
    queue->pushJobList(list, tag);
}

void queuePushJobList(CJobQueue* queue, lua_State* L, CJobList* list, paLuaInteger tag)
{
    luaCheckJobTag(L, tag.value);
    checkPushableList(queue, L, list);
    if (queue->isClosed())
        return;
    pushCheckedList(queue, list, int32_t(tag.value));
}

// pushJobLists: (rounds, tag), rounds a table of rounds, each a table of job
// lists. A round's lists go out together; a marker on the tag holds each
// round back until the rounds before it have run, so that stages which read
// what the stage before wrote cost their caller one wait, not one a stage.
// Every job of every round is checked before anything is pushed: a later
// round's check then reads its records before an earlier round's kernels
// write them, and a refused job leaves the whole chain unpushed.
constexpr int32_t kMaxChainedLists = 64;

void queuePushJobLists(CJobQueue* queue, lua_State* L, paLuaTable rounds, paLuaInteger tag)
{
    luaCheckJobTag(L, tag.value);
    CJobList* lists[kMaxChainedLists];
    int32_t roundOf[kMaxChainedLists];
    int32_t count = 0;
    for (int32_t r = 1;; ++r) {
        lua_rawgeti(L, rounds.index(), r);
        if (lua_isnil(L, -1)) {
            lua_settop(L, -2);
            break;
        }
        if (!lua_istable(L, -1))
            luaL_error(L, "round %d is not a table of job lists", int(r));
        const int round = lua_gettop(L);
        for (int32_t i = 1;; ++i) {
            lua_rawgeti(L, round, i);
            if (lua_isnil(L, -1)) {
                lua_settop(L, -2);
                break;
            }
            CJobList* list = static_cast<CJobList*>(luaToClassInstance(L, &g_CJobListClassInfo, lua_gettop(L)));
            if (!list)
                luaL_error(L, "round %d, entry %d is not a job list", int(r), int(i));
            if (count >= kMaxChainedLists)
                luaL_error(L, "more than %d job lists in one chain", kMaxChainedLists);
            checkPushableList(queue, L, list);
            lists[count] = list;
            roundOf[count++] = r;
            lua_settop(L, -2);
        }
        lua_settop(L, round - 1);
    }
    if (queue->isClosed())
        return;
    const auto t = int32_t(tag.value);
    for (int32_t n = 0; n < count; ++n) {
        // The marker's entry is tried: a full ring stops the chain here, with
        // the rounds before it pushed and none after.
        if (n > 0 && roundOf[n] != roundOf[n - 1] && !queue->tryPushSyncMask(1u << t))
            luaL_error(L, "pushJobLists: the queue's incoming entries are all taken before round %d", int(roundOf[n]));
        pushCheckedList(queue, lists[n], t);
    }
}

// 1 to 15, or -1 when all are taken: scripts decide what to do then.
int32_t queueAllocateTag(CJobQueue* queue) { return queue->tryAllocateTag(); }

CJob* queuePushReleaseTag(CJobQueue* queue, lua_State* L, paLuaInteger tag)
{
    // Tag 0 is never allocated, so it has no tag word to clear.
    if (tag.value < 1 || tag.value > CJobQueue::kAllocatableTags)
        luaRaiseOutOfRange(L, "tag", tag.value, 1, CJobQueue::kAllocatableTags);
    CJob* job = queue->tryPushReleaseTag(int32_t(tag.value));
    if (!job)
        raiseNoRecords(L, queue->getJobManager());
    return job;
}

CJob* queuePushNotifyJob(CJobQueue* queue, lua_State* L, paLuaInteger tag)
{
    luaCheckJobTag(L, tag.value);
    CJob* job = queue->tryPushNotifyJob(int32_t(tag.value));
    if (!job)
        raiseNoRecords(L, queue->getJobManager());
    return job;
}

// The tag is taken modulo 32 (33 marks tag 1); what is left must be a tag.
void queuePushSync(CJobQueue* queue, lua_State* L, paLuaInteger tag)
{
    if ((tag.value & 31) >= CJobQueue::kTagCount)
        luaRaiseOutOfRange(L, "tag", tag.value, 0, CJobQueue::kTagCount - 1);
    // Markers wait in the incoming ring until the next job wakes the
    // scheduler, so a script that only pushes them fills it.
    if (!queue->tryPushSyncMask(1u << (tag.value & 31)))
        luaL_error(L, "pushSync: the queue's incoming entries are all taken: push work before more markers");
}

void listDispose(CJobList* list, CJobManager* manager) { managerDeleteJobList(manager, list); }

void listPush(CJobList* list, lua_State* L, CJobQueue* queue, paLuaInteger tag)
{
    queuePushJobList(queue, L, list, tag);
}

CJob* listGetJob(CJobList* list, lua_State* L, paLuaInteger index)
{
    if (index.value < 0 || index.value >= list->getCount())
        luaRaiseOutOfRange(L, "job index", index.value, 0, list->getCount() - 1);
    return list->getJob(int32_t(index.value));
}

} // namespace

void luaDisposeJob(CJob* job, lua_State* L, CJobManager* manager) { managerDeleteJob(manager, L, job); }

void luaRegisterCJobManager(paLuaTableScope& scope)
{
    luaRegisterCJob(scope);
    luaBeginClass<CJobManager>(scope, "CJobManager")
        .method("createJob", &managerCreateJob)
        .method("deleteJob", &managerDeleteJob)
        .method("createJobList", &managerCreateJobList)
        .method("deleteJobList", &managerDeleteJobList)
        .method("getDefaultJobQueue", &managerGetDefaultJobQueue)
        .property("freeJobs", &managerFreeJobs);
    luaBeginClass<CJobQueue>(scope, "CJobQueue")
        .method("pushJob", &queuePushJob)
        .method("pushJobList", &queuePushJobList)
        .method("pushJobLists", &queuePushJobLists)
        .method("allocateTag", &queueAllocateTag)
        .method("pushReleaseTag", &queuePushReleaseTag)
        .method("pushNotifyJob", &queuePushNotifyJob)
        .method("pushSync", &queuePushSync);
    luaBeginClass<CJobList>(scope, "CJobList")
        .method("dispose", &listDispose)
        .method("push", &listPush)
        .method("getJob", &listGetJob);
}
