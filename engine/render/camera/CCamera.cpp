/*
 * Turns a camera's position, axes and lens into matrices, and answers view questions from them.
 * Most queries build the view-projection matrix afresh from the current fields, then either
 * project a point with it or cut it into six planes for sweeps and corner tests. Nothing is
 * cached, so a changed field counts from the next call. The last part exposes the camera to Lua as
 * a value with checked setters.
 */
#include "engine/render/camera/CCamera.h"

#include "engine/render/camera/paCameraControl.h"

#include "engine/core/math/paCameraValues.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/geometry/paGeometryHelpers.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/views/PCameraNode.h"

#include <cmath>

namespace {

// (p, 1) times m.
vec4 toClip(const float m[16], const vec3& p)
{
    // The result is left undivided, because isOnScreen needs the sign and size of w while make2d
    // divides by it.
    return vec4(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14], p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15]);
}

float absolute(float value) { return value < 0.0f ? -value : value; }

} // namespace

void CCamera::set(const vec3& position, const vec3& direction, const vec3& upVector)
{
    placeCamera(&pos, &dir, &up, position, direction, upVector);
}

paCameraValues CCamera::values() const
{
    // The values are passed by position, and the last eight are all floats, so a changed order
    // would still compile and swap them silently.
    return {pos, dir, up, fov, farPlane, nearPlane, aspect, nearFocalDepth, farFocalDepth, blurRadius, motionBlur};
}

CCamera CCamera::fromValues(const paCameraValues& v)
{
    CCamera camera;
    camera.pos = v.pos;
    camera.dir = v.dir;
    camera.up = v.up;
    camera.fov = v.fov;
    camera.farPlane = v.farPlane;
    camera.nearPlane = v.nearPlane;
    camera.aspect = v.aspect;
    camera.nearFocalDepth = v.nearFocalDepth;
    camera.farFocalDepth = v.farFocalDepth;
    camera.blurRadius = v.blurRadius;
    camera.motionBlur = v.motionBlur;
    return camera;
}

float CCamera::getFocalLength() const { return (nearFocalDepth + farFocalDepth) * 0.5f; }

void CCamera::setFocalLength(float length)
{
    // Half the range is taken before either edge is written, since both edges feed it. With the
    // default 100 to 120, a length of 200 gives a half of 10 and edges of 190 and 210.
    const float half = (farFocalDepth - nearFocalDepth) * 0.5f;
    nearFocalDepth = length - half;
    farFocalDepth = half + length;
}

float CCamera::getFocalRange() const { return farFocalDepth - nearFocalDepth; }

void CCamera::setFocalRange(float range)
{
    // The middle is read before the edges change. With 100 to 120 it is 110, so a range of 40
    // gives 90 to 130; a negative range would put the near edge beyond the far one.
    const float middle = (nearFocalDepth + farFocalDepth) * 0.5f;
    nearFocalDepth = middle - 0.5f * range;
    farFocalDepth = middle + 0.5f * range;
}

float* CCamera::getProjectionMatrix(float out[16]) const
{
    return buildPerspectiveMatrix(out, fov * kDegreesToRadians, aspect, nearPlane, farPlane);
}

float* CCamera::getTransform(float out[16]) const
{
    // The axes are built from dir and up by cross products. The default dir (0, 0, 1) and up (0,
    // 1, 0) give z = (0, 0, -1), x = (-1, 0, 0) and y = (0, 1, 0).
    const vec3 z = -normalize3(dir);
    // up need not be perpendicular to dir, so this product can be shorter than 1 and is
    // normalised. The next one joins two perpendicular unit vectors and needs no such step.
    const vec3 x = normalize3(cross3(normalize3(up), z));
    const vec3 y = cross3(z, x);
    const float rows[16] = {x.x, x.y, x.z, 0.0f, y.x, y.y, y.z, 0.0f, z.x, z.y, z.z, 0.0f, pos.x, pos.y, pos.z, 1.0f};
    for (int i = 0; i < 16; ++i)
        out[i] = rows[i];
    return out;
}

float* CCamera::getViewProjectionMatrix(float out[16]) const
{
    float transform[16];
    float view[16];
    float projection[16];
    getTransform(transform);
    // The general inverse, as for any matrix: a degenerate transform gives
    // the identity view rather than stopping.
    invertMatrix(view, transform);
    // Points are row vectors, so the view stands on the left and is applied first.
    multiplyMatrix(out, view, getProjectionMatrix(projection));
    return out;
}

