/*
 * Serves the audio kit's file callbacks from the blob source. setUp threads a fixed pool of
 * records into a free list, fileOpen and fileClose take from it and return to it, and
 * fileAsyncRead starts a blob request and notes it in a table. completePendingReads later polls
 * that table and publishes each finished read's result to the kit. One lock guards the free list
 * and the table while the callbacks and the update pass run, so setUp must come before the first
 * open.
 */
#include "engine/sound/detail/paSoundFiles.h"

#include "engine/core/malloc/paMemory.h"
#include "platform/sys/clock.h"
#include "platform/sys/lock.h"

#include <atomic>
#include <cstring>
#include <new>

namespace paSoundFiles {

namespace {

using plat::audio::AsyncReadInfo;
using plat::audio::Result;

// Both pointers are borrowed: the read's info and the handle must stay valid until
// completePendingReads removes the entry.
struct PendingRead {
    paBlobRequest request;
    AsyncReadInfo* info;
    Handle* handle;
};

// The kit may open and close from more than one of its threads, and the
// update thread walks the table while the kit adds to it: one lock serves
// both.
plat::CriticalSection g_lock(8000);
CBlobManager* g_blobs = nullptr;
void* g_pool = nullptr;
void* g_freeList = nullptr;
// The live entries are packed at the front, from 0 to g_pendingCount - 1. Changes are made under
// g_lock; the count is atomic so that it can also be read without the lock.
PendingRead g_pending[kMaxPendingReads];
std::atomic<int32_t> g_pendingCount{0};

// A free record's first word points to the next free one.
constexpr size_t kRecordSize = sizeof(Handle) > sizeof(void*) ? sizeof(Handle) : sizeof(void*);
// Rounds the record size up to a multiple of the pointer alignment so that every record in the
// pool is aligned: with 8-byte alignment, 130 would become 136.
constexpr size_t kRecordStride = (kRecordSize + alignof(void*) - 1) / alignof(void*) * alignof(void*);

} // namespace

int32_t requestStatus(const paBlobRequest& request)
{
    return request.source != nullptr && request.token != 0 ? request.source->getStatus(request.token)
                                                           : int32_t(kBlobCancelled);
}

void setUp(CBlobManager* blobs)
{
    // Frees the pool of an earlier setUp and empties the free list, whose null head becomes the
    // end mark of the new chain.
    release();
    g_blobs = blobs;
    g_pool = paAllocAligned(kRecordStride * kMaxHandles, alignof(void*));
    // Linked from last to first, so the first open takes record 0.
    for (int32_t i = kMaxHandles - 1; i >= 0; --i) {
        void* record = static_cast<uint8_t*>(g_pool) + kRecordStride * size_t(i);
        memcpy(record, &g_freeList, sizeof(void*));
        g_freeList = record;
    }
}

void release()
{
    paFree(g_pool);
    g_pool = nullptr;
    g_freeList = nullptr;
    g_blobs = nullptr;
}

Result fileOpen(const char* name, int unicode, uint32_t* fileSize, void** handle, void** userData)
{
    (void)unicode;
    static const char kStreamed[] = "streamed:";
    // sizeof counts the closing zero, hence the - 1. "streamed:music" is looked up as "music".
    if (name != nullptr && strncmp(name, kStreamed, sizeof kStreamed - 1) == 0)
        name += sizeof kStreamed - 1;
    plat::ScopedLock hold(g_lock);
    // A name that would not fit or that the blob source does not know opens
    // nothing, and a pool with no free record refuses.
    if (name == nullptr || strlen(name) >= sizeof Handle::name || g_blobs == nullptr || !g_blobs->exists(name))
        return plat::audio::kErrFileNotFound;
    if (g_freeList == nullptr)
        return plat::audio::kErrMemory;
    void* record = g_freeList;
    // The link must be read before the Handle is built, because the two share the record's first
    // bytes.
    memcpy(&g_freeList, record, sizeof(void*));
    Handle* h = new (record) Handle{};
    strcpy(h->name, name);
    h->baseOffset = 0;
    h->size = g_blobs->getSize(name);
    *fileSize = h->size;
    *handle = h;
    if (userData != nullptr)
        *userData = nullptr;
    return plat::audio::kOk;
}

Result fileClose(void* handle, void* userData)
{
    (void)userData;
    if (handle == nullptr)
        return plat::audio::kErrInvalidParam;
    plat::ScopedLock hold(g_lock);
    // The link overwrites the start of the name, so the handle must not be used for reads after
    // this.
    memcpy(handle, &g_freeList, sizeof(void*));
    g_freeList = handle;
    return plat::audio::kOk;
}

Result fileAsyncRead(AsyncReadInfo* info, void* userData)
{
    (void)userData;
    Handle* h = static_cast<Handle*>(info->handle);
    const uint64_t position = uint64_t(h->baseOffset) + info->offset;
    uint32_t count = info->sizeBytes;
    // Cuts the read at the end of the file: with size 1000, a read of 200 at 900 becomes 100, and
    // one at 1200 becomes 0. The 64-bit position keeps the sum from wrapping.
    if (position + count >= h->size)
        count = position < h->size ? uint32_t(h->size - position) : 0;
    if (count == 0) {
        // Nothing to fetch, so the read finishes at once without a table entry. The byte count is
        // stored before the release store of the result, so whoever acquires the result also sees
        // the count.
        info->bytesRead.store(0, std::memory_order_relaxed);
        info->result.store(plat::audio::kOk, std::memory_order_release);
        return plat::audio::kOk;
    }
    plat::ScopedLock hold(g_lock);
    const int32_t n = g_pendingCount.load(std::memory_order_relaxed);
    // More reads in flight than the table holds: the kit gets a refusal
    // rather than a lost read.
    if (n == kMaxPendingReads)
        return plat::audio::kErrMemory;
    PendingRead& entry = g_pending[n];
    entry.info = info;
    entry.handle = h;
    entry.request = g_blobs->requestRange(h->name, info->buffer, nullptr, info->priority >= 50, count, int64_t(position));
    // The cut-down count is set in advance, but the result is left alone until
    // completePendingReads stores it; a failed read has its count reset to 0 there.
    info->bytesRead.store(count, std::memory_order_relaxed);
    g_pendingCount.store(n + 1, std::memory_order_release);
    return plat::audio::kOk;
}

// Does not abort anything: it polls until the blob source reports no read of this handle in
// progress. Storing the results stays with completePendingReads.
Result fileAsyncCancel(void* handle, void* userData)
{
    (void)userData;
    for (;;) {
        bool waiting = false;
        {
            // The inner block releases the lock before the sleep, so opens, reads and the update
            // pass can go on between polls.
            plat::ScopedLock hold(g_lock);
            const int32_t n = g_pendingCount.load(std::memory_order_relaxed);
            for (int32_t i = 0; i < n && !waiting; ++i)
                waiting = g_pending[i].handle == handle && requestStatus(g_pending[i].request) == kBlobInProgress;
        }
        if (!waiting)
            return plat::audio::kOk;
        plat::sleepMilliseconds(1);
    }
}

void completePendingReads()
{
    // A cheap test without the lock for the common idle pass; the count is read again once the
    // lock is held.
    if (g_pendingCount.load(std::memory_order_acquire) <= 0)
        return;
    plat::ScopedLock hold(g_lock);
    int32_t n = g_pendingCount.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < n;) {
        const int32_t status = requestStatus(g_pending[i].request);
        // The index moves on only past reads still in progress. Removing an entry shifts the next
        // one into its place: with A, B, C and A done, B lands in slot 0 and is looked at next.
        if (status == kBlobInProgress) {
            ++i;
            continue;
        }
        AsyncReadInfo* info = g_pending[i].info;
        if (status == kBlobDone) {
            const Handle* h = g_pending[i].handle;
            info->result.store(h->baseOffset == h->size ? plat::audio::kErrFileEof : plat::audio::kOk,
                               std::memory_order_release);
        } else {
            // Covers every status other than done or in progress, including a request that never
            // started, so such a read ends in an error instead of waiting for ever.
            info->bytesRead.store(0, std::memory_order_relaxed);
            info->result.store(plat::audio::kErrFileDiskEjected, std::memory_order_release);
        }
        memmove(&g_pending[i], &g_pending[i + 1], sizeof(PendingRead) * size_t(n - i - 1));
        --n;
    }
    g_pendingCount.store(n, std::memory_order_release);
}

int32_t pendingReadCount() { return g_pendingCount.load(std::memory_order_acquire); }

} // namespace paSoundFiles
