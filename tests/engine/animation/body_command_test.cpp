// Body commands and controllers: parameter defaults and their script rules,
// the command's queries by state, the controller base and its utilities.
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/paAnimationClasses.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

// A controller kind for the tests: values "playrate" and "speed" when asked to.
class TestBodyController final : public CBodyAnimationController {
public:
    // With values false, getValue falls through to the base class, so one kind of controller
    // covers both the supported and the unsupported case.
    explicit TestBodyController(bool values = true) : m_values(values) {}
    // Defined further down, because its body needs g_TestBodyControllerClassInfo, which is
    // declared only after the class.
    const paLuaClassInfo* getClassInfo() const override;
    // Empty, like the other per-frame overrides below, so the channels and play state hold just
    // what a test or the command itself put there.
    void initCommand(CBodyCommandParams&, CBodyCommandChannels&, lua_State*, int) override {}
    void updateAnimations(CAnimationProvider&, CBodyCommandParams&, CBodyCommandParams&, CBodyCommandChannels&,
                          CBodyCommandPlayState&) override
    {
    }
    void advance(float, CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&) override {}
    // Hands everything but the command's parameters to the base utility getBodyMotion, so a test
    // that calls getMotion exercises that utility.
    vec2 getMotion(CAnimationProvider& provider, const char* root, float from, float to, const CBodyCommandParams&,
                   const CBodyCommandChannels& channels, const CBodyCommandPlayState& play) override
    {
        return getBodyMotion(provider, root, from, to, channels, play);
    }
    void updateVelocity(CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&) override {}
    void updateControllerVector(CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&, vec2*) override {}
    // Returns a pointer into the channels rather than a copy, so a caller can both read and write
    // the value through it. Null means the name is not supported; getValueSupported and setValue
    // in the script tests depend on that.
    float* getValue(CBodyCommandChannels& channels, const paString& name) override
    {
        if (!m_values)
            return CBodyAnimationController::getValue(channels, name);
        if (name == paString::fromCString("playrate"))
            return &channels.play.playRate;
        // "speed" has no field of its own: it occupies the first four bytes of the controller's
        // raw data, where CommandMethodsAndScriptErrors reads it back.
        if (name == paString::fromCString("speed"))
            return reinterpret_cast<float*>(channels.controllerData);
        return nullptr;
    }

private:
    bool m_values;
};

} // namespace

PA_LUA_CLASS(TestBodyController, g_TestBodyControllerClassInfo);
paLuaClassInfo g_TestBodyControllerClassInfo;
const paLuaClassInfo* TestBodyController::getClassInfo() const { return &g_TestBodyControllerClassInfo; }

namespace {

// The argument is optional in scripts: TestBodyController() gives a controller with values, and
// only an explicit false turns them off.
TestBodyController* makeTestController(paLuaOptional<bool> values)
{
    return new TestBodyController(!values.present || values.value);
}

CBodyCommand* makeTestBodyCommand(paString name, CBodyAnimationController* controller)
{
    return new CBodyCommand(name, controller);
}

// Makes a command as the player animation will from a script's table: the
// keys that name a settable parameter go through the parameters' setters (in
// key order), other keys are ignored, then the controller's initCommand reads
// the table. The plain factory makes it, so Lua owns it before a setter can
// raise an error.
paLuaPushed makeTestBodyCommandFrom(lua_State* L, paString, CBodyAnimationController* controller, paLuaAny table)
{
    // Checked before anything is created, so a wrong argument raises the Lua error with no command
    // half made.
    luaL_checktype(L, table.index, LUA_TTABLE);
    // Found as a global only because SetUp copies the native table into _G.
    lua_getglobal(L, "makeTestBodyCommand");
    // Stack slots 1 and 2 are this function's own first arguments, the name and the controller,
    // passed on unchanged as Lua values.
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    // Kept as an absolute index, since the pushes that follow would shift a relative one.
    const int command = lua_gettop(L);
    // The params object and then its class metatable go on the stack for applyProperties, which is
    // given nothing but the index of the script's table.
    lua_getfield(L, command, "params");
    luaPushClassMetatable(&g_CBodyCommandParamsClassInfo, L);
    paLuaTable(L, table.index).applyProperties();
    CBodyCommand* made = static_cast<CBodyCommand*>(luaToClassInstance(L, &g_CBodyCommandClassInfo, command));
    // Runs after the setters, so the controller sees parameters that already hold the table's
    // values.
    controller->initCommand(made->params, made->channels, L, table.index);
    return {1};
}

class BodyCommands : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        // The animation classes come first, so that CBodyAnimationController is registered before
        // the test class names it as its base.
        animtest::registerAnimationScripting(scope);
        luaBeginClass<TestBodyController, CBodyAnimationController>(scope, "TestBodyController")
            .handleFactory<&makeTestController>();
        luaAddFunctions(scope, {PA_LUA_FUNCTION(makeTestBodyCommand), PA_LUA_FUNCTION(makeTestBodyCommandFrom)});
    }
    void SetUp() override
    {
        // The base SetUp must run first, as the next line already runs a script in L.
        tvtest::LuaStateTest::SetUp();
        // Lets the scripts write CBodyCommand-related names without the native prefix, and makes
        // the factories reachable through lua_getglobal.
        ASSERT_EQ(run("for k, v in pairs(native) do _G[k] = v end"), "");
    }
    // Returns an empty string when the script succeeds and the error text when it fails, so
    // comparing with "" prints the Lua message on failure.
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
};

