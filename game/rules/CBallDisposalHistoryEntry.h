#pragma once
// What is needed to fly a disposed ball again: its body state and flight
// parameters at the disposal, the disposal's time and the horizon of its
// flight, and the time-scale fields; with degradation also the pitch's decay
// and cracks as they were then. The batting and bowling disposal histories
// keep rings of them. Kept beside the pitch records it embeds, above the
// physics.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/CPhysicsState.h"
#include "game/rules/CPitchDecayState.h"

#include <cstdint>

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
};

struct CBallDisposalWithDegradationHistoryEntry : CBallDisposalHistoryEntry {
    CPitchDecayState pitchDecayState;
    CPitchCracksState pitchCracksState;

    // The base's fields, then the whole decay and crack states.
    void copyFrom(const CBallDisposalWithDegradationHistoryEntry& other);
};

PA_LUA_CLASS(CBallDisposalHistoryEntry, g_CBallDisposalHistoryEntryClassInfo);
PA_LUA_CLASS(CBallDisposalWithDegradationHistoryEntry, g_CBallDisposalWithDegradationHistoryEntryClassInfo);
extern int32_t g_CBallDisposalHistoryEntryRegistration;
// "CBallDisposalHistoryEntry()" (owned by its Lua value): the views
// ballPhysicsObject and ballParams, id, time, endTime, timeScale,
// targetTimeScale, targetTimeScaleChangeRate; and the derived
// "CBallDisposalWithDegradationHistoryEntry()" with the views pitchDecayState
// and pitchCracksState.
void luaRegisterCBallDisposalHistoryEntry(paLuaTableScope& scope);
