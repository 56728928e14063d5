#include "game/players/attributes/CDerivedAttributes.h"

#include "engine/luabind/paLuaBind.h"

int32_t getSpeedGaitIndex(float speed, const CDerivedAttributes& derived)
{
    if (speed <= derived.walk_speed)
        return kGaitWalk;
    if (speed <= derived.jog_speed)
        return kGaitJog;
    if (speed <= derived.run_speed)
        return kGaitRun;
    return kGaitSprint;
}

const char* getSpeedGait(float speed, const CDerivedAttributes& derived)
{
    static const char* const kNames[] = {"Walk", "Jog", "Run", "Sprint"}; // ORDER: ESpeedGait
    return kNames[getSpeedGaitIndex(speed, derived)];
}

// ---------------------------------------------------------------- Lua class "CDerivedAttributes"

paLuaClassInfo g_CDerivedAttributesClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDerivedAttributes, g_CDerivedAttributesRegistration);

namespace {

const char* speedGait(float speed, const CDerivedAttributes& derived) { return getSpeedGait(speed, derived); }
} // namespace

void luaRegisterCDerivedAttributes(paLuaTableScope& scope)
{
    using D = CDerivedAttributes;
    luaBeginValueClass<CDerivedAttributes>(scope, "CDerivedAttributes")
        .field("height", &D::height)
        .field("player_reach", &D::player_reach)
        .field("reach_height", &D::reach_height)
        .field("chest_height", &D::chest_height)
        .field("knee_height", &D::knee_height)
        .field("sprint_speed", &D::sprint_speed)
        .field("stamina", &D::stamina)
        .field("run_speed", &D::run_speed)
        .field("jog_speed", &D::jog_speed)
        .field("walk_speed", &D::walk_speed)
        .field("arm_speed", &D::arm_speed)
        .fetchSize();
    luaAddFunction(scope, "getSpeedGait", &speedGait);
}
