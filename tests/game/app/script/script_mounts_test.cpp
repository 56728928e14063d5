// Where the script packages are mounted: the fixed order, the roots and the
// file systems that the storage flags and the options choose.
#include "app_script_host.h"

#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/host/paScriptSources.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/script/paScriptMounts.h"
#include "tests/game/app/script/script_mounts_test_peer.h"

#include "tests/game/app/program/app_test_peer.h"
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace {

struct MountOrder {
    const char* package;
    const char* folder;
};

const MountOrder kMountOrder[paScriptMounts::kCount] = {
    {"ai", "ai"},
    {"app", "app"},
    {"attributes", "attributes"},
    {"base", "base"},
    {"core", "core"},
    {"data", ""},
    {"design", "design"},
    {"game", "game"},
    {"intermediatelua", "intermediate-lua"},
    {"listeners", "listeners"},
    {"metagame", "metagame"},
    {"rules", "rules"},
    {"sim", "sim"},
    {"simlisteners", "simlisteners"},
    {"test", "test"},
    {"tools", "tools"},
    {"uicore", "uicore"},
    {"uilayouts", "uilayouts"},
    {"uiwidgets", "uiwidgets"},
    {"actor", "actor"},
    {"rendering", "rendering"},
};

constexpr int kData = 5;
constexpr int kIntermediate = 8;

// The file systems a row may name; distinct objects, never opened.
enum Fs { None, MemPack, Main, Manager, Remote };

struct MountCase {
    const char* why;
    const char* mode; // null: absent
    uint32_t flags;
    bool luaMemPack;
    bool withManager;
    Fs script;       // the file system of the script packages
    const char* dataRoot;
    Fs intermediate;
};

const MountCase kCases[] = {
    {"a developer run: loose data root, intermediate scripts on the main file system", nullptr, 0, false, true,
     MemPack, "data/common", Main},
    {"retail: data at the empty root, intermediate on the script file system", "retail", 0, false, true, MemPack, "",
     MemPack},
    {"usepak: intermediate on the script file system, data root kept", "dev", kStorageUsePak, false, true, MemPack,
     "data/common", MemPack},
    {"optical media: data at the empty root", "dev", kStorageOptical, false, true, MemPack, "", Main},
    {"forcehdd: data at the empty root", "dev", kStorageHardDisk, false, true, MemPack, "", Main},
    {"remote scripts come from the remote file system", "dev", kStorageRemoteScripts, false, true, Remote,
     "data/common", Main},
    {"remote scripts and usepak: intermediate follows the scripts", "dev",
     kStorageRemoteScripts | kStorageUsePak, false, true, Remote, "data/common", Remote},
    {"luamempack: scripts and intermediate from the manager, empty data root", "dev", 0, true, true, Manager, "",
     Manager},
    {"luamempack keeps the data root empty with forcehdd too", "dev", kStorageHardDisk, true, true, Manager, "",
     Manager},
    {"luamempack in retail", "retail", 0, true, true, Manager, "", Manager},
    {"luamempack without a manager mounts no scripts", "dev", 0, true, false, None, "", None},
};

void PrintTo(const MountCase& c, std::ostream* out) { *out << c.why; }

class ScriptMountsTable : public ::testing::TestWithParam<MountCase> {
protected:
    ScriptMountsTable()
    {
        for (auto& system : systems)
            system.reset(paWin32FileSystem::create());
    }
    paFileSystem* fs(Fs which) const { return which == None ? nullptr : systems[which - 1].get(); }

    std::unique_ptr<paFileSystem> systems[4];
};

TEST_P(ScriptMountsTable, RootsAndFileSystems)
{
    const MountCase& c = GetParam();
    paCommandLine options;
    if (c.mode)
        options.setOption("mode", c.mode);
    if (c.luaMemPack)
        options.setOption("luamempack", "");
    options.setOption("basedir", "korvane");
    paScriptFileSystems systemsIn;
    systemsIn.memPack = fs(MemPack);
    systemsIn.main = fs(Main);
    systemsIn.memPackManager = c.withManager ? fs(Manager) : nullptr;
    systemsIn.remote = fs(Remote);

    paScriptMounts mounts;
    mounts.build(options, c.flags, systemsIn);
    for (int i = 0; i < paScriptMounts::kCount; ++i) {
        SCOPED_TRACE(kMountOrder[i].package);
        EXPECT_STREQ(mounts[i].package, kMountOrder[i].package);
        EXPECT_STREQ(mounts[i].folder, kMountOrder[i].folder);
        if (i == kData) {
            EXPECT_STREQ(mounts[i].root, c.dataRoot);
            EXPECT_EQ(mounts[i].fileSystem, fs(MemPack)) << "data is always on the memory-pack file system";
        } else if (i == kIntermediate) {
            EXPECT_STREQ(mounts[i].root, "");
            EXPECT_EQ(mounts[i].fileSystem, fs(c.intermediate));
        } else {
            EXPECT_STREQ(mounts[i].root, "korvane/script-game");
            EXPECT_EQ(mounts[i].fileSystem, fs(c.script));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ScriptMounts, ScriptMountsTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MountCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST(ScriptMounts, WithoutBasedirItIsSetToKorvane)
{
    paCommandLine options;
    ASSERT_FALSE(options.hasOption("basedir"));
    paScriptMounts mounts;
    mounts.build(options, 0, paScriptFileSystems{});
    ASSERT_TRUE(options.hasOption("basedir"));
    EXPECT_STREQ(options.getOption("basedir"), "korvane");
    EXPECT_STREQ(paScriptMountsTestPeer(mounts).getScriptRoot(), "korvane/script-game");
}

TEST(ScriptMounts, AGivenBasedirNamesTheScriptRoot)
{
    paCommandLine options;
    options.setOption("basedir", "mygame");
    paScriptMounts mounts;
    mounts.build(options, 0, paScriptFileSystems{});
    EXPECT_STREQ(options.getOption("basedir"), "mygame");
    EXPECT_STREQ(mounts[0].root, "mygame/script-game");
}

TEST(ScriptMounts, ALongBasedirIsCutTo259Characters)
{
    paCommandLine options;
    options.setOption("basedir", std::string(300, 'b').c_str());
    paScriptMounts mounts;
    mounts.build(options, 0, paScriptFileSystems{});
    EXPECT_EQ(strlen(paScriptMountsTestPeer(mounts).getScriptRoot()), 259u);
}

// A mount whose file system is missing is left out rather than mounted on nothing.
TEST(ScriptMounts, MountsWithoutAFileSystemAreLeftOut)
{
    std::unique_ptr<paFileSystem> memPack(paWin32FileSystem::create());
    paCommandLine options;
    options.setOption("luamempack", "");
    paScriptFileSystems systems;
    systems.memPack = memPack.get();
    paScriptMounts mounts;
    mounts.build(options, 0, systems);
    paScriptSources sources;
    EXPECT_EQ(mounts.addTo(sources), 1) << "only data, on the memory-pack file system";
}

// The host the application creates: its packages load from the mounts, and
// the application is the host's error listener.
class ScriptMountsHost : public AppScriptHostFixture {};

TEST_F(ScriptMountsHost, PackagesLoadFromTheScriptRoot)
{
    writeScript("core/probe.lua", "probe = 'core'");
    writeScript("rendering/stages/probe.lua", "probe = 'rendering'");
    createHost();
    EXPECT_EQ(host->getListener(), &app);
    EXPECT_EQ(CApplicationTestPeer(app).getScriptHost(), host);
    EXPECT_TRUE(host->isInteractive());
    EXPECT_EQ(host->setErrorMode(paLuaHost::kErrorModeDefault), paLuaHost::kErrorModeAsk);
    host->setErrorMode(paLuaHost::kErrorModeReport);
    ASSERT_TRUE(host->requireModule("core.probe", nullptr));
    EXPECT_EQ(tvtest::globalText(L, "probe"), "core");
    ASSERT_TRUE(host->requireModule("rendering.stages.probe", nullptr));
    EXPECT_EQ(tvtest::globalText(L, "probe"), "rendering");
}

TEST_F(ScriptMountsHost, DataComesFromDataCommonOutsideRetail)
{
    tvtest::writeText(dir / "data/common/table.lua", "probe = 'data'");
    // The data package's root is relative: run from the temporary folder.
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    createHost();
    const bool loaded = host->requireModule("data.table", nullptr);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(tvtest::globalText(L, "probe"), "data");
}

TEST_F(ScriptMountsHost, TheBoundTypeRegistryIsSetUp)
{
    createHost();
    EXPECT_EQ(luaFindBoundType(L, &options), nullptr) << "an empty registry answers none";
}

} // namespace
