/*
 * Computes camera moves and view tests for scripts from the values passed in, keeping no state
 * between calls. The flight and orbit moves turn a direction into length, yaw and polar angle,
 * change and limit those, and turn it back, so a script feeds each result into its next call. The
 * view tests read a CCamera: one measures a sphere against the four side planes, another carries a
 * point through the view-projection matrix and back down to the ground. Wrappers near the end
 * reshape struct results and an optional argument for Lua before the functions are registered on
 * the CCamera class table.
 */
#include "engine/render/camera/paCameraControl.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"

#include <cmath>
#include <tuple>

namespace {

// In radians. The polar limits keep directions off the vertical, where x and z vanish: the yaw
// lives only in the direction handed back, so the next call could not recover it.
constexpr float kFlightLowestPolar = 0.17453294f;  // 10 degrees from straight up
constexpr float kFlightHighestPolar = 2.8797934f;  // 165 degrees
constexpr float kOrbitLowestPolar = 0.2617994f;    // 15 degrees
constexpr float kLineTolerance = 1e-4f;
// Compared with the y of a unit sight line; a smaller y counts as level, which avoids dividing by
// a value near zero.
constexpr float kLevelTolerance = 1.1920929e-7f;

// Length, yaw about y from +x towards +z, and the angle from +y; all 0 for
// the zero vector.
struct Spherical {
    float length;
    float yaw;
    float polar;
};

// Undone by fromSpherical: (0, 0, 2) becomes length 2 with yaw and polar both a quarter turn, and
// comes back as (0, 0, 2).
Spherical toSpherical(const vec3& v)
{
    const float length = length3(v);
    if (length == 0.0f)
        return {0.0f, 0.0f, 0.0f};
    // Rounding must not push the cosine past 1, where acos has no answer.
    const float ratio = v.y / length;
    const float cosine = ratio > 1.0f ? 1.0f : (ratio < -1.0f ? -1.0f : ratio);
    return {length, paAtan2(v.z, v.x), paAcos(cosine)};
}

vec3 fromSpherical(const Spherical& s)
{
    // Radius of the horizontal circle at this polar angle: 0 straight up, 1 when level.
    const float ring = paSin(s.polar);
    return vec3(ring * paCos(s.yaw), paCos(s.polar), ring * paSin(s.yaw)) * s.length;
}

bool nearlyZero(const vec3& v)
{
    return std::fabs(v.x) < kLineTolerance && std::fabs(v.y) < kLineTolerance && std::fabs(v.z) < kLineTolerance;
}

// (p, 1) times m, and (x, y, z, w) times m.
vec4 timesMatrix(const vec4& p, const float m[16])
{
    // p is a row vector, so m[12] to m[14] hold the translation, scaled by p.w.
    return vec4(p.x * m[0] + p.y * m[4] + p.z * m[8] + p.w * m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + p.w * m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + p.w * m[14],
                p.x * m[3] + p.y * m[7] + p.z * m[11] + p.w * m[15]);
}

vec3 projectively(const vec4& p) { return vec3(p.x / p.w, p.y / p.w, p.z / p.w); }

} // namespace

paFlightCameraMove moveFlightCamera(const vec3& pos, const vec3& dir, const vec3& up, float forward, float strafe,
                                    float pitch, float yaw, float level, float rise)
{
    const vec3 right = cross3(dir, up);
    const float lean = dot3(up, dir);
    // Looking (nearly) along up there is no level forward direction.
    const vec3 levelForward = lean < 0.9f ? normalize3(dir - up * lean) : vec3(0.0f, 0.0f, 0.0f);
    // Moves along dir as it came in; the turn below shows only in the next call's move. right is
    // not normalised: with unit vectors 30 degrees apart it has length 0.5, so strafing slows as
    // dir nears up.
    const vec3 newPos = pos + dir * forward + right * strafe + levelForward * level + up * rise;
    Spherical s = toSpherical(dir);
    s.yaw += yaw * kDegreesToRadians;
    // Polar counts from straight up, so a positive pitch turns the view down: a level view at 90
    // degrees pitched by 100 would reach 190 and is held at 165.
    s.polar += pitch * kDegreesToRadians;
    if (s.polar > kFlightHighestPolar)
        s.polar = kFlightHighestPolar;
    if (s.polar < kFlightLowestPolar)
        s.polar = kFlightLowestPolar;
    return {newPos, fromSpherical(s)};
}

