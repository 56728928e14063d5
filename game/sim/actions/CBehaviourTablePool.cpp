#include "game/sim/actions/CBehaviourTablePool.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/sim/actions/CFlowchart.h"
#include "game/sim/actions/CFlowchartPool.h"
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

int32_t CBehaviourTable::usableSlots() const
{
    // A freed item has no slots; a count out of range (bytes from elsewhere) has none either.
    return slotCount > 0 && slotCount <= kSlotCount ? slotCount : 0;
}

int32_t CBehaviourTable::homeSlot(uint32_t key) const
{
    return int32_t(fnv1aHash(paPermanentNames::textOf(key)) % uint32_t(usableSlots()));
}

int32_t CBehaviourTable::findSlot(uint32_t key) const
{
    const int32_t n = usableSlots();
    if (n == 0 || key == 0 || key == kEmptyKey)
        return -1;
    int32_t slot = homeSlot(key);
    for (int32_t probe = 0; probe < n; ++probe) {
        if (slots[slot].key == key)
            return slot;
        if (slots[slot].key == kEmptyKey)
            return -1;
        slot = slot + 1 == n ? 0 : slot + 1;
    }
    return -1;
}

CBehaviourTable::Entry CBehaviourTable::entryAt(int32_t slot) const
{
    Entry entry;
    memcpy(&entry, slots[slot].value, sizeof entry);
    return entry;
}

bool CBehaviourTable::find(uint32_t key, Entry* entry) const
{
    const int32_t slot = findSlot(key);
    if (slot < 0)
        return false;
    *entry = entryAt(slot);
    return true;
}

CBehaviourTable::InsertResult CBehaviourTable::insert(uint32_t key, const Entry& entry)
{
    static_assert(sizeof(Entry) == sizeof(Slot::value), "an entry fills a slot's value");
    const int32_t n = usableSlots();
    if (n == 0 || key == 0 || key == kEmptyKey)
        return kFull;
    int32_t slot = homeSlot(key);
    for (int32_t probe = 0; probe < n; ++probe) {
        if (slots[slot].key == key) {
            memcpy(slots[slot].value, &entry, sizeof entry);
            return kOverwritten;
        }
        if (slots[slot].key == kEmptyKey) {
            if (entryCount >= capacity)
                return kFull;
            slots[slot].key = key;
            memcpy(slots[slot].value, &entry, sizeof entry);
            ++entryCount;
            return kInserted;
        }
        slot = slot + 1 == n ? 0 : slot + 1;
    }
    return kFull;
}

void CBehaviourTable::insertOrStop(uint32_t key, const Entry& entry)
{
    if (insert(key, entry) == kFull)
        paFatal("CBehaviourTable: no room for behaviour \"%s\": a table holds %d names", paPermanentNames::textOf(key),
                int(kMaxEntries));
}

int32_t CBehaviourTable::nextOccupied(int32_t slot) const
{
    const int32_t n = usableSlots();
    for (int32_t i = slot < 0 ? 0 : slot + 1; i < n; ++i)
        if (slots[i].key != kEmptyKey)
            return i;
    return -1;
}

int32_t CBehaviourTablePool::fetchSizeFor(int32_t items)
{
    return paBlockPool::getFetchSize(items, CBehaviourTable::kItemSize);
}

uint32_t CBehaviourTablePool::handleOf(const CBehaviourTable* table)
{
    const int64_t offset = reinterpret_cast<const uint8_t*>(table) - getData();
    if (!table || offset < 0 || offset % CBehaviourTable::kItemSize != 0 ||
        offset / CBehaviourTable::kItemSize >= getCapacity() || getElementSize() != CBehaviourTable::kItemSize)
        return 0;
    const int32_t index = int32_t(offset / CBehaviourTable::kItemSize);
    return isUsed(index) ? uint32_t(index) + 1 : 0;
}

CBehaviourTable* CBehaviourTablePool::tableOf(uint32_t handle)
{
    if (handle == 0 || handle > uint32_t(getCapacity()) || getElementSize() != CBehaviourTable::kItemSize ||
        !isUsed(int32_t(handle - 1)))
        return nullptr;
    return static_cast<CBehaviourTable*>(getElement(int32_t(handle - 1)));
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
    static void initItem(void* item, int32_t) { static_cast<CBehaviourTable*>(item)->init(); }
    static void emptyItem(void* item) { static_cast<CBehaviourTable*>(item)->empty(); }
};

uint32_t checkName(lua_State* L, const char* name)
{
    const uint32_t id = paPermanentNames::luaIdOf(L, name);
    if (id == 0)
        luaL_error(L, "CBehaviourTable: a behaviour name is required");
    return id;
}

