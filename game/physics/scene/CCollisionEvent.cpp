#include "game/physics/scene/CCollisionEvent.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CCollisionEvent"

paLuaClassInfo g_CCollisionEventClassInfo;
paLuaClassInfo g_CPitchCrackImpactEventClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCollisionEvent, g_CCollisionEventRegistration);

namespace {

using E = CCollisionEvent;
paLuaId getId(const E& e) { return paLuaId{e.colliderId}; }
void setId(E& e, paLuaId id) { e.colliderId = id.value; }
int32_t getSubId(const E& e) { return e.subId; }
void setSubId(E& e, paLuaRange<0, 65535, "a 16-bit sub id"> v) { e.subId = uint16_t(v.value); }
int32_t getBounces(const E& e) { return e.priorBounceCountForDisposal; }
void setBounces(E& e, paLuaRange<0, 65535, "a 16-bit bounce count"> v) { e.priorBounceCountForDisposal = uint16_t(v.value); }

} // namespace

void luaRegisterCCollisionEvent(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPhysicsEnumRegistration);
    luaBeginValueClass<E>(scope, "CCollisionEvent", 0, luaConstructValue<E>)
        .field("position", &E::position)
        .field("velocity", &E::velocity)
        .field("contactPosition", &E::contactPosition)
        .field("contactVelocity", &E::contactVelocity)
        .field("contactPositionRelativeToHitShape", &E::contactPositionRelativeToHitShape)
        .field("collisionTime", &CCollisionEvent::collisionTime)
        .field("contactType", &E::contactType)
        .field("colliderType", &E::colliderType)
        .property("colliderId", &getId, &setId)
        .property("subId", &getSubId, &setSubId)
        .property("priorBounceCountForDisposal", &getBounces, &setBounces);
}
