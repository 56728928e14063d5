#pragma once
// What is needed to fly a disposed ball again: its body state and flight
// parameters at the disposal, the disposal's time and the horizon of its
// flight, and the time-scale fields; with degradation also the pitch's decay
// and cracks as they were then. The batting and bowling disposal histories
// keep rings of them. Kept beside the pitch records it embeds, above the
// physics.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/rules/pitch/CPitchDecayState.h"

#include <cstdint>

class CBallObject;
class CBallPrediction;
class CBallTrajectory;
class CPhysicsProcess;
class CPitchCracksShape;

struct CBallDisposalHistoryEntry {
    // The key histories cannot index (their index's empty key).
    static constexpr int32_t kUnindexedId = -1;

    CPhysicsObjectState ballPhysicsObject;
    CPhysicsBallState ballParams;
    Time time;
    Time endTime;
    float timeScale = 0.0f;
    float targetTimeScale = 0.0f;
    float targetTimeScaleChangeRate = 0.0f;
    int32_t id = 0;

    // Field by field: the object and ball states through their own copies,
    // then the times, the time-scale fields and the id.
    void copyFrom(const CBallDisposalHistoryEntry& other);

    // The ball object's physics state (a clone) with this entry's ball,
    // flight parameters, time and time-scale fields laid over it.
    void buildPhysicsState(const CBallObject& ball, CPhysicsState* state) const;
    // Submits a prediction of the entry's flight from its time to its end
    // time on the pristine pitch; the cracks shape and ignore environment are
    // for the degradation form. Native contracts as CBallPrediction::submit.
    void generateTrajectory(double frameRate, CBallPrediction* prediction, CBallTrajectory* trajectory,
                            CPhysicsProcess* process, const CBallObject& ball, const CPitchCracksShape* cracks,
                            bool cheap, bool ignoreEnvironment, bool extended, int32_t priority) const;
};

struct CBallDisposalWithDegradationHistoryEntry : CBallDisposalHistoryEntry {
    CPitchDecayState pitchDecayState;
    CPitchCracksState pitchCracksState;

    // The base's fields, then the whole decay and crack states.
    void copyFrom(const CBallDisposalWithDegradationHistoryEntry& other);

    // On the pitch as it was at the disposal (the stored decay and cracks
    // with the given cracks shape); ignoring the environment, on the pristine
    // pitch with a ball friction of 0.
    void generateTrajectory(double frameRate, CBallPrediction* prediction, CBallTrajectory* trajectory,
                            CPhysicsProcess* process, const CBallObject& ball, const CPitchCracksShape* cracks,
                            bool cheap, bool ignoreEnvironment, bool extended, int32_t priority) const;
};

PA_LUA_CLASS(CBallDisposalHistoryEntry, g_CBallDisposalHistoryEntryClassInfo);
PA_LUA_CLASS(CBallDisposalWithDegradationHistoryEntry, g_CBallDisposalWithDegradationHistoryEntryClassInfo);
extern int32_t g_CBallDisposalHistoryEntryRegistration;
// "CBallDisposalHistoryEntry()" (owned by its Lua value): the views
// ballPhysicsObject and ballParams, id, time, endTime, timeScale,
// targetTimeScale, targetTimeScaleChangeRate; and the derived
// "CBallDisposalWithDegradationHistoryEntry()" with the views pitchDecayState
// and pitchCracksState. Both have generateTrajectory(frame rate, prediction,
// trajectory, physics process, ball object, cracks shape or nil, cheap,
// ignore environment, extended, priority); the prediction keeps the process,
// trajectory and cracks shape while busy.
void luaRegisterCBallDisposalHistoryEntry(paLuaTableScope& scope);
