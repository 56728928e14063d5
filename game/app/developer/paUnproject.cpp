/*
 * Turns screen points into world points by undoing a camera's projection and view, and meets the
 * resulting viewing rays with boxes, lines and planes. unprojectWithCamera does the conversion for
 * one point and one depth; the ray functions call it twice, at depths -1 and 1, and take the line
 * through both points. The script functions that get no screen size scale their fractions by 1000
 * and use a fixed viewport through unprojectScript. The stop-time flag is separate: it is only
 * stored and handed back here.
 */
#include "game/app/developer/paUnproject.h"

#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/device/paWindow.h"
#include "engine/scene/traversal/PSceneUtilities.h"

#include <cmath>

namespace {

bool s_stopTime = false;

// A vector of length zero comes back unchanged instead of being divided by zero.
vec3 normalised(const vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? v * (1.0f / length) : v;
}

float dotOf(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The scripts' viewport of the three camera-only functions.
constexpr int32_t kScriptViewport = 1000;

// The viewport runs from -1000 to 1000 on both axes, so (0, 0) is its centre and a script's
// fraction is resolved in steps of 0.001.
bool unprojectScript(vec3* out, const CCamera& camera, int32_t sx, int32_t sy, float z)
{
    return unprojectWithCamera(out, camera, sx, sy, z, -kScriptViewport, -kScriptViewport, 2 * kScriptViewport,
                               2 * kScriptViewport);
}

paLuaResults<vec3, 1> worldPosFromScreenPos(int32_t x, int32_t y, const CCamera& camera,
                                            CRenderInterface* renderInterface, const vec3& minimum,
                                            const vec3& maximum, paLuaOptional<paWindow*> window)
{
    // A given window decides the size, else the back buffer. With neither, the size stays 0 x 0,
    // the conversion fails and the result stays empty, as it does when the ray misses.
    paLuaResults<vec3, 1> result;
    int32_t w = 0, h = 0;
    if (window.present && window.value) {
        w = window.value->getWidth();
        h = window.value->getHeight();
    } else if (renderInterface) {
        renderInterface->getBackBufferSize(&w, &h);
    }
    vec3 hit;
    if (screenRayHitsBox(&hit, camera, x, y, w, h, minimum, maximum))
        result.add(hit);
    return result;
}

// Here y enters as 1 - y, not as -y as in the line and plane functions: y = 0.25 gives 750 here
// and -250 there. Fractions of a unit are cut off toward zero.
vec3 unproject(const CCamera& camera, float x, float y, float depth)
{
    vec3 p(0.0f, 0.0f, 0.0f);
    unprojectScript(&p, camera, int32_t(1000.0f * x), int32_t(1000.0f * (1.0f - y)), depth);
    return p;
}

std::tuple<vec3, vec3> unprojectToLine(const CCamera& camera, float x, float y, const vec3& start, const vec3& end,
                                       bool clamp)
{
    vec3 nearPoint(0.0f, 0.0f, 0.0f), farPoint(0.0f, 0.0f, 0.0f);
    const int32_t sx = int32_t(1000.0f * x), sy = int32_t(-1000.0f * y);
    unprojectScript(&nearPoint, camera, sx, sy, -1.0f);
    unprojectScript(&farPoint, camera, sx, sy, 1.0f);
    float s = 0.0f, t = 0.0f;
    vec3 onSegment, onRay;
    // The first returned point lies on the script's line from start to end, the second on the
    // viewing ray. The line parameters s and t are required by the call but not passed on.
    closestPointsBetweenLines(start, end, nearPoint, farPoint, &s, &t, &onSegment, &onRay, clamp);
    return {onSegment, onRay};
}

paLuaResults<vec3, 1> unprojectToPlaneLua(const CCamera& camera, float x, float y, const vec3& planePoint,
                                          const vec3& planeNormal)
{
    paLuaResults<vec3, 1> result;
    vec3 hit;
    if (unprojectToPlane(&hit, camera, x, y, planePoint, planeNormal))
        result.add(hit);
    return result;
}

void hackyDebugStopTime(bool on) { s_stopTime = on; }

} // namespace

bool unprojectWithCamera(vec3* out, const CCamera& camera, int32_t sx, int32_t sy, float z, int32_t vx, int32_t vy,
                         int32_t vw, int32_t vh)
{
    // The camera supplies its placement in the world, and the view matrix is the inverse of that.
    // The short inverse holds only for rotation and translation, so the transform must carry no
    // scale. The output is written on success only.
    float transform[16], view[16], projection[16];
    camera.getTransform(transform);
    invertRigidTransform(view, transform);
    camera.getProjectionMatrix(projection);
    const PViewport viewport{vx, vy, vw, vh};
    float p[3];
    if (!screenToWorld(p, sx, sy, z, view, projection, &viewport))
        return false;
    *out = vec3(p[0], p[1], p[2]);
    return true;
}

bool screenRayHitsBox(vec3* out, const CCamera& camera, int32_t x, int32_t y, int32_t w, int32_t h,
                      const vec3& minimum, const vec3& maximum)
{
    vec3 farPoint, nearPoint;
    // Rows arrive counted from the top and the conversion counts from the bottom: on a screen 720
    // high, y = 100 becomes 620.
    if (!unprojectWithCamera(&farPoint, camera, x, h - y, 1.0f, 0, 0, w, h) ||
        !unprojectWithCamera(&nearPoint, camera, x, h - y, -1.0f, 0, 0, w, h))
        return false;
    // The two points give only the direction. The ray itself starts at the camera's position, and
    // because the direction has unit length, the distance is in world units from there.
    const vec3 direction = normalised(farPoint - nearPoint);
    float distance = 0.0f;
    if (!intersectRayWithBox(camera.pos, direction, minimum, maximum, &distance))
        return false;
    *out = camera.pos + direction * distance;
    return true;
}

bool unprojectToPlane(vec3* out, const CCamera& camera, float x, float y, const vec3& planePoint,
                      const vec3& planeNormal)
{
    vec3 nearPoint(0.0f, 0.0f, 0.0f), farPoint(0.0f, 0.0f, 0.0f);
    const int32_t sx = int32_t(1000.0f * x), sy = int32_t(-1000.0f * y);
    unprojectScript(&nearPoint, camera, sx, sy, -1.0f);
    unprojectScript(&farPoint, camera, sx, sy, 1.0f);
    const vec3 direction = normalised(farPoint - nearPoint);
    // Solves for the t at which near + direction * t lies in the plane. With normal (0, 1, 0), a
    // plane point at height 0, a near point at height 10 and a direction falling by 0.5, t = (0 -
    // 10) / -0.5 = 20. The normal's length cancels out of the quotient.
    const float denominator = dotOf(direction, planeNormal);
    // Written as a negated comparison so that not-a-number is refused as well as a ray almost
    // parallel to the plane.
    if (!(std::fabs(denominator) >= 1.1920929e-7f))
        return false;
    *out = nearPoint + direction * ((dotOf(planeNormal, planePoint) - dotOf(planeNormal, nearPoint)) / denominator);
    return true;
}

bool isHackyDebugStopTimeSet() { return s_stopTime; }

void luaRegisterUnproject(paLuaTableScope& scope)
{
    // The macro takes the script name from the C++ identifier; the plane function is named by
    // hand, because its wrapper is called unprojectToPlaneLua.
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(worldPosFromScreenPos),
        PA_LUA_FUNCTION(unproject),
        PA_LUA_FUNCTION(unprojectToLine),
        luaFunctionEntry("unprojectToPlane", &unprojectToPlaneLua),
    };
    luaAddFunctions(scope, functions);
}

void luaRegisterStopTime(paLuaTableScope& scope)
{
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(hackyDebugStopTime),
        PA_LUA_FUNCTION(isHackyDebugStopTimeSet),
    };
    luaAddFunctions(scope, functions);
}
