// The contact controller and its blenders: the one-axis look-up, the layers
// a selection gives, the freeze at the contact moment (also against a
// duration override), the hand's sample set, the start-pose record, the
// two-axis blender outside its triangulation, the required keys, and what
// scripts see (mirrored clip names, the samples as views, the target
// override, refused axes).
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/contact/CContactAnimationController.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaClass.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/engine/animation/player_script_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Between two values the weights follow the distance: 0.8 lies (0.8 - 0.5) / 0.4 = 0.75 of the way
// from clip 11 to clip 12. The ends differ: exactly the first value still gives a pair, with
// weights 1 and 0, while the last value and anything past it give one clip. One sample answers for
// any x, and no samples give -1 with zero weights.
TEST(OneAxisBlender, Table)
{
    const float values[] = {0.2f, 0.5f, 0.9f};
    const int32_t clips[] = {10, 11, 12};
    const struct {
        int32_t n;
        float x;
        int32_t clips[2];
        float weights[2];
    } cases[] = {
        {3, 0.1f, {10, -1}, {1, 0}},   {3, 0.35f, {10, 11}, {0.5f, 0.5f}}, {3, 0.9f, {12, -1}, {1, 0}},
        {3, 1.2f, {12, -1}, {1, 0}},   {3, 0.2f, {10, 11}, {1, 0}},        {3, 0.8f, {11, 12}, {0.25f, 0.75f}},
        {1, -5.0f, {10, -1}, {1, 0}},  {1, 5.0f, {10, -1}, {1, 0}},        {0, 0.3f, {-1, -1}, {0, 0}},
        // A NaN from a bad pose takes the first clip rather than searching past the last value.
        {3, NAN, {10, -1}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " samples, x " + std::to_string(c.x));
        CContactSelection out;
        // The arrays are the same for each row; n limits how many entries count, so one array
        // serves for three, one and no samples.
        lookupOneAxis(values, clips, c.n, c.x, out);
        for (int32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(out.clips[k], c.clips[k]) << k;
            EXPECT_NEAR(out.weights[k], c.weights[k], 1e-6f) << k;
        }
        // A position on one axis lies between two samples at most, so the third slot, which the
        // two-axis blender needs for a triangle, must stay empty.
        EXPECT_EQ(out.clips[2], -1);
    }
}

// Sets just the clip and the joint position. The contact position is left out because a selection
// rewrites it from the joint position, the pose and the joint offset.
CBlendSample sampleAt(int32_t clip, const vec3& position)
{
    CBlendSample s;
    s.animationIndex = clip;
    s.jointPosition = position;
    return s;
}

