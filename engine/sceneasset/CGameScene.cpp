/*
 * Ties a scene asset to what draws and animates it: stage roots and a camera made on demand,
 * listeners told of models, and skin-node jobs hooked to the transform cache. The constructor
 * registers with the asset; once that has loaded, onSceneLoaded makes the jobs and sets the loaded
 * flag. unloadScene undoes this and releases the asset, and deleteWithScene is where the object
 * ends. The lower half wraps these methods as Lua functions, some of which turn failures into Lua
 * errors.
 */
#include "engine/sceneasset/CGameScene.h"

#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/paModelAssets.h"
#include "engine/sceneasset/paSkinNodeJobs.h"
#include "engine/sceneasset/paSkinningParameters.h"
#include "platform/sys/atomic.h"

#include <cstring>

namespace {

constexpr int32_t kListenerSlots = 32;
constexpr int32_t kSkinNodeSlots = 256;
constexpr const char* kStageNames[CGameScene::kStageCount] = {"renderstage.environment", "renderstage.groundmarkers",
                                                              "renderstage.crowdsprites"};
// Counted with interlocked operations, so the number stays right when scenes are made and
// destroyed on different threads.
volatile int32_t s_liveScenes = 0;

PDatabase* sceneDatabase(const paSceneAsset* scene)
{
    const CDatabase* database = scene ? scene->getDatabaseAsset() : nullptr;
    return database ? database->getDatabase() : nullptr;
}

// The loop starts at 1 because 0 is also the fallback: "renderstage.groundmarkers" gives 1, while
// "renderstage.environment" matches nothing here and gets 0 like an unknown name. name must not be
// null.
int32_t stageIndex(const char* name)
{
    for (int32_t i = 1; i < CGameScene::kStageCount; ++i) {
        if (std::strcmp(name, kStageNames[i]) == 0)
            return i;
    }
    return 0;
}

} // namespace

CGameScene::CGameScene(paSceneAsset* scene, paAssetNotifier* notifier, CJobManager* jobs)
    : m_scene(scene), m_listeners(kListenerSlots, kListenerSlots), m_jobs(jobs), m_notifier(notifier)
{
    plat::interlockedIncrement(&s_liveScenes);
    scene->setListener(this);
    // With a notifier, onSceneLoaded is reached through its callback, with this object passed as
    // self. Without one, an asset that has already finished is handled at once.
    if (notifier)
        notifier->addCallback(paAssetCallback{"paAssetNotifier::AddMethodCallback", scene, &CGameScene::sceneLoaded,
                                              nullptr, this});
    else if (scene->isFinishedLoading())
        onSceneLoaded();
}

CGameScene::~CGameScene()
{
    dropSkinNodeJobs();
    plat::interlockedDecrement(&s_liveScenes);
    // One object can have a different address for each of its base classes, so Lua is told to
    // forget all three pointers.
    luaForgetAssetPointer(&g_CGameSceneClassInfo, this);
    luaForgetAssetPointer(&g_CIScenegraphNotifierClassInfo, static_cast<CIScenegraphNotifier*>(this));
    luaForgetAssetPointer(&g_CIAssetClassInfo, static_cast<CIAsset*>(this));
}

int32_t CGameScene::liveCount()
{
    return plat::atomicLoad(&s_liveScenes);
}

void CGameScene::sceneLoaded(CIAsset*, void* self)
{
    static_cast<CGameScene*>(self)->onSceneLoaded();
}

void CGameScene::onSceneLoaded()
{
    // A second call, or one arriving after the unload, does nothing, so the jobs are made and
    // registered with the cache once.
    if (m_unloaded || m_skinNodeJobs)
        return;
    m_skinNodeJobs = new paSkinNodeJobs(m_jobs, kSkinNodeSlots);
    if (PTransformCache* cache = getTransformCache())
        cache->addListener(m_skinNodeJobs, &PTypes::SKINNODE);
    m_loaded = true;
    if (m_notifier)
        m_notifier->loaded(static_cast<CIAsset*>(this));
}

