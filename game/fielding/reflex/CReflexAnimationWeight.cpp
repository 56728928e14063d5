/*
 * Binds CReflexAnimationWeight to Lua, with its plain members as fields and its arrays and weight
 * map as properties. Each read of such a property builds a new table from the record, so a script
 * that edits the table leaves the record unchanged.
 */
#include "game/fielding/reflex/CReflexAnimationWeight.h"

#include "engine/luabind/paLuaBind.h"
#include "game/fielding/knowledge/paKnowledgeListLua.h"

#include <lua.hpp>

// ---------------------------------------------------------------- Lua class "CReflexAnimationWeight"

paLuaClassInfo g_CReflexAnimationWeightClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReflexAnimationWeight, g_CReflexAnimationWeightRegistration);

namespace {

using W = CReflexAnimationWeight;

// The member pointer is a template argument, so each array gets a plain getter function whose
// address property() can take.
template <class T, T (W::*Member)[W::kEntries]>
paLuaPushed weightEntries(const W& w, lua_State* L)
{
    luaPushCopies(L, w.*Member, W::kEntries);
    return paLuaPushed{1};
}

paLuaPushed weightAnimMap(const W& w, lua_State* L)
{
    lua_createtable(L, 0, W::kEntries);
    for (int32_t k = 0; k < W::kEntries; ++k) {
        // Written as a negation so that a NaN weight is dropped too, while a weight of 0 stays.
        // With anims {4, -1, 7} and weights {0.75, 0, 0.25} the table is {[4] = 0.75, [7] = 0.25}.
        if (w.anims[k] == -1 || !(w.weights[k] >= 0.0f))
            continue;
        lua_pushinteger(L, w.anims[k]);
        lua_pushnumber(L, lua_Number(w.weights[k]));
        lua_rawset(L, -3);
    }
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCReflexAnimationWeight(paLuaTableScope& scope)
{
    luaBeginValueClass<W>(scope, "CReflexAnimationWeight", 0, luaConstructValue<W>)
        .defaultConstructed()
        .field("startTime", &W::startTime)
        .field("interceptTime", &W::interceptTime)
        .field("planePriority", &W::planePriority)
        .field("error", &W::error)
        .field("throwBranchFrame", &W::throwBranchFrame)
        .field("turnBranchFrame", &W::turnBranchFrame)
        .byteFlag<&W::success>("success")
        .property("anims", &weightEntries<int32_t, &W::anims>)
        .property("indices", &weightEntries<int32_t, &W::indices>)
        .property("weights", &weightEntries<float, &W::weights>)
        .property("animWeightMap", &weightAnimMap);
}
