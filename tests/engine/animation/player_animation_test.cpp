// The player animation from scripts on a small skeleton: the not-initialised
// and second-initialise errors, the step's results and pose time, the layer
// weights from the blend and emotion channels, the commands it creates, the
// pending-list bound and the clip events at their times.
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/animation/commands/CBodyAnimationControllerSet.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/engine/animation/player_script_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The result is handed on unchecked, so the caller vouches for the value at index. The helpers
// below pass stack slot 1 and dereference it at once, while the tests that fetch a global from C++
// pass -1 and assert on null first.
CPlayerAnimation* playerOf(lua_State* L, int index)
{
    return static_cast<CPlayerAnimation*>(luaToClassInstance(L, &g_CPlayerAnimationClassInfo, index));
}

// Hand-written: reads the layer's weight of a script's player animation.
int playerLayerWeight(lua_State* L)
{
    CPlayerAnimation* a = playerOf(L, 1);
    // The script's number goes through without a shift from Lua's one-based counting. The tests
    // use 1 for the layer of the blend channel and 2 for that of the emotion channel.
    lua_pushnumber(L, a->getInstance()->getLayer().getWeight(int32_t(lua_tointeger(L, 2))));
    return 1;
}

// Hand-written: the native dispatch with the owner at 2 and the base time in
// seconds at 3, as the character animation's process calls it.
int playerDispatch(lua_State* L)
{
    CPlayerAnimation* a = playerOf(L, 1);
    // The 1 and 2 are stack positions, not values: the listeners get the player and the owner from
    // those slots, so both must still be on the stack during the call. The third argument is the
    // step's end, which the scripts advance before they dispatch.
    a->dispatchAnimationEvents(L, 1, 2, Time::fromSeconds(lua_tonumber(L, 3)));
    return 0;
}

// Hand-written: hands the player animation to a function as native code
// does (the sequence points' hooks and closures): pushed by its pointer.
int playerHandOver(lua_State* L)
{
    CPlayerAnimation* a = playerOf(L, 1);
    // The function goes on the stack before its argument, as lua_call expects. The call is
    // unprotected, so an error inside the function travels on to the script that called handOver.
    lua_pushvalue(L, 2);
    luaPushObjectPointer(L, &g_CPlayerAnimationClassInfo, a);
    lua_call(L, 1, 0);
    return 0;
}

// A looping clip of two seconds whose root moves forward (+z) at speed m/s.
animblob::Clip stride(const char* name, float speed)
{
    // The first channel of the fixture's clip is turned into root motion: key k lies k/30 s in and
    // stands at k x speed / 30 metres. At 12 m/s, key 3 (0.1 s) is at 1.2 m and key 30 (1 s) at 12
    // m.
    animblob::Clip c = animtest::clip(name, 2.0f);
    animblob::Channel& move = c.channels[0];
    move.node = "worldroot";
    for (size_t k = 0; k < move.values.size(); ++k)
        move.values[k] = {0, 0, float(k) * speed / 30.0f, 0};
    c.metadata.looping = true;
    return c;
}

