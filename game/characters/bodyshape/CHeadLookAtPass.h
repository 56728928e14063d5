#pragma once
// The look-at pass of the body-shape job: turns the neck, head, eyes and
// lids bound to the joint table towards the smoothed point the look-at state
// carries from frame to frame, within the yaw and pitch limits of a frame
// built from the shoulders and neck, eased in and out by the look weight.
// Worker-thread code: no allocation, the engine's own maths only.
#include "engine/core/math/paVector.h"

class CJointTable;
class CCricketHeadLookAtState;
struct CCricketHeadLookAtConfig;

// The reference frame of one pass: rows side, up, forward, the eyes' midpoint.
struct CHeadLookFrame {
    float matrix[16];
    float inverse[16];
};

// The pass; clears the state's reset flag. Leaves the pose alone when a
// needed joint is missing or the shoulders collapse.
void updateHeadLookAt(CJointTable& joints, CCricketHeadLookAtState& state);
// p held within the yaw and pitch limits (degrees) around the frame's
// forward axis, at its distance from the frame's origin.
vec3 clampLookTarget(const vec3& p, const CHeadLookFrame& frame, float yawMin, float yawMax, float pitchMin,
                     float pitchMax);
// current eased towards target by t: directions through Z and Y, the
// current rows' lengths kept, positions interpolated.
void blendJointMatrix(float out[16], const float current[16], const float target[16], float t);
// Turns one eye towards target from its rest direction (the head's forward)
// and moves its lids with it; a lid of null is skipped.
void aimEyeAndLids(float eye[16], const vec3& target, const vec3& headForward, const vec3& headUp, float upperLid[16],
                   float lowerLid[16], bool isLeftEye, float eyeDepth, const CCricketHeadLookAtConfig& config);
