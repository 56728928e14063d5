#include "game/movement/sequences/CSequencePoint.h"

#include "engine/animation/commands/CAnimationCommand.h"
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/lockstep/CRequestList.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/state/CGameEntityManager.h"

#include <lua.hpp>

namespace {

constexpr float kSequenceFrameSeconds = 1.0f / 30.0f;

void pushHandleOrNil(lua_State* L, paLuaObjectHandle* handle)
{
    if (handle)
        handle->push(L);
    else
        lua_pushnil(L);
}

// (id, object, state, objects, dt, now) of a step.
void pushStepArguments(lua_State* L, const CSequenceContext& context, Time now)
{
    lua_pushinteger(L, context.id);
    pushHandleOrNil(L, context.object);
    pushHandleOrNil(L, context.state);
    pushHandleOrNil(L, context.objects);
    lua_pushnumber(L, context.dt);
    luaPushValue(L, now);
}

} // namespace

bool CSequenceConditionTime::test(const CSequenceContext& context, CSequenceConditionOut* out)
{
    const Time end{context.now.microseconds + int64_t(double(context.dt) * 1000000.0)};
    if (end.microseconds < m_time.microseconds)
        return false;
    out->time = m_time;
    out->valid = true;
    return true;
}

CSequenceCommandCondition::CSequenceCommandCondition(CAnimationCommand* command) : m_command(command)
{
    if (m_command)
        m_command->hold();
}

CSequenceCommandCondition::~CSequenceCommandCondition()
{
    if (m_command)
        m_command->drop();
}

bool CSequenceConditionAnimationEvent::test(const CSequenceContext& context, CSequenceConditionOut* out)
{
    const bool holds = m_command->isFinished() ||
                       (m_command->isPlaying() &&
                        m_command->getTimeUntilAnimFrame(int32_t(m_clipSeconds * 30.0f)) < context.dt);
    if (holds) {
        out->time = Time{context.now.microseconds + int64_t(double(context.dt) * 1000000.0)};
        out->valid = true;
    }
    return holds;
}

bool CSequenceConditionAnimationEnd::test(const CSequenceContext& context, CSequenceConditionOut* out)
{
    if (!m_command->isFinished())
        return false;
    out->time = context.now;
    out->valid = true;
    return true;
}

bool CSequenceConditionAnimationWane::test(const CSequenceContext& context, CSequenceConditionOut* out)
{
    float lead = m_lead;
    if (!m_hasLead) {
        // A body command leads by its transition from the playing command,
        // which the body channel answers; until it is bound, by nothing.
        lead = 0;
        if (m_command->isBlendCommand())
            lead = float(static_cast<CBlendCommand*>(m_command)->params.time) *
                   static_cast<CBlendCommand*>(m_command)->params.frameTime;
    }
    const float remaining = m_command->getTimeRemaining();
    if (remaining > lead + kSequenceFrameSeconds)
        return false;
    out->time = Time{context.now.microseconds - int64_t(double(lead - remaining) * 1000000.0)};
    out->valid = true;
    return true;
}

bool CSequenceConditionLuaClosure::test(const CSequenceContext& context, CSequenceConditionOut*)
{
    lua_State* L = context.L;
    const int top = lua_gettop(L);
    m_function.push(L);
    pushStepArguments(L, context, context.now);
    lua_call(L, 6, LUA_MULTRET);
    // No result counts as false.
    const bool holds = lua_gettop(L) > top && lua_toboolean(L, top + 1) != 0;
    lua_settop(L, top);
    return holds;
}

void CSequenceFunctionUpdateClosure::run(const CSequenceRunContext& context)
{
    lua_State* L = context.step.L;
    const int top = lua_gettop(L);
    m_function.push(L);
    pushStepArguments(L, context.step, context.time);
    pushHandleOrNil(L, context.requests);
    lua_call(L, 7, 0);
    lua_settop(L, top);
}

void CSequenceFunctionAnimateClosure::run(const CSequenceRunContext& context)
{
    lua_State* L = context.step.L;
    const int top = lua_gettop(L);
    m_function.push(L);
    pushHandleOrNil(L, context.animation);
    if (m_withTime)
        luaPushValue(L, context.time);
    lua_call(L, m_withTime ? 2 : 1, 0);
    lua_settop(L, top);
}


// ---------------------------------------------------------------- Lua classes "CSequenceCondition", "CSequenceFunction", their families and kinds

