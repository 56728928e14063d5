/*
 * Runs one save-file job on a worker thread and lets the caller poll for its outcome. A start call
 * goes through prepare, which copies the name and folder and moves the status from kIdle to
 * kRunning; launch then makes the thread, and threadMain picks the run method for the kind. The
 * worker fills plain members and stores the final status last, so the accessors look at the status
 * before they touch those members. Rejected input gets its final status inside the start call,
 * without a thread. The worker must be joined before the record is freed.
 */
#include "engine/save/CSaveFileOperation.h"

#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/threads/paThread.h"
#include "engine/save/CSaveDescriptor.h"
#include "platform/sys/lock.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kThreadStack = 64 * 1024;
// A folder pattern (254 characters), a name, ".SAV.tmp" and the terminator.
constexpr int32_t kPathCapacity = 520;

std::atomic<paSaveHook> g_hook{nullptr};

// Writes and deletes of one program take turns: two writers of one name
// would otherwise share its temporary file.
plat::CriticalSection g_fileChanges;

// Holds the lock for a scope, so the early returns in runWrite and runDelete release it as well.
struct FileChangeLock {
    FileChangeLock() { g_fileChanges.enter(); }
    ~FileChangeLock() { g_fileChanges.leave(); }
};

// Copies the text cut to size - 1 characters, always terminated.
void copyCut(char* out, int32_t size, const char* text)
{
    // strnlen stops at size - 1: with size 255, a text of 300 characters keeps 254 and is
    // terminated at index 254. The size must be at least 1, or size - 1 would turn into a huge
    // size_t.
    const size_t length = strnlen(text, size_t(size - 1));
    memcpy(out, text, length);
    out[length] = 0;
}

// out = the parts joined; false when they do not fit.
bool joinPath(char* out, const char* a, const char* b, const char* c)
{
    const int written = snprintf(out, kPathCapacity, "%s%s%s", a, b, c);
    // snprintf returns the length the whole text needs, without the terminator, so 519 fits and
    // 520 means the text was cut.
    return written >= 0 && written < kPathCapacity;
}

bool equalsNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool startsWithNoCase(const char* text, const char* prefix, size_t prefixLength)
{
    return strncasecmp(text, prefix, prefixLength) == 0;
}

bool endsWithSav(const char* name, size_t length) { return length >= 4 && equalsNoCase(name + length - 4, ".SAV"); }

// folder + the file's name: the exact name when such an entry exists, else
// the first of the folder's listing (by name without regard to case) that
// matches it without regard to case, else the exact name.
bool resolvePath(const char* folder, const char* fileName, char* out)
{
    if (!joinPath(out, folder, fileName, ""))
        return false;
    if (plat::getFileAttributes(out, nullptr))
        return true;
    char pattern[kPathCapacity];
    if (!joinPath(pattern, folder, "*", ""))
        return true;
    plat::FindRecord record;
    plat::FindSearch* search = plat::findFirstFile(pattern, &record);
    bool found = false;
    for (bool more = search != nullptr; more && !found;) {
        found = !record.isDirectory && equalsNoCase(record.name, fileName);
        if (!found) // the record must stay the match
            more = plat::findNextFile(search, &record);
    }
    if (search)
        plat::findClose(search);
    // With no match, out still holds the exact name: a write creates that file, while a read or
    // delete fails when it tries to use it. With a match the path takes the entry's own spelling,
    // so "slot1.SAV" can lead to "Slot1.SAV".
    return !found || joinPath(out, folder, record.name, "");
}

// The step's injected error, if a test hook asks for one.
plat::FileError injected(paSaveStep step)
{
    // Loaded once into a local, so a swap to null between the test and the call cannot lead to a
    // null call.
    const paSaveHook hook = g_hook.load(std::memory_order_acquire);
    return hook ? hook(step) : plat::FileError::None;
}

} // namespace

paSaveHook paSetSaveHook(paSaveHook hook)
{
    return g_hook.exchange(hook, std::memory_order_acq_rel);
}

CSaveFileOperation* CSaveFileOperation::create()
{
    return new (paAllocObject(sizeof(CSaveFileOperation), nullptr, "a save operation")) CSaveFileOperation();
}