paOrbitCameraMove moveOrbitCamera(const vec3& target, const vec3& dir, const paOrbitCameraInput& in)
{
    // Positive zoom moves closer: distance 10, zoomSpeed 5, zoom 1 and a step of 0.1 give 9.5. The
    // largest bound is applied last and so wins over a greater smallest one.
    float distance = in.distance - in.zoomSpeed * in.zoom * in.timeStep;
    if (distance < in.smallestDistance)
        distance = in.smallestDistance;
    if (distance > in.largestDistance)
        distance = in.largestDistance;
    // From zero, not negated: a zero component stays +0, so that a camera
    // looking straight down keeps yaw 0 (atan2 of -0, -0 is -pi).
    Spherical s = toSpherical(vec3(0.0f, 0.0f, 0.0f) - dir);
    s.yaw -= in.yawSpeed * kDegreesToRadians * in.yaw * in.timeStep;
    s.polar += in.pitchSpeed * kDegreesToRadians * in.pitch * in.timeStep;
    const float largestPolar = in.largestPolar * kDegreesToRadians;
    if (s.polar > largestPolar)
        s.polar = largestPolar;
    // Never closer to straight overhead than this, even unmoved.
    if (s.polar < kOrbitLowestPolar)
        s.polar = kOrbitLowestPolar;
    const vec3 offset = fromSpherical(s);
    // offset keeps dir's length, so dir must be a unit vector for the camera to end up exactly
    // distance away from the target.
    return {target + offset * distance, -offset, distance};
}

paLineCrossing intersectLines(const vec3& p1, const vec3& d1, const vec3& p2, const vec3& d2)
{
    const vec3 q1 = p1 + d1;
    const vec3 q2 = p2 + d2;
    // What is left of d1 after rounding at p1's magnitude; a direction lost in that sum counts as
    // zero and takes the fallback points.
    const vec3 e1 = q1 - p1;
    const vec3 e2 = q2 - p2;
    vec3 r1 = q1;
    vec3 r2 = q2;
    if (!nearlyZero(e2) && !nearlyZero(e1)) {
        const vec3 w = p1 - p2;
        const float a = dot3(e1, e1);
        const float b = dot3(e1, e2);
        const float c = dot3(e2, e2);
        const float dw = dot3(e1, w);
        const float ew = dot3(e2, w);
        // Equals a * c times the squared sine of the angle between the lines. With unit directions
        // the tolerance therefore treats lines within about 0.57 degrees as parallel.
        const float den = a * c - b * b;
        if (std::fabs(den) >= kLineTolerance) {
            // For p1 (0, 0, 0), d1 (1, 0, 0), p2 (2, -1, 0), d2 (0, 1, 0): dw is -2, ew is 1 and b
            // is 0, so s is 2, t is 1 and both points are (2, 0, 0).
            const float s = (b * ew - dw * c) / den;
            const float t = (s * b + ew) / c;
            // One point ahead is enough, so the other may lie behind its start; the returned flags
            // tell the caller which. The fallback points are reported as ahead.
            if (s > kLineTolerance || t > kLineTolerance) {
                r1 = p1 + e1 * s;
                r2 = p2 + e2 * t;
            }
        }
    }
    return {r1, r2, dot3(r1 - p1, d1) >= 0.0f, dot3(r2 - p2, d2) >= 0.0f};
}

float calculateZoom(const CCamera& camera, const vec3& point, float radius)
{
    const vec3& dir = camera.dir;
    vec3 up = camera.up;
    // An up along dir spans no side planes: turn it aside as set does.
    if (std::fabs(dot3(normalize3(dir), normalize3(up))) > 0.9999f)
        up = vec3(up.z, up.x, up.y);
    const vec3 right = normalize3(cross3(dir, up));
    const vec3 cameraUp = normalize3(cross3(right, dir));
    // fov is the full vertical angle in degrees, and aspect widens it sideways. The edges below
    // are right only for a unit dir.
    const float k = paTan(camera.fov * kDegreesToRadians * 0.5f);
    const float h = camera.aspect * k;
    const vec3 edgeRight = normalize3(dir + right * h);
    const vec3 edgeLeft = normalize3(dir - right * h);
    const vec3 edgeTop = normalize3(dir + cameraUp * k);
    const vec3 edgeBottom = normalize3(dir - cameraUp * k);
    // The normals point out of the view, so their dot product with dir is negative.
    const vec3 normals[4] = {
        normalize3(cross3(edgeRight, cameraUp)),
        normalize3(cross3(edgeLeft, -cameraUp)),
        normalize3(cross3(edgeTop, -right)),
        normalize3(cross3(edgeBottom, right)),
    };
    float result = 0.0f;
    for (const vec3& n : normals) {
        // How far the sphere sticks out of this plane, divided by how fast pulling back gains on
        // it. With fov 90, aspect 1, the camera at the origin looking along -z, point (3, 0, -1)
        // and radius 0, the right plane gives 2: from z = 2 the point lies 3 deep and 3 aside,
        // just on the edge. The largest of the four satisfies the others too.
        const float t = (dot3(n, camera.pos) - dot3(n, point) - radius) / dot3(n, dir);
        // NaN (a camera without a direction) is never taken.
        if (t > result)
            result = t;
    }
    return result;
}

// Near and far planes play no part: a sphere beyond the far plane still counts as inside, while
// one poking through a side plane does not.
bool pointInCamera(const CCamera& camera, const vec3& point, float radius)
{
    return calculateZoom(camera, point, radius) <= 0.0f;
}

