#include "game/app/script/paScriptMounts.h"

#include "engine/core/base/paLog.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/host/paScriptSources.h"
#include "game/app/options/paCommandLine.h"

namespace {

enum class Place { Script, Data, Intermediate };

struct MountEntry {
    const char* package;
    const char* folder;
    Place place;
};

// ORDER: the order scripts see the packages in; the data package is the
// memory packs' data, the intermediate one the editor's generated scripts.
constexpr MountEntry kScriptMountsEntries[paScriptMounts::kCount] = {
    {"ai", "ai", Place::Script},
    {"app", "app", Place::Script},
    {"attributes", "attributes", Place::Script},
    {"base", "base", Place::Script},
    {"core", "core", Place::Script},
    {"data", "", Place::Data},
    {"design", "design", Place::Script},
    {"game", "game", Place::Script},
    {"intermediatelua", "intermediate-lua", Place::Intermediate},
    {"listeners", "listeners", Place::Script},
    {"metagame", "metagame", Place::Script},
    {"rules", "rules", Place::Script},
    {"sim", "sim", Place::Script},
    {"simlisteners", "simlisteners", Place::Script},
    {"test", "test", Place::Script},
    {"tools", "tools", Place::Script},
    {"uicore", "uicore", Place::Script},
    {"uilayouts", "uilayouts", Place::Script},
    {"uiwidgets", "uiwidgets", Place::Script},
    {"actor", "actor", Place::Script},
    {"rendering", "rendering", Place::Script},
};

} // namespace

void paScriptMounts::build(paCommandLine& options, uint32_t storageFlags, const paScriptFileSystems& fileSystems)
{
    if (!options.hasOption("basedir"))
        options.setOption("basedir", "korvane");
    // 260 characters of storage: the text is cut at 259.
    paFixedString root;
    root.init(m_scriptRoot, kRootCapacity - 1);
    root.assign(options.getOption("basedir"));
    root.append("/");
    root.append("script-game");

    const bool retail = options.isRetailMode();
    const bool luaMemPack = options.hasOption("luamempack");

    paFileSystem* scriptFiles = fileSystems.memPack;
    if (storageFlags & kStorageRemoteScripts) {
        if (fileSystems.remote)
            scriptFiles = fileSystems.remote;
        else
            paLogLine("remote scripts asked for, but no remote file system: scripts come from the memory packs");
    }
    paFileSystem* intermediateFiles = fileSystems.main;
    if (retail || (storageFlags & kStorageUsePak))
        intermediateFiles = scriptFiles;
    m_dataRoot = "data/common";
    if (((storageFlags & (kStorageOptical | kStorageHardDisk)) && !luaMemPack) || retail)
        m_dataRoot = "";
    if (luaMemPack) {
        scriptFiles = fileSystems.memPackManager;
        intermediateFiles = fileSystems.memPackManager;
        m_dataRoot = "";
    }

    for (int32_t i = 0; i < kCount; ++i) {
        const MountEntry& entry = kScriptMountsEntries[i];
        paScriptMount& mount = m_mounts[i];
        mount.package = entry.package;
        mount.folder = entry.folder;
        switch (entry.place) {
        case Place::Script:
            mount.root = m_scriptRoot;
            mount.fileSystem = scriptFiles;
            break;
        case Place::Data:
            mount.root = m_dataRoot;
            mount.fileSystem = fileSystems.memPack;
            break;
        case Place::Intermediate:
            mount.root = "";
            mount.fileSystem = intermediateFiles;
            break;
        }
    }
}

int32_t paScriptMounts::addTo(paScriptSources& sources) const
{
    int32_t added = 0;
    for (const paScriptMount& mount : m_mounts) {
        if (!mount.package)
            continue;
        if (!mount.fileSystem) {
            paLogLine("script package \"%s\" has no file system: not mounted", mount.package);
            continue;
        }
        sources.addPackage(mount.package, mount.folder, mount.root, mount.fileSystem);
        ++added;
    }
    return added;
}
