#pragma once
// Bloom: the bright part of an image at half size, blurred over two further
// halvings and drawn with an optional lens texture onto a target. Configured
// through a stack of bloom records; the graphics settings' bloom quality
// switches it off (0) or picks two (1) or three (2) blur directions.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/paSettingsStack.h"

class CGraphicsSettings;

struct CBloomSettings {
    vec4 product = vec4(1.0f, 1.0f, 1.0f, 0.0f); // brightness weights, normalised before use
    float threshold = 0.7f;
    float radius = 1.0f; // blur step in texels, before the caller's scale
    float intensity = 0.7f; // the stage draws only while above 0
};
PA_LUA_VALUE_CLASS(CBloomSettings, g_CBloomSettingsClassInfo);
extern int32_t g_CBloomSettingsRegistration;
void luaRegisterCBloomSettings(paLuaTableScope& scope);

class CBloomStage final : public IBloomStageFrame {
public:
    explicit CBloomStage(CGraphicsSettings* graphics);
    ~CBloomStage() override;
    CBloomStage(const CBloomStage&) = delete;
    CBloomStage& operator=(const CBloomStage&) = delete;

    // The top record's; zero on an emptied stack.
    vec4 product() const override;
    float threshold() const override;
    // Blooms source onto current and returns current; the radius scale is
    // the tile scale's horizontal part. Every target it takes goes back.
    CTexture2* render(CRendertargetPool* pool, IFramePassLibrary* library, CTexture2* current, CTexture2* source,
                      const float tileScale[2], IRendererDebuggerFrame* debugger) override;

    CTexture2* lenseTexture() const { return m_lens; }
    // Holds a reference of its own on the texture; null lets go.
    void setLenseTexture(CTexture2* texture);

    paSettingsStack<CBloomSettings> settings;

private:
    paLuaWatched<CGraphicsSettings> m_graphics;
    CTexture2* m_lens = nullptr; // lifetime: owns one reference, given back when replaced or with the stage
};
PA_LUA_CLASS(CBloomStage, g_CBloomStageClassInfo);
extern int32_t g_CBloomStageRegistration;
void luaRegisterCBloomStage(paLuaTableScope& scope);
