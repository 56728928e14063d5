/*
 * Runs light map bakes a few passes at a time on the GPU task service and reports each finished
 * one to a script. The baker holds the options, the scene link and the callback, and the task it
 * owns holds the mode, the sun and the pass counters. initialBake has to come first, then rebake
 * chooses a mode, resets the counters and queues the task. A pass count of 0 tells execute to set
 * up a new bake, and onDequeued decides whether the task goes back on the queue. The Lua bindings
 * at the end check their arguments and forward to the same methods.
 */
#include "engine/sceneasset/shadows/CShadowBaker.h"

#include "engine/core/base/paLog.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/gpu/CAppGpuTaskService.h"
#include "engine/render/gpu/CGpuTask.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/shadows/CShadowStage.h"

#include <cmath>

// The bake spread over frames: each run draws up to its passes per frame,
// and the run after the last pass composites once the wipe covers the
// screen. The service takes the task out after every run; after-run (its
// onDequeued) queues it again until the bake, and the sun bake that follows
// a seed step or an ambient-occlusion bake, are done.
class CShadowBakeTask final : public CGpuTask {
public:
    explicit CShadowBakeTask(CShadowBaker* baker) : CGpuTask(CShadowBaker::kTaskCost), m_baker(baker) {}
    // Retired keeps onDequeued from queueing a task that is being destroyed. The cancel reaches
    // back into the baker, so the baker has to be alive here.
    ~CShadowBakeTask() override
    {
        if (isQueued() && m_service) {
            mode = BakeMode::Retired;
            cancel(m_service);
        }
    }

    void execute(CRenderInterface*) override;
    void onCancelled() override { m_baker->releaseTargets(); }
    void onQueued(CAppGpuTaskService* service) override { m_service = service; }
    void onDequeued(CAppGpuTaskService* service) override;

    // With 40 passes, indices 0 to 39 draw, 40 means all are drawn but not yet composited, and 41
    // means finished. The early exits of execute set 1 and 0 to meet the same test.
    bool finished() const { return passIndex == passCount + 1; }

    vec3 direction{1.0f, 1.0f, 1.0f};
    float distance = 1.0f;
    int32_t tilesX = CShadowBaker::kSunTiles, tilesY = CShadowBaker::kSunTiles;
    int32_t passesPerFrame = 1;
    BakeMode mode = BakeMode::Sun;
    int32_t passIndex = 0;
    int32_t passCount = 0;

private:
    CShadowBaker* m_baker; // lifetime: the baker owns the task
    CAppGpuTaskService* m_service = nullptr; // lifetime: the service the task was last queued on
};

void CShadowBakeTask::execute(CRenderInterface*)
{
    CShadowBaker& b = *m_baker;
    CShadowStage* stage = b.m_stage.get();
    PRenderInterface* ri = b.m_renderInterface;
    if (!stage || !ri || !b.m_pool.get() || !b.library()) {
        // Nothing to draw with or into: the bake ends as aborted, so the
        // script still hears of it and the task stops.
        b.releaseTargets();
        passCount = 0;
        passIndex = 1;
        b.callBack(); // last: the script may end the baker and its task
        return;
    }
    if (stage->shadowDetail() <= 0) {
        b.finishFlat();
        passIndex = 1;
        passCount = 0;
        ri->resetRenderTargets();
        b.callBack();
        return;
    }
    // The set-up comes before beginBake, which needs its mode and record count. A bake that has no
    // passes and still waits for the wipe comes through here again on each run.
    if (passCount == 0) {
        switch (mode) {
        case BakeMode::AmbientOcclusion: b.setupAmbientOcclusion(1, 1, CShadowBaker::kAoDirections); break;
        case BakeMode::LightNodes: b.setupLightNodes(); break;
        case BakeMode::Sun: b.setupSun(direction, tilesX, tilesY); break;
        case BakeMode::SeedOnly: b.setupSeedOnly(); break;
        case BakeMode::Retired: break;
        }
        passCount = b.beginBake();
        passIndex = 0;
    }
    // The request is used up by the run that reads it. Moving passIndex to the end skips the
    // remaining passes, and the test below then finishes without waiting for the wipe. A request
    // made between bakes stays set and ends the next one.
    const bool aborted = b.abortBakeRequested;
    b.abortBakeRequested = false;
    if (aborted)
        passIndex = passCount;
    for (int32_t i = 0; i < passesPerFrame && passIndex < passCount; ++i) {
        b.renderBakePass(passIndex, passCount);
        ++passIndex;
    }
    const bool finishing = passIndex == passCount && (b.dontWaitForWipe || b.m_wipeCovered || aborted);
    if (finishing) {
        b.finishBake(aborted);
        passIndex = passCount + 1;
    }
    // Unbinds before the callback, so the script does not run with targets of the bake still
    // bound.
    ri->resetRenderTargets();
    if (finishing)
        b.callBack(); // last: the script may end the baker and its task
}

