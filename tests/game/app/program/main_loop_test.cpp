#include "engine/render/device/paWindow.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/program/WinMain.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/program/detail/paAlerts.h"
#include "game/online/CSystemEventManager.h"
#include "platform/steam/steam.h"
#include "platform/sys/clock.h"
#include "platform/sys/msgbox_testing.h"
#include "platform/win/keyboard.h"
#include "platform/win/message.h"
#include "platform/win/win_testing.h"
#include "tests/game/app/program/app_test_peer.h"
#include "tests/game/app/input/key_event_buffer_test_peer.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_sleeps.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace wt = plat::win::testing;
namespace vk = plat::win::vk;

namespace {

class MainLoopTest : public testing::Test {
protected:
    void SetUp() override { wt::reset(); }
    void TearDown() override { wt::reset(); }
};

std::vector<int32_t> events(const paKeyEventBuffer& keys)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < paKeyEventBufferTestPeer(keys).getEventCount(); ++i)
        out.push_back(paKeyEventBufferTestPeer(keys).getEvent(i));
    return out;
}

TEST_F(MainLoopTest, KeysWithACharacterGiveOnlyTheCharacterOthersGiveCodePlus256)
{
    paWindow window;
    ASSERT_TRUE(window.create("D3DWindow", 640, 360));
    struct Case { uint32_t key; std::vector<int32_t> expected; const char* name; };
    const Case cases[] = {
        {'A', {'a'}, nullptr},
        {vk::Left, {256 + 37}, "left"},
        {vk::F9, {256 + 120}, "f9"},
        {vk::Delete, {256 + 46}, "delete"},
        {vk::F1, {256 + 112}, nullptr},
        {vk::Space, {' '}, nullptr},
        {vk::Return, {'\r'}, nullptr},
    };
    for (const Case& c : cases) {
        paKeyEventBuffer keys;
        wt::keyPress(c.key);
        EXPECT_TRUE(pumpWindowMessages(&keys));
        EXPECT_EQ(events(keys), c.expected) << c.key;
        const char* name = keys.getEventName(keys.peek());
        if (c.name)
            EXPECT_STREQ(name, c.name);
        else
            EXPECT_EQ(name, nullptr);
    }
}

TEST_F(MainLoopTest, PeekPopAndNamedKeyState)
{
    paWindow window;
    ASSERT_TRUE(window.create("D3DWindow", 640, 360));
    paKeyEventBuffer keys;
    ASSERT_TRUE(wt::typeText("Hi"));
    wt::keyDown(vk::LShift);
    EXPECT_TRUE(pumpWindowMessages(&keys));
    // Shift goes down as the generic shift key, which makes no character.
    EXPECT_EQ(events(keys), (std::vector<int32_t>{256 + 16, 'H', 'i', 256 + 16}));
    keys.readKeyboardState();
    EXPECT_TRUE(keys.isKeyDown("lshift"));
    EXPECT_TRUE(keys.isKeyDown("shift"));
    EXPECT_FALSE(keys.isKeyDown("rshift"));
    EXPECT_FALSE(keys.isKeyDown("Q")); // not a named key: the state of the key 'Q'
    EXPECT_STREQ(keys.getEventName(keys.peek()), "shift");
    EXPECT_EQ(keys.pop(), 256 + 16);
    EXPECT_EQ(keys.pop(), 'H');
    EXPECT_EQ(keys.peek(), 'i');
    EXPECT_EQ(keys.pop(), 'i');
    EXPECT_EQ(keys.pop(), 256 + 16);
    EXPECT_EQ(keys.pop(), -1);
    EXPECT_EQ(keys.peek(), -1);
}

TEST_F(MainLoopTest, QuitEndsThePumpAtOnceAndLeavesLaterMessagesQueued)
{
    paWindow window;
    ASSERT_TRUE(window.create("D3DWindow", 640, 360));
    paKeyEventBuffer keys;
    wt::keyPress('A');
    plat::win::postQuitMessage(0);
    wt::keyPress('B');
    EXPECT_FALSE(pumpWindowMessages(&keys));
    EXPECT_EQ(events(keys), (std::vector<int32_t>{'a'}));
    EXPECT_TRUE(pumpWindowMessages(&keys));
    EXPECT_EQ(events(keys), (std::vector<int32_t>{'a', 'b'}));

    // Closing the window posts the quit behind what is already queued.
    keys.clearEvents();
    wt::close();
    wt::keyPress('C');
    EXPECT_FALSE(pumpWindowMessages(&keys));
    EXPECT_EQ(events(keys), (std::vector<int32_t>{'c'}));
}

// Counts the loop's calls and stops after a few frames.
class CountingApplication : public CApplication {
public:
    bool tick(paKeyEventBuffer* keys) override
    {
        ++ticks;
        if (ticks == 3)
            wt::close();
        return CApplication::tick(keys);
    }
    void requestExit() override
    {
        ++exitRequests;
        CApplication::requestExit();
    }
    void onInputDevicesChanged() override { ++deviceChanges; }
    int ticks = 0, exitRequests = 0, deviceChanges = 0;
};

// An application of the counting kind, initialised as the program does over
// the game data, with a home of its own.
class MainLoopAppTest : public MainLoopTest {
protected:
    void SetUp() override
    {
        MainLoopTest::SetUp();
        ASSERT_NE(getcwd(savedFolder, sizeof savedFolder), nullptr);
        events.clear();
        options.setOption("workingdir", TV_GAME_DATA_DIR);
        options.setOption("legalscreenstep", "5"); // no real seconds of legal screens
        ASSERT_TRUE(app.init(&options, &workers, &events));
    }
    void TearDown() override
    {
        app.shutdown();
        plat::setSleepFunction(nullptr);
        EXPECT_EQ(chdir(savedFolder), 0);
        MainLoopTest::TearDown();
    }

