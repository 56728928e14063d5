#pragma once
// A morph pack: one blob of many named head-morph targets, read in place.
// The blob is a u32 last index L, then L + 1 12-byte entries {MurmurHash2 of
// the name, data offset from the blob's start, data size} sorted by hash
// (unsigned), then the targets' data. The head-morph manager (a typed blob
// loader) makes packs and shares them by name.
//
// The bytes come from the blob packages, so the pack refuses a blob whose
// entries do not fit it, or whose entries' data does not lie inside it:
// the load fails and nothing reads past the bytes.
#include "engine/asset/blob/CIBlob.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CMorphTarget;

class CMorphPack final : public CIBlob {
public:
    static constexpr uint32_t kEntrySize = 12;

    // The object the head-morph manager makes for each pack.
    static CIBlob* create(const paString& name);

    bool isLoaded() override { return m_data != nullptr; }
    const char* getName() override { return m_name.c_str(); }
    void destroy() override;
    bool acceptBlob(const void* buffer, uint32_t size) override;
    void initialiseFromBlob(void* buffer, uint32_t size) override;

    // The data of the entry whose hash is the name's (binary search over the
    // sorted entries); false when there is none or the pack has not loaded.
    bool find(const char* name, const uint8_t** data, uint32_t* size) const;
    bool contains(const char* name) const { return find(name, nullptr, nullptr); }

    // Why the bytes cannot be a pack, or null when they can.
    static const char* checkPack(const uint8_t* bytes, uint32_t size);

    // The targets that use this pack's bytes in place; destroying the pack
    // empties them.
    void linkTarget(CMorphTarget* target);
    void unlinkTarget(CMorphTarget* target);

private:
    explicit CMorphPack(const paString& name) : m_name(name) {}
    ~CMorphPack() = default;

    paString m_name;
    const uint8_t* m_data = nullptr; // lifetime: the loader's buffer, freed after destroy
    uint32_t m_size = 0;
    CMorphTarget* m_targets = nullptr; // lifetime: each target unlinks itself
};

PA_LUA_CLASS(CMorphPack, g_CMorphPackClassInfo);
extern int32_t g_CMorphPackRegistration;
// CMorphPack (the blob base's members too): contains(name), and on the
// class table createMorph(pack, target, name, mode) and
// destroyMorph(pack, target).
void luaRegisterCMorphPack(paLuaTableScope& scope);
