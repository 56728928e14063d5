#pragma once
// The sky's colours and cloud values, handed to the material group
// "environment" as shader parameters once a frame. The sky's geometry and
// shaders are scene data; this only feeds their parameters.
//
// Who calls what: the dynamic environment writes the values every frame
// through the setters (they only store); the script calls update once a
// frame, which sends them.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>

class CMaterialGroups;

class CSky final {
public:
    CSky() = default;
    ~CSky();
    CSky(const CSky&) = delete;
    CSky& operator=(const CSky&) = delete;

    // Links the groups the values go to (null unlinks).
    void init(CMaterialGroups* groups) { m_materialGroups.reset(groups); }
    // Sends the colours (fourth component 1) and the cloud values to
    // "environment"; nothing while no groups are linked.
    void update();

    void setSkyColour(float r, float g, float b) { m_skyColour = vec3(r, g, b); }
    void setSunColour(float r, float g, float b) { m_sunColour = vec3(r, g, b); }
    void setHorizonColour(float r, float g, float b) { m_horizonColour = vec3(r, g, b); }
    void setCloudOffset(float value) { m_cloudOffset = value; }
    void setCloudMultiplier(float value) { m_cloudMultiplier = value; }
    void setCloudSunBounce(float value) { m_cloudSunBounce = value; }
    void setCloudAbsorption(float value) { m_cloudAbsorption = value; }
    void setCloudStrength(float value) { m_cloudStrength = value; }

    const vec3& skyColour() const { return m_skyColour; }
    const vec3& sunColour() const { return m_sunColour; }
    const vec3& horizonColour() const { return m_horizonColour; }
    CMaterialGroups* materialGroups() const { return m_materialGroups.get(); }

private:
    paLuaWatched<CMaterialGroups> m_materialGroups;
    vec3 m_skyColour{0.0f, 0.0f, 0.0f};
    vec3 m_sunColour{0.0f, 0.0f, 0.0f};
    vec3 m_horizonColour{0.0f, 0.0f, 0.0f};
    float m_cloudOffset = 0.0f;
    float m_cloudMultiplier = 0.0f;
    float m_cloudSunBounce = 0.0f;
    float m_cloudAbsorption = 0.0f;
    float m_cloudStrength = 0.0f;
};

PA_LUA_CLASS(CSky, g_CSkyClassInfo);
extern int32_t g_CSkyRegistration;
// "CSky"(): init(groups), update(number) -> true, dispose.
void luaRegisterCSky(paLuaTableScope& scope);
