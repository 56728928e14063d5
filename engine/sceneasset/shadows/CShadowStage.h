#pragma once
// The field's light maps: the baked light map (2048 x 2048) the shadow
// baker renders into, and the combined light map rebuilt every frame:
// cleared to white, the soft shadows of the visible casters drawn into it,
// blurred over the tiles that hold shadow edges, the field's light-map
// clones drawn over it, and bound as "clm_map" to every light-map receiver.
//
// Casters are the render instances whose shader has "ShadowSourcePosition0";
// their boxes are grown each frame to take in the ground footprint of their
// shadows, so culling keeps a caster whose shadow is in view.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/CRenderingStep.h"
#include "engine/sceneasset/stages/paStageTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCullingStage;
class CDatabase;
class CGameScene;
class CLighting;
class CModel;
class CRendertargetPool;
class CTexture2;
class PNode;
class PRenderInstance;
class PRenderInterface;
class PShaderInstance;
class PVisibleRenderNode;
class paAssetManager;
class paPostProcessing;

// A caster's local box grown to take in its shadow from up to four light
// positions, written back as a box symmetric about the owner's origin.
// world is the owner's world matrix; sources holds count positions.
void growCasterBox(const float world[16], const vec3& boxMin, const vec3& boxMax, const vec3* sources, int32_t count,
                   vec3* outMin, vec3* outMax);

// At start-up: the field shadow pass's instance "fieldShadowShaderInstance_"
// made in its database and bound to the database's first shader group. The
// request on the database is given back; the instance lives as long as the
// database stays loaded. False when the database or the instance is missing.
bool bindFieldShadowShader(paAssetManager* assets);

class CShadowStage;
PA_LUA_CLASS(CShadowStage, g_CShadowStageClassInfo);

class CShadowStage final : public CRenderingStep, public IShadowStageFrame {
public:
    static constexpr int32_t kCloneCapacity = 15;
    static constexpr int32_t kBakedSize = 2048;

    struct Binding {
        PShaderInstance* instance; // lifetime: dropped when its model leaves the scene
        int32_t index;
    };
    struct Caster {
        PRenderInstance* node; // lifetime: dropped when its model leaves the scene
        PShaderInstance* shader; // lifetime: as node
        int32_t sourceParam[4];
        vec3 savedMin, savedMax;
        int32_t skinningParam;
    };

    // The field shadow pass comes from the database bindFieldShadowShader
    // prepared; without it the stage runs without clones.
    // casterModelCapacity actor models may own a shadow model at once.
    CShadowStage(CRendertargetPool* pool, paAssetManager* assets, int32_t width, int32_t height,
                 int32_t casterModelCapacity, bool multiplyFieldShadow, int32_t shadowDetail);
    ~CShadowStage() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CShadowStageClassInfo)

    void onModelAdded(CModel* model) override;
    // The model's casters (unbound from the lighting), receivers and clones
    // go, so no frame writes into a model that left.
    void onModelRemoved(CModel* model) override;
    void releaseResources() override;

    // Every light-map receiver's "clm_map" back to its group's default.
    void unhook();
    void clearShaderInstanceList() { m_lightmapReceivers.clear(); }
    void registerWithLighting(CLighting* lighting);
    void registerWithCullingStage(CCullingStage* culling);
    void setRenderTargetPool(CRendertargetPool* pool);

    void addShadowCaster(PRenderInstance* node);
    void removeShadowCaster(PRenderInstance* node);
    void addLightmapReceiver(PShaderInstance* instance);
    // The instance no longer gets the light maps (its owner is destroying it).
    void removeLightmapReceiver(PShaderInstance* instance);
    bool fixupExistingShadowCasterInstances(CModel* model);
    bool fixupExistingShadowCasterInstancesForScene(CGameScene* scene);

    // Actor shadow models: the shadow mesh placed once per actor model, in
    // the actor's scene; its casters join when it enters the scene. Null
    // when every slot is taken, and when the mesh name is empty (the slot
    // is then taken with no model). The stage keeps one reference.
    CModel* loadActorShadowModel(CModel* actor);
    // The actor's first slot emptied: the casters of its shadow model go
    // and the model is given back. A model without a slot is ignored.
    void detachShadowCasterModel(CModel* actor);
    void setShadowsCasterModelShadowsVisible(CModel* actor, bool visible);
    const std::string& shadowMeshFilename() const { return m_shadowMeshFilename; }
    void setShadowMeshFilename(const char* name) { m_shadowMeshFilename = name ? name : ""; }
    int32_t casterModelCapacity() const { return int32_t(m_casterModels.size()); }

    // IShadowStageFrame
    uint64_t getShadowStageMask() const override;
    void updateCasterBounds() override;
    void render(CRenderInterface* renderInterface, PCameraNode* camera, int32_t culled, IFramePassLibrary* library,
                const vec4& timeMasks, bool hotSpot) override;
    void releaseFrameTarget() override;
    // The frame's work over the scene library's interface; returns the
    // combined light map (null without a pool).
    CTexture2* render(PRenderInterface* renderInterface, PCameraNode* camera, int32_t orientation,
                      paPostProcessing* library, const vec3& timeMasks, bool hotSpot);

    int32_t shadowDetail() const { return m_shadowDetail; }
    CTexture2* bakedLightMap() const { return m_bakedLightMap; }
    CTexture2* combinedLightMap() const { return m_combinedLightMap; }
    // The light map the first receiver came with, for the baker to copy
    // into the baked map once; null once copied.
    CTexture2* seedLightMap() const { return m_seedUsed ? nullptr : m_seedLightMap; }
    void markSeedUsed();
    PShaderInstance* fieldShadowShader() const { return m_fieldShadowShader; }
    const std::vector<Caster>& casters() const { return m_casters; }
    const std::vector<Binding>& lightmapReceivers() const { return m_lightmapReceivers; }
    const std::vector<Binding>& shadowMapReceivers() const { return m_shadowMapReceivers; }
    int32_t cloneCount() const { return m_cloneCount; }
    PRenderInstance* clone(int32_t i) const { return m_clones[i]; }
    CullingBTree* casterTree() const { return m_tree.tree(); }
    const vec3& fieldSize() const { return m_fieldSize; }

