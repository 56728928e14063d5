#pragma once
// The reader behind a blob source: a fixed pool of request slots, admitted
// from any thread and served on the reader's own thread "Blob Read".
//
// Normal requests are kept sorted by file offset and served in ascending
// sweeps; priority requests overtake them; a synchronisation marker holds
// every normal request admitted after it until every normal request admitted
// before it has been read. Raw parts are read straight into the caller's
// memory; packed parts go through two staging buffers whose LZMA chunks are
// unpacked while the thread reads on.
//
// Two variants share the logic: the package reader reads from the package
// set's open volume files, the folder reader opens each loose blob file by
// path. A part whose destination is null is not read. A record whose parts do
// not lie inside their file, or claim more than their stored bytes can unpack
// to, fails only its request; a short read inside the file stops the package
// reader for good (in the folder reader it fails only its request). A packed
// part whose chunk table, chunk sizes or unpacked sizes do not fit its part,
// or whose chunk does not unpack, fails its request too; failed requests
// report cancelled, never done.
#include "engine/asset/blob/paBlobFormat.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/threads/paEvent.h"
#include "engine/core/threads/paThread.h"

#include <cstdint>

class CJob;
class CJobManager;
class CJobQueue;
class paFile;
class paFileSystem;

namespace plat {
class CriticalSection;
}

struct paBlobReadSlot {
    CJob* completionJob;     // runs after the request's chunk jobs; null when it pushed none
    int32_t tag;             // job tag taken by the first chunk job, 0 when none
    void* destA;
    void* destB;
    uint32_t token;          // 0 when the slot is free
    uint32_t rangeSize;
    int64_t rangeOffset;
    bool continued;          // the part being read has had its first piece parsed
    bool done;
    bool priority;
    bool isMarker;
    const paBlobEntry* entry; // package reader
    paFile* volumeFile;       // package reader
    paBlobParts parts;        // folder reader: the loose file's record
    char path[256];           // folder reader
    paBlobReadSlot* next;     // link in a read queue
    uint64_t key;             // sort key in a read queue
    int32_t failed;           // set by the thread or a chunk job when the request fails
    int32_t releasing;        // claimed by the poll that frees the slot
    uint32_t failedToken;     // the last token of this slot that ended failed
};

// A singly linked list in ascending key order with a sweep cursor.
struct paBlobReadQueue {
    paBlobReadSlot* head = nullptr;
    int32_t count = 0;
    paBlobReadSlot** cursor = &head; // the link from which the next request is taken
    int64_t lastServed = 0;

    void insert(paBlobReadSlot* slot);
    paBlobReadSlot* take();
    void clear();
};

class paBlobReader {
public:
    enum Kind { kPackage, kFolder };
    static constexpr int32_t kDefaultSlots = 256;

    // The folder reader opens loose files through fileSystem. Starts no thread.
    paBlobReader(Kind kind, CJobManager* jobManager, paFileSystem* fileSystem, int32_t slotCount);
    ~paBlobReader();
    paBlobReader(const paBlobReader&) = delete;
    paBlobReader& operator=(const paBlobReader&) = delete;

    void startThread();

    // Package reader: a request for an index entry in an open volume.
    uint32_t enqueue(const paBlobEntry* entry, void* destA, void* destB, bool priority, paFile* volumeFile,
                     uint32_t rangeSize, int64_t rangeOffset);
    // Folder reader: a request for a loose file and its part record.
    uint32_t enqueueFile(const char* path, const paBlobParts& parts, void* destA, void* destB, bool priority,
                         uint32_t rangeSize, int64_t rangeOffset);
    // A marker; taken up at the thread's next wake-up (it wakes nobody). A
    // stopped package reader admits none and answers 0.
    uint32_t enqueueSync();
    // A marker nobody polls (a script's): it wakes the thread, which gives its
    // slot back once it has passed it, not at some later read. False, with
    // nothing queued, when fewer than two slots are free: the last one is
    // left for a read, whose want of a slot is a fatal stop.
    bool tryEnqueueUnpolledSync();
    // True when the token's request is finished: read, and its completion job
    // (behind its chunk jobs) has run. The first call that finds a live request
    // finished frees its slot; a token whose slot is free or reused counts as
    // finished. *failed (optional) tells whether it ended failed.
    bool isFinished(uint32_t token, bool* failed = nullptr);
    // The paBlobStatus of a token as a blob source reports it: isFinished, and
    // cancelled for token 0, a failed request or a stopped reader.
    int32_t getStatus(uint32_t token);
    // Ends every request not yet read; from then on the package reader admits
    // nothing.
    void stop();
    bool isStopped() const;
    // Ends the thread and waits for all chunk work.
    void shutdown();

    Kind getKind() const { return m_kind; }
    int32_t getSlotCount() const { return m_slotCount; }
    int32_t getFreeSlotCount();
    // Chunk jobs pushed so far (for tests and statistics).
    int64_t getChunkJobCount() const;

private:
    struct Staging;
    enum PartResult { kPartOk, kPartFailed, kPartShortRead };

    static void threadMain(void* self);
    void run();
    paBlobReadSlot* acquireSlot();
    // Null when fewer than `keepFree` + 1 slots are free.
    paBlobReadSlot* tryAcquireSlot(int32_t keepFree);
    // A slot with the fields every read request has.
    paBlobReadSlot* acquireRequest(void* destA, void* destB, bool priority, uint32_t rangeSize, int64_t rangeOffset);
    uint32_t admitNew(paBlobReadSlot* slot, bool wakeThread);
    void releaseSlot(paBlobReadSlot* slot);
    void admit();
    bool serve(paBlobReadSlot* slot);
    PartResult readPart(paBlobReadSlot* slot, paFile* file, uint32_t offset, uint32_t storedSize, uint32_t size,
                        void* dest, bool applyRange);
    PartResult readPacked(paBlobReadSlot* slot, paFile* file, uint32_t offset, uint32_t storedSize, uint32_t size,
                          uint8_t* dest);
    bool parse(paBlobReadSlot* slot, const uint8_t* bytes, uint32_t n, uint8_t* dest, uint32_t size,
               uint32_t* written, bool lastPiece);
    void carryOver(const uint8_t* bytes, uint32_t n);
    void switchBuffers();
    void drainBuffer(int32_t index);
    void drainBuffers();
    void deleteFinishedJobs(int32_t index);
    void pushChunkJob(paBlobReadSlot* slot, const uint8_t* input, uint32_t inputSize, uint8_t* output,
                      uint32_t outputSize);
    void finishRequest(paBlobReadSlot* slot);

    Kind m_kind;
    CJobManager* m_jobManager;
    CJobQueue* m_queue; // queue 0: the chunk jobs
    paFileSystem* m_fileSystem;
    paGrowArray<paBlobReadSlot*> m_incoming;
    volatile int32_t m_running;
    plat::CriticalSection* m_queueLock;
    paEvent m_wake;
    paThread* m_thread;
    plat::CriticalSection* m_freeLock;
    int32_t* m_freeSlots;
    int32_t m_freeCount;
    volatile int32_t m_sequence;
    paBlobReadSlot* m_slots;
    int32_t m_slotCount;
    paBlobReadQueue m_priorityQueue;
    paBlobReadQueue m_normalQueue;
    Staging* m_staging;
    bool m_markerPending;
    volatile int32_t m_stopped;
    volatile int64_t m_chunkJobCount;
};
