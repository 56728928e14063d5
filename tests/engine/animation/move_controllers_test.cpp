// The moving batter and leaning run controllers: gait rows by average drive
// speed, the hand and lean columns with their fall-backs, the play rate that
// stretches the drive to the wanted speed, the start and slow tables chosen
// by the layer flags with their own cross-fade rates, and the required keys.
#include "engine/animation/controllers/CMoveBodyAnimationControllers.h"
#include "tests/engine/animation/body_controllers_fixture.h"

namespace {

using animtest::Command;
using animtest::driveClip;
namespace ct = paControllerTables;
namespace cl = paControllerLayers;

// Runs the batter and lean controllers on small drive clips, with both objects built and filled
// from Lua as game scripts would do it. A test configures a command from a Lua table, may set
// layer flags on its channels, and then selects, which puts the chosen clip in context slot 0;
// velocity and fade checks follow on the same command. The scripts in later tests use the globals
// that SetUp leaves behind, such as batter, lean, group and leans, so renaming one there breaks
// them.
class MoveControllers : public animtest::BodyControllerScene {
protected:
    void SetUp() override
    {
        // The base scene has to be set up first, since the clips, the Lua state and the provider
        // global used below come from it.
        BodyControllerScene::SetUp();
        // Each clip lasts 1 s, so the distance its root drives is also its average speed: 1.5 for
        // the walks and 4.0 for the run.
        start({driveClip("walk_l", 1.0f, {0, 0, 1.5f}), driveClip("walk_r", 1.0f, {0, 0, 1.5f}),
               driveClip("run_r", 1.0f, {0, 0, 4.0f}), driveClip("lean_walk_n", 1.0f, {0, 0, 1.5f}),
               driveClip("lean_walk_l", 1.0f, {0, 0, 1.5f}), driveClip("lean_walk_r", 1.0f, {0, 0, 1.5f}),
               driveClip("lean_start", 1.0f, {0, 0, 1.0f}), driveClip("lean_slow", 1.0f, {0, 0, 1.0f})});
        // An empty result means that the whole script ran without an error. So the batter passes
        // over the unknown clip "nosuch" and the unknown hand "both", and the lean controller
        // passes over the unlisted gait "jog".
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            group = {hands = {"left", "right"}, gaits = {"walk", "run"}}
            batter = CMoveBatterBodyAnimationController.construct("batter", provider, nil, {animDriveNodeName = "root"})
            batter:addAnimation("walk_l", {hand = "left", gait = "walk"}, group)
            batter:addAnimation("walk_r", {hand = "right", gait = "walk"}, group)
            batter:addAnimation("run_r", {hand = "right", gait = "run"}, group)
            batter:addAnimation("nosuch", {hand = "right", gait = "run"}, group)
            batter:addAnimation("walk_l", {hand = "both"}, group)
            leans = {gaits = {"walk"}, startGaits = {"start"}, slowGaits = {"slow"}}
            lean = CMoveLeanBodyAnimationController.construct("lean", provider, nil,
                {animDriveNodeName = "root", blendIntoStartLayerTime = 0.5, blendOutOfStartLayerTime = 0.25})
            lean:addAnimation("lean_walk_n", {gait = "walk"}, leans)
            lean:addAnimation("lean_walk_l", {gait = "walk", lean = -0.5}, leans)
            lean:addAnimation("lean_walk_r", {gait = "walk", lean = 0}, leans)
            lean:addAnimation("lean_start", {gait = "start"}, leans)
            lean:addAnimation("lean_slow", {gait = "slow", lean = 1}, leans)
            lean:addAnimation("lean_slow", {gait = "jog"}, leans)
        )lua"),
                  "");
        lua_getglobal(L, "batter");
        batter = static_cast<CMoveBatterBodyAnimationController*>(
            luaToClassInstance(L, &g_CMoveBatterBodyAnimationControllerClassInfo, -1));
        lua_getglobal(L, "lean");
        lean = static_cast<CMoveLeanBodyAnimationController*>(
            luaToClassInstance(L, &g_CMoveLeanBodyAnimationControllerClassInfo, -1));
        // Clearing the stack does not release the controllers, because the Lua globals still refer
        // to them.
        lua_settop(L, 0);
        ASSERT_NE(batter, nullptr);
        ASSERT_NE(lean, nullptr);
    }

    CMoveBatterBodyAnimationController* batter = nullptr;
    CMoveLeanBodyAnimationController* lean = nullptr;
};

