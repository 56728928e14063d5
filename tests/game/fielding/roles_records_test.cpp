// The role records natively: the side collects' text and index by id, catch
// and drop records zeroed on reset (player 0, a real id), the event records'
// defaults and whole-record copies, and the stable cost sort.
#include "game/fielding/roles/CFielderCostKnowledge.h"
#include "game/fielding/roles/CFieldingEventRecords.h"
#include "game/fielding/roles/CTeamFieldingKnowledge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(RoleRecords, PlayerCollectText)
{
    CPlayerCollect c;
    c.id = 3;
    c.set = true;
    c.value = 1.5f;
    c.index = 4;
    c.endIndex = 9;
    char text[64];
    toText(text, int32_t(sizeof text), c);
    EXPECT_EQ(std::string(text), "3(true): 1.50 (4->9)");
    char small[5];
    // A buffer too small for the text takes what fits and still ends in a null: five bytes hold
    // the four characters of "3(tr" plus the terminator. The return value is 4, the characters
    // stored, not the 20 of the whole text.
    EXPECT_EQ(toText(small, int32_t(sizeof small), c), 4);
    EXPECT_EQ(std::string(small), "3(tr");
}

TEST(RoleRecords, SideCollectsAreFoundByIdAndClearEmptiesBoth)
{
    CTeamFieldingKnowledge k;
    for (uint8_t id : {44, 22, 0, 66}) {
        CPlayerCollect c;
        c.id = id;
        c.index = id;
        k.add(c);
    }
    // Stops the test on a missing entry, because the check after the loop dereferences the result
    // of find without a null test.
    for (uint8_t id : {44, 22, 0, 66})
        ASSERT_NE(k.find(id), nullptr) << int(id);
    EXPECT_EQ(k.find(22)->index, 22);
    EXPECT_EQ(k.find(23), nullptr);
    // 128 is the id that means no player, so a lookup with it has to miss.
    EXPECT_EQ(k.find(128), nullptr);
    // Full at 17: an 18th is dropped and not indexed.
    for (uint8_t id = 100; id < 114; ++id) {
        // Four entries are already in, so ids 100 to 112 take places 5 to 17 and 113 is the one
        // turned away.
        CPlayerCollect c;
        c.id = id;
        k.add(c);
    }
    EXPECT_EQ(k.withinBoundsCollects.size(), 17);
    EXPECT_NE(k.find(112), nullptr);
    EXPECT_EQ(k.find(113), nullptr);
    k.clear();
    EXPECT_EQ(k.withinBoundsCollects.size(), 0);
    // An id index that outlived the list would still lead to an old entry here, so clear has to
    // wipe both together.
    EXPECT_EQ(k.find(44), nullptr);
}

TEST(RoleRecords, CatchAndDropResetToZeroAndCopyWhole)
{
    CCatchBallEntity c;
    EXPECT_EQ(c.playerId, 0) << "player 0, not none";
    EXPECT_EQ(c.result, kCatchResult_None);
    c.playerId = 9;
    c.timeInPossession = 2.5f;
    c.catchBallTime = Time{42};
    c.result = kCatchResult_Dropped;
    CCatchBallEntity copy;
    copy = c;
    // Compares every byte, padding included, so assignment has to move the record as a whole; a
    // copy made member by member could leave padding that differs.
    EXPECT_EQ(memcmp(&copy, &c, sizeof c), 0);
    c.reset();
    const CCatchBallEntity zero;
    EXPECT_EQ(memcmp(&c, &zero, sizeof c), 0);

    CDropBallEntity d;
    EXPECT_EQ(d.playerId, 0);
    EXPECT_TRUE(d.disposalId.isZero());
    d.dropDisposalId = CGuid(7);
    d.reactionGuid = CGuid(8);
    d.dropTime = Time{99};
    d.droppedOnFull = true;
    CDropBallEntity dropCopy;
    dropCopy = d;
    EXPECT_EQ(memcmp(&dropCopy, &d, sizeof d), 0);
    d.reset();
    const CDropBallEntity zeroDrop;
    EXPECT_EQ(memcmp(&d, &zeroDrop, sizeof d), 0);
}

TEST(RoleRecords, EventRecordDefaultsAndSixteenByteCopies)
{
    EXPECT_EQ(CPlayerAppeal().appealTime.microseconds, Time::kLargeNegativeTime);
    CPlayerCommittedMiss miss;
    // Only startTime is changed, so the loop below shows reset restoring it while the other two
    // stay at their default.
    miss.startTime = Time{1};
    miss.reset();
    for (Time t : {miss.startTime, miss.missTime, miss.endTime})
        EXPECT_EQ(t.microseconds, Time::kLargeNegativeTime);
    const CBehaviourStartInfo start;
    EXPECT_EQ(start.m_position.x, 0.0f);
    EXPECT_EQ(start.m_facing.y, 0.0f);
    const CIdleAnimationCommand idle;
    EXPECT_EQ(idle.time.microseconds, 0);
    EXPECT_EQ(idle.command, 0u);

    CEncourageEntity e;
    EXPECT_EQ(e.dotBallId, 128);
    EXPECT_EQ(e.goodReturnId, 128);
    e.dotBallId = 4;
    e.goodReturnId = 5;
    CEncourageEntity e2;
    e2 = e;
    EXPECT_EQ(memcmp(&e2, &e, CEncourageEntity::kFetchSize), 0);
    COverthrowEntity o;
    EXPECT_EQ(o.chosenOne, 128);
    o.chosenOne = 3;
    o.disposalId = CGuid(77);
    COverthrowEntity o2;
    o2 = o;
    EXPECT_EQ(memcmp(&o2, &o, COverthrowEntity::kFetchSize), 0);
    o2.clear();
    EXPECT_EQ(o2.chosenOne, 128);
    EXPECT_TRUE(o2.disposalId.isZero());
}

TEST(RoleRecords, CostListsSortStablyAndNewListsAreEmptyWithCapacity17)
{
    CFielderCostKnowledge k;
    EXPECT_EQ(k.primaryFielders.count, 0);
    EXPECT_EQ(k.nonStrikerEndBackups.capacity, 17);
    const float costs[] = {2.0f, 1.0f, 2.0f, 1.0f, 0.5f};
    for (uint8_t i = 0; i < 5; ++i)
        addFieldingCost(&k.primaryFielders, i, costs[i]);
    // Equal costs keep the order in which they were added: 0.5 puts id 4 first, the two 1.0
    // entries follow as 1 then 3, and the two 2.0 entries as 0 then 2. An unstable sort could swap
    // either pair.
    sortFieldingCosts(&k.primaryFielders);
    const uint8_t order[] = {4, 1, 3, 0, 2};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(k.primaryFielders.entries[i].id, order[i]) << i;
    for (uint8_t i = 0; i < 20; ++i)
        addFieldingCost(&k.secondaryFielders, i, 1.0f);
    EXPECT_EQ(k.secondaryFielders.size(), 17);
}

} // namespace
