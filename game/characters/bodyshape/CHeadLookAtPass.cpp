/*
 * Turns the neck, head, eyes and eyelids of a posed character towards a look target, or lets them
 * ease back when there is none. A frame built from the arms, spine, neck and eyes limits how far
 * the gaze may go, and a smoothed look point and a blend weight are kept in the state from call to
 * call, so each call is one step of the motion. The joints are then written in a strict order: the
 * head needs the turn found for the neck, and the eyes and lids need the axes found for the head.
 * Matrices hold their axes in rows, with the position in elements 12 to 14.
 */
#include "game/characters/bodyshape/CHeadLookAtPass.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/paMatrix.h"
#include "game/characters/CCricketHeadLookAtState.h"
#include "game/characters/CJointTable.h"

#include <cstring>

namespace {

using State = CCricketHeadLookAtState;

constexpr float kLookDegreesToRadians = 0.017453292f;
constexpr float kLookHalfPi = 1.5707964f;
// The rest point lies this far ahead of the eyes, and so do the aim points.
constexpr float kAheadDistance = 20.0f;
constexpr float kNearTargetSquared = 7.5f;
constexpr float kNearTargetRate = 0.13333334f; // 1 / kNearTargetSquared
// Below this weight the joints keep their posed matrices, and a new target starts again from the
// rest point.
constexpr float kMinLookWeight = 0.01f;
constexpr float kMinLookDistance = 0.1f;
constexpr float kMinShoulderWidth = 0.001f;

vec3 lookPos(const float* m) { return vec3{m[12], m[13], m[14]}; }
vec3 lookRow(const float* m, int r) { return matrixRow(m, r); }
// Rounding can push the dot product of two unit vectors slightly past 1, where arc sine and arc
// cosine have no result.
float clampLookUnit(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }
float clampLookRange(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void setLookRows(float m[16], const vec3& x, const vec3& y, const vec3& z, const vec3& p)
{
    // The last column is filled as well, so the result is a complete affine matrix whatever m held
    // before.
    const vec3 rows[4] = {x, y, z, p};
    for (int r = 0; r < 4; ++r) {
        m[r * 4] = rows[r].x;
        m[r * 4 + 1] = rows[r].y;
        m[r * 4 + 2] = rows[r].z;
        m[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

// v turned about the unit axis by the angle.
vec3 turnAbout(const vec3& v, const vec3& axis, float radians)
{
    float r[16];
    makeAxisAngleMatrix(r, axis, radians);
    return transformVector(r, v);
}

// The direction's frame: side from world up, up, forward v.
quat directionQuat(const vec3& v)
{
    // World up is crossed with the direction, so for (0, 0, 1) the side is (1, 0, 0), the up (0,
    // 1, 0) and the rotation the identity.
    const vec3 side = normalize3(cross3(vec3{0, 1, 0}, v));
    float m[16];
    setLookRows(m, side, cross3(v, side), v, vec3{0, 0, 0});
    return quatFromMatrix33(m);
}

// a moved towards b by the rate, by direction (slerp) and by distance, about
// the frame's origin.
vec3 rotateToward(const vec3& a, const vec3& b, float rate, const CHeadLookFrame& frame)
{
    // Working in the frame's own space makes the fixed (0, 1, 0) used by directionQuat the body's
    // up, so the path of the turn leans with the body.
    const vec3 la = transformPoint(frame.inverse, a);
    const vec3 lb = transformPoint(frame.inverse, b);
    const float da = length3(la);
    const float db = length3(lb);
    const quat q = slerpQ(rate, directionQuat(normalize3(la)), directionQuat(normalize3(lb)));
    float m[16];
    setIdentityMatrix(m);
    matrix33FromQuat(m, q);
    // Row 2 of the interpolated rotation is the new direction; the distance is interpolated
    // separately. Going from 20 to 10 at rate 0.25 gives 17.5.
    return transformPoint(frame.matrix, lookRow(m, 2) * (da + (db - da) * rate));
}

// The 3x3 rotation taking the rows of `from` onto the rows of `to` (both
// orthonormal): from's transpose times to.
void rotationBetween(float out[16], const float from[16], const float to[16])
{
    float fromT[16];
    transposeMatrix44(fromT, from);
    multiplyMatrix33(out, fromT, to);
}

// The rows (side, up, forward) for forward f and the up hint u, each turned
// about side by the angle.
void aimRows(float m[16], const vec3& f, const vec3& u, float radians)
{
    // The hint u need not be perpendicular to f: the side comes from their cross product and the
    // up is derived again from f and the side. The position is left at zero for the caller to
    // fill.
    const vec3 side = normalize3(cross3(u, f));
    const vec3 up = cross3(f, side);
    setLookRows(m, side, turnAbout(up, side, radians), turnAbout(f, side, radians), vec3{0, 0, 0});
}

void turnLookRows(float m[16], const vec3& axis, float radians)
{
    float r[16];
    makeAxisAngleMatrix(r, axis, radians);
    // Only the three axes are turned; the position is untouched, so the joint rotates in place.
    for (int i = 0; i < 3; ++i) {
        const vec3 v = transformVector(r, lookRow(m, i));
        m[i * 4] = v.x;
        m[i * 4 + 1] = v.y;
        m[i * 4 + 2] = v.z;
    }
}

void moveLookAlong(float m[16], int axisRow, float amount)
{
    // The axis is normalised first, so the distance moved does not depend on the scale of the
    // joint.
    const vec3 p = lookPos(m) + normalize3(lookRow(m, axisRow)) * amount;
    m[12] = p.x;
    m[13] = p.y;
    m[14] = p.z;
}

bool hasLookJoints(const CJointTable& joints, const State& state)
{
    // The lids are not in this list: a character without them can still look around, since lookLid
    // returns null and the lid step is skipped.
    const int32_t needed[] = {State::kNeck,    State::kHead,    State::kSpine2, State::kLeftArm,
                              State::kRightArm, State::kLeftEye, State::kRightEye};
    for (int32_t j : needed)
        if (state.jointIndices[j] < 0 || state.jointIndices[j] >= joints.count())
            return false;
    return true;
}

float* lookLid(CJointTable& joints, const State& state, int32_t which)
{
    const int32_t entry = state.jointIndices[which];
    return entry >= 0 && entry < joints.count() ? joints.jointMatrix(entry) : nullptr;
}

} // namespace

vec3 clampLookTarget(const vec3& p, const CHeadLookFrame& frame, float yawMin, float yawMax, float pitchMin,
                     float pitchMax)
{
    const vec3 q = transformPoint(frame.inverse, p);
    const float d = length3(q);
    // A point exactly at the origin has no direction, so forward is assumed; multiplying by d at
    // the end brings it back to the origin.
    const vec3 v = d == 0.0f ? vec3{0, 0, 1} : q / d;
    // Yaw is positive towards negative x. Local (-1, 0, 1) has a yaw of 45 degrees; with a maximum
    // of 30 it becomes about (-0.71, 0, 1.22), turned back but still 1.41 away.
    const float yaw = clampLookRange(paAtan2(-v.x, v.z), yawMin * kLookDegreesToRadians, yawMax * kLookDegreesToRadians);
    const float pitch = clampLookRange(paAsin(clampLookUnit(v.y)), pitchMin * kLookDegreesToRadians, pitchMax * kLookDegreesToRadians);
    float sy, cy, sp, cp;
    paSinCos(yaw, &sy, &cy);
    paSinCos(pitch, &sp, &cp);
    return transformPoint(frame.matrix, vec3{-cp * sy, sp, cp * cy} * d);
}

void blendJointMatrix(float out[16], const float k[16], const float t[16], float w)
{
    // Forward is blended and kept, while the blended up only serves to find the side and is then
    // rebuilt at right angles. The row lengths come from k, so the joint keeps its scale.
    // Everything is read from k before out is written, which lets the neck be blended in place.
    const vec3 z = normalize3(lookRow(k, 2) + (lookRow(t, 2) - lookRow(k, 2)) * w);
    const vec3 y0 = lookRow(k, 1) + (lookRow(t, 1) - lookRow(k, 1)) * w;
    const vec3 x = normalize3(cross3(y0, z));
    const vec3 y = cross3(z, x);
    const vec3 p = lookPos(k) + (lookPos(t) - lookPos(k)) * w;
    setLookRows(out, x * length3(lookRow(k, 0)), y * length3(lookRow(k, 1)), z * length3(lookRow(k, 2)), p);
}

void aimEyeAndLids(float eye[16], const vec3& target, const vec3& headForward, const vec3& headUp, float upperLid[16],
                   float lowerLid[16], bool isLeftEye, float eyeDepth, const CCricketHeadLookAtConfig& c)
{
    // The tilt is taken as radians here, unlike the neck's and head's.
    const float tilt = c.eyeVerticalTiltAngleDegrees;
    float aim[16], rest[16];
    // Aim and rest carry the same tilt, so a target straight along headForward gives equal frames
    // and no yaw, pitch or rotation.
    aimRows(aim, normalize3(target - lookPos(eye)), headUp, tilt);
    aimRows(rest, headForward, headUp, tilt);
    const vec3 forward = lookRow(aim, 2);
    // The arc cosine less a right angle gives a signed angle: a dot product of 0.5 with the side
    // row is 60 degrees, so yaw is -30 degrees, in radians. Negative yaw therefore leans to the
    // side row, which is outward for the left eye, and negative pitch is up.
    const float yaw = paAcos(clampLookUnit(dot3(forward, lookRow(rest, 0)))) - kLookHalfPi;
    const float pitch = paAcos(clampLookUnit(dot3(forward, lookRow(rest, 1)))) - kLookHalfPi;
    const bool outward = isLeftEye ? yaw < 0.0f : yaw >= 0.0f;
    const bool up = pitch < 0.0f;

    float r[16];
    // The turn from rest to aim is applied to the eye's own axes, so the rotation and scale the
    // pose gave the eye are kept underneath it.
    rotationBetween(r, rest, aim);
    for (int i = 0; i < 3; ++i) {
        const vec3 v = transformVector(r, lookRow(eye, i));
        eye[i * 4] = v.x;
        eye[i * 4 + 1] = v.y;
        eye[i * 4 + 2] = v.z;
    }
    // The eye also slides sideways in proportion to its yaw. With a depth of 1.2, a multiplier of
    // 0.5 and a yaw of -0.5 it moves 0.3 along the resting side axis.
    const float eyeShift =
        -eyeDepth * (outward ? c.eyeOutwardXAxisTranslationMultiplier : c.eyeInwardXAxisTranslationMultiplier) * yaw;
    const vec3 p = lookPos(eye) + lookRow(rest, 0) * eyeShift;
    eye[12] = p.x;
    eye[13] = p.y;
    eye[14] = p.z;

    const float zr = outward ? c.eyeLidOutwardZAxisRotationMultiplier : c.eyeLidInwardZAxisRotationMultiplier;
    const float yr = outward ? c.eyeLidOutwardYAxisRotationMultiplier : c.eyeLidInwardYAxisRotationMultiplier;
    float* lids[2] = {upperLid, lowerLid};
    for (int i = 0; i < 2; ++i) {
        float* m = lids[i];
        if (!m)
            continue;
        // The roll has opposite signs for the upper and lower lid. The steps build on each other:
        // the next turn and the moves read the axes as this one leaves them.
        turnLookRows(m, normalize3(lookRow(m, 2)), (i == 0 ? -yaw : yaw) * zr);
        turnLookRows(m, normalize3(lookRow(m, 1)), yaw * yr);
        moveLookAlong(m, 0,
                  -yaw * (outward ? c.eyeLidOutwardXAxisTranslationMultiplier
                                  : c.eyeLidInwardXAxisTranslationMultiplier));
        moveLookAlong(m, 1,
                  -pitch * (up ? c.eyeLidUpYAxisTranslationMultiplier : c.eyeLidDownYAxisTranslationMultiplier));
        // Magnitudes are used for the forward move, so its direction depends on the multipliers
        // alone and not on which way the eye turns.
        const float absYaw = yaw < 0.0f ? -yaw : yaw;
        const float absPitch = pitch < 0.0f ? -pitch : pitch;
        moveLookAlong(m, 2,
                  absYaw * (outward ? c.eyeLidOutwardZAxisTranslationMultiplier
                                    : c.eyeLidInwardZAxisTranslationMultiplier) +
                      absPitch * (up ? c.eyeLidUpZAxisTranslationMultiplier : c.eyeLidDownZAxisTranslationMultiplier));
    }
}

void updateHeadLookAt(CJointTable& joints, State& state)
{
    const bool reset = state.needsReset != 0;
    state.needsReset = 0;
    if (!hasLookJoints(joints, state) || !joints.jointMatrix(0))
        return;
    const CCricketHeadLookAtConfig& c = state.headLookAtConfig;
    // Usable only after hasLookJoints has confirmed the indices. Lids may be missing and go
    // through lookLid instead.
    auto W = [&](int32_t j) { return joints.jointMatrix(state.jointIndices[j]); };

    const vec3 shoulders = lookPos(W(State::kLeftArm)) - lookPos(W(State::kRightArm));
    const float shoulderWidth = length3(shoulders);
    // With the arms practically in one place there is no sideways direction, and the division
    // below would blow up.
    if (shoulderWidth < kMinShoulderWidth)
        return;
    const vec3 across = shoulders / shoulderWidth;

    // The body's up: along the neck, tilted, drawn upright near vertical.
    vec3 n = turnAbout(normalize3(lookPos(W(State::kNeck)) - lookPos(W(State::kSpine2))), across,
                  c.referenceVerticalTiltAngleDegrees * kLookDegreesToRadians);
    const float k = c.tiltUprightAfterCosAngle;
    // Past the threshold the lean fades out smoothly. With a threshold of 0.9 and n.y at 0.95, t
    // is 0.5: x and z are halved and y becomes 0.975; at n.y = 1 nothing of the lean remains.
    if (n.y > k) {
        const float t = (n.y - k) / (1.0f - k);
        n.x *= 1.0f - t;
        n.z *= 1.0f - t;
        n.y = n.y + (1.0f - n.y) * t;
    }
    // The shoulder line is seldom exactly at right angles to n, so the side axis x is derived
    // again from n and g.
    const vec3 g = cross3(across, n);
    const vec3 x = cross3(n, g);
    const float* leftEye = W(State::kLeftEye);
    const float* rightEye = W(State::kRightEye);
    const vec3 e = (lookPos(leftEye) + lookPos(rightEye)) * 0.5f;
    CHeadLookFrame frame;
    setLookRows(frame.matrix, x, n, g, e);
    invertMatrix(frame.inverse, frame.matrix);

    // A larger turn rate scale makes the motion slower: a scale of 2 halves both rates.
    float lookTo = c.lookToLerp / state.lookAtTurnRateScale;
    const float lookAway = c.lookAwayLerp / state.lookAtTurnRateScale;
    const vec3 restPoint = e + (lookRow(leftEye, 2) + lookRow(rightEye, 2)) * 0.5f * kAheadDistance;
    auto clamp = [&](const vec3& p) {
        return clampLookTarget(p, frame, c.lookAtYawMin, c.lookAtYawMax, c.lookAtPitchMin, c.lookAtPitchMax);
    };

    float w = state.lookState;
    vec3 p{state.smoothedLookPoint.x, state.smoothedLookPoint.y, state.smoothedLookPoint.z};
    if (!state.hasLookAtTarget) {
        if (reset) {
            p = restPoint;
            w = 0.0f;
        } else {
            // The weight fades at three quarters of the look-away rate: from 1 with a rate of 0.2
            // it drops to 0.85. It shrinks by a factor and never by a fixed amount, so
            // kMinLookWeight is what ends the effect.
            w = w - w * lookAway * 0.75f;
            // The stored point is in world space while the body may have turned since the last
            // call, so it is clamped to the present frame again before the step.
            p = rotateToward(clamp(p), clamp(restPoint), lookAway, frame);
        }
    } else {
        const vec3 target = state.lookAtTarget;
        const vec3 r = target - e;
        const float r2 = lengthSqr3(r);
        // A near target in front is followed faster, the nearer the faster.
        if (r2 < kNearTargetSquared && dot3(r, g) > 1.0f)
            lookTo = 1.0f + r2 * kNearTargetRate * (lookTo - 1.0f);
        if (reset) {
            p = clamp(target);
            w = 1.0f;
        } else {
            // With the weight nearly gone the old point is stale, so the gaze sets out from the
            // pose's own direction.
            if (w <= kMinLookWeight)
                p = restPoint;
            // Approaches 1 without passing it for rates up to 1: at a rate of 0.2 it goes 0, 0.2,
            // 0.36.
            w = w + (1.0f - w) * lookTo;
            // A target that crosses over behind the player is not followed
            // round the back: the point stays.
            vec3 goal = target;
            // Opposite signs mean that the point and the target lie on different sides of the
            // body. The cosine of -0.5 below limits the rule to targets more than 120 degrees from
            // forward.
            const float sideNow = dot3(p - e, x);
            const float sideTarget = dot3(r, x);
            if (((sideNow < 0.0f && sideTarget > 0.0f) || (sideNow > 0.0f && sideTarget < 0.0f)) &&
                dot3(normalize3(r), g) < -0.5f)
                goal = p;
            p = rotateToward(clamp(p), clamp(goal), lookTo, frame);
        }
    }
    // Stored before the early return, so the point and the weight go on developing while the
    // joints are left alone.
    state.smoothedLookPoint.x = p.x;
    state.smoothedLookPoint.y = p.y;
    state.smoothedLookPoint.z = p.z;
    state.lookState = w;
    if (w < kMinLookWeight)
        return;

    // Aim points: the eyes at the point, neck and head part of the way.
    float b = length3(p - e);
    // Keeps the division below finite when the point falls on the eyes.
    b = b > kMinLookDistance ? b : kMinLookDistance;
    const vec3 u = (p - e) / b;
    // Taken at the same distance as p, so eyeWeight shifts the direction: 0 looks straight ahead
    // and 1 at the point itself.
    const vec3 ahead = e + g * b;
    const vec3 eyeTarget = ahead + (p - ahead) * c.eyeWeight;
    const vec3 a0 = e + g * kAheadDistance;
    const vec3 a1 = e + u * kAheadDistance;
    const vec3 neckAim = a0 + (a1 - a0) * c.neckWeight;
    const vec3 headAim = a0 + (a1 - a0) * c.headWeight;

    // Neck: written alone, its children stay.
    float* neck = W(State::kNeck);
    const vec3 neckPos = lookPos(neck);
    float neckTarget[16];
    aimRows(neckTarget, normalize3(neckAim - neckPos), n, c.neckVerticalTiltAngleDegrees * kLookDegreesToRadians);
    neckTarget[12] = neckPos.x;
    neckTarget[13] = neckPos.y;
    neckTarget[14] = neckPos.z;
    float neckAxes[16], neckAxesInverse[16], delta[16];
    setLookRows(neckAxes, normalize3(lookRow(neck, 0)), normalize3(lookRow(neck, 1)), normalize3(lookRow(neck, 2)), vec3{0, 0, 0});
    // Undoing the posed axes and applying the aimed ones gives the neck's whole turn. It must be
    // computed before the blend below, which overwrites the neck's rows.
    invertAffineMatrix(neckAxesInverse, neckAxes);
    multiplyMatrix33(delta, neckAxesInverse, neckTarget);
    blendJointMatrix(neck, neck, neckTarget, w);

    // Head: carried by the neck's whole turn, then aimed about its pivot.
    const float* head = W(State::kHead);
    const vec3 pivot = lookPos(head) + lookRow(head, 1) * c.headPivotYOffset + lookRow(head, 2) * c.headPivotZOffset;
    // The pivot swings about the neck's position by the full turn. The weight w enters once, in
    // the head's own blend, so it is not applied twice.
    const vec3 carried = neckPos + transformVector(delta, pivot - neckPos);
    float headAxes[16];
    multiplyMatrix33(headAxes, head, delta);
    // aimRows returns unit axes, so the head's axis lengths are measured here and multiplied back
    // in.
    const float l0 = length3(lookRow(headAxes, 0)), l1 = length3(lookRow(headAxes, 1)), l2 = length3(lookRow(headAxes, 2));
    float headTarget[16];
    aimRows(headTarget, normalize3(headAim - carried), n, c.headVerticalTiltAngleDegrees * kLookDegreesToRadians);
    const vec3 ts = lookRow(headTarget, 0) * l0, tu = lookRow(headTarget, 1) * l1, tf = lookRow(headTarget, 2) * l2;
    // The position is worked back from the pivot along the new axes, so the aimed head turns about
    // that point and not about its joint.
    setLookRows(headTarget, ts, tu, tf, carried - tu * c.headPivotYOffset - tf * c.headPivotZOffset);
    float headBlended[16];
    blendJointMatrix(headBlended, head, headTarget, w);
    joints.setJointMatrix(state.jointIndices[State::kHead], headBlended);

    // Taken from the fully aimed head, not from the blend, so the eyes' yaw and pitch do not
    // change with w.
    const vec3 headForward = normalize3(tf);
    const vec3 headUp = normalize3(tu);
    aimEyeAndLids(W(State::kLeftEye), eyeTarget, headForward, headUp, lookLid(joints, state, State::kLeftUpperLid),
                  lookLid(joints, state, State::kLeftLowerLid), true, state.eyeDepth, c);
    aimEyeAndLids(W(State::kRightEye), eyeTarget, headForward, headUp, lookLid(joints, state, State::kRightUpperLid),
                  lookLid(joints, state, State::kRightLowerLid), false, state.eyeDepth, c);
}
