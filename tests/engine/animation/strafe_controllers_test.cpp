// The directional controllers: the bucket of the pose-to-drive angle, rows by
// gait and speed, the play rate and the clamped motion scale, the drive
// direction from an angle, the strafe batter's hand rows, the start tables'
// given speeds, the turn's switch from its in to its out table and its
// default cross-fade, the walk stop's wrap-round scan, the start face's
// reported facing, and the required keys.
#include "engine/animation/controllers/CStrafeBodyAnimationControllers.h"
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "tests/engine/animation/body_controllers_fixture.h"

namespace {

using animtest::Command;
using animtest::driveClip;
namespace ct = paControllerTables;

// Builds one controller of each directional kind in Lua over clips whose root travel is known, and
// hands them to the tests by global name. Tests look at the filed grids directly, or configure a
// command from a table and then select clips from it. Buckets are 45 degrees wide and start at
// -180, so an angle lands in (angle + 180) / 45: -90 in bucket 2, 0 in bucket 4 and 90 in bucket
// 6.
class StrafeControllers : public animtest::BodyControllerScene {
protected:
    void SetUp() override
    {
        BodyControllerScene::SetUp();
        // The last argument is the distance the root travels, so over one second it is also the
        // drive speed: 1.5 for the walks and 4 for the runs. The start, turn and stop clips do not
        // travel, so any speed found for them must have been given by the script. The mirrored
        // sb_m is twice as long as sb.
        std::vector<animblob::Clip> clips = {driveClip("walk_f", 1.0f, {0, 0, 1.5f}), driveClip("walk_r", 1.0f, {1.5f, 0, 0}),
               driveClip("run_f", 1.0f, {0, 0, 4.0f}), driveClip("sb", 1.0f, {0, 0, 1}),
               driveClip("sb_m", 2.0f, {0, 0, 1}), driveClip("ss_walk_l", 1.0f, {0, 0, 0}),
               driveClip("ss_run_l", 1.0f, {0, 0, 0}), driveClip("st_walk", 1.0f, {0, 0, 1.5f}),
               driveClip("st_run", 1.0f, {0, 0, 4.0f}), driveClip("turn_walk_l", 1.0f, {0, 0, 0}),
               driveClip("turn_run_l", 1.0f, {0, 0, 0}), driveClip("stop90", 1.0f, {0, 0, 0})};
        // Enough clips to fill any table.
        for (int32_t i = 0; i < 37; ++i)
            clips.push_back(driveClip("x" + std::to_string(i), 1.0f, {0, 0, 1}));
        // The clips must be loaded before the script runs, because adding a clip looks up its name
        // and, for the strafe kinds, measures its drive speed.
        start(std::move(clips));
        // Adding an unknown clip, or one whose gait is not in the list, is no error and adds no
        // row: the strafe grid still ends with the two rows walk and run. A clip without an angle
        // is filed at 0. The batter is given only sb; its mirrored twin sb_m is found and filed
        // along with it. The globals also keep the controllers alive for the tests.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            gaits = {gaits = {"walk", "run"}}
            strafe = CStrafeBodyAnimationController.construct("strafe", provider, nil,
                {animDriveNodeName = "root", angleGranularity = 45})
            strafe:addAnimation("walk_f", {gait = "walk"}, gaits)
            strafe:addAnimation("walk_r", {gait = "walk", angle = -90}, gaits)
            strafe:addAnimation("run_f", {gait = "run"}, gaits)
            strafe:addAnimation("nosuch", {gait = "walk"}, gaits)
            strafe:addAnimation("sb", {gait = "hop"}, gaits)
            batter = CStrafeBatterBodyAnimationController.construct("batter", provider, nil,
                {animDriveNodeName = "root", angleGranularity = 45})
            batter:addAnimation("sb", {rightAngle = -90, leftAngle = 90})
            startc = CStrafeStartBodyAnimationController.construct("start", provider, nil, {})
            startc:addAnimation("ss_walk_l", {outspeed = 2, angle = -90}, gaits)
            startc:addAnimation("ss_run_l", {outspeed = 5, angle = -90}, gaits)
            face = CStartFaceBodyAnimationController.construct("face", provider, nil, {})
            face:addAnimation("ss_run_l", {outspeed = 5, angle = 135}, gaits)
            side = CStrafeTurnBodyAnimationController.construct("side", provider, nil, {animDriveNodeName = "root"})
            side:addAnimation("st_walk", nil, gaits)
            side:addAnimation("st_run", {}, gaits)
            turn = CTurnBodyAnimationController.construct("turn", provider, nil, {})
            turn:addAnimation("turn_walk_l", {inspeed = 1, outspeed = 1, angle = -90}, gaits)
            turn:addAnimation("turn_run_l", {inspeed = 5, outspeed = 5, angle = -90}, gaits)
            stop = CWalkStopBodyAnimationController.construct("stop", provider, nil, {})
            stop:addAnimation("stop90", {angle = 90})
        )lua"),
                  "");
    }
    // Fetches a controller the script left in a global. The reference is good as long as that
    // global refers to the object, and info must be the class the script built it with.
    template <class C>
    C& get(const char* global, const paLuaClassInfo* info)
    {
        lua_getglobal(L, global);
        C* c = static_cast<C*>(luaToClassInstance(L, info, -1));
        // This clears the whole stack, not just the pushed value, so nothing that is still needed
        // may be on it when get() is called.
        lua_settop(L, 0);
        // An ASSERT cannot be used in a function that returns a value, so a wrong name is reported
        // here and the null is then still dereferenced.
        EXPECT_NE(c, nullptr) << global;
        return *c;
    }
    CStrafeBodyAnimationController& strafe()
    {
        // The global is looked up on each call, so repeated calls give the same object, with
        // whatever clips it has by then.
        return get<CStrafeBodyAnimationController>("strafe", &g_CStrafeBodyAnimationControllerClassInfo);
    }
};

