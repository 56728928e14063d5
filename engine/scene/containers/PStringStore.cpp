/*
 * Hands out text memory from two sources, and the byte just before a text says which: 0 for a heap
 * block, otherwise the run's units less one. Free runs are tree nodes written into the free memory
 * itself, so tracking them takes no extra memory. allocate cuts from that tree and adds a chunk
 * when nothing fits, freeLocked puts runs back and merges them, and releaseEmptyChunks relies on
 * the merging to spot a chunk with nothing in use. The tree, the chunk list and the chunk size are
 * shared under m_lock.
 */
#include "engine/scene/containers/PStringStore.h"

#include "engine/scene/host/PSceneMemory.h"

#include <cstring>
#include <new>

struct PStringStore::Chunk {
    Chunk* next;
    int32_t runUnits; // units in the run area after this header
    // Fills the header to 8 + 4 + 4 = 16 bytes on 64-bit, the size kStringChunkHeader counts on.
    int32_t pad;
};

namespace {

constexpr int32_t kStringUnit = 4;
constexpr int32_t kStringChunkHeader = 16;

struct StringFreeRun : PTreeNode {
    uint32_t units;
};
// Runs start on 4-byte boundaries, so the node must not need a stricter alignment. Its 28 bytes
// make the smallest run 7 units.
static_assert(sizeof(StringFreeRun) == 28 && alignof(StringFreeRun) == 4);

constexpr int32_t kStringMinUnits = int32_t(sizeof(StringFreeRun)) / kStringUnit;
constexpr int32_t kStringMaxRunUnits = 256; // what the header byte can say

// A run serves a text when it is large enough and either leaves a free run
// behind or, taken whole, still stringRunFits the header byte.
bool stringRunFits(uint32_t units, int32_t need)
{
    // For a need of 250 units a run of 258 leaves 8 and fits. For 255 it would leave 3, too few
    // for a node, and 258 is too long to hand out whole.
    return int32_t(units) >= need && (int32_t(units) - need >= kStringMinUnits || int32_t(units) <= kStringMaxRunUnits);
}

char* stringRunOf(PTreeNode* node)
{
    return reinterpret_cast<char*>(node);
}

StringFreeRun* stringFreeRunAt(PTreeNode* node)
{
    return static_cast<StringFreeRun*>(node);
}

bool stringRunByAddress(const PTreeNode* a, const PTreeNode* b)
{
    return a < b;
}

int32_t stringUnitsFor(int32_t bytes)
{
    // One byte is added for the header, then the sum is rounded up: 30 bytes give 34 / 4 = 8
    // units, 1,020 give 256, and 6 give 2, which is raised to 7.
    const int32_t units = (bytes + 1 + kStringUnit - 1) / kStringUnit;
    return units < kStringMinUnits ? kStringMinUnits : units;
}

} // namespace

PStringStore::PStringStore(int32_t chunkBytes) : m_chunkBytes(chunkBytes) {}

PStringStore::~PStringStore()
{
    // The nodes lie inside the chunks, so the tree is emptied before their memory goes.
    m_freeRuns.clear();
    while (m_chunks) {
        Chunk* next = m_chunks->next;
        sceneFree(m_chunks);
        m_chunks = next;
    }
}

PStringStore& PStringStore::library()
{
    static PStringStore store;
    return store;
}

void PStringStore::setChunkBytes(int32_t bytes)
{
    plat::ScopedLock hold(m_lock);
    m_chunkBytes = bytes;
}

char* PStringStore::allocate(int32_t bytes)
{
    if (bytes < 0)
        return nullptr;
    if (bytes > kLongestRunText) {
        auto* block = static_cast<char*>(sceneAlloc(int64_t(bytes) + 1));
        if (!block)
            return nullptr;
        block[0] = 0;
        return block + 1;
    }
    const int32_t need = stringUnitsFor(bytes);
    plat::ScopedLock hold(m_lock);
    PTreeNode* node = m_freeRuns.first();
    while (node && !stringRunFits(stringFreeRunAt(node)->units, need))
        node = PIntrusiveTree::next(node);
    if (!node) {
        // The default 10,240 bytes less the 16 of the header make 2,556 units.
        const int32_t runUnits = (m_chunkBytes - kStringChunkHeader) / kStringUnit;
        if (runUnits < need)
            return nullptr;
        auto* chunk = static_cast<Chunk*>(sceneAlloc(kStringChunkHeader + int64_t(runUnits) * kStringUnit));
        if (!chunk)
            return nullptr;
        chunk->next = m_chunks;
        chunk->runUnits = runUnits;
        m_chunks = chunk;
        auto* run = new (reinterpret_cast<char*>(chunk) + kStringChunkHeader) StringFreeRun;
        run->units = uint32_t(runUnits);
        m_freeRuns.insert(run, stringRunByAddress);
        node = run;
    }
    StringFreeRun* run = stringFreeRunAt(node);
    char* taken;
    int32_t units = need;
    if (int32_t(run->units) - need >= kStringMinUnits) {
        // Cutting from the end leaves the free run's address, and so its place in the tree,
        // unchanged: 20 units less 8 leave 12, and the taken run starts 48 bytes in.
        run->units -= uint32_t(need);
        taken = stringRunOf(node) + int64_t(run->units) * kStringUnit;
    } else {
        // Too little would be left to hold a node, so the whole run goes, and the header must
        // record its real length, not the need.
        units = int32_t(run->units);
        m_freeRuns.erase(node);
        taken = stringRunOf(node);
    }
    taken[0] = char(units - 1);
    return taken + 1;
}

