/*
 * Loads a database of morphable meshes and gives Lua a handle to it. A CMorphSource finds or
 * creates a paMorphSourceAsset under a key made from its name, so sources of the same name in one
 * asset manager share the asset and its cache. finalize can capture the geometry as the last step
 * of loading, and the Lua members that use the cache or a model first go through loadedAsset,
 * which raises an error until loading has finished. seal ends a round of changes by flagging the
 * streams and requesting their bound data.
 */
#include "game/charrender/morph/CMorphSource.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/base/paLog.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/model/CModel.h"
#include "game/charrender/morph/paMorphMesh.h"

#include <new>

paMorphSourceAsset::paMorphSourceAsset(bool cacheOnLoad)
    : CDatabase(kLoadAsync | kLoadTexturePack), m_cacheOnLoad(cacheOnLoad)
{
}

int32_t paMorphSourceAsset::finalize()
{
    // A step other than done is handed back unchanged, so the code below runs only once the base
    // class has finished.
    const int32_t step = CDatabase::finalize();
    if (step != kAssetStepDone)
        return step;
    PDatabase* database = getDatabase();
    PNode* root = database && database->firstRootNode() ? asNode(database->firstRootNode()) : nullptr;
    if (!root) {
        paLogLine("head-morph source \"%s\": no database or root node", getAssetName().c_str());
        return kAssetStepFailed;
    }
    // Capturing here fills the base sets before a script can get the cache, as the Cache property
    // is refused until loading has finished.
    if (m_cacheOnLoad)
        m_cache.captureAll(root);
    return kAssetStepDone;
}

namespace {

void makeSourceKey(paFixedString260& key, const char* name)
{
    // The name "head" gives the key "head#Database"; whyNot and the constructor must build the
    // same key to agree on the asset.
    key.assign(name);
    key.append("#Database");
}

} // namespace

const char* CMorphSource::whyNot(paAssetManager* assets, const char* name)
{
    paFixedString260 key;
    makeSourceKey(key, name);
    const paAssetKind* heldBy = nullptr;
    // The reference findAssetOf gives is released at once, because only the asset's existence
    // matters here.
    if (paMorphSourceAsset* found = assets->findAssetOf<paMorphSourceAsset>(key.c_str(), &heldBy)) {
        found->release();
        return nullptr;
    }
    if (heldBy)
        return "the key is held by another kind of asset";
    // Lockdown matters only when a new asset would have to be added; one already under the key was
    // accepted above.
    return assets->isLockedDown() ? "the asset manager is locked down" : nullptr;
}

CMorphSource::CMorphSource(paAssetManager* assets, const char* fileName, const char* name, bool cacheOnLoad)
{
    paFixedString260 key;
    makeSourceKey(key, name);
    const paAssetKind* heldBy = nullptr;
    m_asset = assets->findAssetOf<paMorphSourceAsset>(key.c_str(), &heldBy);
    // An asset already under the key is used as it stands, so fileName and cacheOnLoad have no
    // effect. Its reference is kept until dispose.
    if (m_asset)
        return;
    // m_asset stays null on this path, which dispose and loadedAsset both allow for.
    if (heldBy || assets->isLockedDown()) {
        paLogLine("head-morph source: \"%s\" cannot be made", key.c_str());
        return;
    }
    m_asset = new paMorphSourceAsset(cacheOnLoad);
    m_asset->setSourceFile(fileName);
    assets->addAsset(key.c_str(), m_asset);
}

void CMorphSource::dispose()
{
    if (m_asset)
        m_asset->release();
    m_asset = nullptr;
}

void CMorphSource::seal(PNode* root, PRenderInterface* renderInterface)
{
    for (PNode* node = root; node; node = nextInSubtree(root, node)) {
        paMorphStreams streams;
        if (!findMorphStreams(node, &streams))
            continue;
        PRenderStream* order[3] = {streams.tangent, streams.position, streams.normal};
        for (PRenderStream* stream : order) {
            PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
            if (!block)
                continue;
            block->markDirty(true, false);
            block->setDynamic(false);
            setSealFlag(stream, true);
        }
        if (!renderInterface)
            continue;
        // A second pass, so that the node's streams are all marked before bound data is requested
        // for the first of them.
        for (PRenderStream* stream : order) {
            if (PDataBlock* block = stream ? stream->getDataBlock() : nullptr)
                renderInterface->getBoundData(block, nullptr);
        }
    }
}