void CGameScene::dropSkinNodeJobs()
{
    if (!m_skinNodeJobs)
        return;
    // The cache is told first, since it would otherwise be left with a pointer to deleted jobs.
    if (PTransformCache* cache = getTransformCache())
        cache->removeListener(m_skinNodeJobs);
    delete m_skinNodeJobs;
    m_skinNodeJobs = nullptr;
}

void CGameScene::addListener(paSceneListener* listener)
{
    // A late listener hears of the models already present before it is stored. One added before
    // loading gets no replay here and hears of models through modelAdded.
    if (m_loaded) {
        for (int32_t i = 0; i < m_scene->getModelCount(); ++i)
            listener->modelAdded(0, m_scene->getModel(i));
    }
    paSceneListener** cell = m_listeners.pushBack();
    if (!cell)
        paFatal("game scene \"%s\": no room for another listener", getName());
    *cell = listener;
}

void CGameScene::removeListener(paSceneListener* listener)
{
    // Removes the first match only, so a listener added twice needs two removals; an unknown one
    // is ignored.
    for (int32_t i = 0; i < m_listeners.getCount(); ++i) {
        if (m_listeners[i] == listener) {
            m_listeners.removeAt(i);
            return;
        }
    }
}

void CGameScene::modelAdded(CModel* model)
{
    for (int32_t i = 0; i < m_listeners.getCount(); ++i)
        m_listeners[i]->modelAdded(0, model);
    resetSkinningMatrixParameters(model);
}

void CGameScene::modelRemoved(CModel* model)
{
    for (int32_t i = 0; i < m_listeners.getCount(); ++i)
        m_listeners[i]->modelRemoved(model);
}

// Clearing m_scene before the delete keeps the destructor from reaching into an asset that is
// going away: getTransformCache then returns null.
void CGameScene::deleteWithScene()
{
    m_scene = nullptr;
    delete this;
}

// Asks the asset directly, unlike m_loaded, which onSceneLoaded sets and unloadScene clears.
bool CGameScene::isLoaded()
{
    return m_scene && m_scene->isFinishedLoading();
}

const char* CGameScene::getName()
{
    return m_scene ? m_scene->getName() : "";
}

PTransformCache* CGameScene::getTransformCache() const
{
    PDatabase* database = sceneDatabase(m_scene);
    return database ? database->getTransformCache() : nullptr;
}

PNode* CGameScene::getLayerRoot(int32_t index)
{
    PDatabase* database = sceneDatabase(m_scene);
    // Root 0 stands for the whole setup: while it is null, each call that finds a database tries
    // to make the roots. The loop stops before kStageNames[2], so index 2 gives null, as does an
    // index outside 0-2.
    if (!m_stageRoots[0] && database) {
        for (int32_t i = 0; i < 2; ++i) {
            const PUniqueName id(database, kStageNames[i]);
            PResult result = kPOk;
            auto* root = static_cast<PNode*>(database->createAndAdd(&PTypes::ROOTNODE, id.getText(), &result));
            if (!root)
                continue;
            database->addRootNode(root);
            m_stageRoots[i] = root;
        }
        if (m_stageRoots[0])
            m_stageRoots[0]->addChild(m_scene->getChildContainer());
    }
    return index >= 0 && index < kStageCount ? m_stageRoots[index] : nullptr;
}

PCameraNode* CGameScene::getCamera()
{
    if (!m_camera && m_scene)
        m_camera = createCameraNode(m_scene->getChildContainer());
    return m_camera;
}

void CGameScene::setStage(CModel* model, const char* stageName)
{
    PNode* root = model->getRoot();
    if (!root)
        return;
    const int32_t index = stageIndex(stageName);
    PNode* stage = getLayerRoot(index);
    if (!stage) {
        paLogLine("game scene \"%s\": stage \"%s\" has no root; the model stays where it is", getName(), stageName);
        return;
    }
    // The flag is read before it is forced on, so a hidden model is visible while its root moves
    // and is hidden again afterwards.
    const bool visible = model->isVisible();
    model->setVisible(true);
    stage->addChild(root);
    model->setVisible(visible);
}

