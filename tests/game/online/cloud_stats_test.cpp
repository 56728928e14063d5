// The cloud statistics record: its 446-byte layout, reading stored records
// of other versions (missing fields 0, narrower ones widened, a header that
// does not fit refused), copying from and merging into the party member's
// statistics by maximum, and the read job that reads nothing.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/players/CPartyMemberStats.h"
#include "game/online/cloud/CCloudStorageData.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Reads four bytes with the highest first: 00 00 01 02 gives 258. The casts come before the shifts
// because a byte of 0x80 or more, promoted to a signed int, would not fit after a shift by 24.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A stored record of another version: "onlineWins" in 2 bytes, "exp" in 4,
// "onlineRuns" in 3 (a width nobody reads), and no other field.
std::unique_ptr<CDataBuffer> olderRecord(int32_t at)
{
    paKeyedBlob schema;
    schema.addField("onlineWins", 2);
    schema.addField("exp", 4);
    schema.addField("onlineRuns", 3);
    // The buffer ends where the record ends, with no spare bytes, so a start moved towards the end
    // soon leaves too little room for a header.
    auto buffer = std::make_unique<CDataBuffer>(at + schema.headerSize() + int32_t(schema.getDataSize()));
    // Field positions count from the end of the header, so the base is the record's start plus the
    // length that writeHeader returns.
    const int32_t base = at + schema.writeHeader(buffer.get(), at);
    // Stored bytes are big-endian: 01 02 is 258, and 00 01 00 00 below is 65536.
    const uint8_t wins[2] = {0x01, 0x02};
    const uint8_t exp[4] = {0x00, 0x01, 0x00, 0x00};
    // All bits are set so that a reader which did take the 3-byte field would show a large number
    // and not the expected 0.
    const uint8_t runs[3] = {0xFF, 0xFF, 0xFF};
    schema.writeField(buffer.get(), base, "onlineWins", wins, 2);
    schema.writeField(buffer.get(), base, "exp", exp, 4);
    schema.writeField(buffer.get(), base, "onlineRuns", runs, 3);
    return buffer;
}

} // namespace

TEST(CloudStats, InitWriteMakesAZeroedRecordOf446Bytes)
{
    CCloudStorageData data;
    EXPECT_EQ(data.headerSize(), 318);
    data.initWrite();
    const CDataBuffer* buffer = data.getSaveData();
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->size, 446);
    // The header opens with a two-byte field count, 26, followed by a four-byte data size, 128.
    // With the 318 header bytes this makes 318 + 128 = 446.
    EXPECT_EQ(buffer->data[0] << 8 | buffer->data[1], 26);
    EXPECT_EQ(be32(buffer->data + 2), 128u);
    for (int32_t i = 318; i < 446; ++i)
        ASSERT_EQ(buffer->data[i], 0) << i;
    // The header names each field at its declared offset and size.
    paKeyedBlob read;
    // The header is parsed by a separate blob object, so the comparison with kFields tests the
    // bytes written and not the writer's own tables.
    ASSERT_EQ(read.readHeader(buffer, 0), 318);
    for (const CCloudStorageData::Field& f : CCloudStorageData::kFields) {
        const paKeyedBlobField* field = read.findField(f.name);
        ASSERT_NE(field, nullptr) << f.name;
        EXPECT_EQ(field->offset, uint32_t(f.offset)) << f.name;
        EXPECT_EQ(field->size, uint32_t(f.size)) << f.name;
    }
    // Rewritten after a read of an empty header, the record is whole again.
    data.initRead(0);
    data.initWrite();
    EXPECT_EQ(be32(data.getSaveData()->data + 2), 128u);
}