TEST_F(BodyCommands, AFreshCommandHasTheDefaultsAndNothingSet)
{
    TestBodyController* controller = new TestBodyController();
    // The test's own hold keeps the controller alive after the command is destroyed, so its use
    // count can still be read then.
    controller->hold();
    {
        CBodyCommand command(paString::fromCString("walk"), controller);
        const CBodyCommandParams& p = command.params;
        // -1 microseconds stands for a time that is not set, which is why hasStartTime and
        // hasTargetTime are false below.
        EXPECT_EQ(p.startTime.microseconds, -1);
        EXPECT_EQ(p.targetTime.microseconds, -1);
        // 127 is the unset value of time; hasTime is false for it, while an ordinary negative such
        // as -4 counts as set.
        EXPECT_EQ(p.time, 127);
        EXPECT_EQ(p.loopCount, 0);
        EXPECT_TRUE(p.looping);
        EXPECT_EQ(p.playrate, 1.0f);
        EXPECT_EQ(p.targetPlayRate, -1.0f);
        EXPECT_FALSE(p.hasStartTime() || p.hasPoseOffset() || p.hasPoseDirection() || p.hasTargetTime() ||
                     p.hasTargetPos() || p.hasTargetFacing() || p.hasTargetPoseDirection() ||
                     p.hasLeftHandIKTarget() || p.hasRightHandIKTarget() || p.hasLeftHandIKTargetPosition() ||
                     p.hasRightHandIKTargetPosition() || p.hasTime());
        EXPECT_EQ(command.channels.play.contextHandles[2], -1);
        EXPECT_EQ(command.state, kBodyCommand_Created);
        // One use is the test's hold and the other the command's; when the inner scope ends, the
        // command gives its own back and the count falls to 1.
        EXPECT_EQ(controller->useCount(), 2) << "the command holds its controller";
    }
    EXPECT_EQ(controller->useCount(), 1);
    controller->drop();
}

// One state of a command and the answers expected from its four time queries. FLT_MAX stands for a
// moment that will not come or cannot be told.
struct QueryRow {
    const char* why;
    CBodyCommandState state;
    uint8_t loopCount;
    float playRate;
    float timeUntilFrame15; // fraction 0.25 of a 2 s clip
    float timeRemaining;
    float animationTime;
    float timeFraction;
};

class BodyCommandQueries : public testing::TestWithParam<QueryRow> {};

TEST_P(BodyCommandQueries, DependOnTheState)
{
    const QueryRow& row = GetParam();
    TestBodyController* controller = new TestBodyController();
    controller->hold();
    {
        CBodyCommand command(paString::fromCString("walk"), controller);
        // The state is set directly, without playing anything, so each row tests the queries alone
        // against the same 2 s clip at fraction 0.25.
        command.state = row.state;
        command.params.loopCount = row.loopCount;
        command.channels.play.duration = 2.0f;
        command.channels.play.fraction = 0.25f;
        command.channels.play.playRate = row.playRate;
        EXPECT_FLOAT_EQ(command.getTimeUntilAnimFrame(15), row.timeUntilFrame15) << row.why;
        EXPECT_FLOAT_EQ(command.getTimeRemaining(), row.timeRemaining) << row.why;
        EXPECT_FLOAT_EQ(command.getAnimationTime(), row.animationTime) << row.why;
        EXPECT_FLOAT_EQ(command.getTimeFraction(), row.timeFraction) << row.why;
    }
    controller->drop();
}