// Drives one command by hand. A test calls configure to start the command from a Lua table, may
// move the target through setTargetZ, then calls update with a clip fraction and reads the chosen
// clips from channels.play. The clips last 1, 2 and 3 s, so the blended duration also tells which
// were chosen.
class ContactController : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        loadSet(animtest::set({animtest::clip("a", 1.0f), animtest::clip("b", 2.0f), animtest::clip("c", 3.0f),
                               animtest::clip("a_m", 1.0f)}));
        a = provider->getAnimationHandle("a");
        b = provider->getAnimationHandle("b");
        c = provider->getAnimationHandle("c");
        am = provider->getAnimationHandle("a_m");
        L = tvtest::openLuaState(luaRegisterCJobManager,
                                 [](paLuaTableScope& scope) { animtest::registerAnimationScripting(scope); });
        luaPushObjectPointer(L, &g_CAnimationProviderClassInfo, provider.get());
        lua_setglobal(L, "provider");
        // Contact at frame 15; set 0 along z at 0.2, 0.5, 0.9; set 1 a single mirrored clip.
        blender = new COneAxisContactBlender(15, paString::fromCString("hand"), paString::fromCString("hand"), 2);
        // The samples go in out of order, 0.5, 0.9, 0.2, so the expected selections hold only if
        // the blender sorts them along its axis.
        blender->appendSample(0, sampleAt(b, {0.0f, 1.0f, 0.5f}));
        blender->appendSample(0, sampleAt(c, {0.0f, 1.0f, 0.9f}));
        blender->appendSample(0, sampleAt(a, {0.0f, 1.0f, 0.2f}));
        blender->appendSample(1, sampleAt(am, {0.0f, 1.0f, 0.5f}));
        controller = new CContactAnimationController(paString::fromCString("contact"), blender);
        // The fixture holds a reference to the controller, matched by the drop in TearDown. It
        // takes none on the blender, which was handed to the controller, so the blender pointer is
        // not for use after that drop.
        controller->hold();
        lua_getglobal(L, "provider");
        // The provider is handed over as a Lua value by its stack index, so it must still be on
        // the stack here; the stack is cleared afterwards.
        controller->provider.hold(L, lua_gettop(L));
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        // The controller holds its provider through the Lua state, so it is dropped while that
        // state is still open. The job manager goes last because closing the state may still
        // collect blenders that were built with it.
        controller->drop();
        tvtest::closeLuaState(L);
        animtest::NetworkScene::TearDown();
        jobs.reset();
    }

    void configure(const char* table)
    {
        // Params and channels start afresh on each call, so nothing of an earlier command, such as
        // its frozen layers or start pose, carries over. A pose position must therefore be set
        // after configure.
        params = CBodyCommandParams();
        params.animdriveRate = 1.0f;
        params.playrate = 1.5f;
        channels = CBodyCommandChannels();
        channels.poseDirection = {0.0f, 1.0f};
        // The table text becomes a Lua assignment to the global `command`, with vec3 as a local
        // shorthand for the tables in the tests.
        ASSERT_EQ(tvtest::runLua(L, std::string("local vec3 = native.vec3 command = ") + table), "");
        lua_getglobal(L, "command");
        controller->initCommand(params, channels, L, lua_gettop(L));
        lua_settop(L, 0);
    }
    void update(float fraction)
    {
        // The fraction is the only clock the controller gets here: it decides whether the contact
        // moment has passed. No time runs between calls, so a test can jump to any point of the
        // clip.
        channels.play.fraction = fraction;
        controller->updateAnimations(*provider, params, params, channels, channels.play);
    }
    // Writes through the pointer into the channels, which moves the target of a running command
    // without initialising it again.
    void setTargetZ(float z) { *controller->getValue(channels, paString::fromCString("zTarget")) = z; }
    std::vector<int32_t> layers() const
    {
        std::vector<int32_t> out;
        // Reads only the slots in use, so an expected list also states the number of layers.
        for (int32_t i = 0; i < channels.play.contextCount; ++i)
            out.push_back(channels.play.contextHandles[i]);
        return out;
    }

    int32_t a = -1, b = -1, c = -1, am = -1;
    // Stays null except in the test that builds blenders from a script.
    std::unique_ptr<CJobManager> jobs;
    lua_State* L = nullptr;
    COneAxisContactBlender* blender = nullptr;
    CContactAnimationController* controller = nullptr;
    CBodyCommandParams params;
    CBodyCommandChannels channels;
};

TEST_F(ContactController, LayersFollowTheBlendersSelection)
{
    const struct {
        float z;
        std::vector<int32_t> clips; // newest first, as indices into {a, b, c}
        std::vector<float> blends;
        float duration;
    } cases[] = {
        {0.1f, {0}, {1}, 1},
        {0.35f, {1, 0}, {0.5f, 1}, 1.5f}, // deepest the 0.2 clip at 1, newest the 0.5 clip at 0.5
        {0.9f, {2}, {1}, 3},
        {1.2f, {2}, {1}, 3},
        {0.2f, {1, 0}, {0, 1}, 1}, // the first value: weights 1 and 0
    };
    // Handles are known only once the set is loaded, so the table names clips by their place in
    // this array.
    const int32_t handles[] = {a, b, c};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.z);
        configure("{contactPosition = vec3(0, 0, 0), hand = 'right'}");
        // The command starts with its target at z 0 and the row's value is written afterwards, so
        // the selection must come from the channels and not from the table it was configured with.
        setTargetZ(row.z);
        update(0.0f);
        std::vector<int32_t> expected;
        for (int32_t i : row.clips)
            expected.push_back(handles[i]);
        ASSERT_EQ(layers(), expected);
        for (size_t i = 0; i < row.blends.size(); ++i)
            EXPECT_NEAR(channels.play.contextWeights[i], row.blends[i], 1e-5f) << i;
        // The duration is blended like the layers: for 0.35, half of b's 2 s over a's 1 s gives
        // 1.5. In the last row b lies on top at weight 0 and the duration stays a's 1 s.
        EXPECT_NEAR(channels.play.duration, row.duration, 1e-5f);
        EXPECT_EQ(channels.play.playRate, 1.5f);
        // The samples' mean lies straight ahead already: no turn.
        EXPECT_EQ(blender->meanAngle, 0.0f);
    }
}