vec2 CCamera::make2d(const vec3& point, float width, float height) const
{
    float m[16];
    const vec4 clip = toClip(getViewProjectionMatrix(m), point);
    // Maps -1..1 to the target's size, with y turned over. On 1920 x 1080, x/w = 0.5 and y/w = 0.5
    // give pixel (1440, 270). A point behind the camera still yields pixels, and w = 0 yields no
    // finite ones, so ask isOnScreen first where that matters.
    return vec2((clip.x / clip.w + 1.0f) * 0.5f * width, (1.0f - clip.y / clip.w) * 0.5f * height);
}

bool CCamera::isOnScreen(const vec3& point) const
{
    // A lens that spans no angle, a straight angle, no width or no depth
    // shows nothing; its matrices are left as they come.
    if (!(fov > 0.0f && fov < 180.0f) || aspect == 0.0f || nearPlane == farPlane)
        return false;
    float m[16];
    const vec4 clip = toClip(getViewProjectionMatrix(m), point);
    // Comparing with w instead of dividing by it makes a point with negative w fail rather than
    // appear mirrored. A NaN fails these comparisons too.
    return clip.z >= 0.0f && clip.w >= absolute(clip.x) && clip.w >= absolute(clip.y);
}

vec2 CCamera::stickToWorldSpace(float x, float y) const
{
    // The heading has unit length, so the result keeps the stick's length. With the default axes
    // it is (0, 1): the stick's y = 1 gives (0, 1), and x = 1 gives (-1, 0), the same right as in
    // getTransform.
    const vec2 heading = normalize2(vec2(dir.x + up.x, dir.z + up.z));
    return vec2(y * heading.x - x * heading.y, y * heading.y + x * heading.x);
}

// Moving the camera along moveDir is the same as moving the sphere the other way, so the sphere is
// swept against fixed planes. moveDir is expected to have unit length, because reach is used as a
// distance along it.
float CCamera::getDistanceToMoveToEncompassSphere(const vec3& centre, float radius, const vec3& moveDir) const
{
    float m[16];
    vec4 planes[6];
    extractFrustumPlanes(getViewProjectionMatrix(m), planes);
    // How far the sphere's centre already lies behind the camera, measured against moveDir.
    const float along = dot3(centre - pos, -moveDir);
    if (farPlane + radius <= along)
        return 0.0f;
    const float reach = farPlane + radius - along;
    // The sweep runs backwards, from where the sphere would stand after a camera move of reach to
    // where it stands now. A contact at time t therefore means a move of reach * (1 - t): with
    // reach 50 and t = 0.8 the camera has to move 10.
    const vec3 start = centre - moveDir * reach;
    // The top and far planes are not swept.
    static constexpr int kSwept[4] = {0, 1, 4, 3};
    float result = 0.0f;
    for (const int index : kSwept) {
        const vec4& plane = planes[index];
        // The planes have unit normals, so normal * -w is the point of the plane nearest the
        // origin, which the sweep takes as its point on the plane.
        const vec3 normal(plane.x, plane.y, plane.z);
        paSweepContact contact;
        if (!sweepSpherePlaneRaw(start, centre, radius, normal * -plane.w, normal, &contact))
            continue;
        // A sphere already touching the plane at the start gives no candidate.
        const float candidate = reach * (1.0f - contact.time);
        // The largest candidate wins, since the sphere has to clear all four planes. With no
        // contact the result stays 0.
        if (contact.time > 0.0f && candidate >= result)
            result = candidate;
    }
    return result;
}

float CCamera::getDistanceClippingIntoGround() const
{
    float m[16];
    vec4 planes[6];
    vec4 corners[8];
    extractFrustumPlanes(getViewProjectionMatrix(m), planes);
    frustumCorners(planes, corners);
    // Starting from 0 makes corners above the ground count for nothing. Corner heights of 0.5 and
    // -0.25 give a depth of 0.25.
    float depth = 0.0f;
    for (int i = 0; i < 4; ++i)
        if (-corners[i].y > depth)
            depth = -corners[i].y;
    return depth;
}

void CCamera::applyToCameraNode(PCameraNode* node) const
{
    if (node->getAspect() != aspect)
        node->setAspect(aspect);
    if (node->getFov() != fov)
        node->setFov(fov);
    // setClipPlanes takes both distances, so each changed one is sent with the node's current
    // other one. When both differ, the second call reads back the far plane just set and does not
    // undo it.
    if (node->getFarPlane() != farPlane)
        node->setClipPlanes(node->getNearPlane(), farPlane);
    if (node->getNearPlane() != nearPlane)
        node->setClipPlanes(nearPlane, node->getFarPlane());
    float transform[16];
    node->setWorldMatrix(getTransform(transform));
}

