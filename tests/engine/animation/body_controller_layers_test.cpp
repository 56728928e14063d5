// What the body animation controllers share: the layer stack (push, ramp,
// weighted layers, layered blends), the selection helpers, the play-rate
// clamp, the drive vectors, the two root-motion rules and the gait arrays.
#include "engine/animation/commands/paControllerLayers.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

namespace cl = paControllerLayers;

// Layers are written newest first, as in the play state: slot 0 is the clip pushed last and count
// says how many slots are in use. The tables below give a stack before and after one call; playOf
// turns the first into a play state and expectStack compares the result with the second.
struct Stack {
    int32_t clips[3];
    float blends[3];
    int32_t count;
};

CBodyCommandPlayState playOf(const Stack& s)
{
    CBodyCommandPlayState play;
    for (int32_t i = 0; i < 3; ++i) {
        play.contextHandles[i] = s.clips[i];
        play.contextWeights[i] = s.blends[i];
    }
    play.contextCount = s.count;
    return play;
}

void expectStack(const CBodyCommandPlayState& play, const Stack& s, const char* what)
{
    // The comparison covers the three slots whatever the count, so a slot that a call vacates must
    // go back to clip -1 and weight 0, not just fall outside the count.
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(play.contextHandles[i], s.clips[i]) << what << " layer " << i;
        EXPECT_FLOAT_EQ(play.contextWeights[i], s.blends[i]) << what << " layer " << i;
    }
    EXPECT_EQ(play.contextCount, s.count) << what;
}

// Unused slots hold -1 because 0 is a valid clip handle.
constexpr Stack kEmpty{{-1, -1, -1}, {0, 0, 0}, 0};

TEST(BodyControllerLayers, PushTable)
{
    struct Case {
        const char* what;
        Stack before;
        int32_t clip;
        Stack after;
    };
    // A push moves the older layers one slot down and starts the new one at weight 0, or at 1 when
    // nothing lies below to blend from. Pushing the newest clip again keeps its weight of 0.3, and
    // a full stack refuses a fourth clip. A push of -1 onto clips does take a layer.
    const Case cases[] = {
        {"onto an empty stack", kEmpty, 4, {{4, -1, -1}, {1, 0, 0}, 1}},
        {"a second clip", {{4, -1, -1}, {1, 0, 0}, 1}, 7, {{7, 4, -1}, {0, 1, 0}, 2}},
        {"the newest again", {{7, 4, -1}, {0.3f, 1, 0}, 2}, 7, {{7, 4, -1}, {0.3f, 1, 0}, 2}},
        {"a fourth onto three", {{7, 4, 2}, {0.5f, 0.5f, 1}, 3}, 9, {{7, 4, 2}, {0.5f, 0.5f, 1}, 3}},
        {"no clip onto an empty stack", kEmpty, -1, kEmpty},
        {"no clip onto clips", {{4, -1, -1}, {1, 0, 0}, 1}, -1, {{-1, 4, -1}, {0, 1, 0}, 2}},
    };
    for (const Case& c : cases) {
        CBodyCommandPlayState play = playOf(c.before);
        cl::pushLayer(play, c.clip);
        expectStack(play, c.after, c.what);
    }
}

TEST(BodyControllerLayers, RampTable)
{
    struct Case {
        const char* what;
        Stack before;
        float rateTimesDt;
        Stack after;
    };
    // A step of 0.05 lifts the newest layer by 0.05 and the middle one by 0.2, from 0.5 to 0.7. A
    // layer that reaches 1 hides what lies under it, so the deeper slots are cleared and the count
    // shrinks; in the second row 0.98 passes 1, is held there, and clip 3 goes.
    const Case cases[] = {
        {"the deepest reaches 1", {{1, 2, 3}, {0, 0.5f, 0.9f}, 3}, 0.05f, {{1, 2, 3}, {0.05f, 0.7f, 1}, 3}},
        {"the middle reaches 1 first", {{1, 2, 3}, {0, 0.98f, 0.9f}, 3}, 0.05f, {{1, 2, -1}, {0.05f, 1, 0}, 2}},
        {"the newest reaches 1", {{1, 2, -1}, {0.97f, 1, 0}, 2}, 0.05f, {{1, -1, -1}, {1, 0, 0}, 1}},
    };
    for (const Case& c : cases) {
        CBodyCommandPlayState play = playOf(c.before);
        // The call takes a rate and a time step separately. Dividing by the 0.5 s step first
        // leaves exactly the row's product, for example a rate of 0.1 over 0.5 s for 0.05.
        cl::rampLayers(play, c.rateTimesDt / 0.5f, 0.5f);
        expectStack(play, c.after, c.what);
    }
}

