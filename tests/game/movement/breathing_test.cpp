// Breathing: the step's expansion (breathing, holding, disabled), the heart
// rate of equal attributes, and kick + wait on 1, 2 and 4 workers writing the
// same skin-node scales as update.
#include "game/movement/body/CBreatheAnimation.h"
#include "tests/game/movement/body_detail_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the breath in three stages, from plain numbers to jobs. First advance is stepped on bare
// states and its returned offset compared, then heartrateOf maps attributes to rates, and last a
// script builds two players and runs the process over their pools. There update is the reference:
// the setup script is run again before kick and wait, and the skin-node floats must come out the
// same.
TEST(BreathingStep, ExpansionAndOffsetFollowTheBreath)
{
    // The steps of a case run on one state, so a row gives the expected values after the rows
    // before it as well.
    struct Step {
        float dt;
        float expansion;
        vec4 offset;
    };
    struct Case {
        const char* what;
        CBreatheAnimationState start;
        std::vector<Step> steps;
    };
    CBreatheAnimationState breathing;
    breathing.enabled = 1;
    CBreatheAnimationState holding = breathing;
    holding.holdingBreath = 1;
    holding.expansion = 0.3f;
    CBreatheAnimationState holdingBelow = holding;
    holdingBelow.expansion = -0.4f;
    CBreatheAnimationState disabled;
    disabled.heartrate = 0.7f;
    disabled.expansion = 0.5f;
    const float c1 = std::cos(1.0f);
    // One second from phase 0 gives cos(1) = 0.540, and the offset's z is an eighth of that, about
    // 0.068. The held breath loses 0.5 a second: 0.3 - 0.5 * 0.2 = 0.2, then 0.2 - 0.5 * 0.4 = 0,
    // where it stops instead of going negative. A disabled state keeps its expansion of 0.5 yet
    // returns a zero offset, so an old expansion does not show.
    const Case cases[] = {
        {"one second of breath from phase 0", breathing, {{1.0f, c1, {0, 0, 0.125f * c1, 1}}}},
        {"a held breath deflates to 0 and stays",
         holding,
         {{0.2f, 0.2f, {0, 0, 0.025f, 1}}, {0.4f, 0.0f, {0, 0, 0, 1}}, {0.5f, 0.0f, {0, 0, 0, 1}}}},
        {"a held breath below 0 is 0 at once", holdingBelow, {{0.1f, 0.0f, {0, 0, 0, 1}}}},
        {"a disabled state writes a zero offset", disabled, {{1.0f, 0.5f, {0, 0, 0, 1}}}},
    };
    const CBreatheAnimationConfig config;
    for (const Case& c : cases) {
        CBreatheAnimationState state = c.start;
        for (const Step& step : c.steps) {
            const vec4 offset = state.advance(config, step.dt);
            EXPECT_NEAR(state.expansion, step.expansion, 1e-6f) << c.what;
            EXPECT_NEAR(offset.x, step.offset.x, 1e-6f) << c.what;
            EXPECT_NEAR(offset.y, step.offset.y, 1e-6f) << c.what;
            EXPECT_NEAR(offset.z, step.offset.z, 1e-6f) << c.what;
            EXPECT_EQ(offset.w, step.offset.w) << c.what;
        }
    }
}

TEST(BreathingStep, HeartRateOfAttributes)
{
    struct Case {
        float relaxed, exhausted, attribute, heartrate;
    };
    // The rate is the attribute's place between relaxed and exhausted, held to 0..1: (1 - 0) / (2
    // - 0) = 0.5, (3 - 0) / (2 - 0) = 1.5 becomes 1, and (1 - 2) / (4 - 2) = -0.5 becomes 0.
    const Case cases[] = {
        {0, 0, 1, 0},    // equal attributes: 0, not 0/0
        {1, 1, 1, 0},
        {0, 2, 1, 0.5f},
        {0, 2, 3, 1},    // clamped
        {2, 4, 1, 0},
    };
    for (const Case& c : cases) {
        CBreatheAnimationConfig config;
        config.relaxedBreathAttribute = c.relaxed;
        config.exhaustedBreathAttribute = c.exhausted;
        EXPECT_EQ(config.heartrateOf(c.attribute), c.heartrate) << c.relaxed << " " << c.exhausted;
    }
}

// Two players: 0 wears body, 1 wears arm; player 1's state is enabled
// without a layer.
const char* const kBreathingPlayers = R"lua(
    InitIdPoolType(CBreatheAnimationState)
    InitIdPoolType(CBoneScalingRecord)
    ids = CIdManager()
    list = CIdList(ids)
    states = CIdPool[CBreatheAnimationState](2)
    scalings = CIdPool[CBoneScalingRecord](2)
    players = {}
    for id = 0, 1 do
        ids:allocateId(0)
        list:insert(id)
        local s = CBoneScaling()
        s:appendModel(id == 0 and body or arm)
        s.stack:createLayer("base", 1)
        local state = CBreatheAnimationState()
        if id == 0 then
            state:init(s.stack:createLayer("breath", 0), "spine")
        else
            state.enabled = true
        end
        state.heartrate = 0.5
        states:insert(id, state, ids)
        scalings:insert(id, s.record, ids)
        players[id] = s
    end
    process = CBreatheAnimationProcess(ids)
    process.breatheStatePool = states
    process.boneScalingPool = scalings
    process.config.exhaustedRate = 3
)lua";

