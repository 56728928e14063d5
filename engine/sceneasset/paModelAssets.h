#pragma once
// The asset manager's model operations: model assets under name + "#Model",
// placed in a game scene. Each answer carries the caller's reference.
#include "engine/luabind/paLuaMarshal.h"
#include "engine/sceneasset/model/CModel.h"

class CDatabase;
class CGameScene;
class paAssetManager;
class paSceneAsset;
struct lua_State;

// A new model of the file for the scene (null filter: the default kinds),
// its database requested with or without its texture pack; its load starts.
// Another call with the name makes another model, which the key then names.
CModel* instanceModel(paAssetManager* manager, const char* name, paSceneAsset* scene, bool loadTexturePack,
                      CModel::InstanceFilter filter);
// The model under name + "#Model" with a reference added, else a new one
// (with the texture pack); null, touching nothing, when an asset of another
// kind holds the key (*heldBy, when given, is its kind; null otherwise).
CModel* findOrInstanceModel(paAssetManager* manager, const char* name, paSceneAsset* scene,
                            CModel::InstanceFilter filter, const paAssetKind** heldBy = nullptr);
// The loaded database placed in the scene at once, under the database's
// short name + "#Model": ready, its steps never run, and never in the
// scene's model list. It takes a reference to the database and the scene.
CModel* instanceLoadedDatabase(paAssetManager* manager, CDatabase* database, paSceneAsset* scene,
                               CModel::InstanceFilter filter);

// CAssetManager's script loaders (bound with CGameScene): the model carries
// a script reference, which its unloadModel or dispose gives back.
// loadModel(name, forceNew, scene, loadTexturePack?): forceNew makes a new
// model, else the one of the name is shared.
CModel* luaLoadModel(paAssetManager* manager, lua_State* L, const char* name, bool forceNew, CGameScene* scene,
                     paLuaOptional<bool> loadTexturePack);
// instanceModel(database, scene): the database placed at once.
CModel* luaInstanceModel(paAssetManager* manager, lua_State* L, CDatabase* database, CGameScene* scene);