TEST(BodyControllerLayers, WeightedLayersGiveTheWeightedSum)
{
    CBodyCommandPlayState play = playOf(kEmpty);
    const int32_t clips[3] = {1, 2, 3};
    const float weights[3] = {0.2f, 0.3f, 0.5f};
    cl::pushWeightedLayers(play, clips, weights);
    // The weights become nested blends. The deepest layer is 1, clip 2 gets its share of the first
    // pair, 0.3 / (0.2 + 0.3) = 0.6, and clip 3 keeps its own 0.5. Blending upwards gives 10, then
    // 16, then 23, the same as 2 + 6 + 15.
    expectStack(play, {{3, 2, 1}, {0.5f, 0.6f, 1}, 3}, "pushed");
    // Values by layer (newest first): clip 3, 2, 1.
    const float values[3] = {30.0f, 20.0f, 10.0f};
    EXPECT_FLOAT_EQ(cl::blendLayers(play, values, -1.0f), 0.2f * 10 + 0.3f * 20 + 0.5f * 30);
    // A first pair of zero weight still layers the second clip whole.
    CBodyCommandPlayState zero = playOf(kEmpty);
    const float none[3] = {0.0f, 0.0f, 1.0f};
    cl::pushWeightedLayers(zero, clips, none);
    // With both first weights 0 the pair has no share to compute (0 / 0), so the expected middle
    // blend is 1. The third clip at 1 then covers the pair completely.
    expectStack(zero, {{3, 2, 1}, {1, 1, 1}, 3}, "zero pair");
    // Layers without a clip are skipped; no layer at all gives the fallback.
    const CBodyCommandPlayState gap = playOf({{-1, 5, 6}, {0.5f, 0.25f, 1}, 3});
    // The deepest layer starts the blend with 10, and clip 5 at 0.25 moves it to 12.5. The newest
    // slot has no clip, so its value 30 and its blend 0.5 must leave no trace.
    EXPECT_FLOAT_EQ(cl::blendLayers(gap, values, -1.0f), 10.0f + (20.0f - 10.0f) * 0.25f);
    EXPECT_FLOAT_EQ(cl::blendLayers(playOf(kEmpty), values, -1.0f), -1.0f);
}

TEST(BodyControllerLayers, SeededWeightTriplesBlendToTheirWeightedSum)
{
    uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the result lies in [0, 1) and cannot round up to
        // 1. The fixed seed repeats the same trials in each run.
        return float(seed >> 8) / float(1u << 24);
    };
    const int32_t clips[3] = {1, 2, 3};
    for (int32_t trial = 0; trial < 50; ++trial) {
        const float w0 = next();
        // The second weight is drawn from what the first leaves and the third is the remainder, so
        // the three add up to 1, which the weighted-sum comparison relies on.
        const float w1 = next() * (1.0f - w0);
        const float weights[3] = {w0, w1, 1.0f - w0 - w1};
        const float v[3] = {next() * 20.0f - 10.0f, next() * 20.0f - 10.0f, next() * 20.0f - 10.0f};
        CBodyCommandPlayState play = playOf(kEmpty);
        cl::pushWeightedLayers(play, clips, weights);
        // Layers newest first: clip 3, 2, 1.
        const float byLayer[3] = {v[2], v[1], v[0]};
        EXPECT_NEAR(cl::blendLayers(play, byLayer, 0.0f), weights[0] * v[0] + weights[1] * v[1] + weights[2] * v[2],
                    1e-5f)
            << "trial " << trial;
    }
}

