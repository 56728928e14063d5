// The program's main road in-process: the init thread's stages, post-init
// and the first state's options, the frame's fixed order and the shutdown
// that follows, over the game data the build packs.
#include "engine/input/CInputControlManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"
#include "engine/luabind/host/paLuaNatives.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/text/CTextManager.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CScreenshotService.h"
#include "engine/render/targets/CScreenshotTask.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/render/device/paWindow.h"
#include "engine/sound/CSoundManager.h"
#include "game/app/input/CProxyControlManager.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "game/app/options/paTestConfigurations.h"
#include "game/app/party/CParty.h"
#include "game/app/program/WinMain.h"
#include "game/app/script/CLuaGcTask.h"
#include "game/world/CWeather.h"
#include "platform/sys/thread.h"
#include "tests/engine/input/input_control_manager_test_peer.h"
#include "tests/game/app/input/key_event_buffer_test_peer.h"
#include "tests/game/app/program/app_init_support.h"
#include "tests/game/app/shell/legal_screens_test_peer.h"
#include "tests/game/app/states/game_engine_test_peer.h"
#include "tests/game/app/timing/frame_timer_test_peer.h"
#include "tests/support/thread_sleeps.h"
#include "tests/support/wait.h"

#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace wt = plat::win::testing;
using apptest::AppInitFixture;
using apptest::OptionList;

namespace {

// The main thread's rests become yields, so that passes come round quickly.
class MainRoad : public AppInitFixture {
protected:
    // The quit flag is reached through free functions and so outlives a single application. A
    // smoke run leaves it set, as the front end test shows, and a later test in the same process
    // would start with it set if it were not cleared here.
    void TearDown() override
    {
        paSetQuitFlag(false);
        AppInitFixture::TearDown();
    }

    // Ticks until the init thread has been joined (post-init has run then).
    void completeStartUp()
    {
        // The join happens inside a tick, so the loop stops directly after the tick that saw the
        // thread end. That same tick also runs the first frame, which tests that count frames or
        // updates must allow for.
        ASSERT_TRUE(tvtest::waitUntil([&] {
            app->tick(&keys);
            return !peer().isInitThreadRunning();
        })) << "start-up never completed";
    }

    // A new application whose init thread has run to its end, with
    // "proxyinput" when asked.
    void runWholeInitThread(bool proxyInput)
    {
        // The thread is joined directly, with no tick, so post-init does not run and no first
        // state is entered. Callers see just what the init thread itself made, and must shut the
        // application down themselves before the next round.
        OptionList given;
        if (proxyInput)
            given.push_back({"proxyinput", ""});
        // The stopping stages tested below are 0 to 8, so 9 matches none of them and the thread is
        // not cut short.
        given.push_back({"initforceexit", "9"}); // any stage number past the last runs to the end
        // A new registry for each call, so that "proxyinput" from an earlier round cannot carry
        // over into one that did not ask for it.
        options = std::make_unique<paCommandLine>();
        ASSERT_TRUE(initApp(given));
        app->joinInitThread();
    }

    // The current state's Lua field `name` (a table) as text pairs.
    std::map<std::string, std::string> stateTable(const char* name)
    {
        // Pushes the current state as a Lua value, reads the field from it and copies the table
        // out. The result is an empty map when the field is not a table, so a missing table shows
        // up as absent entries and not as a Lua error.
        std::map<std::string, std::string> out;
        lua_State* L = peer().getScriptHost()->getState();
        const paLuaCurrentState current(L);
        // The height is kept so that one lua_settop at the end removes the state, the field and
        // anything else pushed here, whichever branch was taken.
        const int top = lua_gettop(L);
        CState* state = CGameEngineTestPeer(*peer().getEngine()).getStateMachine()->getCurrentState();
        // The cast is not checked at run time: this helper may be used only while the current
        // state is a CLuaState.
        luaPushValue(L, static_cast<CLuaState*>(state));
        lua_getfield(L, -1, name);
        if (lua_istable(L, -1)) {
            // lua_next takes the previous key from the top of the stack, and nil asks for the
            // first pair.
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                // The key lies at -2 and the value at -1. Keys must be strings, because
                // lua_tostring would turn a numeric key into text in place and upset the next
                // lua_next. The value's type is tested first, since lua_tostring would quietly
                // accept a number as text.
                out[lua_tostring(L, -2)] = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "<not text>";
                // Pops the value and leaves the key, which the next lua_next needs.
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top);
        return out;
    }