TEST_F(ContactController, SelectionFreezesAtTheContactMoment)
{
    configure("{contactPosition = vec3(0, 0, 0.35), hand = 'right'}");
    update(0.0f);
    ASSERT_EQ(layers(), (std::vector<int32_t>{b, a})); // duration 1.5: the moment at 15 / 45
    setTargetZ(0.95f);
    // Contact is 15 frames in, and the layers chosen before last 45 frames, so the moment is at
    // 0.333 and 0.3 is still early. The check must use the duration from before this selection:
    // with the 3 s of the clip it is about to choose, the moment would be at 0.167 and already
    // past.
    update(0.3f);
    ASSERT_EQ(layers(), (std::vector<int32_t>{c})) << "before the moment the target still chooses";
    setTargetZ(0.35f);
    update(0.17f); // duration 3 now: the moment at 15 / 90
    EXPECT_EQ(layers(), (std::vector<int32_t>{c})) << "after the moment the layers stay";

    // Measured against the override (1 s: the moment at 0.5) instead of the clip's 3 s.
    controller->durationOverride = 1.0f;
    // A new command thaws the selection, since configure resets the play state.
    configure("{contactPosition = vec3(0, 0, 0.95), hand = 'right'}");
    update(0.0f);
    ASSERT_EQ(layers(), (std::vector<int32_t>{c}));
    EXPECT_EQ(channels.play.duration, 1.0f);
    setTargetZ(0.35f);
    // With the 1 s override the moment is at 15 / 30 = 0.5, so 0.4 may still choose. Measured
    // against clip c's 3 s it would be at 0.167 and the layers would have stayed.
    update(0.4f);
    EXPECT_EQ(layers(), (std::vector<int32_t>{b, a}));
    setTargetZ(0.95f);
    // Exactly at the moment the layers already stay, so the comparison includes the boundary.
    update(0.5f);
    EXPECT_EQ(layers(), (std::vector<int32_t>{b, a}));
}

TEST_F(ContactController, TheHandChoosesTheSetAndTheRecordHoldsTheStartPose)
{
    configure("{contactPosition = vec3(2, 0, 3.1), hand = 'Right'}"); // not exactly "right": the mirrored set
    // Set after configure, which resets the channels. The start pose recorded further down is this
    // position, so the controller takes it at the first update and not when the command is
    // initialised. Its second component is world z: a target at z 3.35 lies 0.35 ahead.
    channels.posePosition = {2.0f, 3.0f};
    update(0.0f);
    EXPECT_EQ(layers(), (std::vector<int32_t>{am}));
    configure("{contactPosition = vec3(2, 0, 3.35), hand = 'right', jointOffset = vec3(0, 0, 0.1)}");
    channels.posePosition = {2.0f, 3.0f};
    update(0.0f);
    // The offset moves every contact point 0.1 along z: 0.35 now lies between 0.3 and 0.6.
    EXPECT_EQ(layers(), (std::vector<int32_t>{b, a}));
    // The contact points move from 0.2 and 0.5 to 0.3 and 0.6, which puts the target a sixth of
    // the way up: 0.05 / 0.3. Without the offset the weight would be 0.5.
    EXPECT_NEAR(channels.play.contextWeights[0], (0.35f - 0.3f) / 0.3f, 1e-5f);
    EXPECT_EQ(channels.play.contactTarget.z, 3.35f);
    EXPECT_EQ(channels.play.contactStartPosePosition.x, 2.0f);
    EXPECT_EQ(channels.play.contactStartPosePosition.y, 3.0f);
    EXPECT_EQ(channels.play.contactStartPoseDirection.y, 1.0f);
}

TEST_F(ContactController, MissingRequiredKeysAreLuaErrors)
{
    // initCommand raises the error through Lua, so configure runs inside runProtected, which
    // returns the message. Each table leaves out one required key and has the other, so the
    // message can name just the missing one.
    EXPECT_NE(tvtest::runProtected(L, [&] { configure("{hand = 'right'}"); }).find("contact position must be provided!"), std::string::npos);
    EXPECT_NE(tvtest::runProtected(L, [&] { configure("{contactPosition = vec3(0, 0, 0)}"); }).find("A value for hand must be provided"), std::string::npos);
}