void CShadowBakeTask::onDequeued(CAppGpuTaskService* service)
{
    if (mode == BakeMode::Retired || !service)
        return;
    // A finished sun or light-node bake stops here. A seed step or an ambient occlusion bake goes
    // on to the sun with the direction already stored, unless rebakeAo asks for the occlusion
    // alone. Zeroing the counters makes the next run set up afresh.
    if (finished()) {
        if ((mode != BakeMode::AmbientOcclusion && mode != BakeMode::SeedOnly) || m_baker->rebakeAo)
            return;
        mode = BakeMode::Sun;
        passCount = 0;
        passIndex = 0;
    }
    service->queueTask(this);
}

// ---- the baker ---------------------------------------------------------------

CShadowBaker::CShadowBaker(int32_t recordCapacity, PRenderInterface* renderInterface, CPostProcessing* postProcessing,
                           CRendertargetPool* pool, CShadowStage* stage)
    : m_renderInterface(renderInterface), m_task(std::make_unique<CShadowBakeTask>(this)),
      m_records(size_t(recordCapacity > 0 ? recordCapacity : 0)),
      m_recordLights(size_t(recordCapacity > 0 ? recordCapacity : 0), nullptr)
{
    m_postProcessing.reset(postProcessing);
    m_pool.reset(pool);
    m_stage.reset(stage);
    // The order has to match the list indices, such as kDepthTexture and kClmMap, that the passes
    // write through. Type and format decide which setter prepareScene uses to seed a slot; the
    // slots themselves are filled there.
    static const ParameterList kLists[kListCount] = {
        {"depthTexture", 5, 37, {}},     {"clm_map", 5, 37, {}},           {"LightModelViewProj", 0, 30, {}},
        {"ShadowBias", 0, 0, {}},        {"LightmapScaleOffset", 0, 3, {}}, {"ShadowDirection", 0, 3, {}},
        {"ShadowAngleFactors", 0, 3, {}}, {"ShadowAttenFactors", 0, 3, {}}, {"ShadowPosition", 0, 3, {}},
        {"ShadowTint", 0, 3, {}},        {"ShadowColor", 0, 3, {}},
    };
    for (int32_t i = 0; i < kListCount; ++i) {
        m_lists[i].name = kLists[i].name;
        m_lists[i].type = kLists[i].type;
        m_lists[i].format = kLists[i].format;
    }
    // Gives the pass counts usable values before the first beginBake sets them again.
    setQuality(1);
}

CShadowBaker::~CShadowBaker() { dispose(); }

// A null m_task marks the baker as disposed: a second call returns at once, and the other methods
// test it before they act.
void CShadowBaker::dispose()
{
    if (!m_task)
        return;
    // Retired first: taking it off the service must not queue it again;
    // the cancel gives back the targets of a bake in progress.
    m_task->mode = BakeMode::Retired;
    if (m_service && m_task->isQueued())
        m_task->cancel(m_service);
    releaseTargets();
    m_task.reset();
    deregisterFromScene();
    m_bakeInstances.clear();
    m_bakeList.clear();
    for (ParameterList& list : m_lists)
        list.slots.clear();
    m_records.clear();
    m_recordLights.clear();
    m_recordCount = 0;
    m_callback = nullptr;
    m_callbackUser = nullptr;
    if (m_luaCallback.isValid()) {
        // Releasing the reference needs a current Lua state, which is set just for this scope.
        const paLuaCurrentState current(luaThreadToCallOn(m_luaState));
        m_luaCallback.release();
    }
}