    // As a member it is in place from the fixture's construction until after TearDown, so the
    // passes made during SetUp and shutdown are covered as well. The requested time is ignored.
    tvtest::ThreadSleeps rests{[](uint64_t) { plat::yieldThread(); }};
    // The one buffer handed to the ticks. A frame empties it, so a key appended before a tick is
    // gone after it.
    paKeyEventBuffer keys;
};

// ---- The compiled-in test configurations ----------------------------------------------------

TEST(TestConfigurations, TheSmokeRunInheritsHeadlessAndKeepsOptionsAlreadySet)
{
    paCommandLine registry;
    // Set before the configuration is applied: the test is about which value survives, so the
    // order of these two calls matters.
    registry.setOption("smokeframes", "7");
    applyTestConfiguration("headless_smoke", registry);
    EXPECT_TRUE(registry.hasOption("nosteam")) << "from the parent \"headless\"";
    EXPECT_STREQ(registry.getOption("legalscreenstep"), "1") << "automated runs wait no real seconds for the legal screens";
    EXPECT_STREQ(registry.getOption("lua"), "app.frontend");
    EXPECT_STREQ(registry.getOption("smokeresult"), "smoke_result.txt");
    EXPECT_STREQ(registry.getOption("smokeframes"), "7") << "an option already present stays";
    // Looking a name up answers null when it is unknown, while applying an unknown name ends the
    // process, as the death test below checks.
    EXPECT_EQ(findTestConfiguration("nosuch"), nullptr);
}

TEST(TestConfigurationsDeathTest, AnUnknownNameIsFatal)
{
    // The threadsafe style starts the test binary afresh for the child instead of going on from a
    // plain fork, which matters in a process that may have other threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    paCommandLine registry;
    // Both parts must hold: the child exits with code 1, and its error output matches the message
    // as a regular expression.
    EXPECT_EXIT(applyTestConfiguration("nosuch", registry), testing::ExitedWithCode(1),
                "there is no test configuration \"nosuch\"");
}

// ---- The init thread ----------------------------------------------------------------------

using InitThread = MainRoad;

// Follows a start-up with no extra options from the first log line to a drawn frame: first the
// log, then the objects the stages and post-init left behind, then ticks that let the fonts load
// and put queued text on the device.
TEST_F(InitThread, RunsItsStagesInOrderThenPostInitEntersTheFrontEnd)
{
    ASSERT_TRUE(initApp());
    completeStartUp();
    // The log lines with their common prefix removed. The whole list is compared, so a stage that
    // is added, dropped, renamed or moved must be changed here too.
    const std::vector<std::string> stages = {
        "input devices",
        "input: headless, 0 pads",
        "font styles",
        "memory packs",
        "global textures",
        "shader globals and texture swap service",
        "input control manager",
        "waiting for the Lua pack",
        "script host",
        "string table",
        "Lua bootstrap",
        "serialisable types",
        "registration modules",
        "network marshallers",
        "experience tables",
        "party",
        "UI render aide",
        "native services",
        "preloading the front end's assets",
        "done",
    };
    EXPECT_EQ(log.withPrefix("init thread: "), stages);
    EXPECT_TRUE(log.contains("post-init"));
    EXPECT_TRUE(log.contains("first state: \"app.frontend\""));
    EXPECT_FALSE(app->isExiting());
    // Together with the log line this shows that a state was really entered, and not merely
    // announced.
    EXPECT_FALSE(peer().getEngine()->hasNoCurrentState());
    // Post-init let the legal screens and the context go.
    EXPECT_EQ(peer().getLegalScreens(), nullptr);
    EXPECT_EQ(peer().getInitContext(), nullptr);

    // What the stages made.
    CFontRenderer* fonts = app->getFontRenderer();
    EXPECT_EQ(fonts->fonts().getFontCount(), 12) << "one font per style";
    ASSERT_NE(fonts->getFontByName("cricket_38"), nullptr);
    ASSERT_NE(fonts->getFontByName("Footnote"), nullptr);
    ASSERT_NE(fonts->getFontByName("MenuItem"), nullptr);
    // Post-init set the UI render aide up over the game's shaders: the
    // glyphs draw with its distance-field instance.
    EXPECT_FALSE(log.contains("post-init: the UI shaders"));
    PShaderInstance* glyphShader = fonts->getGlyphShaderInstance();
    ASSERT_NE(glyphShader, nullptr);
    ASSERT_NE(glyphShader->getShaderGroup(), nullptr);
    EXPECT_STREQ(glyphShader->getShaderGroup()->getId(), "font_sdfui");
    // EXPECT_FLOAT_EQ allows a difference of four units in the last place, so a scale that was
    // calculated need not match the literal bit for bit.
    EXPECT_FLOAT_EQ(fonts->getFontByName("MenuItem")->defaultScale, 0.62724996f);
    ASSERT_NE(fonts->getDefaultFont(), nullptr);
    EXPECT_STREQ(fonts->getDefaultFont()->getName(), "SmallMenuTitle");
    ASSERT_EQ(peer().getMemPacks().getCount(), 2);
    EXPECT_NE(peer().getGlobalTextures(), nullptr);
    ASSERT_NE(app->getTextureManager()->getPlaceholder(1), nullptr);
    EXPECT_STREQ(app->getTextureManager()->getPlaceholder(1)->getName(), "data/blobs/textures/global/white");
    ASSERT_NE(app->getTextureManager()->getPlaceholder(3), nullptr);
    EXPECT_STREQ(app->getTextureManager()->getPlaceholder(3)->getName(), "data/blobs/textures/global/missing");
    // The global pack the build made from data/ was read: the placeholders
    // hold their own images.
    EXPECT_TRUE(peer().getGlobalTextures()->isLoaded());
    EXPECT_TRUE(app->getTextureManager()->getPlaceholder(1)->isLoaded());
    EXPECT_TRUE(app->getTextureManager()->getPlaceholder(3)->isLoaded());
    ASSERT_NE(app->getControlManager(), nullptr);
    EXPECT_TRUE(app->getControlManager()->isInitialised());
    EXPECT_NE(app->getParty(), nullptr);
    EXPECT_NE(peer().getGcTask(), nullptr);
    EXPECT_EQ(peer().getScriptHost()->getErrorMode(), paLuaHost::kErrorModeFatal);
    // The lock is held in counter ticks and the division is a whole-number one: 10,000,000 / 30
    // gives 333,333.
    EXPECT_EQ(CFrameTimerTestPeer(*app->getFrameTimer()).getFrameLock(), 10'000'000 / 30)
        << "30 frames a second at the 10 MHz counter";
    // The transition state and the scripts find the services by name.
    EXPECT_EQ(peer().getEngine()->findService("party"), app->getParty());
    EXPECT_EQ(peer().getEngine()->findService("controlManager"), app->getControlManager());
    EXPECT_EQ(peer().getEngine()->findService("kuLuaGcTask"), peer().getGcTask());

    // The style table's fonts were baked into the data and arrive through
    // the loader pump.
    ASSERT_TRUE(tvtest::waitUntil([&] {
        // The ticks are needed because the loaders run as a step of the frame. The fonts could be
        // found by name above, but their glyphs may not have arrived before enough frames have
        // passed.
        app->tick(&keys);
        return fonts->getDefaultFont()->isLoaded() && fonts->getFontByName("cricket_38")->isLoaded() &&
               fonts->getFontByName("MenuItem")->isLoaded() && fonts->getFontByName("Footnote")->isLoaded();
    })) << "the baked fonts never loaded";
    EXPECT_STREQ(fonts->getDefaultFont()->getName(), "SmallMenuTitle");
    EXPECT_GT(fonts->getDefaultFont()->getGlyphCount(), 150u);
    ASSERT_NE(fonts->getDefaultFont()->findGlyph('A'), nullptr);

    // The weather's debug text, queued during a frame, is drawn at its end
    // in glyph batches of the default font's texture, and the queue empties.
    auto* text = static_cast<CTextManager*>(peer().getEngine()->findService("textManager"));
    ASSERT_NE(text, nullptr);
    CWeather weather;
    weather.debugText(text);
    // The ten entries are queued outside a frame and must still be there now; the tick below has
    // to bring the count to 0.
    ASSERT_EQ(text->getCount(), 10);
    plat::gfx::Recorder& recorder = app->getWindow()->getDevice()->recorder();
    // Clears what start-up drew, so that the batches counted below come from the next tick alone.
    recorder.clear();
    app->tick(&keys);
    const plat::gfx::Texture* glyphs = fonts->getDefaultFont()->getTexture()->getDeviceTexture();
    int32_t glyphBatches = 0;
    // A batch counts when its first texture slot holds the default font's device texture. At least
    // one is asked for and not an exact number, as the way the text is split into batches is not
    // tested.
    for (const plat::gfx::DrawRecord& draw : recorder.draws())
        glyphBatches += draw.textures[0] == glyphs ? 1 : 0;
    EXPECT_GE(glyphBatches, 1) << "the queued text reached the device";
    EXPECT_EQ(text->getCount(), 0);
}

// The legal screens are the pack the build made from data/: start-up shows
// its four pictures in order on the clock the option gives (half a second a
// pass: some 40 passes for their 19.6 seconds) and completes after them.
TEST_F(InitThread, ShowsTheLegalPacksFourPicturesOnTheStepClock)
{
    // Half a second per pass makes the clock independent of real time: the number of passes
    // decides how long a picture stays, not the speed of the machine.
    ASSERT_TRUE(initApp({{"legalscreenstep", "0.5"}}));
    ASSERT_NE(peer().getLegalScreens(), nullptr);
    const paLegalScreensTestPeer screens(*peer().getLegalScreens());
    ASSERT_EQ(screens.getScreenCount(), 4);
    // No tick has run yet, so the four pictures must already be loaded when init returns.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(screens.getScreen(i)->isLoaded()) << screens.getScreen(i)->getName();
    std::vector<std::string> shown;
    int passes = 0;
    ASSERT_TRUE(tvtest::waitUntil([&] {
        app->tick(&keys);
        ++passes;
        // The pictures as the device's draw log shows them.
        plat::gfx::Recorder& recorder = app->getWindow()->getDevice()->recorder();
        // Notes a picture only when it differs from the last one noted. A picture drawn over many
        // passes gives one entry, but one that came back after another would give a second entry
        // and fail the comparison.
        for (const plat::gfx::DrawRecord& draw : recorder.draws()) {
            const int32_t index = screens.indexOfDeviceTexture(draw.textures[0]);
            const std::string name = index >= 0 ? screens.getScreen(index)->getName() : std::string();
            if (index >= 0 && (shown.empty() || shown.back() != name))
                shown.push_back(name);
        }
        // Without this, the draws of earlier passes would be read again in each later pass, and
        // old pictures would seem to return.
        recorder.clear();
        return !peer().isInitThreadRunning();
    })) << "start-up never completed";
    const std::vector<std::string> expected = {
        "data/blobs/ui/pregame/legal/legal_en", "data/blobs/ui/pregame/legal/pregame_quillfern",
        "data/blobs/ui/pregame/legal/pregame_vyr", "data/blobs/ui/pregame/legal/pregame_museum"};
    EXPECT_EQ(shown, expected);
    // 19.6 seconds at half a second a pass is 39.2 steps, so a start-up that ended in fewer than
    // 39 passes did not wait for the pictures.
    EXPECT_GE(passes, 39) << "start-up waited for the screens";
}

TEST_F(InitThread, APausedApplicationHoldsTheThreadBeforeTheOnlineServices)
{
    ASSERT_TRUE(initApp());
    app->setPaused(true);
    // No tick is made while waiting: the thread gets this far without the main loop's help. The
    // place where it holds lies after this log line and before the one for the party.
    ASSERT_TRUE(tvtest::waitUntil([&] { return log.contains("init thread: registration modules"); }));
    // That something does not happen can only be watched for a while, so the party line must stay
    // absent for 300 ms. It has to appear once the pause is lifted, which shows that the thread
    // was held and had not died.
    EXPECT_TRUE(tvtest::holdsFor([&] { return !log.contains("init thread: party"); }, std::chrono::milliseconds(300)))
        << "the thread went on while paused";
    EXPECT_TRUE(peer().isInitThreadRunning());
    app->setPaused(false);
    completeStartUp();
    EXPECT_TRUE(log.contains("init thread: party"));
    EXPECT_FALSE(peer().getEngine()->hasNoCurrentState());
}

// One set of options with the timer values expected from it, in counter ticks. An expected
// frameLock of 0 means that no lock is set.
struct FrameTimerCase {
    const char* what;
    OptionList given;
    int64_t frameLock, cap, floor; // -1: left as the timer had it
};

TEST_F(InitThread, FrameTimerOptions)
{
    const int64_t frequency = 10'000'000;
    // The lock at 30 is a default that a cap or a floor by itself switches off. The last case
    // shows the order: "framefloor" 10 alone gives 10,000,000 / 10 = 1,000,000 ticks, but
    // "aimatch" is applied after it and leaves 10,000,000 / 20 = 500,000.
    const FrameTimerCase cases[] = {
        {"nothing given locks at 30", {}, frequency / 30, -1, -1},
        {"a cap alone leaves the lock unset", {{"framecap", "60"}}, 0, frequency / 60, -1},
        {"a floor alone leaves the lock unset", {{"framefloor", "10"}}, 0, -1, frequency / 10},
        {"a lock", {{"framelock", "25"}}, frequency / 25, -1, -1},
        {"aimatch sets the floor to 20 after the others", {{"framefloor", "10"}, {"aimatch", ""}}, 0, -1,
         frequency / 20},
    };
    for (const FrameTimerCase& c : cases) {
        SCOPED_TRACE(c.what);
        OptionList given = c.given;
        given.push_back({"initforceexit", "9"}); // any stage number past the last runs to the end
        options = std::make_unique<paCommandLine>();
        ASSERT_TRUE(initApp(given));
        // An untouched timer supplies the expected cap and floor where a case has -1, so the
        // defaults need not be repeated here.
        const CFrameTimer fresh;
        // The timer is read only after the join, when whatever the thread does to it is finished.
        app->joinInitThread();
        EXPECT_FALSE(app->isExiting());
        const CFrameTimerTestPeer timer(*app->getFrameTimer()), freshTimer(fresh);
        EXPECT_EQ(timer.getFrameLock(), c.frameLock);
        EXPECT_EQ(timer.getCap(), c.cap < 0 ? freshTimer.getCap() : c.cap);
        EXPECT_EQ(timer.getFloor(), c.floor < 0 ? freshTimer.getFloor() : c.floor);
        // The application goes before the next round replaces the options, because init was given
        // a plain pointer to them.
        app->shutdown();
        app.reset();
    }
}

TEST_F(InitThread, ProxyInputStandsInFrontOfTheRealManagerOnlyWhenAsked)
{
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        // An ASSERT inside the helper returns from the helper alone. This wrapper stops the test
        // as well, before it uses an application that did not start.
        ASSERT_NO_FATAL_FAILURE(runWholeInitThread(asked));
        ASSERT_NE(app->getControlManager(), nullptr);
        EXPECT_EQ(app->getProxyControlManager() != nullptr, asked);
        // The service comes back as an untyped address. The manager and the proxy are therefore
        // cast to the shared interface before comparing, since a base part can lie at another
        // address than the whole object.
        void* scripts = peer().getEngine()->findService("controlManager");
        if (asked)
            EXPECT_EQ(scripts, static_cast<CIInputControlManager*>(app->getProxyControlManager()));
        else
            EXPECT_EQ(scripts, static_cast<CIInputControlManager*>(app->getControlManager()));
        app->shutdown();
        app.reset();
    }
}

