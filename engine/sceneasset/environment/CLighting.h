#pragma once
// The scene's light: two lamps, a three-part ambient (ground, horizon, sky),
// the shadow colour, the baked light map's colour, time masks and texture,
// the shadow-cast and shadow-volume settings. Each write goes out at once:
// to one named parameter collection per shader parameter, which every lit
// shader instance is bound to; to the material groups "characters" and
// "environment" once they are linked; and, for the ambients, to the
// process-wide ambient probe ("g_ambientProbe").
//
// Who calls what:
// - the dynamic environment sets the values each frame through the setters
//   (setLamp0Pos ... setShadowColour, setLightmapTimeMasks,
//   setLightmapColour), exactly as the Lua properties do;
// - the frame renderer reads lamp0Pos and lightmapTimeMasks (ILightingFrame);
// - the shadow stage and the character visuals call bindShaderInstance and
//   unbindShaderInstance as their render instances enter and leave the
//   scene; the shadow stage reads lamp0Position.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/environment/IEnvironmentFrame.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CIScenegraphNotifier;
class CMaterialGroups;
class CShaderParameterCollection;
class CTexture2;
class PRenderInstance;
class PShaderInstance;

class CLighting final : public ILightingFrame {
public:
    // The collections, one per shader parameter, in this order.
    enum Collection : int32_t {
        kClmMap,
        kAmbientGround,
        kAmbientHorizon,
        kAmbientSky,
        kLamp0Pos,
        kLamp1Pos,
        kLamp0Color,
        kLamp1Color,
        kAoStrength,
        kContractDistance,
        kZbiasDistance,
        kShadowColour,
        kOneMinusShadowColourR,
        kShadowColourR,
        kTodFactors,
        kShadowLampColor,
        kSpecHack,
        kShadowCastParams,
        kShadowAttenuation,
        kCollectionCount
    };
    static constexpr int32_t kLitNodeCapacity = 512;
    static constexpr int32_t kShadowSourceCapacityStep = 256;

    // Makes the collections and writes the defaults through the setters.
    CLighting();
    ~CLighting() override;
    CLighting(const CLighting&) = delete;
    CLighting& operator=(const CLighting&) = delete;

    // ILightingFrame: (lamp0Pos, 1), and the time masks.
    vec4 lamp0Pos() const override;
    vec3 lightmapTimeMasks() const override { return m_lightmapTimeMasks; }

    // ---- values: each setter stores, then writes out ----
    const vec3& lamp0Position() const { return m_lamp0Pos; }
    void setLamp0Pos(const vec3& position);
    const vec3& lamp1Position() const { return m_lamp1Pos; }
    void setLamp1Pos(const vec3& position);
    const vec3& lamp0Rgb() const { return m_lamp0Rgb; }
    void setLamp0Rgb(const vec3& colour);
    const vec3& lamp1Rgb() const { return m_lamp1Rgb; }
    void setLamp1Rgb(const vec3& colour);
    const vec3& ambientG() const { return m_ambientG; }
    void setAmbientG(const vec3& colour);
    const vec3& ambientH() const { return m_ambientH; }
    void setAmbientH(const vec3& colour);
    const vec3& ambientS() const { return m_ambientS; }
    void setAmbientS(const vec3& colour);
    const vec4& shadowColour() const { return m_shadowColour; }
    void setShadowColour(const vec4& colour);
    void setLightmapTimeMasks(const vec3& masks);
    const vec3& lightmapColour() const { return m_lightmapColour; }
    void setLightmapColour(const vec3& colour);
    CTexture2* lightmapTexture() const;
    // Null clears it.
    void setLightmapTexture(CTexture2* texture);
    const vec4& shadowCastParams() const { return m_shadowCast; }
    void setShadowCastParams(float fade, float aoPercent, float grow, float fourth);
    void setShadowCastFade(float fade);
    void setShadowCastAoPercent(float aoPercent);
    void setShadowCastGrow(float grow);
    float aoExponent() const { return m_aoExponent; }
    void setAoExponent(float exponent);
    float contractDistance() const { return m_contractDistance; }
    void setContractDistance(float distance);
    float zbiasDistance() const { return m_zbiasDistance; }
    void setZbiasDistance(float distance);
    float specHack() const { return m_specHack; }
    void setSpecHack(float hack);
    // Stored only: the next ambient write uses it.
    float characterAmbientScale() const { return m_characterAmbientScale; }
    void setCharacterAmbientScale(float scale) { m_characterAmbientScale = scale; }
    // Stored only: update reads it (above 0.5 the light stands overhead).
    float shadowMode() const { return m_shadowMode; }
    void setShadowMode(float mode) { m_shadowMode = mode; }
    bool debugShadowVolumes() const { return m_debugShadowVolumes; }
    // Shows the shadow volumes (colour and depth writes on their pass) and
    // takes the lit nodes off the volume layer, or back.
    void setDebugShadowVolumes(bool on);

