#include "game/sim/actions/detail/CBehaviourTablePool.h"

#include "game/sim/actions/detail/paItemPoolBinding.h"

#include <cstring>

void CBehaviourTable::init()
{
    memset(this, 0, sizeof *this);
    for (Slot& slot : slots)
        slot.key = kEmptyKey;
    emptyKey = kEmptyKey;
    slotCount = kSlotCount;
    capacity = kMaxEntries;
    growthStep = 0;
    entryCount = 0;
    entrySize = int32_t(sizeof(Slot));
}

void CBehaviourTable::empty()
{
    for (Slot& slot : slots)
        slot.key = kEmptyKey;
    entryCount = 0;
    capacity = 0;
    slotCount = 0;
}

int32_t CBehaviourTablePool::fetchSizeFor(int32_t items)
{
    return paBlockPool::getFetchSize(items, CBehaviourTable::kItemSize);
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CBehaviourTableClassInfo;
paLuaClassInfo g_CBehaviourTablePoolClassInfo;

namespace {

struct TableItems {
    static constexpr int32_t kItemSize = CBehaviourTable::kItemSize;
    static constexpr const char* kName = "CBehaviourTablePool";
    static const paLuaClassInfo* poolInfo() { return &g_CBehaviourTablePoolClassInfo; }
    static const paLuaClassInfo* itemInfo() { return &g_CBehaviourTableClassInfo; }
    static void initItem(void* item) { static_cast<CBehaviourTable*>(item)->init(); }
    static void emptyItem(void* item) { static_cast<CBehaviourTable*>(item)->empty(); }
};

} // namespace

void luaRegisterCBehaviourTablePool(paLuaTableScope& scope)
{
    // The items' class: its operations belong to the behaviour tables' owner.
    luaBeginClass<CBehaviourTable>(scope, "CBehaviourTable");
    auto builder = luaBeginClass<CBehaviourTablePool>(scope, "CBehaviourTablePool");
    paItemPoolBinding<TableItems>::bind(builder);
}