// Gives each test a fresh Lua state next to the scene, with the helpers above as global functions
// and with the globals the scripts build players from (newPlayer, sceneNode, provider, skeleton).
// Tests can therefore leave globals behind without affecting one another, but the scripts run
// within one test do share them.
class PlayerAnimationLua : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        // The base comes first because the skeleton is loaded into its scene, and the script
        // globals at the end need the provider, set and root node that result.
        animtest::NetworkScene::SetUp();
        // At 30 frames a second the foot plant is 0.5 s into each pass of this one-second loop.
        // The event tests work out their expected steps from that.
        animblob::Clip walk = animtest::clip("walk", 1.0f, {{"footplant", 15}});
        walk.metadata.looping = true;
        // The 9-frame blend-out differs from the default of 6 that a command for an unknown clip
        // gets, so a test can tell clip metadata from a default. The release at frame 6 (0.2 s)
        // comes early enough to fall within the one-second event test.
        animblob::Clip wave = animtest::clip("wave", 1.0f, {{"release", 6}});
        wave.metadata.jointClass = "arm";
        wave.metadata.blendoutFrames = 9;
        // The turn's landing is at frame 14, about 0.467 s, just short of the clip's end at 0.5 s.
        // A step of 0.1 s that reaches the landing therefore reaches the end as well.
        loadSkeleton(animtest::set({walk, wave, animtest::clip("turn", 0.5f, {{"land", 14}}), stride("stride", 1.0f),
                                    stride("dash", 12.0f)},
                                   {{"worldroot", 7}, {"spine", 1}, {"head", 1}}));
        L = tvtest::openLuaState([](paLuaTableScope& scope) { animtest::registerAnimationScripting(scope); });
        lua_register(L, "layerWeight", &playerLayerWeight);
        lua_register(L, "dispatch", &playerDispatch);
        lua_register(L, "handOver", &playerHandOver);
        // A script error here is a fatal failure in SetUp, so gtest skips the test body but still
        // runs TearDown, which closes the state.
        ASSERT_EQ(animtest::setPlayerScriptGlobals(L, provider.get(), set, root), "");
    }
    void TearDown() override
    {
        // The reverse of SetUp: closing the state finalises the players left in it, and they were
        // initialised with the scene's nodes, provider and set, so the scene must still be there.
        tvtest::closeLuaState(L);
        animtest::NetworkScene::TearDown();
    }

    lua_State* L = nullptr;
};

TEST_F(PlayerAnimationLua, MethodsBeforeInitialiseAreLuaErrors)
{
    // Each entry runs as a chunk of its own on a newly constructed player. The arguments are well
    // formed, so the missing initialise is what the error has to be about.
    const char* calls[] = {
        "a:update(1/30, Time.FromSeconds(0))",
        "a:createBodyCommand('walk')",
        "a:createBlendCommand('wave')",
        "a:resetTo(vec2(0, 0), vec2(0, 1))",
        "a:getPrimaryCommand()",
        "a:stopBlendCommand(-1)",
        "a:getBodyAnimName()",
        "a:forcePosition(vec2(1, 1))",
        "a:getTransitionLerp()",
    };
    for (const char* call : calls) {
        const std::string error = tvtest::runLua(L, std::string("local a = CPlayerAnimation() ") + call);
        EXPECT_NE(error.find("not initialised"), std::string::npos) << call << ": " << error;
    }
    // The exceptions to the rule: asking whether it is initialised, reading the pose time and
    // disposing all work on a player that was never initialised. A pose time of -1 microsecond
    // stands for no step yet.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a = CPlayerAnimation()
        assert(not a:isInitialised())
        assert(Time.ToMicroseconds(a.poseTime) == -1)
        a:dispose()
    )lua"),
              "");
}

TEST_F(PlayerAnimationLua, ASecondInitialiseIsAnError)
{
    // newPlayer returns a player that is already initialised. The second call passes a full
    // argument list, so it is refused for being the second and not for a bad argument.
    const std::string error = tvtest::runLua(L, "local a = newPlayer() a:initialise('x', sceneNode, vec2(0, 0), "
                                                "vec2(0, 1), provider, nil, nil, CBodyAnimationControllerSet(), "
                                                "CJointClassSet(), 1)");
    EXPECT_NE(error.find("already initialised"), std::string::npos) << error;
}

