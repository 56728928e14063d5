#include "engine/core/ids/CIdList.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"

#include <cstdio>
#include <cstring>

CIdList::CIdList() : count(0)
{
    memset(ids, kNoId, sizeof(ids));
    memset(reserved, 0, sizeof(reserved));
}

void CIdList::insertSorted(uint8_t id, const CIdManager& manager)
{
    if (count >= kIdCount)
        paFatal("id list: insertion of id %d into a full list", id);
    if (id >= kIdCount)
        paFatal("id list: insertion of id %d", id);
    const int32_t first = manager.lowerBound(ids, count, id);
    memmove(ids + first + 1, ids + first, size_t(count - first));
    ids[first] = id;
    ++count;
}

void CIdList::remove(uint8_t id)
{
    int32_t position;
    if (!indexOf(id, &position))
        return;
    memmove(ids + position, ids + position + 1, size_t(usedCount() - position - 1));
    count = usedCount() - 1;
}

bool CIdList::indexOf(uint8_t id, int32_t* position) const
{
    const int32_t n = usedCount();
    for (int32_t i = 0; i < n; ++i) {
        if (ids[i] == id) {
            *position = i;
            return true;
        }
    }
    return false;
}

bool CIdList::contains(uint8_t id) const
{
    int32_t position;
    return indexOf(id, &position);
}

uint8_t CIdList::at(int32_t index) const
{
    if (index < 0 || index >= kIdCount)
        paFatal("id list: slot %d is outside the list", index);
    return ids[index];
}

int32_t CIdList::nextPosition(int32_t previous) const
{
    const int32_t next = previous + 1;
    return next >= 0 && next < usedCount() ? next : -1;
}

void CIdList::copy(const CIdList& other)
{
    if (&other != this)
        memcpy(static_cast<void*>(this), &other, sizeof(CIdList));
}

void CIdList::toText(paFixedString* text) const
{
    const int32_t n = usedCount();
    for (int32_t i = 0; i < n; ++i) {
        char item[8];
        snprintf(item, sizeof(item), "[%d]", ids[i]);
        text->append(item);
    }
}

// ------------------------------------------------------------------ script interface

paLuaClassInfo g_CIdListBaseClassInfo;
paLuaClassInfo g_CIdListClassInfo;

namespace {

// CIdList(manager): a list without a manager (nil) is allowed; it takes one
// through copy before ids go in. The userdata owns the list only once it is
// built, as owned constructors do, and keeps the manager's value (slot 1 of
// its environment), so the manager lives as long as the list; the record
// holds no reference to it. A list built inside another record (a side
// pair's element) has that record keep the manager.
void constructIdList(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const bool managed = !lua_isnoneornil(L, 2);
    if (managed)
        luaCheckClassArgument(L, &g_CIdManagerClassInfo, 2);
    const paLuaCurrentState current(L);
    new (storage) CIdList();
    luaMarkInstanceOwned(L, instance);
    if (managed)
        luaKeepWith(L, instance, 1, 2);
}

// Pushes the value of the manager the list at `index` sorts by, or nil: the
// manager its userdata keeps (slot 1), else, for a list viewed inside another
// record, the one that record keeps (a view keeps its record in slot 1).
void pushKeptManager(lua_State* L, int index)
{
    lua_pushvalue(L, index);
    for (int32_t depth = 0; depth < 4; ++depth) {
        luaPushKept(L, -1, 1);
        lua_remove(L, -2);
        if (lua_isnil(L, -1) || luaUserdataClass(L, -1) == &g_CIdManagerClassInfo)
            return;
    }
    lua_pop(L, 1);
    lua_pushnil(L);
}

// The manager the list at `from` sorts by goes to the list at `to`.
void keepManagerOf(lua_State* L, int from, int to)
{
    pushKeptManager(L, from);
    luaKeepWith(L, to, 1, lua_gettop(L));
    lua_pop(L, 1);
}

// The manager the list at `index` sorts by, or null for none. The manager may
// live in a game-state block that a script ends: a kept value that no
// longer views a manager is the script's error.
CIdManager* keptManager(lua_State* L, int index)
{
    pushKeptManager(L, index);
    CIdManager* manager = nullptr;
    const bool kept = !lua_isnil(L, -1);
    if (kept)
        manager = static_cast<CIdManager*>(luaToClassInstance(L, &g_CIdManagerClassInfo, -1));
    lua_pop(L, 1);
    if (kept && !manager)
        luaL_error(L, "CIdList: its id manager was disposed or went with its owner");
    return manager;
}

void listInsert(CIdList* list, lua_State* L, paLuaId id)
{
    luaCheckInsertableId(L, id.value, "an id list");
    if (list->count < 0 || list->count >= kIdCount)
        luaL_error(L, "the id list is full (%d ids)", kIdCount);
    const CIdManager* manager = keptManager(L, 1);
    if (!manager)
        luaL_error(L, "the id list has no id manager");
    list->insertSorted(id.value, *manager);
}

void listRemove(CIdList* list, paLuaId id) { list->remove(id.value); }
bool listContains(CIdList* list, paLuaId id) { return list->contains(id.value); }

int32_t listIndexOf(CIdList* list, paLuaId id)
{
    int32_t position;
    return list->indexOf(id.value, &position) ? position + 1 : 0;
}

// The slot is read whether or not it is below count, as scripts expect; only
// a slot outside the record is refused.
paLuaId listAt(CIdList* list, lua_State* L, int32_t position)
{
    if (position < 1 || position > kIdCount)
        luaL_error(L, "position %d is outside the id list's %d slots", position, kIdCount);
    return paLuaId{list->at(position - 1)};
}

// iter: 0-based positions and their ids.
paLuaId listIdAt(const CIdList& list, int32_t position) { return paLuaId{list.ids[position]}; }

// The kept manager's own value (one userdata for the manager), or nil.
paLuaPushed listManager(CIdList*, lua_State* L)
{
    keptManager(L, 1);
    pushKeptManager(L, 1);
    return paLuaPushed{1};
}
void listCopy(CIdList* list, lua_State* L, CIdList* other)
{
    list->copy(*other);
    keepManagerOf(L, 2, 1);
}

paLuaPushed listClone(const CIdList* list, lua_State* L)
{
    luaPushValue(L, paLuaOwned<CIdList>{*list});
    keepManagerOf(L, 1, lua_gettop(L));
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCIdListBase(paLuaTableScope& scope)
{
    luaBeginClass<CIdListBase>(scope, "CIdListBase");
    luaBeginClass<CIdList, CIdListBase>(scope, "CIdList")
        .ownedConstructor(constructIdList, 1)
        .method("getFetchSize", &CIdList::getFetchSize)
        .method({"insert", "activateId", "registerId"}, &listInsert)
        .method({"remove", "deactivateId"}, &listRemove)
        .method("contains", &listContains)
        .method("indexOf", &listIndexOf)
        .method("at", &listAt)
        .readOnlyField("count", &CIdList::count)
        .property("idManager", &listManager)
        .method("copy", &listCopy)
        .iterator("iter", &CIdList::nextPosition, &listIdAt)
        .method("clone", &listClone)
        .text<CIdList::kTextCapacity>(&CIdList::toText);
}