TEST_F(StrafeControllers, TheStrafeFilesByGaitAndAngle)
{
    // Rows follow the order of the gaits list, walk then run, and columns are the angle buckets.
    // The row speeds are measured from the clips, 1.5 / 1 s and 4 / 1 s, as the script gives none
    // for this controller.
    const auto& grid = strafe().getGrid();
    EXPECT_EQ(grid.rowCount, 2);
    EXPECT_EQ(grid.clips[0][4], handle("walk_f"));
    EXPECT_EQ(grid.clips[0][2], handle("walk_r"));
    EXPECT_EQ(grid.clips[1][4], handle("run_f"));
    EXPECT_FLOAT_EQ(grid.speeds[0], 1.5f);
    EXPECT_FLOAT_EQ(grid.speeds[1], 4.0f);
    EXPECT_EQ(strafe().getAngleGranularity(), 45.0f);
}

TEST_F(StrafeControllers, StrafeSelectionTable)
{
    struct Case {
        const char* table;
        float animdriveRate;
        const char* clip;
        float playRate;
        float motionScale;
    };
    // The row is the one whose speed is nearest the command's, and the play rate makes up the
    // difference: 1.6 on the 1.5 row gives 1.6 / 1.5. An empty bucket is passed over going upwards
    // and round the end, not to the nearer side: from bucket 6 in the walk row the scan reaches 2
    // before 4, so walk_r plays although walk_f is fewer buckets away.
    const Case cases[] = {
        // Pose (0, 1) driven along (1, 0) turns -90: bucket 2.
        {"{speed = 1.5, animDriveDirection = vec2(1, 0)}", 1.0f, "walk_r", 1.0f, 1.0f},
        {"{speed = 1.6, animDriveDirection = vec2(0, 1)}", 1.0f, "walk_f", 1.6f / 1.5f, 1.0f},
        // 3 is nearer 4 than 1.5; 3 / 4 is raised to the lower limit.
        {"{speed = 3, animDriveDirection = vec2(0, 1)}", 1.0f, "run_f", 0.8f, 1.0f},
        // (-1, 0) is bucket 6; the run row's scan wraps round to bucket 4.
        {"{speed = 4, animDriveDirection = vec2(-1, 0)}", 1.0f, "run_f", 1.0f, 1.0f},
        // The play rate uses the params' rate; the motion scale stops at 3.
        {"{speed = 20, animDriveDirection = vec2(0, 1)}", 5.0f, "run_f", 1.0f, 3.0f},
        // No direction given: angle 90 turns the pose (0, 1) to (-1, 0),
        // bucket 6, whose scan wraps round to bucket 2.
        {"{speed = 1.5, angle = 90, poseDirection = vec2(0, 1)}", 1.0f, "walk_r", 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Command k = configure(strafe(), c.table);
        // The rate is not part of the table; it is set in the parameters after configuring and
        // before selecting, which is when it is used.
        k.params.animdriveRate = c.animdriveRate;
        select(strafe(), k);
        EXPECT_EQ(k.channels.play.contextHandles[0], handle(c.clip)) << c.table;
        EXPECT_FLOAT_EQ(k.channels.play.playRate, c.playRate) << c.table;
        EXPECT_FLOAT_EQ(k.channels.play.motionScale, c.motionScale) << c.table;
        EXPECT_FLOAT_EQ(k.channels.play.duration, 1.0f) << c.table;
    }
}

TEST_F(StrafeControllers, DriveDirectionFromAnAngleAndTheVelocity)
{
    // The pose is turned by the angle, counter-clockwise: (1, 0) turned by 90 gives (0, 1). The
    // velocity is that direction times the speed, so (0, 2).
    Command k = configure(strafe(), "{speed = 2, angle = 90, poseDirection = vec2(1, 0)}");
    const vec2 d = paControllerLayers::animDriveDirection(k.channels);
    EXPECT_NEAR(d.x, 0.0f, 1e-6f);
    EXPECT_NEAR(d.y, 1.0f, 1e-6f);
    strafe().updateVelocity(k.params, k.channels, k.channels.play);
    EXPECT_NEAR(k.channels.play.velocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(k.channels.play.velocity.y, 2.0f, 1e-6f);
    // An explicit direction wins over the angle.
    Command e = configure(strafe(), "{speed = 2, angle = 90, poseDirection = vec2(1, 0), "
                                    "animDriveDirection = vec2(0, -1)}");
    // The angle alone would again give (0, 1), so a y of -1 can only come from the explicit
    // direction.
    EXPECT_EQ(paControllerLayers::animDriveDirection(e.channels).y, -1.0f);
}

TEST_F(StrafeControllers, TheOthersSelectionTable)
{
    auto& batter = get<CStrafeBatterBodyAnimationController>("batter",
                                                              &g_CStrafeBatterBodyAnimationControllerClassInfo);
    auto& start = get<CStrafeStartBodyAnimationController>("startc", &g_CStrafeStartBodyAnimationControllerClassInfo);
    auto& side = get<CStrafeTurnBodyAnimationController>("side", &g_CStrafeTurnBodyAnimationControllerClassInfo);
    auto& stop = get<CWalkStopBodyAnimationController>("stop", &g_CWalkStopBodyAnimationControllerClassInfo);
    struct Case {
        CBodyAnimationController* controller;
        const char* table;
        const char* clip; // null: nothing plays
    };
    // The pose is (0, 1) unless the table gives one, so a drive along (1, 0) asks for bucket 2.
    // The left-hand row has its clip at 90, bucket 6, and still plays through the scan. In the
    // start and side rows the nearest speed decides: 2.1 is nearest 2, 4.5 nearest 5, and 3.5
    // nearest the measured 4. The stop has a single clip at 90, which is found from any direction.
    const Case cases[] = {
        {&batter, "{handedness = 0, animDriveDirection = vec2(1, 0)}", "sb"},
        {&batter, "{handedness = 1, animDriveDirection = vec2(1, 0)}", "sb_m"},
        {&start, "{outspeed = 2.1, animDriveDirection = vec2(1, 0)}", "ss_walk_l"},
        {&start, "{outspeed = 4.5, animDriveDirection = vec2(0, -1)}", "ss_run_l"},
        {&side, "{outspeed = 1}", "st_walk"},
        {&side, "{outspeed = 3.5}", "st_run"},
        {&stop, "{animDriveDirection = vec2(1, 0)}", "stop90"},
        {&stop, "{animDriveDirection = vec2(0, -1)}", "stop90"},
        {&stop, "{animDriveDirection = vec2(-1, 0)}", "stop90"},
    };
    for (const Case& c : cases) {
        Command k = configure(*c.controller, c.table);
        // The rate is set to something other than 1 so that the check below shows it being passed
        // on unchanged; the batter is left out of that check.
        k.params.playrate = 1.5f;
        select(*c.controller, k);
        EXPECT_EQ(k.channels.play.contextHandles[0], c.clip ? handle(c.clip) : -1) << c.table;
        if (c.controller != &batter)
            EXPECT_EQ(k.channels.play.playRate, 1.5f) << c.table;
    }
    // The clip itself does not travel, so 5 cannot have been measured. The side controller is the
    // opposite case: its script gives no speed, and the 4 comes from the travel of st_run.
    EXPECT_FLOAT_EQ(start.getGrid().speeds[1], 5.0f) << "the given outspeed";
    EXPECT_FLOAT_EQ(side.getGrid().speeds[1], 4.0f) << "the clip's drive speed";
}

TEST_F(StrafeControllers, TurnSwitchesTablesAtTheThresholdAndFadesInPointFourSeconds)
{
    auto& turn = get<CTurnBodyAnimationController>("turn", &g_CTurnBodyAnimationControllerClassInfo);
    EXPECT_EQ(turn.getSwitchThreshold(), 0.5f);
    // The rate is the inverse of the fade time, 1 / 0.4 s = 2.5 a second.
    EXPECT_FLOAT_EQ(turn.getBlendRate(), 2.5f);
    // The in and out speeds are far apart, so the two tables give different clips: 1 picks the
    // walking turn from the in table and 5 the running turn from the out table.
    Command k = configure(turn, "{inspeed = 1, outspeed = 5, animDriveDirection = vec2(1, 0)}");
    select(turn, k);
    EXPECT_EQ(k.channels.play.contextHandles[0], handle("turn_walk_l"));
    // The fraction is set by hand in place of playing the clip. Just under the threshold a further
    // select must not add a layer; at exactly 0.5 the switch happens, so the bound belongs to the
    // out table.
    k.channels.play.fraction = 0.49f;
    select(turn, k);
    EXPECT_EQ(k.channels.play.contextCount, 1);
    k.channels.play.fraction = 0.5f;
    select(turn, k);
    // The new clip is pushed in front, so layer 0 is the one fading in and the old clip stays
    // behind it at 1 until the fade is done.
    EXPECT_EQ(k.channels.play.contextHandles[0], handle("turn_run_l"));
    EXPECT_EQ(k.channels.play.contextHandles[1], handle("turn_walk_l"));
    // Each call adds 0.2 * 2.5 = 0.5 to the new layer's weight. The second brings it to 1, where
    // the old layer is no longer seen and is dropped.
    turn.advance(0.2f, k.params, k.channels, k.channels.play);
    EXPECT_FLOAT_EQ(k.channels.play.contextWeights[0], 0.5f);
    turn.advance(0.2f, k.params, k.channels, k.channels.play);
    EXPECT_EQ(k.channels.play.contextCount, 1) << "faded in after 0.4 s";
}

TEST_F(StrafeControllers, StartFaceReportsTheFacingOfItsClipsBucket)
{
    auto& face = get<CStartFaceBodyAnimationController>("face", &g_CStartFaceBodyAnimationControllerClassInfo);
    // The turn angle is kept among the command's values, apart from the drive direction, and is
    // read back here from its slot.
    Command k = configure(face, "{outspeed = 5, turnangle = 135, animDriveDirection = vec2(0, 1)}");
    EXPECT_EQ(ct::value(k.channels, kStrafeSecondValue), 135.0f);
    // No anim unit registered: nothing is selected, and the facing stays.
    select(face, k);
    EXPECT_EQ(k.channels.play.contextHandles[0], -1);
    // The odd start value shows that the vector is written even when no clip plays: it becomes the
    // pose direction, (0, 1).
    vec2 facing{9, 9};
    face.updateControllerVector(k.params, k.channels, k.channels.play, &facing);
    EXPECT_EQ(facing.x, 0.0f);
    EXPECT_EQ(facing.y, 1.0f);
    // The layer is pushed by hand because select has nothing to choose from without an anim unit.
    // The controller then finds the clip's own place in its grid, filed at 135, and turns the pose
    // by that angle.
    paControllerLayers::pushLayer(k.channels.play, handle("ss_run_l"));
    face.updateControllerVector(k.params, k.channels, k.channels.play, &facing);
    const vec2 turned = rotateByAngle2(vec2{0, 1}, 135.0f);
    EXPECT_NEAR(facing.x, turned.x, 1e-6f);
    EXPECT_NEAR(facing.y, turned.y, 1e-6f);
}

TEST_F(StrafeControllers, RequiredKeysAreLuaErrorsWithTheirMessages)
{
    // A message starts with the clip's name when one of the clip's own keys is missing, and with
    // the controller's name when the construction table or the gaits list is at fault. Each row
    // leaves out one key or list that its call needs, so the text shows which check stopped it.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"CStrafeBodyAnimationController.construct('s', provider, nil, {angleGranularity = 1})",
         "s: Missing animDriveNodeName"},
        {"CStrafeBatterBodyAnimationController.construct('b', provider, nil, {animDriveNodeName = 'root'})",
         "b: Missing angleGranularity"},
        {"CStrafeTurnBodyAnimationController.construct('t', provider, nil, {})", "t: missing animDriveNodeName"},
        {"strafe:addAnimation('walk_f', {}, gaits)", "walk_f: gait required"},
        {"strafe:addAnimation('walk_f', {gait = 'walk'}, {})", "strafe: gaits required"},
        {"startc:addAnimation('ss_walk_l', {}, gaits)", "ss_walk_l: outspeed required"},
        {"face:addAnimation('ss_walk_l', {angle = 0}, {})", "face: gaits required"},
        {"side:addAnimation('st_walk', {}, {})", "side: gaits required"},
        {"turn:addAnimation('turn_walk_l', {outspeed = 1, angle = 0}, gaits)", "turn_walk_l: inspeed required"},
        {"turn:addAnimation('turn_walk_l', {inspeed = 1, angle = 0}, gaits)", "turn_walk_l: outspeed required"},
        {"turn:addAnimation('turn_walk_l', {inspeed = 1, outspeed = 1}, gaits)", "turn_walk_l: angle required"},
    };
    for (const auto& c : cases)
        EXPECT_NE(tvtest::runLua(L, c.script).find(c.message), std::string::npos) << c.script;

    auto& batter = get<CStrafeBatterBodyAnimationController>("batter",
                                                              &g_CStrafeBatterBodyAnimationControllerClassInfo);
    auto& start = get<CStrafeStartBodyAnimationController>("startc", &g_CStrafeStartBodyAnimationControllerClassInfo);
    auto& face = get<CStartFaceBodyAnimationController>("face", &g_CStartFaceBodyAnimationControllerClassInfo);
    auto& side = get<CStrafeTurnBodyAnimationController>("side", &g_CStrafeTurnBodyAnimationControllerClassInfo);
    auto& turn = get<CTurnBodyAnimationController>("turn", &g_CTurnBodyAnimationControllerClassInfo);
    auto& stop = get<CWalkStopBodyAnimationController>("stop", &g_CWalkStopBodyAnimationControllerClassInfo);
    // These are keys of the command's table, checked when it is configured, so no select is
    // needed. Where a kind needs several, its rows supply the others so that the named key is the
    // one missing.
    const struct {
        CBodyAnimationController* controller;
        const char* table;
        const char* message;
    } commands[] = {
        {&strafe(), "{}", "strafe: speed required"},
        {&batter, "{}", "batter: handedness required"},
        {&start, "{animDriveDirection = vec2(0, 1)}", "start: outspeed required"},
        {&start, "{outspeed = 1}", "start: animDriveDirection required"},
        {&face, "{outspeed = 1, animDriveDirection = vec2(0, 1)}", "face: turnangle required"},
        {&side, "{}", "side: outspeed required"},
        {&turn, "{outspeed = 1, animDriveDirection = vec2(0, 1)}", "turn: inspeed required"},
        {&stop, "{}", "stop: animDriveDirection required"},
    };
    for (const auto& c : commands)
        EXPECT_NE(tvtest::runProtected(L, [&] { configure(*c.controller, c.table); }).find(c.message), std::string::npos) << c.table;
}

} // namespace