TEST_F(MoveControllers, BatterSelectionTable)
{
    // One row for each gait. Both walk clips average 1.5, and the skipped "nosuch" neither adds a
    // row nor changes the run row's 4.0.
    EXPECT_EQ(batter->getGrid().rowCount, 2);
    EXPECT_FLOAT_EQ(batter->getGrid().speeds[0], 1.5f);
    EXPECT_FLOAT_EQ(batter->getGrid().speeds[1], 4.0f);
    struct Case {
        const char* table;
        const char* clip;
        float playRate;
    };
    // The row is the gait whose speed is nearer: 3 is 1.5 away from the walk and 1 away from the
    // run. The play rate is the wanted speed over the row's speed, held between 0.8 and 1.2, so 9
    // / 4 = 2.25 becomes 1.2.
    const Case cases[] = {
        {"{speed = 1.6, hand = -1}", "walk_l", 1.6f / 1.5f},
        {"{speed = 1.6, hand = 1}", "walk_r", 1.6f / 1.5f},
        {"{speed = 1.6, hand = 0}", "walk_r", 1.6f / 1.5f}, // a tie goes to the upper column
        {"{speed = 1.6}", "walk_l", 1.6f / 1.5f},           // hand -1 by default
        {"{speed = 3.5, hand = -1}", "run_r", 3.5f / 4.0f}, // the run row has only the second column
        {"{speed = 3}", "run_r", 0.8f},                     // 0.75 raised to minPlayrate
        {"{speed = 9}", "run_r", 1.2f},
    };
    for (const Case& c : cases) {
        // The direction has length 1 (0.36 + 0.64), so the velocity's length is the speed itself.
        Command k = configure(*batter, c.table, {0.6f, 0.8f});
        select(*batter, k);
        EXPECT_EQ(k.channels.play.contextHandles[0], handle(c.clip)) << c.table;
        EXPECT_FLOAT_EQ(k.channels.play.playRate, c.playRate) << c.table;
        // The motion scale stays at 1 even where the play rate was limited, so the rest of the
        // difference is not made up there.
        EXPECT_FLOAT_EQ(k.channels.play.motionScale, 1.0f) << c.table;
        batter->updateVelocity(k.params, k.channels, k.channels.play);
        // The speed is read back from the channels, so the check below covers the direction and
        // not which speed was stored.
        const float speed = ct::value(k.channels, kMoveSpeedValue);
        EXPECT_FLOAT_EQ(k.channels.play.velocity.x, 0.6f * speed) << "along the pose direction";
        EXPECT_FLOAT_EQ(k.channels.play.velocity.y, 0.8f * speed);
    }
}

TEST_F(MoveControllers, LeanColumnsAndTables)
{
    // Columns run from negative lean through none to positive. Leaving lean out and giving 0 are
    // different: the first fills column 1, the second column 2.
    const auto& g = lean->getGaits();
    EXPECT_EQ(g.clips[0][0], handle("lean_walk_l"));
    EXPECT_EQ(g.clips[0][1], handle("lean_walk_n")) << "no lean: the middle column";
    EXPECT_EQ(g.clips[0][2], handle("lean_walk_r")) << "lean 0: the positive column";
    // The start and slow gaits fill tables of their own, with the same column rule; each has just
    // one clip here.
    EXPECT_EQ(lean->getStart().clips[0][1], handle("lean_start"));
    EXPECT_EQ(lean->getSlow().clips[0][2], handle("lean_slow"));
    struct Case {
        const char* table;
        uint8_t flags;
        const char* clip;
    };
    // Flags choose the table before lean chooses the column, and starting wins when both flags are
    // set. The slow table has only column 2 filled, so a lean of -1 still ends up there.
    const Case cases[] = {
        {"{speed = 1.5}", 0, "lean_walk_n"},
        {"{speed = 1.5, lean = -1}", 0, "lean_walk_l"},
        {"{speed = 1.5, lean = 0.6}", 0, "lean_walk_r"},
        {"{speed = 1.5}", cl::kLocoStarting, "lean_start"},
        {"{speed = 1.5, lean = -1}", cl::kLocoSlowing, "lean_slow"}, // the scan wraps to column 2
        {"{speed = 1.5}", cl::kLocoStarting | cl::kLocoSlowing, "lean_start"},
    };
    for (const Case& c : cases) {
        Command k = configure(*lean, c.table);
        // The flags live in the channels that configure fills, so they are set after it and before
        // select, which reads them.
        cl::setLocoLayerFlags(k.channels, c.flags);
        select(*lean, k);
        EXPECT_EQ(k.channels.play.contextHandles[0], handle(c.clip)) << c.table << " flags " << int(c.flags);
    }
}

