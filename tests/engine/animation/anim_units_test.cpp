// Animation units and motion sets: lookups, variants, the nearest collection
// and its searches, filters and trim, and the checks that refuse bad blobs.
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/motion/paMotionQuery.h"
#include "engine/core/text/paHash.h"
#include "tests/fuzz/anim_units_input.h"
#include "tests/support/corpus.h"
#include "tools/blobpack/animblob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using animblob::Motion;
using animblob::Unit;
using animblob::UnitEntry;

// Packs animation units and motion records in memory, opens them through CAnimUnits and
// CMotionSet, and checks the queries that join the two. An entry points into the motion set by
// motionIndex; Blobs::collect turns a unit name into a hash, a unit and then a CMotionQueryList of
// the entries nearest to a target key. Filters and the rate trim change that list in place and
// searches return an index into it, so an index holds only until the list is next changed. The
// later tests damage single fields and replay the fuzz corpus.
UnitEntry unitEntry(const char* clip, int16_t key, int16_t motion)
{
    UnitEntry e;
    e.clip = clip;
    e.keyValue = key;
    e.motionIndex = motion;
    return e;
}

// Motion i moves i + 1 metres along z over 30 frames.
std::vector<Motion> straightMotions(int count)
{
    std::vector<Motion> motions;
    for (int i = 0; i < count; ++i) {
        Motion m;
        // Unit entries in these tests carry other clip names, such as "c0" or "a". They reach
        // their motion by index, so the names need not agree.
        m.clip = "clip" + std::to_string(i);
        m.endMovementZ = float(i + 1);
        m.outVelocityZ = float(i + 1);
        // 30 frames last 1 s, which makes a motion's rate equal to its distance: motion 2 covers 3
        // metres at 3 a second.
        m.frames = 30;
        // The low two bits run 0, 1, 2, 3 and start over, so among six motions 1 and 5 share a
        // value for the flag filter to keep.
        m.flags = uint8_t(i & 3);
        motions.push_back(m);
    }
    return motions;
}

// units and motions point into the two vectors beside them, so they live as long as this object. A
// copy's pointers would still lead to the original's bytes. Either pointer is null when its blob
// was refused, which the tests assert before relying on it.
struct Blobs {
    std::vector<uint8_t> unitBytes, motionBytes;
    const CAnimUnits* units = nullptr;
    const CMotionSet* motions = nullptr;

    Blobs(const std::vector<Unit>& u, const std::vector<Motion>& m)
        : unitBytes(animblob::writeUnits(u)), motionBytes(animblob::writeMotionSet(m))
    {
        units = CAnimUnits::fromBlob(unitBytes.data(), uint32_t(unitBytes.size()));
        motions = CMotionSet::fromBlob(motionBytes.data(), uint32_t(motionBytes.size()));
    }
    // The name is hashed in lower case, as the blob's names are, and the seed of -1 takes the unit
    // itself without picking a variant.
    CMotionQueryList collect(const char* unit, float target) const
    {
        CMotionQueryList list;
        collectNearestMotions(units, units->findUnitByHash(fnv1aHashLower(unit), -1), motions, 1.0f, target, &list);
        return list;
    }
};

// Reads up to count and no further, since the list has a fixed room of sixteen entries.
std::vector<int16_t> keysOf(const CMotionQueryList& list)
{
    std::vector<int16_t> keys;
    for (int32_t i = 0; i < list.count; ++i)
        keys.push_back(list.entries[i].entry->keyValue);
    return keys;
}

// keys become the entries of one unit in this order, entry i with motion i, and collected lists
// the expected keys in the same order.
struct NearestRow {
    const char* why;
    std::vector<int16_t> keys;
    float target;
    std::vector<int16_t> collected;
};

class AnimUnitsNearest : public testing::TestWithParam<NearestRow> {};

TEST_P(AnimUnitsNearest, CollectsEveryEntryOfTheNearestKey)
{
    const NearestRow& row = GetParam();
    Unit unit{"turn", {}};
    // Each entry gets a motion of its own, so none drops out for lack of one and the result
    // depends on the keys alone.
    for (size_t i = 0; i < row.keys.size(); ++i)
        unit.entries.push_back(unitEntry(("c" + std::to_string(i)).c_str(), row.keys[i], int16_t(i)));
    const Blobs blobs({unit}, straightMotions(int(row.keys.size())));
    ASSERT_TRUE(blobs.units && blobs.motions);
    EXPECT_EQ(keysOf(blobs.collect("turn", row.target)), row.collected) << row.why;
}

