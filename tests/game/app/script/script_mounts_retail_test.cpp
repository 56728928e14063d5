// A retail run's scripts: the packages mounted on the memory-pack file system
// over the build's own "mempacks/lua.mempack.retail", then the bootstrap and
// the registration modules read from the pack. (Threaded: the blob reader and
// the job workers unpack the chunks.)
#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/script/paScriptMounts.h"
#include "platform/sys/thread_id.h"
#include "tests/support/lua_host.h"
#include "tests/support/lua_run.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(ScriptMountsRetail, TheGameScriptsRunFromTheRetailPack)
{
    const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
    auto jobs = std::make_unique<CJobManager>(configs, CJobManager::kEntriesPerUniverse,
                                              CJobManager::kRecordsPerUniverse);
    std::unique_ptr<paFileSystem> disk(paWin32FileSystem::create());
    disk->setRoot(TV_GAME_DATA_DIR "/");
    auto set = std::make_unique<paBlobSet>(disk.get());
    ASSERT_TRUE(set->open("data-%i.blobset"));
    set->startReader(jobs.get(), 16);
    paAssetNotifier notifier("retail");
    auto files = std::make_unique<paMemFileSystem>(disk.get(), set.get(), &notifier, jobs.get());
    CMemPack* pack = files->loadPack("mempacks/lua.mempack.retail");
    ASSERT_NE(pack, nullptr);
    ASSERT_TRUE(tvtest::waitUntil([&] { return pack->isLoaded() || pack->hasFailed(); }));
    ASSERT_TRUE(pack->isMounted());

    // The loose tree is out of reach: only the pack can serve the scripts.
    paCommandLine options;
    options.setOption("mode", "retail");
    paScriptFileSystems fileSystems;
    fileSystems.memPack = files.get();
    fileSystems.main = disk.get();
    fileSystems.memPackManager = files.get();
    CApplication app;
    paLuaHost* host = app.createScriptHost(&options, 0, tvtest::luaHeap(), fileSystems, plat::currentThreadId());
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(options.getOption("basedir"), "korvane");
    host->setErrorMode(paLuaHost::kErrorModeReport);
    CMarshallingRegistrar registrar;
    ::testing::internal::CaptureStderr();
    paLuaRef imports = app.bootstrapLua(host, &options);
    app.runRegistrationModules(host, &registrar, true);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("Lua error"), std::string::npos) << errors;
    lua_State* L = host->getState();
    EXPECT_FALSE(imports.isNone());
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(type(native) == "table" and type(native.getVersion) == "function")
        assert(type(reloadPackages) == "function")
        assert(type(import("core.foundation.class").class) == "function")
    )lua"), "");
    {
        const paLuaCurrentState current(L);
        imports.release();
    }
    app.destroyScriptHost();

    files->unloadAll();
    files.reset();
    set.reset();
    jobs.reset();
}

} // namespace