CSaveFileOperation::~CSaveFileOperation()
{
    waitForThread();
}

void CSaveFileOperation::hold()
{
    ++m_holders;
}

void CSaveFileOperation::drop()
{
    if (--m_holders > 0)
        return;
    // The destructor is called by hand because the memory came from paAllocObject, and it may
    // block until the worker ends. Nothing may touch the record after this.
    this->~CSaveFileOperation();
    paFree(this);
}

void CSaveFileOperation::waitForThread()
{
    // Null when nothing was launched or an earlier call already joined, so repeated calls are
    // harmless: CSaveReader::dispose waits here, and the destructor does so again.
    if (!m_thread)
        return;
    m_thread->~paThread(); // joins it
    paFree(m_thread);
    m_thread = nullptr;
}

bool CSaveFileOperation::isDiskFull() const
{
    // The status is tested first: its acquire load makes the worker's m_diskFull visible, and with
    // a status other than kFailed the flag is not read.
    return getStatus() == kFailed && m_diskFull;
}

// Ends an operation for which no thread is launched. It returns true because the start itself was
// accepted; the failure shows only in the status.
bool CSaveFileOperation::finishImmediately(int32_t status, const char* why)
{
    paLogLine("save: %s; the operation on \"%s\" fails at once", why, m_saveName);
    m_status.store(status, std::memory_order_release);
    return true;
}

bool CSaveFileOperation::prepare(Kind kind, const CSaveDescriptor& descriptor)
{
    // A record serves one operation: the status never returns to kIdle, so a second start is
    // refused here before it can overwrite members the worker may be using.
    if (m_status.load(std::memory_order_relaxed) != kIdle)
        return false;
    m_kind = kind;
    m_folderPattern[0] = m_saveName[0] = m_subTitle[0] = m_description[0] = m_privateData[0] = 0;
    m_data = nullptr;
    m_dataSize = 0;
    copyCut(m_saveName, int32_t(sizeof m_saveName), descriptor.saveName.c_str());
    copyCut(m_folderPattern, int32_t(sizeof m_folderPattern), descriptor.folderPattern.c_str());
    // The descriptor's full name is checked rather than the cut copy, so a name that is too long
    // is rejected instead of being shortened into another save's name. The second argument is true
    // only for listings, whose prefix may be empty.
    if (!paIsValidSaveName(descriptor.saveName.c_str(), kind == Kind::kListing)) {
        finishImmediately(kFailed, "a save name may hold only letters, digits, '_', '-' and '.' (no leading '.', "
                                   "no \"..\", at most 247 characters)");
        return true;
    }
    const size_t length = strlen(m_folderPattern);
    if (descriptor.folderPattern.length() != int32_t(length) || length < 3 || m_folderPattern[0] != '/' ||
        strcmp(m_folderPattern + length - 2, "/*") != 0) {
        finishImmediately(kFailed, "there is no save folder");
        return true;
    }
    // Set before the thread exists, so kRunning cannot overwrite the worker's final status.
    m_status.store(kRunning, std::memory_order_relaxed);
    return true;
}

void CSaveFileOperation::launch(const char* threadName)
{
    m_thread = new (paAlloc(sizeof(paThread))) paThread(&CSaveFileOperation::threadMain, threadName, kThreadStack);
    m_thread->setUserData(this);
    m_thread->start();
}

bool CSaveFileOperation::startWrite(const CSaveDescriptor& descriptor, const void* data, int32_t size)
{
    if (!prepare(Kind::kWrite, descriptor))
        return false;
    m_version = descriptor.version;
    copyCut(m_subTitle, int32_t(sizeof m_subTitle), descriptor.subTitle.c_str());
    copyCut(m_description, int32_t(sizeof m_description), descriptor.description.c_str());
    copyCut(m_privateData, int32_t(sizeof m_privateData), descriptor.privateData.c_str());
    m_saveTime = descriptor.saveTime.seconds;
    m_data = const_cast<void*>(data);
    // A null pointer or a size of 0 or less means an empty payload, and runWrite then produces a
    // file with just the header.
    m_dataSize = data && size > 0 ? size : 0;
    // prepare may have ended the operation with kFailed and still returned true, so a thread is
    // launched only for kRunning.
    if (getStatus() == kRunning)
        launch("AsyncSave");
    return true;
}

