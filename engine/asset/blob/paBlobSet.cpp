/*
 * Merges the indexes of package files into one hash map and serves lookups and reads from it.
 * open() reads a package's header and entries into a single allocation that lives as long as the
 * set, because the map's slots point straight into it. Each package's volumes take the next free
 * volume slots, and m_volumeBase counts the slots used. startReader() has to come before any read
 * of a known name; a request then hands the reader the entry together with the open volume file it
 * lies in.
 */
#include "engine/asset/blob/paBlobSet.h"

#include "engine/asset/blob/detail/paBlobReader.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/files/paFileSystem.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kIndexCapacity = 8192;
constexpr int32_t kIndexGrowth = 100;
// Far above any package the game ships; keeps the index allocation sane.
constexpr int32_t kMaxEntries = 1 << 20;

// The file name of volume i: the format with i and ".pc" appended; lower-cased
// from volume 1 on. False when it does not fit.
bool volumePath(char* path, size_t capacity, const char* format, int32_t volume)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = snprintf(path, capacity, format, volume);
#pragma GCC diagnostic pop
    // n leaves out the terminator, so the 4 bytes are ".pc" with its own: a capacity of 16 takes
    // an n of up to 12.
    if (n < 0 || size_t(n) + 4 > capacity)
        return false;
    memcpy(path + n, ".pc", 4);
    if (volume > 0)
        for (char* c = path; *c; ++c)
            if (*c >= 'A' && *c <= 'Z')
                *c = char(*c - 'A' + 'a');
    return true;
}

} // namespace

paBlobSet::paBlobSet(paFileSystem* fileSystem)
    : m_fileSystem(fileSystem), m_reader(nullptr), m_index(kIndexGrowth), m_volumes{}, m_volumeSizes{}, m_entryCount(0),
      m_setIdentity{}, m_volumeBase(0), m_packages{}, m_packageCount(0)
{
    m_index.resizeIntKeys(kIndexCapacity);
}

paBlobSet::~paBlobSet()
{
    // The reader's thread reads the volumes: it ends before they close.
    if (m_reader) {
        m_reader->~paBlobReader();
        paFree(m_reader);
    }
    for (paFile*& volume : m_volumes) {
        paFile::close(volume);
        volume = nullptr;
    }
    for (int32_t i = 0; i < m_packageCount; ++i)
        paFree(m_packages[i]);
}

bool paBlobSet::open(const char* format)
{
    const int32_t base = m_volumeBase;
    if (base >= kVolumeSlots)
        return false;
    char path[paFileSystem::kMaxPath + 1];
    if (!volumePath(path, sizeof path, format, 0))
        return false;
    paFile* first = m_fileSystem->open(path, 0, paFileSystem::kModeRead);
    if (!first)
        return false;

    paBlobHeader header;
    if (first->read(&header, sizeof header) != sizeof header) {
        paFile::close(first);
        return false;
    }
    for (int32_t i = 0; i < kBlobIdentitySize; ++i)
        m_setIdentity[i] ^= header.identity[i];
    // The counts come from the file: they must fit the set and the file.
    const int64_t fileSize = first->size();
    // Volumes are counted against the slots still free: with base 2, only a package of one volume
    // fits. The entry bytes are multiplied in 64 bits, so a huge count cannot wrap past the file
    // size check.
    if (header.tag != kBlobPackageTag || header.volumeCount < 1 || header.volumeCount > kVolumeSlots - base ||
        header.entryCount < 0 || header.entryCount > kMaxEntries || fileSize < 0 ||
        int64_t(header.entryCount) * int64_t(sizeof(paBlobEntry)) > fileSize - int64_t(sizeof header)) {
        paFile::close(first);
        return false;
    }

    // kMaxEntries keeps this inside int32_t: 1 << 20 entries of 32 bytes are 32 MiB.
    const int32_t indexBytes = header.entryCount * int32_t(sizeof(paBlobEntry));
    uint8_t* memory = static_cast<uint8_t*>(paAllocAligned(int32_t(sizeof header) + indexBytes, 16));
    memcpy(memory, &header, sizeof header);
    paBlobEntry* entries = reinterpret_cast<paBlobEntry*>(memory + sizeof header);
    bool ok = indexBytes == 0 || first->read(entries, uint32_t(indexBytes)) == uint32_t(indexBytes);
    // The volume number later indexes m_volumes and m_volumeSizes, so one bad entry rejects the
    // package.
    for (int32_t i = 0; ok && i < header.entryCount; ++i)
        ok = entries[i].volume >= 0 && entries[i].volume < header.volumeCount;

    paFile* opened[kVolumeSlots] = {first, nullptr, nullptr};
    for (int32_t v = 1; ok && v < header.volumeCount; ++v) {
        ok = volumePath(path, sizeof path, format, v);
        if (ok)
            opened[v] = m_fileSystem->open(path, 0, paFileSystem::kModeRead);
        ok = ok && opened[v];
    }
    if (!ok) {
        for (paFile* volume : opened)
            paFile::close(volume);
        paFree(memory);
        return false;
    }

    // The volume slots and the index are written only from here on, when the entries are checked
    // and every volume is open.
    for (int32_t v = 0; v < header.volumeCount; ++v) {
        m_volumes[base + v] = opened[v];
        m_volumeSizes[base + v] = opened[v]->size();
    }
    m_packages[m_packageCount++] = memory;
    for (int32_t i = 0; i < header.entryCount; ++i) {
        paBlobEntry* entry = &entries[i];
        // Turns the package's own volume number into a slot of the set: volume 1 of a package
        // opened at base 1 becomes slot 2.
        entry->volume += base;
        bool found;
        // A hash equal to the map's empty key cannot be entered.
        const int32_t slot = m_index.insertIntKey(int32_t(entry->nameHash), &found);
        if (slot >= 0)
            m_index.slotAt(slot).entry = entry;
    }
    m_volumeBase += header.volumeCount;
    // Taken from the map, not summed over the headers, so a name found in two packages counts
    // once.
    m_entryCount = uint32_t(m_index.getCount());
    return true;
}

