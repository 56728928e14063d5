// Gamers: input gating, control of objects, the vibration fade, the steady
// input camera, GamerIds and the control-state record, from scripts and
// natively over the headless input backend.
#include "engine/core/time/paTime.h"
#include "engine/input/paInputDevice.h"
#include "game/sim/objects/CGamer.h"
#include "game/sim/objects/CGamerControlState.h"
#include "game/sim/ids/CGamerIdFactory.h"
#include "game/sim/ids/GamerId.h"
#include "tests/engine/input/input_lua_fixture.h"

#include <cmath>
#include <string>

namespace {

namespace ti = plat::input::testing;
using tvtest::runLua;

class Gamers : public tvtest::InputLuaFixture {
protected:
    void SetUp() override
    {
        CGamerIdFactory::create(CGamerIdFactory::kParticipants, CGamerIdFactory::kLocalGamers);
        InputLuaFixture::SetUp();
        ASSERT_EQ(runLua(L, R"(
            Time, vec3, vec2 = native.Time, native.vec3, native.vec2
            input = CInput()
            input:addButtonState(nil, "jump", "cross", 0.5)
            input:addInputAction("game", "jump", "jump", "press", 0.25)
            gamer = CGamer()
            gamer:setInput(input)
            gamer:bindToController(manager, 1)
            gamer:setConfig({})
            function frame(dt) input:update(dt) end
        )"), "");
        lua_getglobal(L, "gamer");
        gamer = static_cast<CGamer*>(luaToClassInstance(L, &g_CGamerClassInfo, -1));
        lua_settop(L, -2);
        ASSERT_NE(gamer, nullptr);
    }
    void registerMore(paLuaTableScope& scope) override
    {
        luaRegisterTime(scope);
        luaRunClassRegistration(scope, g_vec3Registration);
    }
    void TearDown() override
    {
        InputLuaFixture::TearDown();
        CGamerIdFactory::destroy();
    }
    paInputDevice* pad() const
    {
        paInputDevice* devices[kMaxInputDevices];
        const int32_t count = getInputDevices(devices, kMaxInputDevices);
        for (int32_t i = 0; i < count; ++i)
            if (devices[i]->getType() == paInputDevice::kPad)
                return devices[i];
        return nullptr;
    }

    CGamer* gamer = nullptr;
};

TEST_F(Gamers, DisablingInputNestsAndEnablingOverridesIt)
{
    const struct {
        const char* code;
        bool live;
    } steps[] = {
        {"", true},
        {"gamer:pushDisableInput(); gamer:pushDisableInput(); gamer:popDisableInput()", false},
        {"gamer:popDisableInput()", true},
        {"gamer:popDisableInput()", false}, // below zero disables too
        {"gamer:pushDisableInput()", true},
        {"gamer:setInputEnabled(false)", false},
        {"gamer:setInputEnabled(true)", true},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(runLua(L, s.code), "");
        EXPECT_EQ(gamer->isInputLive(), s.live) << s.code;
    }
}

TEST_F(Gamers, DisabledInputIsNotReadAndNotConsumed)
{
    setPad(plat::input::pad::A);
    step(0.1f);
    EXPECT_EQ(runLua(L, R"(
        gamer:pushDisableInput()
        assert(gamer:getInputOccurred("game", "jump") == false)
        assert(gamer:getInputEvent("game", "jump") == nil)
        assert(gamer:getInputChannel("game", "jump") == 0 and gamer:getChannelRaw("cross") == 0)
        gamer:popDisableInput()
        assert(gamer:getInputChannel("game", "jump") == 1 and gamer:getChannelRaw("cross") == 1)
        local event = gamer:getInputEvent("game", "jump")
        assert(event ~= nil and event:getButtonState("game", "jump"))
        assert(gamer:getInputOccurred("game", "jump") == false, "taken once")
        assert(gamer:isInputConnected() and gamer.inputType == "pad" and gamer.controlIndex == 1)
    )"), "");
}

TEST_F(Gamers, ControllingObjects)
{
    EXPECT_EQ(runLua(L, R"(
        assert(gamer.objectId == nil and gamer.lastObjectId == nil)
        gamer:controlObject(5, Time.FromSeconds(1), true)
        gamer:controlObject(5, Time.FromSeconds(2), false) -- the object held: nothing changes
        assert(gamer:getInControlSince() == Time.FromSeconds(1))
        assert(near(gamer:getTimeInControl(Time.FromSeconds(4)), 3))
        gamer:controlObject(9, Time.FromSeconds(3), false)
        assert(gamer.objectId == 9 and gamer.lastObjectId == 5 and gamer:getControlledObjectId() == 9)
        expectError(function() gamer:controlObject(200, Time.FromSeconds(3), false) end, "8-bit")
    )"), "");
    EXPECT_TRUE(gamer->isSwitched());
    EXPECT_FALSE(gamer->isManualSwitch());
    gamer->releaseControl();
    EXPECT_EQ(runLua(L, R"(assert(gamer.objectId == nil and gamer.lastObjectId == 9))"), "");
    EXPECT_FALSE(gamer->isSwitched());
}

TEST_F(Gamers, ASwitchClearsTheMaskedTriggersOnceOnly)
{
    ASSERT_EQ(runLua(L, R"(gamer:addInputTriggerMask("press"); gamer:addInputTriggerMask("nosuch"))"), "");
    EXPECT_EQ(gamer->getTriggerMask(), 1u);
    setPad(plat::input::pad::A);
    step(0.1f);
    EXPECT_EQ(runLua(L, R"(
        gamer:controlObject(3, Time.FromSeconds(1), false)
        assert(not gamer:getInputOccurred("game", "jump"), "a press for the old object is dropped")
    )"), "");
    setPad(0);
    step(0.1f);
    setPad(plat::input::pad::A);
    step(0.1f);
    EXPECT_EQ(runLua(L, R"(
        gamer:controlObject(3, Time.FromSeconds(2), false)
        assert(gamer:getInputOccurred("game", "jump"), "the same object: the mask is not applied again")
    )"), "");
}

TEST_F(Gamers, VibrationFadesFromFullStrength)
{
    // (left, right) bytes the pad gets at each step; the gamer's speeds times 255.
    ASSERT_EQ(runLua(L, "gamer:vibrateController(1, 1, 0)"), "");
    EXPECT_EQ(pad()->getLowMotorSpeed(), 255);
    EXPECT_EQ(pad()->getHighMotorSpeed(), 255);
    ASSERT_EQ(runLua(L, "gamer:updateController(0.5)"), "");
    EXPECT_EQ(pad()->getLowMotorSpeed(), 255) << "no fade runs: the speeds stay";

    ASSERT_EQ(runLua(L, "gamer:vibrateController(1, 0.5, 2)"), "");
    const struct {
        uint8_t low, high;
    } fade[] = {{255, 127}, {191, 95}, {127, 63}, {63, 31}, {0, 0}};
    for (const auto& f : fade) {
        ASSERT_EQ(runLua(L, "gamer:updateController(0.5)"), "");
        EXPECT_EQ(pad()->getLowMotorSpeed(), f.low);
        EXPECT_EQ(pad()->getHighMotorSpeed(), f.high);
    }
    EXPECT_EQ(gamer->getVibrationDuration(), 0.0f);

    // A disconnected pad pauses the fade.
    ASSERT_EQ(runLua(L, "gamer:vibrateController(1, 1, 1)"), "");
    ti::setPadConnected(0, false);
    step(0.0f);
    ASSERT_EQ(runLua(L, "gamer:updateController(0.5); gamer:updateController(0.5)"), "");
    ti::setPadConnected(0, true);
    recheckInputDevices();
    step(0.0f);
    ASSERT_EQ(runLua(L, "gamer:updateController(0.5)"), "");
    EXPECT_EQ(pad()->getLowMotorSpeed(), 255) << "the fade starts when the pad is back";
}

TEST_F(Gamers, VibrationNeedsItsSettingAndFiniteNumbers)
{
    EXPECT_EQ(runLua(L, R"(
        gamer:setConfig({ VibrationEnabled = false, SwitchingMethod = "Assisted" })
        assert(gamer:getSwitchingMethod() == "Assisted")
        gamer:vibrateController(1, 1, 0)
    )"), "");
    EXPECT_EQ(pad()->getLowMotorSpeed(), 0);
    EXPECT_EQ(gamer->getVibrationLeft(), 0.0f) << "not even the stored values change";
    EXPECT_EQ(runLua(L, R"(
        gamer:setConfig({ VibrationEnabled = 0, SwitchingMethod = "Fast" }) -- any value but false or nil is true
        assert(gamer:getSwitchingMethod() == "Manual")
        gamer:setConfig({})
        assert(gamer:getSwitchingMethod() == "SemiAssisted")
        expectError(function() gamer:vibrateController(0 / 0, 1, 1) end, "finite")
        expectError(function() gamer:vibrateController(1, math.huge, 1) end, "finite")
        expectError(function() gamer:vibrateController(1, 1, -math.huge) end, "finite")
        expectError(function() gamer:vibrateController(1, 1, 1e300) end, "finite")
    )"), "");
    EXPECT_EQ(gamer->getVibrationDuration(), 0.0f);
}

TEST_F(Gamers, TheInputDirectionCameraHoldsWhileTheStickIsSteady)
{
    EXPECT_EQ(runLua(L, R"(
        local live = native.CCamera()
        live:set(vec3(0, 10, 0), vec3(0, 0, 1), vec3(0, 1, 0))
        local ground = vec2(0, 0)
        local atRest = gamer:getInputDirectionCamera(vec2(0, 0), live, ground, 30)
        assert(atRest.dir == live.dir and atRest.pos == live.pos, "at rest: the live camera")
        local first = gamer:getInputDirectionCamera(vec2(0, 1), live, ground, 30)
        nearV(first.dir, 0, 0, 1)
        -- The camera swings a little each frame while the stick holds still.
        for i = 1, 10 do
            local a = math.rad(i * 5)
            live:set(vec3(i, 10, 0), vec3(math.sin(a), 0, math.cos(a)), vec3(0, 1, 0))
            local held = gamer:getInputDirectionCamera(vec2(0, 1), live, ground, 30)
            nearV(held.dir, 0, 0, 1)
            nearV(held.pos, i, 10, 0)
        end
        -- A new angle of the stick beyond the caller's threshold takes the live camera.
        local moved = gamer:getInputDirectionCamera(vec2(1, 0), live, ground, 30)
        assert(near(moved.dir.x, live.dir.x) and near(moved.dir.z, live.dir.z))
        assert(moved.fov == 45)
    )"), "");
}

TEST_F(Gamers, TheInputMapIsHeldWhileTheGamerPointsAtIt)
{
    EXPECT_EQ(runLua(L, R"(
        input = nil
        collectgarbage(); collectgarbage()
        local kept = gamer:getInput()
        assert(kept ~= nil and kept:connected(), "the gamer keeps its map alive")
        -- A script that finalises the map by hand leaves the gamer with none.
        getmetatable(kept).__gc(kept)
        assert(gamer:getInput() == nil)
        assert(gamer:getInputOccurred("game", "jump") == false and not gamer:isInputConnected())
        gamer:vibrateController(1, 1, 0)
        gamer:bindToKeyboardMouse(manager, 1)
        assert(gamer.inputType == "")
        gamer:setInput(nil)
        expectError(function() gamer:setInput(42) end, "CInput")
    )"), "");
}

TEST_F(Gamers, IdentityAndPlainFields)
{
    EXPECT_EQ(runLua(L, R"(
        assert(not gamer:getValid() and gamer.side == 0)
        gamer:setSide(2)
        assert(gamer:getValid() and gamer:getSide() == 2)
        gamer:initialise(3, true, false)
        assert(gamer.localGamerIndex == 3 and gamer:isRemote() and not gamer:isGuest())
        gamer:setIsGuest(); assert(not gamer:isGuest())
        gamer:setIsGuest(true); assert(gamer:isGuest())
        assert(gamer.userId == nil and gamer:getUserId() == nil)
        gamer:setName("Ada"); assert(gamer.name == "Ada" and gamer:getName() == "Ada")
        gamer.disallowManualSwitch = true; assert(gamer.disallowManualSwitch)
        expectError(function() gamer.name = "B" end)
        gamer:setHasQuillfernBadge(true); assert(gamer.hasQuillfernBadge and gamer:getHasQuillfernBadge())
        local id = makeGamerId(2, 1)
        gamer:setGamerId(id)
        assert(rawequal(gamer:getGamerId(), id))
    )"), "");
}

TEST_F(Gamers, GamerIdsAreTheFactorysOwnObjects)
{
    EXPECT_EQ(runLua(L, R"(
        local id = makeGamerId(2, 1)
        assert(tostring(id) == "[2:1]")
        assert(rawequal(makeGamerId(2, 1), id), "the same object every time")
        assert(id.participantId == 2 and id.localGamerIndex == 1)
        assert(makeGamerId(1, 7) ~= id and tostring(makeGamerId(1, 7)) == "[1:7]")
        expectError(function() id.participantId = 1 end)
        expectError(function() return GamerId() end)
        expectError(function() makeGamerId(3, 1) end, "participant 3")
        expectError(function() makeGamerId(0, 1) end, "participant 0")
        expectError(function() makeGamerId(1, 8) end, "local gamer 8")
        expectError(function() makeGamerId(1, 0) end, "local gamer 0")
    )"), "");
    const GamerId* id = CGamerIdFactory::instance()->get(1, 0);
    ASSERT_NE(id, nullptr);
    char text[16];
    id->writeText(text, sizeof text);
    EXPECT_STREQ(text, "[2:1]");
    EXPECT_EQ(CGamerIdFactory::instance()->get(2, 0), nullptr);
    CGamerIdFactory::create(5, 5); // one factory: nothing happens
    EXPECT_EQ(CGamerIdFactory::instance()->getParticipantCount(), 2);
}

TEST_F(Gamers, AScriptPressesCrossAndReadsTheActionThroughItsGamer)
{
    ASSERT_EQ(runLua(L, R"(
        local map = CInput()
        map:addButtonState(nil, "bowl", "cross", 0.5)
        map:addInputAction("match", "bowl", "bowl", "press", 0.5)
        bowler = CGamer()
        bowler:setInput(map)
        bowler:bindToController(manager, 1)
        bowled = 0
        function frame(dt)
            map:update(dt)
            if bowler:getInputOccurred("match", "bowl") then bowled = bowled + 1 end
        end
    )"), "");
    const uint16_t presses[] = {0, plat::input::pad::A, plat::input::pad::A, 0, plat::input::pad::A, 0};
    for (uint16_t buttons : presses) {
        setPad(buttons);
        step(1.0f / 60);
    }
    EXPECT_EQ(runLua(L, "assert(bowled == 2, bowled)"), "");
}

TEST_F(Gamers, ControlStateRecords)
{
    EXPECT_EQ(runLua(L, R"(
        local s = CGamerControlState()
        assert(s.localGamerIndex == nil and s.manualSwitch == false)
        assert(s.timeOfLastSwitch == Time.FromSeconds(0))
        s.localGamerIndex = 1
        assert(s.localGamerIndex == 1)
        s.localGamerIndex = nil
        assert(s.localGamerIndex == nil)
        s.manualSwitch = true
        s.timeOfLastSwitch = Time.FromSeconds(3)
        assert(s.manualSwitch and s.timeOfLastSwitch == Time.FromSeconds(3))
        assert(CGamerControlState.getFetchSize() == 32 and s:getFetchSize() == 32)
        expectError(function() s.localGamerIndex = 2^40 end, "32-bit")
    )"), "");
    ASSERT_EQ(runLua(L, "held = CGamerControlState(); held.localGamerIndex = 1"), "");
    lua_getglobal(L, "held");
    const auto* stored = static_cast<const CGamerControlState*>(luaToClassInstance(L, &g_CGamerControlStateClassInfo, -1));
    lua_settop(L, -2);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->localGamerIndex, 0) << "stored 0-based";
    EXPECT_TRUE(stored->hasLocalGamerIndex);
}

// Reading the settings runs the table's metamethods, which may finalise the
// gamer: setConfig stops with a Lua error instead of writing freed memory.
TEST_F(Gamers, SetConfigChecksTheGamerAgainAfterTheTableRan)
{
    ASSERT_EQ(runLua(L, R"(
        local g = CGamer()
        local settings = setmetatable({}, {__index = function(_, key)
            if key == "VibrationEnabled" then getmetatable(g).__gc(g) end
        end})
        local ok, message = pcall(g.setConfig, g, settings)
        assert(not ok and message:find("CGamer used after it was collected or disposed", 1, true), message)
    )"), "");
}

} // namespace
