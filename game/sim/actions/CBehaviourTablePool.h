#pragma once
// The game-state pool of the fielding behaviour tables (see CFlowchartPool.h).
// An item is a fixed inline map of 85 slots with room for 64 entries: 16-byte
// slots {32-bit key, 12-byte value}, the key -1 marking an empty slot, then
// the map's header. A key is a behaviour name's permanent name id; its home
// slot comes from FNV-1a over the name's text, never from the id, because
// ids follow each machine's interning order while the text hashes the same
// everywhere, so slot order (and iteration) agrees between peers.
#include "engine/core/containers/paBlockPool.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CBehaviourTable {
    static constexpr int32_t kSlotCount = 85;
    static constexpr int32_t kMaxEntries = 64;
    static constexpr int32_t kItemSize = 1384;
    static constexpr uint32_t kEmptyKey = 0xFFFFFFFFu;

    enum Kind : int32_t { kControllerEntry = 0, kFlowchartEntry = 1 };
    // A slot's value: a controller entry names its controller (a permanent
    // name id); a flowchart entry holds its flowchart's index in its pool
    // plus one (CFlowchart::poolIndex).
    struct Entry {
        uint32_t controllerName;
        uint32_t flowchart;
        int32_t kind;
    };
    struct Slot {
        uint32_t key;
        uint8_t value[12];
    };
    enum InsertResult : int32_t { kInserted, kOverwritten, kFull };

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

    // Inserts or overwrites the entry of key (not 0); kFull, with nothing
    // changed, for a new key when 64 are held.
    InsertResult insert(uint32_t key, const Entry& entry);
    // As insert, a full table being a fatal stop naming the limit.
    void insertOrStop(uint32_t key, const Entry& entry);
    // The slot of key, or -1.
    int32_t findSlot(uint32_t key) const;
    bool find(uint32_t key, Entry* entry) const;
    // The first occupied slot after `slot` (-1 starts), or -1 after the last.
    int32_t nextOccupied(int32_t slot) const;
    Entry entryAt(int32_t slot) const;

private:
    int32_t homeSlot(uint32_t key) const;
    int32_t usableSlots() const;
};
static_assert(sizeof(CBehaviourTable) == CBehaviourTable::kItemSize, "a behaviour table item is 1,384 bytes");

class CBehaviourTablePool : public paBlockPool {
public:
    static int32_t fetchSizeFor(int32_t items);
    // The table's index in this pool plus one, or 0 when it is not an item
    // in use of this pool.
    uint32_t handleOf(const CBehaviourTable* table);
    // The item in use of a handle from handleOf, or null.
    CBehaviourTable* tableOf(uint32_t handle);
};

PA_LUA_CLASS(CBehaviourTable, g_CBehaviourTableClassInfo);
PA_LUA_CLASS(CBehaviourTablePool, g_CBehaviourTablePoolClassInfo);
// Binds "CBehaviourTablePool" and its items' class "CBehaviourTable".
void luaRegisterCBehaviourTablePool(paLuaTableScope& scope);
