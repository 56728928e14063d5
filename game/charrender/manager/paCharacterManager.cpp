/*
 * Streams character model components through a queue of requests and exposes the manager to Lua.
 * requestComponent locks the model's vertex data, queues a request and passes it to kick, which
 * checks the file sizes against the model's storage and starts the reads and texture loads.
 * Nothing finishes until update is called: it polls the queue and hands failed or ready requests
 * to complete, which builds the component, removes the request and unlocks the model once no
 * request for it remains. wait repeats update up to a deadline, while dispose discards the queue
 * after its reads have ended.
 */
#include "game/charrender/manager/paCharacterManager.h"

#include "engine/asset/base/CAssetLoadMonitor.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/sceneasset/characters/paCharacterShaderSet.h"
#include "engine/sceneasset/marks/CSoftPunchThroughStage.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/charrender/model/CCharacterModelPool.h"
#include "platform/sys/thread.h"

#include <cstdio>

namespace {

// Size of the file name buffer, terminating zero included, so a longer name is cut to 259
// characters.
constexpr int32_t kNameBytes = 260;

// The null test has to come first because the second test reads the first character.
bool hasName(const paString& name) { return !name.isNull() && name.c_str()[0] != 0; }

// Appends a file suffix to a base name: "%s.vbo" with "head" gives "head.vbo".
paString formatName(const char* format, const paString& base)
{
    char text[kNameBytes];
    snprintf(text, sizeof text, format, base.c_str());
    return paString::fromCString(text);
}

// A request without a source counts as cancelled here. poll and dropQueue test the source
// themselves first, because to them a missing read means there is nothing to wait for.
int32_t readStatus(const paBlobRequest& read)
{
    return read.source ? read.source->getStatus(read.token) : kBlobCancelled;
}

// Turns the counter's milliseconds into the seconds that wait compares with kWaitSeconds: 2500 ms
// becomes 2.5.
double defaultWaitClock() { return countsToMilliseconds(readPerformanceCounter()) / 1000.0; }
double (*s_waitClock)() = defaultWaitClock;

} // namespace

// Frees the indices of a request that ended without a build. After a build the pointer is null,
// since complete has passed the buffer to the model.
paCharacterComponentRequest::~paCharacterComponentRequest() { paFree(indexBuffer); }

paCharacterManager::paCharacterManager(const Services& services)
    : m_monitor(services.monitor), m_blobs(services.blobs), m_textures(services.textures), m_pool(services.pool)
{
    // The monitor keeps a pointer to this object, so dispose has to unregister it before anything
    // else is torn down.
    if (m_monitor)
        m_monitor->registerSource(this);
    m_shaderSet = new paCharacterShaderSet(services.graphicsSettings, services.assets, services.textures,
                                           services.shadowStage, services.softPunchThroughStage);
    // A pad that fails to start does not stop construction; components without blend shapes can
    // still be streamed.
    if (!m_scratchPad.init(kScratchBytes, kBlendSlotBytes, kBlendSlots, kBlendEntries, services.blobs, services.jobs))
        paLogLine("paCharacterManager: no blend-shape scratch pad; blend shapes will be refused");
}

paCharacterManager::~paCharacterManager()
{
    // Does nothing when dispose has already been called, so an explicit dispose followed by
    // destruction is fine.
    dispose();
}

void paCharacterManager::dropQueue()
{
    // The reader may still be writing into a request's model or index buffer.
    for (int32_t i = 0; i < m_queue.getCount(); ++i) {
        paCharacterComponentRequest* request = m_queue[i];
        // The loop works on copies of the two read handles, which is enough because the status is
        // looked up through source and token. It blocks the calling thread until neither read is
        // in progress.
        for (const paBlobRequest& read : {request->componentRead, request->vertexRead})
            while (read.source && readStatus(read) == kBlobInProgress)
                plat::yieldThread();
        delete request;
        --m_inFlight;
    }
    m_queue.clear();
    // Requests dropped here do not pass through complete, which normally unlocks a model after its
    // last request, so the locks are given back in one go.
    for (int32_t i = 0; i < m_lockedModels.getCount(); ++i)
        m_lockedModels[i]->unlockVertexData();
    m_lockedModels.clear();
}

// The clock is shared by every manager, not kept per instance.
void paCharacterManager::setWaitClock(double (*clock)()) { s_waitClock = clock ? clock : defaultWaitClock; }

bool paCharacterManager::isQueued(const CCharacterModel* model, int32_t component) const
{
    for (int32_t i = 0; i < m_queue.getCount(); ++i)
        if (m_queue[i]->model == model && m_queue[i]->component == component)
            return true;
    return false;
}

