// Replay camera selection from scripts: loading, the filters and the rules.
#include "tests/game/replay/replay_fixture.h"

#include "game/replay/CLuaCameraUtils.h"

namespace {

class ReplayCamera : public tvtest::ReplayLuaTest {
protected:
    void SetUp() override
    {
        ReplayLuaTest::SetUp();
        run(R"lua(
            utils = CLuaCameraUtils()
            rng = Random(1)
            S = CReplayCameraSelection
            T = CReplayCameraTags
            function cam(name, x, z, extra)
                local c = {name = name, position = vec3(x, 10, z)}
                for k, v in pairs(extra or {}) do c[k] = v end
                return c
            end
            function pick(selection, point, tagFilter, actors)
                return utils:selectReplayCamera({selection = selection, tagFilter = tagFilter}, actors or {}, point, rng)
            end
        )lua");
    }
    std::string eval(const std::string& expression) { return tvtest::evalLua(L, expression); }
};

TEST_F(ReplayCamera, MessagesWithoutCamerasAndWithTooManyActors)
{
    EXPECT_EQ(eval("pick(S.Closest, vec2(0, 0))"), "NO REPLAY CAMERAS LOADED");
    run("assert(utils:loadReplayCameras({cam('a', 0, 10)}, 0.5))");
    run("actors = {} for i = 1, 33 do actors[i] = vec2(i, i) end");
    EXPECT_EQ(eval("pick(S.Closest, vec2(0, 0), nil, actors)"), "TOO MANY REPLAY ACTORS!");
    run("actors[33] = nil");
    EXPECT_EQ(eval("pick(S.Closest, vec2(0, 0), nil, actors)"), "a");
}

TEST_F(ReplayCamera, SixtyFiveCamerasAreRefusedAndThePreviousSetStays)
{
    run("assert(utils:loadReplayCameras({cam('kept', 0, 10)}, 0.25))");
    run("local set = {} for i = 1, 65 do set[i] = cam('c' .. i, i, i) end"
        " assert(utils:loadReplayCameras(set, 0.25) == false)");
    EXPECT_EQ(eval("pick(S.Closest, vec2(0, 0))"), "kept");
    EXPECT_EQ(eval("utils:loadReplayCameras({}, 0.25)"), "false");
    EXPECT_EQ(eval("pick(S.Closest, vec2(0, 0))"), "NO REPLAY CAMERAS LOADED");
    EXPECT_NE(tvtest::runLua(L, "utils:loadReplayCameras({cam('x', 0, 0), 5}, 0.25)").find("camera 2 is not a table"),
              std::string::npos);
}

struct RuleCase {
    const char* why;
    const char* cameras; // a Lua list of cam(...) calls
    const char* call;    // the pick(...) expression
    const char* chosen;
};

class ReplayCameraRules : public ReplayCamera, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ReplayCameraRules, ChoosesTheExpectedCamera)
{
    const RuleCase& c = GetParam();
    run(std::string("assert(utils:loadReplayCameras({") + c.cameras + "}, 0.5))");
    EXPECT_EQ(eval(c.call), c.chosen) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayCameraRules,
    ::testing::Values(
        RuleCase{"closest", "cam('far', 0, 50), cam('near', 0, 20)", "pick(S.Closest, vec2(0, 0))", "near"},
        RuleCase{"farthest", "cam('far', 0, 50), cam('near', 0, 20)", "pick(S.Farthest, vec2(0, 0))", "far"},
        RuleCase{"none acts as closest", "cam('far', 0, 50), cam('near', 0, 20)", "pick(S.None, vec2(0, 0))", "near"},
        RuleCase{"no camera passes the tag filter: closest over all",
                 "cam('far', 0, 50), cam('near', 0, 20)", "pick(S.LineOfSight, vec2(0, 0), T.Stump)", "near"},
        RuleCase{"no camera passes: farthest over all", "cam('near', 0, 20), cam('far', 0, 50)",
                 "pick(S.Farthest, vec2(0, 0), T.Stump)", "far"},
        RuleCase{"no camera passes: random takes the nearest", "cam('far', 0, 50, {weighting = 5}), cam('near', 0, 20)",
                 "pick(S.Random, vec2(0, 0), T.Stump)", "near"},
        RuleCase{"a tag filter keeps only tagged cameras",
                 "cam('near', 0, 20), cam('stump', 0, 60, {tags = {[CReplayCameraTags.Stump] = true}})",
                 "pick(S.Closest, vec2(0, 0), T.Stump)", "stump"},
        RuleCase{"north-south at z 20 fails for a point at z -5",
                 "cam('ns', 0, 20, {filterNorthSouth = true}), cam('other', 0, -60)", "pick(S.Closest, vec2(0, -5))",
                 "other"},
        RuleCase{"north-south at z 20 passes for a point at z 0",
                 "cam('ns', 0, 20, {filterNorthSouth = true}), cam('other', 0, -60)", "pick(S.Closest, vec2(0, 0))",
                 "ns"},
        RuleCase{"minDist 30 fails at 29.9 m", "cam('min', 0, 29.9, {minDist = 30}), cam('other', 0, 80)",
                 "pick(S.Closest, vec2(0, 0))", "other"},
        RuleCase{"minDist 30 passes at 30 m", "cam('min', 0, 30, {minDist = 30}), cam('other', 0, 80)",
                 "pick(S.Closest, vec2(0, 0))", "min"},
        RuleCase{"150 m and 200 m tie at 110: load order decides", "cam('c200', 0, 200), cam('c150', 0, 150)",
                 "pick(S.Closest, vec2(0, 0))", "c200"},
        RuleCase{"farthest over a tie keeps load order too", "cam('c150', 0, 150), cam('c200', 0, 200)",
                 "pick(S.Farthest, vec2(0, 0))", "c150"},
        RuleCase{"line of sight passes a blocked nearer camera",
                 "cam('blocked', 0, 20), cam('clear', 20, 0)", "pick(S.LineOfSight, vec2(0, 0), nil, {vec2(0, 10)})",
                 "clear"},
        RuleCase{"every view blocked acts as closest", "cam('a', 0, 20), cam('b', 0, 30)",
                 "pick(S.LineOfSight, vec2(0, 0), nil, {vec2(0, 10)})", "a"},
        RuleCase{"opposite end prefers the other half", "cam('same', 0, 10), cam('opposite', 0, -40)",
                 "pick(S.OppositeEnd, vec2(0, 5))", "opposite"},
        RuleCase{"opposite end with a point at z 0 uses plain distance", "cam('same', 0, 10), cam('opposite', 0, -40)",
                 "pick(S.OppositeEnd, vec2(0, 0))", "same"}));

