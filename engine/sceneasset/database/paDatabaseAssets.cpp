/*
 * Finds or creates database assets in an asset manager and offers the same operations to scripts.
 * Loaded databases are registered under a key with a suffix, so a name and its key differ, while
 * empty databases use the plain name. Both lookups by name go through databaseAsset, which creates
 * an asset only when the key is free. The script functions add a lock check before that and, after
 * it, a count of references taken by scripts, which CDatabase's unloadDatabase checks and lowers.
 */
#include "engine/sceneasset/database/paDatabaseAssets.h"

#include "engine/asset/paAssetManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseNames.h"

namespace {

void makeKey(paFixedString260& key, const char* name)
{
    // The name "props/tree" becomes "props/tree#Database".
    key.assign(name);
    key.append("#Database");
}

CDatabase* databaseAsset(paAssetManager* manager, const char* fileName, const char* name, uint32_t loadFlags,
                         const paAssetKind** heldBy)
{
    paFixedString260 key;
    makeKey(key, name);
    const paAssetKind* held = nullptr;
    CDatabase* found = manager->findAssetOf<CDatabase>(key.c_str(), &held);
    // This is written before any return, so the caller's pointer is null both when a database was
    // found and when a new one is made.
    if (heldBy)
        *heldBy = held;
    // An existing asset is returned as it is: the file name and load flags given here have no
    // effect on it. When another kind holds the key, found is null and that null is the answer.
    if (found || held)
        return found;
    auto* asset = new CDatabase(loadFlags);
    // The source file is set before the asset is added, because adding starts the load and the
    // load reads it.
    if (fileName)
        asset->setSourceFile(fileName);
    manager->addAsset(key.c_str(), asset);
    return asset;
}

} // namespace

CDatabase* addDatabaseAsset(paAssetManager* manager, const char* name, uint32_t loadFlags)
{
    paFixedString260 key;
    makeKey(key, name);
    // The key is not looked up here, so a caller that wants to share an existing asset has to use
    // getDatabase.
    auto* asset = new CDatabase(loadFlags);
    manager->addAsset(key.c_str(), asset);
    return asset;
}

CDatabase* getDatabase(paAssetManager* manager, const char* name, uint32_t loadFlags, const paAssetKind** heldBy)
{
    return databaseAsset(manager, nullptr, name, loadFlags, heldBy);
}

CDatabase* getDatabaseAs(paAssetManager* manager, const char* fileName, const char* assetName, uint32_t loadFlags,
                         const paAssetKind** heldBy)
{
    return databaseAsset(manager, fileName, assetName, loadFlags, heldBy);
}

CDatabase* createEmptyDatabase(paAssetManager* manager, const char* name)
{
    paFixedString260 key;
    makeKey(key, name);
    // peekAsset looks in one manager only, so the parents are asked in turn.
    for (paAssetManager* at = manager; at; at = at->getParent()) {
        if (at->peekAsset(key.c_str()))
            return nullptr;
    }
    const uint32_t handle = PDatabase::create(name, nullptr);
    if (!handle)
        return nullptr;
    auto* asset = new CDatabase(CDatabase::kLoadBind);
    // The asset takes its hold before it is registered, since a ready asset goes through no load
    // that would set the handle.
    asset->adoptDatabase(handle);
    manager->addReadyAsset(name, asset);
    return asset;
}

CDatabase* loadShaderDatabase(paAssetManager* manager, const char* shaderName, const paAssetKind** heldBy)
{
    // The shader name "hair" leads to the key "shaders/hair.shader.pc.zada#Database".
    paFixedString260 file;
    makeShaderDatabaseFileName(file, shaderName);
    return getDatabase(manager, file.c_str(), CDatabase::kLoadBind, heldBy);
}

bool isShaderLoaded(paAssetManager* manager, const char* shaderName)
{
    paFixedString260 key;
    makeShaderDatabaseFileName(key, shaderName);
    key.append("#Database");
    // A script's game scene can hold the key under its plain name.
    const CAssetBase* asset = manager->peekAsset(key.c_str());
    // Kinds are told apart by address, as each asset class has its own kAssetKind object.
    return asset && &asset->getKind() == &CDatabase::kAssetKind && asset->isFinishedLoading();
}

// ---- Lua ------------------------------------------------------------------------

PA_LUA_REGISTRATION(luaRegisterDatabaseLoaders, g_DatabaseLoadersRegistration);

