// The players' dirt: one player's step, and the transfer and upload
// processes driven from a script.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "game/charrender/wear/CImpactDetection.h"
#include "game/charrender/wear/CPlayerDegradation.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One row of the table below. The test builds a fresh config, results and state, lets setUp change
// them, runs the step steps times with dt, then calls check once on the final state.
struct DegradationStepCase {
    const char* name;
    std::function<void(CPlayerDegradationConfig&, CImpactDetectionResults&, CPlayerDegradationState&)> setUp;
    // Receives default-built objects, so a row writes just what differs from the defaults. The
    // order matters to readers of the rows: config, impact results, state.
    float dt;
    // Seconds for each step. A dt of 0 switches off everything that depends on time, which leaves
    // the effect of the impacts alone on the targets.
    int32_t steps;
    std::function<void(const CPlayerDegradationState&)> check;
};

TEST(PlayerDegradation, Steps)
{
    // Compared with EXPECT_EQ below, so the clamp has to give back this very constant and not a
    // value that has been through further arithmetic.
    constexpr float kCeiling = CPlayerDegradationConfig::kMostBelowOne;
    const auto none = [](CPlayerDegradationConfig&, CImpactDetectionResults&, CPlayerDegradationState&) {};
    const DegradationStepCase cases[] = {
        {"time alone: channel 3 grows by 0.005 a second, the others stay at 0", none, 0.5f, 10,
         [](const CPlayerDegradationState& s) {
             // Ten steps of 0.5 s make 5 s, and 5 * 0.005 = 0.025. Targets and current values
             // agree because one step raises a target by 0.0025, far less than the 0.5 a current
             // value may move in that time. Channels 0 to 2 would fall with time but start at 0
             // and must not go negative.
             for (const vec4* v : {&s.bodyDegradationLTarget, &s.bodyDegradationRTarget, &s.uniformDegradationTarget,
                                   &s.bodyDegradationL, &s.uniformDegradation}) {
                 EXPECT_EQ(v->x, 0.0f);
                 EXPECT_EQ(v->y, 0.0f);
                 EXPECT_EQ(v->z, 0.0f);
                 EXPECT_NEAR(v->w, 0.025f, 1e-6f);
             }
         }},
        {"channels 0 to 2 fall to 0, channel 3 stops at the ceiling",
         [](CPlayerDegradationConfig&, CImpactDetectionResults&, CPlayerDegradationState& s) {
             // Starting the first three channels at 0.3 leaves each room to fall for a whole
             // second without reaching 0, so their different rates show. Channel 3 starts just
             // under its limit.
             s.bodyDegradationLTarget = vec4(0.3f, 0.3f, 0.3f, 0.999f);
         },
         1.0f, 1,
         [&](const CPlayerDegradationState& s) {
             // After one second the losses are 0.001, 0.05 and 0.2: 0.3 becomes 0.299, 0.25 and
             // 0.1.
             EXPECT_NEAR(s.bodyDegradationLTarget.x, 0.299f, 1e-6f);
             EXPECT_NEAR(s.bodyDegradationLTarget.y, 0.25f, 1e-6f);
             EXPECT_NEAR(s.bodyDegradationLTarget.z, 0.1f, 1e-6f);
             // 0.999 + 0.005 would be 1.004, so the clamp decides the result.
             EXPECT_EQ(s.bodyDegradationLTarget.w, kCeiling);
             // The current value follows at most 1.0 a second.
             EXPECT_NEAR(s.bodyDegradationL.z, 0.1f, 1e-6f);
             // The current value starts at 0 and gets all the way to the ceiling in this one step,
             // which shows that the targets are updated first and the values follow them within
             // the same step.
             EXPECT_EQ(s.bodyDegradationL.w, kCeiling);
         }},
        {"a left foot of 0.05 raises the left body's channel 0 by 0.05 beyond time",
         [](CPlayerDegradationConfig&, CImpactDetectionResults& r, CPlayerDegradationState& s) {
             // The target starts at 0.5 and not at 0, because at 0 the loss over time would be
             // clamped away and could not be told apart from no loss.
             r.footL = 0.05f;
             s.bodyDegradationLTarget = vec4(0.5f, 0, 0, 0);
         },
         1.0f / 60.0f, 1,
         [](const CPlayerDegradationState& s) {
             // The impact counts in full and is not multiplied by dt: 0.5 - 0.0000167 + 0.05 is
             // about 0.549983 after a step of a sixtieth of a second.
             EXPECT_FLOAT_EQ(s.bodyDegradationLTarget.x, 0.5f - 0.001f / 60.0f + 0.05f);
             // A foot marks its own side's body alone; the other body and the kit stay at 0.
             EXPECT_EQ(s.bodyDegradationRTarget.x, 0.0f);
             EXPECT_EQ(s.uniformDegradationTarget.x, 0.0f);
         }},
        {"an impact never lifts a target past the ceiling",
         [](CPlayerDegradationConfig&, CImpactDetectionResults& r, CPlayerDegradationState& s) {
             // 0.9 + 0.5 would be 1.4, well beyond the limit, so the sum has to be clamped after
             // the impact is added and not just after the time step.
             r.footR = 0.5f;
             s.bodyDegradationRTarget = vec4(0.9f, 0, 0, 0);
         },
         0.1f, 1, [&](const CPlayerDegradationState& s) { EXPECT_EQ(s.bodyDegradationRTarget.x, kCeiling); }},
        {"a spine on its left: the kit's channel 0 and the left body's channel 2",
         [](CPlayerDegradationConfig&, CImpactDetectionResults& r, CPlayerDegradationState&) {
             // Three impacts at once with different sizes, so that each channel's result can be
             // traced to its source.
             r.spineLeft = 0.5f;
             r.handL = 0.4f;
             r.footL = 0.2f;
         },
         0.0f, 1,
         [](const CPlayerDegradationState& s) {
             // The spine's 0.5 lands whole in the kit's channel 0 and leaves channel 1 alone.
             EXPECT_FLOAT_EQ(s.uniformDegradationTarget.x, 0.5f);
             EXPECT_EQ(s.uniformDegradationTarget.y, 0.0f);
             // The foot goes to channel 0 and the hand to channel 1, both at full size.
             EXPECT_FLOAT_EQ(s.bodyDegradationLTarget.x, 0.2f);
             EXPECT_FLOAT_EQ(s.bodyDegradationLTarget.y, 0.4f);
             // Channel 2 comes out at 0.4 * 0.5 = 0.2, less than the 0.5 that the kit receives.
             EXPECT_FLOAT_EQ(s.bodyDegradationLTarget.z, 0.4f * 0.5f);
             EXPECT_EQ(s.bodyDegradationRTarget.z, 0.0f);
             // With dt at 0 the permitted move is 1.0 * 0 = 0, so the current value stays at 0
             // although its target is already 0.2.
             EXPECT_EQ(s.bodyDegradationL.x, 0.0f) << "no time, no move";
         }},
        {"face down: the kit's channel 2 and both bodies' channel 0",
         [](CPlayerDegradationConfig&, CImpactDetectionResults& r, CPlayerDegradationState&) {
             // No hand or foot is set, so whatever reaches the bodies here comes from the spine.
             r.spineFront = 0.3f;
         },
         0.0f, 1,
         [](const CPlayerDegradationState& s) {
             // A contact at the front has no side: the same 0.3 goes to the kit and to both bodies
             // without being shared out between them.
             EXPECT_FLOAT_EQ(s.uniformDegradationTarget.z, 0.3f);
             EXPECT_FLOAT_EQ(s.bodyDegradationLTarget.x, 0.3f);
             EXPECT_FLOAT_EQ(s.bodyDegradationRTarget.x, 0.3f);
         }},
        {"the application rate limits each step",
         [](CPlayerDegradationConfig& c, CImpactDetectionResults&, CPlayerDegradationState& s) {
             // 0.1 a second over a step of 0.5 s lets a current value move by 0.05 at most.
             c.maxApplicationPerSecond = vec4(0.1f, 0.1f, 0.1f, 0.1f);
             // Without growth or loss over time the body targets stay where the row puts them, and
             // the rate limit is all that is measured.
             c.bodyTimeIncrement = vec4(0, 0, 0, 0);
             s.bodyDegradationLTarget = vec4(0.9f, 0.9f, 0.9f, 0.9f);
             // The right body gets the opposite setting, a current value of 0.9 above a target of
             // 0, to test the limit on the way down.
             s.bodyDegradationR = vec4(0.9f, 0.9f, 0.9f, 0.9f);
         },
         0.5f, 1,
         [](const CPlayerDegradationState& s) {
             // From 0 towards 0.9, cut to 0.05 in every channel checked. The right body goes from
             // 0.9 to 0.85 by the same amount.
             EXPECT_FLOAT_EQ(s.bodyDegradationL.x, 0.05f);
             EXPECT_FLOAT_EQ(s.bodyDegradationL.w, 0.05f);
             EXPECT_FLOAT_EQ(s.bodyDegradationR.y, 0.85f) << "downwards too";
         }},
        {"a value below the floor is lifted to it though its target is lower",
         [](CPlayerDegradationConfig& c, CImpactDetectionResults&, CPlayerDegradationState&) {
             // The floor for the current values. The state itself is left at 0, below it.
             c.startingValue = vec4(0.2f, 0.2f, 0.2f, 0.2f);
         },
         0.01f, 1,
         [](const CPlayerDegradationState& s) {
             // At 1.0 a second, 0.01 s allows a move of 0.01. Reading exactly 0.2 shows that the
             // lift to the floor is not held back by the rate limit.
             EXPECT_EQ(s.bodyDegradationL.x, 0.2f);
             EXPECT_EQ(s.uniformDegradation.y, 0.2f);
             // The floor belongs to the current value; the target keeps its own 0 and is not
             // raised with it.
             EXPECT_EQ(s.bodyDegradationLTarget.x, 0.0f);
         }},
    };
    for (const DegradationStepCase& c : cases) {
        // Adds the row's name to each failure message, since the checks of all rows fail from
        // lambdas that do not say which row they serve.
        SCOPED_TRACE(c.name);
        // Built anew for each row so that no impact or setting carries over into the next one. The
        // rows without a change to the config depend on its default rates.
        CPlayerDegradationConfig config;
        CImpactDetectionResults results;
        // The braces zero the state. Rows that expect 0 in channels they did not set rely on this.
        CPlayerDegradationState state{};
        c.setUp(config, results, state);
        // The same results object goes into each step, so a row with an impact and more than one
        // step would have to reckon with that; the rows with impacts use a single step.
        for (int32_t i = 0; i < c.steps; ++i)
            playerDegradationStep(config, &results, c.dt, &state);
        c.check(state);
    }
}

