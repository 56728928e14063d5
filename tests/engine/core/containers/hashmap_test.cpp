/*
 * Checks two open-addressed hash maps with linear probing, one with allocated slots and one with
 * inline slots, using integer, string, pointer and byte keys. Expected results come from outside
 * the maps: a second slot-count formula, standard containers fed the same operations, and a
 * slot-by-slot walk from the home slot. Key policies with a chosen hash put entries at known
 * slots, so collisions, wrapping runs and the shifts of an erase can be stated exactly. String
 * tests read reference counts to show what a map owns, and death tests expect exit code 1 with a
 * message when a rule is broken.
 */
#include "engine/core/text/paHash.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/containers/paInlineHashMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct IntSlot {
    int32_t key;
    int32_t value;
};

// The slot count of a threshold, written from the rule independently of the map.
int32_t slotsFor(int32_t t)
{
    // Multiplying in 64 bits keeps t * 100 from overflowing. For t = 8 this gives 800 / 75 = 10
    // against t + 1 = 9, so 10 slots; for t = 1 it gives 1, and t + 1 = 2 wins, which leaves a
    // free slot to end probes.
    const int32_t scaled = int32_t(int64_t(t) * 100 / 75);
    return t + 1 > scaled ? t + 1 : scaled;
}

// Every entry must be reachable from its home slot without crossing a free
// slot, or lookups would miss it.
template <class Map, class Key>
void expectRunsIntact(const Map& map)
{
    const int32_t n = map.getCapacity();
    int32_t entries = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (map.isFreeSlot(i))
            continue;
        ++entries;
        // The slot's address serves as the key's address, so the key has to be the first member of
        // the slot types used here. The unsigned modulo keeps the home in range for hashes above
        // the int32 range.
        const int32_t home = int32_t(Key::hash(&map.slotAt(i)) % uint32_t(n));
        // The walk wraps at the end of the array: with 10 slots, an entry at 1 with home 8 needs
        // 8, 9 and 0 taken.
        for (int32_t j = home; j != i; j = (j + 1) % n)
            ASSERT_FALSE(map.isFreeSlot(j)) << "entry at " << i << " with home " << home << " cut off at " << j;
    }
    EXPECT_EQ(entries, map.getCount());
}

// int32 keys (empty: -1) whose hash the test chooses.
template <uint32_t (*Hash)(int32_t)>
struct ChosenHashKey {
    using Type = int32_t;
    static constexpr bool kStrings = false;
    static uint32_t hash(const void* key)
    {
        int32_t k;
        memcpy(&k, key, 4);
        return Hash(k);
    }
    static Type defaultEmpty() { return -1; }
};

// Keys whose home is the high byte: slot positions are chosen by the test.
uint32_t highBytes(int32_t k) { return uint32_t(k) >> 8; }
using PlacedKey = ChosenHashKey<highBytes>;

TEST(HashMap, ResizeRuleGivesTheSlotCounts)
{
    const struct { int32_t threshold, slots; } cases[] = {
        {4, 5}, {8, 10}, {16, 21}, {20, 26}, {100, 133}, {1000, 1333}, {1, 2}, {3, 4},
    };
    for (const auto& c : cases) {
        paHashMap<IntSlot> map;
        ASSERT_TRUE(map.resizeIntKeys(c.threshold));
        EXPECT_EQ(map.getCapacity(), c.slots) << c.threshold;
        EXPECT_EQ(map.getThreshold(), c.threshold);
    }
}

TEST(HashMap, GrowthPointsFollowTheStep)
{
    // A growBy of -1 doubles and a positive one adds that many: {4, -1} passes thresholds 4, 8, 16
    // and so on, {0, 3} passes 0, 3, 6, and {10, 25} passes 10, 35, 60.
    const struct { int32_t initial, growBy; } cases[] = {{4, -1}, {0, -1}, {0, 3}, {10, 25}};
    for (const auto& c : cases) {
        paHashMap<IntSlot> map(c.growBy);
        map.resizeIntKeys(c.initial);
        // A model of the threshold, kept beside the map. Keys are distinct and rise from 0, so key
        // equals the number of entries before each insertion. Doubling zero would stay at zero, so
        // the model steps from 0 to 1.
        int32_t threshold = c.initial;
        for (int32_t key = 0; key < 200; ++key) {
            // The insertion that finds count == threshold grows first.
            if (key >= threshold)
                threshold = c.growBy < 0 ? (threshold == 0 ? 1 : threshold * 2) : threshold + c.growBy;
            bool found;
            const int32_t index = map.insertIntKey(key, &found);
            ASSERT_FALSE(found);
            // Growth may move entries to other slots, so the index is used at once, before the
            // next insertion.
            map.slotAt(index).value = key * 3;
            ASSERT_EQ(map.getThreshold(), threshold) << "step " << c.growBy << " key " << key;
            ASSERT_EQ(map.getCapacity(), slotsFor(threshold)) << "step " << c.growBy << " key " << key;
        }
        for (int32_t key = 0; key < 200; ++key) {
            const IntSlot* slot = map.find(key);
            ASSERT_NE(slot, nullptr) << key;
            EXPECT_EQ(slot->value, key * 3);
        }
        expectRunsIntact<paHashMap<IntSlot>, paIntKey>(map);
    }
}