// complete calls this after taking its own request out of the queue; before that the model would
// still count as busy.
bool paCharacterManager::isModelIdle(const CCharacterModel* model) const
{
    for (int32_t i = 0; i < m_queue.getCount(); ++i)
        if (m_queue[i]->model == model)
            return false;
    return true;
}

// Looks at the models this manager has locked, not at the queue.
bool paCharacterManager::isBeingStreamed(const CCharacterModel* model) const
{
    for (int32_t i = 0; i < m_lockedModels.getCount(); ++i)
        if (m_lockedModels[i] == model)
            return true;
    return false;
}

void paCharacterManager::requestComponent(CCharacterModel* model, int32_t component, const paString& baseName,
                                          const paString& texturePackBase, const paString& textureBase,
                                          ICharacterModelListener* listener, int32_t shadowFlags,
                                          const paBlendWeightMap* blendWeights, bool blendShapesOnly)
{
    // Valid components run from 0 to componentCount() - 1, so a model with 4 components accepts 0
    // to 3. A call turned away here leaves no queue entry, takes no lock and does not reach the
    // listener.
    if (m_disposed || !model || component < 0 || component >= model->componentCount()) {
        paLogLine("paCharacterManager: component %d not requested (%s)", component,
                  m_disposed ? "the manager is disposed" : "no such model component");
        return;
    }
    // Two requests for one component would read into the same storage at the same time.
    if (isQueued(model, component))
        paFatal("paCharacterManager: component %d of a model requested while its last request is queued", component);

    auto* request = new paCharacterComponentRequest();
    request->model = model;
    request->component = component;
    request->listener = listener;
    request->shadowFlags = shadowFlags;
    request->blendWeights = blendWeights;
    request->blendShapesOnly = blendShapesOnly;
    // A request for blend shapes only leaves these two names empty, and kick then skips both reads
    // because it tests the names.
    if (!blendShapesOnly && hasName(baseName)) {
        request->names[paCharacterComponentRequest::kComponentFile] = formatName("%s.modelcomponent", baseName);
        request->names[paCharacterComponentRequest::kVertexFile] = formatName("%s.vbo", baseName);
    }
    if (hasName(texturePackBase))
        request->names[paCharacterComponentRequest::kTexturePackFile] = formatName("%s.texpack", texturePackBase);
    if (hasName(textureBase))
        request->names[paCharacterComponentRequest::kTextureFile] = formatName("%s.texture", textureBase);
    // The blend shape file shares the component's base name and is needed by full and blend-only
    // requests alike, so this test ignores blendShapesOnly.
    if (blendWeights && hasName(baseName))
        request->names[paCharacterComponentRequest::kBlendShapeFile] = formatName("%s.blendshapes", baseName);

    // A model already locked, for instance by an earlier request for another component, is not
    // listed again. The lock has to precede kick, which reads vertices straight into the storage
    // that the locked model reports.
    if (!model->isLocked()) {
        *m_lockedModels.pushBack() = model;
        if (!model->lockVertexData())
            paLogLine("paCharacterManager: a model's vertex data could not be locked");
    }
    *m_queue.pushBack() = request;
    // The request must be in the queue before this call, because a blend-only kick may run update,
    // which can complete and delete it at once.
    kick(*request);
}

// The requests carry on loading and still build their components; the build is simply given a null
// listener.
void paCharacterManager::forgetListener(const ICharacterModelListener* listener)
{
    for (int32_t i = 0; i < m_queue.getCount(); ++i)
        if (m_queue[i]->listener == listener)
            m_queue[i]->listener = nullptr;
}

// Only marks the request. It stays queued until an update polls it as failed and complete removes
// it, so a refusal also goes through the code that unlocks the model.
void paCharacterManager::refuse(paCharacterComponentRequest& request, const char* why)
{
    paLogLine("paCharacterManager: component %d refused: %s", request.component, why);
    request.refused = true;
}