// The proxy is published under its own name too, and scripts get it from
// their getter; without "proxyinput" both answer nothing.
TEST_F(InitThread, ProxyInputIsPublishedAsTheProxyControlManager)
{
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        ASSERT_NO_FATAL_FAILURE(runWholeInitThread(asked));
        // Without the option both sides are null, so the same comparison covers both rounds.
        EXPECT_EQ(peer().getEngine()->findService("proxyControlManager"),
                  static_cast<void*>(app->getProxyControlManager()));
        {
            lua_State* L = peer().getScriptHost()->getState();
            // The inner block ends this object's life before shutdown takes the script host away.
            const paLuaCurrentState current(L);
            const int top = lua_gettop(L);
            // luaL_dostring answers 0 on success; on failure it leaves the message on top of the
            // stack, where the failure text picks it up.
            ASSERT_EQ(luaL_dostring(L, "return native.getProxyControlManager()"), 0) << lua_tostring(L, -1);
            EXPECT_EQ(!lua_isnil(L, -1), asked);
            lua_settop(L, top);
        }
        app->shutdown();
        app.reset();
    }
}

// A proxy that cannot be initialised stops the init thread with a message:
// the program ends through shutdown, its exit code saying the start failed.
TEST_F(InitThread, AProxyThatFailsToInitialiseStopsStartUp)
{
    // The application is built by hand here because the failing hook must be set after
    // construction and before init, which starts the thread. The working folder is therefore given
    // here too.
    options->setOption("proxyinput", "");
    options->setOption("workingdir", TV_GAME_DATA_DIR);
    app = std::make_unique<CApplication>();
    peer().setProxyInit([](CProxyControlManager&) { return false; });
    ASSERT_TRUE(app->init(options.get(), &workers, &events));
    bool keepRunning = true;
    ASSERT_TRUE(tvtest::waitUntil([&] {
        // The last answer is kept outside the lambda, and a false one ends the wait: the stopped
        // thread must lead the main loop to its end without any call to requestExit here.
        keepRunning = app->tick(&keys);
        return !keepRunning;
    })) << "start-up went on past the proxy";
    EXPECT_TRUE(app->isExiting());
    EXPECT_TRUE(log.contains("init thread: the proxy control manager cannot be initialised"));
    EXPECT_TRUE(log.contains("init thread: stopped; the program ends"));
    // The wait for the Lua pack is the stage after the control managers, so its missing line and
    // the missing script host show that the thread went no further.
    EXPECT_FALSE(log.contains("init thread: waiting for the Lua pack"));
    EXPECT_EQ(peer().getScriptHost(), nullptr);
    EXPECT_TRUE(peer().getEngine()->hasNoCurrentState());
    // This is what separates a failure from a stop asked for with "initforceexit", after which
    // startFailed answers false. The shutdown below returns 0 in both cases.
    EXPECT_TRUE(app->startFailed()) << "the program's exit code must say the start failed";
    EXPECT_EQ(app->shutdown(), 0);
}

