/*
 * Keeps assets by name with reference counts and carries each new one from loading to ready.
 * addAsset starts the load and puts the asset in the finalize queue, processFinalize moves
 * finished ones to the binding queue, and processBinding makes them ready and tells the notifier.
 * The queue's reference travels with the asset from the first queue to the second, so callers may
 * drop theirs meanwhile. m_lock guards the map and the queues and stays held while asset steps and
 * notifier callbacks run. The Lua bindings at the end wrap the same calls for scripts.
 */
#include "engine/asset/paAssetManager.h"

#include "engine/asset/CBlobAsset.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/scene/objects/PDatabase.h"
#include "platform/sys/atomic.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread_id.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kAssetCapacity = 1024;
constexpr int32_t kAssetGrowth = 256;
constexpr int32_t kDeferredCapacity = 64;
constexpr int32_t kDeferredGrowth = 64;
// The owner's rounds while it waits.
constexpr double kWaitSliceSeconds = 0.1;

double nowSeconds()
{
    return Time::toSeconds(currentTimeMicroseconds());
}

bool budgetSpent(double seconds, double start)
{
    // A budget of 0 means no limit. With 0.1 and a start of 5.0 the budget is spent from 5.1 on;
    // the passes ask only between assets, so one slow step can overrun it.
    return seconds != 0 && nowSeconds() - start >= seconds;
}

void pumpOrSleep(paAssetManager::PumpFn pump, void* userData)
{
    // Without a pump the sleep keeps the waiting loops from spinning.
    if (pump)
        pump(userData);
    else
        plat::sleepMilliseconds(1);
}

} // namespace

// The constructing thread becomes the owner, the one that runs the finalize and binding passes
// itself when it waits.
paAssetManager::paAssetManager(const char* name, PRenderInterface* renderInterface, paTextureManager* textureManager,
                               paFileSystem* fileSystem, CBlobManager* blobSource, paAssetNotifier* notifier,
                               paAssetManager* parent)
    : m_ownerThread(plat::currentThreadId()), m_database(PDatabase::create(name, &m_databaseResult)),
      m_parent(parent), m_renderInterface(renderInterface), m_name(paString::fromCString(name)), m_lock(8000),
      m_assets(kAssetGrowth), m_finalize("Finalize"), m_binding("Binding"),
      m_deferred(kDeferredGrowth, kDeferredCapacity), m_textureManager(textureManager), m_fileSystem(fileSystem),
      m_blobSource(blobSource), m_notifier(notifier)
{
    m_assets.resizeStringKeys(kAssetCapacity);
}

paAssetManager::~paAssetManager()
{
    for (AssetSlot& slot : m_assets) {
        // Reference counts are not looked at here: whatever is still in the map is unloaded and
        // destroyed, and an asset that refuses ends the program.
        if (slot.asset->unload() != 1)
            paFatal("asset manager \"%s\": asset \"%s\" did not unload", m_name.c_str(), slot.name.c_str());
        slot.asset->destroy();
    }
    // A manager named like another database finds it and leaves it alone.
    if (m_databaseResult == kPOk)
        PDatabase::destroy(m_database);
    m_assets.freeStringKeys();
}

bool paAssetManager::isOwnerThread() const
{
    return plat::currentThreadId() == m_ownerThread;
}

// Callers hold m_lock. Both ways of adding come through here, so the lockdown and null checks
// cover them both.
CAssetBase* paAssetManager::registerAsset(const char* name, CAssetBase* asset)
{
    if (m_lockedDown)
        paFatal("asset manager \"%s\" is locked down: cannot add \"%s\"", m_name.c_str(), name ? name : "");
    if (!asset || !name)
        paFatal("asset manager \"%s\": null asset or name (\"%s\")", m_name.c_str(), name ? name : "");
    // This reference belongs to whoever adds the asset and is given back through releaseAsset.
    plat::interlockedIncrement(&asset->m_refCount);
    asset->setState(kAssetAdded);
    asset->m_manager = this;
    asset->m_assetName = paString::fromCString(name);
    // The part from the first '#' on only tells assets of one file apart: "a/b.dat#Blob" is the
    // asset name, "a/b.dat" the file name. Without a '#' the two are equal.
    const char* hash = strchr(name, '#');
    asset->m_fileName = hash ? paString::fromChars(name, int32_t(hash - name)) : asset->m_assetName;
    bool found;
    AssetSlot& slot = m_assets.slotAt(m_assets.insertStringKey(asset->m_assetName, &found));
    slot.asset = asset;
    return asset;
}