TEST_F(ContactController, ATargetThatIsNotFiniteIsALuaError)
{
    // In Lua 0 / 0 is a NaN and math.huge an infinity, so the two cases cover both kinds of value
    // that are not finite. The optional joint offset is checked like the required target.
    EXPECT_NE(tvtest::runProtected(L, [&] { configure("{contactPosition = vec3(0 / 0, 0, 0), hand = 'right'}"); })
                  .find("\"contactPosition\" is not a finite vector"),
              std::string::npos);
    EXPECT_NE(tvtest::runProtected(L, [&] {
                  configure("{contactPosition = vec3(0, 0, 0), jointOffset = vec3(0, math.huge, 0), hand = 'right'}");
              }).find("\"jointOffset\" is not a finite vector"),
              std::string::npos);
}

TEST_F(ContactController, ValuesByName)
{
    configure("{contactPosition = vec3(1, 2, 3), hand = 'right'}");
    EXPECT_EQ(*controller->getValue(channels, paString::fromCString("xTarget")), 1.0f);
    EXPECT_EQ(*controller->getValue(channels, paString::fromCString("yTarget")), 2.0f);
    // The play rate can be read by name straight after initCommand, before any update. An unknown
    // name gives null, so a caller must test the pointer before using it.
    EXPECT_EQ(*controller->getValue(channels, paString::fromCString("playrate")), 1.5f);
    EXPECT_EQ(controller->getValue(channels, paString::fromCString("speed")), nullptr);
}