// ---- "initforceexit" -----------------------------------------------------------------------

struct StopCase {
    // The stage to stop at, and which of four objects must exist once the program has ended there.
    const char* stage;
    bool controlManager, scriptHost, party, gcTask;
};

using InitForceExit = MainRoad;

TEST_F(InitForceExit, StopsAtEachStageAndTheProgramEndsWithoutAState)
{
    // Objects appear in the order the stages make them. Stopping at 1 leaves the control manager
    // alone, 2 adds the script host, and the party and the collector task are first there at 7. A
    // stage that is moved changes this table.
    const StopCase cases[] = {
        {"0", false, false, false, false}, // right after the global textures were requested
        {"1", true, false, false, false},  // waiting for the Lua pack
        {"2", true, true, false, false},   {"3", true, true, false, false}, {"4", true, true, false, false},
        {"5", true, true, false, false},   {"6", true, true, false, false}, {"7", true, true, true, true},
        {"8", true, true, true, true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(std::string("initforceexit ") + c.stage);
        // The checks below search the whole log, so lines left from an earlier round could satisfy
        // or spoil them.
        log.clear();
        options = std::make_unique<paCommandLine>();
        ASSERT_TRUE(initApp({{"initforceexit", c.stage}}));
        bool keepRunning = true;
        ASSERT_TRUE(tvtest::waitUntil([&] {
            keepRunning = app->tick(&keys);
            return !keepRunning;
        })) << "the program did not end";
        EXPECT_TRUE(app->isExiting());
        EXPECT_TRUE(peer().getEngine()->hasNoCurrentState());
        EXPECT_TRUE(log.contains("init thread: stopped; the program ends"));
        EXPECT_FALSE(log.contains("first state:"));
        // The stage number stays readable after the stop, which ties the objects found below to
        // the stage that was asked for.
        EXPECT_EQ(peer().getInitStage(), atoi(c.stage));
        EXPECT_EQ(app->getControlManager() != nullptr, c.controlManager);
        EXPECT_EQ(peer().getScriptHost() != nullptr, c.scriptHost);
        EXPECT_EQ(app->getParty() != nullptr, c.party);
        EXPECT_EQ(peer().getGcTask() != nullptr, c.gcTask);
        EXPECT_FALSE(app->startFailed()) << "a requested stop is not a failed start";
        // Shutdown has to cope with a half-built application: at stage 0 there is no control
        // manager, script host or party to take down.
        EXPECT_EQ(app->shutdown(), 0);
        app.reset();
    }
}

TEST_F(InitThread, AnExitRequestedDuringStartUpStopsTheThreadAndShutdownJoinsIt)
{
    ASSERT_TRUE(initApp());
    // No tick has run, so nothing has joined the thread yet and that is left to shutdown.
    app->requestExit();
    // Shutdown with the thread possibly still running: it is told to stop and joined first.
    EXPECT_EQ(app->shutdown(), 0);
    EXPECT_FALSE(peer().isInitThreadRunning());
    EXPECT_TRUE(log.contains("shutdown: done"));
}

// ---- The first state ------------------------------------------------------------------------

using FirstState = MainRoad;

TEST_F(FirstState, ItsOptionTableHoldsEveryOptionAndTheProgramsOwnThree)
{
    // Options named like the program's three are replaced by its values.
    ASSERT_TRUE(initApp({{"custom", "a value"}, {"platform", "linux"}, {"version", "9"}}));
    completeStartUp();
    // The table's "workingdir" is expected to be the process's current folder, so the folder is
    // read after start-up and not before init.
    char folder[4096];
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    const std::map<std::string, std::string> table = stateTable("options");
    // A missing entry gets a text of its own, because an empty string is a proper value: "retail"
    // is present and empty.
    auto at = [&](const char* name) {
        auto it = table.find(name);
        return it == table.end() ? std::string("<absent>") : it->second;
    };
    EXPECT_EQ(at("custom"), "a value");
    EXPECT_EQ(at("platform"), "win32");
    EXPECT_EQ(at("version"), "QVVersion:0.1.0");
    EXPECT_EQ(at("workingdir"), folder);
    // And those init set itself.
    EXPECT_EQ(at("mode"), "retail");
    EXPECT_EQ(at("basedir"), "korvane");
    EXPECT_EQ(at("retail"), "");
    // Every option once: here the program's three replace options of their names.
    EXPECT_EQ(table.size(), size_t(options->getOptions().getCount()));
}

// The censor state wins over "lua" and reads its option's text; the
// application makes no cloud title data, and the state runs on without it.
TEST_F(FirstState, TheCensorOptionEntersTheCensorState)
{
    ASSERT_TRUE(initApp({{"sharingCensorCacheState", "Retry,WhiteList"}, {"lua", "app.frontend"}}));
    completeStartUp();
    EXPECT_TRUE(log.contains("first state: the sharing censor"));
    EXPECT_TRUE(log.contains("sharing censor: failed items, the built-in whitelist"));
    EXPECT_FALSE(log.contains("first state: \"app.frontend\""));
    // Five frames must answer true: the state neither ends by itself nor stops for want of title
    // data.
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_TRUE(app->tick(&keys)) << frame;
    EXPECT_FALSE(peer().getEngine()->hasNoCurrentState());
    EXPECT_EQ(app->shutdown(), 0);
}

// The heap stress state wins over "lua"; once its time has passed it leaves
// no state and the program ends.
TEST_F(FirstState, TheHeapTrackerStateRunsUntilItsTimeHasPassed)
{
    ASSERT_TRUE(initApp({{"heapTrackerTest", "1,10,5,4,0"}, {"lua", "app.frontend"}}));
    completeStartUp();
    // The log is checked and not the current state, which may already be gone when start-up
    // returns.
    EXPECT_TRUE(log.contains("first state: the heap tracker test"));
    EXPECT_FALSE(log.contains("first state: \"app.frontend\""));
    // Its time is none: the start-up's own frames may already have ended it.
    EXPECT_TRUE(tvtest::waitUntil([&] { return !app->tick(&keys); }));
    EXPECT_TRUE(peer().getEngine()->hasNoCurrentState());
    EXPECT_EQ(app->shutdown(), 0);
}

// ---- The frame ----------------------------------------------------------------------------

class StepRecorder : public paFrameStepSink {
public:
    // Keeps a copy of the text, so the recorded names do not depend on how long the caller's
    // string lives.
    void onFrameStep(const char* step) override { steps.push_back(step); }
    std::vector<std::string> steps;
};

using FrameTick = MainRoad;

// Shared by the plain frame and by the frame that ends the program. "present" comes before "begin
// scene", so a tick shows what the previous one drew. "exit test" comes before "state update", and
// the steps after it still run when it finds that the program should end.
const std::vector<std::string> kFrameSteps = {
    "developer tools",
    "frame timer",
    "present",
    "input devices",
    "control manager",
    "exit test",
    "steam callbacks",
    "social clients",
    "achievements and rich presence",
    "party",
    "network service",
    "loaders",
    "frame waits",
    "garbage-collector request",
    "begin scene",
    "GPU tasks",
    "clear",
    "state update",
    "overlays",
    "screenshots",
    "text list",
    "end scene",
    "texture end of frame",
    "sound",
    "garbage-collector step",
    "end of frame",
};

TEST_F(FrameTick, RunsItsStepsInOrder)
{
    ASSERT_TRUE(initApp());
    completeStartUp();
    StepRecorder recorder;
    // Attached after start-up, whose own frames would otherwise be in the list.
    app->setFrameStepSink(&recorder);
    // Start-up has already run frames, so the counts are taken now and compared as differences of
    // one.
    const int32_t presents = app->getRenderer()->getPresentCount();
    const int32_t sounds = peer().getSoundSystem()->getUpdateCount();
    const int32_t controls = CInputControlManagerTestPeer(*app->getControlManager()).getUpdateCount();
    const int32_t party = app->getParty()->getUpdateCount();
    ASSERT_NE(peer().getScreenshotService(), nullptr);
    // The request is made before the tick and must be complete when that one tick returns. The
    // task belongs to the caller, which deletes it below.
    CScreenshotTask* capture = peer().getScreenshotService()->screenshotToBuffer(64, 64, 0, 4, 0, 4, 1);
    keys.append('x');
    EXPECT_TRUE(app->tick(&keys));
    // The recorder is a local object, so the application must let go of it before the test
    // returns.
    app->setFrameStepSink(nullptr);
    EXPECT_EQ(recorder.steps, kFrameSteps);
    EXPECT_TRUE(capture->isComplete()) << "the frame serves key 1";
    delete capture;
    EXPECT_EQ(app->getRenderer()->getPresentCount(), presents + 1);
    EXPECT_EQ(app->getRenderer()->getLastClearFlags(), 11u) << "the display targets are set";
    EXPECT_EQ(peer().getSoundSystem()->getUpdateCount(), sounds + 1);
    EXPECT_EQ(CInputControlManagerTestPeer(*app->getControlManager()).getUpdateCount(), controls + 1);
    EXPECT_EQ(app->getParty()->getUpdateCount(), party + 1);
    EXPECT_EQ(paKeyEventBufferTestPeer(keys).getEventCount(), 0) << "the frame empties the key events";
    EXPECT_FALSE(peer().getGcTask()->isPending()) << "the requested step ran by the end of the frame";
}

TEST_F(FrameTick, WithoutFocusTheControllersAreResetInsteadOfUpdated)
{
    ASSERT_TRUE(initApp());
    completeStartUp();
    wt::setActive(false);
    paKeyEventBuffer messages;
    // The change of focus reaches the window when its messages are pumped. A separate buffer takes
    // any key events, so the one given to the frame is left alone.
    pumpWindowMessages(&messages);
    ASSERT_FALSE(app->getWindow()->hasFocus());
    const int32_t updates = CInputControlManagerTestPeer(*app->getControlManager()).getUpdateCount();
    // Runs the frame directly, without the rest of tick. The update count must stand still, and
    // the single reset also shows that no frame of start-up made one.
    app->updateFrame(&keys);
    EXPECT_EQ(CInputControlManagerTestPeer(*app->getControlManager()).getUpdateCount(), updates);
    EXPECT_EQ(CInputControlManagerTestPeer(*app->getControlManager()).getResetCount(), 1);
}

TEST_F(FrameTick, AScriptsFrameWaitRunsItsFunctionInALaterFrame)
{
    ASSERT_TRUE(initApp());
    completeStartUp();
    lua_State* L = peer().getScriptHost()->getState();
    {
        const paLuaCurrentState current(L);
        // The function is due in 2 frames and counts its runs in a global, so that a second run
        // would be seen as well as a missing one.
        ASSERT_EQ(luaL_dostring(L, "waitRan = 0 ; native.CFrameWait(2, function() waitRan = waitRan + 1 end)"), 0)
            << lua_tostring(L, -1);
    }
    // The expected count after each of three ticks: not yet run after the first, run in the
    // second, and not run again in the third.
    for (const int want : {0, 1, 1}) {
        EXPECT_TRUE(app->tick(&keys));
        lua_getglobal(L, "waitRan");
        EXPECT_EQ(lua_tointeger(L, -1), want);
        // Setting the top to -2 pops one value, the global just read.
        lua_settop(L, -2);
    }
    EXPECT_EQ(app->shutdown(), 0);
}

TEST_F(FrameTick, RemovingTheLastStateEndsTheProgramAfterThatFrame)
{
    ASSERT_TRUE(initApp());
    completeStartUp();
    {
        const paLuaCurrentState current(peer().getScriptHost()->getState());
        // The state is removed between two ticks, so the next tick is the one that finds no state.
        peer().getEngine()->clearState();
    }
    StepRecorder recorder;
    app->setFrameStepSink(&recorder);
    // The answer is false although the frame is not cut short: the whole list of steps is expected
    // below.
    EXPECT_FALSE(app->tick(&keys));
    app->setFrameStepSink(nullptr);
    EXPECT_TRUE(app->isExiting());
    EXPECT_EQ(recorder.steps, kFrameSteps) << "the frame that notices runs to its end";
    EXPECT_EQ(app->shutdown(), 0);
}

TEST_F(FrameTick, TheFrontEndCountsFramesWritesItsResultAndEndsTheProgram)
{
    tvtest::TempDir out("tv_smoke_result");
    const std::string result = out.path() + "/result.txt";
    ASSERT_TRUE(initApp({{"smokeframes", "3"}, {"smokeresult", result.c_str()}}));
    // The pass that completes start-up runs the first frame.
    completeStartUp();
    int passes = 0;
    // Start-up ran frame 1. The first tick here is frame 2 and answers true, which makes passes 1;
    // the second is frame 3 and answers false before passes can grow. The bound of 100 ends the
    // loop if the program never asks to stop.
    while (app->tick(&keys) && passes < 100)
        ++passes;
    EXPECT_EQ(passes, 1) << "the third frame asks to end; its pass answers false";
    EXPECT_TRUE(paGetQuitFlag());
    std::ifstream file(result);
    std::stringstream text;
    text << file.rdbuf();
    // The file is read before shutdown, so the front end must have written and flushed it by the
    // time its last frame returned.
    EXPECT_EQ(text.str(), "platform=win32\nversion=QVVersion:0.1.0\nframes=3\n");
    EXPECT_EQ(app->shutdown(), 0);
}

// ---- Shutdown after a run -------------------------------------------------------------------

using ShutdownOrder = MainRoad;

// The job workers are joined after the file systems and before the renderer.
TEST_F(ShutdownOrder, Recorded)
{
    ASSERT_TRUE(initApp());
    completeStartUp();
    EXPECT_TRUE(app->tick(&keys));
    // Drops the lines of start-up and of the frame, so that the comparison below sees what
    // shutdown alone wrote.
    log.clear();
    EXPECT_EQ(app->shutdown(), 0);
    // Post-init destroyed the legal screens; no debugger and no frame-rate
    // display were asked for.
    const std::vector<std::string> expected =
        apptest::shutdownOrderWithout({"legal screens", "Lua debugger host", "frame-rate display"});
    // The full list is compared in order, so a part taken down too early, too late or not at all
    // fails the test.
    EXPECT_EQ(log.withPrefix("shutdown: "), expected);
    // After shutdown the getters must answer null and not the address of something already
    // destroyed.
    EXPECT_EQ(peer().getScriptHost(), nullptr);
    EXPECT_EQ(app->getControlManager(), nullptr);
}

} // namespace
