#pragma once
// A game state for the player records' tests: id pools of any record class
// allocated by name in one block, an id manager for insertions, and records
// found again by id after the block has stopped growing.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/panet/lockstep/requests/StateRef.h"
#include "game/sim/state/CGameEntityManager.h"

#include <cstdint>
#include <new>

namespace playertest {

struct PlayerState {
    CGameEntityManager* state = new CGameEntityManager();
    CIdManager ids;

    PlayerState() = default;
    PlayerState(const PlayerState&) = delete;
    PlayerState& operator=(const PlayerState&) = delete;
    ~PlayerState() { delete state; }

    // A pool of T records under name; returns its offset (the block moves on
    // each allocation, so pools are found again through pool()).
    template <class T>
    uint32_t addPool(const char* name, int32_t capacity = 32)
    {
        const int32_t size = CIdPool::totalSize(capacity, int32_t(sizeof(T)));
        const uint32_t offset = state->allocate(uint32_t(size), name);
        ::new (state->data() + offset) CIdPool(capacity, int32_t(sizeof(T)));
        return offset;
    }
    CIdPool* pool(uint32_t offset) const { return reinterpret_cast<CIdPool*>(state->data() + offset); }
    // The id's record, inserted (zeroed) when absent.
    template <class T>
    T* record(uint32_t offset, uint8_t id)
    {
        if (void* found = pool(offset)->find(id))
            return static_cast<T*>(found);
        return ::new (pool(offset)->insert(id, &ids)) T();
    }
    template <class T>
    T* find(uint32_t offset, uint8_t id) const
    {
        return static_cast<T*>(pool(offset)->find(id));
    }
    StateRef ref() { return StateRef{state, &ids, nullptr, nullptr, 0}; }
};

} // namespace playertest
