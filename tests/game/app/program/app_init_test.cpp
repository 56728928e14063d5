#include "engine/asset/base/CAssetLoadMonitor.h"
#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/blob/paBlobFolder.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/render/display/CDisplayInfo.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "tests/support/fake_blob_source.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/display/paDisplayModeList.h"
#include "engine/render/device/paWindow.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/library/paSceneLibrary.h"
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/scene/render/PLayer.h"
#include "engine/sceneasset/environment/paAmbientProbe.h"
#include "engine/sound/CSoundManager.h"
#include "game/app/script/paScriptMounts.h"
#include "game/app/shell/paLegalScreens.h"
#include "game/players/records/paRuleLookup.h"
#include "game/rules/format/CGameConstants.h"
#include "game/rules/format/CRuleDict.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread.h"
#include "tests/game/app/program/app_init_support.h"
#include "tests/support/thread_sleeps.h"
#include "tests/support/wait.h"
#include "tools/blobpack/blobpack.h"
#include "tools/blobpack/mempack.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace wt = plat::win::testing;
using apptest::AppInitFixture;
using apptest::OptionList;

namespace {

// ---- Init: order, services, options ------------------------------------------------

using AppInit = AppInitFixture;

TEST_F(AppInit, ServicesAreMadeInOrderOverTheGameData)
{
    ASSERT_TRUE(initApp());
    const std::vector<std::string> expected = {
        "heaps \"lua\", \"Zivar\" and \"replay\"",
        "game constants",
        "GPU task service",
        "graphics settings",
        "window \"D3DWindow\"",
        "scene library",
        "renderer",
        "job manager",
        "asset load monitor and notifier",
        "file systems",
        "blob set",
        "typed blob managers",
        "memory-pack manager",
        "Lua memory pack",
        "texture manager",
        "display targets",
        "asset manager \"Game\"",
        // The game data ships no field shadow pass: start-up goes on without it.
        "no field shadow pass (\"shaders/es_fieldshadowpass.shader.pc.zada\" or its shader group is missing); "
        "shadow stages run without field light-map clones",
        "font renderer",
        "version text",
        "version \"0.1.0\"",
        "marshaller",
        "leaderboard service",
        "network service",
        "invitation manager",
        "HTTP request handler",
        "Facebook client",
        "Twitter client",
        "rich presence controller",
        "Steam achievements",
        "cloud storage service",
        "achievement service",
        "text manager",
        "legal screens",
        "sound system",
        "init thread",
    };
    EXPECT_EQ(log.withPrefix("init: "), expected);

    ASSERT_NE(app->getWindow(), nullptr);
    EXPECT_EQ(app->getWindow()->getWidth(), 1280); // the headless display's size, from config.ini
    EXPECT_EQ(app->getWindow()->getHeight(), 720);
    EXPECT_TRUE(app->getRenderer()->canRender());
    EXPECT_EQ(app->getRenderer()->getJobManager(), app->getJobManager());
    EXPECT_EQ(app->getWindow()->getRenderer(), app->getRenderer());
    EXPECT_EQ(app->getWindow()->getTextureManager(), app->getTextureManager());
    EXPECT_NE(dynamic_cast<paBlobSet*>(app->getBlobManager()), nullptr);
    EXPECT_TRUE(events.ready);
    // The kit is up; the game's data holds no sound project yet, so the
    // manager stays loading and the game runs silent.
    EXPECT_NE(peer().getSoundSystem()->getEventSystem(), nullptr);
    EXPECT_EQ(peer().getSoundSystem()->getState(), CSoundManager::kProjectLoading);
    EXPECT_TRUE(peer().isInitThreadRunning());
    EXPECT_EQ(CApplicationTestPeer::getInstance(), app.get());
    EXPECT_EQ(getSceneLibraryState().capacity, 50000);
    // The render stages' mask bits are named once the scene library runs.
    for (const char* stage : {"kuShadows", "paCrowd", "absolutelyLast", "s_volumeLayer"})
        EXPECT_NE(findLayer(stage), nullptr) << stage;
    // The scene lighting's ambient probe is a shader global before shaders load.
    EXPECT_EQ(findRegisteredShaderGlobal("g_ambientProbe"), ambientProbeGlobal());
    EXPECT_EQ(getSceneLibraryState().memoryBytes, 2097152);
    EXPECT_EQ(getSceneLibraryState().files, app->getMemFileSystem());
    EXPECT_EQ(getSceneLibraryState().textures, app->getTextureManager());

    // The version file of the working folder, read through the memory packs.
    EXPECT_STREQ(app->getVersionText().c_str(), "QVVersion:0.1.0");
    EXPECT_STREQ(peer().getVersionLine().c_str(), "0.1.0");
    EXPECT_EQ(app->getGameConstants()->getGameId(), 10u);
    // The deployment identifiers of the data file beside it.
    const CGameConstants* constants = app->getGameConstants();
    EXPECT_NE(constants->getTitleId(), 0u);
    EXPECT_NE(constants->getFacebookApplicationId(), 0u);
    const std::string guid = constants->getServiceConfigurationId();
    ASSERT_EQ(guid.size(), 36u);
    for (size_t i = 0; i < guid.size(); ++i)
        EXPECT_EQ(guid[i] == '-', i == 8 || i == 13 || i == 18 || i == 23) << guid;
    EXPECT_NE(guid, "00000000-0000-0000-0000-000000000000");
}

TEST_F(AppInit, TheLuaPackMountsWhileTheTickDrawsTheLegalScreens)
{
    // The main thread's rests become yields, so the passes come round quickly.
    tvtest::ThreadSleeps rests([](uint64_t) { plat::yieldThread(); });
    ASSERT_TRUE(initApp());
    ASSERT_NE(peer().getLuaPack(), nullptr);
    // The init thread waits for the pack and is joined once start-up is complete.
    ASSERT_TRUE(tvtest::waitUntil([&] {
        app->tick(nullptr);
        return !peer().isInitThreadRunning();
    })) << "start-up never completed";
    EXPECT_TRUE(peer().getLuaPack()->isMounted());
    EXPECT_TRUE(app->getMemFileSystem()->exists("korvane/script-game/app/frontend/frontend_state.lua"));
}

struct OptionCase {
    const char* what;
    OptionList given;
    std::vector<std::pair<const char*, const char*>> present; // name, value (null: any)
    std::vector<const char*> absent;
};

TEST_F(AppInit, OptionsSetByInit)
{
    const OptionCase cases[] = {
        {"nothing given", {}, {{"mode", "retail"}, {"retail", ""}, {"basedir", "korvane"}}, {"noonline", "nosignin"}},
        {"nosteam", {{"nosteam", ""}}, {{"noonline", ""}, {"nosignin", ""}}, {}},
        {"a mode of its own stays", {{"mode", "retail"}, {"basedir", "elsewhere"}}, {{"basedir", "elsewhere"}}, {}},
        {"forceoptical", {{"forceoptical", ""}}, {{"isRunningFromOptical", ""}}, {}},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(initApp(c.given));
        for (const auto& [name, value] : c.present) {
            ASSERT_TRUE(options->hasOption(name)) << name;
            if (value)
                EXPECT_STREQ(options->getOption(name), value) << name;
        }
        for (const char* name : c.absent)
            EXPECT_FALSE(options->hasOption(name)) << name;
        EXPECT_EQ(app->shutdown(), 0);
        app.reset();
        options = std::make_unique<paCommandLine>();
    }
}

TEST_F(AppInit, TheHostAddressIsLoopbackWithoutTheSyncClient)
{
    ASSERT_TRUE(initApp({{"hostip", "10.1.2.3"}}));
    EXPECT_STREQ(app->getHostAddress().c_str(), "127.0.0.1");
}

// The developer sync client is not in this build: its options only log and
// change nothing (no remote file system, no remote scripts, no connection).
TEST_F(AppInit, RemoteScriptsOptionOnlyLogs)
{
    ASSERT_TRUE(initApp({{"remotescripts", ""}}));
    EXPECT_TRUE(log.contains("\"remotescripts\" is ignored"));
    EXPECT_EQ(peer().getStorageFlags() & kStorageRemoteScripts, 0u);
    EXPECT_STREQ(app->getHostAddress().c_str(), "127.0.0.1");
    EXPECT_NE(dynamic_cast<paBlobSet*>(app->getBlobManager()), nullptr);
}

// The developer sync client needs its server: without "qvsyncip" and
// "hostip", or with a server that cannot be reached, start-up stops.
using AppInitSyncDeathTest = AppInitFixture;

TEST_F(AppInitSyncDeathTest, TheSyncClientWithoutItsServerIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(initApp({{"qvsync", ""}}), testing::ExitedWithCode(1), "cannot connect to the sync server");
    EXPECT_EXIT(initApp({{"qvsync", "fileserve,B"}, {"qvsyncip", "10.9.9.9"}}), testing::ExitedWithCode(1),
                "cannot connect to the sync server \"10.9.9.9\"");
}

TEST_F(AppInit, GameIdOptionAndVersionOverride)
{
    ASSERT_TRUE(initApp({{"overrideversion", "QVVersion:9.8"}, {"gameid", "-3x"}}));
    EXPECT_STREQ(app->getVersionText().c_str(), "QVVersion:9.8");
    EXPECT_STREQ(peer().getVersionLine().c_str(), "9.8");
    EXPECT_EQ(app->getGameConstants()->getGameId(), uint32_t(-3));
}

TEST_F(AppInit, AVersionWithoutDigitsLeavesTheGameIdUnset)
{
    ASSERT_TRUE(initApp({{"overrideversion", "Local"}}));
    EXPECT_STREQ(peer().getVersionLine().c_str(), "Local");
    EXPECT_FALSE(app->getGameConstants()->hasGameId());
}

// Activation mutes and unmutes the "master" category, which waits for the
// sound project; the game data hold none, so the project read has failed
// and the calls go on at once, leaving the manager as it was.
TEST_F(AppInit, ActivationWithoutASoundProjectGoesOnAtOnce)
{
    ASSERT_TRUE(initApp());
    ASSERT_EQ(peer().getSoundSystem()->getState(), CSoundManager::kProjectLoading);
    for (bool active : {false, true, false}) {
        wt::setActive(active);
        plat::win::Message message;
        while (plat::win::peekMessage(message, plat::win::PeekMode::Remove))
            plat::win::dispatchMessage(message);
        EXPECT_EQ(peer().getSoundSystem()->getState(), CSoundManager::kProjectLoading);
        EXPECT_FALSE(peer().getSoundSystem()->isInitialised());
    }
}

// Holds the init thread at its first stage's log line until opened, so that
// a test sees passes while the thread runs however the threads are scheduled.
class InitThreadGate : public paLogSink {
public:
    ~InitThreadGate() { open(); }
    bool write(const char*, int32_t, const char* text) override
    {
        if (strstr(text, "init thread: global textures") != nullptr) {
            std::unique_lock<std::mutex> hold(m_mutex);
            m_opened.wait_for(hold, tvtest::kDeadline, [this] { return m_open; });
        }
        return true;
    }
    void open()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

TEST_F(AppInit, TickDrawsTheLegalScreensUntilExit)
{
    InitThreadGate gate;
    paLog::instance()->addSink(&gate);
    // The main thread's rests are recorded; other threads sleep for real.
    static std::vector<uint64_t> s_sleeps;
    s_sleeps.clear();
    tvtest::ThreadSleeps rests([](uint64_t microseconds) { s_sleeps.push_back(microseconds); });
    const std::vector<uint64_t>& sleeps = s_sleeps;
    // The init thread is held at its first stage, where it stops once let
    // go; the passes stay with the legal screens until it has been joined.
    ASSERT_TRUE(initApp({{"initforceexit", "0"}}));
    const int32_t presented = app->getRenderer()->getPresentCount();
    EXPECT_TRUE(app->tick(nullptr));
    EXPECT_TRUE(app->tick(nullptr));
    EXPECT_EQ(app->getRenderer()->getPresentCount(), presented + 2);
    // The legal pack's screens show, five seconds a pass (the fixture's
    // step): two passes are not all four.
    EXPECT_FALSE(peer().getLegalScreens()->isDone());
    const CTexture2* shown = lastDrawnLegalScreen();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(shown->getName()).rfind("data/blobs/ui/pregame/legal/", 0), 0u) << shown->getName();
    EXPECT_EQ(sleeps, (std::vector<uint64_t>{16000, 16000}));
    app->setPaused(true);
    EXPECT_TRUE(app->isPaused());
    app->requestExit();
    EXPECT_FALSE(app->isPaused());
    // Passes go on while the thread exists; the one that joins it is the last.
    gate.open();
    app->joinInitThread();
    paLog::instance()->removeSink(&gate);
    EXPECT_FALSE(app->tick(nullptr));
    EXPECT_EQ(sleeps.size(), 2u); // an exiting pass does not rest
    app->setPaused(true);
    EXPECT_FALSE(app->isPaused()); // no pause while exiting
}

// The legal screens are drawn frames: a device lost under them is reset by
// the pass that finds it ready, and the pictures go on reaching the device.
TEST_F(AppInit, ADeviceLostDuringTheLegalScreensIsReset)
{
    InitThreadGate gate;
    paLog::instance()->addSink(&gate);
    tvtest::ThreadSleeps rests([](uint64_t) {});
    ASSERT_TRUE(initApp({{"initforceexit", "0"}}));
    plat::gfx::Device* device = app->getWindow()->getDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(app->tick(nullptr));
    const uint32_t presented = plat::gfx::testing::presentCount(device);
    const uint32_t resets = plat::gfx::testing::resetCount(device);
    plat::gfx::testing::loseDevice(device, 1);
    EXPECT_TRUE(app->tick(nullptr)); // lost: nothing drawn
    EXPECT_EQ(plat::gfx::testing::presentCount(device), presented);
    EXPECT_TRUE(app->tick(nullptr)); // ready for a reset: reset, then drawn
    EXPECT_EQ(plat::gfx::testing::resetCount(device), resets + 1);
    EXPECT_EQ(plat::gfx::testing::presentCount(device), presented + 1);
    EXPECT_TRUE(app->tick(nullptr));
    EXPECT_EQ(plat::gfx::testing::presentCount(device), presented + 2);
    EXPECT_FALSE(peer().getLegalScreens()->isDone());
    const CTexture2* shown = lastDrawnLegalScreen();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(shown->getName()).rfind("data/blobs/ui/pregame/legal/", 0), 0u) << shown->getName();
    app->requestExit();
    gate.open();
    app->joinInitThread();
    paLog::instance()->removeSink(&gate);
    EXPECT_FALSE(app->tick(nullptr));
}

