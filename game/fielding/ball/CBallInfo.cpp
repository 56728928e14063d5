#include "game/fielding/ball/CBallInfo.h"

#include "engine/luabind/paLuaBind.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/players/running/CStump.h"
#include "game/players/records/paRecordProperties.h"

paLuaClassInfo g_CBallInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallInfo, g_CBallInfoRegistration);

namespace {

using B = CBallInfo;

paLuaOptional<CStump> stumpTarget(const B& b)
{
    paLuaOptional<CStump> result;
    result.present = b.stumpTarget.present && uint32_t(b.stumpTarget.value) < uint32_t(kStumpCount);
    result.value = CStump(b.stumpTarget.value);
    return result;
}
void setStumpTarget(B& b, paLuaOptional<CStump> stump)
{
    b.stumpTarget = CRecordOptional<int32_t>();
    if (stump.present) {
        b.stumpTarget.value = int32_t(stump.value);
        b.stumpTarget.present = 1;
    }
}

// A disposal type by its name; a name outside the list is stored as the
// unknown type.
template <int32_t B::*M>
paString disposalTypeName(const B& b)
{
    return paDisposalTypes::name(b.*M);
}
template <int32_t B::*M>
void setDisposalType(B& b, paString name)
{
    b.*M = paDisposalTypes::indexOf(name);
}

} // namespace

#define TV_DISPOSAL_TYPE(name) .property(#name, &disposalTypeName<&B::name>, &setDisposalType<&B::name>)

void luaRegisterCBallInfo(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaRunClassRegistration(scope, g_CStumpRegistration);
    luaBeginValueClass<B>(scope, "CBallInfo", 0, luaConstructValue<B>)
        TV_ID_FIELD(B, ownerId)
        TV_ID_FIELD(B, lastOwnerId)
        TV_ID_FIELD(B, disposedById)
        TV_ID_FIELD(B, targetId)
        TV_GUID_FIELD(B, disposalId)
        TV_OPTIONAL(B, Time, newestDisposalTime)
        TV_DISPOSAL_TYPE(newestDisposalType)
        TV_ID_FIELD(B, newestDisposedBy)
        TV_OPTIONAL(B, vec3, origin)
        .field("position", &B::position)
        TV_OPTIONAL(B, vec2, nextBouncePosition)
        TV_OPTIONAL(B, Time, nextBounceTime)
        TV_OPTIONAL(B, vec2, endPosition)
        TV_OPTIONAL(B, Time, ownerIdChangeTime)
        .field("height", &B::height)
        TV_BOOL_FIELD(B, hasBounced)
        .property("stumpTarget", &stumpTarget, &setStumpTarget)
        TV_DISPOSAL_TYPE(disposalType)
        TV_OPTIONAL(B, Time, disposalTime)
        TV_DISPOSAL_TYPE(originalDisposalType)
        .field("groundVelocity", &B::groundVelocity)
        .fetchSize();
}

#undef TV_DISPOSAL_TYPE