TEST(HashMap, FifthInsertionIntoThresholdFourDoubles)
{
    paHashMap<IntSlot> map(-1);
    map.resizeIntKeys(4);
    bool found;
    for (int32_t key = 10; key < 14; ++key)
        map.insertIntKey(key, &found);
    EXPECT_EQ(map.getCapacity(), 5);
    map.insertIntKey(14, &found);
    EXPECT_EQ(map.getThreshold(), 8);
    EXPECT_EQ(map.getCapacity(), 10);
    EXPECT_EQ(map.getCount(), 5);
}

TEST(HashMap, LookupWithoutStorage)
{
    paHashMap<IntSlot> map;
    bool found = true;
    // With a capacity of zero there is no home slot, so lookup with or without a given hash
    // answers -1 instead of a free slot.
    EXPECT_EQ(map.lookup(hashInt32(7), 7, &found), -1);
    EXPECT_FALSE(found);
    EXPECT_EQ(map.lookup(7, &found), -1);
    EXPECT_EQ(map.find(7), nullptr);
    EXPECT_TRUE(map.begin() == map.end());
}

TEST(HashMap, LookupReportsTheFreeSlotOfTheProbe)
{
    paHashMap<IntSlot, PlacedKey> map(0);
    map.resizeIntKeys(8); // 10 slots
    bool found;
    // Both keys have home 3, so they take slots 3 and 4; the absent key with the same home runs
    // past them and is answered with free slot 5.
    map.insertIntKey(3 << 8 | 1, &found);
    map.insertIntKey(3 << 8 | 2, &found);
    EXPECT_EQ(map.lookup(3 << 8 | 1, &found), 3);
    EXPECT_TRUE(found);
    EXPECT_EQ(map.lookup(3 << 8 | 9, &found), 5);
    EXPECT_FALSE(found);
    // The empty key is never an entry.
    EXPECT_EQ(map.lookup(-1, &found), -1);
    EXPECT_FALSE(found);
}

TEST(HashMap, EraseAcrossTheEndShiftsBackOnlyMovableEntries)
{
    paHashMap<IntSlot, PlacedKey> map(0);
    map.resizeIntKeys(8); // 10 slots
    ASSERT_EQ(map.getCapacity(), 10);
    // The high byte is the home and the low byte tells apart keys that share one. The insertion
    // order below matters, since each key takes the first free slot from its home on.
    const int32_t a = 7 << 8 | 1, b = 7 << 8 | 2, c = 9 << 8 | 1, d = 8 << 8 | 1, e = 0 << 8 | 1, f = 1 << 8 | 1;
    bool found;
    for (int32_t key : {a, b, c, d, e, f})
        map.slotAt(map.insertIntKey(key, &found)).value = key;
    // a:7 b:8 c:9 d:0 (home 8) e:1 (home 0) f:2 (home 1)
    const int32_t before[10] = {d, e, f, -1, -1, -1, -1, a, b, c};
    for (int32_t i = 0; i < 10; ++i)
        ASSERT_EQ(map.slotAt(i).key, before[i]) << i;

    // A hole may be filled only by an entry whose probe path crosses it. The search for c starts
    // at 9 and would miss it at 8, while d starts at 8 and can come back from slot 0; e then goes
    // from 1 to 0, f from 2 to 1, and slot 2 ends free.
    map.eraseAt(8);
    // c stays at its home; d moves into the hole, then e and f follow it back.
    const int32_t after[10] = {e, f, -1, -1, -1, -1, -1, a, d, c};
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(map.slotAt(i).key, after[i]) << i;
    for (int32_t key : {a, c, d, e, f}) {
        ASSERT_NE(map.find(key), nullptr) << key;
        EXPECT_EQ(map.find(key)->value, key);
    }
    EXPECT_EQ(map.find(b), nullptr);
    EXPECT_EQ(map.getCount(), 5);
}

