#pragma once
// The asset manager: the assets of one context by name, shared by reference
// count, loaded through its "Finalize" and "Binding" queues in time slices
// on the thread that created it (the owner). Other threads that wait only
// poll and let the owner progress. The map, the queues and the asset states
// change under the manager's lock; reference counts are interlocked.
//
// A pass of a queue visits each asset at most once, so a budget of 0 ("no
// limit") still ends: an asset that is not ready is stepped once per pass.
//
// The asset folder: blob packages, readers and managers (paBlobSet,
// paTypedBlobManagers.h), asset notification (paAssetNotifier), memory packs
// (paMemFileSystem, CMemPack, paMemPackImage.h), this manager with CAssetBase
// and CBlobAsset (lookups by name and kind, findAssetOf<T>), the string table
// (paStringTable.h), user replacement textures (paTextureStream).
#include "engine/asset/CAssetBase.h"
#include "engine/asset/base/CIAsset.h"
#include "engine/asset/paAssetQueue.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "platform/sys/lock.h"

#include <cstdint>

class CBlobAsset;
class CBlobManager;
class paTextureManager;
class paAssetNotifier;
class paFileSystem;
class PRenderInterface;

class paAssetManager : public paLoadSource {
public:
    // Called between the rounds of a wait.
    using PumpFn = void (*)(void* userData);

    paAssetManager(const char* name, PRenderInterface* renderInterface, paTextureManager* textureManager,
                   paFileSystem* fileSystem, CBlobManager* blobSource, paAssetNotifier* notifier,
                   paAssetManager* parent);
    // Every registered asset must unload with 1 (a fatal error otherwise).
    ~paAssetManager() override;
    paAssetManager(const paAssetManager&) = delete;
    paAssetManager& operator=(const paAssetManager&) = delete;

    // Registers the asset under the name with the caller's reference and
    // starts loading it; an asset already under the name leaves the map.
    // While locked down, or for a null asset, a fatal error.
    CAssetBase* addAsset(const char* name, CAssetBase* asset);
    // The same for an asset that is usable already (no loading).
    CAssetBase* addReadyAsset(const char* name, CAssetBase* asset);
    // The asset under the name (the parent is asked first) with one more
    // reference when it is of the kind; else null, and *heldBy (when given)
    // is the kind of the asset that holds the name instead (null: none).
    CAssetBase* findAsset(const char* name, const paAssetKind& kind, const paAssetKind** heldBy = nullptr);
    // The same, typed: the one lookup every loader casts through.
    template <class T>
    T* findAssetOf(const char* name, const paAssetKind** heldBy = nullptr)
    {
        return static_cast<T*>(findAsset(name, T::kAssetKind, heldBy));
    }
    // The asset registered in this manager alone (no parent), without a
    // reference; null when none. For questions that must not hold it.
    CAssetBase* peekAsset(const char* name);
    // At no references the notifier hears the asset is cancelled, and an
    // asset whose unload answers 1 leaves the map and is destroyed.
    void releaseAsset(CAssetBase* asset);

    // One pass of a queue within a budget in seconds (0: no limit).
    void processFinalize(double seconds);
    void processBinding(double seconds);
    // Returns once the asset has finished loading (ready or failed); pump
    // (or a 1 ms sleep) runs between the rounds.
    void waitForAsset(CAssetBase* asset, PumpFn pump, void* userData);
    // Returns once no work is pending.
    void waitForAll(PumpFn pump, void* userData);
    bool hasPendingWork();
    // Waits for all, then destroys every registered asset that holds no
    // reference, and with force the others too, and empties the map. False
    // when a referenced asset was left alone.
    bool unloadAll(bool force);
    // The same for a script: force destroys only the assets that scripts
    // alone hold (their userdata die with them); assets native code holds are
    // left alone, which makes the answer false.
    bool unloadAllForScript(bool force);

    // The blob's asset ("<name>#Blob"), shared, with the caller's reference;
    // null when an asset of another kind holds the key.
    CBlobAsset* getBlobAsset(const char* name, const paAssetKind** heldBy = nullptr);

    // The blob's asset when it is registered (with a reference), else null.
    CBlobAsset* findBlobAsset(const char* name);

    // The load-source interface.
    int32_t getPendingCount() override;
    void printPending() override;
    void stop() override;
    const char* getName() override;

    void setLockdown(bool lockedDown) { m_lockedDown = lockedDown; }
    bool isLockedDown() const { return m_lockedDown; }
    const paString& getManagerName() const { return m_name; }
    PRenderInterface* getRenderInterface() const { return m_renderInterface; }
    paTextureManager* getTextureManager() const { return m_textureManager; }
    paFileSystem* getFileSystem() const { return m_fileSystem; }
    CBlobManager* getBlobSource() const { return m_blobSource; }
    paAssetNotifier* getNotifier() const { return m_notifier; }
    paAssetManager* getParent() const { return m_parent; }
    PDatabase* getDatabase() const { return PDatabase::find(m_database); }
    int32_t getAssetCount() const { return m_assets.getCount(); }
    int32_t getFinalizeCount() const { return m_finalize.getCount(); }
    int32_t getBindingCount() const { return m_binding.getCount(); }

private:
    struct AssetSlot {
        paString name;
        CAssetBase* asset;
    };

    CAssetBase* registerAsset(const char* name, CAssetBase* asset);
    CBlobAsset* blobAsset(const char* name, bool mayAdd, const paAssetKind** heldBy);
    bool isOwnerThread() const;
    bool hasPendingWorkLocked() const;
    bool unloadAllAssets(bool force, bool keepNativeHeld);
    // Removes the name's entry when it still names the asset.
    void forget(CAssetBase* asset);

    uint32_t m_ownerThread;
    PResult m_databaseResult = kPOk;
    uint32_t m_database; // the handle of the database named after the manager
    paAssetManager* m_parent;
    PRenderInterface* m_renderInterface;
    paString m_name;
    plat::CriticalSection m_lock;
    bool m_lockedDown = false;
    bool m_lastPending = false; // the last answer a waiting thread got
    paHashMap<AssetSlot, paStringKey> m_assets;
    paAssetQueue m_finalize;
    paAssetQueue m_binding;
    // Counted as pending work; nothing in the engine fills it yet.
    paGrowArray<CAssetBase*> m_deferred;
    paTextureManager* m_textureManager;
    paFileSystem* m_fileSystem;
    CBlobManager* m_blobSource;
    paAssetNotifier* m_notifier;
};
PA_LUA_CLASS(paAssetManager, g_CAssetManagerClassInfo);

// A script's load whose key (name + suffix) an asset of another kind holds:
// a Lua error naming both kinds (heldBy as findAsset answered it).
void luaAssetKindError(lua_State* L, const char* method, const char* name, const char* suffix,
                       const paAssetKind* heldBy, const paAssetKind& wanted);

extern int32_t g_CAssetManagerRegistration;
void luaRegisterCAssetManager(paLuaTableScope& scope);
