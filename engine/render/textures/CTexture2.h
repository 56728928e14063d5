#pragma once
// One texture: a named record of the texture manager's pool "Texture",
// counted by the manager (the last unload queues it for destruction two
// updates later). It holds the device texture, its description and where
// its data came from: created from parameters, a ".texture" file image, or
// an entry of a ".texpack" pack (further packs holding the same name wait on
// a stack of pending sources). It is the scene library's texture too, whose
// render-target role a render interface writes.
//
// Records are reused, so the generation counts the uses of the slot: a Lua
// value of a destroyed record is dead (paLuaObjectHandle) and raises.
#include "engine/asset/base/CIAsset.h"
#include "engine/core/base/paReleasable.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/scene/render/PRenderInterface.h"
#include "platform/gfx/types.h"

#include <cstdint>

class CTexturePack;
class paTextureManager;
namespace plat::gfx {
class Device;
class Texture;
}

// Format codes of records and parameters (textureFormatName gives the text).
enum paTextureFormat : int32_t {
    kTexA8R8G8B8 = 0,
    kTexA2R10G10B10 = 1,
    kTexDepth24 = 2, // INTZ where the adapter offers it, else D24S8
    kTexFloat16 = 3,
    kTexFloat32 = 4,
    kTexA8 = 5,
    kTexUnknown = 6, // creation fails
    kTexFromFile = 7,
};
// Type codes: 0 and 1 2D, 2 volume, 3 cube, 4 never given a device texture
// by creation, 5 asked for by name and not known yet.
enum paTextureType : int32_t {
    kTexType2D0 = 0,
    kTexType2D = 1,
    kTexTypeVolume = 2,
    kTexTypeCube = 3,
    kTexTypeNone = 4,
    kTexTypeByName = 5,
};
const char* textureFormatName(int32_t format);
plat::gfx::Format textureDeviceFormat(plat::gfx::Device* device, int32_t format);
uint32_t textureFormatBytes(int32_t format);
// INTZ when the adapter takes it as a depth texture, else D24S8: asked once
// per process (the answer is kept); resetDepthTextureProbe asks again (tests).
plat::gfx::Format probeDepthTextureFormat(plat::gfx::Device* device);
void resetDepthTextureProbe();
int32_t computeMipLevelCount(int32_t format, int32_t width, int32_t height);

// The value record textures are created from.
struct CTextureParams {
    paString name;
    int32_t width = 0, height = 0, depth = 1;
    bool isCPUWritable = false, isMovieFrame = false, isRenderTarget = false, isMipMapped = false;
    int32_t format = 0;
    int32_t type = 1;
    int32_t msaa = 0;
    const void* initialData = nullptr; // width x height x bytes per texel, tightly packed; not for scripts
    int32_t placementOffset = 0;
    int32_t vramSize = 0;
    int32_t unused = 0;
    CTextureParams() = default;
    explicit CTextureParams(const char* text) : name(paString::fromCString(text)) {}
};

// The handle base comes first: a handle's native pointer is its object's address.
class CTexture2 final : public paLuaObjectHandle, public paReleasable, public PTexture, public CIAsset {
public:
    static constexpr uint32_t kOwnsHeader = 0x1;
    static constexpr uint32_t kRenderTarget = 0x4;
    static constexpr uint32_t kMipMapped = 0x8;
    static constexpr uint32_t kCPUWritable = 0x40;
    static constexpr uint32_t kMovieFrame = 0x80;
    static constexpr uint32_t kDepthFormat = 0x100;

    // A pending source: a further pack's entry waiting to supply the data.
    struct Source {
        CTexturePack* pack;
        const uint8_t* header;
        const uint8_t* image;
        Source* next;
        int32_t vramSize;
    };