bool CShadowBaker::done() const { return m_task && m_task->isDone(); }

// True from the moment the last pass is drawn, even if the composite still waits for the wipe, and
// also before a bake starts, when both counters are 0.
bool CShadowBaker::readyToProceed() const { return m_task && m_task->passIndex >= m_task->passCount; }

BakeMode CShadowBaker::taskMode() const { return m_task ? m_task->mode : BakeMode::Retired; }
int32_t CShadowBaker::passIndex() const { return m_task ? m_task->passIndex : 0; }
int32_t CShadowBaker::passCount() const { return m_task ? m_task->passCount : 0; }
int32_t CShadowBaker::passesPerFrame() const { return m_task ? m_task->passesPerFrame : 0; }
CGpuTask* CShadowBaker::task() const { return m_task.get(); }

const vec3& CShadowBaker::sunDirection() const
{
    // Static, so the returned reference stays valid after the task is gone.
    static const vec3 kNone(0.0f, 0.0f, 0.0f);
    return m_task ? m_task->direction : kNone;
}

float CShadowBaker::sunDistance() const { return m_task ? m_task->distance : 0.0f; }

void CShadowBaker::initialBake(CAppGpuTaskService* service, const vec3& sun, Callback callback, void* user)
{
    if (!m_task || !service)
        return;
    fastBakePlease = true;
    m_callback = callback;
    m_callbackUser = user;
    m_service = service;
    // Direction and length are stored apart, and callBack multiplies them again: (0, 300, 400)
    // becomes (0, 0.6, 0.8) and 500, and the callback gets (0, 300, 400) back. A zero vector falls
    // back to straight up with distance 0.
    m_task->direction = safenormalize3(sun, vec3(0.0f, 1.0f, 0.0f));
    m_task->distance = length3(sun);
    m_task->passesPerFrame = kInitialPassesPerFrame;
    service->queueTask(m_task.get());
    m_task->mode = BakeMode::SeedOnly;
    // The first bake does not wait for a wipe.
    m_wipeCovered = true;
}

void CShadowBaker::rebake(const vec3& sun, bool fast)
{
    if (!m_task)
        return;
    if (!m_service) {
        // Only initialBake names the service to queue on.
        paLogLine("CShadowBaker: rebake before initialBake is ignored");
        return;
    }
    CShadowBakeTask& t = *m_task;
    fastBakePlease = fast;
    // At least one pass per run, since with 0 the bake would never advance.
    t.passesPerFrame = priorityBake ? std::max(1, priorityBakeSize) : 1;
    if (rebakeAo) {
        t.direction = safenormalize3(sun, vec3(0.0f, 1.0f, 0.0f));
        t.distance = length3(sun);
        t.mode = BakeMode::AmbientOcclusion;
    } else {
        if ((sun.x == 0.0f && sun.y == 0.0f && sun.z == 0.0f) || animateHack) {
            const vec3& d = t.direction;
            // A zero sun or animateHack moves the stored direction a step instead: (0, 1, 0)
            // becomes (0, 0.89, 0.1), or about (0, 0.994, 0.112) once normalised. Repeated calls
            // swing the sun over towards +z, and below a height of 0.09 it starts again on the -z
            // side.
            t.direction = safenormalize3(vec3(0.9f * d.x, 0.9f * d.y - 0.01f, 0.9f * d.z + 0.1f), vec3(0.0f, 1.0f, 0.0f));
            if (t.direction.y < 0.09f)
                t.direction = vec3(0.0f, 1.0f, -1.0f);
        } else {
            t.direction = safenormalize3(sun, vec3(0.0f, 1.0f, 0.0f));
            // A vector with no component above 1 counts as a bare direction and keeps the stored
            // distance.
            if (sun.x > 1.0f || sun.y > 1.0f || sun.z > 1.0f)
                t.distance = length3(sun);
        }
        if (forceNight || t.direction.y <= 0.0f) {
            t.mode = BakeMode::LightNodes;
            return;
        }
        t.mode = BakeMode::Sun;
    }
    // A bake cut short gives its targets back before the next one takes them.
    releaseTargets();
    // A bake cut short here starts over with the new mode, and its own callback is not made.
    t.passIndex = 0;
    t.passCount = 0;
    m_service->queueTask(&t);
}

