/*
 * Checks the services an application hands to Lua scripts and to native code, and how the text of
 * a version file turns into a display line and a numeric game id. The service tests run over a
 * really initialised application whose init thread has ended; each of them first calls
 * `registerNativeServices`, which fills the script table `native` and returns the engine that
 * holds the same services by key and by type. Scripts then assert on the table from inside Lua,
 * and a failed script is reported through the fixture's last error. Both halves touch the working
 * directory of the process, so each saves it and puts it back.
 */
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"
#include "engine/render/device/paWindow.h"
#include "platform/win/win_testing.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/program/detail/paNativeServices.h"
#include "game/app/program/detail/paVersionText.h"
#include "game/online/CSystemEventManager.h"
#include "game/rules/format/CGameConstants.h"
#include "tests/game/app/app_lua_support.h"
#include "tests/game/app/program/app_test_peer.h"
#include "tests/game/app/states/game_engine_test_peer.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <unistd.h>

#include <string>

namespace {

// ---- The services table -----------------------------------------------------------------

// The Lua host with `native` of the scripts, and an application initialised
// over the game data beside it.
class NativeServices : public AppLuaFixture {
protected:
    // The order matters: the options are set before `init` reads them, and the init thread is
    // joined before the Lua host starts, so the tests never run beside it.
    void SetUp() override
    {
        AppLuaFixture::SetUp();
        char folder[4096];
        // Saved before `init`, which is given a `workingdir` option; `TearDown` returns to this
        // folder so that later tests in the same process start where this one did.
        ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
        savedFolder = folder;
        events.clear();
        options.setOption("workingdir", TV_GAME_DATA_DIR);
        // The init thread stops before it makes a Lua host of its own: the
        // tests build the table in theirs.
        options.setOption("initforceexit", "0");
        app = std::make_unique<CApplication>();
        ASSERT_TRUE(app->init(&options, &workers, &events));
        app->joinInitThread();
        start({}, dir.path(), &options);
    }
    void TearDown() override
    {
        // The application goes while the Lua state that holds its handles is open.
        if (app) {
            paLuaCurrentState current(L);
            app->shutdown();
            app.reset();
        }
        // The base fixture is torn down after the application, since the application's shutdown
        // still needs `L`.
        AppLuaFixture::TearDown();
        EXPECT_EQ(chdir(savedFolder.c_str()), 0);
    }

    // Gives the newest report of the listener, or an empty string when there is none, and is
    // streamed after a failed `run` to show why the script stopped.
    std::string lastError() const { return listener.reports.empty() ? "" : listener.reports.back(); }