namespace {

// The start face plays, of its anim unit's motions with the key nearest the
// turn angle, the one whose speed value is nearest the outspeed.
TEST_F(StrafeControllers, StartFaceSelectsFromItsAnimUnit)
{
    using animblob::UnitEntry;
    // In each entry the number after the name is the angle key, and the last two are the motion's
    // place in the motion set and its speed value. The places 0, 1 and 2 must match the order of
    // the names written below.
    const std::vector<uint8_t> unitBytes = animblob::writeUnits(
        {{"StartFace",
          {UnitEntry{"ss_walk_l", 90, 0, 0, 0, 0, 2.0f}, UnitEntry{"ss_run_l", 90, 0, 0, 0, 1, 5.0f},
           UnitEntry{"walk_f", 0, 0, 0, 0, 2, 1.0f}}}});
    const std::vector<uint8_t> motionBytes =
        animblob::writeMotionSet({{"ss_walk_l"}, {"ss_run_l"}, {"walk_f"}});
    // Both byte vectors stay in scope for as long as the face controller has these pointers
    // registered.
    const CAnimUnits* units = CAnimUnits::fromBlob(unitBytes.data(), uint32_t(unitBytes.size()));
    const CMotionSet* motions = CMotionSet::fromBlob(motionBytes.data(), uint32_t(motionBytes.size()));
    ASSERT_NE(units, nullptr);
    ASSERT_NE(motions, nullptr);
    auto& face = get<CStartFaceBodyAnimationController>("face", &g_CStartFaceBodyAnimationControllerClassInfo);
    face.registerAnimUnit(units, units->getUnit(0), motions);
    // The angle is settled before the speed. A turn of 80 is nearest key 90, which leaves two
    // clips: 4.5 goes to the one at 5 and 2.5 to the one at 2. A turn of 10 is nearest key 0,
    // where walk_f is alone, so it plays for an outspeed of 9 although ss_run_l is far nearer in
    // speed.
    const struct {
        const char* table;
        const char* clip;
    } cases[] = {
        {"{outspeed = 4.5, turnangle = 80, animDriveDirection = vec2(0, 1)}", "ss_run_l"},
        {"{outspeed = 2.5, turnangle = 80, animDriveDirection = vec2(0, 1)}", "ss_walk_l"},
        {"{outspeed = 9, turnangle = 10, animDriveDirection = vec2(0, 1)}", "walk_f"}, // one candidate
    };
    for (const auto& c : cases) {
        Command k = configure(face, c.table);
        select(face, k);
        EXPECT_EQ(k.channels.play.contextHandles[0], handle(c.clip)) << c.table;
    }
    // The controller belongs to the Lua state and outlives this test body, while the blobs are
    // locals, so the registration has to be cleared before they go.
    face.registerAnimUnit(nullptr, nullptr, nullptr);
}

} // namespace

