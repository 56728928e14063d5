#pragma once
// Eight-bit ids: game state names players, fielders and objects by ids 0..127
// rather than pointers, so states can be copied byte for byte, hashed, sent
// over the network and handed to jobs as plain buffers. 128 means no id.
//
// CIdManager hands ids out (last released first) and gives each an order key;
// CIdList (CIdList.h) is a fixed-capacity list of ids kept sorted by
// (order key, id).
// Both are fetch records: job kernels read them by their fixed byte layout,
// which is checked below.
//
// Ids come from scripts, so every operation that would index outside a
// record with a bad id or a full list stops the program instead (native
// callers); the script bindings raise a Lua error before calling these.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

constexpr uint8_t kNoId = 128;
constexpr int32_t kIdCount = 128;

// An integer as an id: negative numbers give 128, others their low 8 bits.
uint8_t idFromInteger(int64_t value);

// Ids as paHashMap keys (the traits shape of paHashMap.h): the id is its own
// hash, taken modulo the slot count; no id marks a free slot.
struct paIdKey {
    using Type = uint8_t;
    static constexpr bool kStrings = false;
    static uint32_t hash(const void* key) { return *static_cast<const uint8_t*>(key); }
    static Type defaultEmpty() { return kNoId; }
};

// A fixed list's count as a reader may use it: 0 to capacity (a kernel that
// took the list as an output may have written any count).
inline int32_t paClampCount(int32_t count, int32_t capacity)
{
    return count < 0 ? 0 : count > capacity ? capacity : count;
}

class alignas(16) CIdManager {
public:
    static constexpr int32_t kFetchSize = 272;

    // count 0, freeCount 0, the free stack all 128.
    CIdManager();

    // Hands out the most recently released id, else the next never used one,
    // and records the key's low 8 bits as its order key. All 128 ids in use
    // stops the program.
    uint8_t allocateId(int32_t orderKey);
    // Puts the id back on the free stack. An id outside 0..127, or a release
    // with the free stack full, stops the program.
    void releaseId(uint8_t id);

    int32_t getIdCount() const { return kIdCount; }
    int32_t getFetchSize() const { return kFetchSize; }

    // The sort order of lists and pools: a before b when order[a] < order[b],
    // or the keys are equal and a < b.
    // The first position in ids[0..count) whose id does not sort before id.
    int32_t lowerBound(const uint8_t* ids, int32_t count, uint8_t id) const;
    // An id from 128 (a list's or pool's bytes that a kernel wrote) sorts
    // after every id and has no key to read.
    bool sortsBefore(uint8_t a, uint8_t b) const
    {
        if (a >= kIdCount || b >= kIdCount)
            return a < b;
        return order[a] < order[b] || (order[a] == order[b] && a < b);
    }

    int32_t count;               // ids handed out
    int32_t freeCount;           // ids on the free stack
    uint8_t freeStack[kIdCount]; // released ids, the most recent at freeCount - 1
    uint8_t order[kIdCount];     // order key of each id
};

// Kernels read the record by layout.
static_assert(offsetof(CIdManager, count) == 0 && offsetof(CIdManager, freeCount) == 4 &&
                  offsetof(CIdManager, freeStack) == 8 && offsetof(CIdManager, order) == 136,
              "id manager layout");
static_assert(sizeof(CIdManager) == CIdManager::kFetchSize, "id manager fetch size");

PA_LUA_CLASS(CIdManager, g_CIdManagerClassInfo);

// Binds "CIdManager".
void luaRegisterCIdManager(paLuaTableScope& scope);

// Scripts hand in ids that insertions cannot take (nil, or 128..255 from the
// low 8 bits of a larger number): this raises a Lua error for them, naming
// `what`, instead of letting them reach the native stop.
void luaCheckInsertableId(lua_State* L, uint8_t id, const char* what);
