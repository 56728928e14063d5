#pragma once
// Distance fog over the finished opaque scene in one full-screen pass: a
// smooth step between two distances, limited to a band along the fog
// direction and tinted by two colours. Configured through a stack of fog
// records; the dynamic environment pokes the entry "default".
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/paSettingsStack.h"

struct CFogSettings {
    float nearDistance = 20.0f;
    float farDistance = 350.0f;
    float intensity = 0.5f; // the stage draws only while above 0
    float floor = 0.0f;
    float ceiling = 50.0f;
    vec4 colour = vec4(0.5f, 0.7f, 1.0f, 0.0f);
    vec4 colour2 = vec4(0.5f, 0.7f, 1.0f, 0.0f);
};
PA_LUA_VALUE_CLASS(CFogSettings, g_CFogSettingsClassInfo);
extern int32_t g_CFogSettingsRegistration;
void luaRegisterCFogSettings(paLuaTableScope& scope);

class CPostZFogStage final : public IFogStageFrame {
public:
    // The direction is normalised; a zero one stays zero, so the band is
    // flat rather than undefined.
    CPostZFogStage(float x, float y, float z);

    const vec4& direction() const { return m_direction; }

    // Draws over current unless the top record's intensity is 0 or less (or
    // the stack is empty); returns current either way.
    CTexture2* render(CRendertargetPool* pool, IFramePassLibrary* library, CTexture2* current) override;

    paSettingsStack<CFogSettings> settings;

private:
    vec4 m_direction;
};
PA_LUA_CLASS(CPostZFogStage, g_CPostZFogStageClassInfo);
extern int32_t g_CPostZFogStageRegistration;
void luaRegisterCPostZFogStage(paLuaTableScope& scope);