TEST(TwoAxisBlender, TargetsInsideAndOutsideTheTriangulation)
{
    // Made with new and ended with drop because the blender counts its references; hold takes the
    // test's own.
    CTwoAxisContactBlender& blender =
        *new CTwoAxisContactBlender(0, paString::fromCString("hand"), paString::fromCString("hand"), 0, 2);
    blender.hold();
    blender.appendSample(0, sampleAt(10, {0.0f, 0.0f, 0.0f}));
    blender.appendSample(0, sampleAt(11, {1.0f, 0.0f, 0.0f}));
    blender.appendSample(0, sampleAt(12, {0.0f, 0.0f, 1.0f}));
    // An empty provider is enough, since the samples' joint positions are given by hand.
    CAnimationProvider provider;
    CBodyCommandParams params;
    params.animdriveRate = 1.0f;
    // The samples span a right triangle in the x-z plane. For (0.25, 0.25) clip 11 gets the x
    // share, clip 12 the z share and clip 10 the rest, 0.5. Targets outside it have no such exact
    // answer here, so for them the test asks for three clips with weights within [0, 1].
    const struct {
        vec3 target;
        float weights[3]; // of clips 10, 11, 12; negative: only clamped to [0, 1]
    } cases[] = {
        {{0.25f, 0.0f, 0.25f}, {0.5f, 0.25f, 0.25f}},
        {{5.0f, 0.0f, 5.0f}, {-1, -1, -1}},
        {{-3.0f, 0.0f, -2.0f}, {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.x);
        CBodyCommandPlayState play;
        CContactSelection out;
        blender.selectSamples(provider, out, {0.0f, 0.0f}, {0.0f, 1.0f}, c.target, 0, params, play,
                              {0.0f, 0.0f, 0.0f});
        for (int32_t k = 0; k < 3; ++k) {
            // Fatal because the clip number, less 10, indexes the expected weights below; a -1
            // would read before the array.
            ASSERT_GE(out.clips[k], 10);
            EXPECT_GE(out.weights[k], 0.0f);
            EXPECT_LE(out.weights[k], 1.0f);
            // The triangle's corners may come in any order, so the expected weight is looked up by
            // clip and not by slot.
            if (c.weights[0] >= 0.0f)
                EXPECT_NEAR(out.weights[k], c.weights[out.clips[k] - 10], 1e-5f);
        }
    }
    blender.drop();
}

TEST_F(ContactController, ScriptsSeeMirroredNamesSampleViewsAndTheOverride)
{
    luaPushObjectHandle(L, controller);
    lua_setglobal(L, "contact");
    // The script leaves `blender` global on purpose, because the second script below uses it
    // again. A set number that does not exist iterates over nothing instead of raising an error.
    ASSERT_EQ(tvtest::runLua(L, R"(
        local N = native
        local c = N.CContactAnimationController.fromBase(contact)
        assert(c and c:getName() == 'contact')
        c:addAnimation('swing_M', {}, {mirrorHands = true}, false)
        c:addAnimation('drive', {}, {mirrorHands = true}, false)
        c:addAnimation('cut_m', {}, {}, false)
        c:setDurationAnimation('c')
        -- The blender's samples are views: a selection's rewrite shows.
        blender = c:getContactBlender()
        count = 0
        for state, sample in blender:iterAnimationSamples(0) do
            count = count + 1
            assert(sample.jointPosition.y == 1)
        end
        assert(count == 3, count)
        for _, sample in blender:iterAnimationSamples(7) do error('no set 7') end
        blender:setContactTargetPosition(N.vec3(0, 0, 0.9))
    )"),
              "");
    // With mirrorHands the suffix is toggled: "swing_M" loses it, whatever its case, and "drive"
    // gains "_m". Without the option "cut_m" stays as written.
    EXPECT_STREQ(controller->getClipName(0).c_str(), "swing");
    EXPECT_STREQ(controller->getClipName(1).c_str(), "drive_m");
    EXPECT_STREQ(controller->getClipName(2).c_str(), "cut_m");
    // setDurationAnimation stores the named clip's length, here the 3 s of clip c, not the clip
    // itself.
    EXPECT_EQ(controller->durationOverride, 3.0f);
    // The override stands in for the command's target until it is cleared.
    configure("{contactPosition = vec3(0, 0, 0.1), hand = 'right'}");
    update(0.0f);
    // The command asks for z 0.1, which would choose clip a; getting clip c shows that the
    // script's 0.9 won.
    EXPECT_EQ(layers(), (std::vector<int32_t>{c}));
    // Iterating after an update shows what the selection left in the samples: ascending order
    // along z, and contact positions that were not filled in when the samples were appended.
    ASSERT_EQ(tvtest::runLua(L, R"(
        local seen = {}
        for _, sample in blender:iterAnimationSamples(0) do seen[#seen + 1] = sample.contactPosition.z end
        assert(math.abs(seen[1] - 0.2) < 1e-6 and seen[3] > 0.89, 'sorted and rewritten: ' .. table.concat(seen, ' '))
        blender:setContactTargetPosition(nil)
    )"),
              "");
    // With the override set to nil the command's own 0.1 counts again. It lies below the first
    // sample, so clip a plays alone.
    configure("{contactPosition = vec3(0, 0, 0.1), hand = 'right'}");
    update(0.0f);
    EXPECT_EQ(layers(), (std::vector<int32_t>{a}));
}

// Without a triangle (too few points, or all on one line) the sample
// nearest the target in the plane plays whole.
TEST(TwoAxisBlender, WithoutATriangleTheNearestSamplePlaysWhole)
{
    // Nearest is measured over both axes: from (1.9, 1.5) the squared distance to (2, 2) is 0.26
    // and to (1, 1) it is 1.06, so clip 12 plays. In the row with two points the target is far off
    // in z, but that part is equal for both and x decides.
    const struct {
        const char* what;
        std::vector<vec3> points; // clips 10, 11, ...
        vec3 target;
        int32_t nearest;
    } cases[] = {
        {"three on one line", {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}, {1.9f, 0, 1.5f}, 12},
        {"three on one line, the middle", {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}, {1.2f, 0, 0.8f}, 11},
        {"two points", {{0, 0, 0}, {1, 0, 0}}, {0.2f, 0, 3.0f}, 10},
        {"one point", {{4, 0, 4}}, {-9.0f, 0, 9.0f}, 10},
    };
    CAnimationProvider provider;
    CBodyCommandParams params;
    params.animdriveRate = 1.0f;
    for (const auto& c : cases) {
        // Each row gets a blender of its own, as samples stay in a blender until they are cleared.
        CTwoAxisContactBlender& blender =
            *new CTwoAxisContactBlender(0, paString::fromCString("hand"), paString::fromCString("hand"), 0, 2);
        blender.hold();
        for (size_t i = 0; i < c.points.size(); ++i)
            blender.appendSample(0, sampleAt(10 + int32_t(i), c.points[i]));
        CBodyCommandPlayState play;
        CContactSelection out;
        blender.selectSamples(provider, out, {0.0f, 0.0f}, {0.0f, 1.0f}, c.target, 0, params, play,
                              {0.0f, 0.0f, 0.0f});
        EXPECT_EQ(out.clips[0], c.nearest) << c.what;
        // Compared exactly, not within a tolerance: a single clip has to take the full weight,
        // with no rounding left from a blend.
        EXPECT_EQ(out.weights[0], 1.0f) << c.what;
        EXPECT_EQ(out.clips[1], -1) << c.what;
        blender.drop();
    }
}

// The triangulation kept between selections answers as a fresh one does,
// bit for bit, over 200 seeded targets inside and outside the hull; moving
// the points builds it again.
TEST(TwoAxisBlender, AKeptTriangulationAnswersAsAFreshOne)
{
    // A three by three grid with its middle column nudged, so that the points are not perfectly
    // regular and the choice of triangles does not hang on exact ties alone.
    const vec3 points[] = {{-0.4f, 1, 0.2f}, {0, 1, 0.21f}, {0.4f, 1, 0.2f},  {-0.4f, 1, 0.5f}, {0.05f, 1, 0.55f},
                           {0.4f, 1, 0.5f},  {-0.4f, 1, 0.8f}, {0, 1, 0.81f}, {0.4f, 1, 0.8f}};
    const auto make = [&points](float shift) {
        auto* b = new CTwoAxisContactBlender(0, paString::fromCString("hand"), paString::fromCString("hand"), 0, 2);
        b->hold();
        for (int32_t i = 0; i < 9; ++i)
            b->appendSample(0, sampleAt(10 + i, points[i] + vec3(shift, 0.0f, 0.0f)));
        return b;
    };
    CAnimationProvider provider;
    CBodyCommandParams params;
    params.animdriveRate = 1.0f;
    // Each selection gets a new play state and result, so the blender is the one thing that
    // carries anything from call to call. That is what the test compares.
    const auto select = [&](CTwoAxisContactBlender& b, const vec3& target, const vec2& pose) {
        CBodyCommandPlayState play;
        CContactSelection out;
        b.selectSamples(provider, out, pose, {0.0f, 1.0f}, target, 0, params, play, {0.0f, 0.0f, 0.0f});
        return out;
    };
    CTwoAxisContactBlender* kept = make(0.0f);
    uint32_t seed = 99u;
    const auto unit = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int32_t i = 0; i < 200; ++i) {
        // The targets cover x from -0.7 to 0.7 and z from 0 to 1.2, while the points reach about
        // 0.4 to each side and from 0.2 to 0.81, so they fall both inside and outside the hull.
        const vec3 target{unit() * 1.4f - 0.7f, 1.0f, unit() * 1.2f};
        // Every twentieth selection from another pose moves the points.
        const vec2 pose = i % 20 == 19 ? vec2(0.1f, 0.0f) : vec2(0.0f, 0.0f);
        CTwoAxisContactBlender* fresh = make(0.0f);
        // The kept blender's samples move at the end of round 99, so from round 100 on the fresh
        // one needs the same moved points to be comparable.
        if (i >= 100) {
            fresh->clearSamples();
            for (int32_t p = 0; p < 9; ++p)
                fresh->appendSample(0, sampleAt(10 + p, points[p] + vec3(0.15f, 0.0f, -0.1f * float(p % 2))));
        }
        // The kept blender must notice a change both ways: round 19 selects from another pose and
        // round 20 from the first one again. A triangulation left over from either would give
        // weights that differ from the fresh blender's.
        const CContactSelection a = select(*kept, target, pose);
        const CContactSelection b = select(*fresh, target, pose);
        fresh->drop();
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(a.clips[k], b.clips[k]) << i;
            // Comparing bytes is stricter than comparing floats, where 0 and -0 count as equal.
            EXPECT_EQ(std::memcmp(&a.weights[k], &b.weights[k], sizeof(float)), 0) << i;
        }
        // Half way the kept blender's samples move: its triangulation is built again.
        if (i == 99) {
            kept->clearSamples();
            // Every second point also moves by -0.1 in z, so the shape of the grid changes and not
            // just its place. A triangulation of the old shape would not fit it.
            for (int32_t p = 0; p < 9; ++p)
                kept->appendSample(0, sampleAt(10 + p, points[p] + vec3(0.15f, 0.0f, -0.1f * float(p % 2))));
        }
    }
    kept->drop();
}

