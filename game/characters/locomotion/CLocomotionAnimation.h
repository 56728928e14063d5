#pragma once
// One planned motion of a player: which motion of the motion set plays, from
// when to when, from which position and facing to which, how fast, and how
// long it blends in over the one before. The planner appends them to
// sequences; the movement controller keeps its current one in the player's
// CMovementStateContext. A plain record, copied by value.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paHash.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

class CAnimUnits;
class CBodyCommand;
class CMotionSet;

struct CLocomotionAnimation {
    Time startTime{-1};
    Time endTime{-1};
    vec2 startPos{0, 0};
    vec2 startFacing{0, 1};
    // The facing the motion's own frame is turned to, so that it ends at
    // endPos facing endFacing.
    vec2 effectiveStartFacing{0, 1};
    vec2 endPos{0, 0};
    vec2 endFacing{0, 1};
    // The planner's velocity when the motion was appended; a body command's
    // drive velocity for one made from a command.
    vec2 endVelocity{0, 0};
    float startFraction = 0;
    float startPlayRate = 0; // the play rate moves linearly to endPlayRate
    float endPlayRate = 0;
    float blendTime = 0;
    uint32_t animNameHash = kFnvOffsetBasis;
    int16_t motionIndex = -1;
    uint8_t state = 0; // CMotionStateEnum
    bool looped = false;

    // How far into its motion (0 to 1, wrapped) the animation is at time t:
    // startFraction for a record of no length or no motion.
    float getFractionAtTime(Time t, const CMotionSet* motions) const;
    // Fills the record from a playing body command (false, and the record
    // emptied but for its positions and endVelocity, when it is not playing).
    bool initFromBodyCommand(const CBodyCommand& command, const CAnimUnits* units, const CMotionSet* motions);
};

// The per-player record in which the movement controller publishes its
// current state with the locomotion animation at its head. A fetch record.
struct CMovementStateContext {
    static constexpr int32_t kFetchSize = 112; // jobs take one player's context as an input

    CLocomotionAnimation animation;
    // The current state's name hash (the FNV-1a offset basis: none), and how
    // far its animation has played and how long it has left.
    uint32_t stateNameHash = kFnvOffsetBasis;
    float stateAnimTimeFraction = 0;
    float stateAnimTimeRemaining = 0;
    float currentOutSpeed = 0;
    float currentTravelDistance = 0;

    void reset() { *this = CMovementStateContext(); }
};

static_assert(sizeof(CLocomotionAnimation) == 88 && sizeof(CMovementStateContext) == CMovementStateContext::kFetchSize &&
                  std::is_trivially_copyable_v<CMovementStateContext>,
              "locomotion record layouts");

PA_LUA_VALUE_CLASS(CLocomotionAnimation, g_CLocomotionAnimationClassInfo);
PA_LUA_VALUE_CLASS(CMovementStateContext, g_CMovementStateContextClassInfo);
// The locomotion classes' registration list: "CLocomotionAnimation",
// "CMovementStateContext", the sequences and the table "CLocomotion".
extern int32_t g_CLocomotionRegistration;
void luaRegisterCLocomotionAnimation(paLuaTableScope& scope);