void paCharacterManager::kick(paCharacterComponentRequest& request)
{
    // Counted before the first early return, because complete subtracts one for refused requests
    // as well.
    ++m_inFlight;
    using R = paCharacterComponentRequest;
    CCharacterModel* model = request.model;
    const int32_t k = request.component;
    const paString& componentFile = request.names[R::kComponentFile];
    const paString& vertexFile = request.names[R::kVertexFile];
    // Each file has two parts with separate sizes. A component file may use only the first; in a
    // vertex file the first holds the indices and the second the vertices.
    uint32_t componentSizes[2] = {0, 0};
    uint32_t vertexSizes[2] = {0, 0};
    // The names come from the scripts' catalogue: one the packages lack
    // fails its request, not the program.
    if (hasName(componentFile) && !m_blobs->getSizes(componentFile.c_str(), componentSizes))
        return refuse(request, "the packages hold no such component file");
    if (hasName(vertexFile) && !m_blobs->getSizes(vertexFile.c_str(), vertexSizes))
        return refuse(request, "the packages hold no such vertex file");

    // The old component is unloaded only after both files were found, so a missing file leaves it
    // in place. A file that is found but too large is refused after the unload, so the old
    // component is gone by then.
    const CCharacterModel::Storage storage = model->getComponentStorage(k);
    if (!request.blendShapesOnly)
        model->unloadComponent(k);
    // Both reads go straight into the model's fixed regions: what does not
    // fit them is refused before anything is read.
    if (hasName(componentFile) && (componentSizes[0] > uint32_t(storage.mainSize) || componentSizes[1] != 0))
        return refuse(request, "the component file does not fit its main-memory budget");
    // Indices are 16 bits wide, so an odd byte count cannot be a whole number of them. The null
    // test on the vertex storage covers a model whose lock failed.
    if (hasName(vertexFile) &&
        (vertexSizes[0] % 2 != 0 || vertexSizes[1] > uint32_t(storage.vertexSize) || !storage.vertex))
        return refuse(request, "the vertex file's vertices do not fit the locked vertex budget");

    if (!request.blendShapesOnly && hasName(componentFile)) {
        request.componentBytes = int32_t(componentSizes[0]);
        // The read runs in the background and writes into the model's own memory, so that memory
        // must stay valid until the read has ended.
        request.componentRead = m_blobs->requestRead(componentFile.c_str(), storage.main, nullptr, false);
    }
    if (hasName(vertexFile)) {
        // 1200 bytes of indices give a count of 600.
        request.indexCount = int32_t(vertexSizes[0] / 2);
        // The two extra bytes keep the allocation above zero when the file has no indices.
        request.indexBuffer = static_cast<uint16_t*>(paAlloc(int32_t(vertexSizes[0]) + 2));
        request.vertexBytes = int32_t(vertexSizes[1]);
        // One read fills two places: the indices go to the temporary buffer, the vertices directly
        // to the model's locked storage.
        request.vertexRead = m_blobs->requestRead(vertexFile.c_str(), request.indexBuffer, storage.vertex, false);
    }
    if (hasName(request.names[R::kBlendShapeFile])) {
        if (!storage.vertex)
            return refuse(request, "blend shapes without locked vertex data");
        // The entry also receives the vertex read. For a blend-only request none was started, so
        // it gets an empty one and works on the vertices already in storage.
        request.blendEntry = m_scratchPad.acquireEntry(storage.vertex, storage.vertexSize,
                                                       request.names[R::kBlendShapeFile], request.blendWeights,
                                                       request.vertexRead);
        if (!request.blendEntry)
            return refuse(request, "no blend-shape entry is left");
    }
    // A blend-only request keeps the textures the component already has. Otherwise the slot's old
    // pack is released before the new one is loaded.
    if (!request.blendShapesOnly) {
        model->releaseSlotTexturePack(k);
        if (hasName(request.names[R::kTexturePackFile]))
            request.texturePack = m_textures->loadPack(request.names[R::kTexturePackFile].c_str());
        if (hasName(request.names[R::kTextureFile]))
            request.texture = m_textures->load(request.names[R::kTextureFile].c_str());
    }
    // Tries to finish a blend-only request within the same call when its shapes are already
    // applied. update may delete the request, so nothing may touch it afterwards.
    if (request.blendShapesOnly) {
        m_scratchPad.update();
        if (request.blendEntry && request.blendEntry->applied)
            update();
    }
}

// Both results false means the request is still waiting. Failure is decided first, so a refused
// request does not wait for textures or a skeleton.
void paCharacterManager::poll(const paCharacterComponentRequest& request, bool* failed, bool* ready) const
{
    // Each read is asked once: a read that ends between two questions must
    // not read as finished by one and not failed by the other.
    const int32_t component = request.componentRead.source ? readStatus(request.componentRead) : kBlobDone;
    // A read that was not started counts as done, so a component without a vertex file is not held
    // up.
    const int32_t vertex = request.vertexRead.source ? readStatus(request.vertexRead) : kBlobDone;
    *failed = request.refused || component == kBlobCancelled || vertex == kBlobCancelled;
    *ready = false;
    if (*failed || component == kBlobInProgress || vertex == kBlobInProgress)
        return;
    if (request.texturePack && request.texturePack->isLoading())
        return;
    if (request.texture && !request.texture->isLoaded())
        return;
    // The skeleton is required of every request, blend-only ones included; without one the request
    // stays queued.
    CCharacterSkeleton* skeleton = request.model->skeleton;
    if (!skeleton || !skeleton->isLoaded())
        return;
    *ready = !request.blendEntry || request.blendEntry->applied;
}

