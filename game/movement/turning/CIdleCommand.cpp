#include "game/movement/turning/CIdleCommand.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/movement/shared/paMovementSteering.h"
#include "game/sim/movement/CMovementIntent.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlots.h"

#include <tuple>

CIdleCommand::CIdleCommand(const paString& idlePolicyName) : idleVariation(drawIdleVariation())
{
    idlePolicy.setName(idlePolicyName);
}

CIdleCommand::CIdleCommand(paLuaId, paLuaAny) : CIdleCommand(paString()) {}

void CIdleCommand::computeIntent(const CMovementCommandStep& step, CMovementIntent* intent)
{
    const paPlayerMotion player = readPlayerMotion(step);
    const vec2 p = player.position;
    vec2 facing = player.facing;
    if (faceBall) {
        const vec2 toBall{step.ballPosition.x - p.x, step.ballPosition.z - p.y};
        if (length2(toBall) > 0.2f)
            facing = unitOr(toBall, facing);
    } else if (target.present) {
        const vec2 point = target.point.value();
        facing = unitOr({point.x - p.x, point.y - p.y}, {0.0f, 0.0f});
    }
    intent->facing = facing;
    intent->velocity = {0.0f, 0.0f};
    intent->idlePolicy = idlePolicy.value;
    intent->hasIdlePolicy = idlePolicy.present;
    intent->idleVariation = idleVariation;
    if (hasMinSpeedToIdle) {
        intent->idleDecided = true;
        intent->idleNow = minSpeedToIdle > length2(player.velocity);
    }
}

bool CIdleCommand::serialiseFields(paSerialiser& s)
{
    serialiseOptionalFiniteFloat(s, &minSpeedToIdle, &hasMinSpeedToIdle);
    serialiseOptionalGroundPoint(s, &target);
    serialiseBool(s, &faceBall);
    serialiseBool(s, &wantToClobberMovementContext);
    serialiseUInt8(s, &idleVariation);
    serialiseIdlePolicy(s, &idlePolicy);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CIdleCommand"

paLuaClassInfo g_CIdleCommandClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIdleCommand, g_CIdleCommandRegistration);

namespace {

using IdleCommand = CIdleCommand;

// The pools intentFor reads, as its arguments 3 and 4.
const paProcessSlot kIntentPools[] = {{"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
                                      {"velocityInfoPool", &g_CVelocityInfoClassInfo, nullptr}};

CIdPool* intentPool(lua_State* L, int index, const paProcessSlot& slot, int32_t recordSize)
{
    auto* pool = static_cast<CIdPool*>(paProcessSlotValue(L, slot, index));
    if (!pool)
        luaL_error(L, "CIdleCommand: intentFor's %s must be a %s pool", slot.name, slot.element->name);
    luaCheckIdPoolRoom(L, index, pool, recordSize);
    return pool;
}

// What the command asks of a player standing as the pools say, for a body
// no movement controller steps yet: his facing, whether he may idle now
// (nil when the command does not decide) and his idle policy (nil: none).
std::tuple<vec2, paLuaOptional<bool>, paLuaOptional<paString>> intentFor(IdleCommand& command, lua_State* L, paLuaId id,
                                                                          paLuaAny positions, paLuaAny velocities,
                                                                          vec3 ball)
{
    CMovementCommandStep step;
    step.playerId = id.value;
    step.positionInfoPool = intentPool(L, positions.index, kIntentPools[0], int32_t(sizeof(CPositionInfo)));
    step.velocityInfoPool = intentPool(L, velocities.index, kIntentPools[1], int32_t(sizeof(CVelocityInfo)));
    step.ballPosition = ball;
    CMovementIntent intent;
    command.computeIntent(step, &intent);
    return {intent.facing, {intent.idleNow, intent.idleDecided}, {intent.idlePolicy, intent.hasIdlePolicy}};
}

} // namespace

void luaRegisterCIdleCommand(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<IdleCommand, CMovementCommand>(scope, "CIdleCommand")
        .handleConstructor<paLuaId, paLuaAny>()
        .property("idlePolicy", &paMovementLua::optionalString<IdleCommand, &IdleCommand::idlePolicy>, &paMovementLua::setOptionalString<IdleCommand, &IdleCommand::idlePolicy>)
        .property("target", &paMovementLua::optionalPoint<IdleCommand, &IdleCommand::target>, &paMovementLua::setOptionalPoint<IdleCommand, &IdleCommand::target>)
        .property("minSpeedToIdle", &luaFlaggedOf<IdleCommand, &IdleCommand::minSpeedToIdle, &IdleCommand::hasMinSpeedToIdle>,
                  &paMovementLua::setCheckedFlagged<IdleCommand, &IdleCommand::minSpeedToIdle, &IdleCommand::hasMinSpeedToIdle, luaCheckOptionalFiniteNumber>)
        .property("faceBall", &paMovementLua::flag<IdleCommand, &IdleCommand::faceBall>, &paMovementLua::setFlag<IdleCommand, &IdleCommand::faceBall>)
        .property("wantToClobberMovementContext", &paMovementLua::flag<IdleCommand, &IdleCommand::wantToClobberMovementContext>,
                  &paMovementLua::setFlag<IdleCommand, &IdleCommand::wantToClobberMovementContext>)
        .method("setIdlePolicy", &paMovementLua::setIdlePolicyByName<IdleCommand, &IdleCommand::idlePolicy>)
        .method("intentFor", &intentFor)
        .registerVtable(IdleCommand());
}
