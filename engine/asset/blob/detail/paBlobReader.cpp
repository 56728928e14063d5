/*
 * Reads blob parts on one thread for callers that poll. An enqueue call takes a slot, fills it and
 * appends it to m_incoming under m_queueLock; run() moves incoming slots into the two ordered
 * queues, picks one and serves it outside the lock. Raw parts go straight into the caller's
 * memory, while packed parts pass through two staging buffers whose compressed chunks are unpacked
 * by jobs. finishRequest() queues a completion job behind these and sets done, and the poll that
 * finds it complete frees the slot. Markers go through the normal queue and are freed by the
 * thread.
 */
#include "engine/asset/blob/detail/paBlobReader.h"

#include "engine/asset/blob/CBlobManager.h"
#include "engine/asset/blob/paBlobDecompression.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/files/paFileSystem.h"
#include "platform/sys/atomic.h"
#include "platform/sys/clock.h"
#include "platform/sys/lock.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kPackageStack = 16 * 1024;
constexpr int32_t kFolderStack = 32 * 1024;
// A staging buffer waits for its oldest job beyond this many.
constexpr int32_t kMaxBufferJobs = 512;
// Job records left for everyone else: chunk jobs wait rather than empty the pool.
constexpr int32_t kJobReserve = 64;
constexpr int32_t kAboveNormal = 1;

uint32_t readU32(const uint8_t* bytes)
{
    uint32_t v;
    memcpy(&v, bytes, 4);
    return v;
}

// A request made by enqueue() points at its entry, which must therefore outlive the read; one made
// by enqueueFile() carries its own copy of the parts.
const paBlobParts& partsOf(const paBlobReadSlot* slot)
{
    return slot->entry ? slot->entry->parts : slot->parts;
}

// Waits for the first (oldest) job of a staging buffer's list and deletes it.
void retireOldestJob(CJobManager* manager, paGrowArray<CJob*>& jobs)
{
    jobs[0]->waitJob();
    manager->deleteJob(jobs[0]);
    jobs.removeAt(0);
}

} // namespace

// Two buffers take turns, so that one can be filled while jobs still read packed bytes from the
// other. A buffer may be overwritten only after every job in its list has ended. Small parts of
// successive requests follow one another in the same buffer.
struct paBlobReader::Staging {
    struct Buffer {
        uint8_t* data = nullptr;
        uint32_t used = 0;
        paGrowArray<CJob*> jobs{128, 2048};
    };
    Buffer buffers[2];
    int32_t current = 0;
    // Tags are given in rotation to requests that push chunk jobs; a slot with tag 0 has pushed
    // none.
    int32_t tags[4] = {0, 0, 0, 0};
    int32_t nextTag = 0;
    bool tableRead = false;       // the current packed part's chunk table is in chunkTable
    uint32_t pendingChunks = 0;
    uint32_t chunkIndex = 0;
    uint32_t chunkTable[kBlobMaxChunks];
};

// ---- read queues --------------------------------------------------------

void paBlobReadQueue::insert(paBlobReadSlot* slot)
{
    slot->next = nullptr;
    paBlobReadSlot** link = &head;
    if (slot->isMarker) {
        // A marker goes to the very end. admit() holds later normal requests back until it is
        // taken, so nothing queued after it can sort in front of it.
        while (*link)
            link = &(*link)->next;
        *link = slot;
        ++count;
        return;
    }
    // Keys rise along the list and equal keys keep their order of arrival. A slot with key 20
    // between 10 and 30 stops at 30 and is linked before it.
    while (*link && !(*link)->isMarker && (*link)->key <= slot->key)
        link = &(*link)->next;
    // If offset 50 was read last and the cursor leads to 80, a new 60 becomes the next to be read;
    // a new 20 is linked there too, but the cursor moves past it to 80.
    slot->next = *link;
    *link = slot;
    ++count;
    // A request that lies behind the sweep waits for the next one.
    if (link == cursor && int64_t(partsOf(slot).offsetA) < lastServed)
        cursor = &slot->next;
}