TEST(BodyControllerLayers, SelectionTable)
{
    const float pair[2] = {1.0f, 2.0f};
    EXPECT_EQ(cl::nearestIndex(1.5f, pair, 2), 1) << "a tie goes to the upper entry";
    EXPECT_EQ(cl::nearestIndex(1.4f, pair, 2), 0);
    EXPECT_EQ(cl::nearestIndex(0.5f, pair, 2), 0);
    EXPECT_EQ(cl::nearestIndex(3.0f, pair, 2), 1);
    EXPECT_EQ(cl::nearestIndex(3.0f, pair, 0), -1);

    // Buckets are 45 degrees wide, counted from -180 and rounded down: 44 gives 224 / 45, so 4,
    // and -44 gives 136 / 45, so 3. Exactly 180 has an index of its own, 8, which makes nine
    // buckets and matches the nine-entry rows below.
    const int32_t buckets[][2] = {{180, 8}, {-180, 0}, {44, 4}, {-44, 3}, {0, 4}, {90, 6}};
    for (const auto& b : buckets)
        EXPECT_EQ(cl::angleBucket(b[0]), b[1]) << b[0];
    EXPECT_EQ(cl::nearestBucket({0, 1}, {1, 0}), 2) << "a pose (0, 1) driven along (1, 0) turns -90 degrees";
    EXPECT_EQ(cl::nearestBucket({0, 1}, {-1, 0}), 6);
    // A turn of -45 degrees is exactly 135 / 45 = 3, the edge between two buckets. Rounding to the
    // nearest bucket keeps a tiny error in the angle from giving 2.
    EXPECT_EQ(cl::nearestBucket({0, 1}, {0.7071068f, 0.7071068f}), 3);

    const int32_t sparse[9] = {-1, -1, 12, -1, -1, -1, -1, -1, 18};
    // The search begins at the given index and goes upwards: entry 7 is empty, so entry 8 answers.
    // After the last entry it continues at 0 and gives -1 once the whole row has been tried.
    EXPECT_EQ(cl::firstValidFrom(sparse, 9, 7), 18);
    const int32_t single[9] = {-1, -1, 12, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(cl::firstValidFrom(single, 9, 8), 12) << "wraps to the row's start";
    const int32_t none[3] = {-1, -1, -1};
    EXPECT_EQ(cl::firstValidFrom(none, 3, 1), -1);

    EXPECT_FLOAT_EQ(cl::averageSpeed(0.0f, 0, 3.0f), 3.0f);
    // The arguments are a mean, the number of samples behind it and a new sample: (3 * 2 + 6) / 3
    // = 4. With a count of 0 the new sample is the mean.
    EXPECT_FLOAT_EQ(cl::averageSpeed(3.0f, 2, 6.0f), 4.0f);
}

TEST(BodyControllerLayers, PlayrateAndDriveTable)
{
    // speed / (|drive| * rate), clamped to [0.8, 1.2].
    const float rates[][3] = {{0.0f, 2.0f, 0.8f}, {2.0f, 2.0f, 1.0f}, {9.0f, 2.0f, 1.2f}, {1.0f, 0.0f, 1.2f},
                              {0.0f, 0.0f, 0.8f}};
    // A drive of zero length has no ratio to clamp, so the table fixes the answer: the upper limit
    // when there is speed, the lower one when there is none.
    for (const auto& r : rates)
        EXPECT_FLOAT_EQ(cl::clampPlayrate({0.0f, r[1]}, r[0], 1.0f, 0.8f, 1.2f), r[2])
            << "speed " << r[0] << " drive " << r[1];

    // Drives by layer, newest first; handle 0 is a clip like any other.
    struct Case {
        const char* what;
        Stack layers;
        vec2 drives[3];
        vec2 blended;
    };
    const Case cases[] = {
        // From clip 0: (0, 4); clip 6 half way: (1, 2); clip 5's zero drive
        // counts (0, 0.05): (0.5, 1.025).
        {"a zero drive over clip 0", {{5, 6, 0}, {0.5f, 0.5f, 1}, 3}, {{0, 0}, {2, 0}, {0, 4}}, {0.5f, 1.025f}},
        {"a lone handle-0 layer", {{0, -1, -1}, {1, 0, 0}, 1}, {{0, 2}, {9, 9}, {9, 9}}, {0.0f, 2.0f}},
        {"a layer without a clip", {{-1, 3, -1}, {0.5f, 1, 0}, 2}, {{9, 9}, {0, 2}, {9, 9}}, {0.0f, 2.0f}},
        {"no layers", kEmpty, {{9, 9}, {9, 9}, {9, 9}}, {0.0f, 0.0f}},
    };
    // The (9, 9) entries belong to slots without a clip; reading one by mistake would show at once
    // in the blended drive.
    for (const Case& c : cases) {
        const vec2 d = cl::blendDrives(playOf(c.layers), c.drives);
        EXPECT_FLOAT_EQ(d.x, c.blended.x) << c.what;
        EXPECT_FLOAT_EQ(d.y, c.blended.y) << c.what;
    }
    // The lone handle-0 clip's drive sets the play rate: speed 2 over |d| 2.
    const vec2 zeroDrives[3] = {{0, 2}, {0, 0}, {0, 0}};
    // If handle 0 were taken for an empty slot, the drive would be zero and the rate 1.2 instead
    // of 2 / (2 * 1) = 1.
    EXPECT_FLOAT_EQ(cl::clampPlayrate(cl::blendDrives(playOf({{0, -1, -1}, {1, 0, 0}, 1}), zeroDrives), 2.0f, 1.0f,
                                      0.8f, 1.2f),
                    1.0f);
}

// Clips "short" (1 s) and "long" (2 s) whose root moves 0.1 along x per key
// (3 and 6 over the clip).
class BodyControllerMotion : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        loadSet(animtest::set({animtest::clip("short", 1.0f), animtest::clip("long", 2.0f)}));
        shortClip = provider->getAnimationHandle("short");
        longClip = provider->getAnimationHandle("long");
        // A fatal failure in SetUp keeps the test body from running. Otherwise a missing clip
        // would carry on as -1, which the layer functions accept as a layer without a clip.
        ASSERT_GE(shortClip, 0);
        ASSERT_GE(longClip, 0);
    }
    // long at blend 0.5 over short.
    CBodyCommandPlayState halfLongOverShort() const
    {
        return playOf({{longClip, shortClip, -1}, {0.5f, 1.0f, 0.0f}, 2});
    }

    int32_t shortClip = -1;
    int32_t longClip = -1;
};

