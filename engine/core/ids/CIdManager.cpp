/*
 * Hands out ids from a stack of released ones, falling back on the in-use count as the next new
 * id, and stores a sort key for each. Lists and pools pass their id arrays to the binary search
 * here, which places an id by those keys. The script wrappers test the same limits first, so a
 * script gets a Lua error where a native caller would stop the program.
 */
#include "engine/core/ids/CIdManager.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"

#include <cstdio>
#include <cstring>

uint8_t idFromInteger(int64_t value)
{
    // 300 becomes 44, while 200 stays 200, which is no usable id, so insertions still check the
    // range.
    return value < 0 ? kNoId : uint8_t(value & 0xFF);
}

CIdManager::CIdManager() : count(0), freeCount(0)
{
    memset(freeStack, kNoId, sizeof(freeStack));
    memset(order, 0, sizeof(order));
}

uint8_t CIdManager::allocateId(int32_t orderKey)
{
    int32_t id;
    if (freeCount > 0) {
        id = freeStack[freeCount - 1];
        --freeCount;
    } else {
        id = count; // every id below count is in use
    }
    if (id < 0 || id >= kIdCount)
        paFatal("id manager: no free id (%d in use)", count);
    ++count;
    order[id] = uint8_t(orderKey);
    return uint8_t(id);
}

void CIdManager::releaseId(uint8_t id)
{
    if (id >= kIdCount)
        paFatal("id manager: release of id %d", id);
    if (freeCount >= kIdCount)
        paFatal("id manager: release of id %d with %d ids already free", id, freeCount);
    // The order key stays, so a list still holding this id remains sorted until the id is handed
    // out again with another key.
    freeStack[freeCount] = id;
    ++freeCount;
    --count;
}

int32_t CIdManager::lowerBound(const uint8_t* ids, int32_t count, uint8_t id) const
{
    int32_t first = 0;
    int32_t n = count;
    while (n > 0) {
        const int32_t half = n / 2;
        // With ids 3, 7, 1 keyed 5, 5, 9, placing id 5 of key 5 rejects 7, passes 3 and returns 1.
        if (sortsBefore(ids[first + half], id)) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return first;
}

// ------------------------------------------------------------------ script interface
//
// Scripts reach the limits that native callers keep to by design (a 129th
// id, a full list, a slot outside the record): here they raise Lua errors.

paLuaClassInfo g_CIdManagerClassInfo;

void luaCheckInsertableId(lua_State* L, uint8_t id, const char* what)
{
    // Tested first because 128 would also fail the range test below and lose its nil message.
    if (id == kNoId)
        luaL_error(L, "cannot insert nil into %s", what);
    if (id >= kIdCount)
        luaL_error(L, "cannot insert id %d into %s: ids are 0 to 127", int(id), what);
}

namespace {

paLuaId managerAllocateId(CIdManager* manager, lua_State* L, int32_t orderKey)
{
    const int32_t freeCount = manager->freeCount;
    // Works out the id allocateId would pick without changing anything; the bound on freeCount
    // keeps the read inside the stack.
    const int32_t next = freeCount > 0 && freeCount <= kIdCount ? manager->freeStack[freeCount - 1] : manager->count;
    if (freeCount > kIdCount || next < 0 || next >= kIdCount)
        luaL_error(L, "all %d ids are in use", kIdCount);
    return paLuaId{manager->allocateId(orderKey)};
}

void managerReleaseId(CIdManager* manager, lua_State* L, paLuaId id)
{
    if (id.value >= kIdCount)
        luaL_error(L, "cannot release id %s", id.value == kNoId ? "nil" : "outside 0 to 127");
    if (manager->freeCount < 0 || manager->freeCount >= kIdCount)
        luaL_error(L, "more ids released than handed out");
    manager->releaseId(id.value);
}

} // namespace

void luaRegisterCIdManager(paLuaTableScope& scope)
{
    luaBeginClass<CIdManager>(scope, "CIdManager")
        .ownedConstructor<>()
        .method("allocateId", &managerAllocateId)
        .method("releaseId", &managerReleaseId)
        .method("getIdCount", &CIdManager::getIdCount)
        .method("getFetchSize", &CIdManager::getFetchSize);
}
