// Eyes and hair: the eye drift's jumps, cut and pull-back and its animated
// part; the hair point's reset, spring, limits and a step of no time; and
// both processes' jobs kicked and waited for from a script on a placed model.
#include "game/movement/body/CEyeAnimation.h"
#include "game/movement/body/CHairAnimation.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "tests/game/movement/body_detail_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Steps eyes and hair first as bare records with results worked out by hand, then through their
// processes from Lua scripts. In the first half step changes a state in place from its parameters
// and a joint's matrix or the parent's position, so a test compares the record before and after.
// In the second half a kick starts jobs on pooled records, wait must come before their results are
// read, and the shader parameters show what was passed on.
float length4(const vec4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w); }
vec4 minus4(const vec4& a, const vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }

TEST(EyeStep, DriftJumpsCutsAndPullsBack)
{
    // A local matrix whose translation row is (1, 2, 3).
    const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    struct Case {
        const char* what;
        CEyeAnimationConfig config;
        CEyeAnimationState state;
        float dt;
        void (*check)(const CEyeAnimationState& before, const CEyeAnimationState& after, const CEyeAnimationConfig&);
    };
    // The timer of 10 s loses 0.1 s in a step, so no random jump disturbs the exact comparisons
    // with the drift before it.
    CEyeAnimationState resting; // no jump this step
    resting.timer = resting.interval = 10.0f;
    resting.drift = {0.01f, 0.02f, 0, 0};
    // With grav 0 the pull-back takes nothing off the drift, which leaves the cut, the jump or the
    // joint's part to be seen by itself.
    CEyeAnimationConfig noPull;
    noPull.grav = 0.0f;
    CEyeAnimationConfig noAnimation = noPull;
    noAnimation.animStrength = 0.0f;
    CEyeAnimationState far = resting;
    far.drift = {0.3f, 0.4f, 0, 0}; // length 0.5
    // 20 * 0.1 = 2: a pull of more than the whole drift must stop at zero and not push it out on
    // the other side.
    CEyeAnimationConfig strongPull;
    strongPull.grav = 20.0f;
    // With 0.05 s left against a step of 0.1 s the jump is due. The interval that runs out is 1 s,
    // so the largest jump, driftX * interval / div, comes to driftX / div, the bound checked
    // below.
    CEyeAnimationState due = resting;
    due.timer = 0.05f;
    due.interval = 1.0f;
    const Case cases[] = {
        {"animStrength 0: the drift alone, animated 0", noAnimation, resting, 0.1f,
         [](const CEyeAnimationState& before, const CEyeAnimationState& after, const CEyeAnimationConfig&) {
             EXPECT_EQ(length4(after.animated), 0.0f);
             EXPECT_FLOAT_EQ(after.output.x, before.drift.x);
             EXPECT_FLOAT_EQ(after.output.y, before.drift.y);
         }},
        {"the animated offset is the joint's translation", noPull, resting, 0.1f,
         [](const CEyeAnimationState& before, const CEyeAnimationState& after, const CEyeAnimationConfig&) {
             // The matrix's last row (1, 2, 3, 1) is the joint's translation as a point, and the
             // output adds the drift to it: x = 1 + 0.01.
             EXPECT_EQ(after.animated.z, 3.0f);
             EXPECT_EQ(after.animated.w, 1.0f);
             EXPECT_FLOAT_EQ(after.output.x, 1.0f + before.drift.x);
         }},
        {"a drift of 0.5 is cut to the extent 0.2", noPull, far, 0.1f,
         [](const CEyeAnimationState&, const CEyeAnimationState& after, const CEyeAnimationConfig&) {
             // The cut scales the vector: (0.3, 0.4) of length 0.5 becomes (0.12, 0.16) of length
             // 0.2, so the ratio 4/3 survives.
             EXPECT_NEAR(length4(after.drift), 0.2f, 1e-6f);
             EXPECT_NEAR(after.drift.y / after.drift.x, 4.0f / 3.0f, 1e-5f);
         }},
        {"grav x dt above 1 sets the drift to zero", strongPull, far, 0.1f,
         [](const CEyeAnimationState&, const CEyeAnimationState& after, const CEyeAnimationConfig&) {
             EXPECT_EQ(length4(after.drift), 0.0f);
         }},
        {"a timer running out jumps and draws a new interval", noPull, due, 0.1f,
         [](const CEyeAnimationState& before, const CEyeAnimationState& after, const CEyeAnimationConfig& c) {
             EXPECT_NE(after.drift.x, before.drift.x);
             EXPECT_NE(after.drift.y, before.drift.y);
             // The timer is refilled with the whole new interval; the 0.05 s by which the step
             // overshot is not taken off.
             EXPECT_EQ(after.timer, after.interval);
             EXPECT_GE(after.interval, 0.1f);
             EXPECT_LE(after.interval, c.div);
             // Each jump is at most the amplitude times interval / div.
             EXPECT_LE(std::fabs(after.drift.x - before.drift.x), c.driftX / c.div + 1e-6f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The jump depends on random draws, so three seeds keep its bounds from resting on a
        // single draw.
        for (int32_t seed : {1, 77, 12345}) {
            Random random(seed);
            CEyeAnimationConfig config = c.config;
            config.dt = c.dt;
            CEyeAnimationState state = c.state;
            state.step(config, local, random);
            c.check(c.state, state, config);
        }
    }
}

TEST(HairStep, SpringLimitsAndResets)
{
    using P = CHairAnimationState::Parameters;
    // The default parameters have a dt of 0, which the steps of no time below rely on.
    const P fixed;
    CHairAnimationState state; // a reset pending
    state.step(fixed, {0, 0, 0});
    EXPECT_EQ(state.reset, 0);
    EXPECT_EQ(length4(minus4(state.jigglePosition, state.parentPosition)), 0.0f) << "the offset after a reset";

    // The parent moves 1 unit in 1/30 s: the point trails by the maximum
    // offset, its speed cut from 10 to the maximum.
    P step = fixed;
    step.dt = 1.0f / 30.0f;
    state.step(step, {1, 0, 0});
    // The parent is at 1 and the maximum offset is 0.1, so the point is pulled up to 1 - 0.1 =
    // 0.9.
    EXPECT_NEAR(state.jigglePosition.x, 0.9f, 1e-6f);
    EXPECT_NEAR(length4(state.jiggleVelocity), 1.0f, 1e-6f);
    EXPECT_NEAR(state.parentMotion.x, 1.0f, 1e-6f);

    // No time: nothing changes, but a pending reset still snaps.
    const CHairAnimationState before = state;
    state.step(fixed, {5, 5, 5});
    // Compared as bytes, so fields without a check of their own are covered too, among them the
    // parent's position, which must not take over (5, 5, 5).
    EXPECT_EQ(memcmp(&before, &state, sizeof state), 0);
    // A reset does not need time to pass: the same call that changed nothing above now moves the
    // point to (5, 5, 5) and clears the flag.
    state.reset = 1;
    state.step(fixed, {5, 5, 5});
    EXPECT_EQ(state.jigglePosition.y, 5.0f);
    EXPECT_EQ(state.reset, 0);
}

using EyesAndHair = bodytest::BodyGameScene;

TEST_F(EyesAndHair, JobsRunFromAScriptAndRepeatedCallsAreHarmless)
{
    // Player 0 is complete, player 1 has no joints and player 2 no eye state, so the jobs meet
    // both kinds of gap. wasReset is set on a new hair state and cleared by a step, which makes it
    // tell who was stepped. eyes, eyeOffset and hairOffset are globals because the C++ part reads
    // them after the script.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        for _, T in ipairs({CEyeAnimationState, CEyeAnimationNodeFetch, CHairAnimationState, CEyeAnimationShaders,
                            CHairShaders}) do
            InitIdPoolType(T)
        end
        ids = CIdManager()
        list = CIdList(ids)
        fetches = CIdPool[CEyeAnimationNodeFetch](3)
        eyes = CIdPool[CEyeAnimationState](3)
        hair = CIdPool[CHairAnimationState](3)
        eyeShaders = CIdPool[CEyeAnimationShaders](3)
        hairShaders = CIdPool[CHairShaders](3)
        eyeParameters, hairParameters = {}, {}
        for id = 0, 2 do
            ids:allocateId(0) list:insert(id)
            local fetch = CEyeAnimationNodeFetch()
            local h = CHairAnimationState()
            if id ~= 1 then  -- player 1 has no joints
                fetch.eyeJoint = body:getJoint("neck")
                h.animatedParent = body:getJoint("spine")
            end
            fetches:insert(id, fetch, ids)
            if id ~= 2 then eyes:insert(id, CEyeAnimationState(), ids) end  -- player 2 has no eye state
            hair:insert(id, h, ids)
            eyeParameters[id] = CShaderParameterCollection("eyeOffset")
            hairParameters[id] = CShaderParameterCollection("jiggleJointOffset")
            local e = CEyeAnimationShaders() e.parameter = eyeParameters[id] eyeShaders:insert(id, e, ids)
            local hs = CHairShaders() hs.jiggleJointOffset = hairParameters[id] hairShaders:insert(id, hs, ids)
        end
        assert(eyeShaders:get(0).parameter ~= nil)
        eyeProcess = CEyeAnimationProcess(ids)
        eyeProcess.eyeAnimationNodeFetchPool = fetches
        eyeProcess.eyeAnimationStatePool = eyes
        eyeProcess.eyeAnimationShadersPool = eyeShaders
        eyeProcess.config.grav = 0
        hairProcess = CHairAnimationProcess(ids)
        hairProcess.hairAnimationStatePool = hair
        hairProcess.hairShadersPool = hairShaders
        eyeProcess:wait() hairProcess:wait()
        eyeProcess:kick(list, 0.1, jobs, scene) eyeProcess:kick(list, 0.1, jobs, scene)
        hairProcess:kick(list, 0.1, jobs, scene) hairProcess:kick(list, 0.1, jobs, scene)
        eyeProcess:wait() eyeProcess:wait()
        hairProcess:wait() hairProcess:wait()
        assert(not hair:get(0).wasReset, "the parent's player was stepped")
        assert(hair:get(1).wasReset, "no parent: left as it was")
        eyeProcess:uploadToGpu()
        eyeOffset, hairOffset = eyeParameters[0], hairParameters[0]
    )lua"),
              "");
    // What reached the shader parameters: the eye's output, and the hair's
    // offset from its parent, none right after the reset of its first step.
    // Read before the kick below: its jobs step the same records.
    const auto global = [this](const char* name) {
        lua_getglobal(L, name);
        void* object = luaCheckClassArgument(L, &g_CShaderParameterCollectionClassInfo, -1);
        lua_settop(L, -2);
        return static_cast<CShaderParameterCollection*>(object);
    };
    lua_getglobal(L, "eyes");
    auto* eyes = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
    lua_settop(L, -2);
    CEyeAnimationState* eye = findPoolRecord<CEyeAnimationState>(eyes, 0);
    ASSERT_NE(eye, nullptr);
    const vec4 eyeValue = global("eyeOffset")->getVec4();
    EXPECT_EQ(memcmp(&eyeValue, &eye->output, sizeof eyeValue), 0);
    EXPECT_EQ(global("eyeOffset")->kind(), int32_t(CShaderParameterCollection::kVec4));
    const vec4 hairValue = global("hairOffset")->getVec4();
    // An offset is the difference of two points, so its w is 0.
    EXPECT_EQ(hairValue.w, 0.0f);
    EXPECT_EQ(global("hairOffset")->kind(), int32_t(CShaderParameterCollection::kVec4));

    // A kick still pending when its process is collected is waited for:
    // the eye due to jump on the next step has jumped (its timer drawn
    // anew) once the script has dropped the processes.
    eye->timer = 0.05f;
    // eye points into the pool held by the global eyes, which outlives the processes. Clearing
    // their globals and collecting destroys them with the kick still pending.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        eyeProcess:kick(list, 0.1, jobs, scene) hairProcess:kick(list, 0.1, jobs, scene)
        eyeProcess = nil hairProcess = nil
        collectgarbage() collectgarbage()
    )lua"),
              "");
    // Equality shows that the pending step ran: untouched, the timer would still be 0.05, below
    // the 0.1 s checked next.
    EXPECT_EQ(eye->timer, eye->interval);
    EXPECT_GE(eye->timer, 0.1f);
}