void insertEntry(lua_State* L, CBehaviourTable& table, uint32_t key, const CBehaviourTable::Entry& entry)
{
    if (table.insert(key, entry) == CBehaviourTable::kFull)
        luaL_error(L, "CBehaviourTable: no room for behaviour \"%s\": a table holds %d names",
                   paPermanentNames::textOf(key), int(CBehaviourTable::kMaxEntries));
}

void insertController(CBehaviourTable& table, const char* name, const char* controller, lua_State* L)
{
    const uint32_t key = checkName(L, name);
    insertEntry(L, table, key, {paPermanentNames::luaIdOf(L, controller), 0, CBehaviourTable::kControllerEntry});
}

void insertFlowchart(CBehaviourTable& table, const char* name, CFlowchart& flowchart, lua_State* L)
{
    const uint32_t key = checkName(L, name);
    if (flowchart.poolIndex() == 0)
        luaL_argerror(L, 3, "the flowchart is not an item of a CFlowchartPool");
    insertEntry(L, table, key, {0, flowchart.poolIndex(), CBehaviourTable::kFlowchartEntry});
}

// Hand-written: the result is a string, a flowchart or a number by the entry's
// kind, and no value at all (not nil) for an absent name; no builder entry
// returns a value whose type depends on the record.
// get(name [, flowchartPool]): a controller entry's controller name; a
// flowchart entry's flowchart from the pool, or without one its 1-based
// index in its pool; nothing for an absent name.
int get(lua_State* L)
{
    CBehaviourTable* table = static_cast<CBehaviourTable*>(luaCheckSelf(L, &g_CBehaviourTableClassInfo, 1));
    const char* name = luaL_checkstring(L, 2);
    const paLuaCurrentState current(L);
    CBehaviourTable::Entry entry;
    const uint32_t key = paPermanentNames::findId(name, int32_t(strlen(name)));
    if (!table->find(key, &entry))
        return 0;
    if (entry.kind == CBehaviourTable::kControllerEntry) {
        lua_pushstring(L, paPermanentNames::textOf(entry.controllerName));
        return 1;
    }
    if (lua_isnoneornil(L, 3)) {
        lua_pushinteger(L, lua_Integer(entry.flowchart));
        return 1;
    }
    paBlockPool* pool = static_cast<paBlockPool*>(luaCheckClassArgument(L, &g_CFlowchartPoolClassInfo, 3));
    const int32_t index = int32_t(entry.flowchart) - 1;
    if (index < 0 || index >= pool->getCapacity() || !pool->isUsed(index)) {
        lua_pushnil(L);
        return 1;
    }
    return luaPushObjectPointer(L, &g_CFlowchartClassInfo, pool->getElement(index));
}

// Hand-written: the step function of iter, which the generic for calls with
// (table, name). The name after `name` in slot order; nil after the last.
int iterStep(lua_State* L)
{
    CBehaviourTable* table = static_cast<CBehaviourTable*>(luaCheckSelf(L, &g_CBehaviourTableClassInfo, 1));
    int32_t slot = -1;
    if (!lua_isnoneornil(L, 2)) {
        const char* name = luaL_checkstring(L, 2);
        slot = table->findSlot(paPermanentNames::findId(name, int32_t(strlen(name))));
        if (slot < 0)
            luaL_error(L, "CBehaviourTable iter: \"%s\" is not a behaviour of the table", name);
    }
    const int32_t next = table->nextOccupied(slot);
    if (next < 0)
        lua_pushnil(L);
    else
        lua_pushstring(L, paPermanentNames::textOf(table->slots[next].key));
    return 1;
}

// Hand-written: returns the generic-for triple (step, table, start name).
int iter(lua_State* L)
{
    luaCheckSelf(L, &g_CBehaviourTableClassInfo, 1);
    const bool fromName = !lua_isnoneornil(L, 2);
    if (fromName)
        luaL_checkstring(L, 2);
    lua_pushcfunction(L, iterStep);
    lua_pushvalue(L, 1);
    if (fromName)
        lua_pushvalue(L, 2);
    else
        lua_pushnil(L);
    return 3;
}

} // namespace

void luaRegisterCBehaviourTablePool(paLuaTableScope& scope)
{
    luaBeginClass<CBehaviourTable>(scope, "CBehaviourTable")
        .method("insertController", &insertController)
        .method("insertFlowchart", &insertFlowchart)
        .rawFunction("get", &get)
        .rawFunction("iter", &iter);
    auto builder = luaBeginClass<CBehaviourTablePool>(scope, "CBehaviourTablePool");
    paItemPoolBinding<TableItems>::bind(builder);
}
