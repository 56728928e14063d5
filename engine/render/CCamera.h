#pragma once
// A camera as a value: where it is, where it looks, which way is up, and
// the projection and focus parameters that travel with the view. The least
// form the gamers need (their steady input camera); the renderer's matrices
// and the rest of its script interface come with the cameras themselves.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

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
};

PA_LUA_VALUE_CLASS(CCamera, g_CCameraClassInfo);
extern int32_t g_CCameraRegistration;
void luaRegisterCCamera(paLuaTableScope& scope);