TEST_F(EyesAndHair, AnEndedParameterIsPassedOver)
{
    // The record is the one place that still names the collection, and it does not keep it alive,
    // so after collecting the field reads nil. The upload then has an output but no parameter to
    // write it to, and must come through without an error.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        for _, T in ipairs({CEyeAnimationState, CEyeAnimationNodeFetch, CEyeAnimationShaders}) do InitIdPoolType(T) end
        ids = CIdManager() list = CIdList(ids)
        ids:allocateId(0) list:insert(0)
        local fetches, eyes, shaders = CIdPool[CEyeAnimationNodeFetch](1), CIdPool[CEyeAnimationState](1),
            CIdPool[CEyeAnimationShaders](1)
        local fetch = CEyeAnimationNodeFetch() fetch.eyeJoint = body:getJoint("neck")
        fetches:insert(0, fetch, ids) eyes:insert(0, CEyeAnimationState(), ids)
        local record = CEyeAnimationShaders() record.parameter = CShaderParameterCollection("eyeOffset")
        shaders:insert(0, record, ids)
        collectgarbage() collectgarbage()
        assert(shaders:get(0).parameter == nil, "the collection ended")
        local process = CEyeAnimationProcess(ids)
        process.eyeAnimationNodeFetchPool, process.eyeAnimationStatePool, process.eyeAnimationShadersPool =
            fetches, eyes, shaders
        process:kick(list, 0.1, jobs, scene) process:wait() process:uploadToGpu()
    )lua"),
              "");
}

} // namespace