bool CSaveFileOperation::startRead(const CSaveDescriptor& descriptor, void* buffer, int32_t capacity)
{
    if (!prepare(Kind::kRead, descriptor))
        return false;
    if (getStatus() != kRunning)
        return true;
    if (!buffer || capacity <= 0)
        return finishImmediately(kFailed, "a read needs a buffer (the reader was made with capacity 0)");
    m_data = buffer;
    m_dataSize = capacity;
    launch("AsyncLoad");
    return true;
}

bool CSaveFileOperation::startDelete(const CSaveDescriptor& descriptor)
{
    if (!prepare(Kind::kDelete, descriptor))
        return false;
    if (getStatus() == kRunning)
        launch("AsyncDelete");
    return true;
}

bool CSaveFileOperation::startListing(const CSaveDescriptor& descriptor)
{
    if (!prepare(Kind::kListing, descriptor))
        return false;
    if (getStatus() == kRunning)
        launch("GetFileList");
    return true;
}

bool CSaveFileOperation::markDone()
{
    // Only kIdle is exchanged for kDone, so an operation that is running or has ended keeps its
    // status. Afterwards prepare refuses every start on this record.
    int32_t expected = kIdle;
    return m_status.compare_exchange_strong(expected, kDone, std::memory_order_acq_rel);
}

int32_t CSaveFileOperation::getEntryCount() const
{
    // The worker appends to m_entries while it runs, so the array is not touched until it has
    // ended. getEntry relies on this too, as a count of 0 rejects every index.
    return getStatus() == kRunning ? 0 : m_entries.getCount();
}

bool CSaveFileOperation::getEntry(int32_t index, CSaveListEntry* entry) const
{
    if (index < 0 || index >= getEntryCount())
        return false;
    const ListRecord& record = m_entries[index];
    entry->fileName = paString::fromCString(record.fileName);
    entry->subTitle = paString::fromCString(record.subTitle);
    entry->description = paString::fromCString(record.description);
    entry->privateData = paString::fromCString(record.privateData);
    entry->valid = true;
    entry->saveTime = record.saveTime;
    return true;
}

const char* CSaveFileOperation::getNextFreeName() const
{
    return getStatus() == kRunning ? "" : m_nextFreeName;
}

const char* CSaveFileOperation::getSaveName() const
{
    return getStatus() == kRunning ? "" : m_saveName;
}

void CSaveFileOperation::threadMain(void* self)
{
    CSaveFileOperation* operation = static_cast<CSaveFileOperation*>(self);
    injected(paSaveStep::kStart);
    int32_t status = kFailed;
    switch (operation->m_kind) {
    case Kind::kWrite:
        status = operation->runWrite();
        break;
    case Kind::kRead:
        status = operation->runRead();
        break;
    case Kind::kDelete:
        status = operation->runDelete();
        break;
    case Kind::kListing:
        status = operation->runListing();
        break;
    case Kind::kNone:
        break;
    }
    // The last store: everything above is visible to a poller that sees it.
    operation->m_status.store(status, std::memory_order_release);
}

// ---------------------------------------------------------------- write