TEST_F(AppInit, ResolutionChangeRebuildsTheDisplayTargets)
{
    ASSERT_TRUE(initApp());
    CRendertargetPool* pool = peer().getRenderTargetPool();
    EXPECT_TRUE(app->onResolutionChanged(1280, 720));
    EXPECT_EQ(pool->getWidth(), 1280);
    EXPECT_TRUE(app->onResolutionChanged(1920, 1080));
    EXPECT_EQ(peer().getRenderTargetPool(), pool);
    EXPECT_EQ(pool->getWidth(), 1920);
    // The pool was built again for the new size and lends its screen targets.
    const CRendertargetPool::Bucket* screen = pool->findBucket(1920, 1080, CRenderInterface::kDisplayFormat, false);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->inUse, 1);
    EXPECT_EQ(app->getRenderer()->getViewport().width, 1920);
    EXPECT_EQ(app->getRenderer()->getViewport().height, 1080);
    ASSERT_NE(app->getRenderer()->getColourTarget(), nullptr);
    EXPECT_EQ(app->getRenderer()->getColourTarget()->getFormat(), CRenderInterface::kDisplayFormat);
    EXPECT_EQ(app->getRenderer()->getColourTarget()->getWidth(), 1920);
    EXPECT_EQ(app->getRenderer()->getSecondTarget()->getFormat(), 2);
}

