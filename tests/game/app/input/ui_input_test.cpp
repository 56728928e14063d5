// Menu input over fake controllers: releases, downs, the repeat rule, the
// channel value's direction, the device limit and the Lua surface.
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/math/paVector.h"
#include "game/app/input/CPartyMemberSettings.h"
#include "game/app/input/CUIInput.h"
#include "tests/game/app/input/fake_input.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kUiPad = 2;
constexpr int32_t kUiKeyboard = 1;
// Channels of the pad and keyboard maps.
constexpr int32_t kDPadDown = 24;
constexpr int32_t kLJoyY = 1;
constexpr int32_t kUiCross = 11;
constexpr int32_t kKeyDown = 66;

class UIInputTest : public testing::Test {
protected:
    UIInputTest()
    {
        manager.controllers = {&pad, &keyboard};
        padConfig.setKey(kInputDown, "dpad-down", "ljoy-y", -1.0f);
        padConfig.setKey(kInputA, "cross", nullptr, 1.0f);
        keyConfig.setKey(kInputDown, "key-down", nullptr, 1.0f);
    }

    tvtest::FakeInputController pad{kUiPad};
    tvtest::FakeInputController keyboard{kUiKeyboard};
    tvtest::FakeInputControlManager manager;
    CUIInputConfig padConfig{"pad"};
    CUIInputConfig keyConfig{"keyboard"};
};

Time frameTime(int frame) { return Time{int64_t(frame) * 1000000 / 60}; }

TEST_F(UIInputTest, ConfigLooksNamesUpInItsTypesMap)
{
    EXPECT_EQ(padConfig.getEntry(kInputDown).primary, kDPadDown);
    EXPECT_EQ(padConfig.getEntry(kInputDown).secondary, kLJoyY);
    EXPECT_EQ(keyConfig.getEntry(kInputDown).primary, kKeyDown);
    EXPECT_EQ(keyConfig.getEntry(kInputDown).secondary, -1);
    // Never set, an unknown name, and a configuration of no type.
    EXPECT_EQ(padConfig.getEntry(kInputB).primary, -1);
    EXPECT_EQ(padConfig.getEntry(kInputB).scale, 0.0f);
    EXPECT_TRUE(padConfig.setKey(kInputB, "no-such-channel", "cross", 1.0f));
    EXPECT_EQ(padConfig.getEntry(kInputB).primary, -1);
    EXPECT_EQ(padConfig.getEntry(kInputB).secondary, kUiCross);
    CUIInputConfig none("");
    EXPECT_EQ(none.getDeviceType(), -1);
    EXPECT_FALSE(none.setKey(kInputA, "cross", nullptr, 1.0f));
    EXPECT_FALSE(padConfig.setKey(kInputTypeCount, "cross", nullptr, 1.0f));
}

TEST_F(UIInputTest, HeldDownRepeatsAtOnceAfterFourTenthsThenEveryNinthFrame)
{
    CUIInput input;
    ASSERT_TRUE(input.addDevice(kUiPad, 1, padConfig));
    pad.now[kDPadDown] = 1.0f;
    std::vector<int> reported;
    for (int frame = 0; frame <= 60; ++frame)
        if (input.checkForRepeatingInput(frameTime(frame), &manager, kInputDown))
            reported.push_back(frame);
    // 24 frames are 0.4 s; 8 frames (0.1333 s) are short of 0.14 s, 9 are not.
    const std::vector<int> want = {0, 24, 33, 42, 51, 60};
    EXPECT_EQ(reported, want);
}

TEST_F(UIInputTest, ReleasingResetsTheRepeat)
{
    CUIInput input;
    ASSERT_TRUE(input.addDevice(kUiPad, 1, padConfig));
    pad.now[kDPadDown] = 1.0f;
    EXPECT_TRUE(input.checkForRepeatingInput(frameTime(0), &manager, kInputDown));
    EXPECT_FALSE(input.checkForRepeatingInput(frameTime(5), &manager, kInputDown));
    pad.now[kDPadDown] = 0.0f;
    EXPECT_FALSE(input.checkForRepeatingInput(frameTime(6), &manager, kInputDown));
    pad.now[kDPadDown] = 1.0f;
    EXPECT_TRUE(input.checkForRepeatingInput(frameTime(7), &manager, kInputDown));
}

TEST_F(UIInputTest, StickCountsForTheRepeatFromSixTenthsAlongTheScale)
{
    struct Case {
        float stick;
        bool reported;
    };
    const Case cases[] = {{-0.59f, false}, {-0.6f, true}, {-1.0f, true}, {0.9f, false}};
    for (const Case& c : cases) {
        CUIInput input;
        ASSERT_TRUE(input.addDevice(kUiPad, 1, padConfig));
        pad.now[kLJoyY] = c.stick;
        EXPECT_EQ(input.checkForRepeatingInput(frameTime(0), &manager, kInputDown), c.reported) << c.stick;
    }
}