paLuaClassInfo g_CSequenceConditionClassInfo;
paLuaClassInfo g_CSequenceFunctionClassInfo;
paLuaClassInfo g_CSequenceFunctionUpdateClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateClassInfo;
paLuaClassInfo g_CSequenceConditionTimeClassInfo;
paLuaClassInfo g_CSequenceConditionAnimationEventClassInfo;
paLuaClassInfo g_CSequenceConditionAnimationEndClassInfo;
paLuaClassInfo g_CSequenceConditionAnimationWaneClassInfo;
paLuaClassInfo g_CSequenceConditionLuaClosureClassInfo;
paLuaClassInfo g_CSequenceFunctionUpdateClosureClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateMovementClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateArmsClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateClosureClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSequenceConditions, g_CSequenceConditionRegistration);
PA_LUA_REGISTRATION(luaRegisterCSequenceFunctions, g_CSequenceFunctionRegistration);

const paLuaClassInfo* CSequenceConditionTime::getClassInfo() const { return &g_CSequenceConditionTimeClassInfo; }
const paLuaClassInfo* CSequenceConditionAnimationEvent::getClassInfo() const
{
    return &g_CSequenceConditionAnimationEventClassInfo;
}
const paLuaClassInfo* CSequenceConditionAnimationEnd::getClassInfo() const
{
    return &g_CSequenceConditionAnimationEndClassInfo;
}
const paLuaClassInfo* CSequenceConditionAnimationWane::getClassInfo() const
{
    return &g_CSequenceConditionAnimationWaneClassInfo;
}
const paLuaClassInfo* CSequenceConditionLuaClosure::getClassInfo() const
{
    return &g_CSequenceConditionLuaClosureClassInfo;
}
const paLuaClassInfo* CSequenceFunctionUpdateClosure::getClassInfo() const
{
    return &g_CSequenceFunctionUpdateClosureClassInfo;
}
const paLuaClassInfo* CSequenceFunctionAnimateMovement::getClassInfo() const
{
    return &g_CSequenceFunctionAnimateMovementClassInfo;
}
const paLuaClassInfo* CSequenceFunctionAnimateClosure::getClassInfo() const
{
    return &g_CSequenceFunctionAnimateClosureClassInfo;
}

namespace sequencePointLua {

CSequenceConditionTime* makeTime(Time t) { return new CSequenceConditionTime(t); }
CSequenceConditionAnimationEvent* makeEvent(CAnimationCommand& command, float clipSeconds)
{
    return new CSequenceConditionAnimationEvent(&command, clipSeconds);
}
CSequenceConditionAnimationEnd* makeEnd(CAnimationCommand& command) { return new CSequenceConditionAnimationEnd(&command); }
CSequenceConditionAnimationWane* makeWane(CAnimationCommand& command, paLuaOptional<float> lead)
{
    return new CSequenceConditionAnimationWane(&command, lead.present, lead.present ? lead.value : 0.0f);
}
CSequenceFunctionAnimateMovement* makeMovement() { return new CSequenceFunctionAnimateMovement(); }

} // namespace sequencePointLua

void luaRegisterCSequenceConditions(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CAnimationCommandRegistration);
    luaBeginClass<CSequenceCondition>(scope, "CSequenceCondition");
    luaBeginClass<CSequenceConditionTime, CSequenceCondition>(scope, "CSequenceConditionTime")
        .handleFactory<&sequencePointLua::makeTime>();
    luaBeginClass<CSequenceConditionAnimationEvent, CSequenceCondition>(scope, "CSequenceConditionAnimationEvent")
        .handleFactory<&sequencePointLua::makeEvent>();
    luaBeginClass<CSequenceConditionAnimationEnd, CSequenceCondition>(scope, "CSequenceConditionAnimationEnd")
        .handleFactory<&sequencePointLua::makeEnd>();
    luaBeginClass<CSequenceConditionAnimationWane, CSequenceCondition>(scope, "CSequenceConditionAnimationWane")
        .handleFactory<&sequencePointLua::makeWane>();
    luaBeginClass<CSequenceConditionLuaClosure, CSequenceCondition>(scope, "CSequenceConditionLuaClosure");
}

void luaRegisterCSequenceFunctions(paLuaTableScope& scope)
{
    luaBeginClass<CSequenceFunction>(scope, "CSequenceFunction");
    luaBeginClass<CSequenceFunctionUpdate, CSequenceFunction>(scope, "CSequenceFunctionUpdate");
    luaBeginClass<CSequenceFunctionAnimate, CSequenceFunction>(scope, "CSequenceFunctionAnimate");
    luaBeginClass<CSequenceFunctionAnimateArms, CSequenceFunction>(scope, "CSequenceFunctionAnimateArms");
    luaBeginClass<CSequenceFunctionAnimateClosure, CSequenceFunctionAnimate>(scope, "CSequenceFunctionAnimateClosure");
    luaBeginClass<CSequenceFunctionUpdateClosure, CSequenceFunctionUpdate>(scope, "CSequenceFunctionUpdateClosure");
    luaBeginClass<CSequenceFunctionAnimateMovement, CSequenceFunctionAnimate>(scope, "CSequenceFunctionAnimateMovement")
        .handleFactory<&sequencePointLua::makeMovement>();
}