namespace {

// Each kind's root motion rule (turned by the pose, or aligned with the drive
// direction) and velocity rule (the drive direction times the speed, or the
// measured root velocity). The clip's root moves 3 along its own x.
TEST_F(StrafeControllers, MotionAndVelocityRulesTable)
{
    struct Case {
        const char* global;
        const paLuaClassInfo* info;
        bool alongDrive;
        bool measured;
    };
    const Case cases[] = {
        {"strafe", &g_CStrafeBodyAnimationControllerClassInfo, true, false},
        {"batter", &g_CStrafeBatterBodyAnimationControllerClassInfo, true, false},
        {"startc", &g_CStrafeStartBodyAnimationControllerClassInfo, true, true},
        {"face", &g_CStartFaceBodyAnimationControllerClassInfo, false, true},
        {"side", &g_CStrafeTurnBodyAnimationControllerClassInfo, true, true},
        {"turn", &g_CTurnBodyAnimationControllerClassInfo, false, true},
        {"stop", &g_CWalkStopBodyAnimationControllerClassInfo, false, true},
    };
    for (const Case& c : cases) {
        auto& controller = get<CBodyAnimationController>(c.global, c.info);
        Command k;
        // Pose and drive direction are a quarter turn apart so that the two motion rules give
        // opposite results: turned by the pose the clip's x travel ends up at -3, aligned with the
        // drive it ends up at 3. The speed of 2 and the root velocity likewise share no component,
        // so neither velocity rule can pass for the other.
        k.channels.poseDirection = {1, 0};
        paControllerLayers::setAnimDriveDirection(k.channels, {0, 1});
        ct::value(k.channels, kStrafeSpeedValue) = 2.0f;
        k.channels.play.rootVelocity = {0.25f, 0.5f};
        // The same clip is pushed for each kind without selecting, which keeps their tables and
        // scans out of the result.
        paControllerLayers::pushLayer(k.channels.play, handle("walk_f"));
        const vec2 motion = controller.getMotion(*provider, "root", 0.0f, 1.0f, k.params, k.channels, k.channels.play);
        EXPECT_NEAR(motion.x, 0.0f, 1e-4f) << c.global;
        // The first component is 0 under both rules; the sign of the second tells them apart.
        EXPECT_NEAR(motion.y, c.alongDrive ? 3.0f : -3.0f, 1e-4f) << c.global;
        controller.updateVelocity(k.params, k.channels, k.channels.play);
        EXPECT_EQ(k.channels.play.velocity.x, c.measured ? 0.25f : 0.0f) << c.global;
        EXPECT_EQ(k.channels.play.velocity.y, c.measured ? 0.5f : 2.0f) << c.global;
    }
}

} // namespace