TEST_F(PlayerAnimationLua, TheStepGivesVelocityOnlyAboveAMillisecondAndSetsThePoseTime)
{
    // The time passed to update is the step's start, and the pose time is its end: 1 s plus 0.001
    // s gives 1001000 microseconds. The limit itself is excluded, so a step of exactly 1 ms
    // returns nil for the velocity while 1/30 s returns one.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a = newPlayer()
        assert(a.name == "p1")
        assert(Time.ToMicroseconds(a.poseTime) == -1)
        a:playBodyCommand(a:createBodyCommand("walk"))
        local p, v, f = a:update(0.001, Time.FromSeconds(1))
        assert(v == nil, "no velocity at 1 ms")
        assert(Time.ToMicroseconds(a.poseTime) == 1001000)
        p, v, f = a:update(1/30, Time.FromSeconds(2))
        assert(v ~= nil, "a velocity above 1 ms")
        assert(a:getBodyAnimName() == "walk")
    )lua"),
              "");
}

// The step's velocity is the root's motion of that same step, capped at 10.
TEST_F(PlayerAnimationLua, TheStepsVelocityIsTheRootMotionOfThatStep)
{
    // A 0.1 s step covers three keys: 0.1 m for stride, giving 1 m/s, and 1.2 m for dash, giving
    // 12 m/s, which the cap brings to 10. The root's +z motion appears as the y of the
    // two-dimensional velocity. The first step is checked too, so a velocity lagging one step
    // behind would fail. Three steps stay well inside the two-second loop, so no wrap is involved.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for _, case in ipairs({{"stride", 1}, {"dash", 10}}) do
            local a = newPlayer()
            a:playBodyCommand(a:createBodyCommand(case[1]))
            local t = 0
            for i = 1, 3 do
                local p, v = a:update(0.1, Time.FromSeconds(t))
                t = t + 0.1
                assert(math.abs(v.x) < 1e-4 and math.abs(v.y - case[2]) < 1e-4,
                       string.format("%s step %d: velocity (%g, %g)", case[1], i, v.x, v.y))
            end
            a:dispose()
        end
    )lua"),
              "");
}

TEST_F(PlayerAnimationLua, BlendLayerWeightsFollowThePrimaryAndDropAtOnceOnBlendOut)
{
    // A layer's weight is separate from the blend-in of the command on it: the wave on the blend
    // channel has no blend-in and the emotion has the default 6 frames, yet both layers stand at 1
    // after two steps. In the same way the blend layer falls to 0 in the step after the stop,
    // although the wave has a 9-frame blend-out.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a = newPlayer()
        a:playBodyCommand(a:createBodyCommand("walk"))
        local t = 0
        local function step() t = t + 1/30 a:update(1/30, Time.FromSeconds(t)) end
        step()
        assert(layerWeight(a, 1) == 0 and layerWeight(a, 2) == 0, "no primaries: weight 0")
        a:executeBlendCommand(a:createBlendCommand("wave", {time = 0}))
        a:executeEmotionCommand(a:createBlendCommand("wave"))
        step() step()
        assert(a:getBlendAnimName() == "wave")
        assert(layerWeight(a, 1) == 1 and layerWeight(a, 2) == 1,
               "B = E = 0: both layers at 1")
        a:stopBlendCommand(-1)
        step()
        assert(layerWeight(a, 1) == 0, "blending out drops the layer at once")
        assert(layerWeight(a, 2) == 1)
        a:resetTo(vec2(0, 0), vec2(0, 1))
        step()
        assert(layerWeight(a, 2) == 1, "resetTo leaves the emotion playing")
    )lua"),
              "");
}

TEST_F(PlayerAnimationLua, CommandsCarryThePlayersValuesAndTheClipsMetadata)
{
    // A value comes from the script's table if given there, then from the clip's metadata, then
    // from the default: playrate 2 is the script's, blendoutTime 9 the clip's, and time 6 the
    // default. A clip the provider doesn't know still yields a command, with its name kept and
    // both times at 6. The preference counts modulo 256, so 255 + 1 reads back as 0.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a = newPlayer()
        a.preference = 255
        a.scale = 1.25
        local c = a:createBodyCommand("walk")
        assert(c.params.preference == 255 and c.params.animdriveRate == 1.25)
        assert(c.params.looping, "the clip's looping flag")
        a.preference = a.preference + 1
        assert(a.preference == 0, "255 wraps to 0")
        assert(a:createBodyCommand("nosuchclip").params.preference == 0)
        local w = a:createBlendCommand("wave", {playrate = 2})
        assert(w.params.jointClass == "arm" and w.params.blendoutTime == 9 and w.params.playrate == 2)
        assert(w.params.time == 6, "the blend-in keeps its default")
        local u = a:createBlendCommand("nosuchclip")
        assert(u.anim == "nosuchclip" and u.params.time == 6 and u.params.blendoutTime == 6)
    )lua"),
              "");
}