CAssetBase* paAssetManager::addAsset(const char* name, CAssetBase* asset)
{
    const plat::ScopedLock lock(m_lock);
    registerAsset(name, asset);
    plat::interlockedIncrement(&asset->m_refCount); // the queue's
    if (asset->startLoad() == 1) {
        asset->setState(kAssetLoading);
        m_finalize.add(asset);
    } else {
        asset->setState(kAssetFailed);
        // Gives back only the queue's reference. The caller's remains, so the asset returned below
        // is still alive and shows its failed state.
        releaseAsset(asset);
    }
    return asset;
}

CAssetBase* paAssetManager::addReadyAsset(const char* name, CAssetBase* asset)
{
    const plat::ScopedLock lock(m_lock);
    registerAsset(name, asset);
    asset->setState(kAssetReady);
    return asset;
}

// The parent is asked first, and its lock is free again before this manager's is taken. A hit adds
// a reference that the caller has to release. On null, heldBy tells an unknown name (null) from
// one held by an asset of another kind.
CAssetBase* paAssetManager::findAsset(const char* name, const paAssetKind& kind, const paAssetKind** heldBy)
{
    if (heldBy)
        *heldBy = nullptr;
    if (m_parent) {
        const paAssetKind* parentHeldBy = nullptr;
        if (CAssetBase* asset = m_parent->findAsset(name, kind, &parentHeldBy))
            return asset;
        // The parent's asset takes the name, whatever the child holds.
        if (parentHeldBy) {
            if (heldBy)
                *heldBy = parentHeldBy;
            return nullptr;
        }
    }
    const plat::ScopedLock lock(m_lock);
    const AssetSlot* slot = m_assets.find(paString::fromCString(name));
    if (!slot)
        return nullptr;
    const paAssetKind& held = slot->asset->getKind();
    // Kinds are compared by address, so each kind must be one single object.
    if (&held != &kind) {
        if (heldBy)
            *heldBy = &held;
        return nullptr;
    }
    plat::interlockedIncrement(&slot->asset->m_refCount);
    return slot->asset;
}

// Takes no reference and does not ask the parent; the pointer is good only while someone else
// keeps the asset alive.
CAssetBase* paAssetManager::peekAsset(const char* name)
{
    const plat::ScopedLock lock(m_lock);
    const AssetSlot* slot = m_assets.find(paString::fromCString(name));
    return slot ? slot->asset : nullptr;
}

void paAssetManager::forget(CAssetBase* asset)
{
    bool found;
    const int32_t index = m_assets.lookup(asset->m_assetName, &found);
    // The name may meanwhile belong to another asset, or to none after unloadAllAssets has emptied
    // the map, so only the asset's own slot is erased.
    if (found && m_assets.slotAt(index).asset == asset)
        m_assets.eraseStringKeySlot(index);
}

void paAssetManager::releaseAsset(CAssetBase* asset)
{
    // addAsset and the passes call this with m_lock already held, so the lock must let its holder
    // enter again.
    const plat::ScopedLock lock(m_lock);
    if (plat::interlockedDecrement(&asset->m_refCount) != 0)
        return;
    if (m_notifier)
        m_notifier->cancelled(asset);
    // A cancel callback may have taken the asset again.
    if (asset->m_refCount != 0)
        return;
    // An asset that does not unload stays in the map with a count of 0. findAsset can hand it out
    // again, and unloadAllAssets treats it as not held.
    if (asset->unload() == 1) {
        forget(asset);
        asset->destroy();
    }
}