paBlobReadSlot* paBlobReadQueue::take()
{
    // Requests are taken in rising order from the cursor to the end, then again from the head,
    // which keeps jumps in the file few. The cursor is the address of a link, so it stays valid
    // when the slot it leads to is removed.
    if (!head)
        return nullptr;
    if (!*cursor)
        cursor = &head; // a new sweep
    // A marker is passed only once every request queued before it has been
    // read; requests left behind the sweep are served first.
    if ((*cursor)->isMarker && count > 1)
        cursor = &head;
    paBlobReadSlot* slot = *cursor;
    *cursor = slot->next;
    slot->next = nullptr;
    --count;
    if (!slot->isMarker)
        lastServed = int64_t(partsOf(slot).offsetA);
    return slot;
}

void paBlobReadQueue::clear()
{
    // Only unlinks; stop() has released the slots by then. The cursor must go back to head because
    // it may lie inside one of them.
    head = nullptr;
    count = 0;
    cursor = &head;
}

// ---- construction -------------------------------------------------------

paBlobReader::paBlobReader(Kind kind, CJobManager* jobManager, paFileSystem* fileSystem, int32_t slotCount)
    : m_kind(kind), m_jobManager(jobManager), m_queue(nullptr), m_fileSystem(fileSystem), m_incoming(10, 100), m_running(1),
      m_thread(nullptr), m_freeCount(0), m_sequence(0), m_slotCount(slotCount), m_markerPending(false),
      m_stopped(0), m_chunkJobCount(0)
{
    // A token keeps the slot index in its low 8 bits, which gives 256 slots at most.
    if (slotCount < 1 || slotCount > 256)
        paFatal("a blob reader holds 1 to 256 request slots, not %d", slotCount);
    m_queueLock = new (paAlloc(sizeof(plat::CriticalSection))) plat::CriticalSection(8000);
    m_freeLock = new (paAlloc(sizeof(plat::CriticalSection))) plat::CriticalSection(8000);
    m_wake.create();
    // Zeroed memory gives an unused slot token 0, which matches no poll, and a null completion
    // job, which the destructor tests.
    m_slots = static_cast<paBlobReadSlot*>(paAllocZeroed(slotCount, int32_t(sizeof(paBlobReadSlot))));
    m_freeSlots = static_cast<int32_t*>(paAlloc(int32_t(sizeof(int32_t)) * slotCount));
    // Pushed 0 to N - 1, so the last index comes out first.
    for (int32_t i = 0; i < slotCount; ++i)
        m_freeSlots[m_freeCount++] = i;
    m_staging = new (paAlloc(sizeof(Staging))) Staging();
    for (Staging::Buffer& buffer : m_staging->buffers)
        buffer.data = static_cast<uint8_t*>(paAllocAligned(int32_t(kBlobStagingSize), 16));
    if (!jobManager)
        paFatal("a blob reader needs a job manager");
    m_queue = jobManager->getDefaultJobQueue(0);
    for (int32_t& tag : m_staging->tags)
        tag = m_queue->allocateTag();
}

paBlobReader::~paBlobReader()
{
    // Comes first, because it ends the thread and waits for the chunk jobs; freeing the staging
    // buffers earlier would leave jobs reading freed memory.
    shutdown();
    // Completion jobs of requests nobody polled any more.
    for (int32_t i = 0; i < m_slotCount; ++i)
        if (m_slots[i].completionJob)
            m_jobManager->deleteJob(m_slots[i].completionJob);
    for (int32_t tag : m_staging->tags)
        m_queue->releaseTag(tag);
    for (Staging::Buffer& buffer : m_staging->buffers)
        paFree(buffer.data);
    m_staging->~Staging();
    paFree(m_staging);
    paFree(m_slots);
    paFree(m_freeSlots);
    m_wake.destroy();
    m_queueLock->~CriticalSection();
    paFree(m_queueLock);
    m_freeLock->~CriticalSection();
    paFree(m_freeLock);
}