namespace {

// What a script gets wrong in a table is its Lua error, never a stop; a
// controller whose construction table fails is left to the collector
// (LeakSanitizer sees a leak otherwise).
TEST_F(StrafeControllers, ScriptErrorsAreLuaErrorsTable)
{
    // The errors fall into wrong types, too many entries and numbers that are not finite. A list
    // of five gaits is one more than the rows a grid takes. Passing a string as the provider is
    // reported by the class that was expected in its place.
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"CStrafeBodyAnimationController.construct('s', provider, nil, {layerBlendTime = 'slow', "
         "animDriveNodeName = 'root', angleGranularity = 1})",
         "number expected"},
        {"CMoveLeanBodyAnimationController.construct('m', provider, nil, {animDriveNodeName = 'root', "
         "blendIntoSlowLayerTime = {}})",
         "number expected"},
        {"strafe:addAnimation('walk_f', {gait = 'walk'}, {gaits = {'a', 'b', 'c', 'd', 'e'}})",
         "\"gaits\" holds more than 4 entries"},
        {"strafe:addAnimation('walk_f', {gait = 7}, gaits)", "walk_f: \"gait\" must be a string"},
        {"stop:addAnimation('stop90', {angle = 'left'})", "number expected"},
        {"CTurnBodyAnimationController.construct('t', 'provider', nil, {})", "CAnimationProvider"},
        // Numbers that are not finite name their key.
        {"CStrafeBodyAnimationController.construct('s', provider, nil, {layerBlendTime = 0 / 0, "
         "animDriveNodeName = 'root', angleGranularity = 1})",
         "\"layerBlendTime\" is not a finite number"},
        {"stop:addAnimation('stop90', {angle = math.huge})", "\"angle\" is not a finite number"},
        {"startc:addAnimation('ss_walk_l', {outspeed = -math.huge, angle = 0}, gaits)",
         "\"outspeed\" is not a finite number"},
    };
    for (const auto& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.script << ": " << error;
    }
}

