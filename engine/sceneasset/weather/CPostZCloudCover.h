#pragma once
// The moving cloud shadows over the ground, as parameters: two cloud layers,
// each with a scale and a scroll speed, a coverage, an intensity and a
// falloff, and the cloud shadow texture. Scripts set them, call update each
// frame and hand the object to the frame renderer ("setWeather"), which
// keeps it; no pass reads it, so the values are what scripts and data use.
//
// Scales, scroll speeds and the falloff are kept as reciprocals and the
// coverage as one minus itself, the form the ground shaders read; the
// properties convert both ways, so a 0 written reads back as 0.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDatabase;
class CPostProcessing;
class CTexture2;
class paAssetManager;
class paTextureManager;

class CPostZCloudCover final {
public:
    // Requests the weather shader database through the asset manager (none
    // without one; from a locked-down manager only one it holds already).
    CPostZCloudCover(paTextureManager* textures, paAssetManager* assets, CPostProcessing* postProcessing);
    ~CPostZCloudCover();
    CPostZCloudCover(const CPostZCloudCover&) = delete;
    CPostZCloudCover& operator=(const CPostZCloudCover&) = delete;

    // Lets the current cloud shadow go, then loads the named one; true when
    // the texture manager gave a texture.
    bool loadCloudShadow(const char* name);
    // Each layer's offset advances by dt over its scroll speed.
    void update(float dt);
    // Lets go of the cloud shadow and the weather database. Repeating it is
    // harmless.
    void dispose();

    vec2 getCloudScale1() const { return reciprocal(m_layer1.x, m_layer1.y); }
    vec2 getCloudScale2() const { return reciprocal(m_layer2.x, m_layer2.y); }
    void setCloudScale1(const vec2& scale);
    void setCloudScale2(const vec2& scale);
    vec2 getCloudScrollSpeed1() const { return reciprocal(m_rates1.z, m_rates1.w); }
    vec2 getCloudScrollSpeed2() const { return reciprocal(m_rates2.z, m_rates2.w); }
    void setCloudScrollSpeed1(const vec2& speed);
    void setCloudScrollSpeed2(const vec2& speed);
    vec2 getCloudCoverage() const { return vec2(1.0f - m_inverseCoverage.x, 1.0f - m_inverseCoverage.y); }
    void setCloudCoverage(const vec2& coverage) { m_inverseCoverage = vec2(1.0f - coverage.x, 1.0f - coverage.y); }
    float getCloudFalloff() const { return 1.0f / m_inverseFalloff; }
    void setCloudFalloff(float falloff) { m_inverseFalloff = 1.0f / falloff; }

    // The stored forms: (1 / scale.x, 1 / scale.y, offset.x, offset.y) and
    // (0, 0, 1 / speed.x, 1 / speed.y) per layer.
    const vec4& layerParams1() const { return m_layer1; }
    const vec4& layerParams2() const { return m_layer2; }
    const vec4& layerRates1() const { return m_rates1; }
    const vec4& layerRates2() const { return m_rates2; }
    const vec2& inverseCoverage() const { return m_inverseCoverage; }
    float inverseFalloff() const { return m_inverseFalloff; }
    CTexture2* cloudShadowTexture() const { return m_cloudShadow; }
    CDatabase* weatherDatabase() const { return m_weatherDatabase; }
    CPostProcessing* postProcessing() const { return m_postProcessing; }

    float cloudIntensity = 0.0f;

private:
    static vec2 reciprocal(float x, float y) { return vec2(1.0f / x, 1.0f / y); }

    CPostProcessing* m_postProcessing;  // lifetime: never followed; kept as given
    paTextureManager* m_textures;       // lifetime: the application's texture manager, which outlives script objects
    CDatabase* m_weatherDatabase = nullptr; // lifetime: one reference held from construction until dispose
    CTexture2* m_cloudShadow = nullptr;     // lifetime: one reference held until replaced or dispose
    vec4 m_layer1 = vec4(0.01f, 0.01f, 0.0f, 0.0f);
    vec4 m_layer2 = vec4(1.0f / 150.0f, 0.005f, 0.0f, 0.0f);
    vec4 m_rates1 = vec4(0.0f, 0.0f, 0.0125f, 0.02f);
    vec4 m_rates2 = vec4(0.0f, 0.0f, 0.025f, 1.0f / 30.0f);
    vec2 m_inverseCoverage = vec2(0.0f, 0.0f);
    float m_inverseFalloff = 0.01f;
    bool m_disposed = false;
};
PA_LUA_CLASS(CPostZCloudCover, g_CPostZCloudCoverClassInfo);
extern int32_t g_CPostZCloudCoverRegistration;
void luaRegisterCPostZCloudCover(paLuaTableScope& scope);