void CGameScene::unloadScene()
{
    if (m_unloaded)
        return;
    // Set first, so that a second unloadScene returns at once and a late load callback is turned
    // away by onSceneLoaded.
    m_unloaded = true;
    m_listeners.clear();
    m_loaded = false;
    getLayerRoot(0);
    // The jobs go while m_scene is still set: dropSkinNodeJobs needs it to reach the transform
    // cache and remove them as a listener, and deleteWithScene clears it.
    dropSkinNodeJobs();
    paSceneAsset* scene = m_scene;
    scene->setClosing();
    // Last: the scene asset's unload deletes this game scene.
    scene->release();
}

const char* CGameScene::updateSkinNodes()
{
    PTransformCache* cache = getTransformCache();
    // Null here means there was nothing to run, and a caller cannot tell that from a finished run.
    if (!m_skinNodeJobs || !cache)
        return nullptr;
    if (const char* why = m_skinNodeJobs->run(cache))
        return why;
    m_skinNodeJobs->wait();
    return nullptr;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CGameSceneClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameScene, g_CGameSceneRegistration);

namespace {

// The slots are 16-bit, one value kept for released slots.
void sceneSetMatrixCount(CGameScene* scene, lua_State* L, int32_t count)
{
    // Both ends of the range are allowed. luaL_error does not return, so reserve sees only counts
    // within it.
    if (count < 0 || count > PTransformCache::kMaxSlots)
        luaL_error(L, "setMatrixCount: %d is outside 0-%d", count, PTransformCache::kMaxSlots);
    if (PTransformCache* cache = scene->getTransformCache())
        cache->reserve(count);
}

bool sceneIsLoaded(CGameScene* scene)
{
    return scene->isLoaded();
}

void sceneDataBlockDiagnostic(CGameScene*) {}

// The scene takes its own reference to the shader database: the script's
// stays the script's to give back.
void sceneAddShaderSwapWith(CGameScene* scene, const char* sourceId, CDatabase* shaders, const char* targetId)
{
    shaders->addReference();
    scene->getSceneAsset()->addShaderSwap(sourceId, shaders, targetId);
}

// Takes a reference for the scene in the same way as sceneAddShaderSwapWith; shaders must not be
// null, as it is used at once.
void sceneAddShaderCloneWith(CGameScene* scene, const char* sourceId, CDatabase* shaders, const char* targetId)
{
    shaders->addReference();
    scene->getSceneAsset()->addShaderClone(sourceId, shaders, targetId);
}

void sceneUpdateMatrixManager(CGameScene* scene)
{
    if (PTransformCache* cache = scene->getTransformCache())
        cache->updateAll();
}

void sceneUpdateSkinNodes(CGameScene* scene, lua_State* L)
{
    if (const char* why = scene->updateSkinNodes())
        luaL_error(L, "updateSkinNodesAndBoundingBoxes: %s", why);
}

// The function may unload the scene (self, at 1): it is found again after
// each stage's calls, before the next stage's root is read.
void sceneSetShaderValues(CGameScene* scene, lua_State* L, paLuaFunction function)
{
    scene->getLayerRoot(0);
    for (int32_t i = 0; i < CGameScene::kStageCount; ++i) {
        // The third stage gives null, so the function is called for two roots at most.
        if (PNode* root = scene->getLayerRoot(i)) {
            luaCallWithShaderValues(L, root, function);
            luaCheckStillLive(L, &g_CGameSceneClassInfo, 1, scene);
        }
    }
}

void sceneSetTextureOnShader(CGameScene* scene, const char* shaderName, const char* parameterName, CTexture2* texture)
{
    scene->getLayerRoot(0);
    for (int32_t i = 0; i < CGameScene::kStageCount; ++i) {
        if (PNode* root = scene->getLayerRoot(i))
            setTextureOnShaderInSubtree(root, shaderName, parameterName, texture);
    }
}

// The nodes are gathered before the first call, so what the function does
// to the database cannot pull the walk from under it.
void sceneForEachNode(CGameScene* scene, lua_State* L, paLuaFunction function)
{
    PDatabase* database = sceneDatabase(scene->getSceneAsset());
    if (!database)
        return;
    // The table holds name and node by turns: two nodes fill slots 1 to 4 and count ends at 4, so
    // the calling loop runs for i = 1 and 3.
    lua_newtable(L);
    const int nodes = lua_gettop(L);
    int count = 0;
    PDatabase::ObjectIterator it;
    for (PObject* object = it.begin(database, &PTypes::NODE); object; object = it.next()) {
        auto* node = static_cast<PNode*>(object);
        // An empty nickname counts as none: the id is used instead, and an empty string if there
        // is no id either.
        const char* name = node->getNickname() && node->getNickname()[0] ? node->getNickname() : node->getId();
        lua_pushstring(L, name ? name : "");
        lua_rawseti(L, nodes, ++count);
        luaPushNode(L, node);
        lua_rawseti(L, nodes, ++count);
    }
    for (int i = 1; i < count; i += 2) {
        function.push();
        lua_rawgeti(L, nodes, i);
        lua_rawgeti(L, nodes, i + 1);
        function.call(2, 0);
    }
    lua_settop(L, nodes - 1);
}

// The midpoint of the bounds of what lies under the child container: x from -2 to 6 gives (-2 + 6)
// * 0.5 = 2. Without an asset both corners stay 0, and so does the centre.
vec3 sceneGetCentre(CGameScene* scene)
{
    float minimum[3] = {0, 0, 0};
    float maximum[3] = {0, 0, 0};
    if (paSceneAsset* asset = scene->getSceneAsset())
        computeWorldBounds(asset->getChildContainer(), minimum, maximum);
    return vec3((minimum[0] + maximum[0]) * 0.5f, (minimum[1] + maximum[1]) * 0.5f, (minimum[2] + maximum[2]) * 0.5f);
}

void sceneSetStage(CGameScene* scene, CModel* model, const char* stageName)
{
    scene->setStage(model, stageName);
}

// The lock is tested before anything is made. The new scene needs no owner here: its constructor
// registers it as the asset's listener, and deleteWithScene deletes it. A null from createScene is
// passed on.
CGameScene* createSceneForScript(paAssetManager* manager, lua_State* L, paAssetNotifier* notifier,
                                 CJobManager* jobs, const char* name)
{
    if (manager->isLockedDown())
        luaL_error(L, "createScene: asset manager \"%s\" is locked down; \"%s\" is not made",
                   manager->getManagerName().c_str(), name);
    paSceneAsset* scene = createScene(manager, name);
    return scene ? new CGameScene(scene, notifier, jobs) : nullptr;
}

} // namespace