// The sun colour and the occlusion scale are read at each light pass, so a change during a bake
// reaches only the passes still to come. The minimum is read once, in beginBake.
void CShadowBaker::setBakeColors(const vec4& sunShadowColour, float minAO, float aoScale)
{
    sunShadowColor = sunShadowColour;
    minAOValue = minAO;
    aoScaleFactor = aoScale;
}

void CShadowBaker::registerWithScene(CGameScene* scene)
{
    if (!scene || !m_task)
        return;
    // A baker serves one scene at a time, so the camera and filter type of the old one are given
    // back first.
    deregisterFromScene();
    m_scene.reset(scene);
    PTransformCache* cache = scene->getTransformCache();
    // With -1, prepareScene gathers no nodes.
    m_nodeClass = cache ? cache->addFilterType(&PTypes::RENDERNODE) : -1;
    if (PNode* root = scene->getLayerRoot(0))
        m_bakeCamera = createSimpleCamera(root, 0.0f, 0.0f, 0.0f);
}

void CShadowBaker::deregisterFromScene()
{
    CGameScene* scene = m_scene.get();
    // If the scene is already gone, the camera pointer is only dropped and not followed.
    if (scene) {
        if (m_bakeCamera)
            if (PNode* parent = m_bakeCamera->getParent())
                parent->removeChild(m_bakeCamera);
        // The classifier bit goes back, so a scene registered again does
        // not run the cache out of its eight.
        if (PTransformCache* cache = scene->getTransformCache(); cache && m_nodeClass >= 0)
            cache->removeFilterType(m_nodeClass);
    }
    m_bakeCamera = nullptr;
    m_nodeClass = -1;
    m_scene.reset(nullptr);
}

void CShadowBaker::callBack()
{
    if (!m_task)
        return;
    const vec3 sun = m_task->direction * m_task->distance;
    if (m_callback)
        m_callback(m_callbackUser, sun, bakedLightMap());
}

void CShadowBaker::setLuaCallback(lua_State* L, int index)
{
    // Keeps the main thread rather than L, which may be a coroutine that no longer exists when the
    // bake ends.
    m_luaState = luaServedMainThread();
    m_luaCallback.release();
    m_luaCallback = paLuaRef(L, index);
}

// ---- Lua ------------------------------------------------------------------------

namespace {

// A bake's callback into the script: errors go to the Lua host, the baker
// carries on.
void callLua(void* user, const vec3& sun, CTexture2* lightMap)
{
    auto* baker = static_cast<CShadowBaker*>(user);
    baker->callLuaCallback(sun, lightMap);
}

} // namespace

void CShadowBaker::callLuaCallback(const vec3& sun, CTexture2* lightMap)
{
    if (!m_luaCallback.isValid())
        return;
    lua_State* L = luaThreadToCallOn(m_luaState);
    const paLuaCurrentState current(L);
    // The stack height is noted before the function and its four arguments are pushed, and
    // restored at the end, so a failed call leaves nothing behind on the script's stack.
    const int top = lua_gettop(L);
    m_luaCallback.push(L);
    const int function = lua_gettop(L);
    lua_pushnumber(L, sun.x);
    lua_pushnumber(L, sun.y);
    lua_pushnumber(L, sun.z);
    luaPushValue<CTexture2*>(L, lightMap);
    paLuaFunction(L, function).pcall(4, 0);
    lua_settop(L, top);
}

