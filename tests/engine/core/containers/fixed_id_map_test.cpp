// The id map kept in a record's image: slots placed by hashInt32, the empty
// key refused, the fixed capacity, removal that keeps every id findable, and
// header words from outside that cannot send probing astray.
#include "engine/core/containers/paFixedIdMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Map = paFixedIdMap<int32_t, 16, 12>;

TEST(FixedIdMap, HoldsItsCapacityAndRefusesTheEmptyKey)
{
    Map map;
    EXPECT_EQ(map.tryInsert(-1), nullptr);
    for (int32_t id = 0; id < 12; ++id)
        *map.tryInsert(id * 37) = id;
    EXPECT_EQ(map.getCount(), 12);
    EXPECT_TRUE(map.wouldOverflow(5000));
    EXPECT_EQ(map.tryInsert(5000), nullptr);
    EXPECT_NE(map.tryInsert(37), nullptr) << "an id held already";
    EXPECT_EQ(*map.get(37 * 11), 11);
    EXPECT_TRUE(map.headerIsSound());
}

TEST(FixedIdMap, RemovalKeepsEveryOtherIdFindable)
{
    for (int32_t removed = 0; removed < 12; ++removed) {
        Map map;
        for (int32_t id = 0; id < 12; ++id)
            *map.tryInsert(id * 16) = id; // crowded home slots
        ASSERT_TRUE(map.erase(removed * 16));
        EXPECT_EQ(map.getCount(), 11);
        EXPECT_EQ(map.get(removed * 16), nullptr);
        for (int32_t id = 0; id < 12; ++id)
            if (id != removed)
                EXPECT_NE(map.get(id * 16), nullptr) << removed << " " << id;
    }
}

TEST(FixedIdMap, DamagedHeaderOrFullSlotsStayBounded)
{
    Map map;
    for (auto& slot : map.slots)
        slot.key = 7; // every slot taken by one key, as a hostile image may hold
    map.count = 1000;
    map.slotCount = -3;
    EXPECT_FALSE(map.headerIsSound());
    EXPECT_EQ(map.find(8), -1);
    EXPECT_EQ(map.tryInsert(8), nullptr);
    EXPECT_EQ(map.getCount(), 16);
}

} // namespace