// The registrations this class builds on run first: two are its bases, and paAssetManager is
// continued below with methods that make scenes and models.
void luaRegisterCGameScene(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIScenegraphNotifierRegistration);
    luaRunClassRegistration(scope, g_CIAssetRegistration);
    luaRunClassRegistration(scope, g_CAssetManagerRegistration);
    luaRunClassRegistration(scope, g_CAssetNotifierRegistration);
    luaRunClassRegistration(scope, g_CDatabaseRegistration);
    luaRunClassRegistration(scope, g_CModelRegistration);
    luaBeginClass<CGameScene, CIScenegraphNotifier>(scope, "CGameScene")
        .addBase<CIAsset>()
        .method("setMatrixCount", &sceneSetMatrixCount)
        .method("isLoaded", &sceneIsLoaded)
        .method("unloadScene", &CGameScene::unloadScene)
        .method("dataBlockDiagnostic", &sceneDataBlockDiagnostic)
        .method("addShaderSwapWith", &sceneAddShaderSwapWith)
        .method("addShaderCloneWith", &sceneAddShaderCloneWith)
        .method("updateMatrixManager", &sceneUpdateMatrixManager)
        .method("updateSkinNodesAndBoundingBoxes", &sceneUpdateSkinNodes)
        .method("setStage", &sceneSetStage)
        .method("setShaderValues", &sceneSetShaderValues)
        .method("setTextureOnShader", &sceneSetTextureOnShader)
        .method("forEachNode", &sceneForEachNode)
        .method("getCentre", &sceneGetCentre);
    luaContinueClass<paAssetManager>(scope)
        .method("createScene", &createSceneForScript)
        .method("loadModel", &luaLoadModel)
        .method("instanceModel", &luaInstanceModel);
}
