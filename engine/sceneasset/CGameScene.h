#pragma once
// The game scene scripts draw and fill: a scene asset's database with its
// stage roots ("renderstage.environment", "renderstage.groundmarkers"; the
// third stage has no root), its camera, the render stages that listen for
// models, and the skin-node jobs that keep skinned meshes current.
//
// The scene asset owns it: the asset's unload deletes it, and a script that
// still holds it then gets a Lua error naming CGameScene.
#include "engine/asset/base/CIAsset.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sceneasset/CIScenegraphNotifier.h"
#include "engine/sceneasset/database/paSceneAsset.h"

#include <cstdint>

class CJobManager;
class PCameraNode;
class PNode;
class PTransformCache;
class paAssetNotifier;
class paSkinNodeJobs;

class CGameScene final : public CIScenegraphNotifier, public paSceneAssetListener, public CIAsset {
public:
    static constexpr int32_t kStageCount = 3;

    // Becomes the scene asset's listener and, once the asset reports loaded
    // (at once for a made scene), makes its skin-node jobs.
    CGameScene(paSceneAsset* scene, paAssetNotifier* notifier, CJobManager* jobs);
    // Game scenes alive in the process.
    static int32_t liveCount();

    paSceneAsset* getSceneAsset() override { return m_scene; }
    void addListener(paSceneListener* listener) override;
    void removeListener(paSceneListener* listener) override;

    void modelAdded(CModel* model) override;
    void modelRemoved(CModel* model) override;
    void deleteWithScene() override;

    bool isLoaded() override;
    const char* getName() override;

    PTransformCache* getTransformCache() const;
    // Stage root 0-2; the first call makes roots 0 and 1 and moves the child
    // container under root 0. Root 2 is never made.
    PNode* getLayerRoot(int32_t index);
    // Made under the child container on first use.
    PCameraNode* getCamera();
    // The model's root under the stage root of the name (an unknown name is
    // the environment); the crowd-sprite stage has no root, so the model
    // stays where it is. Its visibility is applied to the tree again.
    void setStage(CModel* model, const char* stageName);
    // Listeners, loaded flag and skin-node jobs go; the caller's reference to
    // the scene asset is given back, which may delete this scene.
    void unloadScene();
    // Runs the skin-node jobs and waits for them. Null, or why they did not
    // run (no free job record or tag): nothing is left pushed or allocated.
    const char* updateSkinNodes();

    bool isSceneLoaded() const { return m_loaded; }
    bool isUnloaded() const { return m_unloaded; }
    paSkinNodeJobs* getSkinNodeJobs() const { return m_skinNodeJobs; }
    int32_t getListenerCount() const { return m_listeners.getCount(); }

private:
    ~CGameScene() override;
    static void sceneLoaded(CIAsset* asset, void* self);
    void onSceneLoaded();
    void dropSkinNodeJobs();

    paSkinNodeJobs* m_skinNodeJobs = nullptr;
    paSceneAsset* m_scene;
    PCameraNode* m_camera = nullptr;
    PNode* m_stageRoots[kStageCount] = {};
    paGrowArray<paSceneListener*> m_listeners;
    CJobManager* m_jobs;
    paAssetNotifier* m_notifier;
    bool m_loaded = false;
    bool m_unloaded = false;
};
PA_LUA_CLASS(CGameScene, g_CGameSceneClassInfo);

extern int32_t g_CGameSceneRegistration;
void luaRegisterCGameScene(paLuaTableScope& scope);
