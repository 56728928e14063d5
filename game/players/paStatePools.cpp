#include "game/players/paStatePools.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/sim/CGameEntityManager.h"

CIdPool* findStatePool(const CGameEntityManager* state, const char* name, int32_t elementSize)
{
    if (!state)
        return nullptr;
    void* member = state->findNamed(name);
    if (!member)
        return nullptr;
    const uint32_t offset = uint32_t(static_cast<uint8_t*>(member) - state->data());
    const paGrowArray<CGameEntityManager::Allocation>& allocations = state->allocations();
    uint32_t size = 0;
    for (int32_t i = 0; i < allocations.getCount(); ++i) {
        if (allocations[i].offset == offset)
            size = allocations[i].size;
    }
    if (size < uint32_t(CIdPool::kHeaderSize))
        return nullptr;
    CIdPool* pool = static_cast<CIdPool*>(member);
    if (pool->elementSize != elementSize || pool->capacity < 0 || pool->capacity > kIdCount || pool->count < 0 ||
        pool->count > pool->capacity || uint32_t(CIdPool::totalSize(pool->capacity, elementSize)) > size)
        return nullptr;
    return pool;
}
