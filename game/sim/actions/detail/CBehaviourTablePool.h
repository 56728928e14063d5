#pragma once
// The game-state pool of the fielding behaviour tables (see CFlowchartPool.h).
// An item is a fixed inline map of 85 slots with room for 64 entries: 16-byte
// slots {32-bit key, 12-byte value}, the key -1 marking an empty slot and
// placed by FNV-1a over its four bytes, then the map's header. What the keys
// and values mean belongs to the behaviour table's owner.
#include "engine/core/containers/paBlockPool.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CBehaviourTable {
    static constexpr int32_t kSlotCount = 85;
    static constexpr int32_t kMaxEntries = 64;
    static constexpr int32_t kItemSize = 1384;
    static constexpr uint32_t kEmptyKey = 0xFFFFFFFFu;

    struct Slot {
        uint32_t key;
        uint8_t value[12];
    };

    Slot slots[kSlotCount];
    uint32_t emptyKey;
    int32_t slotCount;
    int32_t capacity;
    int32_t growthStep;
    int32_t entryCount;
    int32_t entrySize;

    // Zeroed, then an empty map of 85 slots with room for 64.
    void init();
    // Every slot empty; count, capacity and slot count 0.
    void empty();
};
static_assert(sizeof(CBehaviourTable) == CBehaviourTable::kItemSize, "a behaviour table item is 1,384 bytes");

class CBehaviourTablePool : public paBlockPool {
public:
    static int32_t fetchSizeFor(int32_t items);
};

PA_LUA_CLASS(CBehaviourTable, g_CBehaviourTableClassInfo);
PA_LUA_CLASS(CBehaviourTablePool, g_CBehaviourTablePoolClassInfo);
// Binds "CBehaviourTablePool" and its items' class "CBehaviourTable".
void luaRegisterCBehaviourTablePool(paLuaTableScope& scope);