// A window that cannot be made fails init; shutdown still takes down what
// was made and the exit code is 0.
TEST_F(AppInit, NullWindowFailsInitAndShutdownStillEndsWithZero)
{
    wt::refuseWindowCreation(true);
    EXPECT_FALSE(initApp());
    EXPECT_EQ(app->getWindow(), nullptr);
    EXPECT_EQ(app->getRenderer(), nullptr);
    EXPECT_EQ(app->getJobManager(), nullptr);
    EXPECT_EQ(app->getBlobManager(), nullptr);
    EXPECT_EQ(app->shutdown(), 0);
    // The scene memory listener and the settings came before the window.
    const std::vector<std::string> expected = {"loaders stop",  "state machine",    "graphics settings",
                                               "scene library", "GPU task service", "game constants",
                                               "done"};
    EXPECT_EQ(log.withPrefix("shutdown: "), expected);
}

TEST_F(AppInit, ASceneLibraryThatCannotStartStopsStartUp)
{
    sceneFailAllocationsAfter(0); // the library's first block fails
    const bool started = initApp();
    sceneFailAllocationsAfter(-1);
    EXPECT_FALSE(started);
    EXPECT_FALSE(getSceneLibraryState().started);
    EXPECT_FALSE(PSceneLibrary::isInitialised());
    EXPECT_EQ(app->getRenderer(), nullptr) << "nothing after the scene library is made";
    EXPECT_EQ(app->getJobManager(), nullptr);
    EXPECT_EQ(app->shutdown(), 0);
}

