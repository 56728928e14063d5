#pragma once
// The order in which a render traversal draws what it collected: key 2
// ascending, then key 1 ascending (both unsigned), and among equal keys the
// most recently inserted first. Inserting only appends; flattening sorts
// once, stably and without recursion (a radix sort over the two keys, read
// newest first), so a frame of equal keys (one shader, one depth band)
// costs no more than any other and no walk goes deep.
#include <cstdint>

class PRenderInstance;

struct PRenderSortEntry {
    PRenderInstance* instance;
    uint32_t key1;
    uint32_t key2;
};

class PRenderSortTree {
public:
    PRenderSortTree() = default;
    ~PRenderSortTree() { release(); }
    PRenderSortTree(const PRenderSortTree&) = delete;
    PRenderSortTree& operator=(const PRenderSortTree&) = delete;

    // False without memory: the instance is then left out.
    bool insert(PRenderInstance* instance, uint32_t key1, uint32_t key2);
    // The entries in drawing order, count of them; the tree is empty
    // afterwards. The array stays valid until the next insert or release.
    const PRenderSortEntry* flatten(int32_t* count);
    int32_t size() const { return m_count; }
    // Frees the storage.
    void release();

private:
    bool reserve(int32_t capacity);

    PRenderSortEntry* m_entries = nullptr;
    PRenderSortEntry* m_scratch = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};