namespace {

using B = CShadowBaker;

// The constructor checks what scripts hand it: a bad argument is a Lua
// error, never a stop.
void constructBaker(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const lua_Integer capacity = luaL_checkinteger(L, 2);
    // luaL_error does not return, so the code after each check may rely on the value. The range is
    // tested before the cast to int32_t, and the baker is built only after all checks have passed.
    if (capacity < 1 || capacity > 65536)
        luaL_error(L, "CShadowBaker: %d records is not a capacity (1 to 65536)", int(capacity));
    CRenderInterface* renderInterface = luaCheckArgument<CRenderInterface*>(L, 3);
    CPostProcessing* postProcessing = luaCheckArgument<CPostProcessing*>(L, 4);
    CRendertargetPool* pool = luaCheckArgument<CRendertargetPool*>(L, 5);
    CShadowStage* stage = luaCheckArgument<CShadowStage*>(L, 6);
    if (!renderInterface || !renderInterface->getBackEnd())
        luaL_error(L, "CShadowBaker: no render interface");
    if (!postProcessing || !pool || !stage)
        luaL_error(L, "CShadowBaker: the post-processing, pool and shadow stage are all needed");
    ::new (storage) CShadowBaker(int32_t(capacity), renderInterface->getBackEnd(), postProcessing, pool, stage);
    luaMarkInstanceOwned(L, instance);
}

void initialBakeFromLua(B& self, lua_State* L, CAppGpuTaskService* service, float x, float y, float z,
                        paLuaFunction callback)
{
    if (!service)
        luaL_error(L, "CShadowBaker.initialBake: no GPU task service");
    if (self.isDisposed())
        luaL_error(L, "CShadowBaker.initialBake: the baker is disposed");
    // The script function is stored before the bake is queued, and the baker passes itself as the
    // user pointer that callLua turns back into an object.
    self.setLuaCallback(callback.state(), callback.index());
    self.initialBake(service, vec3(x, y, z), &callLua, &self);
}

void rebakeFromLua(B& self, float x, float y, float z, bool fast) { self.rebake(vec3(x, y, z), fast); }
void registerFromLua(B& self, CGameScene* scene) { self.registerWithScene(scene); }
// The scene argument is optional and not read; the baker leaves the scene it is registered with.
void deregisterFromLua(B& self, paLuaOptional<CGameScene*>) { self.deregisterFromScene(); }
vec4 getSunShadowColor(const B& self) { return self.sunShadowColor; }
void setSunShadowColor(B& self, const vec4& colour) { self.sunShadowColor = colour; }
bool getAbortBake(const B& self) { return self.abortBakeRequested; }
void setAbortBake(B& self, bool abort) { self.abortBakeRequested = abort; }

} // namespace

paLuaClassInfo g_CShadowBakerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCShadowBaker, g_CShadowBakerRegistration);

// Options bound as fields are written straight into the baker and take effect when next read:
// priorityBakeSize at the next rebake, noSuperSampling at the next set-up, displayInProgress at
// the next record.
void luaRegisterCShadowBaker(paLuaTableScope& scope)
{
    luaBeginClass<B>(scope, "CShadowBaker")
        .ownedConstructor(constructBaker, 5)
        .method("dispose", &B::dispose)
        .method("done", &B::done)
        .method("readyToProceed", &B::readyToProceed)
        .method("initialBake", &initialBakeFromLua)
        .method("rebake", &rebakeFromLua)
        .method("setBakeColors", &B::setBakeColors)
        .method("registerWithScene", &registerFromLua)
        .method("deregisterFromScene", &deregisterFromLua)
        .property("sunShadowColor", &getSunShadowColor, &setSunShadowColor)
        .field("minAOValue", &B::minAOValue)
        .field("aoScaleFactor", &B::aoScaleFactor)
        .field("fastBakePlease", &B::fastBakePlease)
        .field("dontWaitForWipe", &B::dontWaitForWipe)
        .field("priorityBake", &B::priorityBake)
        .field("priorityBakeSize", &B::priorityBakeSize)
        .field("lowQualityBake", &B::lowQualityBake)
        .field("midQualityBake", &B::midQualityBake)
        .field("noSuperSampling", &B::noSuperSampling)
        .field("displayInProgress", &B::displayInProgress)
        .field("debugDraw", &B::debugDraw)
        .field("forceNight", &B::forceNight)
        .field("animateHack", &B::animateHack)
        .property("abortBake", &getAbortBake, &setAbortBake)
        .field("clearToWhite", &B::clearToWhite)
        .field("rebakeAo", &B::rebakeAo)
        .field("dbgPass", &B::dbgPass)
        .field("dbgPasses", &B::dbgPasses);
}
