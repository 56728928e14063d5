#pragma once
// Zeroed 16-byte aligned storage of a given size, and an id pool of 64 T
// records in it: the storage the fielding job tests bind as buffers.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace fieldingtest {

struct AlignedBytes {
    struct alignas(16) Chunk {
        uint8_t bytes[16];
    };
    std::vector<Chunk> chunks;
    explicit AlignedBytes(int32_t size) : chunks(size_t(size + 15) / 16) { memset(chunks.data(), 0, chunks.size() * 16); }
    void* data() { return chunks.data(); }
    int32_t size() const { return int32_t(chunks.size() * 16); }
};

template <class T>
struct CapabilityPool {
    AlignedBytes bytes;
    CIdPool* pool;
    CapabilityPool() : bytes(CIdPool::totalSize(64, int32_t(sizeof(T)))), pool(::new (bytes.data()) CIdPool(64, int32_t(sizeof(T)))) {}
    T* add(uint8_t id, const CIdManager& ids) { return ::new (pool->insert(id, &ids)) T(); }
    T* find(uint8_t id) { return static_cast<T*>(pool->find(id)); }
    int32_t size() const { return pool->getTotalSize(); }
};

} // namespace fieldingtest
