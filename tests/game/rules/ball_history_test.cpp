// The ball history: the ring of the last 1,024 balls, registerBall's argument
// order, the script queries and the keyed save.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/umpiring/CBallHistory.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct LuaHistory {
    tvtest::LuaState L{luaRegisterCBallHistory};
    explicit LuaHistory(CBallHistory* history)
    {
        EXPECT_EQ(tvtest::loadLuaChecks(L), "");
        luaPushValue<CBallHistory*>(L, history);
        lua_setglobal(L, "history");
    }
};

// Ball i (from 1) bowled by 100 + i % 3 to batter i % 5, with i % 7 runs.
void registerNumbered(CBallHistory& h, int32_t i)
{
    h.registerBall(100 + i % 3, i % 5, i, -i, i % 7, i % 2, 0, EBallType_Legal, false);
}

} // namespace

TEST(BallHistory, ArgumentOrderIsBowlerFirstAndRunsBeforeExtras)
{
    auto h = std::make_unique<CBallHistory>();
    const CBallRecord& r = h->registerBall(7, 3, 11, 12, 4, 1, 0, 1, false);
    EXPECT_EQ(r.batterAssetId, 3);
    EXPECT_EQ(r.bowlerAssetId, 7);
    EXPECT_EQ(r.bowlDisposalId, 11);
    EXPECT_EQ(r.shotDisposalId, 12);
    EXPECT_EQ(r.runsOffBat, 4);
    EXPECT_EQ(r.runsExtras, 1);
    EXPECT_EQ(r.ballType, EBallType_Legal);
    EXPECT_EQ(r.getScoreValue(), 5);
    EXPECT_EQ(h->getCount(), 1);
}

