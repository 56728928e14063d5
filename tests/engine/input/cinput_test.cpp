// The per-player input map over a pad and over the keyboard: button states,
// press, release, down and hold actions, the barrier, keyboard stick
// proxies, the events of actions, and the limits scripts meet.
#include "engine/input/CInputEvent.h"
#include "platform/win/keyboard.h"
#include "tests/engine/input/input_lua_fixture.h"

#include <string>

namespace {

namespace ti = plat::input::testing;
namespace vk = plat::win::vk;
using tvtest::runLua;

class CInputTest : public tvtest::InputLuaFixture {
protected:
    void SetUp() override
    {
        InputLuaFixture::SetUp();
        ASSERT_EQ(runLua(L, R"(
            input = CInput()
            input:addButtonState(nil, "jump", "cross", 0.5)
            input:addInputAction("game", "jump", "jump", "press", 0.25)
            input:addInputAction("game", "land", "jump", "release", 0.25)
            input:addInputAction("game", "run", "jump", "down", 0)
            input:addInputAction("game", "charge", "jump", "hold", 1.0)
            input:bindToController(manager, 1)
            function frame(dt) input:update(dt) end
        )"), "");
        lua_getglobal(L, "input");
        input = static_cast<CInput*>(luaToClassInstance(L, &g_CInputClassInfo, -1));
        lua_settop(L, -2);
        ASSERT_NE(input, nullptr);
    }
    bool take(const char* action, CInputEvent* event = nullptr) { return input->takeActionEvent("game", action, event); }

    CInput* input = nullptr;
};

TEST_F(CInputTest, APressCountsWithinItsWindowOnceAndIsConsumedEitherWay)
{
    const struct {
        float readAfter;
        bool counts;
    } cases[] = {{0.0f, true}, {0.2f, true}, {0.25f, true}, {0.3f, false}};
    for (const auto& c : cases) {
        setPad(0);
        step(0.05f);
        take("jump"); // nothing left from the last round
        setPad(plat::input::pad::A);
        step(0.05f);
        setPad(0);
        if (c.readAfter > 0.0f)
            step(c.readAfter);
        EXPECT_EQ(take("jump"), c.counts) << "read " << c.readAfter << " s after";
        EXPECT_FALSE(take("jump")) << "a press is taken once";
    }
}

TEST_F(CInputTest, ReleaseDownAndHoldFireAsTheirStatesSay)
{
    setPad(plat::input::pad::A);
    step(0.5f);
    EXPECT_TRUE(take("run"));
    EXPECT_TRUE(take("run")) << "down stays triggered while held";
    EXPECT_FALSE(take("charge"));
    step(0.5f);
    EXPECT_FALSE(take("charge")) << "held 0.5 s: with parameter 1.0 it fires from 1.0 s";
    step(0.5f);
    EXPECT_TRUE(take("charge"));
    step(0.5f);
    EXPECT_TRUE(take("charge"));
    EXPECT_FALSE(take("land"));
    setPad(0);
    step(0.25f);
    EXPECT_FALSE(take("run"));
    EXPECT_FALSE(take("charge"));
    EXPECT_TRUE(take("land"));
    EXPECT_FALSE(take("land"));
}

TEST_F(CInputTest, AHoldCarriesTheSticksOfThePressAndTheBarrierWaitsForARelease)
{
    setPad(plat::input::pad::A, 32767, 0);
    step(0.5f);
    setPad(plat::input::pad::A, 0, 32767);
    step(0.5f);
    step(0.5f);
    CInputEvent event;
    ASSERT_TRUE(take("charge", &event));
    EXPECT_FLOAT_EQ(event.stickValues[0], 1.0f) << "left x at the press";
    EXPECT_FLOAT_EQ(event.stickValues[1], 0.0f);
    EXPECT_EQ(event.pressedMask, 1u);
    EXPECT_EQ(event.input, input);

    // The barrier: still held, no press fires until a release and a new press.
    ASSERT_EQ(runLua(L, "input:setBarrier()"), "");
    step(0.1f);
    step(0.1f);
    EXPECT_FALSE(take("jump"));
    EXPECT_FALSE(take("run"));
    EXPECT_EQ(runLua(L, R"(assert(input:isDown("cross"), "the controllers are read directly"))"), "");
    setPad(0);
    step(0.1f);
    setPad(plat::input::pad::A);
    step(0.1f);
    EXPECT_TRUE(take("jump"));
}

TEST_F(CInputTest, DisconnectedControllersLeaveEveryTimerAlone)
{
    setPad(plat::input::pad::A);
    step(0.1f);
    ti::setPadConnected(0, false);
    step(5.0f);
    step(5.0f);
    EXPECT_TRUE(take("jump")) << "10 s passed while disconnected: the press is still fresh";
    EXPECT_EQ(runLua(L, "assert(not input:connected())"), "");
}

TEST_F(CInputTest, SuppressingTheNextTriggerAndTheTriggerMask)
{
    input->suppressNextTrigger("game", "jump");
    setPad(plat::input::pad::A);
    step(0.1f);
    EXPECT_FALSE(take("jump"));
    setPad(0);
    step(0.1f);
    setPad(plat::input::pad::A);
    step(0.1f);
    ASSERT_EQ(runLua(L, "input:setTriggerMask(1)"), ""); // press actions only
    EXPECT_FALSE(take("jump"));
    EXPECT_TRUE(take("run"));
    EXPECT_FLOAT_EQ(input->getActionChannelSum("game", "jump"), 1.0f);
    EXPECT_FLOAT_EQ(input->getActionChannelSum("game", "nosuch"), 0.0f);
}

TEST_F(CInputTest, InputTypesOfPadAndKeyboardBindings)
{
    EXPECT_EQ(runLua(L, R"(
        assert(input:getInputType("cross") == "negative", "pads are passed over")
        assert(not input:getIsKeyboard())
        input:bindToKeyboardMouse(manager)
        assert(input:getInputType("space") == "keyboard")
        assert(input:getInputType("scrollwheel") == "mouse")
        assert(input:getInputType("cross") == "negative")
        assert(input:getIsKeyboard())
        input:bindToController(manager)
        assert(not input:connected(), "no index binds nothing")
    )"), "");
}

TEST_F(CInputTest, KeysStandInForTheSticks)
{
    ASSERT_EQ(runLua(L, R"(
        input:bindToKeyboardMouse(manager, 1)
        input:addStickMapping({ positive = "d", negative = "a" }, "ljoy-x-proxy")
        input:add2DStickMapping({ up = "w", down = "s", left = "a", right = "d" }, "ljoy-xy-proxy")
        input:addButtonState(nil, "move", "ljoy-xy-proxy", 0.5)
        input:addInputAction("game", "move", "move", "down", 0)
    )"), "");
    const struct {
        std::vector<uint32_t> keys;
        float x, xy;
    } cases[] = {
        {{}, 0.0f, 0.0f},
        {{'D'}, 1.0f, 1.0f},
        {{'A'}, -1.0f, 1.0f},
        {{'A', 'D'}, 0.0f, 0.0f},
        {{'W', 'D'}, 1.0f, 1.4142135f},
    };
    for (const auto& c : cases) {
        for (uint32_t key : {'A', 'D', 'W', 'S'})
            ti::setKeyDown(key, false);
        for (uint32_t key : c.keys)
            ti::setKeyDown(key, true);
        step(0.1f);
        EXPECT_FLOAT_EQ(input->getChannel("ljoy-x-proxy"), c.x);
        EXPECT_FLOAT_EQ(input->getChannel("ljoy-xy-proxy"), c.xy);
        EXPECT_EQ(take("move"), c.xy != 0.0f) << "a proxy source is down while its value is not 0";
    }
    CInputEvent event;
    ti::setKeyDown('W', false);
    step(0.1f);
    ASSERT_TRUE(take("move", &event));
    EXPECT_FLOAT_EQ(event.stickValues[0], 1.0f) << "the 1-D proxies are the sticks";
}

TEST_F(CInputTest, LimitsAreLuaErrorsAndWriteNothing)
{
    EXPECT_EQ(runLua(L, R"(
        local full = CInput()
        for i = 1, 64 do full:addButtonState(nil, "s" .. i, "cross", 0.5) end
        expectError(function() full:addButtonState(nil, "s65", "cross", 0.5) end, "button states")
        full:addButtonState(nil, "s1", "cross", 0.9) -- a source it has: nothing to add
        for _, channel in ipairs({ "circle", "square", "triangle" }) do full:addButtonState(nil, "s1", channel, 0.5) end
        expectError(function() full:addButtonState(nil, "s1", "l1", 0.5) end, "sources")
        for i = 1, 127 do full:addInputAction("g", "a" .. i, "s1", "press", 0) end
        full:addInputAction("g", "a1", "s1", "press", 0) -- an older pair takes a new action
        expectError(function() full:addInputAction("g", "a1", "s1", "press", 0) end, "actions")
        expectError(function() full:addInputAction("g", "a200", "s1", "press", 0) end, "actions")
        expectError(function() full:addStickMapping({ positive = "d" }, "cross") end, "proxy")
        expectError(function() full:addStickMapping({ positive = "d" }, "ljoy-x") end, "proxy")
        full:add2DStickMapping({ up = "w", down = "s", left = "a", right = "d" }, "rjoy-xy-proxy")
        expectError(function() full:add2DStickMapping({ forward = "q" }, "rjoy-xy-proxy") end, "at most 4")
        expectError(function() full:addStickMapping({ a = "1", b = "2", c = "3", d = "4", e = "5" }, "ljoy-x-proxy") end)
        expectError(function() full:addStickMapping({ "d" }, "ljoy-x-proxy") end, "direction names")
        full:add2DStickMapping({ up = "i" }, "rjoy-xy-proxy") -- a known direction is replaced
        return full
    )"), "");
    EXPECT_EQ(runLua(L, R"(
        local fresh = CInput()
        fresh:addStickMapping({ a = "1", b = "2", c = "3", d = "4" }, "ljoy-x-proxy")
        expectError(function() fresh:addStickMapping({ e = "5" }, "ljoy-x-proxy") end)
    )"), "");
    CInput native;
    for (int i = 0; i < CInput::kMaxStates; ++i)
        native.addButtonState(("s" + std::to_string(i)).c_str(), "cross", 0.5f);
    EXPECT_FALSE(native.canAddButtonState("one more", "cross"));
    native.addButtonState("one more", "cross", 0.5f);
    EXPECT_EQ(native.getStateCount(), CInput::kMaxStates);
}

TEST_F(CInputTest, EventsOutliveNothing)
{
    ASSERT_EQ(runLua(L, R"(
        input:addButtonState(nil, "other", "circle", 0.5)
        input:addInputAction("game", "other", "other", "press", 0.25)
    )"), "");
    setPad(plat::input::pad::A);
    step(0.1f);
    CInputEvent event;
    ASSERT_TRUE(take("jump", &event));
    luaPushValue(L, event);
    lua_setglobal(L, "event");
    EXPECT_EQ(runLua(L, R"(
        assert(event:getButtonState("game", "jump"))
        assert(not event:getButtonState("game", "other"))
        assert(not event:getButtonState("game", "nosuch"))
        nearV(event:getStickDir("left"), 0, 0)
        expectError(function() return CInputEvent() end)
        input = nil
        collectgarbage()
        collectgarbage()
        expectError(function() return event:getButtonState("game", "jump") end, "gone")
    )"), "");
}

} // namespace