// For target 60 the keys -90, 0 and 90 lie 150, 60 and 30 away, and both entries of key 90 are
// taken. For target 0 the keys -30 and 30 are equally far, yet a single key is collected and the
// earlier one wins. Target -1000 is 970 from -30 and 1030 from 30, so distance alone decides and
// there is no limit on it.
INSTANTIATE_TEST_SUITE_P(
    Table, AnimUnitsNearest,
    testing::Values(NearestRow{"both entries of the nearest key", {-90, 0, 90, 90}, 60.0f, {90, 90}},
                    NearestRow{"a tie keeps the earlier key", {-30, 30}, 0.0f, {-30}},
                    NearestRow{"a far target takes the extreme", {-30, 30}, -1000.0f, {-30}},
                    NearestRow{"one entry", {45}, 0.0f, {45}}));

TEST(AnimUnits, MoreThanSixteenEntriesOfOneKeyKeepTheFirstSixteen)
{
    Unit unit{"many", {}};
    for (int i = 0; i < 20; ++i)
        unit.entries.push_back(unitEntry(("c" + std::to_string(i)).c_str(), 10, int16_t(i)));
    const Blobs blobs({unit}, straightMotions(20));
    const CMotionQueryList list = blobs.collect("many", 10.0f);
    // Twenty entries share the key and the last four are dropped without a sign. The loop shows
    // that the kept ones stand in entry order.
    ASSERT_EQ(list.count, 16);
    for (int32_t i = 0; i < list.count; ++i)
        EXPECT_EQ(list.entries[i].motion, blobs.motions->getMotion(i));
}

TEST(AnimUnits, AnEntryWithoutAMotionIsPassedOver)
{
    // -1 has no record, and 5 lies beyond this set's three.
    const Blobs blobs({Unit{"turn", {unitEntry("a", 0, -1), unitEntry("b", 0, 1), unitEntry("c", 0, 5)}}},
                      straightMotions(3));
    // A units blob is checked without the motion set it will be used with, so an index of 5 gets
    // past fromBlob and has to be dropped while collecting.
    const CMotionQueryList list = blobs.collect("turn", 0.0f);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.entries[0].motion, blobs.motions->getMotion(1));
}

// The one-pass search picks what the list and its speed search pick, over
// keys in a tie, entries without a motion, equal speeds (the earlier wins)
// and more than sixteen entries of one key (only the first sixteen count).
TEST(AnimUnits, NearestSpeedMotionIsTheListsChoice)
{
    Unit unit{"u", {}};
    // 30 stands here twice, so of the last twenty entries key 30 gets eight and -90, -30 and 90
    // get four each.
    const int16_t keys[] = {-90, -30, 30, 30, 90};
    for (int i = 0; i < 40; ++i) {
        // Entries 3, 10, 17, 24, 31 and 38 have no motion. The rest use i % 12, which stays within
        // the twelve motions made below.
        UnitEntry e = unitEntry(("c" + std::to_string(i)).c_str(), i < 20 ? int16_t(0) : keys[i % 5],
                                int16_t(i % 7 == 3 ? -1 : i % 12));
        // Speeds fall along the first sixteen of key 0 and the fastest comes
        // after them, where the list no longer reaches.
        e.speed = uint8_t(i == 18 ? 255 : (i * 37) % 200);
        unit.entries.push_back(e);
    }
    const Blobs blobs({unit}, straightMotions(12));
    const CAnimUnit* u = blobs.units->findUnitByHash(fnv1aHashLower("u"), -1);
    ASSERT_NE(u, nullptr);
    int compared = 0;
    // -60, 15 and 60 lie exactly between two keys, 14.9 and 61 just beside such a midpoint, and
    // -200 and 500 beyond the outermost keys.
    for (float target : {-200.0f, -60.0f, -1.0f, 0.0f, 14.9f, 15.0f, 29.0f, 60.0f, 61.0f, 500.0f}) {
        CMotionQueryList list;
        collectNearestMotions(blobs.units, u, blobs.motions, 1.0f, target, &list);
        // The matches run from 0 past the top of the scale: a speed byte of 200 stands for about
        // 9.41 and 255 for 12, so 40 is faster than an entry can be.
        for (float match : {0.0f, 1.3f, 4.7f, 6.0f, 9.41f, 12.0f, 40.0f}) {
            const CAnimUnitEntry* entry = nullptr;
            const CAnimationMotion* motion = nullptr;
            const bool found = findNearestSpeedMotion(u, blobs.motions, target, match, &entry, &motion);
            // The one-pass search may fail only where the list is empty.
            ASSERT_EQ(found, list.count > 0) << target;
            if (!found)
                continue;
            const CMotionQueryEntry& chosen = list.entries[findNearestSpeedIndex(&list, match)];
            EXPECT_EQ(entry, chosen.entry) << "target " << target << " match " << match;
            EXPECT_EQ(motion, chosen.motion) << "target " << target << " match " << match;
            ++compared;
        }
    }
    // Ten targets times seven matches. The count shows that the continue above skipped no
    // comparison.
    EXPECT_EQ(compared, 70);
}

