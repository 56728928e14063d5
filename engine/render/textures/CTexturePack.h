#pragma once
// A texture pack: one ".texpack" asset holding many textures in one read, a
// record of the texture manager's pool "TexturePack". Loading makes one
// texture record per entry, named by the entry's header record, whose image
// bytes stay inside the pack's body. A texture two loaded packs contain
// shows the first pack's image; the second's waits as a pending source and
// takes over when the first unloads.
//
// The pack table (all integers little-endian u32):
//   0            "TVPK"
//   4            entry count N, at most kMaxEntries
//   8 + 16 i     header offset of entry i, from the table's start
//   12 + 16 i    not read
//   16 + 16 i    image offset of entry i, from the body's start
//   20 + 16 i    image capacity of entry i (its vramSize; the largest
//                replacement file taken for it)
// then the header records and their names. A table of 8 bytes or less is an
// empty pack. A table that does not fit its part, or an image that runs past
// the body, fails the whole pack.
#include "engine/asset/base/CIAsset.h"
#include "engine/asset/content/paTextureStream.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaObjectHandle.h"

#include <cstdint>

class CTexture2;
class paTextureManager;

// A texture header record: 12 bytes of ours ("TVTX", version 1, 4 spare),
// the name offset and the image byte count, then the name. True when the
// magic and version match, the name lies inside `recordBytes` with its NUL
// and the count is at most imageLimit.
bool textureHeaderRecordOk(const uint8_t* record, uint32_t recordBytes, uint32_t imageLimit);
const char* textureHeaderName(const uint8_t* record);
uint32_t textureHeaderImageBytes(const uint8_t* record);
// The pack table's checks against its part and the body.
bool texturePackTableOk(const uint8_t* table, uint32_t tableBytes, uint32_t bodyBytes);

// The handle base comes first: a handle's native pointer is its object's address.
class CTexturePack final : public paLuaObjectHandle, public CIAsset {
public:
    static constexpr int32_t kMaxEntries = 540;
    static const char kEmptyMarker[]; // "EMPTY PACK"
    enum class State { Loading, Loaded, Failed };

    CTexturePack(paTextureManager* manager, const paString& name, uint32_t generation);
    // Records live in the manager's pool blocks only.
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void*) {}
    ~CTexturePack() override;

    // Runs the manager's update first.
    bool isLoaded() override;
    const char* getName() override { return m_name.c_str(); }
    const char* getName() const { return m_name.c_str(); }
    const paString& name() const { return m_name; }
    bool isLoading() const { return m_loading; }
    // Neither loaded nor loading: the pack's file is unknown or failed.
    State getState();
    bool hasFailed() { return getState() == State::Failed; }
    int32_t unload();
    int32_t contentCount() const { return m_contentCount; }
    const char* getContentName(int32_t index) const;
    CTexture2* getContent(int32_t index) const;
    bool isEmptyPack() const { return m_packTable == reinterpret_cast<const uint8_t*>(kEmptyMarker); }
    int32_t getRefCount() const { return m_refCount; }
    uint32_t getGeneration() const { return m_generation; }
    paTextureManager* getManager() const { return m_manager; }

    // ---- the manager's ------------------------------------------------------
    // False while replacement reads are pending (nothing else changes).
    bool loadContents(uint8_t* table, uint8_t* body, uint32_t bodyBytes, bool owns);
    void unloadContents();
    void setEmpty();
    void setLoading(bool loading) { m_loading = loading; }
    bool hasPendingOverrides() const { return m_overrideCount > 0; }
    void dropOverrides();
    int32_t m_refCount = 0;

    const paLuaClassInfo* pushClassTable(lua_State* L) override;

private:
    struct Override {
        paString name;
        paTextureStream::Request* request;
    };
    void freeImages();

    paTextureManager* m_manager;
    paString m_name;
    Override* m_overrides = nullptr; // kMaxEntries, allocated at the first replacement
    int32_t m_overrideCount = 0;
    CTexture2** m_contents = nullptr; // kMaxEntries
    int32_t m_contentCount = 0;
    const uint8_t* m_packTable = nullptr;
    uint8_t* m_body = nullptr;
    bool m_ownsImages = false;
    bool m_loading = false;
    uint32_t m_generation;
};

PA_LUA_CLASS(CTexturePack, g_CTexturePackClassInfo);
extern int32_t g_CTexturePackRegistration;
// "CTexturePack" (base CIAsset): unload, isLoaded, debugPrintContents,
// getContentName, name, contentCount, refCount.
void luaRegisterCTexturePack(paLuaTableScope& scope);