// A second call changes nothing: the first reader and its slot count stay.
void paBlobSet::startReader(CJobManager* jobManager, int32_t slotCount)
{
    if (m_reader)
        return;
    m_reader = new (paAlloc(sizeof(paBlobReader))) paBlobReader(paBlobReader::kPackage, jobManager, m_fileSystem,
                                                                slotCount);
    m_reader->startThread();
}

// Entries are matched by hash alone, as the index stores no names. A name too long to hash counts
// as unknown.
const paBlobEntry* paBlobSet::findEntry(const char* name) const
{
    uint32_t hash;
    if (!paBlobNameHash(name, &hash))
        return nullptr;
    const IndexSlot* slot = m_index.find(int32_t(hash));
    return slot ? slot->entry : nullptr;
}

bool paBlobSet::exists(const char* name)
{
    return findEntry(name) != nullptr;
}

// entry->volume is already a slot of the set here, since open() added the base.
bool paBlobSet::entryFits(const paBlobEntry* entry) const
{
    return paBlobPartsFit(entry->parts, m_volumeSizes[entry->volume]);
}

// The result of getSizes() can be ignored because it writes both sizes even for an unknown name,
// which gives 0 here.
uint32_t paBlobSet::getSize(const char* name)
{
    uint32_t sizes[2];
    getSizes(name, sizes);
    return sizes[0] + sizes[1];
}

bool paBlobSet::getSizes(const char* name, uint32_t sizes[2])
{
    const paBlobEntry* entry = findEntry(name);
    // Sizes read from a damaged index must not become allocations.
    const bool fits = entry && entryFits(entry);
    sizes[0] = fits ? entry->parts.sizeA : 0;
    sizes[1] = fits ? entry->parts.sizeB : 0;
    // True says only that the name is known: an entry that does not fit its volume gives true with
    // both sizes 0.
    return entry != nullptr;
}

paBlobRequest paBlobSet::requestRange(const char* name, void* destA, void* destB, bool priority,
                                      uint32_t rangeSize, int64_t rangeOffset)
{
    const paBlobEntry* entry = findEntry(name);
    // An unknown name gets token 0 before the reader is looked at, so it is not fatal even when no
    // reader has started.
    if (!entry)
        return {this, 0};
    if (!m_reader)
        paFatal("blob read of \"%s\" before the package reader started", name);
    const uint32_t token = m_reader->enqueue(entry, destA, destB, priority, m_volumes[entry->volume], rangeSize,
                                             rangeOffset);
    return {this, token};
}

paBlobRequest paBlobSet::requestSync()
{
    if (!m_reader)
        paFatal("blob marker before the package reader started");
    return {this, m_reader->enqueueSync()};
}

bool paBlobSet::requestUnpolledSync()
{
    // Before the reader starts there is nothing for a marker to hold back.
    return !m_reader || m_reader->tryEnqueueUnpolledSync();
}

int32_t paBlobSet::getStatus(uint32_t token)
{
    // Without a reader no request can have been queued, so every token reads as cancelled and a
    // caller polling it does not wait forever.
    return m_reader ? m_reader->getStatus(token) : int32_t(kBlobCancelled);
}

void paBlobSet::cancelAll()
{
    if (m_reader)
        m_reader->stop();
}
