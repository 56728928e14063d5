#pragma once
// The texture manager: owns every texture record (pool "Texture") and pack
// record (pool "TexturePack"), finds them by name, creates textures from
// parameters, reads ".texture" and ".texpack" assets through the blob
// source in two parts (the header record or pack table, and the body),
// counts references and destroys a released texture two updates later,
// keeps the placeholders shown by textures without data, defers device
// releases made on other threads, and releases and re-makes default-pool
// textures around a device reset.
//
// Threads: one recursive lock guards every operation on the maps, pools,
// stacks and request lists; update tells the notifier after leaving it.
// Device textures are released on the owner thread only (others defer them
// to flushDeviceReleases).
//
// Bytes read are outside input: a header record whose name offset or image
// byte count lies outside its parts, a pack table that does not fit its
// header part or whose images run past the body, and a read that fails all
// end as "dropped" with the placeholder shown, never reading past a buffer.
#include "engine/asset/base/CIAsset.h"
#include "engine/asset/blob/CBlobManager.h"
#include "engine/asset/content/paTextureStream.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/render/device/paDeviceResetListener.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/host/PSceneHost.h"
#include "platform/sys/lock.h"

#include <cstdint>
#include <vector>

class CRenderInterface;
class CTexturePack;
class paAssetNotification;
class paFileSystem;

namespace plat::gfx {
class Device;
class Texture;
}

class paTextureManager final : public paLoadSource, public PTextureSource, public paDeviceResetListener {
public:
    static constexpr int32_t kTextureBlock = 1280;
    static constexpr int32_t kPackBlock = 256;
    static constexpr int32_t kRequests = 256;
    static constexpr int32_t kDestroyQueue = 1024;
    static constexpr int32_t kPlaceholderTypes = 6;
    static constexpr int32_t kMaxScriptSide = 8192;
    static constexpr int32_t kMaxScriptDepth = 512;

    // With a file system the manager owns the reader of user replacement
    // textures (its whitelist read through the blob source now). The device
    // is the render interface's, or `device` where there is no renderer
    // (tools and tests).
    explicit paTextureManager(CBlobManager* blobs, CRenderInterface* renderer = nullptr,
                             paAssetNotification* notifier = nullptr, paFileSystem* files = nullptr,
                             plat::gfx::Device* device = nullptr);
    ~paTextureManager() override;
    paTextureManager(const paTextureManager&) = delete;
    paTextureManager& operator=(const paTextureManager&) = delete;

    // ---- textures ----------------------------------------------------------
    // Each answer carries one new reference for the caller.
    CTexture2* get(const paString& name, int32_t type);
    CTexture2* getByCString(const char* name, int32_t type) { return get(paString::fromCString(name), type); }
    bool exists(const paString& name);
    CTexture2* create(const CTextureParams& params);
    CTexture2* loadAs(const paString& key, const paString& path);
    CTexture2* load(const char* path)
    {
        const paString name = paString::fromCString(path);
        return loadAs(name, name);
    }
    CTexture2* replace(const paString& key, const paString& path);
    void reload(CTexture2* texture);
    // Sizes outside 1 to kMaxScriptSide are the caller's fault natively;
    // the device refuses what it cannot hold (the placeholder shows).
    CTexture2* generateTexture(int32_t width, int32_t height, int32_t r, int32_t g, int32_t b);
    CTexture2* generateRenderTexture(int32_t width, int32_t height);
    // The remaining count; at 0 the texture waits two updates for destruction.
    int32_t release(CTexture2* texture);
    void addRef(CTexture2* texture);
    // Scripts' references: the manager's script calls hand one out and a
    // script's addRef takes one; a script's unload gives back only those
    // (false, changing nothing, when the scripts hold none), so no script
    // frees a texture that native code holds.
    CTexture2* handToScripts(CTexture2* texture);
    bool releaseFromScripts(CTexture2* texture, int32_t* left);
    void revive(CTexture2* texture);
    void setPlaceholder(int32_t type, const char* name);
    plat::gfx::Texture* getPlaceholderDeviceTexture(int32_t type);
    CTexture2* getPlaceholder(int32_t type) const;
    plat::gfx::Device* getDevice() const;
    // Releases the device texture now on the owner thread, else at the next
    // flushDeviceReleases; the renderer first takes it off every binding.
    void releaseDeviceTexture(CTexture2* texture);
    void flushDeviceReleases();

    // ---- packs --------------------------------------------------------------
    CTexturePack* getPack(const paString& name);
    CTexturePack* loadPack(const char* name);
    void reloadPack(CTexturePack* pack);
    int32_t releasePack(CTexturePack* pack);