// Writes a working folder whose blob set holds the given blobs.
void writeWorkingFolder(const std::string& folder, const std::vector<blobpack::Blob>& blobs)
{
    std::string error;
    ASSERT_TRUE(blobpack::writeBlobSet(folder + "/data-%i.blobset", blobs, blobpack::Options(), &error)) << error;
}

blobpack::Blob rawBlob(const char* name, std::vector<uint8_t> bytes)
{
    blobpack::Blob blob;
    blob.name = name;
    blob.partA = std::move(bytes);
    blob.modeA = blobpack::PartMode::Raw;
    return blob;
}

using AppInitDeathTest = AppInitFixture;

TEST_F(AppInitDeathTest, AMissingBlobSetIsFatalAndNamesIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tvtest::TempDir folder("tv_app_empty");
    EXPECT_EXIT(initApp({{"workingdir", folder.path().c_str()}}), testing::ExitedWithCode(1),
                "cannot open the blob set \"data-%i.blobset\"");
}

// A Lua pack that is there but cannot be mounted stops the init thread with
// a message, rather than leaving start-up waiting for it; the program then
// ends through the normal shutdown.
TEST_F(AppInit, ALuaPackThatCannotBeReadStopsStartUp)
{
    tvtest::ThreadSleeps rests([](uint64_t) { plat::yieldThread(); });
    tvtest::TempDir folder("tv_app_badlua");
    writeWorkingFolder(folder.path(), {rawBlob("mempacks/lua.mempack.retail", {1, 2, 3, 4, 5, 6, 7})});
    ASSERT_TRUE(initApp({{"workingdir", folder.path().c_str()}}));
    bool keepRunning = true;
    ASSERT_TRUE(tvtest::waitUntil([&] {
        keepRunning = app->tick(nullptr);
        return !keepRunning;
    })) << "start-up kept waiting for the pack";
    EXPECT_TRUE(app->isExiting());
    EXPECT_FALSE(peer().isInitThreadRunning());
    EXPECT_TRUE(log.contains("init thread: the memory pack \"mempacks/lua.mempack.retail\" cannot be read"));
    EXPECT_EQ(peer().getScriptHost(), nullptr);
    EXPECT_TRUE(peer().getEngine()->hasNoCurrentState());
    EXPECT_TRUE(app->startFailed()) << "the program's exit code must say the start failed";
    EXPECT_EQ(app->shutdown(), 0);
}