void paBlobReader::startThread()
{
    if (m_thread)
        return;
    m_thread = new (paAlloc(sizeof(paThread)))
        paThread(&paBlobReader::threadMain, "Blob Read", m_kind == kPackage ? kPackageStack : kFolderStack);
    m_thread->setUserData(this);
    m_thread->start();
    m_thread->setPriority(kAboveNormal);
}

void paBlobReader::shutdown()
{
    if (m_thread) {
        // Cleared before the signal, so that the woken thread finds it 0 and leaves its loop. A
        // request being served is finished first, while those still queued are not read.
        plat::atomicStore(&m_running, 0);
        m_wake.signal();
        m_thread->join();
        m_thread->~paThread();
        paFree(m_thread);
        m_thread = nullptr;
    }
    plat::atomicStore(&m_running, 0);
    drainBuffers();
}

// ---- admission ----------------------------------------------------------

paBlobReadSlot* paBlobReader::acquireSlot()
{
    paBlobReadSlot* slot = tryAcquireSlot(0);
    if (!slot)
        paFatal("the blob reader has no free request slot (%d in use)", m_slotCount);
    return slot;
}

paBlobReadSlot* paBlobReader::tryAcquireSlot(int32_t keepFree)
{
    int32_t index;
    {
        plat::ScopedLock lock(*m_freeLock);
        if (m_freeCount <= keepFree)
            return nullptr;
        index = m_freeSlots[--m_freeCount];
    }
    // The low 8 bits hold the index; a sequence that would make token 0 is skipped.
    uint32_t sequence;
    // Index 3 with sequence 5 gives token 3 + 5 * 256 = 1283. A reused slot gets another sequence,
    // so an old token no longer matches it. Only the low 24 bits of the sequence survive the
    // shift, hence the mask.
    do
        sequence = uint32_t(plat::interlockedIncrement(&m_sequence));
    while ((sequence & 0xFFFFFFu) == 0);
    // Pollers of older tokens may read token, done and failedToken meanwhile;
    // those change only atomically.
    paBlobReadSlot* slot = &m_slots[index];
    slot->completionJob = nullptr;
    slot->tag = 0;
    slot->destA = nullptr;
    slot->destB = nullptr;
    slot->rangeSize = 0;
    slot->rangeOffset = 0;
    slot->continued = false;
    plat::atomicStore(&slot->done, false);
    slot->priority = false;
    slot->isMarker = false;
    slot->entry = nullptr;
    slot->volumeFile = nullptr;
    memset(&slot->parts, 0, sizeof slot->parts);
    slot->path[0] = 0;
    slot->next = nullptr;
    slot->key = 0;
    plat::atomicStore(&slot->failed, 0);
    plat::atomicStore(&slot->releasing, 0);
    // Stored last. Until then the token is 0, so no poll takes the slot for its own while the
    // fields are being reset.
    plat::atomicStore(&slot->token, uint32_t(index) | sequence << 8);
    return slot;
}

uint32_t paBlobReader::admitNew(paBlobReadSlot* slot, bool wakeThread)
{
    // Read now, because once the lock is released the thread can pass a marker and free its slot,
    // which sets the token to 0.
    const uint32_t token = slot->token;
    {
        plat::ScopedLock lock(*m_queueLock);
        // Checked under the lock, so that nothing joins a stopped package reader's queues.
        if (m_kind == kPackage && plat::atomicLoad(&m_stopped)) {
            // Token 0 tells the caller there is no request. The free lock is taken inside the
            // queue lock here and in stop(); taking them in the reverse order elsewhere would risk
            // a deadlock.
            releaseSlot(slot);
            return 0;
        }
        paBlobReadSlot** cell = m_incoming.pushBack();
        if (!cell)
            paFatal("the blob reader cannot grow its incoming list");
        *cell = slot;
    }
    if (wakeThread)
        m_wake.signal();
    return token;
}