TEST_F(ContactController, ScriptBuiltBlendersRefuseBadAxesAndSkipClipsTheyCannotSample)
{
    // Its own job manager: the death tests above fork without its worker.
    jobs = animtest::makeJobManager(1);
    luaPushObjectPointer(L, &g_CJobManagerClassInfo, jobs.get());
    lua_setglobal(L, "jobs");
    // The pose has no player animation, so finalize finds nothing to sample: it must leave the set
    // empty without an error, also when called twice. `two` is global so that the checks after the
    // script can fetch it.
    ASSERT_EQ(tvtest::runLua(L, R"(
        local N = native
        local pose = N.CAnimationPose() -- no player animation: nothing can be sampled
        local ok, err = pcall(N.COneAxisContactBlender.construct, 15, provider, 'hand', 'hand', jobs, pose, {'w'})
        assert(not ok and err:find('must be "x", "y" or "z"'), err)
        two = N.CTwoAxisContactBlender.construct(15, provider, 'hand', 'hand', jobs, pose, {'X', 'z'})
        assert(N.CTwoAxisContactBlender.fromBase(two) == two)
        assert(N.COneAxisContactBlender.fromBase(two) == nil)
        local set = N.CBodyAnimationControllerSet()
        local c = N.CContactAnimationController.construct('c', provider, set, two, {})
        c:addAnimation('a', {}, {}, false)
        c:finalize()
        c:finalize()
        local count = 0
        for _ in two:iterAnimationSamples(0) do count = count + 1 end
        assert(count == 0, count)
        assert(not pcall(c.setDurationAnimation, c, 'nosuchclip'))
    )"),
              "");
    auto* two = tvtest::globalObject<CTwoAxisContactBlender>(L, "two");
    ASSERT_NE(two, nullptr);
    // The axis letters are read without regard to case: 'X' gives 0 and 'z' gives 2, while 'w' is
    // refused in the script above.
    EXPECT_EQ(two->axis1, 0);
    EXPECT_EQ(two->axis2, 2);
}


