/*
 * Creates models and enters them in the asset manager under a key derived from a name. By name, a
 * model is added first and loads afterwards; from a loaded database, it is placed completely and
 * then added as ready. The Lua loaders check the scene and the manager's lock, follow one of these
 * routes and add a script reference to the result.
 */
#include "engine/sceneasset/paModelAssets.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paSceneAsset.h"

namespace {

// The suffix keeps a model apart from other assets of the same name: "tree" becomes "tree#Model".
void makeModelKey(paFixedString260& key, const char* name)
{
    key.assign(name);
    key.append("#Model");
}

} // namespace

CModel* instanceModel(paAssetManager* manager, const char* name, paSceneAsset* scene, bool loadTexturePack,
                      CModel::InstanceFilter filter)
{
    paFixedString260 key;
    makeModelKey(key, name);
    auto* model = new CModel(scene, filter, loadTexturePack);
    manager->addAsset(key.c_str(), model);
    return model;
}

CModel* findOrInstanceModel(paAssetManager* manager, const char* name, paSceneAsset* scene,
                            CModel::InstanceFilter filter, const paAssetKind** heldBy)
{
    paFixedString260 key;
    makeModelKey(key, name);
    const paAssetKind* held = nullptr;
    CModel* found = manager->findAssetOf<CModel>(key.c_str(), &held);
    if (heldBy)
        *heldBy = held;
    // A found model is shared. If only held is set, another kind of asset has the key and null is
    // returned; a new model is made when both are null.
    if (found || held)
        return found;
    return instanceModel(manager, name, scene, true, filter);
}

CModel* instanceLoadedDatabase(paAssetManager* manager, CDatabase* database, paSceneAsset* scene,
                               CModel::InstanceFilter filter)
{
    paFixedString260 key;
    makeModelKey(key, database->getShortName());
    auto* model = new CModel(scene, filter, true);
    // Taken for the model, so the caller's own reference to the database is left as it was.
    database->addReference();
    model->setDatabase(database);
    model->instance(scene, filter);
    model->applyMatrix();
    // Added last, so a lookup by key cannot meet a model that is only partly placed.
    manager->addReadyAsset(key.c_str(), model);
    return model;
}

// ---- Lua ------------------------------------------------------------------------

namespace {

// Adding while locked down stops native callers; a script is told.
void checkCanAdd(paAssetManager* manager, lua_State* L, const char* method, const char* name)
{
    // luaL_error does not return, so the loader stops here with no model made.
    if (manager->isLockedDown())
        luaL_error(L, "%s: asset manager \"%s\" is locked down; \"%s\" is not placed", method,
                   manager->getManagerName().c_str(), name);
}

paSceneAsset* liveScene(CGameScene* scene, lua_State* L, const char* method)
{
    paSceneAsset* asset = scene->getSceneAsset();
    // A script can still hold the scene object after its unload, so both signs are tested; past
    // this point asset is not null.
    if (!asset || scene->isUnloaded())
        luaL_error(L, "%s: the game scene \"%s\" was unloaded", method, scene->getName());
    return asset;
}

CModel* withScriptReference(CModel* model)
{
    // Added for each answer, shared models included: two loads of one name add two.
    model->addScriptReference();
    return model;
}

} // namespace

CModel* luaLoadModel(paAssetManager* manager, lua_State* L, const char* name, bool forceNew, CGameScene* scene,
                     paLuaOptional<bool> loadTexturePack)
{
    // Both checks precede any creation, because a Lua error raised later would skip the code that
    // hands the model over.
    paSceneAsset* asset = liveScene(scene, L, "loadModel");
    checkCanAdd(manager, L, "loadModel", name);
    // An omitted loadTexturePack counts as true.
    if (forceNew)
        return withScriptReference(instanceModel(manager, name, asset, loadTexturePack.present ? loadTexturePack.value : true,
                                       nullptr));
    const paAssetKind* heldBy = nullptr;
    CModel* model = findOrInstanceModel(manager, name, asset, nullptr, &heldBy);
    // Null means another kind of asset holds the key, and heldBy supplies that kind for the
    // message.
    if (!model)
        luaAssetKindError(L, "loadModel", name, "#Model", heldBy, CModel::kAssetKind);
    return withScriptReference(model);
}

CModel* luaInstanceModel(paAssetManager* manager, lua_State* L, CDatabase* database, CGameScene* scene)
{
    paSceneAsset* asset = liveScene(scene, L, "instanceModel");
    checkCanAdd(manager, L, "instanceModel", database->getShortName());
    return withScriptReference(instanceLoadedDatabase(manager, database, asset, nullptr));
}