    // Must be declared before `homeEnv`, whose initialiser reads its path. Members are destroyed
    // in reverse, so the variable's guard also goes before the folder it points to.
    tvtest::TempDir home{"tv_services_home"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    // By the XDG convention this variable takes precedence over the `.config` folder under HOME,
    // so redirecting HOME alone would not be enough.
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
    std::string savedFolder;
    // `init` receives the addresses of this and the next two members. They stand before `app` so
    // that they outlive it even if `TearDown` does not reset it.
    paCommandLine options;
    paWorkerCounts workers{1, 1};
    CSystemEventManager events;
    std::unique_ptr<CApplication> app;
};

TEST_F(NativeServices, GettersReturnTheSameValueAndNilForAbsentServices)
{
    CGameEngine* map = app->registerNativeServices(host, CApplicationTestPeer(*app).getMainFileSystem());
    ASSERT_EQ(map, CApplicationTestPeer(*app).getEngine());
    // `rawequal` skips any `__eq` metamethod, so two calls must yield the very same userdata and
    // not just an equal one. For absent services the type is checked first, which tells a getter
    // that answers nil from a name that is not in the table.
    ASSERT_TRUE(run(R"(
        local getters = { "getTextManager", "getFrameTimer", "getKeyboard", "getInvitationManager",
            "getLeaderboardService", "getAssetLoadMonitor", "getAssetNotifier", "getAssetManager",
            "getRenderInterface", "getWindow", "getSoundManager", "getSoundManagerProxy", "getTextureManager",
            "getRendertargetPool", "getBlobManager", "getCommentaryManager", "getAnimationManager",
            "getMotionSetManager", "getAnimUnitManager", "getHeadMorphManager", "getCollisionBlobLoader",
            "getJobManager", "getFileSystem", "getMarshaller", "getNetworkService", "getSystemEventManager",
            "getFontRenderer", "getAllocationCounter", "getMemoryTracer", "getGpuTaskService",
            "getResolutionChangeNotifier", "getGraphicsSettings", "getGameConstants", "getMemFileSystem",
            "getScreenshotService", "getHttpRequestHandlerService", "getFacebookController",
            "getTwitterController", "getRichPresenceController", "getCloudStorageService",
            "getAchievementService" }
        for _, name in ipairs(getters) do
            local value = native[name]()
            assert(value ~= nil, name .. " is nil")
            assert(rawequal(value, native[name]()), name .. " changes")
        end
        -- Made by the init thread (stopped early here), or never made here.
        local absent = { "getLuaGcTask", "getCloudStorageTitleData", "getControlManager",
            "getProxyControlManager", "getSubSignInManager",
            "getDebugCommandHandler", "getSystemUIListener", "getBandwidthMonitor",
            "getTextureSwapService", "getParty", "getUIRenderAide", "getQvsync" }
        for _, name in ipairs(absent) do
            assert(type(native[name]) == "function", name .. " is missing")
            assert(native[name]() == nil, name .. " is not nil")
        end
        assert(native.getGameConstants().gameId == 10)
        assert(native.getGraphicsSettings().resolution ~= nil)
    )")) << lastError();
}

// A service's userdata a script finalised by hand is not answered again:
// the next call hands a live one over the same service.
TEST_F(NativeServices, AGetterAnswersALiveServiceAfterItsUserdataWasFinalised)
{
    app->registerNativeServices(host, CApplicationTestPeer(*app).getMainFileSystem());
    // Calling `__gc` by hand leaves `dead` finalised while the script still holds it. The getter
    // must notice this and make a new userdata, then keep answering that one. The last two lines
    // use the new handles to show that the services behind them survived.
    ASSERT_TRUE(run(R"(
        for _, name in ipairs({"getWindow", "getTextureManager", "getGameConstants", "getSoundManager"}) do
            local dead = native[name]()
            getmetatable(dead).__gc(dead)
            local live = native[name]()
            assert(not rawequal(live, dead), name .. " answers the finalised userdata")
            assert(rawequal(live, native[name]()), name .. " changes while one lives")
        end
        assert(native.getWindow():getDisplayInfo() ~= nil)
        assert(native.getGameConstants().gameId == 10)
    )")) << lastError();
}

TEST_F(NativeServices, ScriptsReadTheWindowsDisplaySettingsAndFlashIt)
{
    app->registerNativeServices(host, CApplicationTestPeer(*app).getMainFileSystem());
    // Read before the script runs, so that flashes counted earlier do not matter and just the one
    // from `blink` is measured.
    const int flashes = plat::win::testing::flashCount();
    ASSERT_TRUE(run(R"(
        local window = native.getWindow()
        local info = window:getDisplayInfo()
        -- The headless desktop is 1280 x 720: wide, and the game runs full screen.
        assert(info.wideScreen == true, "wideScreen")
        assert(info.fullScreen == true, "fullScreen")
        assert(not pcall(function() info.fullScreen = false end), "fullScreen is read-only")
        window:blink()
        window:showMouseCursor(true)
        window:showMouseCursor(false)
    )")) << lastError();
    EXPECT_EQ(plat::win::testing::flashCount(), flashes + 1);
    EXPECT_TRUE(app->getWindow()->getDisplayInfo().fullScreen);
}

TEST_F(NativeServices, TheEngineMapHoldsEveryKey)
{
    CGameEngine* map = app->registerNativeServices(host, CApplicationTestPeer(*app).getMainFileSystem());
    // A pinned total: adding or removing a key in the registration changes it, and this number has
    // to follow.
    EXPECT_EQ(CGameEngineTestPeer(*map).getServiceCount(), 55);
    EXPECT_EQ(map->findService("window"), app->getWindow());
    EXPECT_EQ(map->findService("gameConstants"), app->getGameConstants());
    EXPECT_EQ(map->findService("jobSystem"), static_cast<void*>(app->getJobManager()));
    EXPECT_EQ(map->findService("party"), nullptr);
    // The cast goes through the notifier base first because a base subobject may lie at another
    // address than the whole object. Casting the application straight to `void*` could give a
    // pointer that does not match the stored one.
    EXPECT_EQ(map->findService("resolutionChangeNotifier"),
              static_cast<void*>(static_cast<CResolutionChangeNotifier*>(app.get())));
    // Native code finds these by type too.
    EXPECT_EQ(map->findService<paFileSystem>(), CApplicationTestPeer(*app).getMainFileSystem());
    EXPECT_EQ(map->findService<paMemFileSystem>(), app->getMemFileSystem());
    EXPECT_EQ(map->findService<paLuaHost>(), host);
}

// Scripts reach the application's packs and files through the engine's map.
TEST_F(NativeServices, TheEngineServesPacksAndFilesOfTheApplication)
{
    app->registerNativeServices(host, CApplicationTestPeer(*app).getMainFileSystem());
    {
        // The block ends the scope of `current` before `run` is called. `lua_setglobal` pops the
        // pushed engine, so the stack is left as it was.
        paLuaCurrentState current(L);
        luaPushValue(L, CApplicationTestPeer(*app).getEngine());
        lua_setglobal(L, "appEngine");
    }
    // The missing pack is tested with `not`, which accepts nil as well as false; the script must
    // go on rather than raise an error.
    ASSERT_TRUE(run(R"(
        local pack = appEngine:loadMemPack("mempacks/metagame.mempack")
        assert(pack ~= nil, "no pack")
        appEngine:unloadMemPack(pack)
        assert(appEngine:fileExists("data/common/version.txt"))
        assert(not appEngine:loadMemPack("mempacks/absent.mempack"))
    )")) << lastError();
}

// The getters keep what they were built with: a later change of a service is
// not seen through its getter.
TEST_F(NativeServices, AGetterKeepsTheValueItWasBuiltWith)
{
    // Built with no file system, so its getter answers nil. Setting the service on the engine
    // afterwards changes the engine's map but not the getter, which still answers nil.
    app->registerNativeServices(host, nullptr);
    ASSERT_TRUE(run("assert(native.getFileSystem() == nil)")) << lastError();
    CApplicationTestPeer(*app).getEngine()->setService<paFileSystem>(CApplicationTestPeer(*app).getMainFileSystem());
    ASSERT_TRUE(run("assert(native.getFileSystem() == nil)")) << lastError();
}

TEST_F(NativeServices, ThePushHelpersGiveTheirBoundClasses)
{
    app->registerNativeServices(host, CApplicationTestPeer(*app).getMainFileSystem());
    {
        paLuaCurrentState current(L);
        // The helpers return the number of values pushed, as a Lua C function does, and
        // `lua_setglobal` then pops that value.
        ASSERT_EQ(luaPushFileSystem(L, CApplicationTestPeer(*app).getMainFileSystem()), 1);
        lua_setglobal(L, "files");
        ASSERT_EQ(luaPushGraphicsSettings(L, app->getGraphicsSettings()), 1);
        lua_setglobal(L, "settings");
        // Null settings push a nil and still count as one value, so a caller can return the result
        // to Lua without a special case.
        ASSERT_EQ(luaPushGraphicsSettings(L, nullptr), 1);
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_settop(L, 0);
    }
    // The raw comparison shows that a helper and the getter share one userdata per object, instead
    // of each wrapping it anew.
    ASSERT_TRUE(run("assert(rawequal(files, native.getFileSystem())) "
                    "assert(rawequal(settings, native.getGraphicsSettings()))"))
        << lastError();
}

// ---- The version text ---------------------------------------------------------------------

class VersionText : public testing::Test {
protected:
    // Null means that no file is written, while an empty string writes an empty file; the two lead
    // to different texts. The working directory is switched because the reader finds the file by a
    // relative path, and it is restored before `folder` is destroyed.
    std::string readFrom(const std::string* content)
    {
        tvtest::TempDir folder("tv_version");
        if (content)
            tvtest::writeText(folder / "data/common/version.txt", *content);
        char saved[4096];
        // Expectations are used here because GoogleTest's fatal assertions need a function that
        // returns void.
        EXPECT_NE(getcwd(saved, sizeof saved), nullptr);
        EXPECT_EQ(chdir(folder.path().c_str()), 0);
        paFileSystem* files = paWin32FileSystem::create();
        const paString text = readVersionText(files);
        // `create` leaves ownership with the caller. The text has already been read by now, and
        // the return below copies it into a `std::string`.
        delete files;
        EXPECT_EQ(chdir(saved), 0);
        return text.c_str();
    }
};

TEST_F(VersionText, FileLineAndGameId)
{
    // The display line drops each "QVVersion:" wherever it stands, so "QVVersion:4QVVersion:.5"
    // becomes "4.5". The id joins the digits and skips the rest: "1.2.345" gives 12345, "7.0 beta"
    // gives 70, and "Local", having no digits, gives 0.
    struct Case {
        const char* what;
        const char* file; // null: no file
        const char* text;
        const char* line;
        uint32_t gameId;
    } const cases[] = {
        {"the build's form", "QVVersion:1.2.345", "QVVersion:1.2.345", "1.2.345", 12345},
        {"no file", nullptr, "Local", "Local", 0},
        {"the prefix twice", "QVVersion:4QVVersion:.5", "QVVersion:4QVVersion:.5", "4.5", 45},
        {"no prefix", "7.0 beta", "7.0 beta", "7.0 beta", 70},
        {"an empty file", "", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content = c.file ? c.file : "";
        // `content` is empty both for a missing and for an empty file, so the null pointer is what
        // keeps the two cases apart.
        const std::string text = readFrom(c.file ? &content : nullptr);
        EXPECT_EQ(text, c.text);
        EXPECT_STREQ(makeVersionLine(text.c_str()).c_str(), c.line);
        EXPECT_EQ(gameIdFromVersionText(text.c_str()), c.gameId);
    }
}

TEST_F(VersionText, ALongFileIsCutAt127Characters)
{
    // The prefix takes 10 characters, so the content is 210 long. The cut at 127 counts the prefix
    // too, which leaves 127 - 10 = 117 nines for the display line.
    const std::string content = "QVVersion:" + std::string(200, '9');
    const std::string text = readFrom(&content);
    EXPECT_EQ(text.size(), 127u);
    EXPECT_EQ(text, content.substr(0, 127));
    EXPECT_EQ(std::string(makeVersionLine(text.c_str()).c_str()), std::string(117, '9'));
}

TEST(VersionTextNoFiles, WithoutAFileSystemTheTextIsLocal)
{
    // A null file system is accepted and gives the same text as a missing file.
    EXPECT_STREQ(readVersionText(nullptr).c_str(), "Local");
}

// Parsing takes an optional sign and the leading digits, stops at the first other character, and
// gives 0 when no digit was read. A negative value wraps into the unsigned id, so "-3" becomes
// 4294967293. The version text wraps in the same way: eleven nines modulo 2^32 leave 1215752191.
TEST(VersionTextGameId, OptionParsesAsAtoi)
{
    struct Case {
        const char* value;
        uint32_t id;
    } const cases[] = {{"12345", 12345}, {"-3", uint32_t(-3)}, {"42abc", 42}, {"abc", 0}, {"", 0}, {"-", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(parseGameIdOption(c.value), c.id) << c.value;
    // Digits beyond 32 bits wrap rather than overflow.
    EXPECT_EQ(gameIdFromVersionText("99999999999"), uint32_t(99999999999ull));
}

} // namespace
