/*
 * Checks the id allocator, the sorted id list and the id bit set against fixed expectations and,
 * for the list, against a simple model. The allocator comes first because the list does not carry
 * order keys itself: insertSorted reads them from the manager passed in, so the list tests
 * allocate ids with chosen keys before inserting. Ids run from 0 to 127, and 128 stands for no id.
 * Misuse is expected to end the process with code 1 and a message, which the tests observe through
 * gtest's exit assertions.
 */
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/core/text/paFixedString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies only the first count slots, so comparisons ignore whatever is left in the slots behind
// them.
std::vector<uint8_t> idsOf(const CIdList& list)
{
    return std::vector<uint8_t>(list.ids, list.ids + list.count);
}

// Works for any record with a kTextCapacity and a toText. The text is written into the local
// storage, so it has to be returned as a std::string copy; a pointer to it would dangle once the
// function ends.
template <class T>
std::string textOf(const T& record)
{
    char storage[T::kTextCapacity + 1];
    paFixedString text;
    text.init(storage, T::kTextCapacity);
    record.toText(&text);
    return text.c_str();
}

// ------------------------------------------------------------------ ids

TEST(IdManager, IntegersBecomeIds)
{
    // Non-negative values keep their low byte, so 300 gives 300 - 256 = 44 and 256 wraps to 0.
    // Negative values do not wrap: -1 gives 128, the no-id value, rather than 255.
    const struct { int64_t in; uint8_t out; } cases[] = {
        {0, 0}, {127, 127}, {128, 128}, {300, 44}, {256, 0}, {-1, 128}, {-5, 128}, {INT64_MIN, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idFromInteger(c.in), c.out) << c.in;
}

TEST(IdManager, HandsOutLastReleasedFirst)
{
    CIdManager manager;
    EXPECT_EQ(manager.count, 0);
    EXPECT_EQ(manager.freeCount, 0);
    EXPECT_EQ(manager.freeStack[0], 128);
    EXPECT_EQ(manager.freeStack[127], 128);
    EXPECT_EQ(manager.getIdCount(), 128);
    EXPECT_EQ(manager.getFetchSize(), 272);

    EXPECT_EQ(manager.allocateId(0), 0);
    EXPECT_EQ(manager.allocateId(0), 1);
    EXPECT_EQ(manager.allocateId(0), 2);
    // Released ids go on a stack: after 1 and then 0, the top is 0, so the next allocations give
    // 0, then 1. Only when the stack is empty does a fresh id, 3, come out. The count is of ids in
    // use, here 3 - 2 = 1.
    manager.releaseId(1);
    manager.releaseId(0);
    EXPECT_EQ(manager.count, 1);
    EXPECT_EQ(manager.freeCount, 2);
    EXPECT_EQ(manager.allocateId(0), 0);
    EXPECT_EQ(manager.allocateId(0), 1);
    EXPECT_EQ(manager.allocateId(0), 3);
    EXPECT_EQ(manager.count, 4);
    EXPECT_EQ(manager.freeCount, 0);
}

TEST(IdManager, StoresTheLowByteOfTheOrderKey)
{
    CIdManager manager;
    // 0x105 loses its high byte and becomes 5, while -1 becomes 255, so a negative key sorts
    // behind the small positive ones.
    const uint8_t a = manager.allocateId(0x105);
    const uint8_t b = manager.allocateId(-1);
    EXPECT_EQ(manager.order[a], 5);
    EXPECT_EQ(manager.order[b], 255);
}

TEST(IdManager, AllIdsInUseStops)
{
    CIdManager manager;
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(manager.allocateId(i), i);
    // The exit assertion runs its statement in a child process, so this manager still has exactly
    // 128 ids in use afterwards and the test can go on with it.
    EXPECT_EXIT(manager.allocateId(0), ::testing::ExitedWithCode(1), "no free id");
    // Freed ids are handed out again; the 128th in use is still fine.
    manager.releaseId(127);
    EXPECT_EQ(manager.allocateId(0), 127);
}

TEST(IdManager, BadReleasesStop)
{
    CIdManager manager;
    EXPECT_EXIT(manager.releaseId(kNoId), ::testing::ExitedWithCode(1), "release of id 128");
    EXPECT_EXIT(manager.releaseId(200), ::testing::ExitedWithCode(1), "release of id 200");
    for (int i = 0; i < 128; ++i)
        manager.allocateId(0);
    // Fills the free stack to its 128 entries, so that one more release, even of an id in range,
    // has no slot to go to.
    for (int i = 0; i < 128; ++i)
        manager.releaseId(uint8_t(i));
    EXPECT_EXIT(manager.releaseId(5), ::testing::ExitedWithCode(1), "128 ids already free");
}

// ------------------------------------------------------------------ lists

TEST(IdList, NewListIsEmptyWithEverySlotNoId)
{
    CIdManager manager;
    CIdList list;
    EXPECT_EQ(list.count, 0);
    for (uint8_t byte : list.reserved)
        EXPECT_EQ(byte, 0) << "no manager's address in the record";
    for (uint8_t id : list.ids)
        EXPECT_EQ(id, 128);
    EXPECT_EQ(list.getFetchSize(), 144);
    EXPECT_EQ(list.nextPosition(-1), -1) << "iterating an empty list yields nothing";
    EXPECT_EQ(textOf(list), "");
}

TEST(IdList, SortsByOrderKeyThenId)
{
    CIdManager manager;
    ASSERT_EQ(manager.allocateId(5), 0);
    ASSERT_EQ(manager.allocateId(1), 1);
    ASSERT_EQ(manager.allocateId(5), 2);
    CIdList list;
    // The keys are 5, 1 and 5 for ids 0, 1 and 2. Id 1 comes first by key, and the tie between 0
    // and 2 is settled by the smaller id, whatever the insertion order.
    list.insertSorted(2, manager);
    list.insertSorted(0, manager);
    list.insertSorted(1, manager);
    EXPECT_EQ(idsOf(list), (std::vector<uint8_t>{1, 0, 2}));

    int32_t position = -1;
    EXPECT_TRUE(list.indexOf(2, &position));
    EXPECT_EQ(position, 2);
    EXPECT_FALSE(list.indexOf(7, &position));
    EXPECT_FALSE(list.contains(kNoId));
    EXPECT_TRUE(list.contains(0));

    // Removal shifts the tail left by one: {1, 0, 2} becomes {1, 2}, and the old last slot keeps
    // its 2.
    list.remove(0);
    EXPECT_EQ(idsOf(list), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(list.ids[2], 2) << "slots beyond count are not cleared";
    list.remove(0); // absent: nothing
    EXPECT_EQ(list.count, 2);
}

TEST(IdList, DuplicatesGoBeforeTheirEquals)
{
    CIdManager manager;
    manager.allocateId(3); // id 0
    manager.allocateId(3); // id 1
    CIdList list;
    // Both ids share key 3, so the id alone decides and equal ids end up side by side. A later
    // remove takes out one copy, not all of them.
    for (uint8_t id : {1, 0, 1, 0, 1})
        list.insertSorted(id, manager);
    EXPECT_EQ(idsOf(list), (std::vector<uint8_t>{0, 0, 1, 1, 1}));
    list.remove(1);
    EXPECT_EQ(idsOf(list), (std::vector<uint8_t>{0, 0, 1, 1}));
}

TEST(IdList, RandomInsertsAndRemovesMatchASortedModel)
{
    // The fixed seed makes a failing step repeatable.
    std::mt19937 random(1234);
    CIdManager manager;
    for (int i = 0; i < 128; ++i)
        manager.allocateId(int32_t(random() % 8)); // few keys: many ties
    CIdList list;
    std::vector<uint8_t> model;
    auto key = [&](uint8_t id) { return std::make_pair(manager.order[id], id); };
    for (int step = 0; step < 4000; ++step) {
        const uint8_t id = uint8_t(random() % 128);
        // Inserting into a full list would stop the process, so at 128 entries the step turns into
        // a removal. Removing an absent id must leave both list and model unchanged.
        if (random() % 2 && list.count < 128) {
            list.insertSorted(id, manager);
            // lower_bound on the pair of key and id gives the same order the list must keep; it
            // returns the first equal position, so duplicates stay adjacent.
            model.insert(std::lower_bound(model.begin(), model.end(), id,
                                          [&](uint8_t a, uint8_t b) { return key(a) < key(b); }),
                         id);
        } else {
            list.remove(id);
            auto it = std::find(model.begin(), model.end(), id);
            if (it != model.end())
                model.erase(it);
        }
        ASSERT_EQ(idsOf(list), model) << "step " << step;
    }
}

TEST(IdList, PositionsIterationAndText)
{
    CIdManager manager;
    for (int i = 0; i < 13; ++i)
        manager.allocateId(i);
    CIdList list;
    list.insertSorted(12, manager);
    list.insertSorted(3, manager);
    EXPECT_EQ(textOf(list), "[3][12]");
    EXPECT_EQ(list.at(0), 3);
    // Slot 2 is behind the two live entries and still holds the initial no-id value; at() stops
    // only for slots outside 0 to 127.
    EXPECT_EQ(list.at(2), 128) << "read without comparing with count";

    std::vector<uint8_t> seen;
    for (int32_t p = list.nextPosition(-1); p >= 0; p = list.nextPosition(p))
        seen.push_back(list.ids[p]);
    EXPECT_EQ(seen, (std::vector<uint8_t>{3, 12}));
    EXPECT_EQ(list.nextPosition(-7), -1) << "a position before the start ends the walk";
    EXPECT_EQ(list.nextPosition(500), -1);

    CIdList copy;
    copy.copy(list);
    // Compares the whole record byte by byte, including the slots behind count.
    EXPECT_EQ(memcmp(&copy, &list, sizeof list), 0);
}

TEST(IdList, TextIsCutAt259Characters)
{
    CIdManager manager;
    for (int i = 0; i < 128; ++i)
        manager.allocateId(0);
    CIdList list;
    std::string expected;
    for (int i = 0; i < 128; ++i) {
        list.insertSorted(uint8_t(i), manager);
        expected += '[';
        expected += std::to_string(i);
        expected += ']';
    }
    // The full text would be 10 * 3 + 90 * 4 + 28 * 5 = 530 characters. The cut can fall inside an
    // entry: ids 0 to 66 take 30 + 57 * 4 = 258, so character 259 is the opening bracket of 67.
    EXPECT_EQ(textOf(list), expected.substr(0, 259));
}

TEST(IdList, OutsideTheDesignStops)
{
    CIdManager manager;
    for (int i = 0; i < 128; ++i)
        manager.allocateId(0);
    CIdList list;
    EXPECT_EXIT(list.insertSorted(kNoId, manager), ::testing::ExitedWithCode(1), "insertion of id 128");
    EXPECT_EXIT(list.at(128), ::testing::ExitedWithCode(1), "slot 128 is outside");
    EXPECT_EXIT(list.at(-1), ::testing::ExitedWithCode(1), "slot -1 is outside");
    // The earlier exits happened in child processes, so the list is still empty here and takes
    // exactly 128 entries.
    for (int i = 0; i < 128; ++i)
        list.insertSorted(uint8_t(i), manager);
    EXPECT_EXIT(list.insertSorted(3, manager), ::testing::ExitedWithCode(1), "full list");
}

// ------------------------------------------------------------------ sets

TEST(IdSet, MembersCountAndText)
{
    CIdSet set;
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(set.getFetchSize(), 16);
    // These ids sit on word edges: id / 32 picks the word and id % 32 the bit. 0 and 31 set the
    // lowest and highest bit of word 0, 32 the lowest of word 1, and 127 the highest of word 3.
    for (uint8_t id : {0, 31, 32, 127})
        set.insert(id);
    EXPECT_EQ(set.words[0], 0x80000001u);
    EXPECT_EQ(set.words[1], 0x00000001u);
    EXPECT_EQ(set.words[2], 0u);
    EXPECT_EQ(set.words[3], 0x80000000u);
    EXPECT_EQ(set.count(), 4);
    EXPECT_EQ(textOf(set), "[0][31][32][127]");
    EXPECT_FALSE(set.isEmpty());
    EXPECT_TRUE(set.contains(31));
    EXPECT_FALSE(set.contains(30));
    // Asking for or removing an id above 127 is harmless, unlike inserting one, which stops the
    // process.
    EXPECT_FALSE(set.contains(kNoId));
    EXPECT_FALSE(set.contains(255));

    std::vector<int32_t> seen;
    for (int32_t id = set.nextMember(-1); id >= 0; id = set.nextMember(id))
        seen.push_back(id);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 31, 32, 127}));

    set.remove(31);
    set.remove(kNoId); // ignored
    set.remove(200);   // ignored
    EXPECT_EQ(set.count(), 3);
    EXPECT_FALSE(set.contains(31));

    CIdSet other;
    other.copy(set);
    EXPECT_EQ(textOf(other), "[0][32][127]");
    other.setAll();
    EXPECT_EQ(other.count(), 128);
    // The search starts after the given id, so 126 finds 127, and 127 has nothing behind it even
    // in a full set.
    EXPECT_EQ(other.nextMember(126), 127);
    EXPECT_EQ(other.nextMember(127), -1);
    other.clear();
    EXPECT_TRUE(other.isEmpty());
    EXPECT_EQ(other.nextMember(-1), -1);
}

TEST(IdSet, InsertingNoIdStops)
{
    CIdSet set;
    EXPECT_EXIT(set.insert(kNoId), ::testing::ExitedWithCode(1), "insertion of id 128");
    EXPECT_EXIT(set.insert(255), ::testing::ExitedWithCode(1), "insertion of id 255");
}

} // namespace