void extractFrustumPlanes(const float m[16], vec4 planes[6])
{
    // Column 3 plus or minus columns 0, 1 and 2: left, right, top, bottom,
    // near, far.
    static constexpr int kColumn[6] = {0, 0, 1, 1, 2, 2};
    // With row vectors each clip coordinate is the point times one column, so the left test x >=
    // -w becomes column 3 plus column 0, and the top test y <= w becomes column 3 minus column 1.
    static constexpr float kSign[6] = {1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f};
    for (int i = 0; i < 6; ++i) {
        const int j = kColumn[i];
        const float sign = kSign[i];
        const float x = m[3] + sign * m[j];
        const float y = m[7] + sign * m[4 + j];
        const float z = m[11] + sign * m[8 + j];
        const float w = m[15] + sign * m[12 + j];
        // Dividing w by the same length makes n . p + d a true distance, which the sphere sweep
        // relies on.
        const float length = std::sqrt(x * x + y * y + z * z);
        // A degenerate view-projection can leave a plane without a normal.
        planes[i] = length != 0.0f ? vec4(x / length, y / length, z / length, w / length) : vec4(x, y, z, w);
    }
}

// ---------------------------------------------------------------- Lua class "CCamera"

paLuaClassInfo g_CCameraClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCamera, g_CCameraRegistration);

namespace {

// Builds a camera with the default fields in storage that the binding supplies; constructor
// arguments from the script are not read.
void constructCamera(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    ::new (storage) CCamera();
}

// Returning by value gives the script a separate camera, so later changes to one do not reach the
// other.
CCamera cloneCamera(const CCamera& camera) { return camera; }
void setCamera(CCamera& camera, vec3 pos, vec3 dir, vec3 up)
{
    // The check runs on the script's own numbers, before set normalises them.
    const float given[9] = {pos.x, pos.y, pos.z, dir.x, dir.y, dir.z, up.x, up.y, up.z};
    luaNoteNonFinite(given, 9);
    camera.set(pos, dir, up);
}
// These three return copies and are registered without setters, so changing a component of the
// result leaves the camera as it was. The set method places all three together.
vec3 cameraPos(const CCamera& camera) { return camera.pos; }
vec3 cameraDir(const CCamera& camera) { return camera.dir; }
vec3 cameraUp(const CCamera& camera) { return camera.up; }
// The script's first argument (the stick as a vector) is accepted and not read.
vec2 stickToWorld(const CCamera& camera, vec2, float x, float y) { return camera.stickToWorldSpace(x, y); }

// The field is a template argument, so each property gets its own plain function without a lookup
// at run time.
template <float CCamera::*Field>
float getField(const CCamera& camera)
{
    return camera.*Field;
}
template <float CCamera::*Field>
void setField(CCamera& camera, float value)
{
    luaNoteNonFinite(&value, 1);
    camera.*Field = value;
}
// For properties that have no field of their own: the setter moves both focal depths.
template <void (CCamera::*Set)(float)>
void setDerived(CCamera& camera, float value)
{
    luaNoteNonFinite(&value, 1);
    (camera.*Set)(value);
}

} // namespace

void luaRegisterCCamera(paLuaTableScope& scope)
{
    luaBeginValueClass<CCamera>(scope, "CCamera", 0, constructCamera)
        .method("clone", &cloneCamera)
        .method("set", &setCamera)
        .method("make2d", &CCamera::make2d)
        .method("isOnScreen", &CCamera::isOnScreen)
        .method("stickToWorldSpace", &stickToWorld)
        .method("getDistanceToMoveToEncompassSphere", &CCamera::getDistanceToMoveToEncompassSphere)
        .method("getDistanceClippingIntoGround", &CCamera::getDistanceClippingIntoGround)
        .property("pos", &cameraPos)
        .property("dir", &cameraDir)
        .property("up", &cameraUp)
        .property("fov", &getField<&CCamera::fov>, &setField<&CCamera::fov>)
        .property("aspect", &getField<&CCamera::aspect>, &setField<&CCamera::aspect>)
        .property("near", &getField<&CCamera::nearPlane>, &setField<&CCamera::nearPlane>)
        .property("far", &getField<&CCamera::farPlane>, &setField<&CCamera::farPlane>)
        .property("nearFocalDepth", &getField<&CCamera::nearFocalDepth>, &setField<&CCamera::nearFocalDepth>)
        .property("farFocalDepth", &getField<&CCamera::farFocalDepth>, &setField<&CCamera::farFocalDepth>)
        .property("blurRadius", &getField<&CCamera::blurRadius>, &setField<&CCamera::blurRadius>)
        .property("motionBlur", &getField<&CCamera::motionBlur>, &setField<&CCamera::motionBlur>)
        .property("focalLength", &CCamera::getFocalLength, &setDerived<&CCamera::setFocalLength>)
        .property("focalRange", &CCamera::getFocalRange, &setDerived<&CCamera::setFocalRange>)
        .entries(&luaAddCameraControlFunctions);
}