paBlobReadSlot* paBlobReader::acquireRequest(void* destA, void* destB, bool priority, uint32_t rangeSize,
                                             int64_t rangeOffset)
{
    paBlobReadSlot* slot = acquireSlot();
    slot->destA = destA;
    slot->destB = destB;
    slot->priority = priority;
    slot->rangeSize = rangeSize;
    slot->rangeOffset = rangeOffset;
    return slot;
}

uint32_t paBlobReader::enqueue(const paBlobEntry* entry, void* destA, void* destB, bool priority,
                               paFile* volumeFile, uint32_t rangeSize, int64_t rangeOffset)
{
    paBlobReadSlot* slot = acquireRequest(destA, destB, priority, rangeSize, rangeOffset);
    slot->entry = entry;
    slot->volumeFile = volumeFile;
    slot->key = uint64_t(entry->parts.offsetA) + uint64_t(rangeOffset);
    return admitNew(slot, true);
}

uint32_t paBlobReader::enqueueFile(const char* path, const paBlobParts& parts, void* destA, void* destB,
                                   bool priority, uint32_t rangeSize, int64_t rangeOffset)
{
    if (strlen(path) >= sizeof(paBlobReadSlot::path))
        return 0;
    paBlobReadSlot* slot = acquireRequest(destA, destB, priority, rangeSize, rangeOffset);
    strcpy(slot->path, path);
    slot->parts = parts;
    slot->key = parts.offsetA;
    return admitNew(slot, true);
}

uint32_t paBlobReader::enqueueSync()
{
    paBlobReadSlot* slot = acquireSlot();
    slot->isMarker = true;
    return admitNew(slot, false);
}

bool paBlobReader::tryEnqueueUnpolledSync()
{
    // Leaves the last slot to callers that go through acquireSlot(), for whom an empty table is
    // fatal.
    paBlobReadSlot* slot = tryAcquireSlot(1);
    if (!slot)
        return false;
    slot->isMarker = true;
    // Nobody polls this marker, so the thread is woken to pass it and give the slot back.
    admitNew(slot, true);
    return true;
}

void paBlobReader::releaseSlot(paBlobReadSlot* slot)
{
    const int32_t index = int32_t(slot - m_slots);
    // Must come before the token is cleared: a poll that finds another token in the slot looks at
    // failedToken to learn how its request ended.
    if (plat::atomicLoad(&slot->failed))
        plat::atomicStore(&slot->failedToken, slot->token);
    slot->completionJob = nullptr;
    plat::atomicStore(&slot->releasing, 0);
    plat::atomicStore(&slot->token, 0u);
    plat::ScopedLock lock(*m_freeLock);
    m_freeSlots[m_freeCount++] = index;
}

void paBlobReader::admit()
{
    // Runs under m_queueLock. With a normal request, a marker, a second normal request and a
    // priority request incoming, the first two enter the normal queue, the last enters the
    // priority queue, and the third moves to index 0 of the incoming list, where it waits until
    // the marker is taken. Held slots keep their order.
    int32_t kept = 0;
    const int32_t n = m_incoming.getCount();
    for (int32_t i = 0; i < n; ++i) {
        paBlobReadSlot* slot = m_incoming[i];
        if (slot->priority && !slot->isMarker) {
            m_priorityQueue.insert(slot);
        } else if (!m_markerPending) {
            if (slot->isMarker)
                m_markerPending = true;
            m_normalQueue.insert(slot);
        } else {
            m_incoming[kept++] = slot;
        }
    }
    while (m_incoming.getCount() > kept)
        m_incoming.removeAt(m_incoming.getCount() - 1);
}

// ---- status -------------------------------------------------------------