TEST_F(UIInputTest, ChannelValueCarriesTheScalesDirection)
{
    CUIInput input;
    ASSERT_TRUE(input.addDevice(kUiPad, 1, padConfig));
    ASSERT_TRUE(input.addDevice(kUiKeyboard, 1, keyConfig));
    // A stick pushed along the scale gives its own value.
    pad.now[kLJoyY] = -0.7f;
    EXPECT_FLOAT_EQ(input.getChannelValue(&manager, kInputDown, false), -0.7f);
    EXPECT_TRUE(input.wasMostRecentInputFromPad());
    // Against the scale the pad gives nothing; the key gives the scale times its value.
    pad.now[kLJoyY] = 0.5f;
    keyboard.now[kKeyDown] = 1.0f;
    EXPECT_FLOAT_EQ(input.getChannelValue(&manager, kInputDown, false), 1.0f);
    EXPECT_FALSE(input.wasMostRecentInputFromPad());
    // Nothing held: 0.
    pad.now[kLJoyY] = 0.0f;
    keyboard.now[kKeyDown] = 0.0f;
    keyboard.nextFrame();
    EXPECT_EQ(input.getChannelValue(&manager, kInputDown, true), 0.0f);
}

TEST_F(UIInputTest, ReleasedDPadGivesTheScaleOnlyWhenAsked)
{
    CUIInputConfig dpadOnly("pad");
    dpadOnly.setKey(kInputDown, "dpad-down", nullptr, -1.0f);
    CUIInput input;
    ASSERT_TRUE(input.addDevice(kUiPad, 1, dpadOnly));
    pad.last[kDPadDown] = 1.0f;
    pad.now[kDPadDown] = 0.0f;
    EXPECT_EQ(input.getChannelValue(&manager, kInputDown, false), 0.0f);
    EXPECT_EQ(input.getChannelValue(&manager, kInputDown, true), -1.0f);
}

TEST_F(UIInputTest, ReleaseDownAndPadOnlyRelease)
{
    CUIInputConfig keyA("keyboard");
    keyA.setKey(kInputA, "enter", nullptr, 1.0f);
    CUIInput input;
    ASSERT_TRUE(input.addDevice(kUiKeyboard, 1, keyA));
    ASSERT_TRUE(input.addDevice(kUiPad, 1, padConfig));
    keyboard.last[49] = 1.0f; // enter released
    EXPECT_TRUE(input.checkForRelease(&manager, kInputA));
    EXPECT_FALSE(input.wasMostRecentInputFromPad());
    EXPECT_FALSE(input.checkForReleasePadOnly(&manager, kInputA));
    pad.last[kUiCross] = 1.0f;
    EXPECT_TRUE(input.checkForReleasePadOnly(&manager, kInputA));
    EXPECT_TRUE(input.wasMostRecentInputFromPad());
    EXPECT_FALSE(input.checkForDown(&manager, kInputA));
    pad.now[kUiCross] = 1.0f;
    EXPECT_TRUE(input.checkForDown(&manager, kInputA));
}

TEST_F(UIInputTest, DevicesControllerIndicesAndValidity)
{
    CUIInput keyboardOnly;
    ASSERT_TRUE(keyboardOnly.addDevice(kUiKeyboard, 1, keyConfig));
    EXPECT_EQ(keyboardOnly.getControllerIndex(), -1);
    EXPECT_FALSE(keyboardOnly.isPad());
    EXPECT_TRUE(keyboardOnly.getHasValidDevice(&manager));
    EXPECT_FALSE(keyboardOnly.getHasValidDevice(&manager, kUiPad));

    CUIInput input;
    ASSERT_TRUE(input.addDevice(kUiKeyboard, 1, keyConfig));
    ASSERT_TRUE(input.addDevice(kUiPad, 2, padConfig));
    EXPECT_FALSE(input.addDevice(kUiPad, 1, padConfig));
    EXPECT_EQ(input.getDeviceCount(), 2);
    EXPECT_TRUE(input.isPad());
    EXPECT_EQ(input.getControllerIndex(), 2);
    // Only one pad exists: the second is no device, and its queries skip it.
    EXPECT_FALSE(input.getHasValidDevice(&manager, kUiPad));
    pad.now[kDPadDown] = 1.0f;
    EXPECT_FALSE(input.checkForDown(&manager, kInputDown));
    input.setControllerIndex(kUiPad, 1);
    EXPECT_TRUE(input.getHasValidDevice(&manager, kUiPad));
    EXPECT_TRUE(input.checkForDown(&manager, kInputDown));
    pad.isConnected = false;
    EXPECT_FALSE(input.getHasValidDevice(&manager, kUiPad));
}

class UIInputLuaTest : public UIInputTest {
protected:
    void SetUp() override
    {
        // The text input's colour constants are vec4s: that class must be bound
        // first, or the test leans on an earlier one in the process.
        L = tvtest::openLuaState(luaRegisterVec4, luaRegisterUIModule, luaRegisterTime, luaRegisterCPartyMemberSettings);
        luaPushObjectPointer(L, &g_CIInputControlManagerClassInfo, static_cast<CIInputControlManager*>(&manager));
        lua_setglobal(L, "manager");
    }
    void TearDown() override
    {
        tvtest::closeLuaState(L);
    }
    std::string run(const char* code)
    {
        std::string error;
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }
    lua_State* L = nullptr;
};