int32_t CSaveFileOperation::runWrite()
{
    char folder[kPathCapacity], target[kPathCapacity], temporary[kPathCapacity], fileName[kPathCapacity];
    copyCut(folder, kPathCapacity, m_folderPattern);
    folder[strlen(folder) - 1] = 0; // the pattern less its '*'
    if (!joinPath(fileName, m_saveName, ".SAV", "") || !joinPath(temporary, folder, m_saveName, ".SAV.tmp"))
        return kFailed;

    // Taken before the target is resolved, so another writer cannot create a different spelling of
    // the name between the search and the rename.
    const FileChangeLock lock;
    // The result can be ignored: the temporary path is known to fit, and the target is four
    // characters shorter.
    resolvePath(folder, fileName, target);
    plat::FileHandle file = plat::kInvalidFile;
    const char* step = "";
    plat::FileError error = plat::FileError::None;
    // Each step answers false with `step` and `error` set.
    auto check = [&](bool ok, const char* what) {
        // The error is fetched right at the failing step, because the later close and delete may
        // change what plat::lastFileError reports.
        if (!ok) {
            step = what;
            error = plat::lastFileError();
        }
        return ok;
    };
    auto hook = [&](paSaveStep at, const char* what) {
        const plat::FileError injection = injected(at);
        if (injection == plat::FileError::None)
            return true;
        step = what;
        error = injection;
        return false;
    };

    uint8_t header[kSaveHeaderSize];
    paSaveHeader fields;
    fields.version = m_version;
    fields.crc = paSaveCrc32(m_data, m_dataSize);
    copyCut(fields.subTitle, int32_t(sizeof fields.subTitle), m_subTitle);
    copyCut(fields.description, int32_t(sizeof fields.description), m_description);
    copyCut(fields.privateData, int32_t(sizeof fields.privateData), m_privateData);
    fields.saveTime = m_saveTime;
    paEncodeSaveHeader(fields, header);

    const uint8_t* payload = static_cast<const uint8_t*>(m_data);
    // Split so that the kMidPayload hook can fail between the halves. For 5 bytes the first half
    // is 2 and the second is 5 - 2 = 3, so an odd byte is not lost.
    const uint32_t firstHalf = uint32_t(m_dataSize) / 2;
    uint32_t written = 0;
    // A temporary file that a crash left behind goes first.
    bool ok = hook(paSaveStep::kBeforeCreate, "creating the temporary file");
    // Having no old file is the normal case, so FileNotFound counts as success. Any other error
    // stops the write, since CreateNew below needs the name to be free.
    if (ok && !plat::deleteFile(temporary) && plat::lastFileError() != plat::FileError::FileNotFound)
        ok = check(false, "removing an old temporary file");
    if (ok) {
        file = plat::createFile(temporary, plat::kFileWriteData, plat::kShareNone, plat::Disposition::CreateNew, 0);
        ok = check(file != plat::kInvalidFile, "creating the temporary file");
    }
    // From here on a failure makes ok false and the later steps are skipped, so step and error
    // keep describing the first failure. Writing fewer bytes than asked counts as a failure too.
    ok = ok && check(plat::writeFile(file, header, kSaveHeaderSize, &written) && written == uint32_t(kSaveHeaderSize),
                     "writing the header");
    ok = ok && check(plat::writeFile(file, payload, firstHalf, &written) && written == firstHalf, "writing the payload");
    ok = ok && hook(paSaveStep::kMidPayload, "writing the payload");
    ok = ok && check(plat::writeFile(file, payload + firstHalf, uint32_t(m_dataSize) - firstHalf, &written) &&
                         written == uint32_t(m_dataSize) - firstHalf,
                     "writing the payload");
    ok = ok && hook(paSaveStep::kBeforeFlush, "flushing the file");
    ok = ok && check(plat::flushFile(file), "flushing the file");
    // Closed after a failure as well, or the handle would leak; a close error is recorded only
    // when nothing failed before it.
    if (file != plat::kInvalidFile) {
        const bool closed = plat::closeFile(file);
        ok = ok && check(closed, "closing the file");
        file = plat::kInvalidFile;
    }
    ok = ok && hook(paSaveStep::kBeforeRename, "replacing the save");
    // The old save is first touched here, once the new data is flushed and closed under the
    // temporary name.
    ok = ok && check(plat::moveFileReplacing(temporary, target), "replacing the save");
    if (!ok) {
        plat::deleteFile(temporary);
        m_diskFull = error == plat::FileError::DiskFull;
        paLogLine("save: cannot write \"%s\" (%s: %s); the old save is kept", target, step, plat::fileErrorText(error));
        return kFailed;
    }
    // The new save is whole; its name is only durable once the folder is.
    ok = hook(paSaveStep::kAfterRename, "flushing the save folder");
    ok = ok && check(plat::flushFolder(folder), "flushing the save folder");
    // kFailed does not mean here that the old save survived: the target already holds the new one,
    // and no temporary file is left to remove.
    if (!ok) {
        m_diskFull = error == plat::FileError::DiskFull;
        paLogLine("save: wrote \"%s\" but %s failed (%s)", target, step, plat::fileErrorText(error));
        return kFailed;
    }
    return kDone;
}

