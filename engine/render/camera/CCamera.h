#pragma once
// A camera as a value: where it is, where it looks, which way is up, and
// the projection and focus parameters that travel with the view. Scripts
// create and steer cameras; the renderer reads their matrices and copies the
// active one into the scene's camera node once a frame.
//
// Matrices are 16 floats row by row with points as row vectors (p' = p M).
// Camera space has x right, y up and z backwards (the camera looks along
// -z, which is dir in the world); clip space keeps -w <= x, y, z <= w.
// Nothing guards a zero dir or up, or near equal to far: the matrices of
// such a camera are not finite, and neither is anything computed from them
// (isOnScreen answers false for such a lens).
#include "engine/core/math/paCameraValues.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

class PCameraNode;

struct CCamera {
    vec3 pos = vec3(0.0f, 0.0f, 0.0f);
    vec3 dir = vec3(0.0f, 0.0f, 1.0f);
    vec3 up = vec3(0.0f, 1.0f, 0.0f);
    float fov = 45.0f; // vertical, degrees
    float farPlane = 1.0f;
    float nearPlane = 0.0f;
    float aspect = 1.0f;
    float nearFocalDepth = 100.0f;
    float farFocalDepth = 120.0f;
    float blurRadius = 0.0f;
    float motionBlur = 0.0f;

    // pos as given, dir and up normalised; when they are nearly parallel
    // (|dir . up| > 0.9999) up becomes its components rotated (x, y, z) ->
    // (z, x, y). A zero dir or up is kept as given (nothing to normalise).
    void set(const vec3& position, const vec3& direction, const vec3& upVector);
    // The plain record of these values, and back.
    paCameraValues values() const;
    static CCamera fromValues(const paCameraValues& values);

    float getNear() const { return nearPlane; }
    float getFar() const { return farPlane; }
    void setNear(float value) { nearPlane = value; }
    void setFar(float value) { farPlane = value; }
    void setAspect(float value) { aspect = value; }

    // The middle of the in-focus range; setting it moves the range, keeping its length.
    float getFocalLength() const;
    void setFocalLength(float length);
    // The length of the in-focus range; setting it keeps the middle.
    float getFocalRange() const;
    void setFocalRange(float range);

    // The perspective projection (buildPerspectiveMatrix) from fov, aspect,
    // near and far. Each matrix getter writes out and returns it.
    float* getProjectionMatrix(float out[16]) const;
    // Camera to world: rows x, y, z of camera space (z = -dir) and pos.
    float* getTransform(float out[16]) const;
    // World to clip: the inverse of the transform times the projection.
    float* getViewProjectionMatrix(float out[16]) const;

    // Pixels from the top-left corner of a width x height target, y down;
    // whether the point is visible is not asked.
    vec2 make2d(const vec3& point, float width, float height) const;
    // In front of the near plane's side (clip z >= 0) and within the side
    // planes; the far plane is not tested. False for a lens of fov 0 or 180
    // or beyond, aspect 0, or near equal to far.
    bool isOnScreen(const vec3& point) const;
    // A stick input (x right, y ahead) as a ground direction (x, z): ahead
    // is the ground heading of dir + up, which stays defined for a camera
    // looking straight down.
    vec2 stickToWorldSpace(float x, float y) const;
    // How far the camera has to move along moveDir so that the sphere lies
    // inside the left, right, near and bottom planes; 0 when it already does
    // or lies beyond far + radius along -moveDir.
    float getDistanceToMoveToEncompassSphere(const vec3& centre, float radius, const vec3& moveDir) const;
    // How far the near plane reaches below the ground (y = 0); 0 when it
    // lies wholly above it.
    float getDistanceClippingIntoGround() const;

    // Copies aspect, fov, far and near into the node, each only when it
    // differs (the node rebuilds its projection once per changed value),
    // then sets the node's world matrix to getTransform().
    void applyToCameraNode(PCameraNode* node) const;
};

// The six planes {nx, ny, nz, d} of the frustum of a view-projection matrix,
// inward unit normals, in the order left, right, top, bottom, near, far: a
// point p is inside a plane when n . p + d >= 0.
void extractFrustumPlanes(const float viewProjection[16], vec4 planes[6]);

PA_LUA_VALUE_CLASS(CCamera, g_CCameraClassInfo);
extern int32_t g_CCameraRegistration;
void luaRegisterCCamera(paLuaTableScope& scope);
