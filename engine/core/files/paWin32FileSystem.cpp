/*
 * Carries out the file operations through the platform layer. The system handle of an open file
 * travels as an integer inside its paFile, and a running search as a pointer inside a small heap
 * cell; handleOf and searchOf turn them back for each call. Paths for the platform functions
 * arrive from the base class already rooted and normalised, whereas findFirst normalises its own
 * copy of the pattern.
 */
#include "engine/core/files/paWin32FileSystem.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paTextUtil.h"
#include "platform/fs/file.h"

namespace {

plat::FileHandle handleOf(const paFile* file)
{
    return plat::FileHandle(file->getHandle());
}

plat::FindSearch* searchOf(const paFindHandle* handle)
{
    return reinterpret_cast<plat::FindSearch*>(handle->osHandle);
}

void fill(paFindData* data, const plat::FindRecord& record)
{
    data->lastWriteTime = record.lastWriteTime;
    data->isDirectory = record.isDirectory ? 1 : 0;
    copyStringTruncate(data->name, sizeof data->name, record.name);
}

} // namespace

paWin32FileSystem* paWin32FileSystem::create()
{
    return new paWin32FileSystem;
}

bool paWin32FileSystem::close(paFile* file)
{
    // The object is deleted only once the handle has closed, so after false the caller still holds
    // a valid file.
    if (!file || !plat::closeFile(handleOf(file)))
        return false;
    delete file;
    return true;
}

uint32_t paWin32FileSystem::read(paFile* file, void* buffer, uint32_t n)
{
    uint32_t done = 0;
    // A failed read gives 0 whatever count was stored, so the result alone does not tell a failure
    // from the end of the file.
    return plat::readFile(handleOf(file), buffer, n, &done) ? done : 0;
}

uint32_t paWin32FileSystem::write(paFile* file, const void* buffer, uint32_t n)
{
    uint32_t done = 0;
    return plat::writeFile(handleOf(file), buffer, n, &done) ? done : 0;
}

bool paWin32FileSystem::seek(paFile* file, int64_t offset, int32_t origin)
{
    // Checked while still signed: the cast below would turn -1 into 4294967295.
    if (origin < kSeekBegin || origin > kSeekEnd)
        return false;
    return plat::setFilePointer(handleOf(file), offset, uint32_t(origin), nullptr);
}

int64_t paWin32FileSystem::tell(paFile* file)
{
    int64_t position = 0;
    // Moving by 0 from the current position leaves it unchanged and reports where it is.
    return plat::setFilePointer(handleOf(file), 0, plat::kFileCurrent, &position) ? position : -1;
}

int64_t paWin32FileSystem::size(paFile* file)
{
    int64_t bytes = 0;
    return plat::getFileSize(handleOf(file), &bytes) ? bytes : -1;
}

bool paWin32FileSystem::findFirst(const char* pattern, paFindData* data, paFindHandle** handle)
{
    *handle = nullptr;
    paFixedString260 path;
    // Refused rather than cut, since a shortened pattern would search some other folder.
    if (int32_t(stringLength(pattern)) > path.capacity)
        return false;
    path.assign(pattern);
    normalisePath(path.buffer);
    plat::FindRecord record;
    plat::FindSearch* search = plat::findFirstFile(path.buffer, &record);
    if (!search)
        return false;
    paFindHandle* cell = static_cast<paFindHandle*>(paHeapAlloc(paGetGlobalHeap(), sizeof(paFindHandle)));
    if (!cell) {
        // The caller gets no handle on this path, so the search has to be closed here.
        plat::findClose(search);
        return false;
    }
    cell->osHandle = reinterpret_cast<uintptr_t>(search);
    fill(data, record);
    *handle = cell;
    return true;
}

bool paWin32FileSystem::findNext(paFindData* data, paFindHandle* handle)
{
    plat::FindRecord record;
    // False covers both the end of the entries and a failure; data then keeps the previous entry.
    if (!handle || !plat::findNextFile(searchOf(handle), &record))
        return false;
    fill(data, record);
    return true;
}

void paWin32FileSystem::findClose(paFindHandle* handle)
{
    if (!handle)
        return;
    // The search comes first, because its pointer is stored in the cell freed next.
    plat::findClose(searchOf(handle));
    paFree(handle);
}

int32_t paWin32FileSystem::compareFileTime(uint64_t a, uint64_t b)
{
    return plat::compareFileTime(a, b);
}

paFile* paWin32FileSystem::platformOpen(const char* path, int32_t create, int32_t mode)
{
    uint32_t access = 0;
    uint32_t share = plat::kShareNone;
    switch (mode) {
    case kModeWrite:
        access = plat::kFileWriteData;
        break;
    case kModeRead:
        access = plat::kFileReadData;
        share = plat::kShareRead;
        break;
    case kModeReadWrite:
        access = plat::kFileReadData | plat::kFileWriteData;
        share = plat::kShareRead;
        break;
    default:
        break;
    }
    plat::Disposition disposition = create ? plat::Disposition::CreateAlways : plat::Disposition::OpenExisting;
    const bool writeCreate = create && (mode == kModeWrite || mode == kModeReadWrite);
    // Creating for write takes two steps. An existing file is opened and emptied by the first
    // call; only when that reports the file as not found does a second call create it. Any other
    // error, such as a refused access, ends in null without a second attempt.
    if (writeCreate) {
        access |= plat::kGenericWrite;
        disposition = plat::Disposition::TruncateExisting;
    }
    plat::FileHandle handle = plat::createFile(path, access, share, disposition, plat::kSequentialScan);
    if (handle == plat::kInvalidFile && writeCreate && plat::lastFileError() == plat::FileError::FileNotFound)
        handle = plat::createFile(path, access, share, plat::Disposition::CreateAlways, plat::kSequentialScan);
    if (handle == plat::kInvalidFile)
        return nullptr;
    // A null here means the heap had no room; the handle is then closed, as no paFile exists to
    // own it.
    paFile* file = new paFile(intptr_t(handle));
    if (!file)
        plat::closeFile(handle);
    return file;
}

bool paWin32FileSystem::platformExists(const char* path)
{
    // Passing null leaves out the question of whether the path is a folder, so an existing folder
    // counts as well.
    return plat::getFileAttributes(path, nullptr);
}

bool paWin32FileSystem::platformWriteWhole(const char* path, const void* data, uint32_t size, const char** why)
{
    if (plat::writeWholeFile(path, data, size))
        return true;
    *why = plat::lastFileErrorText();
    return false;
}

bool paWin32FileSystem::platformRemove(const char* path) { return plat::deleteFile(path); }

void paWin32FileSystem::normalisePath(char* path)
{
    // One character replaces one character, so the text keeps its length and stays within the
    // caller's buffer.
    for (char* c = path; *c; ++c) {
        if (*c == '\\')
            *c = plat::kPathSeparator;
    }
}