// ---------------------------------------------------------------- read

int32_t CSaveFileOperation::runRead()
{
    char folder[kPathCapacity], path[kPathCapacity], fileName[kPathCapacity];
    copyCut(folder, kPathCapacity, m_folderPattern);
    folder[strlen(folder) - 1] = 0;
    if (!joinPath(fileName, m_saveName, ".SAV", "") || !resolvePath(folder, fileName, path))
        return kNoFile;
    const plat::FileHandle file =
        plat::createFile(path, plat::kFileReadData, plat::kShareNone, plat::Disposition::OpenExisting, plat::kSequentialScan);
    if (file == plat::kInvalidFile)
        return kNoFile;

    uint8_t bytes[kSaveHeaderSizeV24];
    paSaveHeader header;
    int32_t headerSize = 0;
    uint32_t got = 0;
    int32_t status = kDone;
    const char* why = nullptr;
    // The version decides the header's length, so it is read first.
    if (!plat::readFile(file, bytes, 8, &got)) {
        why = "its header cannot be read";
    } else if (paDecodeSaveHeader(bytes, int32_t(got), &header, &headerSize) == paSaveHeaderResult::kOldVersion) {
        // An old version gets its own status and leaves why null, so it is not reported as
        // damaged.
        status = kUnsupportedVersion;
    } else if (got == 8) {
        uint32_t rest = 0;
        // headerSize comes from decoding the first 8 bytes. The remainder is read in right behind
        // them, so the second decode sees one continuous header.
        const uint32_t need = uint32_t(headerSize - 8);
        if (!plat::readFile(file, bytes + 8, need, &rest))
            why = "its header cannot be read";
        else if (rest < need)
            why = "it is shorter than its header";
        else
            paDecodeSaveHeader(bytes, headerSize, &header, &headerSize);
    } else {
        why = "it is shorter than its header";
    }
    if (!why && status == kDone) {
        // One byte less than each field is copied, so the last byte, zero since construction,
        // stays as the terminator.
        memcpy(m_subTitle, header.subTitle, sizeof m_subTitle - 1);
        memcpy(m_description, header.description, sizeof m_description - 1);
        memcpy(m_privateData, header.privateData, sizeof m_privateData - 1);
        m_saveTime = header.saveTime;
        uint32_t payload = 0;
        // The CRC is taken over the bytes actually read, at most the buffer's capacity, so a
        // buffer too small for the payload shows up as a CRC mismatch. On a mismatch the buffer
        // has already been overwritten.
        if (!plat::readFile(file, m_data, uint32_t(m_dataSize), &payload))
            why = "its payload cannot be read";
        else if (header.version != kSaveVersionNoCrc && paSaveCrc32(m_data, payload) != header.crc)
            why = "its payload does not match its CRC-32";
    }
    plat::closeFile(file);
    if (why) {
        paLogLine("save: \"%s\" is damaged: %s", path, why);
        return kCorrupt;
    }
    if (status == kUnsupportedVersion)
        paLogLine("save: \"%s\" has the version %u, below 24, which is not read", path, header.version);
    return status;
}

// ---------------------------------------------------------------- delete

int32_t CSaveFileOperation::runDelete()
{
    char folder[kPathCapacity], path[kPathCapacity], fileName[kPathCapacity];
    copyCut(folder, kPathCapacity, m_folderPattern);
    folder[strlen(folder) - 1] = 0;
    // A missing save ends with kFailed, not kNoFile: resolvePath hands back the exact name and
    // deleteFile then fails on it.
    if (!joinPath(fileName, m_saveName, ".SAV", "") || !resolvePath(folder, fileName, path))
        return kFailed;
    const FileChangeLock lock;
    if (!plat::deleteFile(path)) {
        paLogLine("save: cannot delete \"%s\": %s", path, plat::fileErrorText(plat::lastFileError()));
        return kFailed;
    }
    // The file is already gone, so a failed flush is only logged and the status stays kDone,
    // unlike in runWrite.
    if (!plat::flushFolder(folder))
        paLogLine("save: deleted \"%s\", but its folder cannot be flushed: %s", path, plat::fileErrorText(plat::lastFileError()));
    return kDone;
}