TEST_F(ReplayCamera, ATagFilterBeyondTheLastTagMatchesNoCamera)
{
    // Scripts can only pass the enum's values; a native caller can pass any.
    run("assert(utils:loadReplayCameras({cam('far', 0, 50, {tags = {[T.HotSpot] = 1}}), cam('near', 0, 20)}, 0.5))");
    EXPECT_EQ(eval("pick(S.Farthest, vec2(0, 0), T.HotSpot)"), "far");
    auto* utils = global<CLuaCameraUtils>("utils");
    Random random(3);
    for (int32_t filter : {17, 18, 32, 33, 64}) {
        // 17 is HotSpot; past it nothing passes, and the rule works on all cameras.
        EXPECT_STREQ(utils->select(kCameraSelectClosest, filter, nullptr, 0, vec2{0, 0}, random).c_str(),
                     filter == 17 ? "far" : "near")
            << filter;
    }
}

TEST_F(ReplayCamera, RandomWeightsAreCumulativeAndASeededRandomChoosesTheSame)
{
    run(R"lua(
        assert(utils:loadReplayCameras({
            cam('one', 30, 0, {weighting = 1}), cam('three', -30, 0, {weighting = 3}), cam('last', 0, 30, {weighting = 1}),
        }, 0.25))
    )lua");
    auto* utils = global<CLuaCameraUtils>("utils");
    Random random(1234);
    std::vector<std::string> chosen;
    for (int i = 0; i < 8; ++i) {
        Random draw = random;
        const float threshold = float(draw.nextFloat01()) * 5.0f;
        const paString name = utils->select(kCameraSelectRandom, 0, nullptr, 0, vec2{0, 0}, random);
        EXPECT_FLOAT_EQ(utils->camera(0).cumulativeWeighting, 1.0f);
        EXPECT_FLOAT_EQ(utils->camera(1).cumulativeWeighting, 4.0f);
        EXPECT_FLOAT_EQ(utils->camera(2).cumulativeWeighting, 5.0f);
        // Equal distances keep load order: the first whose cumulative value reaches the threshold.
        const char* expected = threshold <= 1.0f ? "one" : threshold <= 4.0f ? "three" : "last";
        EXPECT_STREQ(name.c_str(), expected) << threshold;
        chosen.push_back(name.c_str());
    }
    // The same seed, the same choices.
    Random again(1234);
    for (const std::string& name : chosen)
        EXPECT_STREQ(utils->select(kCameraSelectRandom, 0, nullptr, 0, vec2{0, 0}, again).c_str(), name.c_str());
    run("rng = Random(77) first = pick(S.Random, vec2(0, 0)) rng = Random(77) second = pick(S.Random, vec2(0, 0))"
        " assert(first == second)");
}

TEST_F(ReplayCamera, MalformedTablesAreLuaErrors)
{
    for (const char* bad : {"utils:loadReplayCameras({{name = 5}}, 1)", "utils:loadReplayCameras({{position = 3}}, 1)",
                            "utils:loadReplayCameras({{tags = 'x'}}, 1)", "utils:loadReplayCameras({{minDist = {}}}, 1)",
                            "utils:selectReplayCamera({selection = 3}, {}, vec2(0, 0), rng)",
                            "utils:selectReplayCamera({}, {5}, vec2(0, 0), rng)"}) {
        run("utils:loadReplayCameras({cam('a', 0, 1)}, 1)");
        EXPECT_NE(tvtest::runLua(L, bad), "") << bad;
    }
}

} // namespace
