// The locomotion's records as scripts use them: the tuning record and its
// unit sets, the locomotion animation, the sequences and the state context.
#include "game/characters/CMovementConfig.h"
#include "tests/game/characters/characters_lua_fixture.h"
#include "tests/game/characters/locomotion_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the movement records from both sides: scripts build, change and clone them through the
// Lua state L, and C++ looks at the same memory. runLua gives back the error text, so comparing it
// with an empty string means that each assert in the script held. The two fixtures add nothing to
// their base and only split the cases into two suites. The last test goes the other way round: C++
// plans a sequence, lends it to Lua and then reads back what the script wrote.
class MovementConfigScript : public tvtest::CharactersLuaTest {};
class LocomotionSequenceScript : public tvtest::CharactersLuaTest {};

TEST_F(MovementConfigScript, FieldsAndUnitSets)
{
    // The size is pinned at compile time because the byte check at the end of this test counts
    // back from 584.
    static_assert(sizeof(CMovementConfig) == 584 && CMovementConfig::kFetchSize == 584);
    // setAnimUnits must reach the ordinary set only, so deadBallAnimUnits.Move is still -1
    // afterwards, and storing the changed dead-ball set leaves animUnits.Turn at -1. The distance
    // case sits on a bound: a run of 20 is paired with the smallest strafe distance, 2, and a run
    // of 5 with the largest, 6, so a run of 20 gives 2.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local config = CMovementConfig()
        assert(config:getFetchSize() == 584)
        assert(config.animUnits.Move == -1 and config.deadBallAnimUnits.StrafeStart == -1)
        assert(config.animUnits.Idle == "" and config.idle_turn_on_spot_playrate.max == 0)
        config.run_turnrate_lowurgency, config.adjustDistance = 40, 1.5
        config.turnrate_speed_bracket = vec4(1, 2, 3, 4)
        assert(config.run_turnrate_lowurgency == 40 and config.adjustDistance == 1.5)
        assert(config.turnrate_speed_bracket.w == 4)
        local units = CMovementAnimationUnits()
        units.Move, units.StrafeTurn_ForwardToBack_R = 3, 17
        -- An idle context keeps 47 bytes: 47 are kept, 48 (or more) refused whole.
        units.Idle = string.rep("i", 47)
        assert(units.Idle == string.rep("i", 47))
        for _, n in ipairs({48, 63, 70}) do
            local ok, err = pcall(function() units.Idle = string.rep("j", n) end)
            assert(not ok and err:find("longer than 47 bytes"), n .. ": " .. tostring(err))
            assert(units.Idle == string.rep("i", 47), "a refused name changes nothing")
        end
        config:setAnimUnits(units)
        assert(config.animUnits.Move == 3 and config.animUnits.StrafeTurn_ForwardToBack_R == 17)
        assert(config.deadBallAnimUnits.Move == -1)
        local dead = config.deadBallAnimUnits
        dead.Turn = 5
        config.deadBallAnimUnits = dead
        assert(config.deadBallAnimUnits.Turn == 5 and config.animUnits.Turn == -1)
        config.strafe_min_distance_from_target, config.strafe_max_distance_from_target = 2, 6
        config.movement_distance_for_min_strafe_distance = 20
        config.movement_distance_for_max_strafe_distance = 5
        assert(config:getFaceBallDistance(vec2(0, 0), vec2(0, 20)) == 2, "a run of exactly the bound")
    )"),
              "");
    // The fielding jobs read the record as bytes: the unit sets sit at its end.
    CMovementConfig config;
    EXPECT_TRUE(config.deadBallAnimUnits.setIdle("stand"));
    // The dead-ball set's Idle name starts 64 bytes before the end, at offset 520. A field added
    // behind it moves the name and fails here, even if the script above still passes.
    EXPECT_EQ(std::strcmp(reinterpret_cast<const char*>(&config) + 584 - 64, "stand"), 0);
}

TEST_F(LocomotionSequenceScript, AnimationsAndSequences)
{
    // The clone keeps blendTime 0.25 after its source goes to 0.5, and only set brings the new
    // value over. An empty sequence must accept iteration, debugRender with nil and clone without
    // an error.
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(type(CLocomotion) == "table")
        local a = CLocomotionAnimation()
        assert(a.startTime == Time.FromMicroseconds(-1) and a.animNameHash == 2166136261)
        assert(a.startFacing.y == 1 and a.state == CMotionStateEnum.Invalid and a.looped == false)
        a.state, a.looped, a.blendTime = CMotionStateEnum.StrafeTurn, true, 0.25
        local b = a:clone()
        a.blendTime = 0.5
        assert(b.blendTime == 0.25 and b.state == CMotionStateEnum.StrafeTurn and b.looped)
        b:set(a)
        assert(b.blendTime == 0.5)
        local sequence = CLocomotionSequenceAccurate()
        for _ in sequence:iterLocomotionAnimations() do error("an empty sequence iterates nothing") end
        sequence:debugRender(nil, 1)
        assert(sequence:clone() ~= nil and CLocomotionSequenceCheap() ~= nil)
        local context = CMovementStateContext()
        assert(context:getFetchSize() == 112 and context.stateNameHash == 2166136261)
        context.stateAnimTimeRemaining = 0.5
        assert(context.stateAnimTimeRemaining == 0.5)
    )"),
              "");
}

// A script walks a planned sequence by reference: its changes reach the records.
TEST_F(LocomotionSequenceScript, IterationGivesTheStoredRecords)
{
    tvtest::LocomotionFixture f;
    CLocomotionSequenceAccurate sequence;
    CMotionStateContext k = tvtest::LocomotionFixture::start();
    sequence.appendMotion(k, f.motions, 1.0f, f.request(tvtest::LocomotionFixture::kRun, 1.0f));
    CLocomotionMotionRequest second = f.request(tvtest::LocomotionFixture::kStep, 0.5f);
    second.blendTime = -0.1f;
    sequence.appendMotion(k, f.motions, 1.0f, second);
    // Stops the test here on a wrong count, since both records are read by index below.
    ASSERT_EQ(sequence.getCount(), 2);
    // Lua gets the address of the local sequence, not a copy, so "planned" may be used only while
    // this test body runs.
    g_CLocomotionSequenceAccurateClassInfo.push(L, &g_CLocomotionSequenceAccurateClassInfo, &sequence);
    lua_setglobal(L, "planned");
    // Scripts count positions from 1, hence "1 2", while getAnimation below counts from 0. The
    // clone is taken after the writes and must carry the 9.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local positions, hashes = {}, {}
        for i, animation in planned:iterLocomotionAnimations() do
            positions[#positions + 1] = i
            hashes[#hashes + 1] = animation.animNameHash
            animation.blendTime = 9
        end
        assert(table.concat(positions, " ") == "1 2")
        local copy = planned:clone()
        for _, animation in copy:iterLocomotionAnimations() do assert(animation.blendTime == 9) end
    )"),
              "");
    EXPECT_EQ(sequence.getAnimation(0).blendTime, 9.0f);
    EXPECT_EQ(sequence.getAnimation(1).animNameHash, fnv1aHashLower("step"));
}

} // namespace
