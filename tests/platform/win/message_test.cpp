/*
 * Drives the window message layer through its test hooks and checks what a main loop would see.
 * Injected keys, signals and activity changes become queued messages; pump takes them, turns key
 * and character messages into event numbers and dispatches them to recordingProc, which logs them
 * in the shared g_seen. The fixture clears that log and makes a new window for each of its tests.
 * Some tests skip pump and take messages directly, to look at their fields or at blocking.
 */
#include "platform/win/keyboard.h"
#include "platform/win/message.h"
#include "platform/win/win_testing.h"
#include "platform/win/window.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <atomic>
#include <thread>
#include <vector>

namespace {

namespace win = plat::win;
namespace vk = plat::win::vk;
using win::MessageKind;

struct Seen {
    MessageKind kind;
    uintptr_t wparam;
};

// Filled by recordingProc and shared by the tests, so a test that looks for a message from one
// particular step clears it first.
std::vector<Seen> g_seen;

// Behaves like the game window: a close request ends the message loop.
intptr_t recordingProc(win::Window* window, MessageKind kind, uintptr_t wparam, intptr_t lparam)
{
    g_seen.push_back({kind, wparam});
    // The close stops here and does not go on to defWindowProc, so the window stays until a test
    // destroys it. The posted quit is what makes pump return false.
    if (kind == MessageKind::Close) {
        win::postQuitMessage(0);
        return 1;
    }
    return win::defWindowProc(window, kind, wparam, lparam);
}

// The main loop's pump: a key-down that types no character becomes the event
// key + 256, a character message the event of its code; quit stops it at once.
bool pump(std::vector<int>& events)
{
    win::Message msg;
    uint8_t keyState[256];
    while (win::peekMessage(msg, win::PeekMode::Remove)) {
        if (msg.kind == MessageKind::Quit)
            return false;
        if (msg.kind == MessageKind::KeyDown) {
            // The state follows the messages already taken, so it holds the modifiers as they were
            // at this key-down, even when their releases are already queued behind it.
            win::getKeyboardState(keyState);
            uint16_t c;
            const uint32_t key = uint32_t(msg.wparam);
            // A key that does type adds nothing here, as its character message will. Return gives
            // only 13, while Left (37) gives 37 + 256 = 293.
            if (win::toAscii(key, win::mapVirtualKey(key, win::kMapVkToScan), keyState, &c) == 0)
                events.push_back(int(key) + 256);
        } else if (msg.kind == MessageKind::Char) {
            events.push_back(int(msg.wparam));
        }
        // Translation makes the character message from a key-down, and a later turn of this loop
        // takes it.
        win::translateMessage(msg);
        win::dispatchMessage(msg);
    }
    return true;
}

class PlatformWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::testing::reset();
        g_seen.clear();
        win::WindowDesc desc;
        desc.title = "Tervalon";
        desc.width = 1280;
        desc.height = 720;
        window = win::createWindow(desc, recordingProc);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        win::destroyWindow(window);
        win::testing::reset();
    }

    bool seen(MessageKind kind) const
    {
        for (const Seen& s : g_seen)
            if (s.kind == kind)
                return true;
        return false;
    }

    win::Window* window = nullptr;
};

// The event number pump gives a key without a character. The offset keeps it clear of character
// codes up to 255: K(37) is 293.
constexpr int K(uint32_t key) { return int(key) + 256; }

// One run of pump: inject queues the input and events lists the numbers expected from it, in
// order. As inject is a plain function pointer, its lambdas cannot capture anything.
struct KeyCase {
    const char* name;
    void (*inject)();
    std::vector<int> events;
};