    tvtest::TempDir home{"tv_loop_home"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
    char savedFolder[4096];
    paCommandLine options;
    paWorkerCounts workers{1, 1};
    CSystemEventManager events;
    CountingApplication app;
};

TEST_F(MainLoopAppTest, ClosingTheWindowRequestsExitAndTheLoopEnds)
{
    wt::deviceChange();
    EXPECT_EQ(runMainLoop(&app), 1);
    // The exit shows on the tick after the request, or later while the init
    // thread, told to exit, comes to its end.
    EXPECT_GE(app.ticks, 4);
    EXPECT_GE(app.exitRequests, 1);
    EXPECT_EQ(app.deviceChanges, 1);
    EXPECT_FALSE(app.getWindow()->devicesChanged());
}

// The main thread's sleeps, taken from the clock: the second brings the
// window back, as a user would while the loop sleeps. Other threads sleep
// for real.
std::vector<uint64_t> g_mainSleeps;
void recordMainSleep(uint64_t microseconds)
{
    g_mainSleeps.push_back(microseconds);
    if (g_mainSleeps.size() == 2)
        wt::setActive(true);
}

TEST_F(MainLoopAppTest, AnInactiveWindowSleepsWithoutTicking)
{
    wt::setActive(false);
    wt::close();
    // The first pass takes the deactivation and the quit and sleeps instead of
    // ticking; so does the second, during whose sleep the window comes back.
    g_mainSleeps.clear();
    {
        tvtest::ThreadSleeps sleeps(recordMainSleep);
        EXPECT_EQ(runMainLoop(&app), 1);
    }
    // Two inactive passes of 250 ms; then the passes rest 16 ms each while
    // the init thread, told to exit, comes to its end.
    ASSERT_GE(g_mainSleeps.size(), 2u);
    EXPECT_EQ(g_mainSleeps[0], 250'000u);
    EXPECT_EQ(g_mainSleeps[1], 250'000u);
    for (size_t i = 2; i < g_mainSleeps.size(); ++i)
        EXPECT_EQ(g_mainSleeps[i], 16'000u);
    EXPECT_EQ(size_t(app.ticks), g_mainSleeps.size() - 1); // the last tick joins the thread and ends the loop
    EXPECT_FALSE(CApplicationTestPeer(app).isInitThreadRunning());
}

TEST_F(MainLoopTest, SteamStartRetriesWhileTheUserAnswersOk)
{
    plat::steam::testing::reset();
    paCommandLine options;
    {
        plat::testing::MessageBoxScript script;
        plat::steam::testing::failInit(2);
        script.answer(plat::MsgBoxResult::Ok);
        script.answer(plat::MsgBoxResult::Ok);
        EXPECT_TRUE(startSteam(&options));
        ASSERT_EQ(script.shown().size(), 2u);
        EXPECT_EQ(script.shown()[0].text, "SteamAPI_Init failed!, Check Steam client is running.");
        EXPECT_EQ(script.shown()[0].caption, "Alert - Press OK to ignore, Cancel to break");
        plat::steam::shutdown();
    }
    {
        plat::testing::MessageBoxScript script; // the headless answer is Cancel
        plat::steam::testing::failInit(1);
        EXPECT_FALSE(startSteam(&options));
    }
    plat::steam::testing::reset();
    options.setOption("nosteam", "");
    plat::steam::testing::failInit(5);
    EXPECT_TRUE(startSteam(&options));
    EXPECT_EQ(plat::steam::testing::initCalls(), 0);
    plat::steam::testing::reset();
}

TEST(MessageBoxes, KindsButtonsAndAnswers)
{
    struct Case { int32_t kind, buttons; plat::MsgBoxResult scripted; int32_t expected; const char* caption; };
    const Case cases[] = {
        {kMessageBoxError, kButtonsYesNo, plat::MsgBoxResult::Yes, 0, "Error"},
        {kMessageBoxError, kButtonsYesNo, plat::MsgBoxResult::No, 1, "Error"},
        {kMessageBoxInfo, kButtonsOk, plat::MsgBoxResult::Ok, 0, "Info"},
        {kMessageBoxInfo, kButtonsOkCancel, plat::MsgBoxResult::Cancel, 2, "Info"},
        {kMessageBoxError, kButtonsYesNoCancel, plat::MsgBoxResult::Cancel, 2, "Error"},
        {2, kButtonsOk, plat::MsgBoxResult::Ok, 3, nullptr}, // unknown kind: no box
        {kMessageBoxError, 7, plat::MsgBoxResult::Ok, 3, nullptr},  // unknown buttons
    };
    for (const Case& c : cases) {
        plat::testing::MessageBoxScript script;
        script.answer(c.scripted);
        EXPECT_EQ(showMessageBox(c.kind, c.buttons, "text"), c.expected) << c.kind << " " << c.buttons;
        if (c.caption) {
            ASSERT_EQ(script.shown().size(), 1u);
            EXPECT_EQ(script.shown()[0].caption, c.caption);
        } else {
            EXPECT_TRUE(script.shown().empty());
        }
    }
}

TEST(MessageBoxes, AlertTextIsCutAt4095Characters)
{
    plat::testing::MessageBoxScript script;
    std::string text(5000, 'w');
    EXPECT_FALSE(showAlert("%s", text.c_str()));
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0].text.size(), 4095u);
}

} // namespace
