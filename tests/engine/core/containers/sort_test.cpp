/*
 * Checks a quicksort over untyped elements that takes a comparison, an optional swap function and
 * user data passed on to the comparison. Results are held against std::sort, and against orders
 * worked by hand where equal keys make the partition scheme visible. Integers sort without a swap
 * function, while the 12-byte records need one.
 */
#include "engine/core/containers/paSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

int compareInts(const void* a, const void* b, void*)
{
    const int32_t x = *static_cast<const int32_t*>(a);
    const int32_t y = *static_cast<const int32_t*>(b);
    // Comparing instead of subtracting avoids overflow for values far apart.
    return x < y ? -1 : (x > y ? 1 : 0);
}

struct SortRecord {
    int32_t key;
    int32_t tag;
    int32_t extra;
};

// Orders by key; the user data picks the direction.
int compareRecords(const void* a, const void* b, void* userData)
{
    const int32_t direction = *static_cast<int32_t*>(userData);
    const int32_t x = static_cast<const SortRecord*>(a)->key;
    const int32_t y = static_cast<const SortRecord*>(b)->key;
    return direction * (x < y ? -1 : (x > y ? 1 : 0));
}

void swapRecords(void* a, void* b, int32_t size)
{
    // The callback receives the element size, which must be that of the whole record, or the
    // copies below would not match the sort's stride.
    EXPECT_EQ(size, int32_t(sizeof(SortRecord)));
    SortRecord t;
    memcpy(&t, a, sizeof t);
    memcpy(a, b, sizeof t);
    memcpy(b, &t, sizeof t);
}

TEST(QuickSort, SmallCases)
{
    int32_t three[] = {3, 1, 2};
    EXPECT_EQ(quickSort(three, 3, 4, compareInts, nullptr, nullptr), 0);
    EXPECT_EQ(std::vector<int32_t>(three, three + 3), (std::vector<int32_t>{1, 2, 3}));
    int32_t one[] = {5};
    EXPECT_EQ(quickSort(one, 1, 4, nullptr, nullptr, nullptr), 0); // returns before comparing
    EXPECT_EQ(quickSort(nullptr, 0, 4, nullptr, nullptr, nullptr), 0);
}

TEST(QuickSort, EqualElementsFollowThePartitionScheme)
{
    // Worked by hand from the scheme: the middle element is swapped to the
    // end as pivot and everything comparing <= 0 goes to its left.
    SortRecord two[] = {{1, 0, 0}, {1, 1, 0}};
    // With two, the middle element, tag 0, is swapped to the end and tag 1 stays on its left. With
    // three, tag 1 becomes the pivot and leaves 0, 2 on its left, which then sort as a pair into
    // 2, 0, giving 2, 0, 1.
    int32_t up = 1;
    quickSort(two, 2, sizeof(SortRecord), compareRecords, swapRecords, &up);
    EXPECT_EQ(two[0].tag, 1);
    EXPECT_EQ(two[1].tag, 0);
    SortRecord three[] = {{1, 0, 0}, {1, 1, 0}, {1, 2, 0}};
    quickSort(three, 3, sizeof(SortRecord), compareRecords, swapRecords, &up);
    EXPECT_EQ(three[0].tag, 2);
    EXPECT_EQ(three[1].tag, 0);
    EXPECT_EQ(three[2].tag, 1);
}

TEST(QuickSort, RandomDataMatchesStdSort)
{
    std::mt19937 random(11);
    for (int32_t count : {2, 3, 17, 100, 1000, 5000}) {
        // A range of 5 yields only -2 to 2, so duplicates abound; the wide range makes them rare.
        for (uint32_t range : {5u, 1000000u}) {
            std::vector<int32_t> values(static_cast<size_t>(count));
            for (auto& v : values)
                v = int32_t(random() % range) - int32_t(range / 2);
            std::vector<int32_t> expected = values;
            std::sort(expected.begin(), expected.end());
            quickSort(values.data(), count, 4, compareInts, nullptr, nullptr);
            ASSERT_EQ(values, expected) << count << " " << range;
        }
    }
}

TEST(QuickSort, RecordsWithSwapAndUserData)
{
    std::mt19937 random(5);
    std::vector<SortRecord> records(3000);
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = {int32_t(random() % 50), int32_t(i), int32_t(random())};
    std::vector<SortRecord> expected = records;
    // Tags are unique, so this order is total. The sort may leave equal keys in any order, so the
    // records are put in this order before being compared one by one.
    auto byKeyThenTag = [](const SortRecord& a, const SortRecord& b) { return a.key != b.key ? a.key > b.key : a.tag < b.tag; };
    std::sort(expected.begin(), expected.end(), byKeyThenTag);
    int32_t down = -1;
    quickSort(records.data(), int32_t(records.size()), sizeof(SortRecord), compareRecords, swapRecords, &down);
    for (size_t i = 1; i < records.size(); ++i)
        ASSERT_GE(records[i - 1].key, records[i].key) << i;
    // The same records, each whole.
    std::sort(records.begin(), records.end(), byKeyThenTag);
    for (size_t i = 0; i < records.size(); ++i)
        ASSERT_TRUE(records[i].tag == expected[i].tag && records[i].extra == expected[i].extra) << i;
}

TEST(QuickSort, LongRunOfEqualKeys)
{
    // Every partition of equal keys is as uneven as it gets.
    std::vector<int32_t> values(3000, 4);
    // The single smaller value has to travel from index 1500 to the front past equal keys.
    values[1500] = 1;
    quickSort(values.data(), int32_t(values.size()), 4, compareInts, nullptr, nullptr);
    EXPECT_EQ(values.front(), 1);
    EXPECT_TRUE(std::all_of(values.begin() + 1, values.end(), [](int32_t v) { return v == 4; }));
}

using QuickSortDeathTest = ::testing::Test;
TEST(QuickSortDeathTest, WideElementsNeedASwap)
{
    SortRecord records[2] = {};
    int32_t up = 1;
    // Leaving out the swap function stops the program even though the two records compare equal.
    EXPECT_EXIT(quickSort(records, 2, sizeof(SortRecord), compareRecords, nullptr, &up), ::testing::ExitedWithCode(1),
                "need a swap function");
}

} // namespace