    // ---- pumps ----------------------------------------------------------------
    // The destroy pass, then completion of finished reads from the newest.
    void update();
    // True while a request is in flight or a texture waits for destruction.
    bool isBusy();
    int32_t pendingLoadCount();
    // Shutdown: drains the replacement reader and waits for reads in flight.
    void cancelReads();
    void unloadAll();
    bool isShutDown() const { return m_shutDown; }
    // The frame's end: nothing of the manager's is due then.
    void endFrame() {}
    paTextureStream* getTextureStream() const { return m_stream; }
    CBlobManager* getBlobSource() const { return m_blobs; }
    // A replacement read of the texture `name` into buffer, or null.
    paTextureStream::Request* requestOverride(const char* name, void* buffer, uint32_t capacity);

    int32_t textureCount();
    int32_t packCount();
    int32_t destroyQueueCount();

    // ---- interfaces -------------------------------------------------------------
    int32_t getPendingCount() override { return pendingLoadCount(); }
    void printPending() override {}
    void stop() override { cancelReads(); }
    const char* getName() override { return "paTextureManager"; }
    paReleasable* findTexture(const char* name, uint32_t options) override;
    const char* textureName(const paReleasable* texture) override;
    void onDeviceLost() override;
    void onDeviceReset() override;

    // The pack loader's (CTexturePack).
    plat::CriticalSection& lock() { return m_lock; }
    paAssetNotification* getNotifier() const { return m_notifier; }

private:
    struct Request {
        CTexture2* texture;
        CTexturePack* pack;
        uint8_t* header;
        uint32_t headerSize;
        uint8_t* body;
        uint32_t bodySize;
        paBlobRequest read;
        bool started;
        paTextureStream::Request* override;
        paString path; // what to read (the start queue keeps it)
        Request* nextFree;
    };
    struct Notice {
        CIAsset* asset;
        bool loaded;
        CTexturePack* releaseAfter; // a dropped pack's last reference, given back once it is told
    };
    struct TextureSlot {
        paString name;
        CTexture2* texture;
    };
    struct PackSlot {
        paString name;
        CTexturePack* pack;
    };

    CTexture2* newTexture();
    void destroyTexture(CTexture2* texture);
    void eraseName(CTexture2* texture);
    void destroyReleased();
    Request* startRequest(CTexture2* texture, CTexturePack* pack, const paString& path, uint32_t sizes[2]);
    void beginRead(Request* request);
    void finishRequest(int32_t index);
    bool completeTexture(Request* request, int32_t status);
    bool completePack(Request* request, int32_t status);
    void notify(CIAsset* asset, bool loaded, CTexturePack* releaseAfter = nullptr);
    void destroyPack(CTexturePack* pack);
    void deliverNotices();
    bool onOwnerThread() const;

    plat::CriticalSection m_lock{8000};
    plat::gfx::Texture** m_deferred = nullptr;
    int32_t m_deferredCount = 0, m_deferredCapacity = 0;
    paHashMap<TextureSlot, paStringKey> m_textures;
    paHashMap<PackSlot, paStringKey> m_packs;
    // Pools: blocks of records that never move; free records on a list.
    void** m_textureBlocks = nullptr;
    int32_t m_textureBlockCount = 0;
    void* m_freeTextureSlots = nullptr;
    void** m_packBlocks = nullptr;
    int32_t m_packBlockCount = 0;
    void* m_freePackSlots = nullptr;
    int32_t m_liveTextures = 0, m_livePacks = 0;
    Request m_requests[kRequests];
    Request* m_freeRequests = nullptr;
    Request* m_pending[kRequests];
    int32_t m_pendingCount = 0;
    // Requests waiting for a free read (fileState 1), oldest first.
    Request** m_startQueue = nullptr;
    int32_t m_startCount = 0, m_startCapacity = 0;
    CTexture2** m_destroyQueue = nullptr;
    int32_t m_destroyCount = 0, m_destroyCapacity = 0;
    Notice* m_notices = nullptr;
    int32_t m_noticeCount = 0, m_noticeCapacity = 0;
    CBlobManager* m_blobs;
    CRenderInterface* m_renderer;
    plat::gfx::Device* m_device;
    CTexture2* m_placeholders[kPlaceholderTypes] = {};
    paAssetNotification* m_notifier;
    paTextureStream* m_stream = nullptr;
    uint32_t m_ownerThread;
    uint32_t m_textureGeneration = 0;
    uint32_t m_packGeneration = 0;
    bool m_updating = false;
    bool m_shutDown = false;
    // Records callers still held at shutdown, emptied, each destroyed at
    // its last unload or with the manager.
    std::vector<CTexture2*> m_outlived; // lifetime: records of this manager, destroyed by it
    bool m_grewTextures = false, m_grewPacks = false, m_grewDestroy = false;
};

PA_LUA_CLASS(paTextureManager, g_CTextureManagerClassInfo);
extern int32_t g_CTextureManagerRegistration;
// "CTextureManager" and the value class "CTextureParams".
void luaRegisterCTextureManager(paLuaTableScope& scope);
