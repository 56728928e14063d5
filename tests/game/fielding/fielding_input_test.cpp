// The fielding input records: the throw button's press and release, the
// input entity's active inputs and throw targets, the field positions and
// their Lua forms.
#include "game/fielding/input/CFieldingInputEntity.h"
#include "game/fielding/input/CFieldingPositionsEntity.h"
#include "tests/game/players/players_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

// Feeds hand-picked times to the fielding input records and checks what they report on each side
// of a boundary. The first tests drive the throw button's helper alone; the next ones drive the
// input entity, which holds such a helper and answers for a given moment, so the caller supplies
// the clock. The positions are then filled, copied and emptied, and a last test repeats the main
// paths from Lua. Each test builds its own records, but within a test the calls must keep their
// order, since a press or release is recognised against the update before it.
Time us(int64_t n) { return Time{n}; }
Time secs(double s) { return Time::fromSeconds(s); }

TEST(ReturnThrowInput, PressHoldAndReleaseAreEachRecordedOnceAndANewPressFollows)
{
    CReturnThrowInputHelper h;
    // Two values stand for no release: a fresh helper holds kLargeNegativeTime, while a press
    // writes -1.
    EXPECT_EQ(h.throwUpTime.microseconds, Time::kLargeNegativeTime) << "a past release, not 'none'";
    // After the time come the striker's stumps, the non-striker's stumps, the striker's guard and
    // the non-striker's guard. Any one of them true means the button is down.
    h.update(us(100), false, true, false, false); // the first press after construction is a press
    EXPECT_EQ(h.throwDownTime, us(100));
    EXPECT_EQ(h.throwUpTime.microseconds, -1);
    h.update(us(200), false, true, false, false); // held
    // Changing flags during a hold moves the target from the non-striker's to the striker's wicket
    // without starting a new press, so the down time stays at 100.
    h.update(us(300), true, false, false, false); // held, the flags change
    EXPECT_EQ(h.throwDownTime, us(100));
    EXPECT_EQ(h.target(), kReturnThrowTarget_StrikerWicket);
    // All four flags false is the release. The second such update, at 500, must not move the
    // recorded 400.
    h.update(us(400), false, false, false, false); // release
    h.update(us(500), false, false, false, false); // still up
    EXPECT_EQ(h.throwUpTime, us(400));
    EXPECT_EQ(h.target(), kReturnThrowTarget_StrikerWicket) << "the flags keep the last press";
    h.update(us(600), false, false, false, true); // a new press
    EXPECT_EQ(h.throwDownTime, us(600));
    EXPECT_EQ(h.throwUpTime.microseconds, -1);
    EXPECT_EQ(h.target(), kReturnThrowTarget_NonStrikerStumpGuard);
}

TEST(ReturnThrowInput, TargetPrecedenceIsStumpsBeforeGuardsStrikerFirst)
{
    struct Case {
        bool s, n, sg, ng;
        CReturnThrowTarget want;
    };
    // The second row is the telling one: the non-striker's stumps beat the striker's guard, so
    // stumps against guard is settled before the end is.
    const Case cases[] = {
        {true, true, true, true, kReturnThrowTarget_StrikerWicket},
        {false, true, true, true, kReturnThrowTarget_NonStrikerWicket},
        {true, false, true, false, kReturnThrowTarget_StrikerWicket},
        {false, false, true, true, kReturnThrowTarget_StrikerStumpGuard},
        {false, false, false, true, kReturnThrowTarget_NonStrikerStumpGuard},
    };
    for (const Case& c : cases) {
        // A fresh helper for each row, because the flags of an earlier press would otherwise
        // outlive it.
        CReturnThrowInputHelper h;
        EXPECT_EQ(h.target(), kReturnThrowTarget_None) << "never pressed";
        h.update(us(1), c.s, c.n, c.sg, c.ng);
        EXPECT_EQ(h.target(), c.want) << c.s << c.n << c.sg << c.ng;
    }
}

TEST(FieldingInput, AnInputIsActiveUntilAndIncludingItsTime)
{
    CFieldingInputEntity input;
    EXPECT_EQ(input.activeInputs(us(Time::kLargeNegativeTime + 1)), 0);
    input.inputTimes[1] = us(1000); // DiveLeft
    input.inputTimes[5] = us(999);  // Reflex
    // At 1000 DiveLeft is on its last active microsecond and Reflex, set to 999, has just lapsed;
    // at 999 both still count.
    EXPECT_EQ(input.activeInputs(us(1000)), kFieldingInput_DiveLeft);
    EXPECT_EQ(input.activeInputs(us(999)), kFieldingInput_DiveLeft | kFieldingInput_Reflex);
    EXPECT_EQ(input.activeInputs(us(1001)), 0);
    input.side = 2;
    input.throwInputHelper.update(us(5), true, false, false, false);
    input.reset(0.5f);
    EXPECT_EQ(input.side, 0);
    // Times of 1000 and 999 would still be active at 0, so an empty result here shows that reset
    // cleared them.
    EXPECT_EQ(input.activeInputs(us(0)), 0);
    EXPECT_EQ(input.throwExpiryTime, 0.5f);
    EXPECT_EQ(input.throwInputHelper.throwDownTime, us(5)) << "the throw button stays";
}