// A stroke whose spine is turned about y by a fixed angle: the hand, below
// the spine, sweeps round it from clip to clip.
animblob::Clip strokeClip(const char* name, float radians)
{
    animblob::Clip c;
    c.name = name;
    c.duration = 1.0f;
    c.sampleRate = 30;
    // One key more than duration times rate, because both the first and the last moment have a
    // key: 1 s * 30 + 1.
    c.keyCount = 31;
    animblob::Channel turn;
    turn.node = "spine";
    turn.kind = animblob::Rotation;
    const quat q = quat::fromAxisRot(vec3(0.0f, 1.0f, 0.0f), radians);
    // Each key holds the same turn, so the hand's place does not depend on the frame at which the
    // blender samples the clip.
    for (int32_t k = 0; k < c.keyCount; ++k)
        turn.values.push_back({q.x, q.y, q.z, q.w});
    c.channels = {turn};
    return c;
}

// Here the samples come from playing real clips on a skeleton, unlike in the fixture above, where
// their joint positions are typed in. That needs a job manager, a loaded skeleton and a script
// state able to make a player animation.
class ContactSampling : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        jobs = animtest::makeJobManager(1);
        loadSkeleton(animtest::set({strokeClip("early", -0.5f), strokeClip("middle", 0.0f), strokeClip("late", 0.5f)},
                                   {{"worldroot", 7}, {"spine", 1}, {"hand", 1}}));
        L = tvtest::openLuaState(luaRegisterCJobManager,
                                 [](paLuaTableScope& scope) { animtest::registerAnimationScripting(scope); });
        luaPushObjectPointer(L, &g_CJobManagerClassInfo, jobs.get());
        lua_setglobal(L, "jobs");
        ASSERT_EQ(animtest::setPlayerScriptGlobals(L, provider.get(), set, root), "");
    }
    void TearDown() override
    {
        // The script's blender was built with the job manager, so the Lua state is closed first
        // and the manager destroyed last.
        tvtest::closeLuaState(L);
        animtest::NetworkScene::TearDown();
        jobs.reset();
    }

    std::unique_ptr<CJobManager> jobs;
    lua_State* L = nullptr;
};