private:
    void lightmapReceiverStep(PRenderInstance* node);
    void shadowMapReceiverStep(PRenderInstance* node);
    void addClone(PRenderInstance* node);
    void setFieldSize(PShaderInstance* instance) const;
    void blurAndBind(PRenderInterface* ri, PCameraNode* camera, int32_t orientation, paPostProcessing* library);
    void bindCombined();
    struct CasterModelSlot;
    void emptySlot(CasterModelSlot& slot);

    bool m_fieldShaderBound = false;
    CDatabase* m_shaderDatabase = nullptr;      // lifetime: the stage's request, given back in releaseResources
    PShaderInstance* m_fieldShadowShader = nullptr; // lifetime: in m_shaderDatabase, which the stage's request keeps
    CTexture2* m_bakedLightMap = nullptr;       // lifetime: lent by m_pool until releaseResources
    CTexture2* m_seedLightMap = nullptr;        // lifetime: a reference of its own until used or released
    bool m_seedUsed = false;
    CTexture2* m_combinedLightMap = nullptr;    // lifetime: lent by m_pool for a frame
    int32_t m_width, m_height;
    int32_t m_shadowDetail;
    int32_t m_cloneCount = 0;
    uint32_t m_cloneDatabase = 0;               // handle of the database the clones live in
    PVisibleRenderNode* m_cloneParent = nullptr; // lifetime: in m_cloneDatabase, checked by handle before use
    PRenderInstance* m_clones[kCloneCapacity] = {}; // lifetime: as m_cloneParent
    paLuaWatched<CLighting> m_lighting;
    vec3 m_fieldSize{0.0f, 0.0f, 0.0f};
    std::vector<Caster> m_casters;
    std::vector<Binding> m_lightmapReceivers;
    std::vector<Binding> m_shadowMapReceivers;
    paLuaWatched<CRendertargetPool> m_pool;
    paStageTree m_tree;
    std::vector<std::unique_ptr<CasterModelSlot>> m_casterModels;
    std::string m_shadowMeshFilename = "Players/A00_Common/playerbody_shadow.gz";
};

extern int32_t g_CShadowStageRegistration;
// "CShadowStage"(pool, post-processing, asset manager, width, height,
// caster model capacity, multiplyFieldShadow, shadowDetail): unhook,
// clearShaderInstanceList, registerWithLighting, registerWithCullingStage,
// setRenderTargetPool, fixupExistingShadowCasterInstances,
// fixupExistingShadowCasterInstancesForScene, loadActorShadowModel(notifier,
// actor), detachShadowCasterModel, setShadowsCasterModelShadowsVisible and
// the property shadowMeshFilename.
void luaRegisterCShadowStage(paLuaTableScope& scope);
