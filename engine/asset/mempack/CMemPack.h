#pragma once
// One memory pack of a paMemFileSystem: pending while its blob is read,
// mounted once its image has been checked and its files entered, failed when
// the blob could not be read or its image is unsound (it then counts as
// missing). Shared by reference count; the file system creates and destroys
// packs, and its update runs on every isLoaded poll.
#include "engine/asset/base/CIAsset.h"
#include "engine/core/text/paString.h"

#include <cstddef>
#include <cstdint>

class paFile;
class paMemChunkReader;
class paMemFile;
class paMemFileSystem;

class CMemPack final : public CIAsset {
public:
    // For the file system (and the bridge's sample instance).
    CMemPack(paMemFileSystem* fileSystem, const paString& name);
    ~CMemPack() = default;
    CMemPack(const CMemPack&) = delete;
    CMemPack& operator=(const CMemPack&) = delete;

    // Packs live in the global heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Runs the file system's update first, so a poll can mount the pack.
    bool isLoaded() override;
    const char* getName() override { return m_name.c_str(); }

    bool isMounted() const { return m_image != nullptr; }
    bool hasFailed() const { return m_failed; }
    int32_t getRefCount() const { return m_refCount; }
    paMemFileSystem* getFileSystem() const { return m_fileSystem; }

private:
    friend class paMemFileSystem;

    paMemFileSystem* m_fileSystem;
    paString m_name;
    paMemChunkReader* m_reader; // null until mounted
    uint8_t* m_image;           // null until mounted
    uint32_t m_imageSize;
    paFile* m_orderFile; // null when none
    int32_t m_refCount;
    int32_t m_scriptReferences; // of m_refCount, those scripts took and may give back
    bool m_failed;
    paMemFile* m_openFiles; // memory files open on the pack, detached when it goes
    CMemPack* m_previous;   // every pack of the file system, for unloadAll
    CMemPack* m_next;
};
PA_LUA_CLASS(CMemPack, g_CMemPackClassInfo);

extern int32_t g_CMemPackRegistration;
void luaRegisterCMemPack(paLuaTableScope& scope);
