#pragma once
// The nine movement states and the rules that make them. Each state plays at
// most one body command chosen from the player's movement units and writes
// the command's locomotion inputs (the channel values the gait and
// direction controllers read); the one-off ones (starts, turns, a stop)
// carry the state that follows them. A unit or clip without an animation
// makes a state without a command: it has played out, and hands over at its
// next pre-check.
#include "game/characters/CMovementState.h"

#include <cstdint>

// Lean in a turn, from the angle turned in a step: it moves toward
// angle / dt / rate (within -1 and 1) at 1 / blend time per second, with the
// blend-out time toward a target near 0 and the blend-in time otherwise.
struct CLeanSmoother {
    float rate = 0;
    float blendIn = 0;
    float blendOut = 0;
    float value = 0;

    float update(float dt, float angle);
};

// The channel values the states write (the body command's numbered values).
namespace paMovementChannels {
constexpr int32_t kSpeed = 6;
constexpr int32_t kSide = 7; // lean, hand, strafe side, turn angle or out speed
constexpr int32_t kTurnPlayRate = 8;
} // namespace paMovementChannels

namespace paMovementStates {

enum Kind : int32_t {
    kStrafeStart,
    kStrafeTurn,
    kStrafing,
    kMoving,
    kStartFace,
    kTurning,
    kIdleTurnFace,
    kIdling,
    kStopping,
    kKindCount,
};
// The kind's interned name ("StrafeStart", ...).
const paString& kindName(Kind kind);

// The controller's moving branch: a strafing state for the unit (StrafeStart,
// StrafeTurn or Strafing), or a moving one (StartFace, Turning or Moving),
// from the player's current facing and velocity. Null when the table is full.
CMovementState* makeStrafing(const CMovementStateStep& step, int32_t unit);
CMovementState* makeMoving(const CMovementStateStep& step, int32_t unit);
// The controller's idle branch: a stop, an idle turn, or idling, for the group.
CMovementState* enterIdle(const CMovementStateStep& step, const paString& group);

// The kind is StartFace (the state context marks its animation so).
bool isStartFace(const CMovementState& state);
// The lean of a Moving state (0 for other kinds).
float leanOf(const CMovementState& state);
// The state that follows a one-off state, or null.
CMovementState* followOnOf(const CMovementState& state);

} // namespace paMovementStates