TEST_F(PlayerAnimationLua, AThirtyThirdPendingBodyCommandIsAnError)
{
    // No update runs inside the loop, so nothing leaves the pending list: 32 commands fit and the
    // 33rd raises the error.
    const std::string error = tvtest::runLua(L, R"lua(
        local a = newPlayer()
        for i = 1, 33 do a:queueBodyCommand(a:createBodyCommand("walk")) end
    )lua");
    EXPECT_NE(error.find("more than 32"), std::string::npos) << error;
}

TEST_F(PlayerAnimationLua, EventsFireAtTheirTimesAndNotFromTheEmotionChannel)
{
    // Thirty steps of 1/30 s make one pass of the walk, so frame 15 is crossed once. The wave
    // crosses its release at 0.2 s on the emotion channel; had that fired, the second listener
    // would have made the count 2. The filter "plant" finds "footplant", so a listener's text need
    // only match part of the event's name. stepEnd is a global set just before dispatch, so the
    // listener can record which step it was called in.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a = newPlayer()
        local calls = {}
        a:registerAnimationEventListener(function(name, command, when, player, owner)
            calls[#calls + 1] = {name = name, when = Time.ToSeconds(when), anim = command.anim,
                                 stepEnd = stepEnd}
            assert(player == a and owner == "owner", "the player animation, then the owner")
        end, "plant")
        a:registerAnimationEventListener(function(name) calls[#calls + 1] = {name = name} end, "release")
        a:playBodyCommand(a:createBodyCommand("walk"))
        a:executeEmotionCommand(a:createBlendCommand("wave"))
        local t = 10
        for i = 1, 30 do
            a:update(1/30, Time.FromSeconds(t))
            t = t + 1/30
            stepEnd = t
            dispatch(a, "owner", t)
        end
        assert(#calls == 1, "one foot plant, no emotion event: " .. #calls)
        assert(calls[1].name == "footplant" and calls[1].anim == "walk")
        -- Inside the step that passed frame 15, by the clip time past it.
        local c = calls[1]
        assert(c.when <= c.stepEnd + 1e-6 and c.when > c.stepEnd - 1/30 - 1e-6, c.when .. " " .. c.stepEnd)
    )lua"),
              "");
}

// A frame the body channel splits (at a loop's end, a blend's end) still
// dispatches the clip from where the frame began, and a finished command
// that stays current fires nothing more.
TEST_F(PlayerAnimationLua, EventsCoverTheWholeFrameOnce)
{
    struct Case {
        const char* what;
        const char* clip;
        const char* event;
        float dt;
        int frames;
        const char* times; // the frames' ends the events fall before, 10 s on
    };
    // Walk: the steps end at 0.7, 1.4 and 2.1 s and the plants are due at 0.5 and 1.5 s, so the
    // first and third steps fire. The third also passes the loop's end at 2.0 s, so the frame is
    // split after its plant. Turn: the landing at about 0.467 s falls in the step ending at 0.5 s,
    // and the five steps after that must add nothing.
    const Case cases[] = {
        {"a loop wraps inside the frame that passes the plant", "walk", "plant", 0.7f, 3, "0.7 2.1"},
        {"the landing, then frames after the end", "turn", "land", 0.1f, 10, "0.5"},
    };
    for (const Case& c : cases) {
        // The script is one fixed text for all cases, so the case's values reach it as globals.
        // They are set again for every case because the state is shared.
        lua_pushstring(L, c.clip);
        lua_setglobal(L, "clipName");
        lua_pushstring(L, c.event);
        lua_setglobal(L, "eventName");
        lua_pushnumber(L, c.dt);
        lua_setglobal(L, "dt");
        lua_pushinteger(L, c.frames);
        lua_setglobal(L, "frames");
        // The listener notes the end of the step it was called in, not the event's own time, as
        // one decimal counted from the start at 10 s. The event's time is checked apart: after the
        // step's start and no later than its end, with a small tolerance for rounding.
        EXPECT_EQ(tvtest::runLua(L, R"lua(
            local a = newPlayer()
            local ends = {}
            a:registerAnimationEventListener(function(name, command, when)
                ends[#ends + 1] = string.format("%.1f", stepEnd - 10)
                assert(Time.ToSeconds(when) <= stepEnd + 1e-6 and Time.ToSeconds(when) > stepEnd - dt - 1e-6)
            end, eventName)
            a:playBodyCommand(a:createBodyCommand(clipName, {loopCount = 1}))
            local t = 10
            for i = 1, frames do
                a:update(dt, Time.FromSeconds(t))
                t = t + dt
                stepEnd = t
                dispatch(a, "owner", t)
            end
            result = table.concat(ends, " ")
            a:dispose()
        )lua"),
                  "")
            << c.what;
        // Comparing the joined text checks number and order together: a plant fired twice in the
        // first step would read "0.7 0.7 2.1".
        EXPECT_EQ(tvtest::globalText(L, "result"), c.times) << c.what;
    }
}

TEST_F(PlayerAnimationLua, HostileSweepOverThePlayerAnimation)
{
    // The maker supplies an initialised player; on a bare CPlayerAnimation the methods would
    // mostly stop at the not-initialised error and the sweep would reach little behind it.
    EXPECT_EQ(tvtest::runHostileSweep(L, R"lua(
        report = hostileSweep({CPlayerAnimation = native.CPlayerAnimation}, {
            makers = {CPlayerAnimation = function() return newPlayer("swept") end},
        })
        assert(report.live.CPlayerAnimation)
    )lua"),
              "");
}

// Uses the native object alone, without Lua and without initialise: a record finds its object,
// wipes it and predicts for it even then. With no object to find, resolve gives null and a
// prediction returns the position it was given.
TEST(PlayerAnimationRecord, NamesItsObjectThroughWipesAndPredictionsUntilItIsGone)
{
    CPlayerAnimationRecord record;
    EXPECT_EQ(record.resolve(), nullptr);
    EXPECT_EQ(record.predictGroundPosition(vec2{3, 4}, 0.5f).x, 3.0f) << "no object: the current position";
    auto animation = std::make_unique<CPlayerAnimation>();
    record = animation->getRecord();
    ASSERT_EQ(record.resolve(), animation.get());
    animation->setPreference(255);
    // A wipe acts on both sides: the animation's preference moves on by one, here from 255 round
    // to 0, and the record's own counter rises to 1.
    record.wipe();
    EXPECT_EQ(animation->getPreference(), 0u) << "255 wraps to 0";
    EXPECT_EQ(record.wipeCounter, 1);
    // The copy is taken while the object is alive, so it holds a record that did resolve once,
    // unlike the default-made one at the top.
    const CPlayerAnimationRecord gone = record;
    animation.reset();
    EXPECT_EQ(gone.resolve(), nullptr);
    // The new object may take over the entry the old one freed, so a record can't go by the entry
    // alone; the old copy must still resolve to null.
    auto next = std::make_unique<CPlayerAnimation>();
    EXPECT_EQ(gone.resolve(), nullptr) << "a new object in the freed entry is not the old record's";
    EXPECT_EQ(gone.predictGroundPosition(vec2{3, 4}, 0.5f).y, 4.0f);
}

TEST_F(PlayerAnimationLua, AWipeAdvancesThePreferenceOfNewBodyCommands)
{
    // The player is a global here so that C++ can fetch it below and the second script can find it
    // again.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        a = newPlayer()
        a:playBodyCommand(a:createBodyCommand("walk"))
        a:update(1/30, Time.FromSeconds(1))
        assert(a.record.isLive)
    )lua"),
              "");
    lua_getglobal(L, "a");
    CPlayerAnimation* a = playerOf(L, -1);
    // The pointer outlives the pop because the global still holds the userdata.
    lua_pop(L, 1);
    ASSERT_NE(a, nullptr);
    // This is a copy of the player's record, and wiping the copy still reaches the player: new
    // body commands carry preference 1 instead of 0, and the body channel forgets the walk.
    CPlayerAnimationRecord record = a->getRecord();
    record.wipe();
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(a:createBodyCommand("walk").params.preference == 1)
        assert(a:getBodyAnimName() == "", "the wipe resets the body channel")
    )lua"),
              "");
}

