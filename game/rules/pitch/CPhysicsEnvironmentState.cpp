#include "game/rules/pitch/CPhysicsEnvironmentState.h"

#include "engine/luabind/paLuaBind.h"
#include "game/physics/ball/paBallServices.h"

#include <lua.hpp>

CPhysicsEnvironmentState::CPhysicsEnvironmentState(const CPitchCracksShape* cracks, const CPitchDecayState& decay,
                                                   const CPitchCracksState& crackState)
    : pitchCracks(cracks), pitchDecayState(decay), pitchCracksState(crackState)
{
    // The entries the state holds and its change index as they are; a
    // stored count beyond the list is bounded by it.
    CPitchCrackAlphas& alphas = pitchCracksState.crackAlpha;
    alphas.count = crackState.crackAlpha.size();
    alphas.capacity = kPitchCrackMaxVertices;
    alphas.reserved[0] = alphas.reserved[1] = 0;
}

float CPhysicsEnvironmentState::pitchDecayAt(const vec2& point) const
{
    float value = 0.0f;
    return pitchDecayState.getValue(point, &value) ? value : 0.0f;
}

bool CPhysicsEnvironmentState::queryCrack(const vec2& point, paCrackHit* hit) const
{
    if (!pitchCracks)
        return false;
    CPitchCrackQuery query;
    pitchCracks->query(point, &query);
    if (!query.found)
        return false;
    hit->from = query.from;
    hit->to = query.to;
    hit->contactPos = query.contactPos;
    hit->alpha = query.alpha;
    hit->crackQuadCount = query.impactData.crackQuadCount;
    hit->crackOffset = query.impactData.crackOffset;
    hit->closestVertex = query.impactData.closestVertex;
    return true;
}

paPitchEnvironment* CPhysicsEnvironmentState::clone() const { return new CPhysicsEnvironmentState(*this); }

void CPhysicsEnvironmentState::release() { delete this; }

// ---------------------------------------------------------------- Lua class "CPhysicsEnvironmentState"

paLuaClassInfo g_CPhysicsEnvironmentStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsEnvironmentState, g_CPhysicsEnvironmentStateRegistration);

namespace {

using PhysicsEnvironmentState = CPhysicsEnvironmentState;

// (shape or nil, decay, cracks): the shape's object is kept with the
// environment (luaKeepWith) for as long as the environment lives.
void construct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const paLuaCurrentState current(L);
    const CPitchCracksShape* shape = nullptr;
    if (!lua_isnoneornil(L, 2))
        shape = static_cast<CPitchCracksShape*>(luaCheckClassArgument(L, &g_CPitchCracksShapeClassInfo, 2));
    const auto* decay = static_cast<CPitchDecayState*>(luaCheckClassArgument(L, &g_CPitchDecayStateClassInfo, 3));
    const auto* cracks = static_cast<CPitchCracksState*>(luaCheckClassArgument(L, &g_CPitchCracksStateClassInfo, 4));
    new (storage) PhysicsEnvironmentState(shape, *decay, *cracks);
    luaMarkInstanceOwned(L, instance);
    if (shape)
        luaKeepWith(L, instance, 1, 2);
}

// The shape object the constructor kept, or nil.
paLuaPushed pitchCracksOf(PhysicsEnvironmentState&, lua_State* L)
{
    luaPushKept(L, 1, 1);
    return paLuaPushed{1};
}

} // namespace

namespace {

// The ball object's live flight sees the pitch as it is shown now.
class PitchService final : public paPitchService {
public:
    paPitchEnvironment* environment(lua_State* L, int pitchIndex, int cracksIndex) const override
    {
        const CPitchEntity* entity =
            lua_isnoneornil(L, pitchIndex)
                ? nullptr
                : static_cast<const CPitchEntity*>(luaCheckClassArgument(L, &g_CPitchEntityClassInfo, pitchIndex));
        const CPitchCracksShape* shape = lua_isnoneornil(L, cracksIndex)
                                             ? nullptr
                                             : static_cast<const CPitchCracksShape*>(luaCheckClassArgument(
                                                   L, &g_CPitchCracksShapeClassInfo, cracksIndex));
        if (!entity)
            return new CPhysicsEnvironmentState(shape, CPitchDecayState(), CPitchCracksState());
        return new CPhysicsEnvironmentState(shape, entity->appliedDecayState, entity->appliedCrackState);
    }
};

} // namespace

const paPitchService& pitchService()
{
    static const PitchService service;
    return service;
}

void luaRegisterCPhysicsEnvironmentState(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_paPitchEnvironmentRegistration);
    luaRunClassRegistration(scope, g_CPitchDecayStateRegistration);
    luaBeginClass<PhysicsEnvironmentState, paPitchEnvironment>(scope, "CPhysicsEnvironmentState")
        .ownedConstructor(construct, 3)
        .property("pitchCracks", pitchCracksOf)
        .readOnlyView<&PhysicsEnvironmentState::pitchDecayState>("pitchDecayState")
        .readOnlyView<&PhysicsEnvironmentState::pitchCracksState>("pitchCracksState");
}