TEST(FieldingInput, ThrowTargetHoldsUntilExactlyTheExpiryAndHeldTargetOnlyWhileDown)
{
    CFieldingInputEntity input;
    // The expiry is in seconds and runs from the release: let go at 2.0, the throw stands up to
    // 2.25.
    input.reset(0.25f);
    CReturnThrowTarget target = kReturnThrowTarget_None;
    double held = -1.0;
    input.throwInputHelper.update(secs(1.0), false, false, true, false);
    EXPECT_FALSE(input.getThrowTarget(secs(1.1), &target, &held)) << "not released yet";
    ASSERT_TRUE(input.getHeldTarget(secs(1.5), &target, &held));
    EXPECT_EQ(target, kReturnThrowTarget_StrikerStumpGuard);
    // While the button is down the held time runs to the moment asked about: 1.5 - 1.0 = 0.5.
    EXPECT_DOUBLE_EQ(held, 0.5);
    EXPECT_FALSE(input.getHeldTarget(secs(0.5), &target, &held)) << "pressed after that time";

    input.throwInputHelper.update(secs(2.0), false, false, false, false);
    EXPECT_FALSE(input.getHeldTarget(secs(2.1), &target, &held)) << "released";
    ASSERT_TRUE(input.getThrowTarget(secs(2.25), &target, &held)) << "exactly at the expiry";
    EXPECT_EQ(target, kReturnThrowTarget_StrikerStumpGuard);
    // After the release the held time is fixed at press to release, 2.0 - 1.0 = 1.0, not the 1.25
    // up to the moment asked about.
    EXPECT_DOUBLE_EQ(held, 1.0);
    EXPECT_FALSE(input.getThrowTarget(secs(2.26), &target, &held));
}

TEST(FieldPositions, AddReplacesGetMissesAndResetEmpties)
{
    CFieldingPositionsEntity p;
    EXPECT_EQ(p.getPosition(3), nullptr);
    p.addPosition(3, vec2(1.0f, 2.0f));
    p.addPosition(3, vec2(3.0f, 4.0f));
    ASSERT_NE(p.getPosition(3), nullptr);
    EXPECT_EQ(p.getPosition(3)->x, 3.0f);
    EXPECT_EQ(p.getPosition(3)->y, 4.0f);
    // Fills every slot, including 65, the highest index read here; the Lua test below expects 66
    // and -1 to raise an error.
    for (int32_t i = 0; i < CFieldingPositionsEntity::kPositionCount; ++i)
        p.addPosition(i, vec2(float(i), 0.0f));
    // The copy is taken and read before the reset, so it checks that copying carries the filled
    // slots across.
    CFieldingPositionsEntity copy = p;
    EXPECT_EQ(copy.getPosition(65)->x, 65.0f);
    p.reset();
    EXPECT_EQ(p.getPosition(65), nullptr);
}

class FieldingInputLua : public playertest::PlayersLuaTest {};

TEST_F(FieldingInputLua, ScriptsDriveTheInputAndThePositions)
{
    // The script changes the helper through a local and then assigns it back to the input before
    // asking for the target. Pressed at 1000 and released at 2000 microseconds, it was held for
    // 0.001 s, and asking at 3000 is well within the 0.5 s expiry. fromTable is given a single
    // flag, and the down time it leaves must read -1.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(EAutomatedFielding.FullyAutomated:toInt() == 0 and EAutomatedFielding.SemiAutomated:toInt() == 1)
        assert(EAutomatedFielding.Manual:toInt() == 2)

        local input = CFieldingInputEntity()
        assert(CFieldingInputEntity.getFetchSize() == 104)
        input:reset(0.5)
        input.side = 1
        input.DiveLeft = Time.FromMicroseconds(7)
        assert(input.DiveLeft == Time.FromMicroseconds(7))
        assert(input:getThrowTarget(Time.FromMicroseconds(0)) == nil)
        local h = input.throwInputHelper
        h:update(Time.FromMicroseconds(1000), false, true, false, false)
        h:update(Time.FromMicroseconds(2000), false, false, false, false)
        input.throwInputHelper = h
        local target, held = input:getThrowTarget(Time.FromMicroseconds(3000))
        assert(target == CReturnThrowTarget.NonStrikerWicket, tostring(target))
        assert(math.abs(held - 0.001) < 1e-9, held)
        local copy = CFieldingInputEntity()
        copy:copy(input)
        assert(copy.side == 1)

        local t = {}
        h:toTable(t)
        assert(t.throwDownTime == Time.FromMicroseconds(1000) and t.throwNonStrikerEndStumps == true)
        local other = CReturnThrowInputHelper()
        other:fromTable({throwStrikerEndStumps = true})
        assert(other.throwStrikerEndStumps and other.throwDownTime == Time.FromMicroseconds(-1))

        local positions = CFieldingPositionsEntity()
        assert(positions:getPosition(4) == nil)
        positions:addPosition(4, vec2(1, 2))
        positions:addPosition(4, vec2(3, 4))
        assert(positions:getPosition(4).x == 3)
        assert(not pcall(function() positions:addPosition(66, vec2(0, 0)) end))
        assert(not pcall(function() positions:addPosition(-1, vec2(0, 0)) end))

        local look = CLookAtTarget()
        assert(look.fullHeadTurn == false and look.pos.x > 1e38)
    )lua"),
              "");
}

} // namespace
