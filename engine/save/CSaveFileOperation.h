#pragma once
// One asynchronous operation on ".SAV" files (paSaveFileFormat.h): write,
// read with the CRC checked, delete, or list the saves with the next free
// name. Each runs once, on a thread of its own ("AsyncSave", "AsyncLoad",
// "AsyncDelete", "GetFileList", 64 KB stacks), and reports through a status
// word that the main thread polls:
//   0 idle, 1 running, 2 done, 4 no file, 5 corrupt, 8 unsupported version,
//   13 failed.
// The worker stores the status last, with release; the poller loads it with
// acquire, and the results (entries, names, the read buffer) are read only
// once it has left 1.
//
// A write never costs the old save: the header and payload go to
// "<name>.SAV.tmp" (made exclusively; a stale one a crash left is removed
// first), which is flushed, closed, renamed over "<name>.SAV" and its
// folder flushed, every step checked. A failure removes the temporary file,
// leaves the old save as it was and ends with 13 (isDiskFull tells a full
// disk apart).
//
// Save names are case-insensitive, as the platform the format comes from has
// them: a read, write or delete of a name uses the file whose name matches
// without regard to case when there is no exact one, and the next free name
// counts taken names likewise. A name that is not a plain file name
// (paIsValidSaveName) ends the operation at once with 13.
//
// The record is counted: its reader or writer holds it, and so does each task
// that polls it, so a task outlives the object it reports on safely. All
// calls but the worker's are made on one thread (the main thread).
#include "engine/core/containers/paGrowArray.h"
#include "engine/save/CSaveListEntry.h"
#include "engine/save/paSaveFileFormat.h"
#include "platform/fs/file.h"

#include <atomic>
#include <cstdint>

class CSaveDescriptor;
class paThread;

// The points of an operation at which a test hook is called.
enum class paSaveStep : int32_t {
    kStart,        // every operation, on its thread before any file work (the answer is ignored)
    kBeforeCreate, // a write, before the temporary file is made
    kMidPayload,   // after the header and half of the payload
    kBeforeFlush,  // the payload is written, not yet flushed
    kBeforeRename, // flushed and closed
    kAfterRename,  // renamed, the folder not yet flushed
};
// Answers the error to inject into a write at the step (FileError::None: go on).
using paSaveHook = plat::FileError (*)(paSaveStep step);
// Installs the hook (null: none); returns the previous one. For tests.
paSaveHook paSetSaveHook(paSaveHook hook);

class CSaveFileOperation {
public:
    enum Status : int32_t {
        kIdle = 0,
        kRunning = 1,
        kDone = 2,
        kNoFile = 4,
        kCorrupt = 5,
        kUnsupportedVersion = 8,
        kFailed = 13,
    };

    // A new record, held once by its maker.
    static CSaveFileOperation* create();
    void hold();
    // The last drop destroys the record, waiting for a running thread.
    void drop();

    // Each start copies what it needs from the descriptor, returns false and
    // does nothing when the record has already run an operation (the status
    // is not 0), else starts its thread and returns true. A write takes the
    // descriptor's texts, time and version; the payload must stay as it is
    // until the status leaves 1.
    bool startWrite(const CSaveDescriptor& descriptor, const void* data, int32_t size);
    // Reads the payload into the buffer, at most capacity bytes; no buffer
    // ends the read with 13.
    bool startRead(const CSaveDescriptor& descriptor, void* buffer, int32_t capacity);
    bool startDelete(const CSaveDescriptor& descriptor);
    // The descriptor's save name is the prefix (empty: every save).
    bool startListing(const CSaveDescriptor& descriptor);
    // From 0, status 2 without touching any file; false otherwise.
    bool markDone();
    // Waits for a running thread.
    void waitForThread();

    int32_t getStatus() const { return m_status.load(std::memory_order_acquire); }
    // After a failed write: whether the disk (or the user's quota) was full.
    bool isDiskFull() const;
    // The listing's entries, in the listing's order (by name, without regard
    // to case); none while the operation runs.
    int32_t getEntryCount() const;
    // False (the entry untouched) for an index outside the entries.
    bool getEntry(int32_t index, CSaveListEntry* entry) const;
    // The three digits of the first number from 000 whose name is free, or
    // "" when all 1,000 are taken or the prefix leaves no room for them.
    const char* getNextFreeName() const;
    // The save name of the operation (the prefix of a listing); "" while it runs.
    const char* getSaveName() const;

private:
    enum class Kind : int32_t { kNone, kWrite, kRead, kDelete, kListing };
    struct ListRecord {
        char fileName[256];
        char subTitle[kSaveSubTitleSize + 1];
        char description[kSaveDescriptionSize + 1];
        char privateData[kSavePrivateDataSize + 1];
        int64_t saveTime;
    };

    CSaveFileOperation() = default;
    ~CSaveFileOperation();
    CSaveFileOperation(const CSaveFileOperation&) = delete;
    CSaveFileOperation& operator=(const CSaveFileOperation&) = delete;

    // The common part of the starts: false when the record ran before; true
    // with the status already final when the descriptor cannot be used.
    bool prepare(Kind kind, const CSaveDescriptor& descriptor);
    bool finishImmediately(int32_t status, const char* why);
    void launch(const char* threadName);
    static void threadMain(void* self);
    int32_t runWrite();
    int32_t runRead();
    int32_t runDelete();
    int32_t runListing();
    bool readListRecord(const char* path, const char* name);

    uint32_t m_version = 0;
    char m_folderPattern[255] = {};
    char m_saveName[255] = {};
    char m_subTitle[kSaveSubTitleSize] = {};
    char m_description[kSaveDescriptionSize] = {};
    char m_privateData[kSavePrivateDataSize] = {};
    int64_t m_saveTime = 0;
    paGrowArray<ListRecord> m_entries{-1};
    void* m_data = nullptr;
    int32_t m_dataSize = 0;
    char m_nextFreeName[4] = {};
    std::atomic<int32_t> m_status{kIdle};
    bool m_diskFull = false;
    Kind m_kind = Kind::kNone;
    paThread* m_thread = nullptr;
    int32_t m_holders = 1;
};