TEST(HashMap, EraseLeavesEntriesAtTheirHomes)
{
    paHashMap<IntSlot, PlacedKey> map(0);
    map.resizeIntKeys(8);
    bool found;
    // Homes 8, 9 and 0 form one unbroken run across the end of the array; moving y back to 8 would
    // put it before its home and out of reach.
    const int32_t x = 8 << 8 | 1, y = 9 << 8 | 1, z = 0 << 8 | 1;
    for (int32_t key : {x, y, z})
        map.insertIntKey(key, &found);
    map.eraseAt(8); // nothing after it may move: each sits at its home
    EXPECT_TRUE(map.isFreeSlot(8));
    EXPECT_EQ(map.slotAt(9).key, y);
    EXPECT_EQ(map.slotAt(0).key, z);
}

// Most keys have their home in the last three slots, so runs keep wrapping
// past the end of the array.
constexpr int32_t kClusterThreshold = 60;
// Must match the resize rule for a threshold of 60, 6000 / 75 = 80, because clusterHash builds its
// homes from it.
constexpr int32_t kClusterSlots = 80;
uint32_t clusterHash(int32_t k)
{
    // Adding kClusterSlots * k changes the hash but not the home: k = 5 gives 79 - 2 + 400 = 477,
    // and 477 mod 80 is 77. Keys that are not multiples of 4 thus start at 77, 78 or 79, while the
    // multiplier spreads the rest.
    return k % 4 == 0 ? uint32_t(k) * 2654435761u : uint32_t(kClusterSlots - 1 - k % 3 + kClusterSlots * k);
}
using ClusterKey = ChosenHashKey<clusterHash>;

// The index a lookup must answer, walked slot by slot from the home slot: the
// key's slot, or the first free slot.
template <class Map, class Key>
int32_t walkedIndex(const Map& map, int32_t key)
{
    // Needs a map with storage and at least one free slot: the home is taken modulo the capacity,
    // and the loop ends only at the key or at a free slot.
    const int32_t n = map.getCapacity();
    int32_t i = int32_t(Key::hash(&key) % uint32_t(n));
    while (!map.isFreeSlot(i) && map.slotAt(i).key != key)
        i = (i + 1) % n;
    return i;
}

// Applies one random sequence of insertions and erasures to the map and to a reference, comparing
// as it goes; the map must start empty, as the reference does. Key comes first among the template
// parameters so that callers name it and let Map be deduced. maxCount keeps a fixed map from being
// asked for an entry too many.
template <class Key, class Map>
void randomRun(Map& map, int32_t keyRange, int32_t steps, int32_t maxCount, uint32_t seed)
{
    std::mt19937 random(seed);
    std::unordered_map<int32_t, int32_t> reference;
    for (int32_t step = 0; step < steps; ++step) {
        const int32_t key = int32_t(random() % uint32_t(keyRange));
        const bool present = reference.count(key) != 0;
        bool found;
        // A key already present may be inserted even at maxCount, since it takes no new slot; a
        // new key at the limit goes to the lookup branch instead.
        if (random() % 2 == 0 && (present || int32_t(reference.size()) < maxCount)) {
            const int32_t value = int32_t(random());
            const int32_t index = map.insertIntKey(key, &found);
            ASSERT_EQ(found, present);
            map.slotAt(index).value = value;
            reference[key] = value;
        } else {
            const int32_t index = map.lookup(key, &found);
            ASSERT_EQ(found, present);
            if (found) {
                map.eraseAt(index);
                reference.erase(key);
            }
        }
        ASSERT_EQ(map.getCount(), int32_t(reference.size()));
        // The full comparison walks the slots and the whole key range, so it runs on every 50th
        // step and the last, while the count and found are checked at each step.
        if (step % 50 == 0 || step == steps - 1) {
            expectRunsIntact<Map, Key>(map);
            for (int32_t k = 0; k < keyRange; ++k) {
                bool there;
                // Absent keys are compared too: the map must name the same first free slot as the
                // walk. The extra parentheses keep the macro from splitting its arguments at the
                // template comma.
                ASSERT_EQ(map.lookup(k, &there), (walkedIndex<Map, Key>(map, k))) << "key " << k << " step " << step;
                const auto* slot = map.find(k);
                auto it = reference.find(k);
                ASSERT_EQ(slot != nullptr, it != reference.end()) << "key " << k << " step " << step;
                if (slot) {
                    ASSERT_EQ(slot->value, it->second) << "key " << k;
                }
            }
        }
    }
}

