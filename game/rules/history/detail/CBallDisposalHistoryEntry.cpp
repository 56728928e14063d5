#include "game/rules/history/detail/CBallDisposalHistoryEntry.h"

#include "engine/luabind/paLuaBind.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/ball/CBallPrediction.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/players/records/paBlockView.h"
#include "game/rules/pitch/CPhysicsEnvironmentState.h"

#include <lua.hpp>

void CBallDisposalHistoryEntry::copyFrom(const CBallDisposalHistoryEntry& other)
{
    ballPhysicsObject.copyFrom(other.ballPhysicsObject);
    ballParams.copyFrom(other.ballParams);
    time = other.time;
    endTime = other.endTime;
    timeScale = other.timeScale;
    targetTimeScale = other.targetTimeScale;
    targetTimeScaleChangeRate = other.targetTimeScaleChangeRate;
    id = other.id;
}

void CBallDisposalWithDegradationHistoryEntry::copyFrom(const CBallDisposalWithDegradationHistoryEntry& other)
{
    CBallDisposalHistoryEntry::copyFrom(other);
    pitchDecayState = other.pitchDecayState;
    pitchCracksState = other.pitchCracksState;
}

void CBallDisposalHistoryEntry::buildPhysicsState(const CBallObject& ball, CPhysicsState* state) const
{
    state->cloneFrom(ball.physicsState());
    state->time = time;
    CPhysicsObjectState* slot = state->findObjectState("ball");
    (slot ? *slot : state->ball()).copyFrom(ballPhysicsObject);
    state->ballState.copyFrom(ballParams);
    state->timeScale = timeScale;
    state->targetTimeScale = targetTimeScale;
    state->targetTimeScaleChangeRate = targetTimeScaleChangeRate;
}

void CBallDisposalHistoryEntry::generateTrajectory(double frameRate, CBallPrediction* prediction,
                                                   CBallTrajectory* trajectory, CPhysicsProcess* process,
                                                   const CBallObject& ball, const CPitchCracksShape*, bool cheap,
                                                   bool, bool extended, int32_t priority) const
{
    CPhysicsState state;
    buildPhysicsState(ball, &state);
    const CPhysicsEnvironmentState pristine;
    prediction->submit(process, frameRate, state, endTime, &pristine, cheap, trajectory, extended, priority);
}

void CBallDisposalWithDegradationHistoryEntry::generateTrajectory(double frameRate, CBallPrediction* prediction,
                                                                  CBallTrajectory* trajectory,
                                                                  CPhysicsProcess* process, const CBallObject& ball,
                                                                  const CPitchCracksShape* cracks, bool cheap,
                                                                  bool ignoreEnvironment, bool extended,
                                                                  int32_t priority) const
{
    CPhysicsState state;
    buildPhysicsState(ball, &state);
    if (ignoreEnvironment) {
        state.ballState.friction = 0.0f;
        const CPhysicsEnvironmentState pristine;
        prediction->submit(process, frameRate, state, endTime, &pristine, cheap, trajectory, extended, priority);
        return;
    }
    const CPhysicsEnvironmentState then(cracks, pitchDecayState, pitchCracksState);
    prediction->submit(process, frameRate, state, endTime, &then, cheap, trajectory, extended, priority);
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CBallDisposalHistoryEntryClassInfo;
paLuaClassInfo g_CBallDisposalWithDegradationHistoryEntryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallDisposalHistoryEntry, g_CBallDisposalHistoryEntryRegistration);

namespace {

using E = CBallDisposalHistoryEntry;
using W = CBallDisposalWithDegradationHistoryEntry;

// generateTrajectory(frameRate, prediction, trajectory, process, ball,
// cracks shape or nil, cheap, ignore environment, extended, priority):
// hand-written because the prediction must keep the process, trajectory and
// cracks shape alive while its task runs, as its own submit does.
template <class T>
paLuaPushed generateTrajectory(T& entry, lua_State* L)
{
    const double rate = luaCheckFrameRate(L, 2, "generateTrajectory");
    auto* prediction = static_cast<CBallPrediction*>(luaCheckClassArgument(L, &g_CBallPredictionClassInfo, 3));
    auto* trajectory = static_cast<CBallTrajectory*>(luaCheckClassArgument(L, &g_CBallTrajectoryClassInfo, 4));
    luaCheckTrajectoryRoom(L, 4, *trajectory);
    auto* process = static_cast<CPhysicsProcess*>(luaCheckClassArgument(L, &g_CPhysicsProcessClassInfo, 5));
    const auto* ball = static_cast<CBallObject*>(luaCheckClassArgument(L, &g_CBallObjectClassInfo, 6));
    const CPitchCracksShape* cracks = lua_isnoneornil(L, 7) ? nullptr
                                                            : static_cast<CPitchCracksShape*>(luaCheckClassArgument(
                                                                  L, &g_CPitchCracksShapeClassInfo, 7));
    const bool cheap = lua_toboolean(L, 8) != 0;
    const bool ignoreEnvironment = lua_toboolean(L, 9) != 0;
    const bool extended = lua_toboolean(L, 10) != 0;
    const int32_t priority = int32_t(luaL_optinteger(L, 11, CPhysicsTask::PRIORITY_IDLE));
    entry.generateTrajectory(rate, prediction, trajectory, process, *ball, cracks, cheap, ignoreEnvironment, extended,
                              priority);
    lua_getfenv(L, 3);
    const int kept[3] = {5, 4, cracks ? 7 : 0};
    for (int i = 0; i < 3; ++i) {
        if (kept[i])
            lua_pushvalue(L, kept[i]);
        else
            lua_pushnil(L);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pop(L, 1);
    return paLuaPushed{0};
}

} // namespace

void luaRegisterCBallDisposalHistoryEntry(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPhysicsStateRegistration);
    luaRunClassRegistration(scope, g_CPitchDecayStateRegistration);
    luaRunClassRegistration(scope, g_CPitchCracksRegistration);
    luaRunClassRegistration(scope, g_CBallPredictionRegistration);
    luaRunClassRegistration(scope, g_CBallObjectRegistration);
    luaBeginClass<E>(scope, "CBallDisposalHistoryEntry")
        .ownedConstructor<>()
        .property("ballPhysicsObject", &getBlockView<E, CPhysicsObjectState, &E::ballPhysicsObject>)
        .property("ballParams", &getBlockView<E, CPhysicsBallState, &E::ballParams>)
        .field("id", &E::id)
        .field("time", &E::time)
        .field("endTime", &E::endTime)
        .field("timeScale", &E::timeScale)
        .field("targetTimeScale", &E::targetTimeScale)
        .field("targetTimeScaleChangeRate", &E::targetTimeScaleChangeRate)
        .method("generateTrajectory", &generateTrajectory<E>);
    luaBeginClass<W, E>(scope, "CBallDisposalWithDegradationHistoryEntry")
        .ownedConstructor<>()
        .property("pitchDecayState", &getBlockView<W, CPitchDecayState, &W::pitchDecayState>)
        .property("pitchCracksState", &getBlockView<W, CPitchCracksState, &W::pitchCracksState>)
        .method("generateTrajectory", &generateTrajectory<W>);
}
