// The wear of a match ball: which half a blow wears, saturation and the
// highest values kept, and its two keyed-blob members.
#include "engine/core/math/paQuat.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/physics/flight/CBallState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const quat kQuarterTurnY = quat::fromAxisRot(vec3{0, 1, 0}, 1.5707963f); // x turns to -z

struct WearRow {
    const char* name;
    quat orientation;
    vec3 direction;
    float amount;
    vec2 before;
    vec2 expected;
    vec2 expectedHighest;
};

TEST(BallState, OneBlowWearsTheHalfItPointsInto)
{
    const WearRow rows[] = {
        {"along the seam axis", quat::identity(), vec3{1, 0, 0}, 0.3f, {0, 0}, {0, 0.3f}, {0, 0.3f}},
        {"against it", quat::identity(), vec3{-1, 0, 0}, 0.3f, {0, 0}, {0.3f, 0}, {0.3f, 0}},
        {"in the seam plane", quat::identity(), vec3{0, 1, 0}, 0.3f, {0.2f, 0.4f}, {0.2f, 0.4f}, {0.2f, 0.4f}},
        {"a slanting blow counts its share", quat::identity(), vec3{0.5f, 0.5f, 0}, 0.4f, {0, 0}, {0, 0.2f},
         {0, 0.2f}},
        {"the direction is not normalised", quat::identity(), vec3{2, 0, 0}, 0.3f, {0, 0}, {0, 0.6f}, {0, 0.6f}},
        {"the axis turns with the ball", kQuarterTurnY, vec3{0, 0, -1}, 0.3f, {0, 0}, {0, 0.3f}, {0, 0.3f}},
        {"saturates at 1", quat::identity(), vec3{1, 0, 0}, 0.5f, {0, 0.8f}, {0, 1}, {0, 1}},
        {"a negative amount lowers it, the highest stays", quat::identity(), vec3{1, 0, 0}, -0.5f, {0, 0.3f},
         {0, 0}, {0, 0.3f}},
        {"a value set above 1 is clamped by the next blow", quat::identity(), vec3{0, 0, 1}, 0.1f, {1.5f, 0},
         {1, 0}, {1.5f, 0}},
    };
    for (const WearRow& row : rows) {
        CBallState s;
        s.setDegradation(row.before);
        s.highestDegradation = row.before;
        s.calculateDegradation(row.orientation, row.direction, row.amount);
        EXPECT_NEAR(s.degradation.x, row.expected.x, 1e-6f) << row.name;
        EXPECT_NEAR(s.degradation.y, row.expected.y, 1e-6f) << row.name;
        EXPECT_NEAR(s.highestDegradation.x, row.expectedHighest.x, 1e-6f) << row.name;
        EXPECT_NEAR(s.highestDegradation.y, row.expectedHighest.y, 1e-6f) << row.name;
    }
}

TEST(BallState, SettingLeavesTheHighestUntilTheNextBlowAndResetClearsAll)
{
    CBallState s;
    s.setDegradation(vec2(0.6f, 0.7f));
    EXPECT_EQ(s.highestDegradation.x, 0.0f);
    s.calculateDegradation(quat::identity(), vec3{0, 1, 0}, 1.0f);
    EXPECT_FLOAT_EQ(s.highestDegradation.x, 0.6f);
    EXPECT_FLOAT_EQ(s.highestDegradation.y, 0.7f);
    s.resetDegradation();
    EXPECT_EQ(s.degradation.x, 0.0f);
    EXPECT_EQ(s.highestDegradation.y, 0.0f);
}

// A blob written with the given members, read back as a stored record.
CBallState readBack(const CBallState& saved, bool withHighest, CDataBuffer* buffer, bool* ok)
{
    paKeyedBlob writer;
    if (withHighest) {
        CBallState::addKeyedFields(&writer);
    } else {
        writer.addField("ballDegradation", 8);
    }
    buffer->setSize(writer.headerSize() + int32_t(writer.getDataSize()));
    const int32_t base = writer.writeHeader(buffer, 0);
    if (withHighest) {
        saved.writeKeyed(writer, buffer, base);
    } else {
        const float pair[2] = {saved.degradation.x, saved.degradation.y};
        writer.writeField(buffer, base, "ballDegradation", pair, 8);
    }
    paKeyedBlob stored;
    const int32_t storedBase = stored.readHeader(buffer, 0);
    CBallState read;
    read.highestDegradation = vec2(0.9f, 0.9f);
    *ok = storedBase > 0 && read.readKeyed(stored, buffer, storedBase);
    return read;
}

TEST(BallState, KeyedMembersRoundTrip)
{
    paKeyedBlob schema;
    CBallState::addKeyedFields(&schema);
    EXPECT_EQ(schema.getFieldCount(), 2);
    EXPECT_EQ(schema.getDataSize(), 16u);
    ASSERT_NE(schema.findField("highestBallDegradation"), nullptr);
    EXPECT_EQ(schema.findField("highestBallDegradation")->offset, 8u) << "declared second";

    CBallState saved;
    saved.degradation = vec2(0.25f, 0.5f);
    saved.highestDegradation = vec2(0.75f, 1.0f);
    CDataBuffer buffer(64);
    bool ok = false;
    CBallState both = readBack(saved, true, &buffer, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(memcmp(&both, &saved, sizeof saved), 0);

    CBallState first = readBack(saved, false, &buffer, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(first.degradation.y, 0.5f);
    EXPECT_EQ(first.highestDegradation.x, 0.9f) << "an absent member leaves the value";
}

TEST(BallState, AStoredValueThatIsNoNumberFailsTheRead)
{
    CBallState saved;
    saved.degradation = vec2(0.25f, std::numeric_limits<float>::quiet_NaN());
    CDataBuffer buffer(64);
    bool ok = true;
    const CBallState read = readBack(saved, true, &buffer, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(read.degradation.x, 0.0f) << "unchanged";
}

} // namespace