TEST(AnimUnits, VariantGroupsPickTheirMemberBySeed)
{
    // The last unit is a group: its entries have no clip and name units 0 to 2 as members. Names
    // are looked up without regard to case, so "Walk" answers to "walk".
    const Blobs blobs({Unit{"walk_a", {unitEntry("a", 0, 0)}}, Unit{"walk_b", {unitEntry("b", 0, 1)}},
                       Unit{"walk_c", {unitEntry("c", 0, 2)}},
                       Unit{"Walk", {unitEntry("", 0, animblob::variantMember(0)),
                                     unitEntry("", 0, animblob::variantMember(1)),
                                     unitEntry("", 0, animblob::variantMember(2))}}},
                      straightMotions(3));
    ASSERT_TRUE(blobs.units);
    EXPECT_EQ(blobs.units->findUnitIndexByName("walk", 7), 1); // 7 mod 3
    EXPECT_EQ(blobs.units->findUnitIndexByName("WALK", -1), 3); // the group itself
    // The lookup by hash resolves variants as the one by name does: 2 mod 3 is 2, the unit walk_c.
    EXPECT_EQ(blobs.units->find(fnv1aHashLower("walk"), 2), 2);
    int32_t index = 3;
    // The index is both input and result. 3 is the group, and seed 4 gives 4 mod 3 = 1, so
    // walk_b's index replaces it.
    resolveAnimUnitVariant(blobs.units, &index, 4);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(blobs.units->findUnitIndexByName("run", 0), -1);

    CAnimUnitRef ref;
    // The reference keeps an index and no pointer to the blob, so getName has to be given the same
    // units the index was set from.
    ref.set(blobs.units, -1, "walk_b");
    EXPECT_EQ(ref.animUnitIndex, 1);
    EXPECT_STREQ(ref.getName(blobs.units), "walk_b");
    // An empty name clears the reference, and its name then reads as null.
    ref.set(blobs.units, -1, "");
    EXPECT_EQ(ref.animUnitIndex, -1);
    EXPECT_EQ(ref.getName(blobs.units), nullptr);
    EXPECT_STREQ(blobs.units->findAnimationName(fnv1aHashLower("b")), "b");
    // An unknown hash gives null here, while the script call findAnimationNameFromHash answers
    // "(UNKNOWN)".
    EXPECT_EQ(blobs.units->findAnimationName(12345u), nullptr);
}

TEST(AnimUnits, FiltersKeepEqualEntriesAndFlagsTwoKeepsAll)
{
    Unit unit{"u", {}};
    for (int i = 0; i < 6; ++i) {
        UnitEntry e = unitEntry(("c" + std::to_string(i)).c_str(), 0, int16_t(i));
        // The tags cycle by 2 and by 3, so each of the six entries has its own pair of tags and
        // the two filters together can single one out.
        e.tagA = int8_t(i % 2);
        e.tagB = int8_t(i % 3);
        unit.entries.push_back(e);
    }
    const Blobs blobs({unit}, straightMotions(6)); // flags i & 3
    const CMotionQueryList all = blobs.collect("u", 0.0f);
    ASSERT_EQ(all.count, 6);

    CMotionQueryList list = all;
    filterMotionsByMotionFlags(&list, blobs.motions, 2);
    // Compares the whole list, entries past count included: with a flag value of 2 the filter has
    // to leave it untouched, though motion 2 carries that very value.
    EXPECT_EQ(std::memcmp(&list, &all, sizeof list), 0);
    filterMotionsByMotionFlags(&list, blobs.motions, 1);
    ASSERT_EQ(list.count, 2); // motions 1 and 5
    for (int32_t i = 0; i < list.count; ++i)
        EXPECT_EQ(list.entries[i].motion->flags & 3, 1);

    list = all;
    // tagA 1 leaves entries 1, 3 and 5. The next filter works on what this one left, and of those
    // three only entry 3 has tagB 0.
    filterMotionsByTagA(&list, 1);
    EXPECT_EQ(list.count, 3);
    filterMotionsByTagB(&list, 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.entries[0].motion, blobs.motions->getMotion(3));
}