TEST_F(MoveControllers, StartLayersFadeAtTheirOwnRates)
{
    // Selecting twice on one command builds the cross-fade: the start clip goes in first, then
    // moves to slot 1 when the gait clip takes slot 0 as the newest.
    Command k = configure(*lean, "{speed = 1.5}");
    cl::setLocoLayerFlags(k.channels, cl::kLocoStarting);
    select(*lean, k);
    cl::setLocoLayerFlags(k.channels, 0);
    select(*lean, k);
    ASSERT_EQ(k.channels.play.contextHandles[0], handle("lean_walk_n"));
    ASSERT_EQ(k.channels.play.contextHandles[1], handle("lean_start"));
    // The start layer lies below: the gait clip fades in at 1 / 0.25 (the
    // layer rate would give 0.25).
    lean->advance(0.05f, k.params, k.channels, k.channels.play);
    // 0.05 s at a rate of 4 gives 0.2, from the 0.25 s given as blendOutOfStartLayerTime.
    EXPECT_FLOAT_EQ(k.channels.play.contextWeights[0], 0.2f);
    // The start clip newest over a gait clip fades in at 1 / 0.5.
    Command s = configure(*lean, "{speed = 1.5}");
    // The opposite fade is laid out by hand: the newest clip sits in slot 0 with weight 0 over a
    // gait clip at full weight.
    CBodyCommandPlayState& p = s.channels.play;
    p.contextHandles[0] = handle("lean_start");
    p.contextHandles[1] = handle("lean_walk_n");
    p.contextWeights[0] = 0.0f;
    p.contextWeights[1] = 1.0f;
    p.contextCount = 2;
    lean->advance(0.1f, s.params, s.channels, p);
    // 0.1 s over the blendIntoStartLayerTime of 0.5 s gives 0.2; the layer rate would give 0.5.
    EXPECT_FLOAT_EQ(p.contextWeights[0], 0.2f);
    // No start or slow layer: the layer rate, 1 / 0.2.
    Command g = configure(*lean, "{speed = 1.5}");
    select(*lean, g);
    // The weight is set to 0 so that the rise can be measured: 0.1 s at a rate of 5 gives 0.5.
    g.channels.play.contextWeights[0] = 0.0f;
    lean->advance(0.1f, g.params, g.channels, g.channels.play);
    EXPECT_FLOAT_EQ(g.channels.play.contextWeights[0], 0.5f);
}

TEST_F(MoveControllers, LeanRunRefusesUnknownClipsWithALuaError)
{
    // The same unknown name that the batter passes over in SetUp is an error here, and the message
    // starts with the controller's own name.
    const std::string error = tvtest::runLua(L, "lean:addAnimation('nosuch', {gait = 'walk'}, leans)");
    EXPECT_NE(error.find("lean: no clip \"nosuch\""), std::string::npos) << error;
}

TEST_F(MoveControllers, RequiredKeysAreLuaErrorsWithTheirMessages)
{
    // Each script leaves out one required key and supplies those checked before it. An empty list
    // counts as present, so {gaits = {}} gets past the check for gaits.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"CMoveBatterBodyAnimationController.construct('mb', provider, nil, {})", "mb: missing animDriveNodeName"},
        {"CMoveLeanBodyAnimationController.construct('ml', provider, nil, {})", "ml: missing animDriveNodeName"},
        {"batter:addAnimation('walk_l', {gait = 'walk'}, group)", "batter: hand required"},
        {"batter:addAnimation('walk_l', {hand = 'left', gait = 'walk'}, {gaits = {}})", "batter: hands required"},
        {"batter:addAnimation('walk_l', {hand = 'left'}, group)", "batter: gait required"},
        {"batter:addAnimation('walk_l', {hand = 'left', gait = 'walk'}, {hands = {'left'}})",
         "batter: gaits required"},
        {"lean:addAnimation('lean_start', {}, leans)", "lean: gait required"},
        {"lean:addAnimation('lean_start', {gait = 'x'}, {startGaits = {}, slowGaits = {}})", "lean: gaits required"},
        {"lean:addAnimation('lean_start', {gait = 'x'}, {gaits = {}, slowGaits = {}})", "lean: startGaits required"},
        {"lean:addAnimation('lean_start', {gait = 'x'}, {gaits = {}, startGaits = {}})", "lean: slowGaits required"},
    };
    // Searching for the message, rather than comparing the whole text, allows for whatever Lua
    // puts around it.
    for (const auto& c : cases)
        EXPECT_NE(tvtest::runLua(L, c.script).find(c.message), std::string::npos) << c.script;
    // configure is called from C++ here, so it needs a protected call: a Lua error raised outside
    // one would end the process instead of returning a message.
    EXPECT_NE(tvtest::runProtected(L, [&] { configure(*batter, "{hand = 1}"); }).find("batter: speed required"), std::string::npos);
    EXPECT_NE(tvtest::runProtected(L, [&] { configure(*lean, "{lean = 1}"); }).find("lean: speed required"), std::string::npos);
}

} // namespace
