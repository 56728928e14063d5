/*
 * Builds a game scene's in-memory database and keeps the list of models placed in it, telling one
 * listener of each change. createScene makes the database asset, links the container under the
 * root and hands its reference to the new scene, and unload gives that reference back. Adding and
 * removing both change the list before the listener hears, so a callback sees the list as it now
 * stands. Each shader swap holds a reference of its own until clearShaderSwaps.
 */
#include "engine/sceneasset/database/paSceneAsset.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/base/paFatal.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"

#include <new>

paSceneAsset::paSceneAsset(CDatabase* database, PNode* root, PNode* childContainer)
    : m_database(database), m_childContainer(childContainer), m_rootNode(root)
{
}

paSceneAsset::~paSceneAsset()
{
    // unload leaves the swaps in place, so their database references are given back here at the
    // latest.
    clearShaderSwaps();
    // Destroyed without its unload step (a forced unload of every asset):
    // the game scene still goes with it.
    if (m_listener)
        m_listener->deleteWithScene();
}

int32_t paSceneAsset::indexOf(const CModel* model) const
{
    for (int32_t i = 0; i < m_models.getCount(); ++i) {
        if (m_models[i] == model)
            return i;
    }
    return -1;
}

void paSceneAsset::addModel(CModel* model)
{
    // A closing scene takes no more models, while removeModel still works.
    if (m_closing)
        return;
    // A model already listed moves to the front instead of being listed twice: adding B to [A, B]
    // gives [B, A]. The listener then hears modelAdded again with no removal in between.
    const int32_t at = indexOf(model);
    if (at >= 0)
        m_models.removeAt(at);
    CModel** cell = m_models.insertAt(0);
    if (!cell)
        paFatal("scene \"%s\": no room for its model list", getName());
    *cell = model;
    if (m_listener)
        m_listener->modelAdded(model);
}

void paSceneAsset::removeModel(CModel* model)
{
    const int32_t at = indexOf(model);
    if (at < 0)
        return;
    m_models.removeAt(at);
    if (m_listener)
        m_listener->modelRemoved(model);
}

void paSceneAsset::appendSwap(const char* sourceId, CDatabase* shaders, const char* targetId, uint8_t kind)
{
    ShaderSwap* entry = m_shaderSwaps.pushBack();
    if (!entry)
        paFatal("scene \"%s\": no room for its shader swaps", getName());
    // The entry starts with ownsReference 1: from here the caller's reference to shaders belongs
    // to it.
    new (entry) ShaderSwap{paString::fromCString(sourceId), shaders, paString::fromCString(targetId), kind, 1};
}

void paSceneAsset::addShaderSwap(const char* sourceId, CDatabase* shaders, const char* targetId)
{
    appendSwap(sourceId, shaders, targetId, kShaderSwap);
}

void paSceneAsset::addShaderClone(const char* sourceId, CDatabase* shaders, const char* targetId)
{
    appendSwap(sourceId, shaders, targetId, kShaderClone);
}

void paSceneAsset::clearShaderSwaps()
{
    // Backwards, so a removal shifts no entry still to be visited. The pointer is copied out
    // before the entry is destroyed, and the release comes last, when the list no longer names the
    // database.
    for (int32_t i = m_shaderSwaps.getCount() - 1; i >= 0; --i) {
        ShaderSwap& entry = m_shaderSwaps[i];
        CDatabase* shaders = entry.ownsReference ? entry.shaders : nullptr;
        entry.~ShaderSwap();
        m_shaderSwaps.removeAt(i);
        if (shaders)
            shaders->release();
    }
}

int32_t paSceneAsset::unload()
{
    m_unloading = true;
    // The first model is fetched anew each turn, so the loop stays right if a callback takes
    // models off itself.
    while (m_models.getCount() > 0) {
        CModel* model = m_models[0];
        m_models.removeAt(0);
        if (m_listener)
            m_listener->modelRemoved(model);
    }
    if (paSceneAssetListener* listener = m_listener) {
        // Cleared before the call: the destructor tests this member and would otherwise delete the
        // listener a second time.
        m_listener = nullptr;
        listener->deleteWithScene();
    }
    if (CDatabase* database = m_database) {
        m_database = nullptr;
        database->release();
    }
    return 1;
}

paSceneAsset* createScene(paAssetManager* manager, const char* name)
{
    CDatabase* databaseAsset = createEmptyDatabase(manager, name);
    if (!databaseAsset)
        return nullptr;
    PDatabase* database = databaseAsset->getDatabase();
    PResult result = kPOk;
    auto* root = static_cast<PNode*>(database->createAndAdd(&PTypes::ROOTNODE, "rootNode", &result));
    auto* container = static_cast<PNode*>(database->createAndAdd(&PTypes::NODE, "childContainer", &result));
    // The node pointers decide, not result. Releasing the asset gives up the half-built database.
    if (!root || !container) {
        databaseAsset->release();
        return nullptr;
    }
    database->addRootNode(root);
    root->addChild(container);
    database->signalLoaded();
    // The constructor takes over the reference, so databaseAsset must not be released after this.
    auto* scene = new paSceneAsset(databaseAsset, root, container);
    manager->addReadyAsset(name, scene);
    return scene;
}
