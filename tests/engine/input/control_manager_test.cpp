// Controllers over devices: press and release between frames, consume,
// type enabling, motor speeds, the channel names, and the Lua classes.
#include "engine/input/CDeviceController.h"
#include "engine/input/paInputChannels.h"
#include "tests/engine/input/input_control_manager_test_peer.h"
#include "tests/engine/input/input_lua_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

namespace ti = plat::input::testing;
using tvtest::runLua;

// A device whose next values the test sets.
class TestDevice : public paInputDevice {
public:
    TestDevice(int32_t type, int32_t channels) : paInputDevice(channels, plat::input::kNoDevice), m_type(type)
    {
        m_connected = true;
    }
    int32_t getType() const override { return m_type; }
    void update(float) override { memcpy(m_values, next, sizeof next); }
    void setConnected(bool connected) { m_connected = connected; }
    float next[kMaxChannels] = {};

private:
    int32_t m_type;
};

struct FrameCase {
    float value;
    bool down, pressed, released;
};

TEST(ControlManager, PressedAndReleasedAreTrueInOneFrameEach)
{
    TestDevice device(paInputDevice::kPad, paInputDevice::kPadChannels);
    CDeviceController controller(&device, 0.1f);
    const FrameCase frames[] = {
        {0.0f, false, false, false},
        {0.1f, true, true, false},  // a value equal to the threshold is down
        {1.0f, true, false, false}, // held
        {0.5f, true, false, false},
        {0.09f, false, false, true},
        {0.0f, false, false, false},
        {0.2f, true, true, false},
    };
    for (size_t i = 0; i < sizeof frames / sizeof frames[0]; ++i) {
        device.next[paInputDevice::kCross] = frames[i].value;
        device.update(0.0f);
        controller.update();
        EXPECT_EQ(controller.isDown(paInputDevice::kCross, 0.1f), frames[i].down) << "frame " << i;
        EXPECT_EQ(controller.wasReleased(paInputDevice::kCross, 0.1f), frames[i].released) << "frame " << i;
        EXPECT_EQ(controller.wasPressed(paInputDevice::kCross, 0.1f, false), frames[i].pressed) << "frame " << i;
    }
    EXPECT_FALSE(controller.isDown(-1, 0.0f)) << "a channel the device lacks is never down";
    EXPECT_FALSE(controller.isDown(paInputDevice::kPadChannels, -1.0f));
}

TEST(ControlManager, AConsumedPressIsReportedOnce)
{
    TestDevice device(paInputDevice::kPad, paInputDevice::kPadChannels);
    CDeviceController controller(&device, 0.1f);
    device.next[paInputDevice::kCross] = 1.0f;
    device.update(0.0f);
    controller.update();
    EXPECT_TRUE(controller.wasPressed(paInputDevice::kCross, 0.1f, true));
    EXPECT_FALSE(controller.wasPressed(paInputDevice::kCross, 0.1f, false));
    EXPECT_FALSE(controller.wasReleased(paInputDevice::kCross, 0.1f)) << "consuming is no release";
}

TEST(ControlManager, MotorSpeedsFromScriptsAreClampedBeforeTheByte)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float low, high;
        uint8_t lowByte, highByte;
    } cases[] = {
        {1.0f, 0.5f, 255, 127}, {1.5f, -0.5f, 255, 0}, {nan, inf, 0, 255}, {-inf, 0.999f, 0, 254},
    };
    TestDevice device(paInputDevice::kPad, paInputDevice::kPadChannels);
    CDeviceController controller(&device, 0.1f);
    for (const auto& c : cases) {
        controller.setMotorSpeeds(c.low, c.high);
        EXPECT_EQ(device.getLowMotorSpeed(), c.lowByte) << c.low;
        EXPECT_EQ(device.getHighMotorSpeed(), c.highByte) << c.high;
    }
}

TEST(ControlManager, ChannelTablesAreSortedAndNameTheirChannels)
{
    for (int32_t type = 0; type < 3; ++type) {
        const paInputChannelMap* map = getChannelMap(type);
        ASSERT_NE(map, nullptr);
        for (int32_t i = 1; i < map->count; ++i)
            EXPECT_LT(strcmp(map->entries[i - 1].name, map->entries[i].name), 0) << map->entries[i].name;
        for (int32_t i = 0; i < map->count; ++i)
            EXPECT_EQ(map->find(map->entries[i].name), map->entries[i].index);
    }
    EXPECT_EQ(getChannelMap(2)->count, 22);
    EXPECT_EQ(getChannelMap(0)->count, 5);
    EXPECT_EQ(getChannelMap(1)->count, 96);
    EXPECT_EQ(getChannelMap(1)->find("numpad-0"), 82);
    EXPECT_EQ(getChannelMap(1)->find("home"), -1) << "Home and Caps Lock have no name";
    EXPECT_EQ(getChannelMap(0)->find("middle"), -1);
    EXPECT_EQ(getChannelMap(3), nullptr);
    EXPECT_EQ(controllerTypeFromName("mouse"), 0);
    EXPECT_EQ(controllerTypeFromName("keyboard"), 1);
    EXPECT_EQ(controllerTypeFromName("pad"), 2);
    EXPECT_EQ(controllerTypeFromName("joystick"), 2);
}