void paAssetManager::processFinalize(double seconds)
{
    const plat::ScopedLock lock(m_lock);
    const double start = nowSeconds();
    if (!m_finalize.beginPass())
        return;
    while (!budgetSpent(seconds, start)) {
        CAssetBase* asset = m_finalize.take();
        if (!asset)
            return;
        int32_t answer = kAssetStepNotYet;
        // The state can already be failed before finalize is called; such an asset is dropped
        // without another step. In any state other than failed or loading it is retried.
        if (asset->getState() == kAssetFailed)
            answer = kAssetStepFailed;
        else if (asset->getState() == kAssetLoading)
            answer = asset->finalize();
        switch (answer) {
        case kAssetStepDone:
            m_finalize.countDown();
            // The queue's reference is not released here but passes on to the binding queue. The
            // state stays kAssetLoading, so waiters go on until binding is done.
            m_binding.add(asset);
            break;
        case kAssetStepFailed:
            asset->setState(kAssetFailed);
            m_finalize.countDown();
            // The queue's reference goes last: it may destroy the asset.
            releaseAsset(asset);
            break;
        case kAssetStepEndPass:
            m_finalize.countDown();
            return;
        default:
            m_finalize.retry(asset);
            break;
        }
    }
}

void paAssetManager::processBinding(double seconds)
{
    const plat::ScopedLock lock(m_lock);
    const double start = nowSeconds();
    if (!m_binding.beginPass())
        return;
    const paBindBudget budget{seconds, start};
    while (!budgetSpent(seconds, start)) {
        CAssetBase* asset = m_binding.take();
        if (!asset)
            return;
        const int32_t answer = asset->bind(budget, m_renderInterface);
        switch (answer) {
        case kAssetStepDone:
            // The state is set and onReady has run before the notifier is told, so its callbacks
            // see a ready asset.
            asset->setState(kAssetReady);
            asset->onReady();
            m_binding.countDown();
            if (m_notifier)
                m_notifier->loaded(asset);
            // Ends the queue's reference, taken in addAsset. If the callers have dropped theirs,
            // this destroys the asset, so nothing may touch it afterwards.
            releaseAsset(asset);
            break;
        case kAssetStepFailed:
            asset->setState(kAssetFailed);
            m_binding.countDown();
            releaseAsset(asset);
            break;
        case kAssetStepEndPass:
            m_binding.countDown();
            releaseAsset(asset);
            return;
        default:
            m_binding.retry(asset);
            break;
        }
    }
}

// The caller needs a reference of its own: the state is read again after each round, and the
// passes may release the queue's. It returns for failed assets as well as ready ones, so the state
// has to be checked afterwards.
void paAssetManager::waitForAsset(CAssetBase* asset, PumpFn pump, void* userData)
{
    const bool owner = isOwnerThread();
    while (asset->getState() <= kAssetLoading) {
        // Only the owner drives the queues. Any other thread just polls and depends on the owner
        // running the passes, so it must not hold m_lock here.
        if (owner) {
            processFinalize(kWaitSliceSeconds);
            processBinding(kWaitSliceSeconds);
        }
        pumpOrSleep(pump, userData);
    }
}

bool paAssetManager::hasPendingWorkLocked() const
{
    return m_finalize.getCount() != 0 || !m_binding.isEmpty() || m_deferred.getCount() != 0;
}

bool paAssetManager::hasPendingWork()
{
    const plat::ScopedLock lock(m_lock);
    return hasPendingWorkLocked();
}

void paAssetManager::waitForAll(PumpFn pump, void* userData)
{
    if (isOwnerThread()) {
        while (hasPendingWork()) {
            processFinalize(kWaitSliceSeconds);
            processBinding(kWaitSliceSeconds);
            pumpOrSleep(pump, userData);
        }
        return;
    }
    for (;;) {
        // A busy lock keeps the last answer rather than blocking the owner.
        if (m_lock.tryEnter()) {
            m_lastPending = hasPendingWorkLocked();
            m_lock.leave();
        }
        if (!m_lastPending)
            return;
        pumpOrSleep(pump, userData);
    }
}

