#pragma once
// Cloth simulated on the graphics card: each cloth's positions live in a
// slot of three Float32 textures that take turns as the current, old and
// older positions, rotating every frame. A cloth is three shader instances
// of one model found by group name: the simulation (new positions from the
// two before, the time step, the wind and the anchor's motion), the
// constraint pass run N times a frame, and the visible cloth that reads the
// current positions. The textures hold two slots side by side.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/CRenderingStep.h"

#include <cstdint>
#include <string>
#include <vector>

class CMaterialGroups;
class PRenderInstance;
class PRenderInterface;
class PShaderInstance;
class PVisibleRenderNode;
class paTextureManager;

class CClothStage;
PA_LUA_CLASS(CClothStage, g_CClothStageClassInfo);

class CClothStage final : public CRenderingStep, public IClothStageFrame {
public:
    static constexpr int32_t kSlots = 2;

    // One shader instance of a cloth with its parameters' indices (-1: the
    // shader has no such parameter, which is then never set).
    struct Binding {
        enum Parameter : int32_t {
            kAtlasLocation,
            kAtlasRead,
            kCurrentPos,
            kOldPos,
            kOlderPos,
            kTimeDelta,
            kWind,
            kPositionSampler,
            kOldPositionSampler,
            kOlderPositionSampler,
            kPixelSize,
            kParameterCount
        };
        PRenderInstance* instance = nullptr; // lifetime: of the cloth's model, dropped when the model leaves
        PShaderInstance* shader = nullptr;   // lifetime: of the cloth's model, dropped when the model leaves
        int32_t index[kParameterCount];
        PVisibleRenderNode* node() const;
    };
    struct Cloth {
        int32_t slot = 0;
        vec4 visibleReadRectangle, readRectangle, slotRectangle;
        vec4 olderPosition, oldPosition, currentPosition;
        CTexture2* buffers[3] = {}; // lifetime: the stage's own buffers (older, old, current) of this frame
        CModel* model = nullptr;    // lifetime: the scene's model, dropped when the scene removes it
        Binding simulation, cloth, constraint;
    };

    // The buffers are made through the manager at construction: 2N x N
    // Float32 render targets. N must be at least 1.
    CClothStage(paTextureManager* textures, int32_t resolution, CMaterialGroups* materialGroups);
    ~CClothStage() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CClothStageClassInfo)

    void onModelAdded(CModel* model) override;
    void onModelRemoved(CModel* model) override;
    void releaseResources() override;

    void addClothShaderName(const char* name) { m_clothNames.emplace_back(name ? name : ""); }
    void addSimulationShaderName(const char* name) { m_simulationNames.emplace_back(name ? name : ""); }
    void addConstrainShaderName(const char* name) { m_constraintNames.emplace_back(name ? name : ""); }
    void update(float timeStep) { m_timeStep = timeStep; }
    void setWind(vec2 direction, float strength);

    // One frame: the first clears the buffers to (0, 1000, 0, 0), then the
    // buffers rotate, each cloth's simulation draws into the current one,
    // and N / 2 rounds of constraint draws go between older and current.
    void simulate(CRenderInterface* renderInterface, PCameraNode* camera, IFramePassLibrary* library) override;
    void simulate(PRenderInterface* renderInterface, PCameraNode* camera);

    int32_t resolution() const { return m_resolution; }
    int32_t clothCount() const { return int32_t(m_cloths.size()); }
    const Cloth& cloth(int32_t index) const { return m_cloths[size_t(index)]; }
    CTexture2* currentBuffer() const { return m_current; }
    CTexture2* oldBuffer() const { return m_old; }
    CTexture2* olderBuffer() const { return m_older; }

private:
    bool bind(Binding& binding, PRenderInstance* instance);
    void setPixelSize(const Binding& binding) const;

    vec2 m_windDirection = vec2(0.0f, 0.0f);
    float m_windStrength = 0.0f;
    float m_timeStep = 0.0f;
    bool m_buffersCleared = false;
    int32_t m_resolution;
    CTexture2* m_older = nullptr;   // lifetime: owned: one reference from m_textures, given back by releaseResources
    CTexture2* m_old = nullptr;     // lifetime: owned: one reference from m_textures, given back by releaseResources
    CTexture2* m_current = nullptr; // lifetime: owned: one reference from m_textures, given back by releaseResources
    std::vector<std::string> m_clothNames, m_simulationNames, m_constraintNames;
    std::vector<Cloth> m_cloths;
    bool m_slotUsed[kSlots] = {};
    paLuaWatched<paTextureManager> m_textures;
    paLuaWatched<CMaterialGroups> m_materialGroups;
};

extern int32_t g_CClothStageRegistration;
// "CClothStage"(texture manager, resolution, material groups or nil):
// addClothShaderName, addSimulationShaderName, addConstrainShaderName,
// update, setWind.
void luaRegisterCClothStage(paLuaTableScope& scope);