// ---------------------------------------------------------------- Lua class "CMorphSource"

paLuaClassInfo g_CMorphSourceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMorphSource, g_CMorphSourceRegistration);

namespace {

// The loaded asset, or a Lua error naming what the script asked too soon.
paMorphSourceAsset* loadedAsset(const CMorphSource& source, lua_State* L, const char* what)
{
    // luaL_error does not return, so callers get only an asset that is present and loaded.
    paMorphSourceAsset* asset = source.asset();
    if (!asset)
        luaL_error(L, "CMorphSource.%s: the source holds no asset", what);
    if (!asset->isFinishedLoading())
        luaL_error(L, "CMorphSource.%s: \"%s\" has not finished loading", what, asset->getAssetName().c_str());
    return asset;
}

// A null model gives a null root, for which the walk in seal does nothing.
PNode* modelRoot(CModel* model) { return model ? model->getRoot() : nullptr; }

paLuaPushed sourceCache(const CMorphSource& source, lua_State* L)
{
    // Lua gets a bare pointer to the cache inside the asset; the cache's destructor has Lua forget
    // it.
    return {luaPushObjectPointer(L, &g_CMorphCacheClassInfo, &loadedAsset(source, L, "Cache")->cache())};
}
paLuaPushed sourceDatabase(const CMorphSource& source, lua_State* L)
{
    // The cast gives the address of the CDatabase base, matching the class info it is pushed with.
    // Loading is not checked, so a script can take the database while it is still being loaded.
    return {luaPushObjectPointer(L, &g_CDatabaseClassInfo, static_cast<CDatabase*>(source.asset()))};
}
void sourceDispose(CMorphSource& source) { source.dispose(); }
void sourcePrepare(CMorphSource& source, lua_State* L, CModel* model, CRenderInterface*)
{
    // Called only for the error it may raise. The render interface argument is ignored here, as in
    // restoreWip and cacheWip.
    loadedAsset(source, L, "prepare");
    source.prepare(modelRoot(model));
}
void sourceRestoreWip(CMorphSource& source, lua_State* L, CModel* model, CRenderInterface*)
{
    loadedAsset(source, L, "restoreWip");
    source.restoreWip(modelRoot(model));
}
void sourceCacheWip(CMorphSource& source, lua_State* L, CModel* model, CRenderInterface*)
{
    loadedAsset(source, L, "cacheWip");
    source.cacheWip(modelRoot(model));
}
void sourceSeal(CMorphSource& source, lua_State* L, CModel* model, CRenderInterface* renderInterface)
{
    loadedAsset(source, L, "seal");
    CMorphSource::seal(modelRoot(model), renderInterface->getBackEnd());
}

// Hand-written: a refused source is a Lua error before anything is built.
void morphSourceConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    auto* assets = static_cast<paAssetManager*>(luaCheckClassArgument(L, &g_CAssetManagerClassInfo, 2));
    const char* fileName = luaL_checkstring(L, 3);
    const char* name = luaL_checkstring(L, 4);
    const bool cacheOnLoad = lua_toboolean(L, 5) != 0;
    // The C++ constructor can only log a refusal and keep a null asset, so the same conditions are
    // tested here, while nothing needs undoing.
    if (const char* why = CMorphSource::whyNot(assets, name))
        luaL_error(L, "CMorphSource \"%s\": %s", name, why);
    new (storage) CMorphSource(assets, fileName, name, cacheOnLoad);
    luaMarkInstanceOwned(L, instance);
}

} // namespace

void luaRegisterCMorphSource(paLuaTableScope& scope)
{
    // The classes that the members below take or return are registered before this one.
    luaRunClassRegistration(scope, g_CAssetManagerRegistration);
    luaRunClassRegistration(scope, g_CDatabaseRegistration);
    luaRunClassRegistration(scope, g_CModelRegistration);
    luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
    luaRunClassRegistration(scope, g_CMorphCacheRegistration);
    luaBeginClass<CMorphSource>(scope, "CMorphSource")
        .ownedConstructor(morphSourceConstruct, 4)
        .property("Cache", &sourceCache)
        .property("Database", &sourceDatabase)
        .method("dispose", &sourceDispose)
        .method("prepare", &sourcePrepare)
        .method("restoreWip", &sourceRestoreWip)
        .method("cacheWip", &sourceCacheWip)
        .method("seal", &sourceSeal);
}
