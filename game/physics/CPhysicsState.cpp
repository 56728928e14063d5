#include "game/physics/CPhysicsState.h"

#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"

const char* const CPhysicsState::kBodyNames[kNamedBodies] = {
    "ball",   "stump00", "stump01", "stump02", "stump10", "stump11",
    "stump12", "bail00", "bail01",  "bail10",  "bail11"};

uint32_t CPhysicsState::bodyHash(const char* name) { return fnv1aHashLower(name, kFnvOffsetBasis); }

CPhysicsBodyState* CPhysicsState::findBody(uint32_t nameHash)
{
    for (int32_t i = 0; i < kBodyCount; ++i)
        if (m_present[i] && m_hashes[i] == nameHash)
            return &m_bodies[i];
    return nullptr;
}

const CPhysicsBodyState* CPhysicsState::findBody(uint32_t nameHash) const
{
    return const_cast<CPhysicsState*>(this)->findBody(nameHash);
}

bool CPhysicsState::setBody(const char* name, const CPhysicsBodyState& body)
{
    const uint32_t hash = bodyHash(name);
    for (int32_t i = 0; i < kNamedBodies; ++i) {
        if (bodyHash(kBodyNames[i]) == hash) {
            m_hashes[i] = hash;
            m_bodies[i] = body;
            m_present[i] = true;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- Lua class "CPhysicsState"

paLuaClassInfo g_CPhysicsStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsState, g_CPhysicsStateRegistration);

namespace {

// setBody(name, position, orientation, angularVelocity [, velocity]): one of
// the twelve names.
void setBody(CPhysicsState& state, const char* name, vec3 position, quat orientation, vec3 angularVelocity,
             paLuaOptional<vec3> velocity, lua_State* L)
{
    CPhysicsBodyState body;
    body.position = position;
    body.orientation = orientation;
    body.angularVelocity = angularVelocity;
    if (velocity.present)
        body.velocity = velocity.value;
    if (!state.setBody(name, body))
        luaL_argerror(L, 2, lua_pushfstring(L, "\"%s\" is not a body of the physics state", name));
}

Time getTime(const CPhysicsState& s) { return s.time; }
void setTime(CPhysicsState& s, Time t) { s.time = t; }
float getScale(const CPhysicsState& s) { return s.timeScale; }
void setScale(CPhysicsState& s, float v) { s.timeScale = v; }
paLuaId getOwner(const CPhysicsState& s) { return paLuaId{s.ownerId}; }
void setOwner(CPhysicsState& s, paLuaId id) { s.ownerId = id.value; }
double getJointHash(const CPhysicsState& s) { return double(s.jointNameHash); }
// The joint holding the ball by name; nil for none.
void setJoint(CPhysicsState& s, paLuaOptional<const char*> name)
{
    s.jointNameHash = name.present ? fnv1aHashLower(name.value, kFnvOffsetBasis) : 0;
}
int32_t getDisposal(const CPhysicsState& s) { return s.disposalType; }
void setDisposal(CPhysicsState& s, int32_t v) { s.disposalType = v; }

} // namespace

void luaRegisterCPhysicsState(paLuaTableScope& scope)
{
    luaBeginClass<CPhysicsState>(scope, "CPhysicsState")
        .ownedConstructor<>()
        .method("setBody", &setBody)
        .method("setJoint", &setJoint)
        .property("time", &getTime, &setTime)
        .property("timeScale", &getScale, &setScale)
        .property("ownerId", &getOwner, &setOwner)
        .property("jointNameHash", &getJointHash)
        .property("disposalType", &getDisposal, &setDisposal);
}