TEST_F(UIInputLuaTest, MenuLoopOverAPadAndKeyboard)
{
    pad.now[kDPadDown] = 1.0f;
    keyboard.last[49] = 1.0f;
    EXPECT_EQ(run(R"(
        local n = native
        assert(n.InputTypes.Down:toInt() == 5 and n.InputTypes.LJoyRight:toInt() == 28)
        local padConfig = n.CUIInputConfig("pad")
        padConfig:setKey(n.InputTypes.Down, "dpad-down", "ljoy-y", -1)
        local keys = n.CUIInputConfig("keyboard")
        keys:setKey(n.InputTypes.A, "enter", nil, 1)
        local input = n.CUIInput()
        input:addDevice("keyboard", 1, keys)
        assert(input.controllerIndex == -1 and not input.isPad)
        input:addDevice("pad", 1, padConfig)
        assert(input.controllerIndex == 1 and input.isPad)
        assert(input:getHasValidDevice(manager) and input:getHasValidDevice(manager, "pad"))
        local moves = 0
        for frame = 0, 30 do
            local now = n.Time.FromSeconds(frame / 60)
            if input:checkForRepeatingInput(now, manager, n.InputTypes.Down) then moves = moves + 1 end
        end
        assert(moves == 2, moves)
        assert(input.wasMostRecentInputFromPad)
        assert(input:checkForRelease(manager, 0))
        assert(not input.wasMostRecentInputFromPad)
        -- The d-pad is held but the stick, which the value reads, is centred.
        assert(input:getChannelValue(manager, n.InputTypes.Down, false) == 0)
    )"),
              "");
}

TEST_F(UIInputLuaTest, MenuChoosesSettingsThatSurviveTheProfile)
{
    CPartyMemberSettings settings;
    luaPushObjectPointer(L, &g_CPartyMemberSettingsClassInfo, &settings);
    lua_setglobal(L, "settings");
    // The player holds Down for half a second, then releases A on the pad.
    EXPECT_EQ(run(R"(
        local n = native
        local c = n.CUIInputConfig("pad")
        c:setKey(n.InputTypes.Down, "dpad-down", "ljoy-y", -1)
        c:setKey(n.InputTypes.A, "cross", nil, 1)
        input = n.CUIInput()
        input:addDevice("pad", 1, c)
        row = 1
    )"),
              "");
    pad.now[kDPadDown] = 1.0f;
    for (int frame = 0; frame <= 30; ++frame) {
        lua_pushinteger(L, frame);
        lua_setglobal(L, "frame");
        ASSERT_EQ(run("if input:checkForRepeatingInput(native.Time.FromSeconds(frame / 60), manager, "
                      "native.InputTypes.Down) then row = row + 1 end"),
                  "");
    }
    pad.now[kDPadDown] = 0.0f;
    pad.last[kUiCross] = 1.0f;
    EXPECT_EQ(run(R"(
        assert(row == 3, row)
        assert(input:checkForRelease(manager, native.InputTypes.A))
        settings.difficulty = row
        settings.musicvolume = 0.8
        settings.cameraBatting = "high"
        settings.sharingPassword = "secret"
        settings:add_sharingPlayersIdsHaveBeenRated(1234)
    )"),
              "");
    paKeyedBlob schema;
    CPartyMemberSettings::declareProfileFields(&schema);
    const int32_t base = schema.headerSize();
    CDataBuffer buffer(base + int32_t(schema.getDataSize()));
    schema.writeHeader(&buffer, 0);
    settings.writeProfileFields(schema, &buffer, base);
    settings = CPartyMemberSettings();
    ASSERT_TRUE(settings.readProfileFields(schema, &buffer, base));
    EXPECT_EQ(run(R"(
        assert(settings.difficulty == 3)
        assert(math.abs(settings.musicvolume - 0.8) < 0.002)
        assert(settings.cameraBatting == "high" and settings.sharingPassword == "")
        assert(settings:get_sharingPlayersIdsHaveBeenRated(1) == 1234)
    )"),
              "");
}

TEST_F(UIInputLuaTest, ScriptErrors)
{
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"local i = native.CUIInput(); local c = native.CUIInputConfig('pad')"
         " i:addDevice('pad', 1, c); i:addDevice('keyboard', 1, c); i:addDevice('pad', 2, c)",
         "already holds 2 devices"},
        {"native.CUIInputConfig(''):setKey(0, 'cross', nil, 1)", "without a device type"},
        {"native.CUIInputConfig('pad'):setKey(29, 'cross', nil, 1)", "input type from 0 to 28"},
        {"native.CUIInputConfig('pad'):setKey(-1, 'cross', nil, 1)", "input type from 0 to 28"},
        {"native.CUIInput():checkForRelease(manager, 2^40)", "input type from 0 to 28"},
        {"native.CUIInput():getChannelValue(manager, 'Down', false)", "number expected"},
    };
    for (const Case& c : cases)
        EXPECT_NE(run(c.code).find(c.message), std::string::npos) << c.code << ": " << run(c.code);
}

} // namespace