bool paBlobReader::isFinished(uint32_t token, bool* failed)
{
    if (failed)
        *failed = false;
    if (token == 0)
        return true;
    const int32_t index = int32_t(token & 0xFFu);
    if (index >= m_slotCount)
        return true;
    paBlobReadSlot* slot = &m_slots[index];
    if (plat::atomicLoad(&slot->token) != token) {
        if (failed)
            *failed = plat::atomicLoad(&slot->failedToken) == token;
        return true;
    }
    if (!plat::atomicLoad(&slot->done))
        return false;
    // done is set after completionJob; the request is complete once that job
    // (queued behind every chunk job of the request's tag) has run.
    CJob* completion = slot->completionJob;
    // A null completion means no chunk job is left to wait for, so done alone settles it.
    if (completion && completion->getState() != CJob::kDone)
        return false;
    // Only one poll frees the slot; the others see it live until it is free.
    if (plat::interlockedCompareExchange(&slot->releasing, 1, 0) != 0)
        return false;
    // Done already (checked above); only this poll gives it back.
    if (completion)
        m_jobManager->deleteJob(completion);
    // Read after the chunk jobs have ended, as they are given this flag's address, and before
    // releaseSlot(), after which the slot may belong to another request.
    if (failed)
        *failed = plat::atomicLoad(&slot->failed) != 0;
    releaseSlot(slot);
    return true;
}

int32_t paBlobReader::getStatus(uint32_t token)
{
    if (token == 0)
        return kBlobCancelled;
    bool failed;
    if (!isFinished(token, &failed))
        return kBlobInProgress;
    return failed || isStopped() ? kBlobCancelled : kBlobDone;
}

void paBlobReader::stop()
{
    plat::ScopedLock lock(*m_queueLock);
    // Set under the lock that admitNew() takes, so no slot enters a package reader's queues after
    // they are emptied. A slot being served is in no queue and is left to serve().
    plat::atomicStore(&m_stopped, 1);
    for (paBlobReadSlot* slot : m_incoming)
        releaseSlot(slot);
    m_incoming.clear();
    paBlobReadQueue* queues[2] = {&m_normalQueue, &m_priorityQueue};
    for (paBlobReadQueue* queue : queues) {
        for (paBlobReadSlot* slot = queue->head; slot;) {
            paBlobReadSlot* next = slot->next;
            releaseSlot(slot);
            slot = next;
        }
        queue->clear();
    }
    m_markerPending = false;
}

bool paBlobReader::isStopped() const
{
    return plat::atomicLoad(&m_stopped) != 0;
}

int32_t paBlobReader::getFreeSlotCount()
{
    plat::ScopedLock lock(*m_freeLock);
    return m_freeCount;
}

int64_t paBlobReader::getChunkJobCount() const
{
    return plat::atomicLoad(&m_chunkJobCount);
}

// ---- the thread ---------------------------------------------------------

void paBlobReader::threadMain(void* self)
{
    static_cast<paBlobReader*>(self)->run();
}

void paBlobReader::run()
{
    // The lock covers only the choice of a slot; reading happens outside it, so callers can queue
    // requests during a long read.
    while (plat::atomicLoad(&m_running)) {
        paBlobReadSlot* slot = nullptr;
        bool idle;
        {
            plat::ScopedLock lock(*m_queueLock);
            idle = m_incoming.getCount() == 0 && m_priorityQueue.count == 0 && m_normalQueue.count == 0;
            if (!idle) {
                admit();
                slot = m_priorityQueue.take();
                if (!slot)
                    slot = m_normalQueue.take();
                if (slot && slot->isMarker)
                    m_markerPending = false;
            }
        }
        if (idle) {
            m_wake.wait();
            continue;
        }
        if (!slot)
            continue;
        if (slot->isMarker) {
            // Clearing the token is what completes a marker: its next poll finds another token and
            // no recorded failure, and so takes it as finished.
            releaseSlot(slot);
            continue;
        }
        if (!serve(slot))
            break;
    }
    drainBuffers();
}

