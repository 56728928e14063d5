#include "game/physics/CPhysicsEnum.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/paMarshalMembers.h"

namespace {

// An enumerator on top of the Lua stack (writing) or pushed (reading), coded
// as one value of range count.
template <class E>
bool codeEnum(paMarshalContext& context, paLuaClassInfo* info, int32_t count)
{
    lua_State* L = context.L;
    uint64_t value = 0;
    if (context.serialiser->isWriting()) {
        const void* held = luaToClassInstance(L, info, -1);
        if (!held)
            return paMarshalFail(context, "a %s expected, got %s", info->name, luaL_typename(L, -1));
        value = uint64_t(uint32_t(*static_cast<const int32_t*>(held)));
    }
    serialiseRangedUInt64(*context.serialiser, &value, uint64_t(count));
    if (!context.serialiser->isOk())
        return paMarshalFail(context, "%s: no value of range %d", info->name ? info->name : "enum", count);
    if (context.serialiser->isReading()) {
        if (!info->push) {
            context.serialiser->setFailed();
            return paMarshalFail(context, "the enum is not bound");
        }
        luaPushValue(L, E(value));
        if (lua_isnil(L, -1)) {
            lua_settop(L, -2);
            context.serialiser->setFailed();
            return paMarshalFail(context, "%s is not bound in this state", info->name);
        }
    }
    return true;
}

} // namespace

bool serialisePhysicsEnumValue(paMarshalContext& context)
{
    return codeEnum<CPhysicsEnum>(context, &g_CPhysicsEnumClassInfo, CPhysicsEnum_Count);
}

bool serialiseContactTypeValue(paMarshalContext& context)
{
    return codeEnum<CContactType>(context, &g_CContactTypeClassInfo, CContactType_Count);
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
    paLuaEnumBuilder kinds;
    luaBeginEnum(scope.state(), kinds, &g_CPhysicsEnumClassInfo, "CPhysicsEnum");
    for (int32_t i = 0; i < CPhysicsEnum_Count; ++i)
        kinds.addValue(i, kNames[i]);
    kinds.setCount(CPhysicsEnum_Count);
    kinds.close();

    paLuaEnumBuilder contact;
    luaBeginEnum(scope.state(), contact, &g_CContactTypeClassInfo, "CContactType");
    contact.addValue(CContactType_Contact, "Contact");
    contact.setCount(CContactType_Count);
    contact.close();
}