// Five players with states, results and three parameters each, in pools a
// script made.
class PlayerDegradationScript : public ::testing::Test {
protected:
    // Each test gets a Lua state of its own. A failed ASSERT here makes gtest skip the test's
    // body, while TearDown still runs.
    void SetUp() override
    {
        // The script below needs vectors, the id manager and the id list as well as the classes
        // that register themselves.
        L = tvtest::openLuaState(luaRegisterVec4, luaRegisterCIdManager, luaRegisterCIdListBase,
                                 luaRunAllClassRegistrations);
        // The metatable lets the script use native classes without a prefix, and InitIdPoolType
        // has to run before CIdPool can be indexed by a type. The loop ignores what allocateId
        // returns and counts for itself, so it relies on a new manager handing out 0 to 4 in
        // order. Each player gets a different left body value, 0.1 * id, to tell the uploads
        // apart. The global table parameters keeps the collections reachable for parameter()
        // below.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            setmetatable(_G, {__index = native})
            for _, T in ipairs({CPlayerDegradationState, CPlayerDegradationShaders, CImpactDetectionResults}) do
                InitIdPoolType(T)
            end
            ids = CIdManager() list = CIdList(ids)
            states = CIdPool[CPlayerDegradationState](5)
            shaders = CIdPool[CPlayerDegradationShaders](5)
            results = CIdPool[CImpactDetectionResults](5)
            parameters = {}
            for id = 0, 4 do
                ids:allocateId(0) list:insert(id)
                local s = CPlayerDegradationState()
                s:setBodyLeftDegradation(0.1 * id, 0, 0, 1)
                states:insert(id, s, ids)
                results:insert(id, CImpactDetectionResults(), ids)
                local p = {CShaderParameterCollection("uniform"), CShaderParameterCollection("bodyL"),
                           CShaderParameterCollection("bodyR")}
                parameters[id + 1] = p
                local record = CPlayerDegradationShaders()
                record.uniformMask, record.bodyMaskL, record.bodyMaskR = p[1], p[2], p[3]
                shaders:insert(id, record, ids)
            end
            transfer = CPlayerDegradationTransferProcess(ids)
            transfer.degradationState = states
            transfer.impactResultsPool = results
            upload = CPlayerDegradationUploadProcess(ids)
            upload.degradationState = states
            upload.boundShaders = shaders
        )lua"),
                  "");
    }
    void TearDown() override { tvtest::closeLuaState(L); }

    // The player's parameter (1 uniform, 2 left body, 3 right body).
    CShaderParameterCollection* parameter(int32_t id, int32_t which)
    {
        // Ids count from 0 but the Lua table from 1, hence id + 1; which is already a Lua index.
        const std::string code = "return parameters[" + std::to_string(id + 1) + "][" + std::to_string(which) + "]";
        EXPECT_EQ(luaL_dostring(L, code.c_str()), 0);
        // Checks the class of the value on top of the stack before the cast below.
        void* object = luaCheckClassArgument(L, &g_CShaderParameterCollectionClassInfo, -1);
        // Pops the one result. The pointer stays good afterwards because the table parameters
        // still refers to the object.
        lua_settop(L, -2);
        return static_cast<CShaderParameterCollection*>(object);
    }
    // Which players' three parameters hold a value.
    std::string uploaded()
    {
        // One character for each player in id order, '1' if all three parameters hold a vec4. A
        // player with one or two of them set reads as '0', so "00100" means that player 2 alone is
        // complete.
        std::string out;
        for (int32_t id = 0; id < 5; ++id) {
            const bool all = parameter(id, 1)->kind() == CShaderParameterCollection::kVec4 &&
                             parameter(id, 2)->kind() == CShaderParameterCollection::kVec4 &&
                             parameter(id, 3)->kind() == CShaderParameterCollection::kVec4;
            out += all ? '1' : '0';
        }
        return out;
    }

    lua_State* L = nullptr;
};