bool paBlobReader::serve(paBlobReadSlot* slot)
{
    const paBlobParts& parts = partsOf(slot);
    // A package request reads from a volume file that stays open; a folder request opens its own
    // file and closes it once the parts are read.
    paFile* file = slot->volumeFile;
    if (m_kind == kFolder)
        file = m_fileSystem->open(slot->path, 0, paFileSystem::kModeRead);

    // A record that does not fit its file fails its own request; a short read
    // inside the file is what stops the package reader.
    PartResult result = file && paBlobPartsFit(parts, file->size()) ? kPartOk : kPartFailed;
    // A part without a destination is not read (the typed loaders want part A only).
    if (result == kPartOk && slot->destA)
        result = readPart(slot, file, parts.offsetA, parts.storedSizeA, parts.sizeA, slot->destA, true);
    if (result == kPartOk && parts.sizeB != 0 && slot->destB)
        result = readPart(slot, file, parts.offsetB, parts.storedSizeB, parts.sizeB, slot->destB,
                          m_kind == kPackage);
    if (m_kind == kFolder && file)
        paFile::close(file);

    if (result == kPartShortRead && m_kind == kPackage) {
        // The volume is unreadable: nothing more is read from this source. The
        // request's chunk jobs may still write into its buffers; wait for them
        // before its slot goes back.
        drainBuffers();
        plat::interlockedExchange(&slot->failed, 1);
        stop();
        releaseSlot(slot);
        return false;
    }
    // The failure stays with this request. Chunk jobs already pushed for it may still be running,
    // so it goes through finishRequest() like a good one.
    if (result != kPartOk)
        plat::interlockedExchange(&slot->failed, 1);
    finishRequest(slot);
    return true;
}

void paBlobReader::finishRequest(paBlobReadSlot* slot)
{
    if (slot->tag != 0) {
        if (m_queue->isClosed()) {
            // Nothing more runs on a closed queue: what was pushed before
            // runs out here, and the request ends without a completion job.
            drainBuffers();
            plat::interlockedExchange(&slot->failed, 1);
        } else {
            // The notify job is pushed behind a sync on the request's tag, tag 3 giving mask 8, so
            // that it runs after the chunk jobs.
            m_queue->pushSyncMask(1u << slot->tag);
            slot->completionJob = m_queue->tryPushNotifyJob(slot->tag);
            // Every record held elsewhere (scripts can hold them all): the
            // request's chunk jobs are waited for here instead.
            if (!slot->completionJob)
                drainBuffers();
        }
    }
    plat::atomicStore(&slot->done, true);
}

// ---- reading parts ------------------------------------------------------

paBlobReader::PartResult paBlobReader::readPart(paBlobReadSlot* slot, paFile* file, uint32_t offset,
                                                uint32_t storedSize, uint32_t size, void* dest, bool applyRange)
{
    // Equal sizes mean the part is stored raw; a different stored size means it is packed.
    if (storedSize != size)
        return readPacked(slot, file, offset, storedSize, size, static_cast<uint8_t*>(dest));
    int64_t position = offset;
    uint32_t n = storedSize;
    if (applyRange && slot->rangeSize != 0) {
        position += slot->rangeOffset;
        n = slot->rangeSize;
    }
    if (n == 0)
        return kPartOk;
    // A range may reach beyond its part but not beyond the file.
    if (position < 0 || position + int64_t(n) > file->size())
        return kPartFailed;
    // The range was tested against the file's size, so failing here means the file itself cannot
    // be read, which is a short read and not a bad record.
    if (!file->seek(position, paFileSystem::kSeekBegin) || file->read(dest, n) != n)
        return kPartShortRead;
    return kPartOk;
}

