#include "game/physics/scene/CPhysicsEnum.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/panet/marshal/paMarshalMembers.h"

bool serialisePhysicsEnumValue(paMarshalContext& context)
{
    return paMarshalEnumerator(context, &g_CPhysicsEnumClassInfo, "CPhysicsEnum", CPhysicsEnum_Count);
}

bool serialiseContactTypeValue(paMarshalContext& context)
{
    return paMarshalEnumerator(context, &g_CContactTypeClassInfo, "CContactType", CContactType_Count);
}

paLuaClassInfo g_CPhysicsEnumClassInfo;
paLuaClassInfo g_CContactTypeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsEnum, g_CPhysicsEnumRegistration);

void luaRegisterCPhysicsEnum(paLuaTableScope& scope)
{
    // ORDER: CPhysicsEnum.
    static const char* const kNames[CPhysicsEnum_Count] = {
        "Invalid", "Ball",        "Ground", "BoundaryRope", "StadiumWall", "SightScreen",   "Net",  "Player",
        "BatterTorso", "BatterHands", "Stump", "Bail", "Bat", "TestCollision", "Prop", "PlayerNonCollision"};
    luaAddEnum(scope.state(), &g_CPhysicsEnumClassInfo, "CPhysicsEnum", kNames, CPhysicsEnum_Count);

    paLuaEnumBuilder contact;
    luaBeginEnum(scope.state(), contact, &g_CContactTypeClassInfo, "CContactType");
    contact.addValue(CContactType_Contact, "Contact");
    contact.setCount(CContactType_Count);
    contact.close();
}
