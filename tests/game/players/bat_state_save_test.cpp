// The bat state's keyed record: its layout, and a reader that copies only
// the wear points the stored count names.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/players/CBatState.h"

#include <gtest/gtest.h>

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