bool paAssetManager::unloadAllAssets(bool force, bool keepNativeHeld)
{
    // Both queues are drained first, so that neither still points to an asset destroyed below.
    waitForAll(nullptr, nullptr);
    const plat::ScopedLock lock(m_lock);
    bool allUnloaded = true;
    paGrowArray<CAssetBase*> doomed(-1, m_assets.getCount() > 0 ? m_assets.getCount() : 1);
    for (AssetSlot& slot : m_assets) {
        CAssetBase* asset = slot.asset;
        const int32_t references = asset->m_refCount;
        const bool held = references != 0;
        // Without force, any reference keeps an asset. With force and keepNativeHeld, one is kept
        // when native code shares it: 3 references of which 2 are the scripts' leave 1 native,
        // while 2 of 2 are destroyed.
        if (held && (!force || (keepNativeHeld && references != asset->m_scriptReferences))) {
            allUnloaded = false;
            continue;
        }
        CAssetBase** cell = doomed.pushBack();
        if (!cell)
            paFatal("asset manager \"%s\" cannot list its assets", m_name.c_str());
        *cell = asset;
    }
    m_assets.clearStringKeys();
    // Callbacks still waiting on a destroyed asset run their cancel path, so
    // none is left behind keyed by a dead address. The map is already empty:
    // what a callback adds is kept.
    for (CAssetBase* asset : doomed) {
        if (asset->m_refCount != 0 && m_notifier)
            m_notifier->cancelled(asset);
        // Destroyed directly and not through releaseAsset, since with force the count may still be
        // above 0.
        asset->destroy();
    }
    return allUnloaded;
}

bool paAssetManager::unloadAll(bool force)
{
    return unloadAllAssets(force, false);
}

bool paAssetManager::unloadAllForScript(bool force)
{
    return unloadAllAssets(force, true);
}

CBlobAsset* paAssetManager::blobAsset(const char* name, bool mayAdd, const paAssetKind** heldBy)
{
    static const char kSuffix[] = "#Blob";
    const size_t length = strlen(name);
    // sizeof kSuffix counts the terminator: "ui" needs 2 + 6 = 8 bytes for "ui#Blob".
    char* key = static_cast<char*>(paAlloc(int32_t(length + sizeof kSuffix)));
    memcpy(key, name, length);
    memcpy(key + length, kSuffix, sizeof kSuffix);
    const paAssetKind* held = nullptr;
    CBlobAsset* asset = findAssetOf<CBlobAsset>(key, &held);
    // A name held by another kind is not added over; the caller gets null and the kind that holds
    // it.
    if (!asset && !held && mayAdd) {
        asset = new CBlobAsset();
        addAsset(key, asset);
    }
    paFree(key);
    if (heldBy)
        *heldBy = held;
    return asset;
}

CBlobAsset* paAssetManager::getBlobAsset(const char* name, const paAssetKind** heldBy)
{
    return blobAsset(name, true, heldBy);
}

CBlobAsset* paAssetManager::findBlobAsset(const char* name)
{
    return blobAsset(name, false, nullptr);
}

int32_t paAssetManager::getPendingCount()
{
    const plat::ScopedLock lock(m_lock);
    // All three counts are read under one lock, so an asset moving from finalize to binding is
    // counted once.
    return m_finalize.getCount() + m_binding.getCount() + m_deferred.getCount();
}

void paAssetManager::printPending() {}

void paAssetManager::stop() {}

const char* paAssetManager::getName()
{
    return "paAssetManager";
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CAssetManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAssetManager, g_CAssetManagerRegistration);