TEST(HashMap, RandomOperationsWithWrappingRunsMatchAReference)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        paHashMap<IntSlot, ClusterKey> map(0);
        map.resizeIntKeys(kClusterThreshold);
        ASSERT_EQ(map.getCapacity(), kClusterSlots);
        randomRun<ClusterKey>(map, 150, 6000, kClusterThreshold, seed);
    }
}

TEST(HashMap, RandomOperationsOnAGrowingMapMatchAReference)
{
    paHashMap<IntSlot> map(-1);
    randomRun<paIntKey>(map, 400, 8000, 1 << 30, 7u);
    // Growing by 5 from 3 gives thresholds 3, 8, 13 and so on, which rebuilds far more often than
    // doubling.
    paHashMap<IntSlot> stepped(5);
    stepped.resizeIntKeys(3);
    randomRun<paIntKey>(stepped, 120, 4000, 1 << 30, 8u);
}

// Small slots are probed several at a time; wider and odd sizes one by one.
struct WideSlot {
    int32_t key;
    int32_t value;
    int64_t extra;
};
struct OddSlot {
    int32_t key;
    int32_t value;
    int32_t extra;
};

TEST(HashMap, RandomOperationsMatchAReferenceAtEverySlotSize)
{
    {
        paHashMap<WideSlot, ClusterKey> map(0);
        map.resizeIntKeys(kClusterThreshold);
        randomRun<ClusterKey>(map, 150, 4000, kClusterThreshold, 11u);
    }
    {
        paHashMap<OddSlot, ClusterKey> map(0);
        map.resizeIntKeys(kClusterThreshold);
        randomRun<ClusterKey>(map, 150, 4000, kClusterThreshold, 12u);
    }
    paHashMap<WideSlot> wide(-1);
    randomRun<paIntKey>(wide, 400, 4000, 1 << 30, 13u);
}

// Key-only slots of 4 bytes, against a set.
TEST(HashMap, KeyOnlySlotsMatchASet)
{
    struct KeySlot {
        int32_t key;
    };
    for (uint32_t seed : {21u, 22u}) {
        paHashMap<KeySlot, ClusterKey> map(0);
        map.resizeIntKeys(kClusterThreshold);
        std::set<int32_t> reference;
        std::mt19937 random(seed);
        for (int step = 0; step < 4000; ++step) {
            const int32_t key = int32_t(random() % 150);
            bool found;
            if (random() % 2 == 0 && (reference.count(key) || reference.size() < size_t(kClusterThreshold))) {
                map.insertIntKey(key, &found);
                ASSERT_EQ(found, reference.count(key) != 0);
                reference.insert(key);
            } else {
                const int32_t index = map.lookup(key, &found);
                ASSERT_EQ(found, reference.count(key) != 0);
                // With no value to compare, the index is the evidence: it must match the walk
                // whether the key is there or not.
                ASSERT_EQ(index, (walkedIndex<decltype(map), ClusterKey>(map, key)));
                if (found) {
                    map.eraseAt(index);
                    reference.erase(key);
                }
            }
        }
        expectRunsIntact<decltype(map), ClusterKey>(map);
        EXPECT_EQ(map.getCount(), int32_t(reference.size()));
    }
}

TEST(HashMap, IterationVisitsEveryEntryOnceInSlotOrder)
{
    paHashMap<IntSlot> map;
    bool found;
    std::set<int32_t> keys;
    for (int32_t key = 0; key < 40; key += 3) {
        map.insertIntKey(key, &found);
        keys.insert(key);
    }
    std::set<int32_t> seen;
    const IntSlot* last = nullptr;
    for (auto it = map.begin(); it != map.end(); ++it) {
        // A double visit fails here, because insert reports false for a key already seen; the
        // comparison of the two sets at the end catches a missed entry.
        EXPECT_TRUE(seen.insert(it->key).second);
        EXPECT_TRUE(last == nullptr || it.get() > last);
        last = it.get();
    }
    EXPECT_EQ(seen, keys);
}