TEST_F(PlatformWindow, KeysBecomeKeyAndCharacterEvents)
{
    const KeyCase cases[] = {
        {"letter", [] { win::testing::typeText("a"); }, {'a'}},
        {"shifted letter", [] { win::testing::typeText("A"); }, {K(vk::Shift), 'A'}},
        {"text", [] { win::testing::typeText("Hi 5!"); },
         {K(vk::Shift), 'H', 'i', ' ', '5', K(vk::Shift), '!'}},
        {"return types a character", [] { win::testing::keyPress(vk::Return); }, {13}},
        {"named keys have no character", [] {
             // The expected list gives these keys as plain numbers, so it also pins the values of
             // the key constants.
             for (uint32_t key : {vk::Left, vk::Up, vk::Right, vk::Down, vk::Home, vk::End, vk::Delete, vk::F9,
                                  vk::Pause})
                 win::testing::keyPress(key);
         },
         {K(37), K(38), K(39), K(40), K(36), K(35), K(46), K(120), K(19)}},
        {"right shift is the shift key", [] { win::testing::keyPress(vk::RShift); }, {K(vk::Shift)}},
        {"control letter", [] {
             // C is the third letter, so with control it types 3. Because it types something, no
             // K('C') appears, only the event of the control key itself.
             win::testing::keyDown(vk::Control);
             win::testing::keyPress('C');
             win::testing::keyUp(vk::Control);
         },
         {K(vk::Control), 3}},
        {"caps lock", [] {
             // With the lock on, 'a' comes out as 'A'. For 'A' the hook also holds shift, which
             // cancels the lock and gives 'a'. The second press switches the lock off again.
             win::testing::keyPress(vk::Capital);
             win::testing::typeText("aA");
             win::testing::keyPress(vk::Capital);
             win::testing::typeText("a");
         },
         {K(vk::Capital), 'A', K(vk::Shift), 'a', K(vk::Capital), 'a'}},
        {"numeric pad", [] { win::testing::keyPress(vk::Numpad0 + 7); win::testing::keyPress(vk::Multiply); },
         {'7', '*'}},
        {"menu makes system keys", [] {
             // While menu is held, keys arrive as system keys, which pump passes over. Only the X
             // pressed after the release leaves an event.
             win::testing::keyDown(vk::Menu);
             win::testing::keyPress('X');
             win::testing::keyUp(vk::Menu);
             win::testing::keyPress('X');
         },
         {'x'}},
        {"character of another layout", [] { win::testing::typeCharacter(233); }, {233}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        win::testing::reset();
        c.inject();
        std::vector<int> events;
        EXPECT_TRUE(pump(events));
        EXPECT_EQ(events, c.events);
    }
}

// Injecting a key only queues it; the state changes when its message is taken. The plain shift and
// control entries stand for either side, while the left and right entries tell the two apart.
TEST_F(PlatformWindow, KeyboardStateFollowsTheMessagesTaken)
{
    uint8_t state[256];
    win::testing::keyDown(vk::RShift);
    win::getKeyboardState(state);
    EXPECT_EQ(state[vk::Shift], 0); // not taken yet

    std::vector<int> events;
    pump(events);
    win::getKeyboardState(state);
    EXPECT_TRUE(state[vk::Shift] & win::kKeyDown);
    EXPECT_TRUE(state[vk::RShift] & win::kKeyDown);
    EXPECT_FALSE(state[vk::LShift] & win::kKeyDown);

    // Left goes down before right comes up, so the plain shift entry must survive the release of
    // one side.
    win::testing::keyDown(vk::LShift);
    win::testing::keyUp(vk::RShift);
    pump(events);
    win::getKeyboardState(state);
    EXPECT_TRUE(state[vk::Shift] & win::kKeyDown); // left still down
    EXPECT_FALSE(state[vk::RShift] & win::kKeyDown);

    win::testing::keyUp(vk::LShift);
    win::testing::keyDown(vk::RControl);
    pump(events);
    win::getKeyboardState(state);
    EXPECT_FALSE(state[vk::Shift] & win::kKeyDown);
    EXPECT_TRUE(state[vk::Control] & win::kKeyDown);
    EXPECT_TRUE(state[vk::RControl] & win::kKeyDown);
    EXPECT_FALSE(state[vk::LControl] & win::kKeyDown);
}

TEST_F(PlatformWindow, KeyMessagesCarryTheKeyData)
{
    win::testing::keyDown(vk::Left);
    win::testing::keyDown(vk::Left); // held: a repeat
    win::testing::keyUp(vk::Left);
    win::testing::keyDown(vk::RMenu);
    // The default peek mode removes what it returns, so the array receives the four injected
    // messages one by one, in order.
    win::Message m[4];
    for (win::Message& msg : m)
        ASSERT_TRUE(win::peekMessage(msg));
    EXPECT_EQ(m[0].kind, MessageKind::KeyDown);
    EXPECT_EQ(m[0].window, window);
    // The left arrow shares scan code 0x4B with 4 on the numeric pad; the extended flag tells them
    // apart.
    EXPECT_EQ(win::keyDataScanCode(m[0].lparam), 0x4Bu);
    EXPECT_TRUE(win::keyDataExtended(m[0].lparam));
    EXPECT_FALSE(win::keyDataWasDown(m[0].lparam));
    EXPECT_TRUE(win::keyDataWasDown(m[1].lparam));
    EXPECT_EQ(m[2].kind, MessageKind::KeyUp);
    EXPECT_TRUE(win::keyDataReleased(m[2].lparam));
    EXPECT_EQ(m[3].kind, MessageKind::SysKeyDown);
    // The message names the plain menu key although the right one was pressed.
    EXPECT_EQ(m[3].wparam, vk::Menu);
    EXPECT_TRUE(win::keyDataMenuDown(m[3].lparam));
}

// Quit keeps its place between the two letters: the first pump gives 'a' and stops, the second
// finds 'b'. It returns true because the quit was used up by the first.
TEST_F(PlatformWindow, QuitEndsThePumpAndLeavesLaterMessagesQueued)
{
    win::testing::typeText("a");
    win::postQuitMessage(0);
    win::testing::typeText("b");
    std::vector<int> events;
    EXPECT_FALSE(pump(events));
    EXPECT_EQ(events, std::vector<int>{'a'});
    EXPECT_TRUE(pump(events));
    EXPECT_EQ(events, (std::vector<int>{'a', 'b'}));
}

TEST_F(PlatformWindow, WindowMessagesReachTheProcedure)
{
    EXPECT_TRUE(win::isWindowActive(window));
    EXPECT_TRUE(win::windowHasFocus(window));

    win::testing::setActive(false);
    win::testing::deviceChange();
    std::vector<int> events;
    EXPECT_TRUE(pump(events));
    EXPECT_FALSE(win::isWindowActive(window));
    EXPECT_FALSE(win::windowHasFocus(window));
    // Exactly three, so creating the window in SetUp must not have logged anything. Losing
    // activity sends ActivateApp with wparam 0 first, then KillFocus.
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].kind, MessageKind::ActivateApp);
    EXPECT_EQ(g_seen[0].wparam, 0u);
    EXPECT_EQ(g_seen[1].kind, MessageKind::KillFocus);
    EXPECT_EQ(g_seen[2].kind, MessageKind::DeviceChange);

    win::testing::setActive(true);
    EXPECT_TRUE(pump(events));
    EXPECT_TRUE(win::isWindowActive(window));
    EXPECT_TRUE(win::windowHasFocus(window));

    g_seen.clear();
    win::testing::close();
    EXPECT_FALSE(pump(events)); // the procedure turned the close into quit
    EXPECT_TRUE(seen(MessageKind::Close));
}