TEST_F(BodyControllerMotion, DurationAndRootMotionAreLayered)
{
    const CBodyCommandPlayState play = halfLongOverShort();
    // Half of the 2 s clip over the 1 s clip: 1 + (2 - 1) * 0.5 = 1.5. The displacement below
    // blends the same way, 3 + (6 - 3) * 0.5 = 4.5.
    EXPECT_FLOAT_EQ(cl::layerDuration(*provider, play), 1.5f);
    const vec2 d = cl::layerDisplacement(*provider, "root", 0.0f, 1.0f, play);
    EXPECT_NEAR(d.x, 4.5f, 1e-4f);
    EXPECT_NEAR(d.y, 0.0f, 1e-6f);
    // Facing (1, 0): the clip's forward x turns to world -z.
    const vec2 world = cl::rootMotionToPose(*provider, "root", 0.0f, 1.0f, play, {1.0f, 0.0f});
    EXPECT_NEAR(world.x, 0.0f, 1e-4f);
    EXPECT_NEAR(world.y, -4.5f, 1e-4f);
    // The newest clip drives along (1, 0); the command along (0, 1): +90 degrees.
    const vec2 along = cl::rootMotionAlongDrive(*provider, "root", "root", 0.0f, 1.0f, play, {0.0f, 1.0f});
    EXPECT_NEAR(along.x, 0.0f, 1e-4f);
    EXPECT_NEAR(along.y, 4.5f, 1e-4f);
    // Without a newest clip there is no drive direction to turn from, and the result must be
    // exactly zero rather than a NaN.
    const vec2 empty = cl::rootMotionAlongDrive(*provider, "root", "root", 0.0f, 1.0f, playOf(kEmpty), {0.0f, 1.0f});
    EXPECT_EQ(empty.x, 0.0f);
    EXPECT_EQ(empty.y, 0.0f);
    // An unknown joint moves nothing.
    const vec2 still = cl::layerDisplacement(*provider, "nosuchjoint", 0.0f, 1.0f, play);
    EXPECT_EQ(still.x, 0.0f);
}

class BodyControllerGaits : public tvtest::LuaStateTest {};

