#pragma once
// Stateless helpers with which scripts fly a free camera, orbit a target,
// intersect sight lines, fit spheres into a view, clamp points to the screen
// area and tilt directions. Angles are degrees; y is up.
#include "engine/core/math/paVector.h"

struct CCamera;
template <class C>
class paLuaClass;

struct paFlightCameraMove {
    vec3 pos;
    vec3 dir;
};
struct paOrbitCameraMove {
    vec3 pos;
    vec3 dir;
    float distance;
};
struct paOrbitCameraInput {
    float distance = 0.0f;
    float zoom = 0.0f;
    float pitch = 0.0f;
    float yaw = 0.0f;
    float zoomSpeed = 0.0f;
    float yawSpeed = 0.0f;   // degrees per second
    float pitchSpeed = 0.0f; // degrees per second
    float largestPolar = 0.0f; // degrees from straight up
    float smallestDistance = 0.0f;
    float largestDistance = 0.0f;
    float timeStep = 0.0f; // seconds
};
struct paLineCrossing {
    vec3 onFirst;
    vec3 onSecond;
    bool aheadOnFirst;
    bool aheadOnSecond;
};

// Moves along dir, dir x up, the level forward direction and up (each scaled
// by its own length), then turns dir by yaw and pitch, keeping its polar
// angle between 10 and 165 degrees.
paFlightCameraMove moveFlightCamera(const vec3& pos, const vec3& dir, const vec3& up, float forward, float strafe,
                                    float pitch, float yaw, float level, float rise);
// dir looks from the camera at the target. The distance is kept within its
// bounds (the largest wins when they cross) and the polar angle of the
// camera seen from the target within [15 degrees, largestPolar], 15 winning.
paOrbitCameraMove moveOrbitCamera(const vec3& target, const vec3& dir, const paOrbitCameraInput& input);
// The closest points of the lines p1 + s d1 and p2 + t d2, or (p1 + d1,
// p2 + d2) when a direction is nearly zero, the lines nearly parallel or
// both points behind their starts; with whether each lies along its d.
paLineCrossing intersectLines(const vec3& p1, const vec3& d1, const vec3& p2, const vec3& d2);
// How far the camera has to pull back along dir for the sphere to fit
// between its four side planes; 0 when it already does.
float calculateZoom(const CCamera& camera, const vec3& point, float radius);
bool pointInCamera(const CCamera& camera, const vec3& point, float radius);
// The ground point (y = 0) seen where point is seen, with the screen
// position pulled into [margin - 1, 1 - margin] on each axis; the point as
// it is when it lies in the camera's plane.
vec3 clampToFrustum(const CCamera& camera, const vec3& point, float marginX, float marginY);
// v turned by degrees about the horizontal axis across it: a positive angle
// lifts a level direction. A vertical v (no such axis) comes back as it is.
vec3 tiltCamera(const vec3& v, float degrees);

// The script forms, on the CCamera class table.
void luaAddCameraControlFunctions(paLuaClass<CCamera>& builder);
