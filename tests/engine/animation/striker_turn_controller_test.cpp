// The striker turn controller: clips filed by turn angle in two rows (the
// "_m" twins mirrored), the turn angle and row of a command, the nearest
// bucket with the wrap-round scan, the reported target facing, the default
// cross-fade, the clip map's bound and the required keys.
#include "engine/animation/controllers/CStrikerTurnAnimationController.h"
#include "tests/engine/animation/body_controllers_fixture.h"

namespace {

using animtest::Command;
using animtest::driveClip;

class StrikerTurnController : public animtest::BodyControllerScene {
protected:
    void SetUp() override
    {
        BodyControllerScene::SetUp();
        std::vector<animblob::Clip> clips = {driveClip("t90", 1.0f, {0, 0, 0}), driveClip("t90_m", 1.0f, {0, 0, 0}),
                                             driveClip("t180", 1.0f, {0, 0, 0}), driveClip("t180_m", 0.5f, {0, 0, 0}),
                                             driveClip("t135", 1.0f, {0, 0, 0})};
        for (int i = 0; i < 10; ++i)
            for (const char* twin : {"", "_m"})
                clips.push_back(driveClip("c" + std::to_string(i) + twin, 1.0f, {0, 0, 0}));
        start(std::move(clips));
        turn = make<CStrikerTurnAnimationController>(&g_CStrikerTurnAnimationControllerClassInfo, R"lua(
            ctl = CStrikerTurnAnimationController.construct("turner", provider, CBodyAnimationControllerSet(), {})
            ctl:addAnimation("t90", {rotationAngle = 90}, {})
            ctl:addAnimation("t180", {rotationAngle = 180})
        )lua");
        ASSERT_NE(turn, nullptr);
    }
    Command command(const char* target, const char* hand, const char* pose = "vec2(0, 1)")
    {
        return configure(*turn,
                         std::string("{targetFacing = ") + target + ", poseDirection = " + pose + ", hand = '" + hand +
                             "'}");
    }

