#include "engine/asset/scene/CNode.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/scene/nodes/PTransformCache.h"

PTransformCache* CNode::cache(lua_State* L) const
{
    if (!m_cache.isValid() || !L)
        return nullptr;
    m_cache.push(L);
    PTransformCache* cache = static_cast<PTransformCache*>(luaToClassInstance(L, &g_PTransformCacheClassInfo, -1));
    lua_settop(L, -2);
    return cache && cache->isSlot(m_slot) ? cache : nullptr;
}

// ---------------------------------------------------------------- Lua class "CNode"

paLuaClassInfo g_CNodeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCNode, g_CNodeRegistration);

namespace {

// CNode(cache, slot): slot is 1-based in Lua.
void construct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const PTransformCache* cache =
        static_cast<const PTransformCache*>(luaCheckClassArgument(L, &g_PTransformCacheClassInfo, 2));
    const lua_Integer slot = luaL_checkinteger(L, 3);
    if (slot < 1 || slot > cache->slotCount())
        luaL_argerror(L, 3, "a slot of the cache");
    const paLuaCurrentState current(L);
    CNode* node = new (storage) CNode();
    node->set(L, 2, uint16_t(slot - 1));
    luaMarkInstanceOwned(L, instance);
}

int32_t slotOf(const CNode& node) { return node.slot() + 1; }

} // namespace

void luaRegisterCNode(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_PTransformCacheRegistration);
    luaBeginClass<CNode>(scope, "CNode")
        .ownedConstructor(construct, 2)
        .property("slot", &slotOf);
}