TEST(BallHistory, KeepsTheLast1024Balls)
{
    auto h = std::make_unique<CBallHistory>();
    for (int32_t i = 1; i <= 1025; ++i)
        registerNumbered(*h, i);
    EXPECT_EQ(h->getCount(), 1024);
    EXPECT_EQ(h->getRecord(0).bowlDisposalId, 2) << "the oldest kept is the second ball";
    EXPECT_EQ(h->getRecord(1023).bowlDisposalId, 1025);
    for (int32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(h->getRecord(i).bowlDisposalId, i + 2);
}

TEST(BallHistory, IntegersAreCutToTheirFields)
{
    auto h = std::make_unique<CBallHistory>();
    const CBallRecord& r = h->registerBall(0x12345, -1, 0, 0, 260, 511, 258, 0x103, true);
    EXPECT_EQ(r.bowlerAssetId, 0x2345);
    EXPECT_EQ(r.batterAssetId, 0xFFFF);
    EXPECT_EQ(r.runsOffBat, 4);
    EXPECT_EQ(r.runsExtras, 255);
    EXPECT_EQ(r.dismissal, 2);
    EXPECT_EQ(r.ballType, 3);
    EXPECT_TRUE(r.collisionBeforeBounce);
}

TEST(BallHistory, SaveAndLoadRoundTrip)
{
    auto h = std::make_unique<CBallHistory>();
    for (int32_t i = 1; i <= 10; ++i)
        h->registerBall(100 + i, i, i * 1000, -i, i % 7, i % 3, i % 8, i % 4, i % 2 == 0);
    CDataBuffer buffer(CBallHistory::getSaveSize());
    ASSERT_EQ(CBallHistory::getSaveSize(), 30 + 17524);
    ASSERT_EQ(h->save(&buffer, 0), buffer.size);
    // "ballHistoryCount" is the first field of the data area, big-endian.
    EXPECT_EQ(buffer.data[30], 0);
    EXPECT_EQ(buffer.data[31], 10);

    auto back = std::make_unique<CBallHistory>();
    for (int32_t i = 0; i < 20; ++i)
        registerNumbered(*back, i);
    ASSERT_TRUE(back->load(&buffer, 0));
    ASSERT_EQ(back->getCount(), 10);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(memcmp(&back->getRecord(i), &h->getRecord(i), sizeof(CBallRecord)), 0) << i;
}

TEST(BallHistory, AFullHistoryRoundTrips)
{
    auto h = std::make_unique<CBallHistory>();
    for (int32_t i = 1; i <= 1100; ++i)
        registerNumbered(*h, i);
    CDataBuffer buffer(CBallHistory::getSaveSize());
    h->save(&buffer, 0);
    auto back = std::make_unique<CBallHistory>();
    ASSERT_TRUE(back->load(&buffer, 0));
    ASSERT_EQ(back->getCount(), 1024);
    EXPECT_EQ(memcmp(&back->getRecord(0), &h->getRecord(0), sizeof(CBallRecord) * 1024), 0);
}

TEST(BallHistory, ACountAboveTheCapacityKeepsTheFirst1024AndIsReportedAsDamaged)
{
    auto h = std::make_unique<CBallHistory>();
    for (int32_t i = 1; i <= 1024; ++i)
        registerNumbered(*h, i);
    CDataBuffer buffer(CBallHistory::getSaveSize());
    h->save(&buffer, 0);
    buffer.data[30] = 0x05; // 1,280 records claimed
    buffer.data[31] = 0x00;
    auto back = std::make_unique<CBallHistory>();
    EXPECT_FALSE(back->load(&buffer, 0));
    EXPECT_EQ(back->getCount(), 1024);
    EXPECT_EQ(back->getRecord(1023).bowlDisposalId, 1024);
}

TEST(BallHistory, AStoredArrayTooSmallForItsCountFailsWithoutReadingPastIt)
{
    // A schema whose record array holds room for one record but claims five.
    paKeyedBlob record;
    record.addField("runsOffBat", 1);
    paKeyedBlob outer;
    outer.addField("ballHistoryCount", 2);
    outer.addField("ballHistory", uint32_t(record.headerSize() + 1));
    CDataBuffer buffer(outer.headerSize() + int32_t(outer.getDataSize()));
    const int32_t base = outer.writeHeader(&buffer, 0);
    const uint8_t count[2] = {0, 5};
    outer.writeField(&buffer, base, "ballHistoryCount", count, 2);
    const int32_t arrayAt = base + int32_t(outer.findField("ballHistory")->offset);
    record.writeHeader(&buffer, arrayAt);
    auto back = std::make_unique<CBallHistory>();
    registerNumbered(*back, 1);
    EXPECT_FALSE(back->load(&buffer, 0));
    EXPECT_EQ(back->getCount(), 1) << "the history is untouched";
}

TEST(BallHistory, FieldsAbsentFromTheStoredSchemaReadAsZero)
{
    paKeyedBlob record;
    record.addField("runsOffBat", 1);
    record.addField("bowlerAssetId", 2);
    paKeyedBlob outer;
    outer.addField("ballHistoryCount", 2);
    outer.addField("ballHistory", uint32_t(record.headerSize() + 2 * 3));
    CDataBuffer buffer(outer.headerSize() + int32_t(outer.getDataSize()));
    const int32_t base = outer.writeHeader(&buffer, 0);
    const uint8_t count[2] = {0, 2};
    outer.writeField(&buffer, base, "ballHistoryCount", count, 2);
    const int32_t arrayAt = base + int32_t(outer.findField("ballHistory")->offset);
    const int32_t first = arrayAt + record.writeHeader(&buffer, arrayAt);
    for (int32_t i = 0; i < 2; ++i) {
        const uint8_t runs = uint8_t(4 + i);
        const uint16_t bowler = uint16_t(700 + i);
        record.writeField(&buffer, first + 3 * i, "runsOffBat", &runs, 1);
        record.writeField(&buffer, first + 3 * i, "bowlerAssetId", &bowler, 2);
    }
    auto back = std::make_unique<CBallHistory>();
    for (int32_t i = 1; i <= 4; ++i)
        back->registerBall(1, 2, 3, 4, 5, 6, 7, 1, true);
    ASSERT_TRUE(back->load(&buffer, 0));
    ASSERT_EQ(back->getCount(), 2);
    EXPECT_EQ(back->getRecord(1).runsOffBat, 5);
    EXPECT_EQ(back->getRecord(1).bowlerAssetId, 701);
    EXPECT_EQ(back->getRecord(1).runsExtras, 0);
    EXPECT_EQ(back->getRecord(1).batterAssetId, 0);
    EXPECT_FALSE(back->getRecord(1).collisionBeforeBounce);
}

TEST(BallHistoryLua, ScriptsRegisterAndQueryBalls)
{
    auto h = std::make_unique<CBallHistory>();
    LuaHistory lua(h.get());
    EXPECT_EQ(tvtest::runLua(lua.L, R"(
        local r = history:registerBall(7, 3, 11, 12, 4, 1, 0, 1, false)
        assert(r.batterAssetId == 3 and r.bowlerAssetId == 7, "ids")
        assert(r.bowlDisposalId == 11 and r.shotDisposalId == 12, "disposals")
        assert(r.runsOffBat == 4 and r.runsExtras == 1 and r.scoreValue == 5, "runs")
        assert(r.ballType == 1 and r.collisionBeforeBounce == false, "kind")
        history:registerBall(8, 3, 21, 22, 0, 0, 2, 1, true)
        assert(history.count == 2)
        local previous = history:getPreviousBalls(3)
        assert(#previous == 2, "both balls")
        assert(previous[1].bowlDisposalId == 21 and previous[2].bowlDisposalId == 11, "newest first")
        local one = history:getRecordsForBatter(3, 1)
        assert(#one == 1 and one[1].bowlDisposalId == 21, "only the newest")
        assert(#history:getRecordsForBatter(3) == 2, "no maximum gives all")
        assert(#history:getRecordsForBowler(7) == 1, "by bowler")
        assert(#history:getRecordsForBowler(9) == 0, "none")
        -- records are references into the history
        history:getRecordForBall(1).runsOffBat = 6
        assert(history:getRecordForBall(1).scoreValue == 7)
        history:getRecordForBall(2).collisionBeforeBounce = false
        history:reset()
        assert(history.count == 0)
        history:registerBall(9, 1, 0, 0, 0, 0, 0, 3, false)
        assert(history.count == 1 and history:getRecordForBall(1).bowlerAssetId == 9)
    )"),
              "");
    EXPECT_EQ(h->getRecord(0).bowlerAssetId, 9);
}

TEST(BallHistoryLua, AnIndexOutsideTheHistoryIsAScriptError)
{
    auto h = std::make_unique<CBallHistory>();
    LuaHistory lua(h.get());
    h->registerBall(1, 2, 3, 4, 5, 6, 0, 1, false);
    for (const char* index : {"0", "2", "-1", "100000"}) {
        const std::string error = tvtest::runLua(lua.L, std::string("history:getRecordForBall(") + index + ")");
        EXPECT_NE(error.find("outside 1 to 1"), std::string::npos) << index << ": " << error;
    }
}
