// The input layer's backends: the choice at start-up, the headless desktop
// devices, the window and cursor queries, and SDL2 where it can start.
#include "platform/input/input.h"
#include "platform/input/input_testing.h"
#include "platform/win/message.h"
#include "platform/win/win_testing.h"
#include "platform/win/window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace pi = plat::input;

// Checks which input backend is chosen at start-up and what the headless and SDL2 ones report.
// Input state is global, so the fixture resets it around each test and stops whatever backend was
// started. Devices, mouse movement and the cursor are driven through testing hooks, then read
// through the public queries. The window test needs a window procedure but no behaviour from it,
// so this one answers every message with 0.
intptr_t quietProc(plat::win::Window*, plat::win::MessageKind, uintptr_t, intptr_t) { return 0; }

class InputBackend : public ::testing::Test {
protected:
    void SetUp() override { pi::testing::reset(); }
    void TearDown() override
    {
        // Runs even when a test was skipped or failed half way, so a started backend does not
        // carry over into the next test.
        pi::stopBackend();
        pi::testing::reset();
    }
};

TEST_F(InputBackend, HeadlessUnlessSdlIsAskedForAndStarts)
{
    EXPECT_EQ(pi::currentBackend(), pi::Backend::Headless) << "nothing chosen yet: headless";
    // An unknown name is not an error: it falls back to headless just as asking for headless does.
    const struct {
        const char* request;
    } cases[] = {{"headless"}, {"nosuch"}};
    for (const auto& c : cases) {
        EXPECT_EQ(pi::startBackend(c.request), pi::Backend::Headless) << c.request;
        EXPECT_STREQ(pi::backendName(pi::currentBackend()), "headless");
    }
    // Naming a backend does not require it to be running or built in.
    EXPECT_STREQ(pi::backendName(pi::Backend::Sdl), "sdl2");
}

TEST_F(InputBackend, TheHeadlessDesktopHasAMouseAndAKeyboardAndNoPads)
{
    pi::DeviceInfo devices[8];
    ASSERT_EQ(pi::enumerateDevices(devices, 8), 2);
    EXPECT_EQ(devices[0].kind, pi::DeviceKind::Mouse);
    EXPECT_EQ(devices[1].kind, pi::DeviceKind::Keyboard);
    EXPECT_EQ(pi::enumerateDevices(devices, 1), 1) << "never more than the room given";
    EXPECT_EQ(pi::acquire(devices[0].handle), pi::Status::Ok);
    pi::PadState pad;
    // Runs one step past both ends of the valid range, so -1 and kMaxPads must be refused as well
    // as the empty slots.
    for (int user = -1; user <= pi::kMaxPads; ++user)
        EXPECT_FALSE(pi::getPadState(user, &pad)) << user;
    char id[64];
    EXPECT_FALSE(pi::deviceIdString(0, id, sizeof id));
    pi::testing::attachKeyboardAndMouse(false, false);
    EXPECT_EQ(pi::enumerateDevices(devices, 8), 0);

    // The mouse reports movement once; a lost mouse reads nothing.
    pi::testing::addMouseMovement(3, -4, 1);
    // Both devices were detached above, yet the movement is still delivered: the mouse state does
    // not depend on the device list.
    pi::MouseState mouse;
    ASSERT_EQ(pi::getMouseState(&mouse), pi::Status::Ok);
    EXPECT_EQ(mouse.dx, 3);
    EXPECT_EQ(mouse.wheel, 1);
    ASSERT_EQ(pi::getMouseState(&mouse), pi::Status::Ok);
    EXPECT_EQ(mouse.dx, 0);
    pi::testing::setMouseLost(true);
    EXPECT_EQ(pi::getMouseState(&mouse), pi::Status::Lost);
}

TEST_F(InputBackend, TheWindowAndTheCursorOnTheScreen)
{
    // The window layer keeps its own state, which the fixture does not reset, so this test does so
    // at both ends.
    plat::win::testing::reset();
    plat::win::WindowDesc desc;
    desc.title = "D3DWindow";
    desc.x = 100;
    desc.y = 50;
    desc.width = 640;
    desc.height = 360;
    plat::win::Window* window = plat::win::createWindow(desc, quietProc);
    ASSERT_NE(window, nullptr);
    plat::win::Rect rect;
    plat::win::getWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 100);
    // The bottom edge is y plus height, 50 + 360.
    EXPECT_EQ(rect.bottom, 410);
    pi::testing::moveCursor(150, 70);
    int x = 0, y = 0;
    plat::win::getCursorPosition(&x, &y);
    // Converts in place: (150, 70) less the window origin (100, 50) gives (50, 20), so the client
    // area starts at the window's corner with no frame between.
    plat::win::screenToClient(window, &x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 20);
    EXPECT_TRUE(plat::win::isForegroundWindow(window));
    plat::win::testing::setActive(false);
    plat::win::Message msg;
    // Empties the message queue before the foreground query, so the loss of activation has been
    // worked through by then.
    while (plat::win::peekMessage(msg))
        ;
    EXPECT_FALSE(plat::win::isForegroundWindow(window));
    plat::win::destroyWindow(window);
    plat::win::testing::reset();
}

TEST_F(InputBackend, SdlStartsWithNoPadsAttachedAndFindsNone)
{
    // Two separate reasons to skip: SDL2 may be absent from the build, or present but unable to
    // start on this machine.
    if (!pi::sdlAvailable())
        GTEST_SKIP() << "this build has no SDL2 backend (libsdl2-dev was not found)";
    if (pi::startBackend("sdl") != pi::Backend::Sdl)
        GTEST_SKIP() << "SDL cannot start its joystick subsystem here";
    EXPECT_STREQ(pi::backendName(pi::currentBackend()), "sdl2");
    pi::beginFrame(nullptr);
    pi::DeviceInfo devices[16];
    const int count = pi::enumerateDevices(devices, 16);
    int pads = 0;
    // The comparison adds 1 for each device that is neither mouse nor keyboard; those two may be
    // listed and do not count.
    for (int i = 0; i < count; ++i)
        pads += devices[i].kind != pi::DeviceKind::Mouse && devices[i].kind != pi::DeviceKind::Keyboard;
    EXPECT_EQ(pads, 0) << "a machine under test has no pads attached";
    pi::PadState pad;
    EXPECT_FALSE(pi::getPadState(0, &pad));
    char id[64];
    EXPECT_FALSE(pi::deviceIdString(0, id, sizeof id));
    pi::setPadVibration(0, 65535, 0); // no pad: nothing happens
    // Stopped here to check the return to headless; TearDown then stops again, so a repeated stop
    // has to be harmless.
    pi::stopBackend();
    EXPECT_EQ(pi::currentBackend(), pi::Backend::Headless);
}

} // namespace
