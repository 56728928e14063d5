#pragma once
// GameSceneKit: a game scene ("world") of the asset manager with named
// models placed in it, each a copy of a source database's scene (a
// SceneKit's, or a loaded fixture's), as a level's models are:
//
//   tvtest::render::GameSceneKit world(manager);        // scene, notifier, job manager
//   CModel* bat = world.placeModel("bat", kit.database()); // told to every stage registered
//   world.removeModel(bat);
//
// The scene and its models are assets of the manager; the kit unloads the
// manager's assets when it goes, before its job manager.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/model/CModel.h"

#include <gtest/gtest.h>

namespace tvtest::render {

class GameSceneKit {
public:
    explicit GameSceneKit(paAssetManager* manager, const char* name = "world") : m_manager(manager)
    {
        const CJobQueueConfig configs[2] = {{1, 0}, {2, 1}};
        m_jobs = new CJobManager(configs, 1024, 256);
        paSceneAsset* asset = createScene(manager, name);
        EXPECT_NE(asset, nullptr) << name;
        if (asset)
            m_scene = new CGameScene(asset, &m_notifier, m_jobs);
    }
    ~GameSceneKit()
    {
        m_manager->unloadAll(true);
        delete m_jobs;
    }
    GameSceneKit(const GameSceneKit&) = delete;
    GameSceneKit& operator=(const GameSceneKit&) = delete;

    CGameScene* scene() const { return m_scene; }
    paAssetNotifier& notifier() { return m_notifier; }
    CJobManager* jobs() const { return m_jobs; }

    // The source's scene copied into the scene's database as the model of
    // that name, and placed.
    CModel* placeModel(const char* name, PDatabase* source)
    {
        auto* model = new CModel();
        m_manager->addReadyAsset(name, model);
        paSceneAsset* asset = m_scene->getSceneAsset();
        EXPECT_TRUE(model->instance(source, asset->getDatabaseAsset()->getDatabase(), asset->getChildContainer()))
            << name;
        asset->addModel(model);
        return model;
    }
    void removeModel(CModel* model) { m_scene->getSceneAsset()->removeModel(model); }

private:
    paAssetManager* m_manager;
    paAssetNotifier m_notifier{"scenes"};
    CJobManager* m_jobs = nullptr;
    CGameScene* m_scene = nullptr;
};

} // namespace tvtest::render