TEST_F(PlatformWindow, TerminationSignalsCloseTheWindow)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        g_seen.clear();
        // Installed anew for each signal, because one delivery puts the default action back.
        // Without a handler, the raise below would end the test process.
        ASSERT_TRUE(win::installCloseSignals());
        raise(sig);
        std::vector<int> events;
        EXPECT_FALSE(pump(events));
        EXPECT_TRUE(seen(MessageKind::Close));
        // The handler is gone: a second signal would end the process.
        struct sigaction current;
        sigaction(sig, nullptr, &current);
        EXPECT_EQ(current.sa_handler, SIG_DFL);
        EXPECT_TRUE(pump(events)); // one close per signal
    }
}

// Uses no fixture, since SetUp would make a window before the signal. The close must be kept while
// there is none, then go to the first window created.
TEST(PlatformWindowSignal, CloseWaitsForAWindow)
{
    win::testing::reset();
    ASSERT_TRUE(win::installCloseSignals());
    raise(SIGTERM);
    win::Message msg;
    EXPECT_FALSE(win::peekMessage(msg));
    win::Window* window = win::createWindow({}, recordingProc);
    ASSERT_TRUE(win::peekMessage(msg));
    EXPECT_EQ(msg.kind, MessageKind::Close);
    EXPECT_EQ(msg.window, window);
    win::destroyWindow(window);
    win::testing::reset();
}

// Destroying the window drops the queued key of 'x' but not the quit, which belongs to no window.
// The peek without removal leaves a copy in held, whose dispatch must then give 0 without reaching
// the procedure.
TEST_F(PlatformWindow, DestroyDropsTheWindowsMessages)
{
    win::testing::typeText("x");
    win::postQuitMessage(4);
    win::Message held;
    ASSERT_TRUE(win::peekMessage(held, win::PeekMode::NoRemove));
    g_seen.clear();
    win::destroyWindow(window);
    EXPECT_TRUE(seen(MessageKind::Destroy));
    EXPECT_EQ(win::dispatchMessage(held), 0); // its window is gone
    win::Message msg;
    ASSERT_TRUE(win::peekMessage(msg));
    EXPECT_EQ(msg.kind, MessageKind::Quit);
    EXPECT_EQ(msg.wparam, 4u);
    EXPECT_FALSE(win::postMessage(window, MessageKind::User, 0, 0));
    window = win::createWindow({}, recordingProc); // for TearDown
}

TEST_F(PlatformWindow, GetMessageWaitsForAPostFromAnotherThread)
{
    // The poster waits until this thread blocks in getMessage (or, rarely,
    // somewhere before it: then getMessage finds the post waiting, also right).
    std::thread poster([this, tid = tvtest::currentTid()] {
        EXPECT_TRUE(tvtest::waitUntilBlocked(tid)) << "getMessage never blocked";
        win::postMessage(window, MessageKind::User, 7, 0);
        win::postQuitMessage(0);
    });
    win::Message msg;
    // These checks are EXPECT, not ASSERT: an early return would destroy poster before its join,
    // and that ends the process.
    EXPECT_TRUE(win::getMessage(msg));
    EXPECT_EQ(msg.kind, MessageKind::User);
    EXPECT_EQ(msg.wparam, 7u);
    // The quit makes getMessage return false, yet msg is still filled in.
    EXPECT_FALSE(win::getMessage(msg));
    EXPECT_EQ(msg.kind, MessageKind::Quit);
    poster.join();
}

} // namespace
