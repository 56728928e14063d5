#pragma once
// A person's throw button: when it went down and up, and which of the four
// throw targets it chose. The fielding input entity embeds one; scripts also
// make their own.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum CReturnThrowTarget : int32_t {
    kReturnThrowTarget_None = 0,
    kReturnThrowTarget_StrikerWicket = 1,
    kReturnThrowTarget_StrikerStumpGuard = 2,
    kReturnThrowTarget_NonStrikerWicket = 3,
    kReturnThrowTarget_NonStrikerStumpGuard = 4,
    kReturnThrowTargetCount = 5,
};

struct CReturnThrowInputHelper {
    // No press; a release long past, so the first press counts as new.
    static constexpr int64_t kNoTime = -1;
    static constexpr int64_t kPastRelease = Time::kLargeNegativeTime;

    Time throwDownTime{kNoTime};
    Time throwUpTime{kPastRelease};
    bool throwStrikerEndStumps = false;
    bool throwNonStrikerEndStumps = false;
    bool throwStrikerEndStumpGuard = false;
    bool throwNonStrikerEndStumpGuard = false;
    uint8_t reserved[4] = {};

    // Records a press (any flag set) once, until a release (no flag set).
    // The flags keep the last pressed combination.
    void update(Time now, bool strikerEndStumps, bool nonStrikerEndStumps, bool strikerEndStumpGuard,
                bool nonStrikerEndStumpGuard);

    bool pressed() const { return throwDownTime.microseconds != kNoTime; }
    bool released() const { return throwUpTime.microseconds != kNoTime; }
    // None before any press; else the first flag set: stumps before guards,
    // striker's end before the non-striker's.
    CReturnThrowTarget target() const;
    // Seconds from the press to the release, or to now while held.
    double heldSeconds(Time now) const;
    bool isHeld(Time now) const { return pressed() && !released() && throwDownTime <= now; }
    bool releasedWithin(Time now, double limitSeconds) const;
};

static_assert(sizeof(CReturnThrowInputHelper) == 24, "return throw input layout");

PA_LUA_VALUE_CLASS(CReturnThrowTarget, g_CReturnThrowTargetClassInfo);
PA_LUA_VALUE_CLASS(CReturnThrowInputHelper, g_CReturnThrowInputHelperClassInfo);
extern int32_t g_CReturnThrowInputHelperRegistration;
// "CReturnThrowTarget" and "CReturnThrowInputHelper" (update, toTable,
// fromTable, the six fields).
void luaRegisterCReturnThrowInputHelper(paLuaTableScope& scope);