// The test parameter is the number of workers the scene is asked for, so the tests below run once
// for each value in the instantiation at the end.
class Breathing : public bodytest::BodyScene, public ::testing::WithParamInterface<int32_t> {
protected:
    int32_t workers() const override { return GetParam(); }

    std::vector<float> allScales() const
    {
        std::vector<float> out;
        for (const auto& [model, skin] : {std::pair{0, "torso"}, {0, "collar"}, {1, "sleeve"}}) {
            const std::vector<float> s = scalesOf(model, skin);
            out.insert(out.end(), s.begin(), s.end());
        }
        return out;
    }
};

TEST_P(Breathing, KickEqualsUpdate)
{
    ASSERT_EQ(tvtest::runLua(L, kBreathingPlayers), "");
    std::vector<std::vector<float>> byUpdate;
    for (int step = 0; step < 3; ++step) {
        ASSERT_EQ(tvtest::runLua(L, "process:update(list, 0.3)"), "");
        byUpdate.push_back(allScales());
    }
    // Running the setup again replaces the globals with fresh players. Without it the kicked steps
    // would continue from a breath already 0.9 s along and could not match.
    ASSERT_EQ(tvtest::runLua(L, kBreathingPlayers), "");
    for (int step = 0; step < 3; ++step) {
        ASSERT_EQ(tvtest::runLua(L, "process:kick(list, 0.3, jobs) process:wait()"), "");
        const std::vector<float> byKick = allScales();
        ASSERT_EQ(byKick.size(), byUpdate[size_t(step)].size());
        // Compared as bytes, without a tolerance: the jobs must arrive at the same bits as update,
        // whatever the number of workers.
        EXPECT_EQ(memcmp(byKick.data(), byUpdate[size_t(step)].data(), byKick.size() * sizeof(float)), 0)
            << "step " << step;
    }
    const std::vector<float> torso = scalesOf(0, "torso");
    EXPECT_EQ(torso[0], 1.0f) << "hips keeps the base alone";
    EXPECT_NE(torso[6], 1.0f) << "spine breathes";
    EXPECT_EQ(scalesOf(1, "sleeve"), (std::vector<float>{1, 1, 1, 0, 1, 1, 1, 0}))
        << "a state without a layer writes nothing; the base alone";
}

TEST_P(Breathing, WaitAndKickTwiceAndDestructionWhilePendingAreHarmless)
{
    ASSERT_EQ(tvtest::runLua(L, kBreathingPlayers), "");
    // Covers a wait with nothing pending, a kick on top of a pending one, a second wait, and a
    // process collected while its jobs may still run.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        process:wait()
        process:kick(list, 0.1, jobs)
        process:kick(list, 0.1, jobs)
        process:wait()
        process:wait()
        process:kick(list, 0.1, jobs)
        process = nil
        collectgarbage() collectgarbage()
    )lua"),
              "");
    ASSERT_EQ(tvtest::runLua(L, kBreathingPlayers), "");
    // Here the process lives on while the script lets go of the bone scalings its jobs write
    // through, so a pending kick must not depend on the script holding them.
    ASSERT_EQ(tvtest::runLua(L, "process:kick(list, 0.1, jobs) players = nil scalings = nil collectgarbage()"), "");
}

TEST_P(Breathing, TwoPlayersNamingOneObjectGiveItOneJob)
{
    ASSERT_EQ(tvtest::runLua(L, kBreathingPlayers), "");
    // Both ids now name player 0's object. Player 1's state has no layer, so it adds no breath of
    // its own to that object.
    ASSERT_EQ(tvtest::runLua(L, "scalings:set(1, players[0].record) process:update(list, 0.2)"), "");
    const std::vector<float> byUpdate = scalesOf(0, "torso");
    ASSERT_EQ(tvtest::runLua(L, kBreathingPlayers), "");
    ASSERT_EQ(tvtest::runLua(L, "scalings:set(1, players[0].record) process:kick(list, 0.2, jobs) process:wait()"), "");
    EXPECT_EQ(scalesOf(0, "torso"), byUpdate);
}

TEST_P(Breathing, AnAssignedConfigurationIsHeldNotFreed)
{
    ASSERT_EQ(tvtest::runLua(L, kBreathingPlayers), "");
    // other.config belongs to a process that is then collected, so the assignment itself has to
    // keep the configuration alive. The last collection destroys a process that has gone back to
    // its own configuration.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local other = CBreatheAnimationProcess(ids)
        other.config.relaxedRate = 7
        process.config = other.config
        other = nil
        collectgarbage() collectgarbage()
        assert(process.config.relaxedRate == 7)
        process:update(list, 0.1)
        assert(not pcall(function() process.config = vec3(1, 2, 3) end), "another class")
        assert(process.config.relaxedRate == 7, "a refused value leaves the assigned one")
        process.config = nil
        assert(process.config.relaxedRate ~= 7, "nil: the process's own again")
        process = nil
        collectgarbage() collectgarbage()
    )lua"),
              "");
}

// The generator makes test names end in the worker count, as in
// Workers/Breathing.KickEqualsUpdate/4, where the default would be the index 2.
INSTANTIATE_TEST_SUITE_P(Workers, Breathing, ::testing::Values(1, 2, 4),
                         [](const ::testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param); });

} // namespace