// The second argument of update is a place in the list, and -1 stands for all places. SetUp
// inserted the ids in order, so place 2 is also player 2.
TEST_F(PlayerDegradationScript, UploadOnePlaceOrAll)
{
    ASSERT_EQ(tvtest::runLua(L, "upload:update(list, 2)"), "");
    EXPECT_EQ(uploaded(), "00100");
    // SetUp gave player 2 a left body of 0.1 * 2 = 0.2 with 1 in the last channel.
    EXPECT_FLOAT_EQ(parameter(2, 2)->getVec4().x, 0.2f);
    EXPECT_EQ(parameter(2, 2)->getVec4().w, 1.0f);
    // The right body was not set, so its last channel is 0. The difference from the left one would
    // expose swapped sides.
    EXPECT_EQ(parameter(2, 3)->getVec4().w, 0.0f);
    // The list has places 0 to 4, so 5 is the first one outside. It raises a Lua error that names
    // the index and the size.
    EXPECT_NE(tvtest::runLua(L, "upload:update(list, 5)").find("index 5 is past the list's 5 ids"), std::string::npos);
    ASSERT_EQ(tvtest::runLua(L, "upload:update(list, -1)"), "");
    EXPECT_EQ(uploaded(), "11111");
}

TEST_F(PlayerDegradationScript, UpdateReplaySkipsAPlayerWithoutShaders)
{
    // Id 3 loses its shader record but stays in the list and keeps its state. The loop has to pass
    // over it and still reach player 4.
    ASSERT_EQ(tvtest::runLua(L, "shaders:remove(3) upload:updateReplay(list)"), "");
    EXPECT_EQ(uploaded(), "11101");
}

