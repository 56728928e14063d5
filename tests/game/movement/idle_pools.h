#pragma once
// Id pools of idle records held by a test, and the seconds they are timed in.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/time/paTime.h"

#include <cstdint>
#include <new>
#include <vector>

namespace idletest {

inline Time idleSec(double s) { return Time{int64_t(s * 1000000.0)}; }

// An id pool of T records with room for every id.
template <class T>
struct IdlePool {
    std::vector<uint8_t> storage;
    explicit IdlePool(int32_t capacity = 128) : storage(size_t(CIdPool::totalSize(capacity, int32_t(sizeof(T)))) + 16)
    {
        ::new (pool()) CIdPool(capacity, int32_t(sizeof(T)));
    }
    CIdPool* pool() { return reinterpret_cast<CIdPool*>((uintptr_t(storage.data()) + 15) & ~uintptr_t(15)); }
    T* at(uint8_t id) { return static_cast<T*>(pool()->find(id)); }
    T& add(uint8_t id, const CIdManager& manager, const T& value = T())
    {
        return *::new (pool()->insert(id, &manager)) T(value);
    }
    int32_t count() { return pool()->count; }
};

} // namespace idletest
