/*
 * Binds the path thresholds and the trajectory ring switches to Lua as two value classes, with
 * fields that scripts can write as well as read.
 */
#include "game/fielding/ball/CBallKnowledgeConfig.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBallKnowledgeConfigClassInfo;
paLuaClassInfo g_CBallTrajectoryKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallKnowledgeConfig, g_CBallKnowledgeConfigRegistration);

void luaRegisterCBallKnowledgeConfig(paLuaTableScope& scope)
{
    using C = CBallKnowledgeConfig;
    // Each member is bound under its own C++ name except the reserved padding, so a new threshold
    // needs a line here before scripts can set it.
    luaBeginValueClass<C>(scope, "CBallKnowledgeConfig", 0, luaConstructValue<C>)
        .field("minimumDistancePerPathNode", &C::minimumDistancePerPathNode)
        .field("maximumTimePerPathNode", &C::maximumTimePerPathNode)
        .field("stationaryThreshold", &C::stationaryThreshold)
        .field("verySlowThreshold", &C::verySlowThreshold)
        .field("veryFastThreshold", &C::veryFastThreshold)
        .field("stationaryTime", &C::stationaryTime)
        .field("heldTime", &C::heldTime)
        .field("minReachHeight", &C::minReachHeight)
        .field("minChestHeight", &C::minChestHeight)
        .field("maxChestHeight", &C::maxChestHeight)
        .field("interceptStrafeDistance", &C::interceptStrafeDistance)
        .fetchSize();
    using T = CBallTrajectoryKnowledge;
    // The two switches are stored as bytes and bound as flags, which keeps the record's layout
    // fixed.
    luaBeginValueClass<T>(scope, "CBallTrajectoryKnowledge", 0, luaConstructValue<T>)
        .byteFlag<&T::isValid>("isValid")
        .byteFlag<&T::isLowResValid>("isLowResValid")
        .fetchSize();
}
