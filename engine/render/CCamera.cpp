#include "engine/render/CCamera.h"

#include "engine/luabind/paLuaBind.h"

#include <cmath>

namespace {

vec3 normalisedOrKept(const vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? vec3(v.x / length, v.y / length, v.z / length) : v;
}

} // namespace

void CCamera::set(const vec3& position, const vec3& direction, const vec3& upVector)
{
    pos = position;
    dir = normalisedOrKept(direction);
    up = normalisedOrKept(upVector);
    const float dot = dir.x * up.x + dir.y * up.y + dir.z * up.z;
    if (std::fabs(dot) > 0.9999f)
        up = vec3(up.z, up.x, up.y);
}

// ---------------------------------------------------------------- Lua class "CCamera"

paLuaClassInfo g_CCameraClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCamera, g_CCameraRegistration);

namespace {

void constructCamera(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    ::new (storage) CCamera();
}

CCamera cloneCamera(const CCamera& camera) { return camera; }
void setCamera(CCamera& camera, vec3 pos, vec3 dir, vec3 up) { camera.set(pos, dir, up); }
vec3 cameraPos(const CCamera& camera) { return camera.pos; }
vec3 cameraDir(const CCamera& camera) { return camera.dir; }
vec3 cameraUp(const CCamera& camera) { return camera.up; }

template <float CCamera::*Field>
float getField(const CCamera& camera)
{
    return camera.*Field;
}
template <float CCamera::*Field>
void setField(CCamera& camera, float value)
{
    camera.*Field = value;
}

} // namespace

void luaRegisterCCamera(paLuaTableScope& scope)
{
    luaBeginValueClass<CCamera>(scope, "CCamera", 0, constructCamera)
        .method("clone", &cloneCamera)
        .method("set", &setCamera)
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
        .property("motionBlur", &getField<&CCamera::motionBlur>, &setField<&CCamera::motionBlur>);
}