TEST_F(PlayerAnimationLua, AListenerThatDisposesThePlayerLeavesDispatchClean)
{
    // The plant at 0.5 s disposes the player while dispatch is still running, so dispatch has to
    // cope with its listeners and channels going away under it. The time listener at 0.9 s adds
    // 100, which would show in the count if it had survived. The loop normally ends through
    // isInitialised; the limit of 2 s keeps it finite if the plant does not fire. Of the two
    // collections at the end, the first runs finalisers and the second frees what they held.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a = newPlayer()
        local fired = 0
        a:registerAnimationEventListener(function(name, command, when, player, owner)
            fired = fired + 1
            player:dispose()
        end, "plant")
        a:registerOnceOffAnimationTimeListener(function() fired = fired + 100 end, 0.9)
        a:playBodyCommand(a:createBodyCommand("walk"))
        a:executeBlendCommand(a:createBlendCommand("wave", {time = 0}))
        local t = 0
        while a:isInitialised() and t < 2 do
            a:update(1/30, Time.FromSeconds(t))
            t = t + 1/30
            dispatch(a, "owner", t)
        end
        assert(fired == 1, "the dispose cleared the other listeners: " .. fired)
        assert(not a:isInitialised())
        local ok, err = pcall(function() a:update(1/30, Time.FromSeconds(t)) end)
        assert(not ok and err:find("not initialised"), err)
        collectgarbage() collectgarbage()
    )lua"),
              "");
}