TEST(AnimUnits, SearchesAndTheRateTrim)
{
    // Key 0 faces +z: rate = end movement z / 1 s = i + 1; speeds and values differ.
    Unit unit{"u", {}};
    for (int i = 0; i < 4; ++i) {
        // The motions are assigned backwards, so rates fall 4, 3, 2, 1 while speeds rise 0, 60,
        // 120, 180 and values 0, 10, 20, 30. A search that read the wrong quantity would pick
        // another entry.
        UnitEntry e = unitEntry(("c" + std::to_string(i)).c_str(), 0, int16_t(3 - i));
        e.speed = uint8_t(i * 60);
        e.value = float(10 * i);
        unit.entries.push_back(e);
    }
    const Blobs blobs({unit}, straightMotions(4));
    CMotionQueryList list = blobs.collect("u", 0.0f); // rates 4, 3, 2, 1
    ASSERT_EQ(list.count, 4);
    // 2.2 is 0.2 from the rate 2 at index 2 and 0.8 from the rate 3 at index 1.
    EXPECT_EQ(findNearestRateIndex(&list, 2.2f), 2);
    EXPECT_FLOAT_EQ(list.entries[2].rate, 2.0f);
    // Stored speeds are parts of 255 on a scale up to 12, so entry 1's 60 stands for about 2.82.
    EXPECT_EQ(findNearestSpeedIndex(&list, 60 * 12 / 255.0f), 1);
    // This search goes by the entry's value: 26 is 4 away from 30 at index 3 and 6 away from 20 at
    // index 2.
    EXPECT_EQ(findClosestMotionIndex(&list, 26.0f), 3);
    EXPECT_EQ(findNearestOutVelocityIndex(&list, 3.9f), 0);

    CMotionQueryList trimmed = list;
    // Sorting turns the order into 1, 2, 3, 4. The entries nearest to 1.9 and 3.1 are 2 and 3, and
    // both ends are kept. The sort moves entries, so indices found before it no longer fit; a copy
    // is used because list is needed again.
    sortAndTrimByRate(&trimmed, 1.9f, 3.1f);
    ASSERT_EQ(trimmed.count, 2);
    EXPECT_FLOAT_EQ(trimmed.entries[0].rate, 2.0f);
    EXPECT_FLOAT_EQ(trimmed.entries[1].rate, 3.0f);

    // The high rate's nearest entry precedes the low rate's: nothing is left.
    sortAndTrimByRate(&list, 4.0f, 1.0f);
    EXPECT_EQ(list.count, 0);
}

