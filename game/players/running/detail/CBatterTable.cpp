#include "game/players/running/detail/CBatterTable.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/running/CRunnersEntity.h"
#include "game/players/records/paRecordProperties.h"

paLuaClassInfo g_CBatterTableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBatterTable, g_CBatterTableRegistration);

void luaRegisterCBatterTable(paLuaTableScope& scope)
{
    using B = CBatterTable;
    luaRunClassRegistration(scope, g_CRunnersEntityRegistration);
    luaBeginValueClass<B>(scope, "CBatterTable", 0, luaConstructValue<B>)
        .field("time", &B::time)
        TV_ID_FIELD(B, id)
        .field("closeCreaseY", &B::closeCreaseY)
        .field("actualYPos", &B::actualYPos)
        .field("projectedYPos", &B::projectedYPos)
        .field("position", &B::position)
        .field("timeToCrease", &B::timeToCrease)
        .field("velocityY", &B::velocityY)
        .field("low", &B::low)
        .field("high", &B::high)
        .field("distanceFromCrease", &B::distanceFromCrease)
        .field("isGrounded", &B::isGrounded)
        .field("count", &B::count)
        .field("newCount", &B::newCount)
        TV_ENUM_FIELD(B, CRunnerState, state)
        TV_ENUM_FIELD(B, CRunnerState, newState)
        TV_ENUM_FIELD(B, CStump, crease)
        TV_ENUM_FIELD(B, CStump, newCrease)
        TV_ENUM_FIELD(B, CStump, closeCrease)
        TV_ENUM_FIELD(B, CStump, lastCrease);
}