paBlobReader::PartResult paBlobReader::readPacked(paBlobReadSlot* slot, paFile* file, uint32_t offset,
                                                  uint32_t storedSize, uint32_t size, uint8_t* dest)
{
    Staging& staging = *m_staging;
    staging.tableRead = false;
    staging.pendingChunks = 0;
    staging.chunkIndex = 0;
    slot->continued = false;

    uint32_t read = 0;
    uint32_t written = 0;
    while (read < storedSize) {
        if (staging.buffers[staging.current].used == kBlobStagingSize)
            switchBuffers();
        Staging::Buffer& buffer = staging.buffers[staging.current];
        const uint32_t room = kBlobStagingSize - buffer.used;
        const uint32_t n = storedSize - read < room ? storedSize - read : room;
        const uint32_t pieceStart = buffer.used;
        if (!file->seek(int64_t(offset) + read, paFileSystem::kSeekBegin) ||
            file->read(buffer.data + pieceStart, n) != n)
            return kPartShortRead;
        buffer.used += n;
        read += n;
        // After the first piece the buffer starts with what was carried over.
        const uint32_t from = slot->continued ? 0 : pieceStart;
        slot->continued = true;
        if (!parse(slot, buffer.data + from, buffer.used - from, dest, size, &written, read == storedSize))
            return kPartFailed;
    }
    // Every chunk present and the unpacked sizes adding up to the part's size.
    if (!staging.tableRead || staging.pendingChunks != 0 || written != size)
        return kPartFailed;
    return kPartOk;
}

bool paBlobReader::parse(paBlobReadSlot* slot, const uint8_t* bytes, uint32_t n, uint8_t* dest, uint32_t size,
                         uint32_t* written, bool lastPiece)
{
    Staging& staging = *m_staging;
    uint32_t pos = 0;
    // The rest from pos is short of a whole table or chunk: it waits for the
    // next piece (on the last piece the part ends short, and fails).
    const auto waitForMore = [&] {
        if (!lastPiece)
            carryOver(bytes + pos, n - pos);
        return true;
    };
    if (!staging.tableRead) {
        if (n - pos < 4)
            return waitForMore();
        const uint32_t count = readU32(bytes + pos);
        // Checked before the size of the table is computed from it and before chunkTable is
        // filled. A count of 3 makes a table of 4 + 12 = 16 bytes, with the first chunk right
        // behind it.
        if (count < 1 || count > kBlobMaxChunks)
            return false;
        if (n - pos < 4 + 4 * count)
            return waitForMore();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t stored = readU32(bytes + pos + 4 + 4 * i);
            if (stored < kBlobChunkPrefix || stored > kBlobStagingSize)
                return false;
            staging.chunkTable[i] = stored;
        }
        staging.tableRead = true;
        staging.pendingChunks = count;
        staging.chunkIndex = 0;
        pos += 4 + 4 * count;
    }
    while (staging.pendingChunks > 0) {
        const uint32_t stored = staging.chunkTable[staging.chunkIndex];
        if (n - pos < stored)
            return waitForMore();
        const uint32_t unpacked = readU32(bytes + pos);
        // Job buffers hold int32 sizes.
        if (unpacked > size - *written || unpacked > uint32_t(INT32_MAX))
            return false;
        // A chunk larger than its contents by just the prefix is stored raw and copied at once;
        // any other goes to a job. The sum is taken in 64 bits so that it cannot wrap.
        if (uint64_t(stored) == uint64_t(unpacked) + kBlobChunkPrefix)
            memcpy(dest + *written, bytes + pos + kBlobChunkPrefix, unpacked);
        else
            pushChunkJob(slot, bytes + pos + kBlobChunkPrefix, stored - kBlobChunkPrefix, dest + *written, unpacked);
        *written += unpacked;
        --staging.pendingChunks;
        ++staging.chunkIndex;
        pos += stored;
    }
    return true;
}

// ---- staging ------------------------------------------------------------

void paBlobReader::carryOver(const uint8_t* bytes, uint32_t n)
{
    // The switch empties only the other buffer, so the tail in the old one can still be copied. A
    // split chunk becomes contiguous once the next piece is read in behind it.
    switchBuffers();
    Staging::Buffer& buffer = m_staging->buffers[m_staging->current];
    memcpy(buffer.data, bytes, n);
    buffer.used = n;
}

void paBlobReader::switchBuffers()
{
    m_staging->current ^= 1;
    // Waits for jobs still reading this buffer, which holds the reader back when unpacking is
    // slower than reading.
    drainBuffer(m_staging->current);
}