// Two switches of the config with different lifetimes: resetAll clears itself once it has been
// served, debugValues holds until someone turns it off.
TEST_F(PlayerDegradationScript, ResetAllIsOneShotAndDebugValuesStay)
{
    // Writing through the local c changes the process, so config is handed out by reference. The
    // reset call zeroes states that began with 1 in the left body's last channel and skips their
    // simulation; one more second then adds 0.005. With debugValues on, current values and targets
    // both take the debug vectors, so neither the rate limit nor growth over time shows. Updating
    // twice proves that the values do not drift and the flag is not consumed.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local c = transfer.config
        c.resetAll = true
        transfer:update(list, 1)
        assert(not transfer.config.resetAll, "consumed")
        for id = 0, 4 do
            local s = states:get(id)
            assert(s.bodyDegradationL.x == 0 and s.bodyDegradationL.w == 0, "zeroed")
            assert(s.bodyDegradationLTarget.w == 0, "and not simulated in the same call")
        end
        transfer:update(list, 1)
        assert(math.abs(states:get(0).bodyDegradationLTarget.w - 0.005) < 1e-6, "the next call simulates")

        transfer.config.debugValues = true
        transfer.config.bodyRDebug = vec4(0.25, 0.5, 0.75, 1)
        transfer:update(list, 1) transfer:update(list, 1)
        local s = states:get(4)
        assert(s.bodyDegradationR.z == 0.75 and s.bodyDegradationRTarget.y == 0.5, "forced")
        assert(s.bodyDegradationL.w == 0 and s.uniformDegradation.w == 0, "forced to the zero debug values")
        assert(transfer.config.debugValues, "stays on")
    )lua"),
              "");
}

TEST_F(PlayerDegradationScript, ReplayClassesCarryTheStatePool)
{
    // Both replay classes must give back the same pool object that was assigned. Assigning a pool
    // of another element type must raise an error, which pcall turns into false.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local ring = CReplayRingBuffer() ring:initialise(4, 4096)
        local system = CPlayerDegradationReplaySystem(ring, "playerDegradation")
        local playback = CPlayerDegradationReplaySystemPlaybackInstance(ring, "playerDegradation")
        system.playerDegradationStatePool = states
        playback.playerDegradationStatePool = states
        assert(system.playerDegradationStatePool == states and playback.playerDegradationStatePool == states)
        assert(not pcall(function() system.playerDegradationStatePool = shaders end), "a pool of states only")
    )lua"),
              "");
}

} // namespace