TEST_F(PlayerAnimationLua, TheNativeStepHandsBackTheCommandsItStarted)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        a = newPlayer()
        a:playBodyCommand(a:createBodyCommand("walk"))
        a:executeBlendCommand(a:createBlendCommand("wave", {time = 0}))
    )lua"),
              "");
    lua_getglobal(L, "a");
    CPlayerAnimation* a = playerOf(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(a, nullptr);
    // The nines and the true below are markers: they show which outputs the step wrote and which
    // it left alone.
    vec2 position{9, 9}, facing{9, 9}, velocity{9, 9};
    bool valid = true;
    CBodyCommand* body = nullptr;
    CBlendCommand* blend = nullptr;
    // At 0.5 ms the step is under the velocity's limit, so valid turns false and the velocity
    // keeps its 9. Both commands start in this step, and each comes back with a reference that the
    // caller has to drop.
    a->updateInstance(0.0005f, Time::fromSeconds(1.0), &position, &facing, &velocity, &valid, &body, &blend);
    EXPECT_FALSE(valid);
    EXPECT_EQ(velocity.x, 9.0f) << "the velocity is written only when valid";
    ASSERT_NE(body, nullptr);
    ASSERT_NE(blend, nullptr);
    EXPECT_STREQ(body->getAnim(), "walk");
    EXPECT_STREQ(blend->getAnim(), "wave");
    // The references are the caller's: ASan sees a leak or a double release.
    body->drop();
    blend->drop();
    // The caller's references are gone by now, so this dispose releases what the player itself
    // still held on the two commands.
    EXPECT_EQ(tvtest::runLua(L, "a:dispose() a = nil collectgarbage() collectgarbage()"), "");
}