TEST(HashMap, ClearKeepsStorageAndFreeDropsIt)
{
    paHashMap<IntSlot> map;
    map.resizeIntKeys(16);
    bool found;
    for (int32_t key = 0; key < 10; ++key)
        map.insertIntKey(key, &found);
    map.clear();
    EXPECT_EQ(map.getCount(), 0);
    // Threshold 16 gives 1600 / 75 = 21 slots, and clearing leaves them in place.
    EXPECT_EQ(map.getCapacity(), 21);
    EXPECT_EQ(map.find(3), nullptr);
    map.freeStorage();
    EXPECT_EQ(map.getCapacity(), 0);
    EXPECT_EQ(map.getThreshold(), 0);
    map.insertIntKey(5, &found);
    EXPECT_NE(map.find(5), nullptr);
}

TEST(HashMap, ResizeBelowTheCountKeepsEveryEntry)
{
    paHashMap<IntSlot> map(-1);
    map.resizeIntKeys(32);
    bool found;
    for (int32_t key = 0; key < 20; ++key)
        map.slotAt(map.insertIntKey(key, &found)).value = key;
    // Threshold 4 alone would mean 5 slots, too few for the 20 entries; at least 21 are needed,
    // one for each entry and one free to end probes.
    ASSERT_TRUE(map.resizeIntKeys(4));
    EXPECT_GE(map.getCapacity(), 21);
    for (int32_t key = 0; key < 20; ++key)
        ASSERT_NE(map.find(key), nullptr);
    map.insertIntKey(100, &found); // grows past the count
    EXPECT_GT(map.getThreshold(), 20);
    expectRunsIntact<paHashMap<IntSlot>, paIntKey>(map);
}

using HashMapDeathTest = ::testing::Test;