namespace {

// A script's update gets a fixed slice.
constexpr double kScriptUpdateSeconds = 0.02;

// Runs the finalize pass only. Assets become ready in renderThreadBind, so a script has to call
// both.
void update(paAssetManager* manager)
{
    manager->processFinalize(kScriptUpdateSeconds);
}

// A pass ends whatever the budget, so only a budget that is no number of
// seconds at all (NaN, negative) is refused; a huge one means no limit.
void renderThreadBind(paAssetManager* manager, lua_State* L, double seconds)
{
    // Written as a negated >= because NaN fails every comparison; seconds < 0 would let it
    // through.
    if (!(seconds >= 0))
        luaL_argerror(L, 2, "a budget of 0 or more seconds");
    manager->processBinding(seconds);
}

// Blocks until no work is pending; on the owner thread it runs the passes itself.
void printInfo(paAssetManager* manager)
{
    manager->waitForAll(nullptr, nullptr);
}

// Runs the script's function between the rounds; its errors are reported
// by the Lua host and the wait goes on.
void pumpLuaFunction(void* userData)
{
    // Points to the pump parameter of waitForAll below, which outlives the whole wait.
    const paLuaFunction& function = *static_cast<const paLuaFunction*>(userData);
    lua_State* L = function.state();
    const int top = lua_gettop(L);
    function.push();
    function.pcall(0, 0);
    // Restores the stack height, so that a long wait with many rounds cannot fill the Lua stack.
    lua_settop(L, top);
}

void waitForAll(paAssetManager* manager, paLuaOptional<paLuaFunction> pump)
{
    if (pump.present)
        manager->waitForAll(pumpLuaFunction, &pump.value);
    else
        manager->waitForAll(nullptr, nullptr);
}

CBlobAsset* loadBlob(paAssetManager* manager, lua_State* L, const char* name, paLuaOptional<bool> wait)
{
    // Looks without adding first, so a blob that is already registered can still be handed out
    // during lockdown.
    CBlobAsset* asset = manager->findBlobAsset(name);
    if (!asset) {
        // Adding while locked down stops native callers; a script is told.
        if (manager->isLockedDown())
            luaL_error(L, "loadBlob: asset manager \"%s\" is locked down; \"%s\" is not loaded",
                       manager->getManagerName().c_str(), name);
        const paAssetKind* heldBy = nullptr;
        asset = manager->getBlobAsset(name, &heldBy);
        if (!asset)
            luaAssetKindError(L, "loadBlob", name, "#Blob", heldBy, CBlobAsset::kAssetKind);
    }
    asset->addScriptReference();
    // Waits only when the script asks for it. Otherwise the blob may still be loading when it is
    // returned, and after a wait it may have failed.
    if (wait.present && wait.value && asset->getState() <= kAssetLoading)
        manager->waitForAsset(asset, nullptr, nullptr);
    return asset;
}

bool unloadAll(paAssetManager* manager, bool force)
{
    return manager->unloadAllForScript(force);
}

} // namespace

void luaAssetKindError(lua_State* L, const char* method, const char* name, const char* suffix,
                       const paAssetKind* heldBy, const paAssetKind& wanted)
{
    // luaL_error does not return, so callers need no exit path of their own after this.
    luaL_error(L, "%s: \"%s%s\" is an asset of another kind (%s, not %s)", method, name, suffix,
               heldBy ? heldBy->name : "none", wanted.name);
}

// unloadAll is bound to the wrapper over unloadAllForScript, so a script's forced unload spares
// assets that native code still holds.
void luaRegisterCAssetManager(paLuaTableScope& scope)
{
    luaBeginClass<paAssetManager>(scope, "CAssetManager")
        .method("update", &update)
        .method("pendingLoads", &paAssetManager::hasPendingWork)
        .method("unloadAll", &unloadAll)
        .method("renderThreadBind", &renderThreadBind)
        .method("printInfo", &printInfo)
        .method("setLockdown", &paAssetManager::setLockdown)
        .method("waitForAll", &waitForAll)
        .method("loadBlob", &loadBlob);
}
