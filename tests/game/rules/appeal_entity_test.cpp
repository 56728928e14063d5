// The appeal entity: the first info of a kind in a ball stands, the choice
// by first decision, appeal and priority, reset, byte copies, and the sixth
// kind a script adds.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/umpiring/CAppealEntity.h"
#include "game/rules/scorecard/CDismissal.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fills a candidate field by field. The two flags sit side by side, the need of an appeal first
// and then the first decision, so swapping them still compiles. The id defaults to 3 for tests
// that don't check who is out.
CFallOfWicketInfo info(uint8_t type, uint8_t priority, bool appeal, bool out, uint8_t id = 3)
{
    CFallOfWicketInfo i;
    i.outType = type;
    i.priority = priority;
    i.appealRequired = appeal;
    i.initialDecisionOut = out;
    i.outId = id;
    return i;
}

TEST(AppealEntity, NewAndResetEntitiesHaveNoIdsAndAnEmptyTable)
{
    // An id of 128 stands for nobody; the Lua test below reads the same unset ids as nil.
    CAppealEntity a;
    EXPECT_EQ(a.strikerId, 128);
    EXPECT_EQ(a.confirmedOutId, 128);
    EXPECT_EQ(a.infoCount(), 0);
    // Six slots take at most five kinds: the death test below finds canAdd false with five held.
    EXPECT_EQ(a.table().getCapacity(), 6);
    // Each field checked after reset() is first moved off its starting value, so a reset that did
    // nothing would be caught.
    a.addFallOfWicketInfo(info(kDismissalCaught, 2, true, true));
    a.appealMade = true;
    a.signalGiven = 4;
    a.strikerId = 7;
    a.lastBallBounceTime = Time{55};
    a.reset();
    EXPECT_EQ(a.infoCount(), 0);
    EXPECT_FALSE(a.appealMade);
    EXPECT_EQ(a.signalGiven, 0);
    EXPECT_EQ(a.strikerId, 128);
    EXPECT_EQ(a.lastBallBounceTime.microseconds, 0);
    CFallOfWicketInfo out;
    EXPECT_FALSE(a.getFallOfWicketInfo(true, &out));
}

TEST(AppealEntity, TheFirstInfoOfAKindStands)
{
    CAppealEntity a;
    a.addFallOfWicketInfo(info(kDismissalCaught, 2, false, true, 4));
    // The second info differs in priority and id. Had it replaced the first, or been stored beside
    // it, the choice would give priority 9 and id 5.
    a.addFallOfWicketInfo(info(kDismissalCaught, 9, false, true, 5));
    EXPECT_EQ(a.infoCount(), 1);
    CFallOfWicketInfo out;
    ASSERT_TRUE(a.getFallOfWicketInfo(true, &out));
    EXPECT_EQ(out.priority, 2);
    EXPECT_EQ(out.outId, 4);
}

struct ChoiceCase {
    const char* what;
    bool appealMade;
    bool wantOut;
    int expectType; // 0: none
};

class AppealChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Bowled needs no appeal; an LBW with a higher priority needs one; a run-out
// candidate was first given not out.
TEST_P(AppealChoice, ChoosesByFirstDecisionAppealAndPriority)
{
    const ChoiceCase& c = GetParam();
    CAppealEntity a;
    a.addFallOfWicketInfo(info(kDismissalBowled, 3, false, true));
    a.addFallOfWicketInfo(info(kDismissalLBW, 8, true, true));
    a.addFallOfWicketInfo(info(kDismissalRunOut, 1, false, false));
    a.appealMade = c.appealMade;
    CFallOfWicketInfo out;
    // With out wanted and the appeal made, 8 beats 3 and the LBW wins; without the appeal the LBW
    // is passed over and bowled wins with 3. Asking for not out leaves the run-out alone, however
    // low its priority.
    const bool found = a.getFallOfWicketInfo(c.wantOut, &out);
    EXPECT_EQ(found, c.expectType != 0) << c.what;
    if (found)
        EXPECT_EQ(out.outType, c.expectType) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Ball, AppealChoice,
                         ::testing::Values(ChoiceCase{"before the appeal bowled stands", false, true, kDismissalBowled},
                                           ChoiceCase{"after it the LBW's priority wins", true, true, kDismissalLBW},
                                           ChoiceCase{"not-out candidates only", false, false, kDismissalRunOut},
                                           ChoiceCase{"the appeal changes nothing there", true, false,
                                                      kDismissalRunOut}));

