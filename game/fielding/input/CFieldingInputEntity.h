#pragma once
// One side's fielding inputs from a person: until when each of the six
// inputs counts as pressed, the throw button, how long a released throw
// stays valid, and a ground segment the scripts set for a gather.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/input/CReturnThrowInputHelper.h"
#include "game/fielding/input/EFieldingInput.h"

#include <cfloat>
#include <cstdint>

struct CFieldingInputEntity {
    static constexpr int32_t kFetchSize = 104;

    int32_t side = 0;
    uint8_t gap0[4] = {};
    // In EFieldingInput bit order: DiveForward, DiveLeft, DiveRight,
    // TapOrStopBall, Slide, Reflex.
    Time inputTimes[kFieldingInputCount] = {
        Time{Time::kLargeNegativeTime}, Time{Time::kLargeNegativeTime}, Time{Time::kLargeNegativeTime},
        Time{Time::kLargeNegativeTime}, Time{Time::kLargeNegativeTime}, Time{Time::kLargeNegativeTime}};
    CReturnThrowInputHelper throwInputHelper;
    float throwExpiryTime = FLT_MAX; // seconds
    vec2 gatherSegmentStart = vec2(0.0f, 0.0f);
    vec2 gatherSegmentEnd = vec2(0.0f, 0.0f);
    uint8_t reserved[4] = {};

    // Clears the side and the six inputs and sets the expiry; the throw
    // button and the gather segment stay.
    void reset(float expirySeconds);
    // The input of bit index 0..5 is active while its time is not before now.
    bool isActive(int32_t inputIndex, Time now) const { return now <= inputTimes[inputIndex]; }
    // The inputs (EFieldingInput bits) active at now.
    uint8_t activeInputs(Time now) const;
    // The released throw's target and seconds held, while the release lies
    // no more than throwExpiryTime before time; false otherwise.
    bool getThrowTarget(Time time, CReturnThrowTarget* target, double* heldSeconds) const;
    // The held throw's target and seconds held so far; false when the button
    // is up or was pressed after time.
    bool getHeldTarget(Time time, CReturnThrowTarget* target, double* heldSeconds) const;
};

static_assert(sizeof(CFieldingInputEntity) == CFieldingInputEntity::kFetchSize, "fielding input layout");

PA_LUA_VALUE_CLASS(CFieldingInputEntity, g_CFieldingInputEntityClassInfo);
extern int32_t g_CFieldingInputEntityRegistration;
// "CFieldingInputEntity" and the enum "EAutomatedFielding".
void luaRegisterCFieldingInputEntity(paLuaTableScope& scope);