// The result tells update whether to stop: false for a failed request, which cost no build, lets
// it go on to the next entry.
bool paCharacterManager::complete(int32_t index, bool failed)
{
    paCharacterComponentRequest* request = m_queue[index];
    CCharacterModel* model = request->model;
    // The entry goes back to the pad whether the request failed or not.
    if (request->blendEntry) {
        m_scratchPad.releaseEntry(request->blendEntry);
        request->blendEntry = nullptr;
    }
    if (!request->blendShapesOnly && !failed) {
        model->buildComponent(request->component, m_shaderSet, request->texturePack, request->texture,
                              request->listener, request->shadowFlags, m_textures, request->indexBuffer,
                              request->indexCount, request->componentBytes, request->vertexBytes);
        request->indexBuffer = nullptr; // the model's now
    }
    // The last entry fills the gap, so order is not kept: removing index 1 from A, B, C, D leaves
    // A, D, C.
    m_queue[index] = m_queue[m_queue.getCount() - 1];
    m_queue.removeAt(m_queue.getCount() - 1);
    delete request;
    // Tested after the removal, so the model stays locked only while other requests for it remain.
    if (isModelIdle(model)) {
        for (int32_t i = 0; i < m_lockedModels.getCount(); ++i)
            if (m_lockedModels[i] == model) {
                m_lockedModels.removeAt(i);
                break;
            }
        model->unlockVertexData();
    }
    --m_inFlight;
    return !failed;
}

// Has to be called regularly, since finished reads and blends are noticed only here.
void paCharacterManager::update()
{
    if (m_disposed)
        return;
    // Runs before the polling, so shapes it marks as applied can let their request complete in
    // this same call.
    m_scratchPad.update();
    if (m_pool)
        m_pool->update();
    // Most recently queued first; one completion that did not fail a call,
    // so a frame never builds more than one component.
    for (int32_t i = m_queue.getCount() - 1; i >= 0; --i) {
        if (i >= m_queue.getCount())
            continue;
        bool failed = false;
        bool ready = false;
        poll(*m_queue[i], &failed, &ready);
        if (!failed && !ready)
            continue;
        // After a failure the loop goes on downwards. If entry 1 of four fails, entry 3 moves into
        // its place; it was already polled in this pass and gets its next turn in the next update.
        if (complete(i, failed))
            break;
    }
}

void paCharacterManager::wait()
{
    // A request that can never be ready (a texture that never loads, a model
    // without a skeleton) must not hang the caller: it stays queued.
    const double deadline = s_waitClock() + kWaitSeconds;
    // Blend work in the pad keeps the loop going even when the queue is empty. A disposed manager
    // returns at once.
    while (!m_disposed && !(m_scratchPad.isIdle() && m_queue.getCount() == 0)) {
        update();
        // Requests may be waiting for textures, so the texture manager is driven here too.
        if (m_textures)
            m_textures->update();
        // Checked after the update, so pending work gets at least one pass even if the clock
        // jumps.
        if (s_waitClock() > deadline) {
            paLogLine("paCharacterManager: wait gave up after %g s with %d requests queued", kWaitSeconds,
                      m_queue.getCount());
            return;
        }
    }
}

void paCharacterManager::clearBlendshapeScratchpad()
{
    // The call in the condition does the work; the loop ends when evictOne finds nothing more to
    // evict.
    while (m_scratchPad.evictOne()) {
    }
}

void paCharacterManager::dispose()
{
    if (m_disposed)
        return;
    if (m_monitor)
        m_monitor->unregisterSource(this);
    // What is still queued is dropped first, once its reads are over: nothing
    // builds after a dispose and the models go back unlocked. The pad's
    // entries go with its pools.
    for (int32_t i = 0; i < m_queue.getCount(); ++i)
        m_queue[i]->blendEntry = nullptr;
    dropQueue();
    // Must follow dropQueue: until then reads may be writing into the models' memory and their
    // vertex data may be locked.
    if (m_pool)
        m_pool->releaseAll();
    m_pool = nullptr;
    if (m_shaderSet) {
        m_shaderSet->release();
        delete m_shaderSet;
        m_shaderSet = nullptr;
    }
    m_scratchPad.dispose();
    m_disposed = true;
}