// What a method keeps with the object it was called on lives as long as the
// object, whichever push of it the method was called through: a transition
// table set through the object native code handed to a hook stays alive
// after that value is dropped (ASan sees the body channel read it freed).
TEST_F(PlayerAnimationLua, ATransitionTableSetThroughAHandedObjectLivesWithIt)
{
    // The table is a local of the handed function, so after the collections only the player can be
    // keeping it alive. Playing turn after walk then makes the body channel look up that pair, and
    // the 4 frames read back show it is the same table. The rawequal result is asserted last,
    // after the table has been used.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a = newPlayer()
        local same
        handOver(a, function(p)
            same = rawequal(p, a)
            local transitions = CTransitionTable()
            transitions:addTransition("walk", "turn", 4, CTransitionType.Blend)
            p:setTransitionTable(transitions)
        end)
        collectgarbage() collectgarbage()
        a:playBodyCommand(a:createBodyCommand("walk"))
        a:update(1/30, Time.FromSeconds(1))
        a:playBodyCommand(a:createBodyCommand("turn"))
        a:update(1/30, Time.FromSeconds(1 + 1/30))
        assert(a:getTransitionTable():getTransition("walk", "turn").frameCount == 4)
        assert(same, "a pushed object is its own userdata")
        a:dispose()
    )lua"),
              "");
}

// A script can put its own setter in a params class; the making of a
// command runs it. It may dispose the player animation (the making stops
// with a Lua error before the controller set's controller is used) or keep
// the params it is given (they keep their command alive: ASan sees a write
// to a freed command otherwise).
TEST_F(PlayerAnimationLua, ScriptSettersRunWhileACommandIsMadeMeetNoFreedMemory)
{
    // The setter table belongs to the class, so a replaced setter would affect every later case in
    // this state; hence the pcall, with the restore before the error is raised again. Level 0
    // leaves the message as it was, without a new position in front. The hook runs before the
    // class's own setter, which then still writes the value, even to a player's command whose
    // player has just been disposed.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        -- Runs make() with the params class's setter of `field` replaced by
        -- hook, and puts the class's own back whatever happens.
        function withSetter(class, field, hook, make)
            local setters = rawget(class, "__propset")
            local own = setters[field]
            setters[field] = function(p, v) hook(p, v) own(p, v) end
            local ok, err = pcall(make)
            setters[field] = own
            collectgarbage() collectgarbage()
            if not ok then error(err, 0) end
        end
    )lua"),
              "");
    struct Case {
        const char* what;
        const char* script;
        const char* error; // null: none
    };
    // The table given to a create method is applied through the params setters, so naming a field
    // in it is what triggers the hook. Body and blend commands are made by different methods, so
    // both are tried. In the last two cases the hook stores the params in kept; the value from the
    // table must be there afterwards, and a new write must hold.
    const Case cases[] = {
        {"a body setter disposes the player",
         "local a = newPlayer() withSetter(CBodyCommandParams, 'time', function() a:dispose() end, "
         "function() a:createBodyCommand('walk', {time = 3}) end)",
         "disposed (by script code it ran)"},
        {"a blend setter disposes the player",
         "local a = newPlayer() withSetter(CBlendCommandParams, 'playrate', function() a:dispose() end, "
         "function() a:createBlendCommand('wave', {playrate = 2}) end)",
         "disposed (by script code it ran)"},
        {"a setter finalises the player",
         "local a = newPlayer() withSetter(CBodyCommandParams, 'time', "
         "function() collectgarbage() getmetatable(a).__gc(a) end, "
         "function() a:createBodyCommand('walk', {time = 3}) end)",
         "collected or disposed"},
        {"a body setter keeps its params past the command's value",
         "local a, kept = newPlayer() withSetter(CBodyCommandParams, 'time', function(p) kept = p end, "
         "function() a:createBodyCommand('walk', {time = 3}) end) "
         "collectgarbage() collectgarbage() kept.playrate = 5 assert(kept.playrate == 5 and kept.time == 3)",
         nullptr},
        {"a blend setter keeps its params past the command's value",
         "local a, kept = newPlayer() withSetter(CBlendCommandParams, 'playrate', function(p) kept = p end, "
         "function() a:createBlendCommand('wave', {playrate = 2}) end) "
         "collectgarbage() collectgarbage() kept.time = 1 assert(kept.time == 1 and kept.playrate == 2)",
         nullptr},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        // A case with an expected text must fail with it; a case with null must run without any
        // error.
        if (c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        else
            EXPECT_EQ(error, "") << c.what;
    }
}