char* PStringStore::copy(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    // Keeps length + 1 within int32_t.
    if (length >= size_t(INT32_MAX))
        return nullptr;
    char* out = allocate(int32_t(length) + 1);
    if (out)
        std::memcpy(out, text, length + 1);
    return out;
}

void PStringStore::free(const char* text)
{
    if (!text)
        return;
    // A heap text is not in the tree, so it goes back without taking the lock.
    if (text[-1] == 0) {
        sceneFree(const_cast<char*>(text - 1));
        return;
    }
    plat::ScopedLock hold(m_lock);
    freeLocked(text);
}

void PStringStore::freeMany(const char* const* texts, int32_t count)
{
    plat::ScopedLock hold(m_lock);
    for (int32_t i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (!text)
            continue;
        if (text[-1] == 0)
            sceneFree(const_cast<char*>(text - 1));
        else
            freeLocked(text);
    }
}

// The caller holds m_lock, and the text's header byte is not 0.
void PStringStore::freeLocked(const char* text)
{
    char* start = const_cast<char*>(text - 1);
    // Read before the node below overwrites the header byte. The unsigned cast keeps 255 from
    // turning negative where char is signed.
    const uint32_t units = uint32_t(static_cast<unsigned char>(start[0])) + 1;
    auto* run = new (start) StringFreeRun;
    run->units = units;
    m_freeRuns.insert(run, stringRunByAddress);
    // The tree can name the neighbours once the run is in it. Runs of two chunks never touch,
    // since a chunk header lies between them.
    if (PTreeNode* before = PIntrusiveTree::prev(run)) {
        StringFreeRun* prev = stringFreeRunAt(before);
        if (stringRunOf(before) + int64_t(prev->units) * kStringUnit == stringRunOf(run)) {
            prev->units += run->units;
            m_freeRuns.erase(run);
            run = prev;
        }
    }
    // After a merge to the left, run is the earlier one, so filling the gap between two free runs
    // joins all three.
    if (PTreeNode* after = PIntrusiveTree::next(run)) {
        if (stringRunOf(run) + int64_t(run->units) * kStringUnit == stringRunOf(after)) {
            run->units += stringFreeRunAt(after)->units;
            m_freeRuns.erase(after);
        }
    }
}

void PStringStore::releaseEmptyChunks()
{
    plat::ScopedLock hold(m_lock);
    for (Chunk** at = &m_chunks; *at;) {
        Chunk* chunk = *at;
        const PTreeNode* start = reinterpret_cast<PTreeNode*>(reinterpret_cast<char*>(chunk) + kStringChunkHeader);
        PTreeNode* first = m_freeRuns.find([start](const PTreeNode* at) { return start < at ? -1 : start > at ? 1 : 0; });
        // In a wholly free chunk the merged run starts right after the header and is as long as
        // the run area; one text still in use makes it shorter.
        if (first && int32_t(stringFreeRunAt(first)->units) == chunk->runUnits) {
            m_freeRuns.erase(first);
            *at = chunk->next;
            sceneFree(chunk);
        } else {
            at = &chunk->next;
        }
    }
}

PStringStore::Stats PStringStore::stats()
{
    plat::ScopedLock hold(m_lock);
    Stats s{0, 0, 0, 0, true};
    for (Chunk* chunk = m_chunks; chunk; chunk = chunk->next) {
        ++s.chunks;
        s.chunkBytes += int64_t(chunk->runUnits) * kStringUnit;
    }
    for (PTreeNode* node = m_freeRuns.first(); node; node = PIntrusiveTree::next(node)) {
        ++s.freeRuns;
        s.freeBytes += int64_t(stringFreeRunAt(node)->units) * kStringUnit;
        PTreeNode* after = PIntrusiveTree::next(node);
        if (after && stringRunOf(node) + int64_t(stringFreeRunAt(node)->units) * kStringUnit == stringRunOf(after))
            s.neighboursMerged = false;
    }
    return s;
}
