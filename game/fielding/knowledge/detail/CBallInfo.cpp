#include "game/fielding/knowledge/detail/CBallInfo.h"

#include "engine/luabind/paLuaBind.h"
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
    b.stumpTarget.present = stump.present;
    b.stumpTarget.value = stump.present ? int32_t(stump.value) : 0;
}

} // namespace

void luaRegisterCBallInfo(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaRunClassRegistration(scope, g_CStumpRegistration);
    luaBeginValueClass<B>(scope, "CBallInfo", 0, luaConstructValue<B>)
        TV_ID_FIELD(B, ownerId)
        TV_GUID_FIELD(B, disposalId)
        .field("position", &B::position)
        .property("stumpTarget", &stumpTarget, &setStumpTarget)
        .fetchSize();
}