// The playing row at rate 2: 0.25 of 2 s is 0.5 s into the clip, leaving 1.5 s, which takes 0.75 s
// at double speed. Queued ignores the stored fraction and reports 0, and finished reports the
// whole 2 s and fraction 1. A loop count of 2 or a rate of 0 makes the remaining time FLT_MAX, and
// the rate 0 row also shows that blending out still reports its position.
INSTANTIATE_TEST_SUITE_P(
    Table, BodyCommandQueries,
    testing::Values(QueryRow{"queued", kBodyCommand_Queued, 0, 1.0f, FLT_MAX, FLT_MAX, 0.0f, 0.0f},
                    QueryRow{"playing", kBodyCommand_Playing, 0, 2.0f, 0.0f, 0.75f, 0.5f, 0.25f},
                    QueryRow{"playing a two-cycle clip", kBodyCommand_Playing, 2, 1.0f, 0.0f, FLT_MAX, 0.5f, 0.25f},
                    QueryRow{"playing at rate 0", kBodyCommand_BlendingOut, 0, 0.0f, FLT_MAX, FLT_MAX, 0.5f, 0.25f},
                    QueryRow{"finished", kBodyCommand_Finished, 0, 1.0f, 0.0f, 0.0f, 2.0f, 1.0f}));

TEST_F(BodyCommands, ScriptsReadAndWriteEveryParameter)
{
    // Covers the defaults first, then the setters' rules: a loop count of 300 is clamped to 255,
    // nil clears an optional parameter, and an id of -3 reads back as nil. Assigning a number to
    // command.params or writing footFallMatching must raise an error, hence the pcalls.
    ASSERT_EQ(run(R"lua(
        controller = TestBodyController()
        command = makeTestBodyCommand("walk", controller)
        local p = command.params
        assert(p.anim == "walk" and command.anim == "walk")
        assert(p.startTime == Time.FromMicroseconds(-1) and p.targetTime == Time.FromMicroseconds(-1))
        assert(p.time == 127 and p.loopCount == 0 and p.looping and p.playrate == 1 and p.targetPlayRate == -1)
        assert(p.poseOffset == nil and p.poseDirection == nil and p.targetPos == nil and p.targetFacing == nil)
        assert(p.targetPoseDirection == nil and p.leftHandIKTargetPosition == nil and p.rightHandIKTargetPosition == nil)
        assert(p.leftHandIKTargetId == nil and p.rightHandIKTargetId == nil and p.leftHandIKTargetJointName == "")
        assert(p.moveThroughTargetPos and not p.disableFootFallMatching and not p.animDriveRotation)
        assert(not p.strictMotionFromPosePosition and not p.footFallMatching and p.preference == 0)
        assert(p.animdriveRate == -1 and p.offset == 0 and p.timeFraction == 0)
        assert(p.locomotionState == CMotionStateEnum.Invalid and tostring(p.tags) == "")
        p.loopCount = 300
        assert(p.loopCount == 255)
        p.targetPos = vec2(3, 4)
        assert(p.targetPos.y == 4)
        p.targetPos = nil
        assert(p.targetPos == nil)
        p.leftHandIKTargetId = 5
        assert(p.leftHandIKTargetId == 5)
        p.leftHandIKTargetId = nil
        assert(p.leftHandIKTargetId == nil)
        p.rightHandIKTargetId = -3
        assert(p.rightHandIKTargetId == nil)
        p.leftHandIKTargetPosition = vec3(1, 2, 3)
        assert(p.leftHandIKTargetPosition.z == 3)
        p.leftHandIKTargetJointName = "hand_l"
        assert(p.leftHandIKTargetJointName == "hand_l")
        p.time = -4
        assert(p.time == -4)
        p.startTime = Time.FromSeconds(2)
        assert(p.startTime == Time.FromSeconds(2))
        -- Tag names the tag mask test registers too: the registry is the process's.
        p.tags = CAnimationBitMask("tagA")
        assert(command:testBit("tagA") and not command:testBit("tagB"))
        p.looping = false
        assert(p.looping == false)
        assert(not pcall(function() p.footFallMatching = true end), "read-only")
        p.targetFacing = vec2(0, 1)
        assert(command.targetFacing.y == 1)
        command.params = p
        assert(not pcall(function() command.params = 5 end))
    )lua"),
              "");
    CBodyCommand* command = tvtest::globalObject<CBodyCommand>(L, "command");
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->params.hasTargetFacing());
    EXPECT_FALSE(command->params.hasTargetPos());
    // 128 is the stored form of no target. The left id got there by being set to 5 and then nil,
    // the right one by the rejected -3.
    EXPECT_EQ(command->params.leftHandIKTargetId, 128);
    EXPECT_EQ(command->params.rightHandIKTargetId, 128);
    EXPECT_TRUE(command->params.hasTime());
}