    CStrikerTurnAnimationController* turn = nullptr;
};

TEST_F(StrikerTurnController, ClipsAndTwinsAreFiledByAngle)
{
    EXPECT_EQ(turn->clipAt(0, 6), handle("t90"));
    EXPECT_EQ(turn->clipAt(1, 2), handle("t90_m"));
    EXPECT_EQ(turn->clipAt(0, 8), handle("t180"));
    EXPECT_EQ(turn->clipAt(1, 0), handle("t180_m"));
    EXPECT_EQ(turn->clipAt(0, 4), -1);
}

TEST_F(StrikerTurnController, AngleRowBucketAndFacingTable)
{
    using cl = CStrikerTurnAnimationController;
    struct Case {
        const char* target;
        const char* hand;
        float angle;
        float row;
        const char* clip;
        vec2 facing; // the pose (0, 1) turned by the played clip's bucket
    };
    const Case cases[] = {
        {"vec2(1, 0)", "right", -90.0f, 0.0f, "t90", {-1, 0}},    // buckets 2 to 5 empty: scan on to 6
        {"vec2(-1, 0)", "right", 90.0f, 0.0f, "t90", {-1, 0}},    // filed at 90
        {"vec2(1, 0)", "left", -90.0f, 1.0f, "t90_m", {1, 0}},    // its twin, filed at -90
        {"vec2(-1, 0)", "Right", 90.0f, 1.0f, "t180_m", {0, -1}}, // letter case counts; 6, 7, 8 empty: wraps to 0
        {"vec2(0, 1)", "", 0.0f, 1.0f, "t180_m", {0, -1}},
        {"vec2(0, 2)", "right", 0.0f, 0.0f, "t90", {-1, 0}}, // no unit length needed; 4, 5 empty
    };
    for (const Case& c : cases) {
        Command k = command(c.target, c.hand);
        EXPECT_NEAR(paControllerTables::value(k.channels, cl::kTurnAngleValue), c.angle, 1e-3f) << c.target;
        EXPECT_EQ(paControllerTables::value(k.channels, cl::kRowValue), c.row) << c.hand;
        select(*turn, k);
        EXPECT_EQ(k.channels.play.contextHandles[0], handle(c.clip)) << c.target << " " << c.hand;
        vec2 facing{9, 9};
        turn->updateControllerVector(k.params, k.channels, k.channels.play, &facing);
        EXPECT_NEAR(facing.x, c.facing.x, 1e-5f) << c.target << " " << c.hand;
        EXPECT_NEAR(facing.y, c.facing.y, 1e-5f) << c.target << " " << c.hand;
    }
}

TEST_F(StrikerTurnController, NearestBucketTiesGoUpward)
{
    // A turn of 100 degrees plays the clip at 90; 112.5 lies between 90 and
    // 135 and goes to 135.
    ASSERT_EQ(tvtest::runLua(L, "ctl2 = CStrikerTurnAnimationController.construct('b', provider, nil, {}) "
                                "ctl2:addAnimation('t90', {rotationAngle = 90}) "
                                "ctl2:addAnimation('t135', {rotationAngle = 135})"),
              "");
    lua_getglobal(L, "ctl2");
    auto* c = static_cast<CStrikerTurnAnimationController*>(
        luaToClassInstance(L, &g_CStrikerTurnAnimationControllerClassInfo, -1));
    lua_settop(L, 0);
    const struct {
        float degrees;
        const char* clip;
    } cases[] = {{100.0f, "t90"}, {112.5f, "t135"}, {112.0f, "t90"}};
    for (const auto& t : cases) {
        vec2 target;
        rotateVec2Degrees(&target, {0, 1}, t.degrees);
        Command k = configure(*c, "{targetFacing = vec2(" + std::to_string(target.x) + ", " +
                                      std::to_string(target.y) + "), poseDirection = vec2(0, 1), hand = 'right'}");
        paControllerTables::value(k.channels, CStrikerTurnAnimationController::kTurnAngleValue) = t.degrees;
        select(*c, k);
        EXPECT_EQ(k.channels.play.contextHandles[0], handle(t.clip)) << t.degrees;
    }
}

TEST_F(StrikerTurnController, PlaysAtTheParamsRatesAndFadesAtFivePerSecond)
{
    Command k = command("vec2(-1, 0)", "right");
    k.params.playrate = 1.25f;
    k.params.animdriveRate = 0.5f;
    select(*turn, k);
    EXPECT_EQ(k.channels.play.playRate, 1.25f);
    EXPECT_EQ(k.channels.play.motionScale, 0.5f);
    EXPECT_FLOAT_EQ(k.channels.play.duration, 1.0f);
    // The hand changes under the command: the twin is pushed above and fades in.
    paControllerTables::value(k.channels, CStrikerTurnAnimationController::kRowValue) = 1.0f;
    paControllerTables::value(k.channels, CStrikerTurnAnimationController::kTurnAngleValue) = 180.0f;
    select(*turn, k);
    EXPECT_EQ(k.channels.play.contextHandles[0], handle("t180_m"));
    EXPECT_FLOAT_EQ(k.channels.play.duration, 1.0f) << "the new layer at blend 0";
    turn->advance(0.1f, k.params, k.channels, k.channels.play);
    EXPECT_FLOAT_EQ(k.channels.play.contextWeights[0], 0.5f);
    select(*turn, k);
    EXPECT_FLOAT_EQ(k.channels.play.duration, 0.75f);
}

TEST_F(StrikerTurnController, AnglesOutsideAHalfTurnAreLuaErrorsAndTheMapHoldsEighteenClips)
{
    const struct {
        const char* code;
        const char* error;
    } refused[] = {
        {"ctl:addAnimation('t135', {rotationAngle = 181})", "t135: rotationAngle 181 outside -180 to 180"},
        {"ctl:addAnimation('t135', {rotationAngle = -225})", "t135: rotationAngle -225 outside -180 to 180"},
        {"ctl:addAnimation('nosuch', {rotationAngle = 100000})", "nosuch: rotationAngle 100000 outside -180 to 180"},
    };
    for (const auto& c : refused)
        EXPECT_NE(tvtest::runLua(L, c.code).find(c.error), std::string::npos) << c.code;
    for (int32_t bucket = 0; bucket < paControllerLayers::kBucketCount; ++bucket)
        EXPECT_NE(turn->clipAt(0, bucket), handle("t135")) << "nothing was filed at bucket " << bucket;
    // Eight new twins file sixteen clips, adding them again is no new entry,
    // and clips the provider lacks hold one shared entry: a ninth pair is
    // the nineteenth entry, refused with a Lua error.
    const std::string error = tvtest::runLua(L, R"lua(
        local many = CStrikerTurnAnimationController.construct('many', provider, nil, {})
        many:addAnimation('nosuch', {rotationAngle = 0})
        many:addAnimation('nosuch2', {rotationAngle = 0})
        for i = 0, 7 do many:addAnimation('c' .. i, {rotationAngle = i * 10}) end
        for i = 0, 7 do many:addAnimation('c' .. i, {rotationAngle = 0}) end
        ok = true
        many:addAnimation('c8', {rotationAngle = 0})
    )lua");
    EXPECT_TRUE(tvtest::globalBoolean(L, "ok")) << error;
    EXPECT_NE(error.find("many: more than 18 clips"), std::string::npos) << error;
}

TEST_F(StrikerTurnController, RequiredKeysAreLuaErrorsWithTheirMessages)
{
    const struct {
        const char* table;
        const char* message;
    } cases[] = {
        {"{poseDirection = vec2(0, 1), hand = 'right'}", "A target facing must be provided."},
        {"{targetFacing = vec2(0, 1), hand = 'right'}", "Pose direction must be provided."},
        {"{targetFacing = vec2(0, 1), poseDirection = vec2(0, 1)}", "A value for hand must be provided, either the "
                                                                    "hand that the ball is in, or the hand that the "
                                                                    "bat is in."},
    };
    for (const auto& c : cases)
        EXPECT_NE(tvtest::runProtected(L, [&] { configure(*turn, c.table); }).find(c.message), std::string::npos) << c.table;
    EXPECT_NE(tvtest::runLua(L, "ctl:addAnimation('t90', {})").find("t90: rotationAngle required"), std::string::npos);
}

} // namespace

namespace {

// A script builds the controller into a player's controller set and plays a
// command by its name with the command's table: the player's step selects
// the clip, and the command reports the played clip's facing.
TEST_F(StrikerTurnController, APlayerPlaysItFromAScript)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local set = CBodyAnimationControllerSet()
        set:addBodyAnimationController("strikerTurn", ctl)
        local a = CPlayerAnimation()
        local classes = CJointClassSet()
        classes:registerJointClass(skeleton, "arm")
        a:initialise("p1", sceneNode, vec2(0, 0), vec2(0, 1), provider, nil, nil, set, classes, 1.0)
        local c = a:createBodyCommand("strikerTurn",
            {targetFacing = vec2(-1, 0), poseDirection = vec2(0, 1), hand = "right"})
        a:playBodyCommand(c)
        a:update(1/30, Time.FromSeconds(1))
        a:update(1/30, Time.FromSeconds(1 + 1/30))
        local names = {c:getPlayingAnimationNames(provider)}
        assert(#names == 1 and names[1] == "t90", tostring(names[1]))
        a:dispose()
    )lua"),
              "");
}

} // namespace