TEST_F(AppInit, AGameStartedWithoutARuleReaderFailsAtStartUpWithTheMessage)
{
    withoutRuleReader = true;
    EXPECT_FALSE(initApp());
    EXPECT_TRUE(log.contains("init: no rule reader: the player simulation cannot read the match rules"));
    EXPECT_EQ(app->getWindow(), nullptr) << "start-up went on without a rule reader";
    EXPECT_EQ(peer().getScriptHost(), nullptr);
    EXPECT_EQ(app->shutdown(), 0);
}

TEST_F(AppInit, StartUpInstallsTheRulesReaderAndShutdownPutsBackWhatWasThere)
{
    const paRuleNumberLookup before = setRuleNumberLookup(nullptr);
    ASSERT_TRUE(initApp());
    const paRuleNumberLookup installed = setRuleNumberLookup(nullptr);
    setRuleNumberLookup(installed);
    EXPECT_EQ(installed, &CRuleDict::readNumberRule);
    EXPECT_EQ(app->shutdown(), 0);
    EXPECT_EQ(setRuleNumberLookup(before), nullptr);
}

TEST_F(AppInit, ABlobSetWithoutTheLuaPackFailsInitWithAMessage)
{
    tvtest::TempDir folder("tv_app_nolua");
    writeWorkingFolder(folder.path(), {rawBlob("mempacks/other.mempack", {1, 2, 3})});
    EXPECT_FALSE(initApp({{"workingdir", folder.path().c_str()}}));
    EXPECT_TRUE(log.contains("init: the memory pack \"mempacks/lua.mempack.retail\" is missing from the blob set"));
    EXPECT_EQ(app->shutdown(), 0);
}