    CTexture2(paTextureManager* manager, uint32_t generation);
    // Records live in the manager's pool blocks only.
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void*) {}
    ~CTexture2() override;

    // Counted through the manager: release queues the record at the last
    // reference and never lets a holder destroy it.
    void addRef() override;
    bool release() override;
    int32_t unload();

    bool isLoaded() override { return PTexture::getDeviceTexture() != nullptr; }
    const char* getName() override { return m_name.c_str(); }
    const char* getName() const { return m_name.c_str(); }
    const paString& name() const { return m_name; }

    // The own device texture, else the placeholder of the type (type 5 uses
    // type 1's); null when the type has none.
    plat::gfx::Texture* getDeviceTexture() const;
    bool isRenderTarget() const { return m_flags & kRenderTarget; }
    bool isCPUWritable() const { return m_flags & kCPUWritable; }
    bool isMipMapped() const { return m_flags & kMipMapped; }
    bool isColourFormat() const { return !(m_flags & kDepthFormat); }
    bool isReloadable() const { return !isRenderTarget() && m_fileState == 2; }
    // Level 0's texels for types 0 and 1, its pitch in getLockPitch; null
    // when the device refuses the lock.
    void* lockLevel0();
    void unlockLevel0();
    int32_t getLockPitch() const { return m_lockPitch; }

    int32_t getRefCount() const { return m_refCount; }
    paTextureManager* manager() const { return m_manager; }
    int32_t getFormat() const { return m_format; }
    int32_t getType() const { return m_type; }
    int32_t getDepth() const { return m_depth; }
    int32_t getMipLevels() const { return m_mipLevels; }
    int32_t getMsaa() const { return m_msaa; }
    void setMsaa(int32_t msaa) { m_msaa = msaa; }
    int32_t getVramSize() const { return m_vramSize; }
    uint32_t getFlags() const { return m_flags; }
    int32_t getFileState() const { return m_fileState; }
    CTexturePack* getSupplier() const { return m_supplier; }
    const uint8_t* getFileHeader() const { return m_fileHeader; }
    uint32_t getGeneration() const { return m_generation; }
    int32_t pendingSourceCount() const;

    // ---- the manager's ----------------------------------------------------
    void initPending(const paString& name, int32_t type);
    void initFromParams(const CTextureParams& params);
    // Makes the device texture from the record's description.
    void createDeviceTexture(const void* initialData);
    // False, changing nothing, when file data is shown already or the image
    // cannot be described; true otherwise, even when the device refuses it.
    bool createFromFileImage(int32_t vramSize, const uint8_t* header, const uint8_t* image, bool ownsHeader,
                             CTexturePack* supplier);
    void dropData();
    void dropDataFrom(CTexturePack* pack);
    void pushPendingSource(int32_t vramSize, const uint8_t* header, const uint8_t* image, CTexturePack* pack);
    void removePendingSource(CTexturePack* pack);
    void usePendingSource();
    void releaseDevice();
    void setFileState(int32_t state) { m_fileState = state; }
    int32_t m_refCount = 0;
    // Of m_refCount, those the scripts took: all a script's unload gives back.
    int32_t m_scriptRefCount = 0;
    int32_t m_releaseCountdown = 0;

    const paLuaClassInfo* pushClassTable(lua_State* L) override;

private:
    paTextureManager* m_manager;
    paString m_name;
    int32_t m_lockPitch = -1;
    int32_t m_format = 0;
    int32_t m_type = kTexTypeByName;
    int32_t m_msaa = 0;
    int32_t m_depth = 1;
    int32_t m_mipLevels = 1;
    const uint8_t* m_fileHeader = nullptr;
    int32_t m_placementOffset = 0;
    int32_t m_vramSize = 0;
    uint32_t m_flags = 0;
    int32_t m_fileState = 0;
    CTexturePack* m_supplier = nullptr;
    Source* m_pendingSources = nullptr;
    uint32_t m_generation;
};

PA_LUA_CLASS(CTexture2, g_CTexture2ClassInfo);
extern int32_t g_CTexture2Registration;
// "CTexture2" (base CIAsset): unload, addRef, width, height, name,
// isRenderTarget, isReloadable, refCount, vramSize. Handed out by the
// manager only; a script's unload gives back only a reference the scripts
// took (the manager's calls, addRef) and raises otherwise.
void luaRegisterCTexture2(paLuaTableScope& scope);
PA_LUA_VALUE_CLASS(CTextureParams, g_CTextureParamsClassInfo);
