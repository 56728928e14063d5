#include "engine/scene/traversal/PRenderSortTree.h"

#include "engine/scene/host/PSceneMemory.h"

#include <cstring>

namespace {

constexpr int32_t kFirstSortEntries = 256;

uint32_t sortDigit(const PRenderSortEntry& e, int32_t pass)
{
    const uint32_t word = pass < 4 ? e.key1 : e.key2;
    return (word >> ((pass & 3) * 8)) & 0xFFu;
}

} // namespace

bool PRenderSortTree::reserve(int32_t capacity)
{
    if (capacity <= m_capacity)
        return true;
    auto* entries = static_cast<PRenderSortEntry*>(sceneAlloc(int64_t(capacity) * int64_t(sizeof(PRenderSortEntry))));
    auto* scratch = static_cast<PRenderSortEntry*>(sceneAlloc(int64_t(capacity) * int64_t(sizeof(PRenderSortEntry))));
    if (!entries || !scratch) {
        sceneFree(entries);
        sceneFree(scratch);
        return false;
    }
    if (m_count)
        std::memcpy(entries, m_entries, size_t(m_count) * sizeof(PRenderSortEntry));
    sceneFree(m_entries);
    sceneFree(m_scratch);
    m_entries = entries;
    m_scratch = scratch;
    m_capacity = capacity;
    return true;
}

bool PRenderSortTree::insert(PRenderInstance* instance, uint32_t key1, uint32_t key2)
{
    if (m_count == m_capacity && !reserve(m_capacity ? m_capacity * 2 : kFirstSortEntries))
        return false;
    m_entries[m_count++] = PRenderSortEntry{instance, key1, key2};
    return true;
}

const PRenderSortEntry* PRenderSortTree::flatten(int32_t* count)
{
    const int32_t n = m_count;
    *count = n;
    m_count = 0;
    if (n == 0)
        return m_entries;
    // Newest first: a stable sort of the reversed list keeps that order
    // among equal keys.
    PRenderSortEntry* from = m_scratch;
    PRenderSortEntry* to = m_entries;
    for (int32_t i = 0; i < n; ++i)
        from[i] = m_entries[n - 1 - i];
    // Least significant byte first, key 1 before key 2; a pass whose byte
    // is the same everywhere moves nothing and is skipped.
    for (int32_t pass = 0; pass < 8; ++pass) {
        int32_t counts[256] = {};
        for (int32_t i = 0; i < n; ++i)
            ++counts[sortDigit(from[i], pass)];
        if (counts[sortDigit(from[0], pass)] == n)
            continue;
        int32_t start = 0;
        for (int32_t& c : counts) {
            const int32_t k = c;
            c = start;
            start += k;
        }
        for (int32_t i = 0; i < n; ++i)
            to[counts[sortDigit(from[i], pass)]++] = from[i];
        PRenderSortEntry* swap = from;
        from = to;
        to = swap;
    }
    // The sorted list is where the last pass wrote; keep the other buffer
    // for inserting.
    if (from == m_scratch) {
        m_scratch = m_entries;
        m_entries = from;
    }
    return m_entries;
}

void PRenderSortTree::release()
{
    sceneFree(m_entries);
    sceneFree(m_scratch);
    m_entries = nullptr;
    m_scratch = nullptr;
    m_count = 0;
    m_capacity = 0;
}