TEST(CloudStats, AnOlderRecordReadsWidenedAndZeroFilled)
{
    // A record may start inside a larger buffer. Position 7 is odd, so it also catches code that
    // expects aligned fields or forgets to add the start.
    for (int32_t at : {0, 7}) {
        const auto stored = olderRecord(at);
        CCloudStorageData data;
        data.initWrite();
        // With 0xAB in all 128 data bytes, a field missing from the older record reads as 0 only
        // if processSavedData really clears it.
        memset(data.getSaveData()->data + 318, 0xAB, 128); // all overwritten
        ASSERT_TRUE(data.processSavedData(stored.get(), at));
        const uint8_t* bytes = data.getSaveData()->data;
        // onlineWins lies 48 bytes into the data, at 318 + 48 = 366. Its two stored bytes 01 02
        // are widened in front, to 00 00 01 02, so the number stays 258.
        EXPECT_EQ(be32(bytes + 366), 258u) << "onlineWins at " << at;
        EXPECT_EQ(data.value("onlineWins"), 258u);
        EXPECT_EQ(data.value("exp"), 65536u);
        EXPECT_EQ(data.value("onlineRuns"), 0u) << "a 3-byte field reads as 0";
        EXPECT_EQ(data.value("onlineCustomRuns"), 0u);
        EXPECT_EQ(data.value("onlinePoints"), 0u);
    }
}

// Stored bytes come from outside: a header that does not fit is refused
// and nothing is written.
TEST(CloudStats, AStoredHeaderThatDoesNotFitIsRefused)
{
    auto stored = olderRecord(0);
    CCloudStorageData data;
    data.initWrite();
    // Sets the lowest byte of the big-endian onlineWins, giving the record the value 9. Finding 9
    // again after the refusal shows that the record was left alone.
    data.getSaveData()->data[318 + 48 + 3] = 9;
    // This is the low byte of the field count, which turns 3 fields into 200.
    stored->data[1] = 200; // a field count far beyond the buffer
    EXPECT_FALSE(data.processSavedData(stored.get(), 0));
    EXPECT_EQ(data.value("onlineWins"), 9u);
    auto shortOne = olderRecord(0);
    // Three bytes before the end there is not even room for the six bytes of count and data size.
    EXPECT_FALSE(data.processSavedData(shortOne.get(), shortOne->size - 3));
    CCloudStorageData none;
    // shortOne itself is intact and read from its start, so this refusal comes from the target,
    // which has had neither initWrite nor initRead.
    EXPECT_FALSE(none.processSavedData(shortOne.get(), 0)) << "no buffer of its own yet";
}

TEST(CloudStats, SetFromStatsCopiesEveryField)
{
    CPartyMemberStats stats;
    // Eight different bytes make any swapped or shifted order visible in the comparison below.
    const uint64_t exp = 0x0102030405060708ull;
    stats.writeFieldByName("exp", &exp, 8);
    const uint32_t wins = 77;
    stats.writeFieldByName("onlineListAWins", &wins, 4);
    CCloudStorageData data;
    data.initWrite();
    // initWrite has to come first, as it creates the buffer that the values are copied into.
    data.setFromPartyMemberStats(stats);
    const uint8_t* bytes = data.getSaveData()->data;
    const uint8_t expBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(memcmp(bytes + 318, expBytes, 8), 0) << "big-endian at position 318";
    // onlineListAWins starts 80 bytes into the data. Checking a 4-byte field as well as the 8-byte
    // one covers both widths.
    EXPECT_EQ(be32(bytes + 318 + 80), 77u);
}

TEST(CloudStats, MergeTakesTheLargerValue)
{
    const struct {
        // The last two cases have the top bit set on one side. A signed comparison would take
        // 0xFFFFFFFF for -1 and 0x80000000 for a negative number, and would keep the 1 in both.
        uint32_t member, record, merged;
    } cases[] = {{5, 7, 7}, {9, 7, 9}, {0, 0, 0}, {0xFFFFFFFFu, 1, 0xFFFFFFFFu}, {1, 0x80000000u, 0x80000000u}};
    for (const auto& c : cases) {
        CPartyMemberStats stats;
        stats.writeFieldByName("onlineT20Wins", &c.member, 4);
        const uint64_t points = 1000;
        stats.writeFieldByName("onlinePoints", &points, 8);
        // The record gets its numbers through a second statistics object and
        // setFromPartyMemberStats, so the merge reads them in their stored big-endian form.
        CPartyMemberStats fromRecord;
        fromRecord.writeFieldByName("onlineT20Wins", &c.record, 4);
        // The low 32 bits of 2^40 are zero. A comparison cut to 32 bits would see 0 against 1000
        // and wrongly keep 1000.
        const uint64_t recordPoints = uint64_t(1) << 40;
        fromRecord.writeFieldByName("onlinePoints", &recordPoints, 8);
        CCloudStorageData data;
        data.initWrite();
        data.setFromPartyMemberStats(fromRecord);
        // The result goes into stats; the record is the source. That is why the values are read
        // back from stats below.
        data.mergeWithPartyMemberStats(stats);
        uint32_t wins = 0;
        ASSERT_TRUE(stats.readFieldByName("onlineT20Wins", &wins, 4));
        EXPECT_EQ(wins, c.merged) << c.member << " and " << c.record;
        uint64_t merged = 0;
        ASSERT_TRUE(stats.readFieldByName("onlinePoints", &merged, 8));
        EXPECT_EQ(merged, recordPoints) << "compared as 64-bit";
    }
}

