#pragma once
// The ball against the swinging bat, one step window at a time: the ball is
// swept against the bat's mesh in the bat's frame from half a step before to
// half a step after the given poses, and a contact gives the ball's pose at
// that moment with its velocities after the stroke. How much of the ball's
// cross-section met the bat (the coverage, from 24 probe lines) scales the
// response through a curve the scripts tune.
//
// Nothing here takes heap memory: the gathered triangles and the sweep's
// markers come from the collision scratch (engine/physics/paCollisionQueries.h).
#include "engine/core/math/paQuat.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct paCollisionShape;
struct paCollisionMesh;
struct paSweepContact;

// A body's pose and velocities at the middle of the step.
struct paBatContactBody {
    vec3 position;
    quat orientation;
    vec3 velocity;
    vec3 angularVelocity;
};

struct paBallBatContact {
    vec3 position;    // the ball at the moment of contact
    quat orientation; // the ball at the moment of contact
    vec3 velocity;    // after the stroke
    vec3 angularVelocity;
    float time;     // seconds from the start of the window
    float coverage; // 0 to 1 in steps of 1/24
    vec3 point;     // on the bat, world
    vec3 normal;    // unit, from the bat toward the ball
};

// The responseCurve's multiplier at a coverage: k0, k1, k2, k3 at 0, a third,
// two thirds and full, linear between.
float batResponseAtCoverage(const vec4& curve, float coverage);

// The sweep in the bat's frame: the ball's centre goes from start to end
// (both relative to the bat's origin, world axes), the bat turned by the rows
// of rotation (a row-major 3x3 in a 4x4). On a hit, contact holds the points
// and normal in world axes relative to the bat's origin and the time as a
// fraction; coverage the fraction of the 24 probes, lines of the centre's
// path set round it in the bat's frame, that cross the bat's triangles from
// their front. A ball that does not move relative to the bat has no probe
// direction: its coverage is 0.
bool sweepBallAgainstBat(const vec3& start, const vec3& end, float radius, const paCollisionMesh* mesh,
                         const float rotation[16], paSweepContact* contact, float* coverage);

// The whole of one call: ball is a Sphere, bat a PolySoup (callers check);
// false when they do not meet within the window, out untouched.
bool resolveBallBatContact(const paCollisionShape* ball, const paBatContactBody& ballState,
                           const paCollisionShape* bat, const paBatContactBody& batState, const vec4& curve, float dt,
                           bool debugDraw, paBallBatContact* out);

// The point in the frame of the pose (position, orientation).
vec3 pointRelativeToPose(const vec3& position, const quat& orientation, const vec3& point);
// The point in the frame of the pose moved by a ground offset (x, z) and
// turned about world y toward a ground direction.
vec3 pointRelativeToGroundPose(const vec2& offset, const vec2& direction, const vec3& position, const quat& orientation,
                               const vec3& point);

// ---- Lua ----------------------------------------------------------------------------

// collideBallAgainstMovingBat, collideBiggerBallAgainstMovingBat,
// makeRelative and makeLocalspaceToPose.
extern int32_t g_BallBatContactFunctionsRegistration;
void luaRegisterBallBatContactFunctions(paLuaTableScope& scope);