void paBlobReader::deleteFinishedJobs(int32_t index)
{
    paGrowArray<CJob*>& jobs = m_staging->buffers[index].jobs;
    int32_t finished = 0;
    // Stops at the first unfinished job: done, done, running, done deletes two and keeps the last
    // two.
    while (finished < jobs.getCount() && jobs[finished]->getState() == CJob::kDone)
        m_jobManager->deleteJob(jobs[finished++]);
    for (int32_t i = 0; i < finished; ++i)
        jobs.removeAt(0);
}

void paBlobReader::drainBuffer(int32_t index)
{
    Staging::Buffer& buffer = m_staging->buffers[index];
    while (buffer.jobs.getCount() > 0) {
        // Walked from the back, so removing an entry does not shift those still to be looked at.
        for (int32_t i = buffer.jobs.getCount() - 1; i >= 0; --i)
            if (buffer.jobs[i]->getState() != CJob::kInFlight) {
                m_jobManager->deleteJob(buffer.jobs[i]);
                buffer.jobs.removeAt(i);
            }
        if (buffer.jobs.getCount() > 0)
            plat::sleepMilliseconds(0);
    }
    buffer.used = 0;
}

void paBlobReader::drainBuffers()
{
    drainBuffer(0);
    drainBuffer(1);
}

void paBlobReader::pushChunkJob(paBlobReadSlot* slot, const uint8_t* input, uint32_t inputSize, uint8_t* output,
                                uint32_t outputSize)
{
    Staging& staging = *m_staging;
    paGrowArray<CJob*>& jobs = staging.buffers[staging.current].jobs;
    deleteFinishedJobs(staging.current);
    while (jobs.getCount() >= kMaxBufferJobs)
        retireOldestJob(m_jobManager, jobs);
    // Many tiny chunks must not empty the record pool that every subsystem shares.
    while (m_jobManager->getFreeJobCount() < kJobReserve) {
        // Jobs of the other buffer are older and likelier to be finished, so they are waited for
        // first. When neither buffer holds a job, waiting can free no record and the loop ends.
        const int32_t other = staging.current ^ 1;
        deleteFinishedJobs(other);
        paGrowArray<CJob*>& oldest = staging.buffers[other].jobs.getCount() > 0 ? staging.buffers[other].jobs : jobs;
        if (oldest.getCount() == 0)
            break;
        retireOldestJob(m_jobManager, oldest);
    }
    if (m_queue->isClosed()) {
        plat::interlockedExchange(&slot->failed, 1);
        return;
    }

    CJob* job = m_jobManager->tryCreateJob();
    if (!job) {
        // Every record is held elsewhere (scripts can hold them all): the
        // request fails rather than the program.
        if (plat::interlockedExchange(&slot->failed, 1) == 0)
            paLogLine("blob reader: every job record is in use; a request fails");
        return;
    }
    // The job holds the address of the slot's flag, so the slot must not be freed before the job
    // has ended.
    job->setTypeWithParam(&g_blobDecompressionJobType, reinterpret_cast<paJobWord>(&slot->failed));
    if (job->addInput(const_cast<uint8_t*>(input), int32_t(inputSize)) < 0 ||
        job->addOutput(output, int32_t(outputSize)) < 0)
        paFatal("a blob chunk of %u bytes does not fit a job", inputSize);
    // One tag serves the chunk jobs of both parts of a request. The fifth request with jobs gets
    // the first one's tag again, and its completion may then wait for the jobs of both.
    if (slot->tag == 0) {
        slot->tag = staging.tags[staging.nextTag];
        staging.nextTag = (staging.nextTag + 1) % 4;
    }
    m_queue->pushJob(job, slot->tag);
    CJob** cell = jobs.pushBack();
    if (!cell)
        paFatal("a blob staging buffer cannot grow its job list");
    *cell = job;
    plat::interlockedIncrement(&m_chunkJobCount);
}