TEST_F(ContactSampling, TheChosenClipsBringTheSampledJointOntoTheTarget)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        pose = CAnimationPose()
        pose:initialise(newPlayer("query"))
        blender = COneAxisContactBlender.construct(15, provider, 'hand', 'hand', jobs, pose, {'x'})
        contact = CContactAnimationController.construct('contact', provider, CBodyAnimationControllerSet(), blender, {})
        for _, clip in ipairs({'early', 'middle', 'late'}) do contact:addAnimation(clip, {}, {}, false) end
        contact:finalize()
    )"),
              "");
    auto* blender = tvtest::globalObject<COneAxisContactBlender>(L, "blender");
    ASSERT_NE(blender, nullptr);
    // Fatal, since the loop below reads samples 0 to 2.
    ASSERT_EQ(blender->getSampleCount(0), 3);
    EXPECT_EQ(blender->getSampleCount(1), 0) << "the clips have no mirrored twins";
    vec3 at[3];
    for (int32_t i = 0; i < 3; ++i)
        at[i] = blender->getSample(0, i).jointPosition;
    // If the hand did not move between the clips, the targets below would coincide and any weights
    // would reach them, so the test would prove nothing.
    EXPECT_GT(std::fabs(at[0].x - at[2].x), 0.1f) << "the spine's turn moves the hand";

    CBodyCommandParams params;
    params.animdriveRate = 1.0f;
    // One target on a sample, one half way between two, and one three quarters of the way from the
    // second to the third, all mixed from the sampled positions.
    const vec3 targets[] = {at[1], (at[0] + at[1]) * 0.5f, (at[1] * 0.25f + at[2] * 0.75f)};
    for (const vec3& target : targets) {
        SCOPED_TRACE(target.x);
        CBodyCommandPlayState play;
        CContactSelection out;
        // A player at the origin facing +z: the target is already in the start pose's frame.
        blender->selectSamples(*provider, out, {0.0f, 0.0f}, {0.0f, 1.0f}, target, 0, params, play,
                               {0.0f, 0.0f, 0.0f});
        // The chosen samples' contact points, weighed, meet the target along the
        // blender's axis (both turned alike by the mean angle).
        const float radians = blender->meanAngle / 57.29578f;
        // meanAngle is in degrees, and 57.29578 is 180 / pi. The contact points are already turned
        // by that angle, so the target's coordinate along the axis is taken in the same turned
        // frame: x * cos + z * sin.
        const float c = std::cos(radians), s = std::sin(radians);
        const float wanted = target.x * c + target.z * s;
        float reached = 0.0f, total = 0.0f;
        // Unused slots come last and hold -1, so the first one ends the sum.
        for (int32_t k = 0; k < 3 && out.clips[k] != -1; ++k) {
            // The selection names clips, not samples, so each weight finds its contact point
            // through the clip handle.
            for (int32_t i = 0; i < 3; ++i)
                if (blender->getSample(0, i).animationIndex == out.clips[k])
                    reached += out.weights[k] * blender->getSample(0, i).contactPosition.x;
            total += out.weights[k];
        }
        // If the weights did not add up to 1, the reached position could still match by chance for
        // one target.
        EXPECT_NEAR(total, 1.0f, 1e-5f);
        EXPECT_NEAR(reached, wanted, 1e-4f);
    }
}

// A two-axis blender triangulates at most nine samples of a set: a
// script's finalize of more is its error, naming the controller.
TEST_F(ContactSampling, ATwoAxisSetOfMoreThanNineSamplesIsALuaError)
{
    // The set has three clips, so the loop uses each of them three times to make nine samples.
    // `nine` is set after the first finalize; it stays unset if nine samples are already refused.
    // The tenth sample then makes the second finalize fail.
    const std::string error = tvtest::runLua(L, R"(
        pose = CAnimationPose()
        pose:initialise(newPlayer("query"))
        local two = CTwoAxisContactBlender.construct(15, provider, 'hand', 'hand', jobs, pose, {'x', 'z'})
        local contact = CContactAnimationController.construct('wide', provider, CBodyAnimationControllerSet(), two, {})
        for i = 1, 9 do contact:addAnimation(({'early', 'middle', 'late'})[i % 3 + 1], {}, {}, false) end
        contact:finalize()
        nine = true
        contact:addAnimation('late', {}, {}, false)
        contact:finalize()
    )");
    // Shows that the error came from the tenth sample: nine is still an accepted count.
    EXPECT_TRUE(tvtest::globalBoolean(L, "nine")) << error;
    EXPECT_NE(error.find("wide: 10 samples in set 0, more than the two-axis blender's 9"), std::string::npos)
        << error;
}

} // namespace