TEST(CloudStats, TheReadJobReadsNothingAndIsDoneAtOnce)
{
    CDataBuffer buffer(64);
    // No update is called before the checks: the job has succeeded as soon as it is constructed.
    // It sets the buffer's size to 0, so a caller finds no data, and leaves the capacity of 64 as
    // it was.
    CCloudStorageReadUserDataJob job(&buffer);
    EXPECT_EQ(job.getStatus(), kTaskSuccess);
    EXPECT_TRUE(job.isComplete());
    EXPECT_FALSE(job.getLastError().isError());
    EXPECT_EQ(buffer.size, 0);
    EXPECT_EQ(buffer.capacity, 64);
}

namespace {

class CloudStatsLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CCloudStorageDataRegistration);
        luaRunClassRegistration(scope, g_CCloudStorageServiceRegistration);
    }
    void SetUp() override
    {
        tvtest::LuaStateTest::SetUp();
        // Lua gets a pointer to the fixture's member and not an object of its own, so the service
        // has to live as long as scripts can use it.
        luaPushValue<CCloudStorageService*>(L, &service);
        lua_setglobal(L, "cloud");
    }
    CCloudStorageService service;
};

} // namespace

TEST_F(CloudStatsLua, ScriptsBuildReadAndMergeRecords)
{
    // The 5 wins travel from stats into data, from there into other, whose buffer of 1000 bytes is
    // larger than a record, and finally by merge into an empty statistics object. Offset 447 is
    // the first one past the allowed 0-446. A size of 2^40 would become 0 if cut to 32 bits, so it
    // has to be refused before any narrowing.
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(native.ECloudDataPage.PAGE_ONLINESTATS:toInt() == 1)
        assert(native.ECloudDataPage.PAGE_USERSTATS:toInt() == 2)
        local data = native.CCloudStorageData()
        assert(not pcall(data.processSavedData, data, native.CDataBuffer(8), 0), "before init")
        data:initWrite()
        assert(data:getSaveData().size == 446)
        local stats = native.CPartyMemberStats()
        stats:incrementStat("onlineT20Wins", 5)
        data:setFromPartyMemberStats(stats)
        local other = native.CCloudStorageData()
        other:initRead(1000)
        assert(other:getSaveData().size == 1000)
        other:processSavedData(data:getSaveData(), 0)
        local merged = native.CPartyMemberStats()
        other:mergeWithPartyMemberStats(merged)
        assert(merged:getStat("onlineT20Wins") == 5)
        assert(not pcall(other.initRead, other, -1))
        local okSize, sizeError = pcall(other.initRead, other, 2^40)
        assert(not okSize)
        -- The whole 64-bit size and the range after it, not "?" and stray bits.
        assert(sizeError:find("size 1099511627776 is outside 0-", 1, true), sizeError)
        assert(not pcall(other.processSavedData, other, data:getSaveData(), 447))
        local okOffset, offsetError = pcall(other.processSavedData, other, data:getSaveData(), 447)
        assert(offsetError:find("offset 447 is outside the buffer's 0-446", 1, true), offsetError)
        assert(not pcall(other.processSavedData, other, data:getSaveData(), -1))
        -- A buffer taken before deinit is empty after it, never freed memory.
        local held = data:getSaveData()
        data:deinit()
        assert(held.size == 0 and data:getSaveData() == nil)
        local buffer = native.CDataBuffer(32)
        cloud:pause()
        cloud:unpause()
        local job = native.CCloudStorageReadUserDataJob.kick(cloud, 1, nil, nil, 0, buffer)
        assert(job:isComplete() and job:getStatus() == native.ETaskStatus.success)
        assert(buffer.size == 0)
    )"), "");
}