TEST_F(BodyCommands, CommandMethodsAndScriptErrors)
{
    animblob::Clip walk = animtest::clip("walk", 1.0f);
    // The alias that getCommandTransitionName is expected to find first, near the end of this
    // test.
    walk.metadata.transitionAlias = "walks";
    // The root walks 1 m along +z.
    for (size_t k = 0; k < walk.channels[0].values.size(); ++k)
        walk.channels[0].values[k] = {0, 0, float(k) / float(walk.keyCount - 1), 0};
    // Written only after the alias and the root keys are edited, because the clip is copied into
    // the set.
    const std::vector<uint8_t> bytes = animblob::writeSet(animtest::set({walk}));
    CAnimationSet* set = static_cast<CAnimationSet*>(CAnimationSet::create(paString::fromCString("body")));
    ASSERT_TRUE(set->acceptBlob(bytes.data(), uint32_t(bytes.size())));
    // The call takes a writable pointer, hence the cast. The bytes stay in scope until after the
    // set is destroyed, so pointers into them would remain valid.
    set->initialiseFromBlob(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    CAnimationProvider provider;
    provider.addAnimationSet(set);
    const int32_t handle = provider.getAnimationHandle("walk");
    ASSERT_GE(handle, 0);
    // Lua gets a pointer to an object on this function's stack, so the global must be cleared
    // before the test returns.
    luaPushObjectPointer(L, &g_CAnimationProviderClassInfo, &provider);
    lua_setglobal(L, "provider");
    ASSERT_EQ(run("controller = TestBodyController() command = makeTestBodyCommand('walk', controller) "
                  "plain = TestBodyController(false)"),
              "");
    CBodyCommand* command = tvtest::globalObject<CBodyCommand>(L, "command");
    // The test controller's updateAnimations does nothing, so the playing clip is entered by hand.
    // Only context 0 is filled, which is why the script expects exactly one name, weight and rate.
    command->channels.play.contextHandles[0] = handle;
    command->channels.play.contextWeights[0] = 0.5f;
    command->channels.play.playRate = 1.5f;
    command->channels.poseDirection = {1, 0};
    // Scripts count contexts from 1 to 3, so context 4 must fail. The plain controller supports no
    // values, so setting a play rate on its command has to raise an error that names "playrate".
    EXPECT_EQ(run(R"lua(
        local names = {command:getPlayingAnimationNames(provider)}
        assert(#names == 1 and names[1] == "walk", #names)
        local weights = {command:getPlayingAnimationBlendTimes()}
        assert(#weights == 1 and weights[1] == 0.5)
        assert(select("#", command:getPlayingAnimationPlayRates()) == 1)
        command:setContextAnimationBlendTime(2, 0.25)
        local ok, message = pcall(command.setContextAnimationBlendTime, command, 4, 1)
        assert(not ok and message:find("outside 1 to 3"), message)
        command:setAnimationPlayRate(2)
        local channels = command:getChannels()
        controller:setValue(channels, "speed", 3)
        assert(controller:getValueSupported(channels, "speed") and not controller:getValueSupported(channels, "x"))
        ok, message = pcall(controller.setValue, controller, channels, "x", 1)
        assert(not ok and message:find('no value "x"'), message)
        assert(not plain:getValueSupported(channels, "playrate"))
        ok, message = pcall(makeTestBodyCommand("run", plain).setAnimationPlayRate, makeTestBodyCommand("run", plain), 1)
        assert(not ok and message:find("playrate"), message)
        assert(command:getBodyAnimationController() == controller)
        assert(not command:isLocked()) command:lock() assert(command:isLocked())
        assert(not command:isPlaying() and not command:isFinishedPrimary())
        assert(command:getContextAnimation0Index() >= 0)
    )lua"),
              "");
    // The script's context 2 is index 1 here.
    EXPECT_EQ(command->channels.play.contextWeights[1], 0.25f);
    // The rate was 1.5 before; setAnimationPlayRate(2) reached this field through the pointer that
    // the controller's getValue returns for "playrate".
    EXPECT_EQ(command->channels.play.playRate, 2.0f);
    float speed;
    std::memcpy(&speed, command->channels.controllerData, 4);
    EXPECT_EQ(speed, 3.0f);
    // The root's 1 m along +z, turned by the pose direction (1, 0).
    const vec2 motion = command->getController()->getMotion(provider, "root", 0.0f, 1.0f, command->params,
                                                            command->channels, command->channels.play);
    // The span 0 to 1 covers the whole clip, so the full metre is expected even though context 0
    // has a weight of 0.5. Forward motion (0, 1) follows the pose direction and becomes (1, 0).
    EXPECT_NEAR(motion.x, 1.0f, 1e-5f);
    EXPECT_NEAR(motion.y, 0.0f, 1e-5f);
    // Transition names: the clip's alias, else the controller's, else "default".
    EXPECT_STREQ(getCommandTransitionName(&provider, command), "walks");
    // With a name the provider doesn't know, there is no clip alias to find, and the controller's
    // own alias is used.
    command->params.anim.assign(paString::fromCString("not_a_clip"));
    command->getController()->transitionAlias = paString::fromCString("strides");
    EXPECT_STREQ(getCommandTransitionName(&provider, command), "strides");
    EXPECT_STREQ(getCommandTransitionName(&provider, nullptr), "default");
    // Drops the script's references while the provider still exists. The second collection frees
    // the objects whose finalizers ran in the first. The command pointer must not be used after
    // this.
    ASSERT_EQ(run("command = nil controller = nil plain = nil provider = nil collectgarbage() collectgarbage()"), "");
    // The set leaves the provider before it is destroyed, so the provider is not left holding a
    // dead set.
    provider.removeAnimationSet(set);
    set->destroy();
}

TEST_F(BodyCommands, ControllerDefaultsAndMetadata)
{
    ASSERT_EQ(run(R"lua(
        controller = TestBodyController()
        controller:parseMetadata({transitionAlias = "walks", loopCount = 2, time = 4, looping = false,
                                  animDriveRotation = true, footFallMatching = true})
    )lua"),
              "");
    // The script's global keeps the controller alive, so this pointer stays good across the later
    // run calls.
    CBodyAnimationController* c = tvtest::globalObject<CBodyAnimationController>(L, "controller");
    EXPECT_STREQ(c->transitionAlias.c_str(), "walks");
    EXPECT_EQ(c->loopCount, 2);
    EXPECT_EQ(c->time, 4);
    EXPECT_FALSE(c->looping);
    EXPECT_TRUE(c->animDriveRotation && c->footFallMatching);
    // An empty table resets every field checked here to its default, except the alias: loopCount
    // goes from 2 to 0 and time from 4 back to 127.
    ASSERT_EQ(run("controller:parseMetadata({}) controller:finalize()"), "");
    EXPECT_STREQ(c->transitionAlias.c_str(), "walks") << "an absent alias keeps the old one";
    EXPECT_EQ(c->loopCount, 0);
    EXPECT_EQ(c->time, 127);
    EXPECT_TRUE(c->looping);
    EXPECT_FALSE(c->animDriveRotation || c->footFallMatching);
    EXPECT_NE(run("controller:parseMetadata(5)"), "");

    // A controller that has parsed nothing must show the same defaults that the empty table
    // restored, plus an empty alias.
    TestBodyController fresh;
    EXPECT_STREQ(fresh.transitionAlias.c_str(), "");
    EXPECT_EQ(fresh.loopCount, 0);
    EXPECT_EQ(fresh.time, 127);
    EXPECT_TRUE(fresh.looping);
    EXPECT_FALSE(fresh.animDriveRotation || fresh.footFallMatching);
}

TEST_F(BodyCommands, TheScriptOfCommandsTransitionsAndBlendSpaces)
{
    // The path is joined from adjacent string literals, so TV_TEST_SUPPORT_DIR must expand to a
    // literal. The script runs with the fixture's globals, including the two command factories.
    EXPECT_EQ(tvtest::runLuaFile(L, TV_TEST_SUPPORT_DIR "/../engine/animation/scripts/body_commands.lua"), "");
}

// Needs no Lua state, since contextBlendWeight works on its arguments alone.
TEST(BodyControllers, ContextBlendWeight)
{
    // Context 0 has full weight whatever the three values are.
    EXPECT_EQ(contextBlendWeight(0, 0.3f, 0.3f, 0.3f), 1.0f);
    // Both values 0 would make the ratio 0 / 0; the expected result is 1 instead.
    EXPECT_EQ(contextBlendWeight(1, 0.0f, 0.0f, 9.0f), 1.0f);
    // Context 1 takes its share of the first two values, 3 / (1 + 3) = 0.75, and ignores the
    // third.
    EXPECT_EQ(contextBlendWeight(1, 1.0f, 3.0f, 9.0f), 0.75f);
    // Context 2 takes the third value as it is.
    EXPECT_EQ(contextBlendWeight(2, 5.0f, 6.0f, 0.4f), 0.4f);
    // An index past the three contexts gives -1, which no valid share can be.
    EXPECT_EQ(contextBlendWeight(5, 1.0f, 1.0f, 1.0f), -1.0f);
}

} // namespace
