#pragma once
// The match ball as a game object. Its least form: the transform the physics
// (or a replay) gives it, with its ground point, and its visual.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/CBallVisual.h"

class CBallObject {
public:
    void setTransform(const vec3& position, const quat& orientation)
    {
        m_position = position;
        m_groundPoint = {position.x, position.z};
        m_orientation = orientation;
    }

    const vec3& position() const { return m_position; }
    const vec2& groundPoint() const { return m_groundPoint; }
    const quat& orientation() const { return m_orientation; }
    CBallVisual& visual() { return m_visual; }
    const CBallVisual& visual() const { return m_visual; }

private:
    vec3 m_position;
    vec2 m_groundPoint;
    quat m_orientation = quat::identity();
    CBallVisual m_visual;
};

PA_LUA_CLASS(CBallObject, g_CBallObjectClassInfo);
extern int32_t g_CBallObjectRegistration;
// Binds "CBallObject" (after "CBallVisual").
void luaRegisterCBallObject(paLuaTableScope& scope);
