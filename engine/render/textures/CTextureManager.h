#pragma once
// The texture manager, as far as start-up needs it yet: texture packs read
// through the blob source, texture references by name, and the reader of
// user replacement textures. Nothing decodes or uploads textures yet, so a
// reference carries no pixels; what is drawn with one goes to the recording
// renderer. Packs poll their own reads, so apart from replacement reads the
// manager has no pending work of its own to complete or report.
#include "engine/asset/base/CIAsset.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/scene/host/PSceneHost.h"

#include <cstdint>

class CBlobManager;
class CRenderInterface;
class CTexture2;
class CTexturePack;
class paAssetNotifier;
class paFileSystem;
class paTextureStream;

// Also the scene library's texture source: the application installs the
// manager there at start-up.
class CTextureManager : public paLoadSource, public PTextureSource {
public:
    // With a file system, the manager owns the replacement reader
    // (paTextureStream), which reads the whitelist from the blob source now.
    explicit CTextureManager(CBlobManager* blobs, CRenderInterface* renderer = nullptr,
                             paAssetNotifier* notifier = nullptr, paFileSystem* files = nullptr);
    ~CTextureManager() override;
    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    // Starts reading the pack; the caller holds the one reference to the
    // handle and releases it (paReleaseRef).
    CTexturePack* loadPack(const char* name);
    // A new reference to the texture of that name; the caller releases it.
    CTexture2* load(const char* name);

    // The textures that stand in where others are missing (slot 1 white,
    // slot 3 "missing"): kept by name until textures are decoded. Slots
    // outside 0-3 are ignored.
    static constexpr int32_t kSpecialSlots = 4;
    void setSpecialTexture(int32_t slot, const char* name)
    {
        if (slot >= 0 && slot < kSpecialSlots)
            m_special[slot] = paString::fromCString(name);
    }
    // Empty when not set.
    const char* getSpecialTexture(int32_t slot) const
    {
        return slot >= 0 && slot < kSpecialSlots ? m_special[slot].c_str() : "";
    }

    // The per-frame pumps and the end of the frame: no reads or
    // notifications of the manager's own are pending yet.
    void completeFinishedReads() {}
    void deliverPendingNotifications() {}
    void endFrame() {}
    // True while replacement reads are queued or running.
    bool isBusy() const;
    void shutdown() { m_shutDown = true; }
    bool isShutDown() const { return m_shutDown; }
    // Null without a file system.
    paTextureStream* getTextureStream() const { return m_stream; }

    // The load-source interface.
    int32_t getPendingCount() override { return 0; }
    void printPending() override {}
    void stop() override {}
    const char* getName() override { return "paTextureManager"; }

    CBlobManager* getBlobSource() const { return m_blobs; }

    // The scene library's find-or-create by name: a new reference (load).
    // Textures take no load options yet, so the option word is unused.
    paReleasable* findTexture(const char* name, uint32_t options) override;
    // The texture's name (every texture it gives out is a CTexture2).
    const char* textureName(const paReleasable* texture) override;

private:
    paString m_special[kSpecialSlots];
    CBlobManager* m_blobs;
    paTextureStream* m_stream = nullptr;
    bool m_shutDown = false;
};

PA_LUA_CLASS(CTextureManager, g_CTextureManagerClassInfo);
extern int32_t g_CTextureManagerRegistration;
// No Lua members yet: scripts can hold the manager and pass it on.
void luaRegisterCTextureManager(paLuaTableScope& scope);