    // Links the groups (null unlinks) and sends them the current values.
    void setMaterialGroups(CMaterialGroups* groups);
    CMaterialGroups* materialGroups() const { return m_materialGroups.get(); }

    // The shadow light: lamp 0, or overhead; written into the bound shadow
    // sources' "ShadowSourcePosition0" to "3".
    void update();
    const vec3& lightPosition() const { return m_lightPosition; }
    // Drops the light-map texture binding.
    void dispose();

    // A lit shader instance of the render instance entering the scene: bound
    // to the collections it has parameters for and to the ambient probe;
    // with "contractDistance", the render instance goes on the shadow-volume
    // layer.
    void bindShaderInstance(PRenderInstance* node, PShaderInstance* instance);
    // Undoes bindShaderInstance for the pair.
    void unbindShaderInstance(PRenderInstance* node, PShaderInstance* instance);

    // For tests and tools.
    const CShaderParameterCollection& collection(Collection which) const { return *m_collections[which]; }
    int32_t litNodeCount() const { return m_litNodeCount; }
    PRenderInstance* litNode(int32_t i) const { return m_litNodes[size_t(i)].get(); }
    int32_t shadowSourceCount() const { return int32_t(m_shadowSources.size()); }

private:
    struct ShadowSource {
        paLuaWatched<PRenderInstance> node;
        paLuaWatched<PShaderInstance> instance;
        int32_t positions[4];
    };

    CShaderParameterCollection& at(Collection which) { return *m_collections[which]; }
    // The collection and, when linked, both groups.
    void writeBoth(Collection which, const char* parameter, const vec4& value);
    void writeGroups(const char* parameter, const vec4& value);
    void writeAmbient(Collection which, int32_t probeRegister, const char* parameter, const vec3& colour);
    void writeShadowColourR();
    void writeShadowCast();
    void recordLitNode(PRenderInstance* node);
    void removeLitNode(PRenderInstance* node);
    uint64_t volumeLayer() const;

    paLuaWatched<CMaterialGroups> m_materialGroups;
    vec3 m_lightPosition{0.0f, 0.0f, 0.0f};
    vec3 m_lamp0Pos{0.0f, 0.0f, 0.0f};
    vec3 m_lamp1Pos{0.0f, 0.0f, 0.0f};
    vec3 m_lamp0Rgb{0.0f, 0.0f, 0.0f};
    vec3 m_lamp1Rgb{0.0f, 0.0f, 0.0f};
    vec3 m_ambientG{0.0f, 0.0f, 0.0f};
    vec3 m_ambientH{0.0f, 0.0f, 0.0f};
    vec3 m_ambientS{0.0f, 0.0f, 0.0f};
    vec4 m_shadowColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec3 m_lightmapColour{0.0f, 0.0f, 0.0f};
    vec3 m_lightmapTimeMasks{0.0f, 0.0f, 0.0f};
    vec4 m_shadowCast{0.0f, 0.0f, 0.0f, 0.0f}; // fade, AO percent, grow, fourth
    float m_aoExponent = 0.0f;
    float m_contractDistance = 0.0f;
    float m_zbiasDistance = 0.0f;
    float m_specHack = 0.0f;
    float m_shadowMode = 0.0f;
    float m_characterAmbientScale = 1.0f;
    bool m_debugShadowVolumes = false;
    std::array<std::unique_ptr<CShaderParameterCollection>, kCollectionCount> m_collections;
    // The render instances this lighting put on the shadow-volume layer.
    std::array<paLuaWatched<PRenderInstance>, kLitNodeCapacity> m_litNodes;
    int32_t m_litNodeCount = 0;
    std::vector<std::unique_ptr<ShadowSource>> m_shadowSources;
};

PA_LUA_CLASS(CLighting, g_CLightingClassInfo);
extern int32_t g_CLightingRegistration;
void luaRegisterCLighting(paLuaTableScope& scope);
