#pragma once
// The memory-pack file system: whole packs (blobs of many small files, in
// 32 KB LZMA chunks, paMemPackImage.h) read into memory through the blob
// source and mounted under their files' paths; it lies over another file
// system, which serves every path no mounted pack holds. Files unpack on
// demand, a chunk at a time (paMemChunkReader).
//
// Paths are looked up lower-cased with '/' ("Data\Foo.TXT" finds
// "data/foo.txt"); a path resolves to the pack mounted last that holds it,
// and unloading any pack that holds it removes it. Memory files are
// read-only: writes answer 0.
//
// Order files: when the filter text occurs in a pack's name, the paths opened
// from it are written, in order, to the pack's name + ".order" on the file
// system below.
//
// Used by the main and init threads, one at a time; only the chunk jobs run
// elsewhere.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/asset/base/CIAsset.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/text/paString.h"

class CJobManager;
class CMemPack;
class paAssetNotifier;
class paMemFile;
struct lua_State;

class paMemFileSystem final : public paFileSystem, public paLoadSource {
public:
    paMemFileSystem(paFileSystem* below, CBlobManager* source, paAssetNotifier* notifier, CJobManager* jobs);
    // Ends pending loads (stop) and unloads every pack.
    ~paMemFileSystem() override;

    // The pack of the name (lower-cased), shared with earlier loads; null
    // when the source has no such blob or it cannot be held. Its files are
    // mounted once it has been read and no pack named `after` is pending.
    CMemPack* loadPack(const char* name, const char* after = nullptr);
    // Drops a reference; the last one unmounts and destroys the pack (then
    // true). A pack still reading is cancelled: its read ends in the
    // background. False for a pack of another file system.
    bool unloadPack(CMemPack* pack);
    // Mounts the packs whose reads have finished; packs that failed are
    // logged and count as missing.
    void update();
    // At shutdown: unloads every pack whatever its count.
    void unloadAll();
    // Order files for packs whose names contain the text; empty: none.
    void setOrderFilter(const char* text);

    // Load source: pending pack loads; stop waits for their reads to end.
    int32_t getPendingCount() override;
    void printPending() override;
    void stop() override;
    const char* getName() override;

    // File-system operations: mounted paths first, the rest go below.
    paFile* open(const char* name, int32_t create, int32_t mode, int32_t unused = 0) override;
    bool exists(const char* name) override;
    int32_t getInfo(const char* name, void* info) override;
    paFileSystem* getRootFileSystem() override;
    bool close(paFile* file) override;
    uint32_t read(paFile* file, void* buffer, uint32_t n) override;
    uint32_t write(paFile* file, const void* buffer, uint32_t n) override;
    // Clamped to [0, size]; an unknown origin moves nothing and answers false.
    bool seek(paFile* file, int64_t offset, int32_t origin) override;
    int64_t tell(paFile* file) override;
    bool isEOF(paFile* file) override;
    int64_t size(paFile* file) override;
    // Not offered: searches find nothing, platform calls fail.
    bool findFirst(const char* pattern, paFindData* data, paFindHandle** handle) override;
    bool findNext(paFindData* data, paFindHandle* handle) override;
    void findClose(paFindHandle* handle) override;
    int32_t compareFileTime(uint64_t a, uint64_t b) override;
    paFile* platformOpen(const char* path, int32_t create, int32_t mode) override;
    bool platformExists(const char* path) override;
    void normalisePath(char* path) override;

    paFileSystem* getBelow() const { return m_below; }
    // Mounted paths (a path held by two packs counts once).
    int32_t getMountedFileCount() const { return m_files.getCount(); }

    // Scripts' loadPack(name [, after]) (after may be null), names checked
    // as paths by the binding: the pack with one more script reference; no
    // file system (null) answers null.
    static CMemPack* loadPackForScript(paMemFileSystem* files, const char* name, const char* after);
    // Scripts' unloadPack(pack), with the pack at stack index `index`: a pack
    // of another file system is an argument error, and giving back more
    // references than scripts took (loadPackForScript) is an error; a
    // destroyed pack's userdata dies with it.
    static void unloadPackForScript(lua_State* L, paMemFileSystem* files, CMemPack* pack, int index);

private:
    struct Pending;
    struct PackSlot {
        paString name;
        CMemPack* pack;
    };
    struct FileSlot {
        paString path;
        CMemPack* pack;
        uint32_t dataOffset;
        uint32_t size;
    };
    struct PendingSlot {
        paString name;
        Pending* pending;
    };

    int32_t pollStatus(Pending* pending);
    // Takes the load out of pendingLoads and frees it (its buffer unless kept).
    void endPending(Pending* pending, bool keepBuffer);
    void mount(CMemPack* pack, uint8_t* image, uint32_t size);
    // A pack whose load failed: logged, its callbacks cancelled, its name free for a new load.
    void failPack(CMemPack* pack, const char* why);
    void forgetName(CMemPack* pack);
    void destroyPack(CMemPack* pack);

    paFileSystem* m_below;
    CBlobManager* m_source;
    paAssetNotifier* m_notifier;
    CJobManager* m_jobs;
    paHashMap<PackSlot, paStringKey> m_packs;
    paHashMap<FileSlot, paStringKey> m_files;
    paHashMap<PendingSlot, paStringKey> m_pendingLoads;
    paString m_orderFilter;
    CMemPack* m_allPacks;
};
PA_LUA_CLASS(paMemFileSystem, g_CMemFileSystemClassInfo);

extern int32_t g_CMemFileSystemRegistration;
// CMemFileSystem (base CFileSystem, which must be registered first).
void luaRegisterCMemFileSystem(paLuaTableScope& scope);
