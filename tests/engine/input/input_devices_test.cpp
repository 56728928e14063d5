// The device table over the headless backend: pads, joysticks, the
// keyboard and the mouse, placeholders, rumble and lost devices.
#include "engine/input/paJoystickDevice.h"
#include "engine/input/paKeyboardDevice.h"
#include "engine/input/paXInputPad.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/render/display/CDisplayInfo.h"
#include "engine/render/device/paWindow.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "platform/win/keyboard.h"
#include "tests/engine/input/input_fixture.h"

#include <cmath>

namespace ti = plat::input::testing;
using plat::input::DeviceKind;
using plat::input::JoystickState;
using plat::input::PadState;

namespace {

class InputDevices : public tvtest::InputFixture {};

paXInputPad* padAt(const std::vector<paInputDevice*>& devices, int32_t userIndex)
{
    for (paInputDevice* device : devices)
        if (auto* pad = dynamic_cast<paXInputPad*>(device); pad && pad->getUserIndex() == userIndex)
            return pad;
    return nullptr;
}

struct StickCase {
    const char* what;
    int16_t x, y;
    float channelX, channelY, magnitude;
};

TEST_F(InputDevices, PadSticksAreShapedBetweenDeadZoneAndMaximum)
{
    const StickCase cases[] = {
        {"inside the dead zone (length about 7071)", 5000, 5000, 0.0f, 0.0f, 0.0f},
        {"full right", 32767, 0, 1.0f, 0.0f, 1.0f},
        {"beyond the maximum is clamped to 1", 30000, 30000, 0.70710677f, 0.70710677f, 1.0f},
        {"full down (y up positive)", 0, -32768, 0.0f, -1.0f, 1.0f},
        {"half way between dead zone and maximum", 20308, 0, 0.5f, 0.0f, 0.5f},
    };
    ASSERT_EQ(ti::addPad(), 0);
    const auto devices = open();
    paXInputPad* pad = padAt(devices, 0);
    ASSERT_NE(pad, nullptr);
    for (const StickCase& c : cases) {
        SCOPED_TRACE(c.what);
        PadState state;
        state.thumbLX = c.x;
        state.thumbLY = c.y;
        state.thumbRX = c.x; // the right stick's dead zone is wider
        ti::setPadState(0, state);
        updateInputDevices(0.016f);
        EXPECT_NEAR(pad->getValue(paInputDevice::kLeftX), c.channelX, 1e-4f);
        EXPECT_NEAR(pad->getValue(paInputDevice::kLeftY), c.channelY, 1e-4f);
        EXPECT_NEAR(pad->getValue(paInputDevice::kLeftMagnitude), c.magnitude, 1e-4f);
    }
}

TEST_F(InputDevices, PadTriggersAndButtons)
{
    const struct {
        uint8_t trigger;
        float value;
    } triggers[] = {{0, 0.0f}, {30, 0.0f}, {31, 1.0f / 225.0f}, {255, 1.0f}};
    ti::addPad();
    const auto devices = open();
    paXInputPad* pad = padAt(devices, 0);
    ASSERT_NE(pad, nullptr);
    for (const auto& t : triggers) {
        PadState state;
        state.leftTrigger = t.trigger;
        state.rightTrigger = t.trigger;
        ti::setPadState(0, state);
        updateInputDevices(0.0f);
        EXPECT_FLOAT_EQ(pad->getValue(paInputDevice::kLeftTrigger), t.value) << int(t.trigger);
        EXPECT_FLOAT_EQ(pad->getValue(paInputDevice::kRightTrigger), t.value) << int(t.trigger);
    }
    namespace pb = plat::input::pad;
    const struct {
        uint16_t bit;
        int32_t channel;
    } buttons[] = {
        {pb::X, 10}, {pb::A, 11}, {pb::B, 12}, {pb::Y, 13}, {pb::LeftShoulder, 14}, {pb::RightShoulder, 15},
        {pb::LeftThumb, 18}, {pb::RightThumb, 19}, {pb::Back, 20}, {pb::Start, 21}, {pb::DpadUp, 22},
        {pb::DpadRight, 23}, {pb::DpadDown, 24}, {pb::DpadLeft, 25},
    };
    for (const auto& b : buttons) {
        PadState state;
        state.buttons = b.bit;
        ti::setPadState(0, state);
        updateInputDevices(0.0f);
        for (int32_t channel = 10; channel < 26; ++channel)
            EXPECT_EQ(pad->getValue(channel), channel == b.channel ? 1.0f : 0.0f)
                << "bit " << b.bit << " channel " << channel;
    }
}

struct HatCase {
    uint32_t hat;
    int32_t channel; // -1: none
};

TEST_F(InputDevices, TheFirstHatIsTheDpadOneDirectionAtATime)
{
    const HatCase cases[] = {
        {0, 22},     {4499, 22},  {4500, 23},  {9000, 23},  {13500, 24},  {22500, 25},
        {31499, 25}, {31500, 22}, {36000, 22}, {36001, -1}, {0xFFFF, -1}, {0x1234FFFF, -1},
    };
    const plat::input::DeviceHandle stick = ti::addJoystick(DeviceKind::Joystick, 0x1234, 0x5678);
    const auto devices = open();
    paInputDevice* joystick = tvtest::InputFixture::first(devices, paInputDevice::kPad);
    ASSERT_NE(dynamic_cast<paJoystickDevice*>(joystick), nullptr);
    for (const HatCase& c : cases) {
        JoystickState state;
        state.hat = c.hat;
        ti::setJoystickState(stick, state);
        updateInputDevices(0.0f);
        for (int32_t channel = 22; channel < 26; ++channel)
            EXPECT_EQ(joystick->getValue(channel), channel == c.channel ? 1.0f : 0.0f)
                << "hat " << c.hat << " channel " << channel;
    }
}

TEST_F(InputDevices, JoystickButtonMapsFollowTheProduct)
{
    const struct {
        const char* what;
        DeviceKind kind;
        uint16_t vendor, product;
        int32_t button; // pressed
        int32_t channel; // lit, -1 none
    } cases[] = {
        {"default map: button 0 is square", DeviceKind::Joystick, 0x1111, 0x2222, 0, 10},
        {"default map: button 8 is select", DeviceKind::Gamepad, 0x1111, 0x2222, 8, 20},
        {"0x8888/0x0308: button 3 is square", DeviceKind::Joystick, 0x8888, 0x0308, 3, 10},
        {"0x146B/0x0303: button 0 is cross", DeviceKind::Joystick, 0x146B, 0x0303, 0, 11},
        {"0x0F30/0x0110: button 6 is r1", DeviceKind::Joystick, 0x0F30, 0x0110, 6, 15},
        {"a wheel maps nothing", DeviceKind::Driving, 0x1111, 0x2222, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ti::reset();
        const plat::input::DeviceHandle handle = ti::addJoystick(c.kind, c.vendor, c.product);
        const auto devices = open();
        paInputDevice* joystick = tvtest::InputFixture::first(devices, paInputDevice::kPad);
        ASSERT_NE(dynamic_cast<paJoystickDevice*>(joystick), nullptr);
        JoystickState state;
        state.buttons[c.button] = 0x80;
        ti::setJoystickState(handle, state);
        updateInputDevices(0.0f);
        for (int32_t channel = 10; channel < 22; ++channel)
            EXPECT_EQ(joystick->getValue(channel), channel == c.channel ? 1.0f : 0.0f) << "channel " << channel;
    }
}

TEST_F(InputDevices, JoystickSticksTurnYUpAndTheSpecialPadSwapsAndInvertsTheRightOne)
{
    const plat::input::DeviceHandle plain = ti::addJoystick(DeviceKind::Joystick, 0x1111, 0x2222);
    const plat::input::DeviceHandle special = ti::addJoystick(DeviceKind::Joystick, 0x0F30, 0x0110);
    const auto devices = open();
    ASSERT_GE(devices.size(), 4u); // mouse, keyboard, two joysticks
    JoystickState state;
    state.y = -255; // pushed away: up
    state.z = 255;  // right stick right
    ti::setJoystickState(plain, state);
    ti::setJoystickState(special, state);
    updateInputDevices(0.0f);
    const paInputDevice* a = devices[2];
    const paInputDevice* b = devices[3];
    EXPECT_FLOAT_EQ(a->getValue(paInputDevice::kLeftY), 1.0f);
    EXPECT_FLOAT_EQ(a->getValue(paInputDevice::kRightX), 1.0f);
    EXPECT_FLOAT_EQ(a->getValue(paInputDevice::kRightY), 0.0f);
    EXPECT_FLOAT_EQ(b->getValue(paInputDevice::kRightX), 0.0f);
    EXPECT_FLOAT_EQ(b->getValue(paInputDevice::kRightY), -1.0f);

    // A backend's axes beyond their range still shape to a unit stick (and
    // turning the lowest value up is no overflow).
    state.y = INT32_MIN;
    state.rz = INT32_MIN;
    ti::setJoystickState(plain, state);
    updateInputDevices(0.0f);
    EXPECT_FLOAT_EQ(a->getValue(paInputDevice::kLeftY), 1.0f);
    EXPECT_NEAR(a->getValue(paInputDevice::kRightMagnitude), 1.0f, 1e-5f);
}

TEST_F(InputDevices, PlaceholderPadsFillUpToFourPadsAndJoysticks)
{
    const struct {
        const char* what;
        int joysticks;
        int pads;
        std::vector<int32_t> placeholders; // user indices
    } cases[] = {
        {"nothing attached", 0, 0, {0, 1, 2, 3}},
        {"one joystick", 1, 0, {0, 1, 2}},
        {"one pad", 0, 1, {1, 2, 3}},
        {"two pads and two joysticks", 2, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ti::reset();
        for (int i = 0; i < c.joysticks; ++i)
            ti::addJoystick(DeviceKind::Joystick, 0x1111, 0x2222);
        for (int i = 0; i < c.pads; ++i)
            ti::addPad();
        const auto devices = open();
        std::vector<int32_t> placeholders;
        for (paInputDevice* device : devices)
            if (auto* pad = dynamic_cast<paXInputPad*>(device); pad && pad->getDevice() == plat::input::kNoDevice)
                placeholders.push_back(pad->getUserIndex());
        EXPECT_EQ(placeholders, c.placeholders);
        EXPECT_EQ(getXInputPadCount(), c.pads + int32_t(c.placeholders.size()));
        EXPECT_EQ(getJoystickCount(), c.joysticks);
    }
}

TEST_F(InputDevices, APadPluggedInLaterFillsItsPlaceholderAfterARecheck)
{
    const auto devices = open();
    paXInputPad* placeholder = padAt(devices, 0);
    ASSERT_NE(placeholder, nullptr);
    updateInputDevices(0.0f); // the placeholder polls once and finds nothing
    EXPECT_FALSE(placeholder->isConnected());
    ASSERT_EQ(ti::addPad(), 0);
    PadState state;
    state.buttons = plat::input::pad::A;
    ti::setPadState(0, state);
    updateInputDevices(0.0f);
    EXPECT_FALSE(placeholder->isConnected()) << "a pad that failed a poll waits for a device change";
    recheckInputDevices();
    updateInputDevices(0.0f);
    EXPECT_TRUE(placeholder->isConnected());
    EXPECT_EQ(placeholder->getValue(paInputDevice::kCross), 1.0f);
}

TEST_F(InputDevices, MotorBytesDriveJoystickForceAtMostEveryFiftiethOfASecondAndPadSpeeds)
{
    const plat::input::DeviceHandle stick = ti::addJoystick(DeviceKind::Joystick, 0x1111, 0x2222);
    ti::addPad();
    const auto devices = open();
    paJoystickDevice* joystick = nullptr;
    for (paInputDevice* device : devices)
        if (auto* found = dynamic_cast<paJoystickDevice*>(device))
            joystick = found;
    ASSERT_NE(joystick, nullptr);
    paXInputPad* pad = padAt(devices, 0);
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(ti::hasConstantForce(stick));

    setMotorSpeeds(joystick, 255, 0);
    setMotorSpeeds(pad, 255, 0);
    updateInputDevices(0.01f);
    EXPECT_EQ(ti::constantForce(stick), 10000);
    uint16_t low = 0, high = 0;
    ti::padVibration(0, &low, &high);
    EXPECT_EQ(low, 65535);
    EXPECT_EQ(high, 0);

    // Off again within 0.05 s waits for the interval; then one change.
    setMotorSpeeds(joystick, 0, 0);
    updateInputDevices(0.02f);
    updateInputDevices(0.02f);
    EXPECT_EQ(ti::constantForce(stick), 10000);
    EXPECT_EQ(ti::constantForceChanges(stick), 1);
    updateInputDevices(0.02f);
    EXPECT_EQ(ti::constantForce(stick), 0);
    EXPECT_EQ(ti::constantForceChanges(stick), 2);
    // Any non-zero byte is full force.
    setMotorSpeeds(joystick, 0, 1);
    updateInputDevices(0.05f);
    updateInputDevices(0.05f);
    EXPECT_EQ(ti::constantForce(stick), 10000);
    EXPECT_EQ(ti::constantForceChanges(stick), 3);
}

TEST_F(InputDevices, ALostJoystickCostsOneReacquireAFrameAndReadsZeros)
{
    const plat::input::DeviceHandle stick = ti::addJoystick(DeviceKind::Joystick, 0x1111, 0x2222);
    const auto devices = open();
    paInputDevice* joystick = devices[2];
    JoystickState state;
    state.buttons[0] = 0x80;
    ti::setJoystickState(stick, state);
    updateInputDevices(0.0f);
    ASSERT_EQ(joystick->getValue(paInputDevice::kSquare), 1.0f);
    const int acquiredAtOpen = ti::acquireCount(stick);

    ti::setLost(stick, true);
    for (int frame = 1; frame <= 5; ++frame) {
        updateInputDevices(0.016f);
        EXPECT_EQ(ti::acquireCount(stick), acquiredAtOpen + frame);
        EXPECT_FALSE(joystick->isConnected());
        EXPECT_EQ(joystick->getValue(paInputDevice::kSquare), 0.0f);
    }
    ti::setLost(stick, false);
    updateInputDevices(0.016f);
    EXPECT_TRUE(joystick->isConnected());
    EXPECT_EQ(joystick->getValue(paInputDevice::kSquare), 1.0f);
}

TEST_F(InputDevices, KeyboardChannelsFollowTheirKeys)
{
    const struct {
        uint32_t virtualKey;
        int32_t channel;
    } keys[] = {{'A', 0}, {'Z', 25}, {'1', 26}, {'0', 35}, {plat::win::vk::Escape, 36}, {plat::win::vk::F1 + 11, 48},
                {plat::win::vk::Return, 49}, {plat::win::vk::Space, 52}, {plat::win::vk::Oem2, 62},
                {plat::win::vk::Left, 63}, {plat::win::vk::Delete, 72}, {plat::win::vk::Numpad0, 82},
                {plat::win::vk::Decimal, 88}, {plat::win::vk::RMenu, 94}, {plat::win::vk::Capital, 95}};
    const auto devices = open();
    paInputDevice* keyboard = first(devices, paInputDevice::kKeyboard);
    ASSERT_NE(keyboard, nullptr);
    for (const auto& k : keys) {
        ti::setKeyDown(k.virtualKey, true);
        updateInputDevices(0.0f);
        for (int32_t channel = 0; channel < paInputDevice::kKeyboardChannels; ++channel)
            ASSERT_EQ(keyboard->getValue(channel), channel == k.channel ? 1.0f : 0.0f)
                << "key " << k.virtualKey << " channel " << channel;
        ti::setKeyDown(k.virtualKey, false);
    }
    EXPECT_EQ(paKeyboardDevice::virtualKeyOf(87), 0) << "the numeric pad's Enter has no key of its own";
}

class InputDevicesWithWindow : public tvtest::InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        ASSERT_TRUE(window.create("D3DWindow", 640, 360));
    }
    paWindow window;
};

TEST_F(InputDevicesWithWindow, AMouseButtonHeldWhileTheCursorLeavesReadsReleasedNextFrame)
{
    const auto devices = open(window.getHandle());
    paInputDevice* mouse = first(devices, paInputDevice::kMouse);
    ASSERT_NE(mouse, nullptr);
    ti::moveCursor(100, 50);
    ti::setMouseButton(0, true);
    updateInputDevices(0.0f);
    EXPECT_EQ(mouse->getValue(paInputDevice::kLeftButton), 1.0f);
    EXPECT_EQ(mouse->getValue(paInputDevice::kCursorX), 100.0f);
    EXPECT_EQ(mouse->getValue(paInputDevice::kCursorY), 50.0f);
    ti::moveCursor(641, 50);
    updateInputDevices(0.0f);
    EXPECT_EQ(mouse->getValue(paInputDevice::kLeftButton), 0.0f);
    ti::moveCursor(640, 360); // the edges belong to the window
    updateInputDevices(0.0f);
    EXPECT_EQ(mouse->getValue(paInputDevice::kLeftButton), 1.0f);
}

TEST_F(InputDevicesWithWindow, TheCursorGoesThroughThePrimaryRenderInterfacesMapping)
{
    CRenderInterface renderer;
    CDisplayInfo mode(640, 360);
    ASSERT_TRUE(renderer.create(&window, mode));
    ASSERT_EQ(CRenderInterface::findById(CRenderInterface::primaryId()), &renderer);
    // A frame resolves the 1280 x 720 picture into the 640 x 360 window,
    // which halves both axes.
    paTextureManager textures(nullptr, &renderer);
        CTexture2* picture = textures.generateRenderTexture(1280, 720);
    ASSERT_NE(picture, nullptr);
    renderer.getBackEnd()->setDefaultTargets(picture, nullptr);
    renderer.beginScene(false);
    renderer.endScene();
    renderer.getBackEnd()->setDefaultTargets(nullptr, nullptr);
    renderer.beginScene(false);
    renderer.endScene();
    const auto devices = open(window.getHandle(), &CRenderInterface::primaryWindowToScreen);
    paInputDevice* mouse = first(devices, paInputDevice::kMouse);
    ti::moveCursor(110, 121);
    ti::addMouseMovement(0, 0, 3);
    updateInputDevices(0.0f);
    EXPECT_EQ(mouse->getValue(paInputDevice::kCursorX), 220.0f);
    EXPECT_EQ(mouse->getValue(paInputDevice::kCursorY), 242.0f);
    EXPECT_EQ(mouse->getValue(paInputDevice::kWheel), 3.0f);
    EXPECT_EQ(CRenderInterface::findById(CRenderInterface::primaryId() + 1), nullptr);
    picture->unload();
}

TEST_F(InputDevices, ClearZeroesEveryDeviceAndCloseEmptiesTheTable)
{
    ti::addPad();
    const auto devices = open();
    PadState state;
    state.buttons = plat::input::pad::A;
    ti::setPadState(0, state);
    updateInputDevices(0.0f);
    paXInputPad* pad = padAt(devices, 0);
    ASSERT_EQ(pad->getValue(paInputDevice::kCross), 1.0f);
    clearInputDevices();
    EXPECT_EQ(pad->getValue(paInputDevice::kCross), 0.0f);
    closeInputDevices();
    paInputDevice* none[1];
    EXPECT_EQ(getInputDevices(none, 1), 0);
}

// ---- device-id strings ----

TEST(InputDeviceIds, TheGamePadTestReadsVendorAndProductAfterTheirPrefixes)
{
    const struct {
        const char* id;
        uint32_t key;
        bool matches;
    } cases[] = {
        {"USB\\VID_045E&PID_028E&IG_00", 0x028E045E, true},
        {"USB\\VID_045E&PID_028E&MI_00", 0x028E045E, false}, // no "IG_"
        {"USB\\VID_XYZW&PID_028E&IG_00", 0x028E0000, true},  // an unreadable VID reads 0
        {"USB\\PID_028E&IG_00", 0x028E0000, true},           // and so does a missing one
        {"USB\\VID_045E&PID_028E&IG_00", 0x045E028E, false}, // the halves the other way round
        {"USB\\VID_45e&PID_28e&IG_01", 0x028E045E, true},    // fewer digits, lower case
        {"", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceIdMatchesProduct(c.id, c.key), c.matches) << c.id;
}

TEST_F(InputDevices, AJoystickNamedByAGamePadStringBecomesAPad)
{
    ti::addJoystick(DeviceKind::Gamepad, 0x045E, 0x028E);
    ti::addDeviceIdString("USB\\VID_045E&PID_028E&IG_00");
    const auto devices = open();
    EXPECT_NE(padAt(devices, 0), nullptr);
    EXPECT_EQ(getXInputPadCount(), 4) << "the pad and three placeholders";
    EXPECT_EQ(getJoystickCount(), 0);
    EXPECT_TRUE(isXInputDevice(0x028E045E));
    EXPECT_FALSE(isXInputDevice(0x22221111));
}

} // namespace
