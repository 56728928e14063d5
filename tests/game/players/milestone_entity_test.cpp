// The milestone record: who stays at the crease when the batters change, the
// partnership's counts, the ball's and the over's milestone batter, and its
// keyed save.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/players/delivery/CMilestoneEntity.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Batters 10 (slot A, flagged) and 20 (slot B) with a running partnership.
CMilestoneEntity atTheCrease()
{
    CMilestoneEntity m;
    m.setStrikers(10, 20);
    m.strikerA.flag = 1;
    m.partnershipRuns = 37;
    m.partnershipBalls = 41;
    m.lastPartnershipMilestone = 2;
    return m;
}

TEST(MilestoneEntity, SetStrikersKeepsTheBatterWhoStays)
{
    struct Row {
        const char* why;
        uint16_t a, b;
        uint16_t slotA, slotB;
        bool flagA, newPartnership;
    };
    const Row rows[] = {
        {"the same two", 10, 20, 10, 20, true, false},
        {"the same two, the other way round", 20, 10, 10, 20, true, false},
        {"A out, the new batter first", 30, 20, 30, 20, false, true},
        {"A out, the new batter second", 20, 30, 30, 20, false, true},
        {"B out, the new batter first", 30, 10, 10, 30, true, true},
        {"B out, the new batter second", 10, 30, 10, 30, true, true},
        {"both new", 30, 40, 30, 40, false, true},
    };
    for (const Row& row : rows) {
        CMilestoneEntity m = atTheCrease();
        m.strikerB.flag = 1;
        m.setStrikers(row.a, row.b);
        EXPECT_EQ(m.strikerA.id, row.slotA) << row.why;
        EXPECT_EQ(m.strikerB.id, row.slotB) << row.why;
        EXPECT_EQ(m.strikerA.flag != 0, row.flagA) << row.why;
        EXPECT_EQ(m.strikerB.flag != 0, row.slotB == 20) << row.why;
        EXPECT_EQ(m.partnershipRuns, row.newPartnership ? 0 : 37) << row.why;
        EXPECT_EQ(m.partnershipBalls, row.newPartnership ? 0 : 41) << row.why;
        EXPECT_EQ(m.lastPartnershipMilestone, 2) << row.why << ": acknowledged milestones stay";
    }
}

TEST(MilestoneEntity, RunsBallsAndPartnershipMilestones)
{
    CMilestoneEntity m = atTheCrease();
    m.setStrikerPreBallRuns(48);
    m.addRuns(4, true);
    m.addRuns(1, false); // a bye: the partnership's only
    m.addBall();
    EXPECT_EQ(m.strikerPreBallRuns, 48);
    EXPECT_EQ(m.strikerRuns, 52);
    EXPECT_EQ(m.partnershipRuns, 42);
    EXPECT_EQ(m.partnershipBalls, 42);

    m.acknowledgePartnershipMilestone();
    EXPECT_EQ(m.lastPartnershipMilestone, 2) << "nothing pending";
    m.partnershipMilestoneThisBall = 1;
    m.acknowledgePartnershipMilestone();
    m.acknowledgePartnershipMilestone();
    EXPECT_EQ(m.lastPartnershipMilestone, 3);
    EXPECT_EQ(m.partnershipMilestoneThisBall, 0);

    m.startNewPartnership();
    EXPECT_EQ(m.partnershipRuns, 0);
    EXPECT_EQ(m.partnershipBalls, 0);
    EXPECT_EQ(m.lastPartnershipMilestone, 0);
    m.reset();
    EXPECT_EQ(memcmp(&m, &static_cast<const CMilestoneEntity&>(CMilestoneEntity()), sizeof m), 0);
}

