#pragma once
// What shows the ball. Its least form keeps the transform it was last given
// (position, orientation, scale) and how often it was placed; it draws nothing.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBallVisual {
public:
    void setTransform(const vec3& position, const quat& orientation, float scale)
    {
        m_position = position;
        m_orientation = orientation;
        m_scale = scale;
        ++m_transformCount;
    }

    const vec3& position() const { return m_position; }
    const quat& orientation() const { return m_orientation; }
    float scale() const { return m_scale; }
    int32_t transformCount() const { return m_transformCount; }

private:
    vec3 m_position;
    quat m_orientation = quat::identity();
    float m_scale = 1.0f;
    int32_t m_transformCount = 0;
};

PA_LUA_CLASS(CBallVisual, g_CBallVisualClassInfo);