// ---- The window size rule ---------------------------------------------------------------

struct SizeCase {
    const char* what;
    OptionList given;
    int32_t width, height;
};

class DisplayModeRule : public AppInitFixture {};

TEST_F(DisplayModeRule, SizesFromOptionsAndSettings)
{
    CGraphicsSettings settings(false);
    settings.width = 1600;
    settings.height = 1200;
    const SizeCase cases[] = {
        {"width alone", {{"width", "1366"}}, 1366, 768},
        {"height alone", {{"height", "1080"}}, 1920, 1080},
        {"width and height: 16:9 of the width", {{"width", "1280"}, {"height", "1024"}}, 1280, 720},
        {"neither: the settings, made 16:9", {}, 1600, 900},
        {"a width that is no number", {{"width", "wide"}}, 0, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        paCommandLine given;
        for (const auto& [name, value] : c.given)
            given.setOption(name, value);
        const paDisplaySize size = displaySizeFromOptions(given, settings);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

TEST_F(DisplayModeRule, BorderlessComesOnlyWithTheSettingsSize)
{
    CGraphicsSettings settings(false);
    settings.borderless = true;
    const struct {
        const char* what;
        OptionList given;
        bool borderless;
    } cases[] = {
        {"neither option: the settings' flag", {}, true},
        {"a width", {{"width", "1366"}}, false},
        {"a height", {{"height", "1080"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        paCommandLine given;
        for (const auto& [name, value] : c.given)
            given.setOption(name, value);
        bool borderless = !c.borderless;
        displaySizeFromOptions(given, settings, &borderless);
        EXPECT_EQ(borderless, c.borderless);
    }
}

// The window's rule and the display's mode list speak of one size record:
// both headers in one program, and the list's size goes through the rule.
TEST(DisplaySizeRecord, TheWindowRuleAndTheModeListShareOneRecord)
{
    const paDisplaySize mode = paDisplayModeList::primary().get(0);
    CGraphicsSettings settings(false);
    settings.width = mode.width;
    settings.height = mode.height;
    const paCommandLine none;
    const paDisplaySize size = displaySizeFromOptions(none, settings);
    EXPECT_EQ(size.width, mode.width);
    EXPECT_EQ(size.height, mode.width * 9 / 16);
}

TEST_F(DisplayModeRule, InitMakesTheWindowOfTheRule)
{
    ASSERT_TRUE(initApp({{"width", "1366"}, {"vsync", ""}}));
    EXPECT_EQ(app->getWindow()->getWidth(), 1366);
    EXPECT_EQ(app->getWindow()->getHeight(), 768);
    EXPECT_TRUE(peer().getDisplayMode()->fullScreen);
    EXPECT_TRUE(peer().getDisplayMode()->vsync);
    EXPECT_EQ(peer().getRenderTargetPool()->getWidth(), 1366);
}

// ---- File systems -------------------------------------------------------------------------

TEST(CreateFileSystems, BlobSetNameByStorageFlags)
{
    struct Case {
        uint32_t flags;
        const char* name;
    } const cases[] = {
        {0, "data-%i.blobset"},
        {kStorageUsePak, "final/pc/retail/data-%i.blobset"},
        {kStorageUsePak | kStorageOptical, "final/pc/retail/data-%i.blobset"},
        {kStorageUsePak | kStorageHardDisk, "data-%i.blobset"},
        {kStorageHardDisk, "data-%i.blobset"},
        {kStorageOptical, "data-%i.blobset"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CApplication::blobSetName(c.flags), c.name) << c.flags;
}

TEST(CreateFileSystems, StorageFlagsFromOptions)
{
    struct Case {
        OptionList given;
        uint32_t flags;
    } const cases[] = {
        {{}, 0},
        {{{"usepak", ""}}, 1},
        {{{"forcehdd", ""}, {"usepak", ""}}, 9},
        {{{"forceoptical", ""}, {"forcehdd", ""}}, 2},
        {{{"remotescripts", ""}}, 0}, // the developer sync client is not in this build
    };
    for (const Case& c : cases) {
        paCommandLine given;
        for (const auto& [name, value] : c.given)
            given.setOption(name, value);
        EXPECT_EQ(CApplication::storageFlagsFromOptions(&given), c.flags);
    }
}

using CreateFileSystemsApp = AppInitFixture;

TEST_F(CreateFileSystemsApp, UsepakLooksForTheRetailFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(initApp({{"usepak", ""}}), testing::ExitedWithCode(1),
                "cannot open the blob set \"final/pc/retail/data-%i.blobset\"");
}

TEST_F(CreateFileSystemsApp, OutsideRetailTheBlobFolderServesAndNoLuaPackLoads)
{
    ASSERT_TRUE(initApp({{"mode", "dev"}}));
    EXPECT_NE(dynamic_cast<paBlobFolder*>(app->getBlobManager()), nullptr);
    EXPECT_EQ(peer().getLuaPack(), nullptr);
}

TEST_F(CreateFileSystemsApp, LoadersJoinTheMonitorInOrder)
{
    ASSERT_TRUE(initApp());
    CAssetLoadMonitor* monitor = peer().getLoadMonitor();
    std::vector<std::string> names;
    for (int32_t i = 0; i < monitor->getSourceCount(); ++i)
        names.push_back(monitor->getSource(i)->getName());
    const std::vector<std::string> expected = {
        "paAssetNotifier",   "paCommentaryManager", "paAnimationManager",    "paMotionSetManager",
        "paAnimUnitManager", "paHeadMorphManager",  "paCollisionBlobLoader", "paMemFileSystem",
        "paTextureManager",  "paAssetManager",
    };
    EXPECT_EQ(names, expected);
}

// ---- Display targets ------------------------------------------------------------------------

TEST(RenderTargetEntries, TheDisplayOf1280By720)
{
    const int32_t D = CRenderInterface::kDisplayFormat;
    const paRenderTargetEntry expected[] = {
        {1280, 720, 0, D, 1}, {1280, 720, 0, 2, 1}, {2048, 2048, 0, D, 1}, {1024, 1024, 0, 2, 1},
        {1024, 1024, 0, D, 1}, {1280, 720, 0, D, 1}, {1280, 720, 1, D, 1}, {1280, 720, 0, 2, 1},
        {640, 360, 0, 2, 1},  {1280, 720, 0, 3, 1}, {1280, 720, 0, D, 4}, {640, 360, 0, D, 2},
        {320, 180, 0, D, 2},  {160, 90, 0, D, 2},   {80, 45, 0, D, 1},    {2048, 2048, 1, 0, 1},
        {2048, 2048, 0, 2, 1}, {1024, 1024, 1, 0, 1}, {1024, 1024, 0, 2, 1}, {40, 30, 0, 4, 2},
        {64, 32, 1, 3, 2},    {64, 32, 0, D, 1},    {40, 30, 0, D, 2},
    };
    paRenderTargetEntry entries[26];
    ASSERT_EQ(buildDisplayTargetEntries(1280, 720, D, entries, 26), 23);
    for (int i = 0; i < 23; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(entries[i].width, expected[i].width);
        EXPECT_EQ(entries[i].height, expected[i].height);
        EXPECT_EQ(entries[i].mipMapped, expected[i].mipMapped);
        EXPECT_EQ(entries[i].format, expected[i].format);
        EXPECT_EQ(entries[i].count, expected[i].count);
    }
}

TEST(RenderTargetEntries, TilesRoundUpAndTheExtraSizeAddsThree)
{
    paRenderTargetEntry entries[26];
    ASSERT_EQ(buildDisplayTargetEntries(1366, 768, 1, entries, 26), 23);
    EXPECT_EQ(entries[19].width, 43); // ceil(1366 / 32)
    EXPECT_EQ(entries[19].height, 32);
    EXPECT_EQ(entries[20].width, 64);
    EXPECT_EQ(entries[20].height, 32);
    CRendertargetPool::s_extraWidth = 512;
    CRendertargetPool::s_extraHeight = 256;
    const int32_t count = buildDisplayTargetEntries(1280, 720, 1, entries, 26);
    CRendertargetPool::s_extraWidth = CRendertargetPool::s_extraHeight = -1;
    ASSERT_EQ(count, 26);
    EXPECT_EQ(entries[23].count, 5);
    EXPECT_EQ(entries[23].mipMapped, 1);
    EXPECT_EQ(entries[25].format, 0);
}

TEST(RenderTargetEntries, ThePoolLendsWhatItWasGiven)
{
    tvtest::FakeBlobSource source;
    paTextureManager textures(&source); // no device: the records are enough here
    CRendertargetPool pool(&textures, nullptr, 1280, 720);
    paRenderTargetEntry entries[26];
    const int32_t count = buildDisplayTargetEntries(1280, 720, 1, entries, 26);
    for (int32_t i = 0; i < count; ++i)
        pool.addTargets(entries[i]);
    pool.createTargets();
    EXPECT_EQ(pool.getFreeTargetCount(), 32);
    // Six plain 1280x720 targets of the display format (entries 1, 6 and four
    // of 11) and one mip-mapped (entry 7), then no more.
    CTexture2* taken[6];
    CRendertargetPool::Refusal why;
    for (CTexture2*& target : taken)
        ASSERT_NE(target = pool.tryAcquire(1280, 720, 1, false, &why), nullptr);
    EXPECT_EQ(pool.tryAcquire(1280, 720, 1, false, &why), nullptr);
    EXPECT_EQ(why, CRendertargetPool::Refusal::AllLent);
    CTexture2* mipMapped = pool.acquire(1280, 720, 1, true);
    EXPECT_TRUE(mipMapped->isMipMapped());
    for (CTexture2* target : taken)
        pool.release(target);
    pool.release(mipMapped);
    CTexture2* again = pool.acquire(1280, 720, 1, false);
    EXPECT_EQ(again, taken[5]);
    pool.release(again);
    pool.release(pool.acquire(1280, 720, 2, false));
    pool.clear();
    EXPECT_EQ(pool.getFreeTargetCount(), 0);
}

// ---- Shutdown -------------------------------------------------------------------------------

using Shutdown = AppInitFixture;

TEST_F(Shutdown, TakesDownWhatInitMadeInOrder)
{
    // The init thread stops right after requesting the global textures.
    ASSERT_TRUE(initApp({{"initforceexit", "0"}}));
    EXPECT_EQ(app->shutdown(), 0);
    // The thread made none of its services but the global texture pack.
    const std::vector<std::string> expected = apptest::shutdownOrderWithout(
        {"Lua garbage-collector task", "party", "UI render aide", "serialisable-type registry", "Lua debugger host",
         "Lua host", "input control manager", "frame-rate display", "texture swap service and shader globals"});
    EXPECT_EQ(log.withPrefix("shutdown: "), expected);
    EXPECT_EQ(app->getWindow(), nullptr);
    EXPECT_EQ(app->getJobManager(), nullptr);
    EXPECT_FALSE(getSceneLibraryState().started);
    // A second shutdown (the destructor's) does nothing more.
    log.clear();
    EXPECT_EQ(app->shutdown(), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(Shutdown, AfterTheLuaPackMountedAndWithReadsInFlight)
{
    // The main thread's rests become yields, so the pumps come round quickly.
    tvtest::ThreadSleeps rests([](uint64_t) { plat::yieldThread(); });
    // The init thread stops before it waits for the pack: the main thread's
    // pumps mount it.
    ASSERT_TRUE(initApp({{"initforceexit", "0"}}));
    app->joinInitThread();
    ASSERT_TRUE(tvtest::waitUntil([&] {
        app->pumpLoaders();
        return peer().getLuaPack()->isMounted();
    }));
    rests.restore();
    // A pack still reading when the loaders stop.
    ASSERT_NE(app->getMemFileSystem()->loadPack("mempacks/defaultdata.mempack"), nullptr);
    EXPECT_EQ(app->shutdown(), 0);
}

TEST_F(Shutdown, ALeakAllowanceOfATestConfigurationKeepsZeroWithoutTracking)
{
    ASSERT_TRUE(initApp({{"testconfig", "headless"}, {"shutdownForgiveLeaks", "0,0"}}));
    EXPECT_TRUE(log.contains("init: test configuration \"headless\""));
    EXPECT_TRUE(options->hasOption("nosteam")) << "the configuration's options are applied";
    EXPECT_EQ(app->shutdown(), 0);
}

} // namespace
