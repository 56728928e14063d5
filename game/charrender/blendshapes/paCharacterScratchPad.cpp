/*
 * Blends weighted shapes into callers' vertex buffers, with the shape files cached in a fixed
 * number of memory slots. acquireEntry notes a destination, its weights and a counted reference to
 * a file; update moves the reads along and, once file and vertices are there, applies the entry
 * and drops the reference. A file without references stays cached until evictOne takes it. The
 * blend runs in one scratch buffer that the entries use in turn. The lists, slots and scratch have
 * no lock here, so calls must not overlap.
 */
#include "game/charrender/blendshapes/paCharacterScratchPad.h"

#include "engine/core/base/paLog.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paTextUtil.h"
#include "game/charrender/blendshapes/paBlendShapeJob.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

namespace paCharacterPrivate {

namespace {

constexpr const char* kPoolName = "paCharacterPrivate::ScratchPad";

// Appends at the end, so walks from the head meet items in the order they were acquired; pumpPass
// thereby offers free slots to the longest-waiting records first.
template <class T>
void linkLast(T* item, T** head, T** last)
{
    item->prev = *last;
    item->next = nullptr;
    if (*last)
        (*last)->next = item;
    else
        *head = item;
    *last = item;
}

template <class T>
void unlink(T* item, T** head, T** last)
{
    if (item->prev)
        item->prev->next = item->next;
    else
        *head = item->next;
    if (item->next)
        item->next->prev = item->prev;
    else
        *last = item->prev;
    item->prev = item->next = nullptr;
}

} // namespace

// Starts from a disposed state, so it can be called again with other sizes. When it returns false
// m_scratch is null, which makes acquireEntry and update return at once.
bool ScratchPad::init(int32_t scratchBytes, int32_t slotBytes, int32_t slotCount, int32_t recordCount,
                      CBlobManager* blobManager, CJobManager* jobManager)
{
    dispose();
    if (scratchBytes <= 0 || slotBytes <= 0 || slotCount < 1 || slotCount > kMaxSlots || recordCount < 1 ||
        slotBytes > INT32_MAX - 15)
        return false;
    // Rounded up to a multiple of 16, so every slot starts aligned: 1000 becomes 1008. The limit
    // of INT32_MAX - 15 above keeps the addition from overflowing.
    const int32_t rounded = (slotBytes + 15) & ~15;
    if (int64_t(rounded) * slotCount > INT32_MAX)
        return false;
    m_scratch = static_cast<uint8_t*>(paAllocAligned(scratchBytes, 16));
    m_slotBlock = static_cast<uint8_t*>(paAllocAligned(rounded * slotCount, 16));
    if (!m_scratch || !m_slotBlock) {
        dispose();
        return false;
    }
    m_scratchBytes = scratchBytes;
    m_slotCount = slotCount;
    for (int32_t i = 0; i < slotCount; ++i)
        m_slots[i] = Slot{m_slotBlock + int64_t(i) * rounded, rounded, nullptr};
    m_entries.elementSize = int32_t(sizeof(BlendShapeEntry));
    m_entries.init(recordCount, kPoolName);
    m_records.elementSize = int32_t(sizeof(BlendShapeFileRecord));
    m_records.init(recordCount, kPoolName);
    m_blobManager = blobManager;
    m_jobManager = jobManager;
    m_useCounter = 0;
    m_chunkJobsPushed = 0;
    return true;
}

BlendShapeFileRecord* ScratchPad::findRecord(const paString& name) const
{
    for (BlendShapeFileRecord* record = m_liveRecords; record; record = record->next)
        if (record->name == name)
            return record;
    return nullptr;
}

// Finds the file's record or makes one; either way the caller gets one reference to give back
// through releaseFile. A cached record needs no new read, and one that failed stays failed until
// it is evicted. A new record has slot -1 until pumpPass finds it a slot.
BlendShapeFileRecord* ScratchPad::acquireFile(const paString& name)
{
    if (BlendShapeFileRecord* record = findRecord(name)) {
        ++record->refCount;
        record->lastUse = ++m_useCounter;
        return record;
    }
    void* element = m_records.take();
    if (!element && evictOne())
        element = m_records.take();
    if (!element) {
        paLogLine("blend shapes: no file record is free for \"%s\"", name.c_str());
        return nullptr;
    }
    BlendShapeFileRecord* record = new (element) BlendShapeFileRecord();
    record->name = name;
    record->refCount = 1;
    record->lastUse = ++m_useCounter;
    record->slot = -1;
    linkLast(record, &m_liveRecords, &m_lastRecord);
    return record;
}

// At zero the record stays alive with its bytes, ready for the next acquireFile. Null is accepted,
// as an applied entry has no file.
void ScratchPad::releaseFile(BlendShapeFileRecord* record)
{
    if (record && record->refCount > 0)
        --record->refCount;
}

// Ignores the reference count and does not wait for a read, so callers must make sure that nothing
// is still being read into the slot, which becomes free here.
void ScratchPad::freeRecord(BlendShapeFileRecord* record)
{
    unlink(record, &m_liveRecords, &m_lastRecord);
    if (record->slot >= 0)
        m_slots[record->slot].record = nullptr;
    record->~BlendShapeFileRecord();
    m_records.give(record);
}

// There is one entry per destination: a second call for the same address updates it. Weights, size
// and vertex read are replaced each time, but an entry already applied is blended again only
// through the file-name branch, which update prepares by clearing the name.
BlendShapeEntry* ScratchPad::acquireEntry(uint8_t* destination, int32_t size, const paString& fileName,
                                          const paBlendWeightMap* weights, paBlobRequest vertexRead)
{
    if (!m_scratch)
        return nullptr;
    BlendShapeEntry* entry = m_liveEntries;
    while (entry && entry->destination != destination)
        entry = entry->next;
    if (entry) {
        if (entry->fileName != fileName) {
            BlendShapeFileRecord* file = acquireFile(fileName);
            if (!file)
                return nullptr;
            releaseFile(entry->file);
            entry->file = file;
            entry->fileName = fileName;
            entry->applied = 0;
            entry->failed = 0;
        }
    } else {
        BlendShapeFileRecord* file = acquireFile(fileName);
        if (!file)
            return nullptr;
        void* element = m_entries.take();
        if (!element) {
            releaseFile(file);
            paLogLine("blend shapes: no entry is free for \"%s\"", fileName.c_str());
            return nullptr;
        }
        entry = new (element) BlendShapeEntry();
        linkLast(entry, &m_liveEntries, &m_lastEntry);
        entry->file = file;
        entry->fileName = fileName;
        entry->destination = destination;
    }
    entry->destinationSize = size;
    // Old weights are dropped, not merged. With null weights the map stays empty and the blend
    // yields the plain base vertices.
    entry->weights.clearStringKeys();
    if (weights)
        for (auto it = weights->begin(); it != weights->end(); ++it) {
            bool found;
            const int32_t index = entry->weights.insertStringKey(it->key, &found);
            entry->weights.slotAt(index).value = it->value;
        }
    entry->vertexRead = vertexRead;
    return entry;
}

void ScratchPad::releaseEntry(BlendShapeEntry* entry)
{
    if (!entry || !m_entries.contains(entry))
        return;
    releaseFile(entry->file);
    unlink(entry, &m_liveEntries, &m_lastEntry);
    entry->~BlendShapeEntry();
    m_entries.give(entry);
}

// Returns true only while the read is running. The first poll after it ends settles the record:
// loaded means finished, well or not, and failed tells which. With the request cleared, later
// polls return false at once.
bool ScratchPad::pollRead(BlendShapeFileRecord* record)
{
    if (!record->read.source || record->read.token == 0)
        return false;
    const int32_t status = record->read.source->getStatus(record->read.token);
    if (status == kBlobInProgress)
        return true;
    record->read = paBlobRequest{nullptr, 0};
    record->loaded = 1;
    if (status != kBlobDone) {
        record->failed = 1;
        paLogLine("blend shapes: reading \"%s\" failed", record->name.c_str());
        return false;
    }
    char error[160];
    // The file view points into the slot, so the record has to hold the slot as long as the file
    // is used.
    if (!record->file.open(m_slots[record->slot].address, record->size, error, int32_t(sizeof(error)))) {
        record->failed = 1;
        paLogLine("blend shapes: \"%s\" is no blend-shape file: %s", record->name.c_str(), error);
    }
    return false;
}

bool ScratchPad::pumpPass()
{
    bool starved = false;
    for (BlendShapeFileRecord* record = m_liveRecords; record; record = record->next) {
        if (record->loaded || record->read.token != 0)
            continue;
        int32_t free = 0;
        while (free < m_slotCount && m_slots[free].record)
            ++free;
        if (free == m_slotCount) {
            starved = true;
            continue;
        }
        record->slot = free;
        m_slots[free].record = record;
        // Checked before the read, so that a large file never overruns its slot.
        uint32_t sizes[2] = {0, 0};
        const bool known = m_blobManager && m_blobManager->getSizes(record->name.c_str(), sizes);
        if (!known || sizes[0] == 0 || sizes[0] > uint32_t(m_slots[free].size) || sizes[1] != 0) {
            // The failed record keeps its slot: evictOne finds records only through slots, so this
            // lets it be reclaimed later.
            record->loaded = 1;
            record->failed = 1;
            paLogLine("blend shapes: \"%s\" is missing or does not fit a %d-byte slot (%u + %u bytes)",
                      record->name.c_str(), m_slots[free].size, sizes[0], sizes[1]);
            continue;
        }
        record->size = int32_t(sizes[0]);
        record->read = m_blobManager->requestRead(record->name.c_str(), m_slots[free].address, nullptr, false);
        if (record->read.token == 0) {
            record->read = paBlobRequest{nullptr, 0};
            record->loaded = 1;
            record->failed = 1;
            paLogLine("blend shapes: \"%s\" could not be read", record->name.c_str());
        }
    }
    return starved;
}

void ScratchPad::update()
{
    if (!m_scratch)
        return;
    for (BlendShapeFileRecord* record = m_liveRecords; record; record = record->next)
        pollRead(record);
    // Once a record found no slot, every pass is followed by an eviction until
    // none is possible: the waiting record takes the first slot freed, and the
    // other unreferenced files leave with it.
    bool evicting = false;
    for (;;) {
        // pumpPass runs first in every round, whatever evicting holds. With A and B unreferenced
        // in two slots and a referenced C waiting, the first round evicts A, the second starts C's
        // read and evicts B, and the third finds nothing to evict and ends the loop.
        evicting = pumpPass() || evicting;
        if (!evicting || !evictOne())
            break;
    }
    for (BlendShapeEntry* entry = m_liveEntries; entry; entry = entry->next) {
        if (entry->applied || !entry->file)
            continue;
        pollRead(entry->file);
        if (!entry->file->loaded)
            continue;
        // The entry also waits for the vertex read it was given, if there is one: a read still
        // writing to the destination would overwrite the blend.
        if (entry->vertexRead.source &&
            (entry->vertexRead.token == 0 || entry->vertexRead.source->getStatus(entry->vertexRead.token) != kBlobDone))
            continue;
        apply(entry);
        releaseFile(entry->file);
        entry->file = nullptr;
        entry->fileName = paString();
        entry->applied = 1;
    }
}

// Only reads in slots count: a record waiting for a slot or an entry not yet applied does not make
// this false. Polling also settles reads that have ended.
bool ScratchPad::isIdle()
{
    for (int32_t i = 0; i < m_slotCount; ++i)
        if (m_slots[i].record && pollRead(m_slots[i].record))
            return false;
    return true;
}

// Picks the unreferenced record with no running read that was acquired longest ago: of lastUse 3
// and 7, the one with 3 goes. Records without a slot are not looked at.
bool ScratchPad::evictOne()
{
    BlendShapeFileRecord* oldest = nullptr;
    for (int32_t i = 0; i < m_slotCount; ++i) {
        BlendShapeFileRecord* record = m_slots[i].record;
        if (!record || record->refCount > 0 || pollRead(record))
            continue;
        if (!oldest || record->lastUse < oldest->lastUse)
            oldest = record;
    }
    if (!oldest)
        return false;
    freeRecord(oldest);
    return true;
}

void ScratchPad::apply(BlendShapeEntry* entry)
{
    const BlendShapeFileRecord* record = entry->file;
    const paBlendShapeFile& file = record->file;
    if (record->failed || !file.isOpen()) {
        entry->failed = 1;
        return;
    }
    const int32_t length = file.baseLength();
    // The base data passes through the scratch to the destination, so it must fit both; otherwise
    // the destination stays untouched.
    if (length > m_scratchBytes || length > entry->destinationSize) {
        entry->failed = 1;
        paLogLine("blend shapes: \"%s\" has %d bytes of base data for %d bytes of scratch and %d of destination",
                  record->name.c_str(), length, m_scratchBytes, entry->destinationSize);
        return;
    }
    memcpy(m_scratch, file.baseVertices(), size_t(length));
    blend(file, entry->weights);
    memcpy(entry->destination, m_scratch, size_t(length));
}

void ScratchPad::blend(const paBlendShapeFile& file, const paBlendWeightMap& weights)
{
    // Weights in the order of their names' texts, so that the sums do not
    // depend on the map's slot order.
    const int32_t weightCount = weights.getCount();
    const paBlendShapeWeightSlot** ordered =
        weightCount > 0 ? static_cast<const paBlendShapeWeightSlot**>(paAlloc(int32_t(sizeof(void*)) * weightCount)) : nullptr;
    int32_t n = 0;
    for (auto it = weights.begin(); it != weights.end(); ++it)
        if (it->value < -kWeightEpsilon || it->value > kWeightEpsilon)
            ordered[n++] = it.get();
    std::sort(ordered, ordered + n,
              [](const paBlendShapeWeightSlot* a, const paBlendShapeWeightSlot* b) { return a->key.lessThan(b->key); });
    int32_t activeCount = 0;
    // Counted first to size the array, with the same test as the filling loop below. Names are
    // compared without case, a weight without a shape is ignored, and one that matches two shapes
    // counts twice.
    for (int32_t w = 0; w < n; ++w)
        for (int32_t s = 0; s < file.shapeCount(); ++s)
            if (stringsEqualNoCase(file.shape(s).name, ordered[w]->key.c_str()))
                ++activeCount;
    if (activeCount == 0) {
        paFree(ordered);
        return;
    }
    paBlendShapeActive* active = static_cast<paBlendShapeActive*>(paAlloc(int32_t(sizeof(paBlendShapeActive)) * activeCount));
    int32_t k = 0;
    for (int32_t w = 0; w < n; ++w)
        for (int32_t s = 0; s < file.shapeCount(); ++s) {
            const paBlendShapeInfo shape = file.shape(s);
            if (stringsEqualNoCase(shape.name, ordered[w]->key.c_str()))
                active[k++] = paBlendShapeActive{ordered[w]->value, shape.deltaOffset, shape.firstRange, shape.rangeCount};
        }
    paFree(ordered);

    const int32_t stride = file.stride();
    const int32_t vertexCount = file.vertexCount();
    const int32_t chunks = (vertexCount + kChunkVertices - 1) / kChunkVertices;
    paBlendShapeJobParams* params =
        static_cast<paBlendShapeJobParams*>(paAlloc(int32_t(sizeof(paBlendShapeJobParams)) * std::max(chunks, 1)));
    CJobQueue* queue = m_jobManager ? m_jobManager->getDefaultJobQueue(1) : nullptr;
    // A closed queue ignores pushes: its chunks would never run.
    const int32_t tag = queue && !queue->isClosed() && chunks > 0 ? queue->tryAllocateTag() : -1;
    // Each step needs the one before: without a queue there is no tag, without a tag no release
    // job, without that no list. A gap leaves built false and sends the work to the loop on this
    // thread.
    CJob* release = tag > 0 ? m_jobManager->tryCreateJob() : nullptr;
    CJobList* list = release ? m_jobManager->createJobList(chunks, "BlendShapeApply") : nullptr;
    bool built = list != nullptr;
    for (int32_t c = 0; c < chunks; ++c) {
        const int32_t first = c * kChunkVertices;
        // Filled in even when no jobs are built, because the loop on this thread reads the same
        // parameters.
        params[c] = paBlendShapeJobParams{first, std::min(kChunkVertices, vertexCount - first), k, stride, tag};
        if (!built)
            continue;
        uint8_t* chunk = m_scratch + int64_t(first) * stride;
        const int32_t chunkBytes = params[c].vertexCount * stride;
        CJob* job = list->getJob(c);
        job->setType(&g_blendShapeJobType);
        job->addParam(reinterpret_cast<paJobWord>(file.data()));
        job->addParam(file.size());
        built = job->addInput(&params[c], int32_t(sizeof(paBlendShapeJobParams))) >= 0 &&
                job->addInput(active, int32_t(sizeof(paBlendShapeActive)) * k) >= 0 &&
                job->addInput(const_cast<uint8_t*>(file.ranges()), file.rangeTotal() * paBlendShapeFile::kRangeSize) >= 0 &&
                job->addInput(chunk, chunkBytes) >= 0 && job->addOutput(chunk, chunkBytes) >= 0;
    }
    if (built) {
        // The order matters: the chunk jobs under the tag, a sync on the tag's bit (tag 3 gives
        // mask 8), then the release job the wait is for. The jobs were given pointers to params,
        // active, the scratch and the file, so nothing may be freed before the wait ends.
        queue->pushJobList(list, tag);
        m_chunkJobsPushed += uint32_t(chunks);
        queue->pushSyncMask(1u << tag);
        queue->pushReleaseTagWith(tag, release);
        m_jobManager->waitHelping(release, 1);
        m_jobManager->deleteJob(release);
    } else {
        // No tag, no job record, or inputs too large for a job: the same
        // chunks on this thread.
        if (release)
            m_jobManager->deleteJob(release);
        if (tag > 0)
            queue->releaseTag(tag);
        // Jobs are pushed only when all were built, so no chunk has been touched yet and each is
        // blended once.
        for (int32_t c = 0; c < chunks; ++c)
            blendShapeChunk(params[c], active, file.ranges(), file.data(),
                            m_scratch + int64_t(params[c].firstVertex) * stride);
    }
    if (list)
        m_jobManager->deleteJobList(list);
    paFree(params);
    paFree(active);
}

// Undoes init in dependency order: entries drop their references, running reads end, and then
// records, pools and buffers go. The pools are released only if they have storage, since a failed
// init gets here before they are set up.
void ScratchPad::dispose()
{
    while (m_liveEntries)
        releaseEntry(m_liveEntries);
    // A read still running writes into its slot: let it end first.
    for (int32_t i = 0; i < m_slotCount; ++i)
        while (m_slots[i].record && pollRead(m_slots[i].record))
            std::this_thread::yield();
    while (m_liveRecords)
        freeRecord(m_liveRecords);
    if (m_entries.storage)
        m_entries.release();
    if (m_records.storage)
        m_records.release();
    paFree(m_scratch);
    paFree(m_slotBlock);
    m_scratch = m_slotBlock = nullptr;
    m_scratchBytes = m_slotCount = 0;
    for (Slot& slot : m_slots)
        slot = Slot{};
}

} // namespace paCharacterPrivate