TEST(MotionSet, RecordsReadAsTheirQuantities)
{
    std::vector<Motion> motions = straightMotions(2);
    // Facing is a 16-bit angle round the full turn: 0 points straight back and the middle of the
    // range straight ahead. 32767 misses the exact middle by at most one step, about 0.000096
    // radian, which the tolerance of 1e-4 allows.
    motions[0].endFacing = 32767;
    motions[1].endFacing = 0;
    // The largest stored entry speed stands for 16, as getInSpeed shows below.
    motions[1].entrySpeed = 65535;
    motions[1].frames = 15;
    const Blobs blobs({}, motions);
    ASSERT_TRUE(blobs.motions);
    const CAnimationMotion* ahead = blobs.motions->findAnimationMotion("CLIP0");
    const CAnimationMotion* back = blobs.motions->findAnimationMotion("clip1");
    ASSERT_TRUE(ahead && back);
    EXPECT_NEAR(ahead->getEndFacing().x, 0.0f, 1e-4f);
    EXPECT_NEAR(ahead->getEndFacing().y, 1.0f, 1e-4f);
    EXPECT_NEAR(back->getEndFacing().x, 0.0f, 1e-4f);
    EXPECT_NEAR(back->getEndFacing().y, -1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(back->getInSpeed(), 16.0f);
    EXPECT_FLOAT_EQ(back->getDuration(), 0.5f);
    EXPECT_EQ(blobs.motions->findAnimationMotion("clip2"), nullptr);
}

TEST(MotionSet, ExitFrameLoopedBitAndIndexByHash)
{
    std::vector<Motion> motions = straightMotions(2);
    motions[0].exitFrame = 24;
    // The looped bit 0x80 lies apart from the low two bits that the motion flag filter compares,
    // so a motion can carry both.
    motions[0].flags = 0x80 | 1;
    const Blobs blobs({}, motions);
    ASSERT_TRUE(blobs.motions);
    EXPECT_EQ(blobs.motions->getMotion(0)->exitFrame, 24);
    EXPECT_TRUE(blobs.motions->getMotion(0)->isLooped());
    EXPECT_FALSE(blobs.motions->getMotion(1)->isLooped());
    // The caller hashes the name in lower case, so "Clip1" finds the record named "clip1".
    EXPECT_EQ(blobs.motions->findMotionIndex(fnv1aHashLower("Clip1")), 1);
    EXPECT_EQ(blobs.motions->findMotionIndex(fnv1aHashLower("clip9")), -1);
}

// Where a motion starts after another: motion 0 lasts 1 s, motion 1 0.5 s.
TEST(MotionSet, TransitionStartFraction)
{
    std::vector<Motion> motions = straightMotions(2);
    // The lengths must differ, or a phase taken from the previous motion could not be told from a
    // time divided by the next one's length.
    motions[1].frames = 15;
    const Blobs blobs({}, motions);
    ASSERT_TRUE(blobs.motions);
    struct Case {
        const char* what;
        int32_t previous;
        float into;
        int32_t next;
        float fallback;
        float fraction;
    };
    // into counts seconds in the previous motion, fallback seconds in the next. Going on with
    // motion 1 gives 0.25 / 0.5 = 0.5. With no previous motion, into is ignored and 0.1 / 0.5 =
    // 0.2. After motion 0, which lasts 1 s, the fraction is its phase: 0.25 stays as it is, and
    // 1.75 keeps its part past the whole stride, 0.75. Without a usable next motion the result is
    // 0.
    const Case cases[] = {
        {"no new motion", 0, 0.5f, -1, 0.0f, 0.0f},
        {"the same motion goes on", 1, 0.25f, 1, 0.0f, 0.5f},
        {"after no motion: the fallback", -1, 0.9f, 1, 0.1f, 0.2f},
        {"after another: its stride's phase", 0, 0.25f, 1, 0.4f, 0.25f},
        {"a phase past a whole stride wraps", 0, 1.75f, 1, 0.0f, 0.75f},
        {"an index outside the set", 0, 0.5f, 7, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(blobs.motions->transitionStartFraction(c.previous, c.into, c.next, c.fallback), c.fraction)
            << c.what;
}

// ---- Corrupt blobs: one fault per row, each refused with its message.

template <class T>
void patch(std::vector<uint8_t>* bytes, size_t at, T value)
{
    // The offset may be unaligned for T, as 41-style edits elsewhere in a blob would be, so the
    // bytes are copied. The caller keeps at plus the size of T within the vector.
    std::memcpy(bytes->data() + at, &value, sizeof value);
}

// at is a fixed byte offset into the blobs built in the test below, so a change to those units, to
// the number of motions or to the writer's layout means working the offsets out again.
struct CorruptRow {
    const char* why;
    bool units; // else the motion set
    size_t at;
    int64_t value;
    // 4 writes an int32; another width writes an int16, with value cut to fit.
    int width;
    const char* message;
};

class AnimBlobCorrupt : public testing::TestWithParam<CorruptRow> {};

TEST_P(AnimBlobCorrupt, IsRefusedWithItsFault)
{
    const CorruptRow& row = GetParam();
    // Units: header 24, hashes at 24 (2 units), offsets at 32, unit 0 at 40
    // with 2 entries (motions at 48 + 10, 64 + 10), unit 1 at 80 (1 entry).
    std::vector<uint8_t> bytes =
        row.units ? animblob::writeUnits({Unit{"a", {unitEntry("x", 0, 0), unitEntry("y", 5, 1)}},
                                          Unit{"b", {unitEntry("z", 0, 2)}}})
                  : animblob::writeMotionSet(straightMotions(3));
    if (row.width == 4)
        patch<int32_t>(&bytes, row.at, int32_t(row.value));
    else
        patch<int16_t>(&bytes, row.at, int16_t(row.value));
    char error[256] = "";
    const bool accepted = row.units ? CAnimUnits::fromBlob(bytes.data(), uint32_t(bytes.size()), error, 256) != nullptr
                                    : CMotionSet::fromBlob(bytes.data(), uint32_t(bytes.size()), error, 256) != nullptr;
    EXPECT_FALSE(accepted) << row.why;
    EXPECT_NE(std::string(error).find(row.message), std::string::npos) << row.why << ": " << error;
}

// In the units blob 58 and 74 are the motion indices of unit 0's two entries; -9 reads as variant
// member 7, and the blob has units 0 and 1. In the motion set, motion 1 starts at 28 + 24 = 52,
// which puts its frames 22 bytes in, and motion 2 starts at 76. The values 0x7FC00000 and
// 0x7F800000 are the float bit patterns of NaN and infinity, written as integers.
INSTANTIATE_TEST_SUITE_P(
    Table, AnimBlobCorrupt,
    testing::Values(CorruptRow{"unit count past the tables", true, 4, 1000, 4, "unit name hashes"},
                    CorruptRow{"negative unit count", true, 4, -1, 4, "unit count -1"},
                    CorruptRow{"unit offset outside", true, 32, 100000, 4, "unit 0 at 100000"},
                    CorruptRow{"unaligned unit offset", true, 32, 41, 4, "unit 0 at 41"},
                    CorruptRow{"entry count past the blob", true, 44, 5000, 4, "entries of unit 0"},
                    CorruptRow{"motion index below -1", true, 74, -7, 2, "motion index -7"},
                    CorruptRow{"variant member out of range", true, 58, -9, 2, "names member 7"},
                    CorruptRow{"fetch size past the blob", true, 20, 1 << 20, 4, "fetch size"},
                    CorruptRow{"name offset outside", true, 40, 1 << 20, 4, "name of unit 0"},
                    CorruptRow{"motion count past the records", false, 4, 50, 4, "motion records"},
                    CorruptRow{"records outside the fetch", false, 24, 40, 4, "motion records at 28"},
                    CorruptRow{"hashes outside", false, 20, 1 << 20, 4, "name hashes"},
                    // Motion records from 28, 24 bytes each: motion 1's frames at 74.
                    CorruptRow{"a motion of 0 frames", false, 74, 0, 2, "motion 1 has 0 frames"},
                    CorruptRow{"a motion moving by NaN", false, 76, 0x7FC00000, 4, "motion 2 holds a value"},
                    CorruptRow{"an infinite out velocity", false, 28 + 12, 0x7F800000, 4, "motion 0 holds a value"}));

TEST(AnimBlobCorrupt, TooShortAndUnalignedBlobsAreRefused)
{
    std::vector<uint8_t> bytes = animblob::writeUnits({Unit{"a", {unitEntry("x", 0, 0)}}});
    // 20 bytes are fewer than the 24 of the header, so not even its fields can be read.
    EXPECT_EQ(CAnimUnits::fromBlob(bytes.data(), 20), nullptr);
    // One byte of room in front lets the same valid content start at an odd address, so alignment
    // is the one thing wrong with it.
    std::vector<uint8_t> shifted(bytes.size() + 1);
    std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
    char error[128] = "";
    EXPECT_EQ(CAnimUnits::fromBlob(shifted.data() + 1, uint32_t(bytes.size()), error, 128), nullptr);
    EXPECT_STREQ(error, "the blob is not 4-byte aligned");
    // The fetched bytes alone check without the names beyond them.
    const CAnimUnits* units = CAnimUnits::fromBlob(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(units);
    EXPECT_NE(CAnimUnits::fromFetched(bytes.data(), units->getFetchSize()), nullptr);
    // The same length is refused here because fromBlob also checks the names, which lie past the
    // fetch size. Bytes cut to that size have to go through fromFetched.
    EXPECT_EQ(CAnimUnits::fromBlob(bytes.data(), units->getFetchSize()), nullptr);
}

TEST(AnimUnitsCorpus, EveryInputReadsSafely)
{
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_ANIM_UNITS_FUZZ_CORPUS);
    // Guards against passing on an empty or misplaced corpus; the loop below has no expectations
    // of its own.
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        animunitsfuzz::runInput(input.bytes.data(), input.bytes.size());
}

} // namespace
