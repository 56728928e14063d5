#include "engine/animation/clips/paFootsteps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Footsteps, DecodesBothListsOfAClip)
{
    // Table of two clips at offset 4, list bytes at offset 8.
    uint8_t record[32] = {};
    const uint16_t offsets[2] = {0, 3};
    memcpy(record + 4, offsets, sizeof(offsets));
    const uint8_t lists[] = {0x01, 0x00, 0x00, // clip 0: one entry, then an empty list
                             0x03, 0x85, 0x00, 0x1E, 0x00}; // clip 1
    memcpy(record + 8, lists, sizeof(lists));
    const paFootstepData data{record, 4, 8};

    paFootstepEvent a[8], b[8];
    int32_t countA = -1, countB = -1;
    decodeFootstepLists(data, 1, a, &countA, b, &countB, 8);
    const float frame = 0.033333335f;
    ASSERT_EQ(countA, 2);
    EXPECT_EQ(a[0].time, 3 * frame);
    EXPECT_EQ(a[0].flag, 0);
    EXPECT_EQ(a[1].time, 3 * frame + 5 * frame);
    EXPECT_EQ(a[1].flag, 1);
    ASSERT_EQ(countB, 1);
    EXPECT_EQ(b[0].time, 30 * frame); // from 0 again
    EXPECT_EQ(b[0].flag, 0);

    decodeFootstepLists(data, 0, a, &countA, b, &countB, 8);
    EXPECT_EQ(countA, 1);
    EXPECT_EQ(countB, 0);

    // A list cut at the maximum still leaves list B read from its own start.
    decodeFootstepLists(data, 1, a, &countA, b, &countB, 1);
    EXPECT_EQ(countA, 1);
    ASSERT_EQ(countB, 1);
    EXPECT_EQ(b[0].time, 30 * frame);
}

} // namespace