TEST(AppealEntity, EqualPrioritiesKeepTheFirstInSlotOrderAndNoneQualifyingGivesNothing)
{
    CAppealEntity a;
    a.addFallOfWicketInfo(info(kDismissalStumped, 5, false, true));
    a.addFallOfWicketInfo(info(kDismissalCaught, 5, false, true));
    // Slot order is the table's own and need not be the order of adding, so the test looks for the
    // first occupied slot instead of naming a kind. -1 means none seen yet.
    int firstType = -1;
    for (int32_t i = 0; i < a.table().getCapacity() && firstType < 0; ++i)
        if (!a.table().isFreeSlot(i))
            firstType = a.table().slotAt(i).info.outType;
    CFallOfWicketInfo out;
    ASSERT_TRUE(a.getFallOfWicketInfo(true, &out));
    EXPECT_EQ(out.outType, firstType);
    CAppealEntity b;
    b.addFallOfWicketInfo(info(kDismissalLBW, 5, true, true));
    EXPECT_FALSE(b.getFallOfWicketInfo(true, &out)) << "no appeal was made";
}

TEST(AppealEntityDeathTest, ASixthKindFromNativeCodeStops)
{
    CAppealEntity a;
    // Relies on the kinds from bowled to LBW being consecutive values, five in all, which fills
    // the table.
    for (uint8_t kind = kDismissalBowled; kind <= kDismissalLBW; ++kind)
        a.addFallOfWicketInfo(info(kind, 1, false, true));
    // Native callers can ask canAdd first, since the add itself ends the process on a sixth kind.
    // A kind already held is accepted even by a full table, as it needs no new slot.
    EXPECT_FALSE(a.canAdd(info(kDismissalRetiredOut, 1, false, true)));
    EXPECT_TRUE(a.canAdd(info(kDismissalBowled, 9, false, true))) << "a kind held changes nothing";
    // The statement runs in a child process, so the test run goes on after the stop.
    EXPECT_DEATH(a.addFallOfWicketInfo(info(kDismissalRetiredOut, 1, false, true)), "full fixed map");
}

TEST(AppealEntity, AByteCopyIsASecondEntity)
{
    CAppealEntity a;
    a.addFallOfWicketInfo(info(kDismissalBowled, 1, false, true, 9));
    a.setFirstBouncePosition(vec3(1, 2, 3));
    // Aligned for the entity because it is read through an entity pointer. No constructor runs
    // here, so the copy has to work from its bytes alone.
    alignas(CAppealEntity) unsigned char bytes[sizeof(CAppealEntity)];
    memcpy(bytes, &a, sizeof a);
    const CAppealEntity* copy = reinterpret_cast<const CAppealEntity*>(bytes);
    CFallOfWicketInfo out;
    ASSERT_TRUE(copy->getFallOfWicketInfo(true, &out));
    EXPECT_EQ(out.outId, 9);
    EXPECT_EQ(copy->getFirstBouncePosition().z, 3.0f);
}

class AppealLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec3(scope);
        luaRegisterTime(scope);
        luaRegisterCAppealEntity(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    }
};

TEST_F(AppealLua, ScriptsFillChooseAndResetAndASixthKindIsAnError)
{
    // runLua answers the error text, so an empty string means the asserts held. Kind 3 goes in
    // first and 4 to 7 make five, so 8 raises a Lua error where native code would stop the
    // process; 4 is then accepted again because it is held. The pinned size of 240 bytes shows up
    // a change in the entity's layout that alters its size.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local A, Info = native.CAppealEntity, native.CFallOfWicketInfo
        assert(A.getFetchSize() == 240)
        local a = A()
        assert(a.strikerId == nil and a.confirmedOutId == nil)
        local i = Info()
        assert(i.outType == 0 and i.priority == 0 and not i.appealRequired)
        i.outType, i.priority, i.outId, i.initialDecisionOut = 3, 2, 5, true
        a:addFallOfWicketInfo(i)
        i.priority = 9
        a:addFallOfWicketInfo(i)
        assert(a:getFallOfWicketInfo(true).priority == 2)
        assert(a:getFallOfWicketInfo(false) == nil)
        a.strikerId = 4
        a.firstBouncePosition = native.vec3(0, 0, 17)
        assert(a.strikerId == 4 and a.firstBouncePosition.z == 17)
        local b = A()
        b:copy(a)
        assert(b:getFallOfWicketInfo(true).outId == 5 and b.strikerId == 4)
        for kind = 4, 7 do i.outType = kind a:addFallOfWicketInfo(i) end
        expectError(function() i.outType = 8 a:addFallOfWicketInfo(i) end, "at most 5 kinds")
        i.outType = 4
        a:addFallOfWicketInfo(i)
        a:reset()
        assert(a.strikerId == nil and a.confirmedOutId == nil and a:getFallOfWicketInfo(true) == nil)
        a:dump()
    )lua"),
              "");
}

} // namespace
