/*
 * Serves blobs from loose files, one file per name. A request builds the path and reads the part
 * record on the calling thread, then queues both with the reader, whose own thread reads the
 * parts. The reader's token travels back in the request and is what getStatus later passes on to
 * it.
 */
#include "engine/asset/blob/paBlobFolder.h"

#include "engine/asset/blob/detail/paBlobReader.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/files/paFileSystem.h"

#include <cstdio>
#include <new>

namespace {
// Equal to the path array in a reader slot, so a path that fits here fits there.
constexpr int32_t kPathCapacity = 256;
}

bool paBlobFolderPath(char* path, int32_t capacity, const char* name)
{
    const int n = snprintf(path, size_t(capacity), "data/blobs/%s.pc", name);
    // snprintf returns the length it needed, so a cut path is refused; names of up to 241
    // characters fit.
    return n >= 0 && n < capacity;
}

paBlobFolder::paBlobFolder(paFileSystem* fileSystem, CJobManager* jobManager, int32_t slotCount)
    : m_fileSystem(fileSystem)
{
    m_reader = new (paAlloc(sizeof(paBlobReader))) paBlobReader(paBlobReader::kFolder, jobManager, fileSystem,
                                                                slotCount);
    m_reader->startThread();
}

paBlobFolder::~paBlobFolder()
{
    m_reader->~paBlobReader();
    paFree(m_reader);
}

// When the file does not open, *fits stays unwritten; look at it only after a true result.
bool paBlobFolder::readRecord(const char* path, paBlobParts* parts, bool* fits)
{
    paFile* file = m_fileSystem->open(path, 0, paFileSystem::kModeRead);
    if (!file)
        return false;
    const bool ok = file->seek(4, paFileSystem::kSeekBegin) && file->read(parts, sizeof *parts) == sizeof *parts;
    if (fits)
        *fits = ok && paBlobPartsFit(*parts, file->size());
    paFile::close(file);
    return ok;
}

bool paBlobFolder::exists(const char* name)
{
    char path[kPathCapacity];
    return paBlobFolderPath(path, kPathCapacity, name) && m_fileSystem->exists(path);
}

uint32_t paBlobFolder::getSize(const char* name)
{
    uint32_t sizes[2];
    // 0 stands for a missing blob, an empty one and a record that does not fit alike; getSizes
    // tells the first apart.
    return getSizes(name, sizes) ? sizes[0] + sizes[1] : 0;
}

bool paBlobFolder::getSizes(const char* name, uint32_t sizes[2])
{
    char path[kPathCapacity];
    paBlobParts parts;
    bool fits;
    if (!paBlobFolderPath(path, kPathCapacity, name) || !readRecord(path, &parts, &fits)) {
        sizes[0] = sizes[1] = 0;
        return false;
    }
    // Sizes of a record that does not fit its file must not become
    // allocations; its reads fail in the reader.
    sizes[0] = fits ? parts.sizeA : 0;
    sizes[1] = fits ? parts.sizeB : 0;
    // True means the record was read, even when both sizes were zeroed.
    return true;
}

paBlobRequest paBlobFolder::requestRange(const char* name, void* destA, void* destB, bool priority,
                                         uint32_t rangeSize, int64_t rangeOffset)
{
    char path[kPathCapacity];
    paBlobParts parts;
    // Token 0 means nothing was queued, and getStatus reports it as cancelled.
    if (!paBlobFolderPath(path, kPathCapacity, name) || !readRecord(path, &parts))
        return {this, 0};
    return {this, m_reader->enqueueFile(path, parts, destA, destB, priority, rangeSize, rangeOffset)};
}

paBlobRequest paBlobFolder::requestSync()
{
    return {this, m_reader->enqueueSync()};
}

bool paBlobFolder::requestUnpolledSync()
{
    return m_reader->tryEnqueueUnpolledSync();
}

int32_t paBlobFolder::getStatus(uint32_t token)
{
    return m_reader->getStatus(token);
}

void paBlobFolder::cancelAll()
{
    m_reader->stop();
}