// Script input the tables have no room for: angles outside a half turn, a
// full drive table, a strafe batter's hand row outside 0 and 1. Each is a
// Lua error naming the clip or controller and the value, and files nothing.
TEST_F(StrafeControllers, OutOfRangeInputIsALuaErrorAndFilesNothing)
{
    // The limits themselves are allowed: the loop that fills the strafe table uses angles from
    // -180 to 180 in steps of 45. Table sizes count the clips added, not the places in use: the
    // start controller gets the same speed and angle 28 times, and the 28th is still refused.
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"strafe:addAnimation('walk_f', {gait = 'run', angle = 181}, gaits)", "walk_f: angle 181 outside -180 to 180"},
        {"batter:addAnimation('sb', {rightAngle = -181, leftAngle = 90})", "sb: rightAngle -181 outside -180 to 180"},
        {"batter:addAnimation('sb', {rightAngle = 0, leftAngle = 360})", "sb: leftAngle 360 outside -180 to 180"},
        {"startc:addAnimation('ss_walk_l', {outspeed = 1, angle = 225}, gaits)",
         "ss_walk_l: angle 225 outside -180 to 180"},
        {"turn:addAnimation('turn_walk_l', {inspeed = 1, outspeed = 1, angle = -200}, gaits)",
         "turn_walk_l: angle -200 outside -180 to 180"},
        {"stop:addAnimation('stop90', {angle = 1000})", "stop90: angle 1000 outside -180 to 180"},
        // 36 clips fill the strafe table (one added before); the 37th is refused.
        {"local t = CStrafeBodyAnimationController.construct('full', provider, nil, "
         "{animDriveNodeName = 'root', angleGranularity = 45}) "
         "for i = 0, 36 do t:addAnimation('x' .. i, {gait = 'walk', angle = (i % 9) * 45 - 180}, "
         "{gaits = {'walk'}}) end",
         "full: more than 36 clips"},
        {"local t = CStrafeStartBodyAnimationController.construct('fullstart', provider, nil, {}) "
         "for i = 0, 27 do t:addAnimation('x' .. i, {outspeed = 1, angle = 0}, {gaits = {'x'}}) end",
         "fullstart: more than 27 clips"},
    };
    for (const auto& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.script << ": " << error;
    }
    // Nothing was filed by the refused adds: the run row holds run_f only.
    for (int32_t bucket = 0; bucket < paControllerLayers::kBucketCount; ++bucket)
        EXPECT_EQ(strafe().getGrid().clips[1][bucket], bucket == 4 ? handle("run_f") : -1) << bucket;

    auto& batter = get<CStrafeBatterBodyAnimationController>("batter",
                                                              &g_CStrafeBatterBodyAnimationControllerClassInfo);
    // The two messages end differently, for a number and for a vector, so only their common part
    // is searched for.
    for (const char* table : {"{speed = 0 / 0}", "{speed = 1, animDriveDirection = vec2(math.huge, 0)}"}) {
        const std::string error = tvtest::runProtected(L, [&] { configure(strafe(), table); });
        EXPECT_NE(error.find("is not a finite"), std::string::npos) << table << ": " << error;
    }
    // The hands are kept as text so that the same characters go into the script and into the
    // expected message. The hand picks a grid row, so a value other than 0 or 1 has to be stopped
    // while the command is configured, before any row is read with it.
    const char* hands[] = {"2", "-1", "7"};
    for (const char* hand : hands) {
        const std::string table = std::string("{handedness = ") + hand + ", animDriveDirection = vec2(1, 0)}";
        const std::string error = tvtest::runProtected(L, [&] { configure(batter, table.c_str()); });
        EXPECT_EQ(error, std::string("batter: handedness ") + hand + " outside 0 and 1");
    }
}

} // namespace
