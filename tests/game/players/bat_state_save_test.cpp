// The bat state's keyed record: its layout, a round trip, and a reader that
// copies only the wear points the stored count names (in any stored width)
// and the point field holds, and keeps the mark count to the ten marks.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/players/bat/CBatState.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

TEST(BatStateSave, LayoutAndStoredPointCount)
{
    paKeyedBlob schema;
    CBatState::addKeyedFields(&schema);
    EXPECT_EQ(schema.headerSize(), 54);
    EXPECT_EQ(schema.getDataSize(), 224u);

    CBatState saved;
    for (int32_t i = 0; i < CBatState::kMaxPoints; ++i)
        saved.cherries[i].x = float(i + 1);
    saved.cherryCount = 10;
    saved.assetId = 1004;
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t base = schema.writeHeader(&buffer, 0);
    saved.writeKeyed(schema, &buffer, base);
    // "cherriesCount" is 10, big-endian.
    EXPECT_EQ(buffer.data[base], 0);
    EXPECT_EQ(buffer.data[base + 1], 10);

    struct Row {
        uint8_t storedCount;
        int32_t pointsCopied;
    };
    const Row rows[] = {{10, 10}, {3, 3}, {0, 0}, {200, 10}};
    for (const Row& row : rows) {
        buffer.data[base + 1] = row.storedCount;
        CBatState read;
        ASSERT_TRUE(read.readKeyed(schema, &buffer, base));
        for (int32_t i = 0; i < CBatState::kMaxPoints; ++i)
            EXPECT_EQ(read.cherries[i].x, i < row.pointsCopied ? float(i + 1) : 0.0f) << int(row.storedCount);
        EXPECT_EQ(read.cherryCount, 10);
        EXPECT_EQ(read.assetId, 1004);
    }
}

} // namespace

namespace {

// A stored bat record written by another writer: "cherriesCount" of
// countWidth bytes (big-endian), "cherries" of pointBytes, the two numbers.
struct StoredBat {
    paKeyedBlob blob;
    CDataBuffer buffer{1024};
    int32_t base = 0;

    StoredBat(int32_t countWidth, uint32_t count, int32_t pointBytes, int32_t cherryCount)
    {
        paKeyedBlob writer;
        writer.addField("cherriesCount", uint32_t(countWidth));
        writer.addField("cherries", uint32_t(pointBytes));
        writer.addField("cherryCount", 4);
        writer.addField("assetId", 4);
        base = writer.writeHeader(&buffer, 0);
        uint8_t countBytes[4] = {};
        for (int32_t i = 0; i < countWidth; ++i)
            countBytes[i] = uint8_t(count >> (8 * (countWidth - 1 - i)));
        writer.writeField(&buffer, base, "cherriesCount", countBytes, countWidth);
        CBatWearPoint points[CBatState::kMaxPoints];
        for (int32_t i = 0; i < CBatState::kMaxPoints; ++i)
            points[i] = CBatWearPoint{float(i + 1), 0.5f, 0.25f, 1.0f};
        writer.writeField(&buffer, base, "cherries", points, pointBytes < int32_t(sizeof points) ? pointBytes : int32_t(sizeof points));
        writer.writeField(&buffer, base, "cherryCount", &cherryCount, 4);
        const int32_t assetId = 1007;
        writer.writeField(&buffer, base, "assetId", &assetId, 4);
        EXPECT_EQ(blob.readHeader(&buffer, 0), base);
    }
    // How many leading points the read replaced, whole or in part.
    int32_t pointsRead(const CBatState& read) const
    {
        int32_t n = 0;
        while (n < CBatState::kMaxPoints && read.cherries[n].x == float(n + 1))
            ++n;
        return n;
    }
};

TEST(BatStateSave, MarksCountAndAssetRoundTrip)
{
    paKeyedBlob schema;
    CBatState::addKeyedFields(&schema);
    CBatState saved;
    for (int32_t i = 0; i < CBatState::kMaxPoints; ++i)
        saved.cherries[i] = CBatWearPoint{0.1f * float(i), -0.2f * float(i), 0.75f, 1.0f / float(i + 1)};
    saved.cherryCount = 7;
    saved.assetId = 2011;
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t base = schema.writeHeader(&buffer, 0);
    saved.writeKeyed(schema, &buffer, base);

    paKeyedBlob stored;
    ASSERT_EQ(stored.readHeader(&buffer, 0), base);
    CBatState read;
    ASSERT_TRUE(read.readKeyed(stored, &buffer, base));
    EXPECT_EQ(memcmp(&read, &saved, sizeof read), 0);
}

TEST(BatStateSave, StoredCountWidthsAndShortPointFields)
{
    struct Row {
        const char* why;
        int32_t countWidth;
        uint32_t count;
        int32_t pointBytes;
        int32_t pointsRead;
    };
    const Row rows[] = {
        {"4 bytes of 65537 cut to 16 bits", 4, 65537, 214, 1},
        {"1 byte of 255, at most ten", 1, 255, 214, 10},
        {"2 bytes", 2, 4, 214, 4},
        {"3 bytes: no count", 3, 9, 214, 0},
        {"a field of two points and a half", 2, 10, 40, 3},
        {"a field of no points", 2, 10, 0, 0},
    };
    for (const Row& row : rows) {
        const StoredBat stored(row.countWidth, row.count, row.pointBytes, 5);
        CBatState read;
        ASSERT_TRUE(read.readKeyed(stored.blob, &stored.buffer, stored.base)) << row.why;
        EXPECT_EQ(stored.pointsRead(read), row.pointsRead) << row.why;
        EXPECT_EQ(read.cherries[2].y, row.pointsRead >= 3 ? 0.5f : 0.0f) << row.why;
        EXPECT_EQ(read.cherryCount, 5) << row.why;
        EXPECT_EQ(read.assetId, 1007) << row.why;
    }
}

TEST(BatStateSave, StoredMarkCountIsKeptToTheTenMarks)
{
    const int32_t rows[][2] = {{-5, 0}, {0, 0}, {10, 10}, {11, 10}, {INT32_MAX, 10}};
    for (const auto& row : rows) {
        const StoredBat stored(2, 10, 214, row[0]);
        CBatState read;
        ASSERT_TRUE(read.readKeyed(stored.blob, &stored.buffer, stored.base));
        EXPECT_EQ(read.cherryCount, row[1]) << row[0];
    }
}

} // namespace
