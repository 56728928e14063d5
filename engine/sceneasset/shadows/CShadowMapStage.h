#pragma once
// The sun's shadow map for what is near the camera: three splits along the
// view direction, each an orthographic view from the light drawn into one
// channel of one packed float texture ("ShadowMapF32_Common": red, green,
// blue). Casters are the render instances whose shader group's name holds
// "zpass"; receivers are the shader instances with a "LightMatrix"
// parameter, which get the packed map as "ZBuffer" and the three split
// matrices.
//
// The split state (freeze and debug flags, split depth, the last split's
// centre and matrix) is one per process, shared by every stage.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/CRenderingStep.h"
#include "engine/sceneasset/stages/paStageTree.h"

#include <cstdint>
#include <memory>
#include <vector>

class CCullingStage;
class CDatabase;
class CTexture2;
class PCameraNode;
class PNode;
class PRenderInstance;
class PRenderInterface;
class PShaderInstance;
class paScreenTexture;
class paTextureManager;

// The process-wide split state.
struct ShadowSplitState {
    bool freeze = false;
    bool debug = false;
    float splitDepth = 5.0f;
    vec3 boxMin{0.0f, 0.0f, 0.0f}, boxMax{0.0f, 0.0f, 0.0f};
    bool boxValid = false;
    vec3 lastCentre{-1000.0f, -1000.0f, -1000.0f};
    float lastMatrix[16] = {};
};
ShadowSplitState& shadowSplitState();
// Back to the start values (tests).
void resetShadowSplitState();

// The box of split s (0-2) for a camera at position looking along the unit
// view direction, into the shared state.
void computeSplitBox(const vec3& position, const vec3& view, int32_t split);
// The light matrix of the shared split box for the light direction (negated
// unless sign): the box centre, snapped to the last split matrix's texels
// when within 2 units of the last centre, viewed along the light and scaled
// by the box. It becomes the last split matrix.
void computeSplitLightMatrix(float out[16], const vec3& lightDirection, bool sign);

class CShadowMapStage;
PA_LUA_CLASS(CShadowMapStage, g_CShadowMapStageClassInfo);

class CShadowMapStage final : public CRenderingStep, public IShadowMapStageFrame {
public:
    static constexpr int32_t kSize = 1024;

    CShadowMapStage();
    ~CShadowMapStage() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CShadowMapStageClassInfo)

    // Keeps the database and makes both textures through the manager.
    void init(CDatabase* database, paTextureManager* textures);
    // Walks the models queued so far; from then on models are walked as
    // they enter.
    void onDatabaseLoaded();
    void onModelAdded(CModel* model) override;
    void onModelRemoved(CModel* model) override;
    void releaseResources() override;
    // A tree of the stage's bit in the culling stage, which nothing draws:
    // it keeps the marked casters out of the trees registered before it.
    void registerWithCullingStage(CCullingStage* culling);

    void render(CRenderInterface* renderInterface, const CCamera& camera, PCameraNode* cullingCamera,
                const vec4& lightDirection) override;
    // The splits from the light direction (negated unless sign), then the
    // receivers bound.
    void render(PRenderInterface* renderInterface, PCameraNode* cullingCamera, const vec3& lightDirection, bool sign);
    // With the debug flag: the map in the top-left 0.145 of the screen,
    // through the render interface of the last render.
    void drawDebugQuad() override;

    CTexture2* shadowMap() const { return m_shadowMap; }
    CTexture2* shadowDepth() const { return m_shadowDepth; }
    const float* splitMatrix(int32_t split) const { return m_splitMatrices[split]; }
    const float* inverseSplitMatrix(int32_t split) const { return m_inverseSplitMatrices[split]; }
    const float* cameraMatrix() const { return m_cameraMatrix; }
    const std::vector<PRenderInstance*>& casters() const { return m_casters; }
    const std::vector<PShaderInstance*>& receivers() const { return m_receivers; }
    PCameraNode* zbufferCamera() const { return m_zbufferCamera; }
    bool isDeferringModels() const { return m_deferLoading; }
    int32_t pendingModelCount() const { return int32_t(m_pendingModels.size()); }

private:
    void walkModel(CModel* model);
    void addNode(PRenderInstance* instance);
    bool makeZbufferCamera();

    bool m_deferLoading = true;
    std::vector<CModel*> m_pendingModels; // lifetime: dropped when the scene takes the model away (onModelRemoved)
    uint32_t m_database = 0; // handle of the scene database given to init
    paLuaWatched<paTextureManager> m_textures;
    CTexture2* m_shadowMap = nullptr;   // lifetime: the stage's reference from m_textures, given back in releaseResources
    CTexture2* m_shadowDepth = nullptr; // lifetime: as m_shadowMap
    float m_splitMatrices[3][16] = {};
    float m_inverseSplitMatrices[3][16] = {};
    float m_cameraMatrix[16] = {};
    std::vector<PRenderInstance*> m_casters;  // lifetime: removed with their model (onModelRemoved)
    std::vector<PShaderInstance*> m_receivers; // lifetime: as m_casters
    // The camera lives in a database of the stage's own, so no model's
    // unloading takes it.
    uint32_t m_cameraDatabase = 0;
    PCameraNode* m_zbufferCamera = nullptr; // lifetime: in m_cameraDatabase, destroyed with it
    PRenderInterface* m_lastRenderInterface = nullptr; // lifetime: the device's, which outlives the frames
    std::unique_ptr<paScreenTexture> m_debugQuad;
    paStageTree m_tree;
};

extern int32_t g_CShadowMapStageRegistration;
// "CShadowMapStage"(): init, onDatabaseLoaded, registerWithCullingStage;
// class functions toggleShadowFreeze, toggleShadowDebug, setShadowSplitDepth.
void luaRegisterCShadowMapStage(paLuaTableScope& scope);