namespace {

bool flag(const paLuaOptional<bool>& value)
{
    // An argument the script left out counts as false.
    return value.present && value.value;
}

// Adding while locked down stops native callers; a script is told.
void checkNotLockedDown(paAssetManager* manager, lua_State* L, const char* method, const char* name)
{
    if (manager->isLockedDown())
        luaL_error(L, "%s: asset manager \"%s\" is locked down; \"%s\" is not loaded", method,
                   manager->getManagerName().c_str(), name);
}

uint32_t scriptFlags(const paLuaOptional<bool>& async, const paLuaOptional<bool>& texturePack,
                     const paLuaOptional<bool>& noBind)
{
    // The last argument is inverted, so a script that passes none of them gets binding alone, 4.
    // With async and texturePack true the result is 7, and with only async and noBind true it is
    // 1.
    return (flag(async) ? CDatabase::kLoadAsync : 0) | (flag(texturePack) ? CDatabase::kLoadTexturePack : 0) |
           (flag(noBind) ? 0 : CDatabase::kLoadBind);
}

// Null: the key holds an asset of another kind, which the script is told.
CDatabase* forScript(paAssetManager* manager, lua_State* L, const char* method, const char* name,
                     CDatabase* asset, const paAssetKind* heldBy, const paLuaOptional<bool>& wait)
{
    // The asset is used right after this, so the error call must not return.
    if (!asset)
        luaAssetKindError(L, method, name, "#Database", heldBy, CDatabase::kAssetKind);
    // This count is kept beside the reference that getDatabase already gave; unloadDatabase later
    // gives back one of each.
    asset->addScriptReference();
    if (flag(wait) && !asset->isFinishedLoading())
        manager->waitForAsset(asset, nullptr, nullptr);
    return asset;
}

CDatabase* loadDatabase(paAssetManager* manager, lua_State* L, const char* name, paLuaOptional<bool> wait,
                        paLuaOptional<bool> async, paLuaOptional<bool> texturePack, paLuaOptional<bool> noBind)
{
    // The check comes before the lookup, so under lockdown the script gets an error even for a
    // database that is already loaded.
    checkNotLockedDown(manager, L, "loadDatabase", name);
    const paAssetKind* heldBy = nullptr;
    CDatabase* asset = getDatabase(manager, name, scriptFlags(async, texturePack, noBind), &heldBy);
    return forScript(manager, L, "loadDatabase", name, asset, heldBy, wait);
}

CDatabase* loadDatabaseAs(paAssetManager* manager, lua_State* L, const char* fileName, const char* assetName,
                          paLuaOptional<bool> wait, paLuaOptional<bool> async, paLuaOptional<bool> texturePack,
                          paLuaOptional<bool> noBind)
{
    checkNotLockedDown(manager, L, "loadDatabaseAs", assetName);
    const paAssetKind* heldBy = nullptr;
    CDatabase* asset =
        getDatabaseAs(manager, fileName, assetName, scriptFlags(async, texturePack, noBind), &heldBy);
    return forScript(manager, L, "loadDatabaseAs", assetName, asset, heldBy, wait);
}

CDatabase* loadShader(paAssetManager* manager, lua_State* L, const char* shaderName)
{
    checkNotLockedDown(manager, L, "loadShader", shaderName);
    const paAssetKind* heldBy = nullptr;
    CDatabase* asset = loadShaderDatabase(manager, shaderName, &heldBy);
    // The full file name is built again so that a kind error names the key really used, not the
    // short shader name. The empty option at the end means this call does not wait.
    paFixedString260 file;
    makeShaderDatabaseFileName(file, shaderName);
    return forScript(manager, L, "loadShader", file.c_str(), asset, heldBy, paLuaOptional<bool>{});
}

} // namespace

void luaRegisterDatabaseLoaders(paLuaTableScope& scope)
{
    // Both classes have to be registered first: the manager's is continued here, and the loaders
    // return CDatabase objects.
    luaRunClassRegistration(scope, g_CAssetManagerRegistration);
    luaRunClassRegistration(scope, g_CDatabaseRegistration);
    luaContinueClass<paAssetManager>(scope)
        .method("loadDatabase", &loadDatabase)
        .method("loadDatabaseAs", &loadDatabaseAs)
        .method("isShaderLoaded", &isShaderLoaded)
        .method("loadShader", &loadShader);
}