// ---------------------------------------------------------------- listing

bool CSaveFileOperation::readListRecord(const char* path, const char* name)
{
    const plat::FileHandle file =
        plat::createFile(path, plat::kFileReadData, plat::kShareNone, plat::Disposition::OpenExisting, 0);
    if (file == plat::kInvalidFile)
        return false;
    uint8_t bytes[kSaveHeaderSizeV24];
    uint32_t got = 0;
    // A file shorter than the buffer is no error yet: the decoder is given the count and judges
    // the header. The payload is not checked here; its CRC is verified only by runRead.
    const bool read = plat::readFile(file, bytes, sizeof bytes, &got);
    plat::closeFile(file);
    paSaveHeader header;
    int32_t headerSize = 0;
    if (!read || paDecodeSaveHeader(bytes, int32_t(got), &header, &headerSize) != paSaveHeaderResult::kRead)
        return false;
    char stem[sizeof ListRecord::fileName];
    // runListing has checked the extension, so there are at least four characters to cut:
    // "Slot7.sav" gives "Slot7".
    const size_t length = strlen(name) - 4; // less ".SAV"
    memcpy(stem, name, length);
    stem[length] = 0;
    // Only what a read can load again is listed.
    if (!paIsValidSaveName(stem, false))
        return false;
    ListRecord* record = m_entries.pushBack();
    if (!record)
        return false;
    memcpy(record->fileName, stem, length + 1);
    memcpy(record->subTitle, header.subTitle, sizeof record->subTitle);
    memcpy(record->description, header.description, sizeof record->description);
    memcpy(record->privateData, header.privateData, sizeof record->privateData);
    record->saveTime = header.saveTime;
    return true;
}

int32_t CSaveFileOperation::runListing()
{
    char folder[kPathCapacity], path[kPathCapacity];
    copyCut(folder, kPathCapacity, m_folderPattern);
    folder[strlen(folder) - 1] = 0;
    const size_t prefixLength = strlen(m_saveName);
    bool candidate = false;
    bool taken[1000] = {};
    plat::FindRecord record;
    plat::FindSearch* search = plat::findFirstFile(m_folderPattern, &record);
    for (bool more = search != nullptr; more; more = plat::findNextFile(search, &record)) {
        const size_t length = strlen(record.name);
        // Temporary files drop out because they end in ".tmp". The last test keeps prefix and
        // extension from overlapping: with the prefix "a.sav", the file "a.sav" matches both, but
        // its 5 characters are fewer than 5 + 4.
        if (record.isDirectory || !startsWithNoCase(record.name, m_saveName, prefixLength) ||
            !endsWithSav(record.name, length) || length < prefixLength + 4)
            continue;
        // Set even for a file that readListRecord then rejects, so a listing can end with kDone
        // and no entries.
        candidate = true;
        const char* digits = record.name + prefixLength;
        // With the prefix "slot", "slot042.SAV" has 4 + 7 = 11 characters and sets taken[42].
        // "slot42.SAV" can be listed but reserves no number.
        if (length == prefixLength + 7 && digits[0] >= '0' && digits[0] <= '9' && digits[1] >= '0' &&
            digits[1] <= '9' && digits[2] >= '0' && digits[2] <= '9')
            taken[(digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0')] = true;
        // A file that cannot be opened or read, or that is too old, is left
        // out of the entries; its name stays taken.
        if (joinPath(path, folder, record.name, ""))
            readListRecord(path, record.name);
    }
    if (search)
        plat::findClose(search);
    m_nextFreeName[0] = 0;
    if (prefixLength + 3 <= size_t(kMaxSaveNameLength)) {
        // Stops at the lowest gap: with 000 and 002 taken, n = 1 is free and the text becomes
        // "001", which fills the four bytes with its terminator.
        for (int32_t n = 0; n < 1000; ++n) {
            if (!taken[n]) {
                snprintf(m_nextFreeName, sizeof m_nextFreeName, "%03d", int(n));
                break;
            }
        }
    }
    return candidate ? kDone : kNoFile;
}