class ControlManagerLua : public tvtest::InputLuaFixture {};

TEST_F(ControlManagerLua, ControllersAnswerByChannelName)
{
    ASSERT_EQ(runLua(L, R"(
        pad = manager:getController("pad", 1)
        assert(pad ~= nil and pad:connected())
        function frame()
            seen = { down = pad:isDown("cross"), pressed = pad:wasPressed("cross"),
                     released = pad:wasReleased("cross"), value = pad:getChannel("cross"),
                     raw = pad:getChannelRaw("cross"), unknown = pad:getChannel("nosuch") }
        end
    )"), "");
    const struct {
        uint16_t buttons;
        const char* check;
    } frames[] = {
        {plat::input::pad::A, "seen.down and seen.pressed and not seen.released and seen.value == 1 and seen.raw == 1"},
        {plat::input::pad::A, "seen.down and not seen.pressed"},
        {0, "not seen.down and seen.released and seen.value == 0 and seen.unknown == 0"},
        {0, "not seen.released"},
    };
    for (const auto& f : frames) {
        setPad(f.buttons);
        step(1.0f / 60);
        EXPECT_EQ(runLua(L, std::string("assert(") + f.check + ")"), "") << f.check;
    }
    // A consuming press answers once in its frame; only a boolean consumes.
    setPad(plat::input::pad::A);
    step(1.0f / 60);
    EXPECT_EQ(runLua(L, R"(
        assert(pad:wasPressed("cross", 1))
        assert(pad:wasPressed("cross", true))
        assert(not pad:wasPressed("cross", true))
    )"), "");
}

TEST_F(ControlManagerLua, ControllersAreFoundByTypeNameAndOneBasedIndex)
{
    EXPECT_EQ(runLua(L, R"(
        local pad = manager:getController("pad", 1)
        assert(rawequal(manager:getController("nosuch", 1), pad), "an unknown type name is a pad")
        assert(rawequal(manager:getController("pad", 1), pad), "one value per controller")
        assert(manager:getController("pad") == nil, "no index, no controller")
        assert(manager:getController("pad", 0) == nil)
        assert(manager:getController("pad", 5) == nil, "a pad and three placeholders")
        assert(manager:getController("pad", 2) ~= nil)
        assert(manager:getController("keyboard", 1):connected())
        assert(manager:getController("mouse", 2) == nil)
        assert(not manager:getController("pad", 2):connected(), "a placeholder without a pad")
        assert(manager:getController("pad", 2):isDown("cross") == false)
        expectError(function() manager:getController("pad", "one") end)
    )"), "");
}

TEST_F(ControlManagerLua, ADisabledTypeReadsZeroAndReportsNoPressWhenEnabledAgain)
{
    ASSERT_EQ(runLua(L, R"(pad = manager:getController("pad", 1))"), "");
    setPad(plat::input::pad::A);
    step(0.0f);
    manager.setTypeEnabled(paInputDevice::kPad, false);
    step(0.0f);
    EXPECT_EQ(runLua(L, R"(assert(not pad:isDown("cross") and pad:getChannel("cross") == 0))"), "");
    // Released while disabled: back on, neither a press nor a release is seen.
    setPad(0);
    step(0.0f);
    manager.setTypeEnabled(paInputDevice::kPad, true);
    step(0.0f);
    EXPECT_EQ(runLua(L, R"(assert(not pad:wasPressed("cross") and not pad:wasReleased("cross")))"), "");
    setPad(plat::input::pad::A);
    step(0.0f);
    EXPECT_EQ(runLua(L, R"(assert(pad:wasPressed("cross"), "the value rose"))"), "");
    // Clearing keeps the type enabled; the clear and update counts move.
    const int32_t updates = CInputControlManagerTestPeer(manager).getUpdateCount();
    manager.updateOrClear(0.0f, true);
    EXPECT_EQ(CInputControlManagerTestPeer(manager).getResetCount(), 1);
    EXPECT_EQ(CInputControlManagerTestPeer(manager).getUpdateCount(), updates);
    EXPECT_EQ(runLua(L, R"(assert(not pad:isDown("cross")))"), "");
}

TEST_F(ControlManagerLua, AControllerDiesWithItsManager)
{
    {
        CInputControlManager other;
        ASSERT_TRUE(other.init(-1.0f));
        luaPushValue(L, static_cast<CIInputControlManager*>(&other));
        lua_setglobal(L, "other");
        ASSERT_EQ(runLua(L, R"(held = other:getController("keyboard", 1))"), "");
    }
    EXPECT_NE(runLua(L, R"(return held:connected())"), "");
    EXPECT_NE(runLua(L, R"(return other:getController("pad", 1))"), "");
}

} // namespace