TEST_F(BodyControllerGaits, ExactAndWithinLookUps)
{
    ASSERT_EQ(tvtest::runLua(L, "params = {gaits = {'walk', 'jog', 'run'}, long = {'a', 'b', 'c', 'd'}}"), "");
    lua_getglobal(L, "params");
    // An absolute index stays right while the look-ups push their own values; the check of the
    // stack top further down proves that they pop them again.
    const int t = lua_gettop(L);
    EXPECT_EQ(cl::gaitIndexExact(L, t, "gaits", 3, "jog"), 1);
    EXPECT_EQ(cl::gaitIndexExact(L, t, "gaits", 3, "jogging"), -1);
    // This string contains both "run" and "jog". Searching from the last gait finds "run" at 2;
    // searching from the front would give 1.
    EXPECT_EQ(cl::gaitIndexWithin(L, t, "gaits", 3, "run_to_jog_left"), 2) << "the last entry is tried first";
    EXPECT_EQ(cl::gaitIndexWithin(L, t, "gaits", 3, "walkstop"), 0);
    EXPECT_EQ(cl::gaitIndexWithin(L, t, "gaits", 3, "idle"), -1);
    EXPECT_EQ(cl::gaitIndexExact(L, t, "absent", 3, "jog"), -1);
    EXPECT_EQ(lua_gettop(L), t);
    // An array past its allowed count is the calling script's error.
    lua_pushcfunction(L, [](lua_State* s) {
        // The Lua error leaves by a jump, so the call sits in a C function run through lua_pcall.
        // The params table is that function's first argument, hence index 1.
        cl::gaitIndexExact(s, 1, "long", 3, "a");
        return 0;
    });
    lua_pushvalue(L, t);
    ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("\"long\" holds more than 3 entries"), std::string::npos)
        << lua_tostring(L, -1);
}

} // namespace

namespace {

TEST(BodyControllerLayers, ChannelValuesKeepTheirNumbers)
{
    CBodyCommandChannels channels;
    cl::setAnimDriveDirection(channels, {0.6f, 0.8f});
    *cl::channelValue(channels, cl::kFirstControllerValue) = 7.0f;
    cl::setLocoLayerFlags(channels, cl::kLocoStarting | cl::kLocoSlowing);
    EXPECT_EQ(cl::animDriveDirection(channels).x, 0.6f);
    EXPECT_EQ(cl::animDriveDirection(channels).y, 0.8f);
    // Value 6 is the controller data's third float, value 14 its eleventh.
    float data[CBodyCommandChannels::kControllerDataSize / 4];
    // The controller data is raw bytes, so the floats are copied out rather than read through a
    // cast pointer. Value n starts at byte (n - 4) * 4, which puts value 14 at byte 40.
    std::memcpy(data, channels.controllerData, sizeof(data));
    EXPECT_EQ(data[0], 0.6f);
    EXPECT_EQ(data[2], 7.0f);
    EXPECT_EQ(channels.controllerData[40], 3);
    EXPECT_EQ(cl::locoLayerFlags(channels), 3);
    EXPECT_EQ(cl::channelValue(channels, 3), nullptr) << "the pose is not controller data";
    EXPECT_EQ(cl::channelValue(channels, 16), nullptr);
}

TEST_F(BodyControllerGaits, TuningKeysTakeTheirDefaults)
{
    ASSERT_EQ(tvtest::runLua(L, "params = {layerBlendTime = 0.5, maxPlayrate = 2}"), "");
    lua_getglobal(L, "params");
    const cl::Tuning tuning = cl::readTuning(L, lua_gettop(L));
    // The script gives a time and the tuning keeps its inverse: 1 / 0.5 s = 2 per second. The
    // empty table below yields the default of 5, a blend of 0.2 s.
    EXPECT_FLOAT_EQ(tuning.blendRate, 2.0f);
    EXPECT_FLOAT_EQ(tuning.minPlayrate, 0.8f);
    EXPECT_FLOAT_EQ(tuning.maxPlayrate, 2.0f);
    EXPECT_FLOAT_EQ(tuning.maxAnimDriveRate, 3.0f);
    // Clearing the stack puts the next table at index 1, the index passed literally below.
    lua_settop(L, 0);
    ASSERT_EQ(tvtest::runLua(L, "empty = {}"), "");
    lua_getglobal(L, "empty");
    EXPECT_FLOAT_EQ(cl::readTuning(L, 1).blendRate, 5.0f);
}

} // namespace
