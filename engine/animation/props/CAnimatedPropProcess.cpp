/*
 * Moves the props named by a list of ids to one time, going from id to pool record to handle to
 * live prop. The native update does just that; the Lua version first checks the pool and the
 * listed props, then calls it.
 */
#include "engine/animation/props/CAnimatedPropProcess.h"

#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/props/CAnimatedProp.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"

void CAnimatedPropProcess::update(const CIdPool* pool, const CIdList& list, Time time)
{
    // At most 128 entries are visited, the same limit as in processUpdate, so both loops cover the
    // same props.
    const int32_t count = list.count < 128 ? list.count : 128;
    for (int32_t i = 0; i < count; ++i) {
        const CAnimatedPropHandle* handle = findPoolRecord<CAnimatedPropHandle>(pool, list.at(i));
        if (CAnimatedProp* prop = handle ? CAnimatedProp::resolve(*handle) : nullptr)
            prop->update(time);
    }
}

// ---------------------------------------------------------------- Lua class "CAnimatedPropProcess"

paLuaClassInfo g_CAnimatedPropProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimatedPropProcess, g_CAnimatedPropProcessRegistration);

namespace {

paLuaPushed processPool(CAnimatedPropProcess& process, lua_State* L)
{
    if (process.animatedPropPool.isSet())
        process.animatedPropPool.push(L);
    else
        lua_pushnil(L);
    // One value is left on the stack in both cases, the pool or nil.
    return {1};
}

void setProcessPool(CAnimatedPropProcess& process, lua_State* L, const paLuaRef& value)
{
    value.push(L);
    // hold takes a stack index, so the value is pushed first and popped again afterwards.
    process.animatedPropPool.hold(L, lua_gettop(L));
    lua_settop(L, -2);
}

// The pool's header is checked against its userdata before a record is read;
// a prop whose network is in flight is the script's error.
void processUpdate(CAnimatedPropProcess& process, lua_State* L, CIdList* list, float, Time time)
{
    CIdPoolBase* base = process.animatedPropPool.check(L, "CAnimatedPropProcess");
    const CIdPool* pool = nullptr;
    if (base) {
        // The size check needs the pool's userdata on the stack; it is popped before the props are
        // looked at.
        process.animatedPropPool.push(L);
        pool = static_cast<const CIdPool*>(base);
        luaCheckIdPoolRoom(L, lua_gettop(L), pool, int32_t(sizeof(CAnimatedPropHandle)));
        lua_settop(L, -2);
        // The whole list is checked before the first prop moves, so an error cannot leave some
        // props advanced and others not.
        const int32_t count = list->count < 128 ? list->count : 128;
        for (int32_t i = 0; i < count; ++i) {
            const CAnimatedPropHandle* h = findPoolRecord<CAnimatedPropHandle>(pool, list->at(i));
            if (const CAnimatedProp* prop = h ? CAnimatedProp::resolve(*h) : nullptr)
                luaCheckNotInFlight(L, prop->getInstance().getNetworkInstance());
        }
    }
    CAnimatedPropProcess::update(pool, *list, time);
}

} // namespace

void luaRegisterCAnimatedPropProcess(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CAnimatedPropRegistration);
    luaBeginClass<CAnimatedPropProcess>(scope, "CAnimatedPropProcess")
        .ownedConstructor<CIdManager*>()
        .property("animatedPropPool", &processPool, &setProcessPool)
        .method("update", &processUpdate);
}
