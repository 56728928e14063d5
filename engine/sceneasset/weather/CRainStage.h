#pragma once
// Falling rain over the finished frame: one full-screen pass of the weather
// shaders' "kuweathershaders_rain2" draws two scrolling layers of the rain
// texture, slanted by the fall angle and tilted by the wind, into the
// overlay the renderer composes onto the frame. `update` moves the pattern
// with the elapsed time and the camera's own motion, and scales it with the
// field of view. Configured through a stack of rain records; the dynamic
// environment rewrites the top one from the weather.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/paSettingsStack.h"

#include <cstdint>

class CDatabase;
class PRenderInterface;
class PShaderInstance;

struct CRainSettings {
    float scale = 1.0f; // pattern size at wide fields of view
    float momentumEffect = 1.0f;
    float dropSpeed = 1.0f; // scroll units per second
    float angle = 0.0f;     // slant of the fall, degrees
    float interval = 10.0f;
    float fade = 1.0f;
    float rainAmount = 1.0f; // the stage draws while above 0; the environment's, not a script field
};
PA_LUA_VALUE_CLASS(CRainSettings, g_CRainSettingsClassInfo);
extern int32_t g_CRainSettingsRegistration;
void luaRegisterCRainSettings(paLuaTableScope& scope);

class CRainStage final : public IRainStageFrame {
public:
    // The orientation the frame renderer draws the rain with.
    static constexpr int32_t kRendererOrientation = 1;

    // Holds a reference of its own on each until dispose; either may be null
    // (then nothing is ever drawn).
    CRainStage(CDatabase* weatherShaders, CTexture2* rainTexture);
    ~CRainStage() override;
    CRainStage(const CRainStage&) = delete;
    CRainStage& operator=(const CRainStage&) = delete;

    // Makes the rain shader instance in the weather database once it has
    // the group; a second call, or one after dispose, changes nothing.
    void onDatabaseFinishLoading(PRenderInterface* renderInterface);
    void update(float dt, const CCamera& camera);
    void setWind(const vec2& direction, float strength);
    // Lets go of the shader instance, the texture and the database; the
    // stage draws nothing after it. Repeating it is harmless.
    void dispose();

    // The top record's rainAmount is above 0.
    bool isActive() const override;
    void render(CRenderInterface* renderInterface, CTexture2* current, CTexture2* overlay, IFramePassLibrary* library,
                CRendertargetPool* pool, PCameraNode* camera) override;
    // The rain of source's frame into destination. Without a rain amount
    // nothing happens; without a shader instance or camera destination is
    // only cleared, so the overlay adds nothing.
    void drawRain(CRenderInterface* renderInterface, CTexture2* source, CTexture2* destination,
                  IFramePassLibrary* library, CRendertargetPool* pool, PCameraNode* camera, int32_t orientation);

    float rainTime() const { return m_rainTime; }
    float scrollX() const { return m_scrollX; }
    float scrollY() const { return m_scrollY; }
    float patternScale() const { return m_patternScale; }
    const float* previousCameraMatrix() const { return m_previousCamera; }
    const vec2& windDirection() const { return m_windDirection; }
    float windStrength() const { return m_windStrength; }
    PShaderInstance* rainShader() const { return m_shader; }
    CTexture2* rainTexture() const { return m_texture; }

    paSettingsStack<CRainSettings> settings;

private:
    CDatabase* m_database = nullptr;  // lifetime: one reference held until dispose
    CTexture2* m_texture = nullptr;   // lifetime: one reference held until dispose
    PShaderInstance* m_shader = nullptr; // lifetime: an object of m_database's database, deleted at dispose
    float m_rainTime = 0.0f;
    float m_scrollX = 0.0f;
    float m_scrollY = 0.0f;
    float m_patternScale = 1.0f;
    float m_previousCamera[16] = {};
    vec2 m_windDirection = vec2(0.0f, 0.0f);
    float m_windStrength = 0.0f;
    int32_t m_viewProjInvIndex = -1;
    int32_t m_intervalIndex = -1;
    int32_t m_viewPosIndex = -1;
    bool m_disposed = false;
};
PA_LUA_CLASS(CRainStage, g_CRainStageClassInfo);
extern int32_t g_CRainStageRegistration;
void luaRegisterCRainStage(paLuaTableScope& scope);
