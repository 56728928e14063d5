#pragma once
// Where the game's script packages come from: one mount per package, each a
// folder under a root on a file system chosen by the storage flags and the
// options. Loose scripts live under "<basedir>/script-game"; a retail run
// reads them from the memory pack "mempacks/lua.mempack.retail".
#include <cstdint>

class paCommandLine;
class paFileSystem;
class paScriptSources;

// The storage flags of the application (a mask, read from the options at init).
enum : uint32_t {
    kStorageUsePak = 1,        // "usepak": data from blob sets under final/pc/retail/
    kStorageOptical = 2,       // running from optical media, or "forceoptical"
    kStorageRemoteScripts = 4, // "remotescripts": scripts from the developer sync server
    kStorageHardDisk = 8,      // "forcehdd"
};

// The file systems a mount may use. Any may be null; a mount without a file
// system is left out.
struct paScriptFileSystems {
    paFileSystem* memPack = nullptr;        // the memory-pack file system
    paFileSystem* main = nullptr;           // the main file system
    paFileSystem* memPackManager = nullptr; // the memory-pack manager's own file system
    paFileSystem* remote = nullptr;         // the developer remote file system (none in this build)
};

struct paScriptMount {
    const char* package;
    const char* folder;
    const char* root;
    paFileSystem* fileSystem;
};

class paScriptMounts {
public:
    static constexpr int32_t kCount = 21;
    static constexpr int32_t kRootCapacity = 260;

    paScriptMounts() = default;
    paScriptMounts(const paScriptMounts&) = delete;
    paScriptMounts& operator=(const paScriptMounts&) = delete;

    // Lays out the mounts in their fixed order. The option "basedir" names
    // the script root's folder; when absent it is set to "korvane".
    void build(paCommandLine& options, uint32_t storageFlags, const paScriptFileSystems& fileSystems);
    // Adds the mounts to the sources in order; a mount without a file system
    // is logged and skipped (its modules are then not found). Returns the
    // number of packages added.
    int32_t addTo(paScriptSources& sources) const;

    const paScriptMount& operator[](int32_t index) const { return m_mounts[index]; }

private:
    friend class paScriptMountsTestPeer; // what only tests read
    paScriptMount m_mounts[kCount] = {};
    char m_scriptRoot[kRootCapacity] = {};
    const char* m_dataRoot = "";
};