TEST_F(PlayerAnimationLua, AnObjectItKeepsFinalisedByHandLeavesItWorking)
{
    // What the player was initialised with is finalised by a script calling
    // the finaliser from its metatable; every later use is either fine or a
    // Lua error, never freed memory.
    struct Case {
        const char* name;
        // Both names are globals because the shared script below works on them whichever case made
        // them.
        const char* setUp; // makes `kept` and leaves it with the player `a`
    };
    const Case cases[] = {
        {"the controller set", R"lua(
            kept = CBodyAnimationControllerSet()
            a = CPlayerAnimation()
            local classes = CJointClassSet()
            classes:registerJointClass(skeleton, "arm")
            a:initialise("p1", sceneNode, vec2(0, 0), vec2(0, 1), provider, nil, nil, kept, classes, 1.0)
        )lua"},
        {"the joint class set", R"lua(
            kept = CJointClassSet()
            kept:registerJointClass(skeleton, "arm")
            a = CPlayerAnimation()
            a:initialise("p1", sceneNode, vec2(0, 0), vec2(0, 1), provider, nil, nil,
                         CBodyAnimationControllerSet(), kept, 1.0)
        )lua"},
        {"a provider the script made", R"lua(
            kept = CAnimationProvider()
            kept:addAnimationSet(skeleton)
            a = CPlayerAnimation()
            local classes = CJointClassSet()
            classes:registerJointClass(skeleton, "arm")
            a:initialise("p1", sceneNode, vec2(0, 0), vec2(0, 1), kept, nil, nil,
                         CBodyAnimationControllerSet(), classes, 1.0)
        )lua"},
        {"the transition table", R"lua(
            a = newPlayer()
            kept = CTransitionTable()
            a:setTransitionTable(kept)
        )lua"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(tvtest::runLua(L, c.setUp), "") << c.name;
        // The finaliser runs by hand first, and the collector calls it again once the userdata is
        // unreachable, so it has to bear a second run. The pcalls accept an error from any single
        // use, since some cases may refuse to go on. The dispose stands outside them and has to
        // succeed in every case.
        EXPECT_EQ(tvtest::runLua(L, R"lua(
            getmetatable(kept).__gc(kept)
            kept = nil
            collectgarbage() collectgarbage()
            local function try(f) pcall(f) end
            try(function() a:playBodyCommand(a:createBodyCommand("walk")) end)
            try(function() a:executeBlendCommand(a:createBlendCommand("wave", {time = 0})) end)
            try(function() a:update(1/30, Time.FromSeconds(0)) end)
            try(function() a:playBodyCommand(a:createBodyCommand("turn")) end)
            try(function() a:update(1/30, Time.FromSeconds(1/30)) end)
            a:dispose()
            a = nil
            collectgarbage() collectgarbage()
        )lua"),
                  "")
            << c.name;
    }
}

} // namespace