vec3 clampToFrustum(const CCamera& camera, const vec3& point, float marginX, float marginY)
{
    float viewProjection[16];
    camera.getViewProjectionMatrix(viewProjection);
    const vec4 clip = timesMatrix(vec4(point.x, point.y, point.z, 1.0f), viewProjection);
    // In the camera's plane the point has no screen position.
    if (clip.w == 0.0f)
        return point;
    float sx = clip.x / clip.w;
    float sy = clip.y / clip.w;
    const float sw = clip.w * (1.0f / clip.w);
    // The upper bound first, so that the lower one wins when they cross.
    sx = sx > 1.0f - marginX ? 1.0f - marginX : sx;
    // With a margin of 0.1 a position of 1.3 becomes 0.9. With 1.5 the bounds cross, and 0 goes to
    // -0.5 and then to 0.5.
    sx = sx < marginX - 1.0f ? marginX - 1.0f : sx;
    sy = sy > 1.0f - marginY ? 1.0f - marginY : sy;
    sy = sy < marginY - 1.0f ? marginY - 1.0f : sy;
    float inverse[16];
    invertMatrix(inverse, viewProjection);
    // The two ends of clip depth at one screen position give two points on the same sight line, so
    // the depth of the original point is not needed.
    const vec3 nearPoint = projectively(timesMatrix(vec4(sx, sy, -1.0f, sw), inverse));
    const vec3 farPoint = projectively(timesMatrix(vec4(sx, sy, 1.0f, sw), inverse));
    // Along the sight line through the clamped screen position, so that the
    // ground point found is seen there.
    const vec3 v = normalize3(farPoint - nearPoint);
    if (std::fabs(v.y) < kLevelTolerance)
        return nearPoint;
    // Steps along the line until y is 0: from a height of 10 with v.y at -0.5 that is 20 units.
    return nearPoint + v * (-nearPoint.y / v.y);
}

vec3 tiltCamera(const vec3& v, float degrees)
{
    // v cross +y, the level axis to the right of v; its length is 0 only when v has no horizontal
    // part.
    const vec3 across(-v.z, 0.0f, v.x);
    if (length3(across) == 0.0f)
        return v;
    float rotation[16];
    makeAxisAngleMatrix(rotation, normalize3(across), degrees * kDegreesToRadians);
    return transformVector(rotation, v);
}

// ---------------------------------------------------------------- Lua functions on "CCamera"

namespace {

std::tuple<vec3, vec3> luaMoveFlight(vec3 pos, vec3 dir, vec3 up, float forward, float strafe, float pitch, float yaw,
                                     float level, float rise)
{
    const paFlightCameraMove move = moveFlightCamera(pos, dir, up, forward, strafe, pitch, yaw, level, rise);
    return {move.pos, move.dir};
}

std::tuple<vec3, vec3, float> luaMoveOrbit(vec3 target, vec3 dir, float distance, float zoom, float pitch, float yaw,
                                           float zoomSpeed, float yawSpeed, float pitchSpeed, float largestPolar,
                                           float smallestDistance, float largestDistance, float timeStep)
{
    // Filled by position, so the order must match the fields of paOrbitCameraInput; they are all
    // floats, and the compiler would accept a swapped pair.
    const paOrbitCameraMove move =
        moveOrbitCamera(target, dir,
                        {distance, zoom, pitch, yaw, zoomSpeed, yawSpeed, pitchSpeed, largestPolar, smallestDistance,
                         largestDistance, timeStep});
    return {move.pos, move.dir, move.distance};
}

// The two flags go to scripts as the numbers 1 and 0.
std::tuple<vec3, vec3, float, float> luaIntersectLines(vec3 p1, vec3 d1, vec3 p2, vec3 d2)
{
    const paLineCrossing c = intersectLines(p1, d1, p2, d2);
    return {c.onFirst, c.onSecond, c.aheadOnFirst ? 1.0f : 0.0f, c.aheadOnSecond ? 1.0f : 0.0f};
}

// Without marginY, marginX serves both axes.
vec3 luaClampToFrustum(const CCamera& camera, vec3 point, float marginX, paLuaOptional<float> marginY)
{
    return clampToFrustum(camera, point, marginX, marginY.present ? marginY.value : marginX);
}

} // namespace

// The wrapped functions return several Lua values or take an optional argument; the others are
// bound directly.
void luaAddCameraControlFunctions(paLuaClass<CCamera>& builder)
{
    builder.function("moveFlightCamera", &luaMoveFlight)
        .function("moveOrbitCamera", &luaMoveOrbit)
        .function("intersectLines", &luaIntersectLines)
        .function("calculateZoom", &calculateZoom)
        .function("pointInCamera", &pointInCamera)
        .function("clampToFrustum", &luaClampToFrustum)
        .function("tiltCamera", &tiltCamera);
}
