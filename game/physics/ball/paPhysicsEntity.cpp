#include "game/physics/ball/paPhysicsEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"

#include <lua.hpp>

#include <cstring>

CPhysicsEntity::CPhysicsEntity()
{
    // All zero, the state slots' defaults included: a game state allocates it
    // as zero bytes too.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void CPhysicsEntity::addPhysicsState(CGuid id, const CPhysicsState& state, CGuid secondaryId)
{
    const int64_t t = state.time.microseconds;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (stateIds[i].isZero())
            continue;
        const int64_t held = states[i].time.microseconds;
        if (stateIds[i].sameOrigin(id) && held < t)
            return;
        if (held >= t)
            stateIds[i] = CGuid();
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < kSlots && slot < 0; ++i)
        if (stateIds[i].isZero())
            slot = i;
    if (slot < 0) {
        slot = 0;
        for (int32_t i = 1; i < kSlots; ++i)
            if (states[i].time.microseconds < states[slot].time.microseconds)
                slot = i;
    }
    stateIds[slot] = id;
    secondaryIds[slot] = secondaryId;
    states[slot] = state;
}

bool CPhysicsEntity::hasDisposal(CGuid id) const
{
    for (int32_t i = 0; i < kSlots; ++i)
        if (!stateIds[i].isZero() && stateIds[i].sameOrigin(id))
            return true;
    return false;
}

int32_t CPhysicsEntity::governingSlot(Time t) const
{
    int32_t best = -1;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (stateIds[i].isZero())
            continue;
        const int64_t held = states[i].time.microseconds;
        if (held <= t.microseconds && (best < 0 || held > states[best].time.microseconds))
            best = i;
    }
    return best;
}

CPhysicsState* CPhysicsEntity::getPhysicsState(Time t)
{
    const int32_t slot = governingSlot(t);
    return slot < 0 ? nullptr : &states[slot];
}

CGuid CPhysicsEntity::getPhysicsStateId(Time t) const
{
    const int32_t slot = governingSlot(t);
    return slot < 0 ? CGuid() : stateIds[slot];
}

void CPhysicsEntity::onWipe(CGuid id, const CPhysicsState& state)
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    states[0] = state;
    stateIds[0] = id;
    wipeId = id;
}

// ---------------------------------------------------------------- Lua class "CPhysicsEntity"

paLuaClassInfo g_CPhysicsEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsEntity, g_CPhysicsEntityRegistration);

namespace {

using PhysicsEntity = CPhysicsEntity;

void addPhysicsState(PhysicsEntity& entity, CGuid id, const CPhysicsState& state, CGuid secondaryId)
{
    entity.addPhysicsState(id, state, secondaryId);
}
bool hasDisposal(const PhysicsEntity& entity, CGuid id) { return entity.hasDisposal(id); }
CGuid getPhysicsStateId(const PhysicsEntity& entity, Time t) { return entity.getPhysicsStateId(t); }
void onWipe(PhysicsEntity& entity, CGuid id, const CPhysicsState& state) { entity.onWipe(id, state); }
void dump(const PhysicsEntity&) {}

// getPhysicsState(time): hand-written because the view is pushed through the
// pointer cache, so a game-state block that moves or goes takes it along.
paLuaPushed getPhysicsState(PhysicsEntity& entity, lua_State* L)
{
    CPhysicsState* state = entity.getPhysicsState(luaCheckArgument<Time>(L, 2));
    if (!state) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    luaPushObjectPointer(L, &g_CPhysicsStateClassInfo, state);
    // The view keeps the entity's own value alive.
    luaKeepWith(L, -1, 1, 1);
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCPhysicsEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPhysicsStateRegistration);
    auto c = luaBeginClass<PhysicsEntity>(scope, "CPhysicsEntity");
    c.ownedConstructor<>()
        .method("addPhysicsState", &addPhysicsState)
        .method("hasDisposal", &hasDisposal)
        .method("getPhysicsState", &getPhysicsState)
        .method("getPhysicsStateId", &getPhysicsStateId)
        .method("onWipe", &onWipe)
        .method("dump", &dump);
    // Its bytes are all it is: a game state may hold and copy it.
    c.info()->plainRecord = true;
}