TEST(MilestoneEntity, TheBallsAndTheOversMilestoneBatter)
{
    CMilestoneEntity m;
    m.setStrikers(10, 20);
    uint16_t id = 0;
    EXPECT_FALSE(m.getMilestoneStrikerThisOver(&id));

    m.setMilestoneStriker(99); // held by neither slot: B is flagged
    EXPECT_EQ(m.strikerA.flag, 0);
    EXPECT_EQ(m.strikerB.flag, 1);
    ASSERT_TRUE(m.getMilestoneStrikerThisOver(&id));
    EXPECT_EQ(id, 20);
    EXPECT_EQ(m.milestoneStrikerThisBall.id, 99);

    m.setMilestoneStriker(10);
    m.partnershipMilestoneThisBall = 1;
    ASSERT_TRUE(m.getMilestoneStrikerThisOver(&id));
    EXPECT_EQ(id, 10) << "A's flag comes first";
    m.clearMilestoneStrikerThisBall();
    EXPECT_EQ(m.milestoneStrikerThisBall.flag, 0);
    EXPECT_EQ(m.partnershipMilestoneThisBall, 0);
    EXPECT_EQ(m.strikerA.flag, 1) << "the over's flags stay";

    m.clearMilestoneStrikerThisOver(10);
    ASSERT_TRUE(m.getMilestoneStrikerThisOver(&id));
    EXPECT_EQ(id, 20);
    m.clearMilestoneStrikerThisOver(20);
    EXPECT_FALSE(m.getMilestoneStrikerThisOver(&id));
}

TEST(MilestoneEntity, KeyedSaveKeepsItsBytesAndDropsUnusedOnes)
{
    paKeyedBlob schema;
    CMilestoneEntity::addKeyedFields(&schema);
    EXPECT_EQ(schema.getFieldCount(), 8);
    EXPECT_EQ(schema.getDataSize(), 33u);

    CMilestoneEntity saved = atTheCrease();
    saved.setStrikerPreBallRuns(-3);
    saved.setMilestoneStriker(0x1234);
    saved.partnershipMilestoneThisBall = 1;
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t base = schema.writeHeader(&buffer, 0);
    saved.writeKeyed(schema, &buffer, base);

    // "strikerData": A's id 10 little-endian, its flag, an unused byte, then
    // B, flagged for the batter neither slot holds.
    const uint8_t strikerData[8] = {10, 0, 1, 0, 20, 0, 1, 0};
    EXPECT_EQ(memcmp(buffer.data + base + schema.findField("strikerData")->offset, strikerData, 8), 0);
    const uint8_t thisBall[4] = {0x34, 0x12, 1, 0};
    EXPECT_EQ(memcmp(buffer.data + base + schema.findField("milestoneStrikerThisBall")->offset, thisBall, 4), 0);

    // Another writer's unused bytes and wide flags read as nothing and as 1.
    buffer.data[base + 3] = 0xEE;
    buffer.data[base + 6] = 7;
    buffer.data[base + schema.findField("milestoneStrikerThisBall")->offset + 3] = 0xEE;
    buffer.data[base + schema.findField("partnershipMilestoneThisBall")->offset] = 9;
    CMilestoneEntity read;
    ASSERT_TRUE(read.readKeyed(schema, &buffer, base));
    EXPECT_EQ(memcmp(&read, &saved, sizeof read), 0);
}

TEST(MilestoneEntity, AbsentFieldsStayAndOutsideOnesFail)
{
    paKeyedBlob partial;
    partial.addField("partnershipRuns", 4);
    CDataBuffer buffer(partial.headerSize() + 4);
    const int32_t base = partial.writeHeader(&buffer, 0);
    const int32_t runs = 77;
    partial.writeField(&buffer, base, "partnershipRuns", &runs, 4);

    CMilestoneEntity read = atTheCrease();
    paKeyedBlob stored;
    ASSERT_EQ(stored.readHeader(&buffer, 0), base);
    ASSERT_TRUE(read.readKeyed(stored, &buffer, base));
    EXPECT_EQ(read.partnershipRuns, 77);
    EXPECT_EQ(read.partnershipBalls, 41);
    EXPECT_EQ(read.strikerA.id, 10);

    // A data area cut short of its field.
    CDataBuffer shortBuffer(base + 2);
    memcpy(shortBuffer.data, buffer.data, size_t(base + 2));
    EXPECT_FALSE(read.readKeyed(stored, &shortBuffer, base));
}

} // namespace