TEST(HashMapDeathTest, FullFixedMapStopsTheProgram)
{
    paHashMap<IntSlot> map(0);
    map.resizeIntKeys(4);
    bool found;
    for (int32_t key = 0; key < 4; ++key)
        map.insertIntKey(key, &found);
    // An existing key is still found in a full fixed map.
    EXPECT_EQ(map.lookup(2, &found), map.insertIntKey(2, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(map.getCount(), 4);
    // EXPECT_EXIT runs the insertion in a child process, so the test run goes on and this map is
    // unchanged. One of the five slots is still free here: a fixed map stops at its threshold of
    // 4, not when the slots run out.
    EXPECT_EXIT(map.insertIntKey(4, &found), ::testing::ExitedWithCode(1), "full fixed map");
}

TEST(HashMapDeathTest, FixedMapWithoutStorageStopsOnFirstInsert)
{
    // A growBy of 0 rules out the first growth as well, so a fixed map has to be resized before
    // its first insertion.
    paHashMap<IntSlot> map(0);
    bool found;
    EXPECT_EXIT(map.insertIntKey(1, &found), ::testing::ExitedWithCode(1), "full fixed map");
}

TEST(HashMapDeathTest, EmptyKeyCannotBeStored)
{
    paHashMap<IntSlot> map;
    bool found;
    // An entry stored under the key that marks free slots would read as free, so the insertion
    // stops instead.
    EXPECT_EXIT(map.insertIntKey(-1, &found), ::testing::ExitedWithCode(1), "empty key");
}

TEST(HashMapDeathTest, EraseOfAFreeSlotStops)
{
    paHashMap<IntSlot> map;
    map.resizeIntKeys(4);
    EXPECT_EXIT(map.eraseAt(0), ::testing::ExitedWithCode(1), "holds no entry");
}

// ------------------------------------------------------------------ strings

struct StringSlot {
    paString key;
    int32_t value;
};

struct StringToStringSlot {
    paString key;
    paString value;
};

struct StringToPointerSlot {
    paString key;
    int32_t* value;
};

// Reads the count in the record that strings of equal text share. The caller's own handle counts
// as one, so 2 means the map holds one reference and 1 means it holds none.
int32_t mapRefs(const paString& s)
{
    return s.record()->refCount;
}

TEST(StringHashMap, MapHoldsOneReferencePerKey)
{
    paString a = paString::fromCString("shm-alpha");
    paString b = paString::fromCString("shm-beta");
    {
        paHashMap<StringSlot, paStringKey> map(-1);
        bool found;
        int32_t index = map.insertStringKey(a, &found);
        EXPECT_FALSE(found);
        EXPECT_EQ(map.slotAt(index).key, a);
        map.slotAt(index).value = 1;
        EXPECT_EQ(mapRefs(a), 2);
        // Re-inserting and a caller that also assigns the key add nothing.
        index = map.insertStringKey(a, &found);
        EXPECT_TRUE(found);
        map.slotAt(index).key = a;
        EXPECT_EQ(mapRefs(a), 2);
        map.insertStringKey(b, &found);
        EXPECT_EQ(mapRefs(b), 2);
        // Growth moves the keys with their references.
        for (int32_t i = 0; i < 30; ++i)
            map.insertStringKey(paString::fromCString(("shm-grow-" + std::to_string(i)).c_str()), &found);
        EXPECT_GT(map.getCapacity(), 30);
        EXPECT_EQ(mapRefs(a), 2);
        EXPECT_EQ(map.find(a)->value, 1);
        // Erase releases.
        map.eraseStringKeySlot(map.lookup(a, &found));
        EXPECT_EQ(mapRefs(a), 1);
        EXPECT_EQ(map.find(a), nullptr);
        EXPECT_EQ(map.find(paString::fromCString("shm-grow-7"))->key.c_str(), std::string("shm-grow-7"));
    }
    // Destruction releases the rest.
    EXPECT_EQ(mapRefs(b), 1);
    // Counted before the probe is made: a rise of exactly one shows that the record for this text
    // had left the pool, so destroying the map dropped the last reference to it.
    const int32_t records = paStringPool::instance()->getRecordCount();
    paString probe = paString::fromCString("shm-grow-7");
    EXPECT_EQ(mapRefs(probe), 1);
    EXPECT_EQ(paStringPool::instance()->getRecordCount(), records + 1);
}

TEST(StringHashMap, ClearAndFreeReleaseKeys)
{
    paString a = paString::fromCString("shm-clear");
    paHashMap<StringSlot, paStringKey> map(-1);
    map.resizeStringKeys(8);
    bool found;
    map.insertStringKey(a, &found);
    // Clearing must release the key yet keep the 10 slots, reset is checked for the release alone,
    // and freeing must also drop the storage. The key is inserted again before each call so that
    // there is a reference to lose.
    map.clearStringKeys();
    EXPECT_EQ(mapRefs(a), 1);
    EXPECT_EQ(map.getCapacity(), 10);
    map.insertStringKey(a, &found);
    map.resetStringKeys();
    EXPECT_EQ(mapRefs(a), 1);
    map.insertStringKey(a, &found);
    map.freeStringKeys();
    EXPECT_EQ(mapRefs(a), 1);
    EXPECT_EQ(map.getCapacity(), 0);
}

TEST(StringHashMap, EmptyTextIsAKeyAndNullIsNot)
{
    paHashMap<StringSlot, paStringKey> map;
    paString empty;
    bool found;
    map.slotAt(map.insertStringKey(empty, &found)).value = 9;
    ASSERT_NE(map.find(empty), nullptr);
    EXPECT_EQ(map.find(empty)->value, 9);
    // A null record differs from empty text: the entry for empty text is in the map, and still the
    // lookup answers -1, neither that entry nor a free slot.
    const paString null = paString::fromRecord(nullptr);
    EXPECT_EQ(map.lookup(null, &found), -1);
    EXPECT_FALSE(found);
    EXPECT_EQ(map.find(null), nullptr);
}

TEST(StringHashMap, KeysCompareByIdentityAndHashByTheirRecord)
{
    // Texts longer than 128 bytes that differ after the prefix share a hash
    // but are different keys.
    const std::string base(140, 'k');
    std::string other = base;
    other[135] = 'z';
    paString x = paString::fromCString(base.c_str());
    paString y = paString::fromCString(other.c_str());
    // Unless the hashes are equal, the rest would prove nothing about telling colliding keys
    // apart, so the test stops here if they differ.
    ASSERT_EQ(x.hash(), y.hash());
    paHashMap<StringSlot, paStringKey> map;
    bool found;
    map.slotAt(map.insertStringKey(x, &found)).value = 1;
    map.slotAt(map.insertStringKey(y, &found)).value = 2;
    EXPECT_FALSE(found);
    EXPECT_EQ(map.find(x)->value, 1);
    EXPECT_EQ(map.find(y)->value, 2);
    const int32_t index = map.lookup(x.hash(), x, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(map.slotAt(index).key, x);
}

TEST(StringHashMap, StringToStringValues)
{
    paString key = paString::fromCString("shm-option");
    paString v1 = paString::fromCString("shm-value-1");
    paString v2 = paString::fromCString("shm-value-2");
    paHashMap<StringToStringSlot, paStringKey> map;
    EXPECT_FALSE(map.setStringValue(key, v1));
    EXPECT_EQ(mapRefs(key), 2);
    EXPECT_EQ(mapRefs(v1), 2);
    // The result tells whether the key was there before. Replacing releases v1 and takes v2, while
    // the key keeps its one reference from the map.
    EXPECT_TRUE(map.setStringValue(key, v2));
    EXPECT_EQ(mapRefs(key), 2);
    EXPECT_EQ(mapRefs(v1), 1);
    EXPECT_EQ(mapRefs(v2), 2);
    EXPECT_EQ(map.find(key)->value, v2);
    EXPECT_TRUE(map.setStringValue(key, v2));
    EXPECT_EQ(mapRefs(v2), 2);

    auto it = map.findStringKeyIter(key);
    ASSERT_FALSE(it.atEnd());
    EXPECT_EQ(it->value, v2);
    EXPECT_TRUE(map.findStringKeyIter(v1).atEnd());
    EXPECT_TRUE(map.findStringKeyIter(v1) == map.end());

    // Both members of the slot hold references here, so values have to be released as well as
    // keys.
    map.destroyStringToString();
    EXPECT_EQ(mapRefs(key), 1);
    EXPECT_EQ(mapRefs(v2), 1);
    EXPECT_EQ(map.getCapacity(), 0);
}

TEST(StringHashMap, PointerValuesByName)
{
    int32_t service = 42;
    paHashMap<StringToPointerSlot, paStringKey> map(0);
    map.resizeStringKeys(64);
    bool found;
    const paString name = paString::fromCString("shm-file");
    map.slotAt(map.insertStringKey(name, &found)).value = &service;
    EXPECT_EQ(map.findStringValue(name), &service);
    EXPECT_EQ(map.findStringValue(paString::fromCString("shm-absent")), nullptr);
}

// ------------------------------------------------------------------ pointers

struct PointerSlot {
    const void* key;
    int32_t value;
};

TEST(PointerHashMap, FullAddressesAreKeys)
{
    // Two addresses equal in their low 32 bits are still different keys.
    const void* p = reinterpret_cast<const void*>(uintptr_t(0x0000000100001000ull));
    // These made-up addresses serve as keys only and are never dereferenced. They need 64-bit
    // pointers, as the difference lies in the upper half.
    const void* q = reinterpret_cast<const void*>(uintptr_t(0x0000000200001000ull));
    uint64_t raw = 0x0000000100001000ull;
    // The hash folds the upper half into the lower: 0x1000 ^ 0x1 = 0x1001 for p, while q folds to
    // 0x1002, so the upper bits count in the hash as well as in the comparison.
    EXPECT_EQ(paHashPointerKey(&raw), hashInt32(int32_t(0x00001000u ^ 0x1u)));

    paHashMap<PointerSlot, paPointerKey<const void>> map;
    bool found;
    map.slotAt(map.insertIntKey(p, &found)).value = 1;
    map.slotAt(map.insertIntKey(q, &found)).value = 2;
    EXPECT_FALSE(found);
    EXPECT_EQ(map.getCount(), 2);
    EXPECT_EQ(map.find(p)->value, 1);
    EXPECT_EQ(map.find(q)->value, 2);
    EXPECT_EQ(map.find(nullptr), nullptr);

    int32_t objects[50];
    for (int32_t& o : objects)
        map.slotAt(map.insertIntKey(&o, &found)).value = int32_t(&o - objects);
    for (int32_t& o : objects)
        EXPECT_EQ(map.find(&o)->value, int32_t(&o - objects));
    map.eraseAt(map.lookup(&objects[10], &found));
    EXPECT_EQ(map.find(&objects[10]), nullptr);
    expectRunsIntact<decltype(map), paPointerKey<const void>>(map);
}

// ------------------------------------------------------------------ inline

struct AppealSlot {
    int32_t key;
    int32_t info[4];
};

// 8-bit ids whose home is the id itself, as the id maps use.
struct IdKey {
    using Type = uint8_t;
    static constexpr bool kStrings = false;
    static uint32_t hash(const void* key) { return *static_cast<const uint8_t*>(key); }
    // 128 marks a free slot, so it cannot be stored as an id; the tests go up to 127.
    static Type defaultEmpty() { return 128; }
};

struct IdSlot {
    uint8_t key;
    int32_t value;
};

// Sized by the resize rule, with the slots stored inline.
static_assert(paInlineHashMap<AppealSlot, 5>::kSlotCount == 6);
// Here 3000 / 75 is exactly 40; the others round down, 17 giving 22 and 128 giving 170.
static_assert(paInlineHashMap<IntSlot, 30>::kSlotCount == 40);
static_assert(paInlineHashMap<IdSlot, 17, IdKey>::kSlotCount == 22);
static_assert(paInlineHashMap<IntSlot, 128>::kSlotCount == 170);
// The slots are all that is added to the core: 6 slots of 20 bytes make 120, with no separate
// table of slot states.
static_assert(sizeof(paInlineHashMap<AppealSlot, 5>) - sizeof(paHashMapCore) == 6 * sizeof(AppealSlot));

TEST(InlineHashMap, InsertFindEraseAndCopy)
{
    paInlineHashMap<AppealSlot, 5> map;
    EXPECT_EQ(map.getCapacity(), 6);
    EXPECT_EQ(map.getThreshold(), 5);
    bool found;
    for (int32_t key = 100; key < 105; ++key)
        map.slotAt(map.insert(key, &found)).info[0] = key * 2;
    EXPECT_EQ(map.getCount(), 5);
    const int32_t index = map.findSlot(hashInt32(102), 102, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(map.slotAt(index).info[0], 204);
    EXPECT_EQ(map.insert(103, &found), map.lookup(103, &found));

    // The slots are part of the object, so the copy has its own; taken before the erase, it must
    // keep 102 while the original loses it.
    paInlineHashMap<AppealSlot, 5> copy = map;
    map.eraseAt(index);
    EXPECT_EQ(map.find(102), nullptr);
    EXPECT_NE(copy.find(102), nullptr);
    map.slotAt(map.insert(200, &found)).info[0] = 400;
    EXPECT_EQ(map.find(200)->info[0], 400);
    for (int32_t key : {100, 101, 103, 104})
        EXPECT_EQ(map.find(key)->info[0], key * 2);
    map.clear();
    EXPECT_EQ(map.getCount(), 0);
    EXPECT_EQ(map.begin(), map.end());
}

TEST(InlineHashMap, IdKeysAndRebuild)
{
    paInlineHashMap<IdSlot, 17, IdKey> map;
    bool found;
    for (uint8_t id : {0, 22, 44, 5, 127})
        map.slotAt(map.insert(id, &found)).value = id + 1000;
    // Ids 0, 22 and 44 share home 0 in 22 slots.
    EXPECT_EQ(map.slotAt(0).key, 0);
    EXPECT_EQ(map.slotAt(1).key, 22);
    EXPECT_EQ(map.slotAt(2).key, 44);
    map.resize(8); // 10 slots: re-placed by id mod 10
    EXPECT_EQ(map.getCapacity(), 10);
    EXPECT_EQ(map.getThreshold(), 8);
    for (uint8_t id : {0, 22, 44, 5, 127})
        EXPECT_EQ(map.find(id)->value, id + 1000);
    // In 10 slots the homes are 0, 2, 4, 5 and 7, no two alike, so the layout does not depend on
    // the order in which entries are placed again.
    EXPECT_EQ(map.slotAt(7).key, 127);
    EXPECT_EQ(map.find(128), nullptr);
}

TEST(InlineHashMap, StringKeysReleasedOnDestruction)
{
    paString a = paString::fromCString("ihm-key");
    {
        // The inner scope ends the map's life while a is still held, so the count can be read
        // afterwards.
        paInlineHashMap<StringSlot, 4, paStringKey> map;
        bool found;
        map.insert(a, &found);
        EXPECT_EQ(mapRefs(a), 2);
    }
    EXPECT_EQ(mapRefs(a), 1);
}

using InlineHashMapDeathTest = ::testing::Test;

TEST(InlineHashMapDeathTest, FullMapStops)
{
    paInlineHashMap<AppealSlot, 5> map;
    bool found;
    for (int32_t key = 0; key < 5; ++key)
        map.insert(key, &found);
    map.insert(3, &found);
    EXPECT_TRUE(found);
    EXPECT_EXIT(map.insert(5, &found), ::testing::ExitedWithCode(1), "full fixed map");
}

TEST(InlineHashMapDeathTest, RebuildBeyondTheStorageStops)
{
    paInlineHashMap<AppealSlot, 5> map;
    // A threshold of 6 needs 600 / 75 = 8 slots, while the inline storage has 6 and cannot grow.
    EXPECT_EXIT(map.resize(6), ::testing::ExitedWithCode(1), "slots needed");
}

} // namespace