// ---------------------------------------------------------------- Lua class "CCharacterManager"

paLuaClassInfo g_CCharacterManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCharacterManager, g_CCharacterManagerRegistration);

namespace {

using C = paCharacterManager;

// The bound object at table[key] (raw), of its class: null when absent; a
// Lua error for one of another class, or when a required one is absent.
// The bound object at table[key] (raw), of its class: null when absent; a
// Lua error for one of another class, or when a required one is absent.
// What it names is kept with the manager's userdata in slot `slot`: the
// manager borrows it for life.
template <class T>
T* managerField(lua_State* L, int table, int holder, int slot, const char* key, bool required)
{
    // The raw lookup bypasses metamethods, so the field must be in the table itself.
    lua_pushstring(L, key);
    lua_rawget(L, table);
    T* object = nullptr;
    if (!lua_isnil(L, -1)) {
        if (!lua_isuserdata(L, -1))
            luaL_error(L, "CCharacterManager: \"%s\" is not a bound object", key);
        // The value was just pushed, so its index is the top of the stack.
        object = luaCheckArgument<T*>(L, lua_gettop(L));
    }
    if (!object && required)
        luaL_error(L, "CCharacterManager: the table needs \"%s\"", key);
    // Must come before the pop, because it refers to the value by its stack position.
    if (object)
        luaKeepWith(L, holder, slot, lua_gettop(L));
    lua_pop(L, 1);
    return object;
}

// Hand-written: every field is read and checked before anything is made,
// so a script's mistake is a Lua error.
void constructManager(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    // Read before anything is pushed, while the new instance is still on top of the stack.
    const int instance = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TTABLE);
    C::Services services;
    // Each field has its own slot number from 1 to 9, so that one kept reference does not replace
    // another.
    services.monitor = managerField<CAssetLoadMonitor>(L, 2, instance, 1, "assetLoadMonitor", true);
    services.assets = managerField<paAssetManager>(L, 2, instance, 2, "assetManager", true);
    services.blobs = managerField<CBlobManager>(L, 2, instance, 3, "blobManager", true);
    services.textures = managerField<paTextureManager>(L, 2, instance, 4, "textureManager", true);
    services.jobs = managerField<CJobManager>(L, 2, instance, 5, "jobManager", true);
    services.graphicsSettings = managerField<CGraphicsSettings>(L, 2, instance, 6, "graphicsSettings", true);
    services.pool = managerField<CCharacterModelPool>(L, 2, instance, 7, "characterModelPool", true);
    // The two stages may be left out and are then null, but a value of the wrong class is still an
    // error.
    services.shadowStage = managerField<CShadowStage>(L, 2, instance, 8, "shadowStage", false);
    services.softPunchThroughStage =
        managerField<CSoftPunchThroughStage>(L, 2, instance, 9, "softPunchthroughStage", false);
    ::new (storage) C(services);
    // Follows the construction, so a Lua error raised while reading the fields leaves no half-made
    // object marked as owned.
    luaMarkInstanceOwned(L, instance);
}

void managerDispose(C& c) { c.dispose(); }
bool managerCanDispose(C& c) { return c.canDispose(); }
bool managerIsDisposed(const C& c) { return c.isDisposed(); }
// A null model gives false, since requestComponent lets none into the list of locked models.
bool managerIsBeingStreamed(const C& c, CCharacterModel* model) { return c.isBeingStreamed(model); }
bool managerHasPendingLoads(const C& c) { return c.hasPendingLoads(); }
void managerUpdate(C& c) { c.update(); }
void managerWait(C& c) { c.wait(); }
void managerClearScratchpad(C& c) { c.clearBlendshapeScratchpad(); }

} // namespace

void luaRegisterCCharacterManager(paLuaTableScope& scope)
{
    // requestComponent is not among the bound methods: through this class a script can drive, wait
    // for or dispose the queue, but not add to it.
    luaBeginClass<C>(scope, "CCharacterManager")
        .ownedConstructor(constructManager, 1)
        .method("dispose", &managerDispose)
        .method("canDispose", &managerCanDispose)
        .method("isDisposed", &managerIsDisposed)
        .method("isBeingStreamed", &managerIsBeingStreamed)
        .method("hasPendingLoads", &managerHasPendingLoads)
        .method("update", &managerUpdate)
        .method("wait", &managerWait)
        .method("clearBlendshapeScratchpad", &managerClearScratchpad);
}
