// User ids: equality on the id bytes alone, the text and hash forms, the
// local-user constructor through the Steam stand-in, the saved record, the
// coded form and what scripts see.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/UserId.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class UserIdTest : public ::testing::Test {
protected:
    void SetUp() override { plat::steam::testing::reset(); }
    void TearDown() override { plat::steam::testing::reset(); }
};

TEST_F(UserIdTest, TextAndHashForms)
{
    const struct {
        UserId id;
        const char* text;
        const char* hash; // SHA-256 of the text and the salt, computed apart
    } cases[] = {
        {UserId(), "<INVALID ID>", "97AB4BF2066550941258F66F18024491667DEF97E651233F846B064466FD4354"},
        {UserId::fromPlatformId(5), "5", "D30C8B02FED4C6A6C83D6B4F955B2FC3858B31E165C0B655458232EDFC2D304B"},
        {UserId::fromPlatformId(0x0110000100000042ull), "110000100000042",
         "28E3E855C6AB2D3D3B790D6712891EFB770C4CF41B5822F510B48FD44E369C70"},
        {UserId::fromPlatformId(255), "FF", nullptr},
        {UserId::fromPlatformId(uint64_t(1) << 32), "100000000", nullptr},
        {UserId::fromPlatformId(0), "0", nullptr},
        {UserId::fromPlatformId(~uint64_t(0)), "FFFFFFFFFFFFFFFF", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.id.text().c_str(), c.text);
        if (c.hash) {
            EXPECT_STREQ(c.id.hash().c_str(), c.hash) << c.text;
        }
        EXPECT_EQ(c.id.hash().length(), 64);
    }
}

TEST_F(UserIdTest, EqualityIsTheIdBytesAlone)
{
    UserId a = UserId::fromPlatformId(77);
    UserId b = UserId::fromPlatformId(77);
    b.platform = true;
    EXPECT_TRUE(a == b);
    b.valid = false; // flags take no part
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == UserId::fromPlatformId(78));
    uint8_t raw[UserId::kIdBytes] = {};
    raw[35] = 1; // the last byte counts too
    EXPECT_FALSE(UserId::fromRawBytes(raw) == UserId());
    EXPECT_TRUE(UserId() == UserId()); // two invalid ids
    UserId cleared = a;
    cleared.platform = true;
    cleared.clear();
    EXPECT_TRUE(cleared == UserId());
    EXPECT_FALSE(cleared.isValid());
    EXPECT_TRUE(cleared.platform); // only the local-user constructor sets it
    UserId assigned;
    assigned.platform = true;
    assigned.assign(a);
    EXPECT_TRUE(assigned == a && assigned.isValid() && assigned.platform);
}

TEST_F(UserIdTest, LocalUser)
{
    const struct {
        int32_t index;
        bool local;
        bool steamRunning;
        bool valid;
        uint64_t platformId;
    } cases[] = {
        {5, false, false, true, 5},
        {-1, false, false, true, ~uint64_t(0)}, // sign-extended
        {0, true, false, false, 0},             // no platform user: the invalid id
        {0, true, true, true, 0x0110000100000042ull},
    };
    for (const auto& c : cases) {
        plat::steam::testing::reset();
        plat::steam::testing::setUserId(0x0110000100000042ull);
        if (c.steamRunning) {
            ASSERT_TRUE(plat::steam::init());
        }
        const UserId id = UserId::forLocalUser(c.index, c.local);
        EXPECT_EQ(id.isValid(), c.valid) << c.index;
        EXPECT_EQ(id.platform, c.valid) << c.index;
        EXPECT_EQ(id.platformId(), c.platformId) << c.index;
        for (int32_t i = 8; i < UserId::kIdBytes; ++i)
            EXPECT_EQ(id.id[i], 0);
    }
}

TEST_F(UserIdTest, KeyedRecord)
{
    uint8_t raw[UserId::kIdBytes];
    for (int32_t i = 0; i < UserId::kIdBytes; ++i)
        raw[i] = uint8_t(i * 7 + 1);
    const UserId written = UserId::fromRawBytes(raw);

    paKeyedBlob blob;
    UserId::addKeyedFields(&blob);
    CDataBuffer buffer(256);
    const int32_t base = blob.writeHeader(&buffer, 0);
    written.writeKeyed(blob, &buffer, base);

    paKeyedBlob readBlob;
    ASSERT_EQ(readBlob.readHeader(&buffer, 0), base);
    UserId read;
    ASSERT_TRUE(read.readKeyed(readBlob, &buffer, base));
    EXPECT_TRUE(read == written);
    EXPECT_TRUE(read.isValid());

    // An older record without "valid": the bytes as stored, not valid.
    paKeyedBlob idOnly;
    idOnly.addField("userId", UserId::kIdBytes);
    CDataBuffer oldBuffer(256);
    const int32_t oldBase = idOnly.writeHeader(&oldBuffer, 0);
    idOnly.writeField(&oldBuffer, oldBase, "userId", raw, UserId::kIdBytes);
    paKeyedBlob oldRead;
    ASSERT_EQ(oldRead.readHeader(&oldBuffer, 0), oldBase);
    UserId old = UserId::fromPlatformId(9);
    ASSERT_TRUE(old.readKeyed(oldRead, &oldBuffer, oldBase));
    EXPECT_TRUE(old == written);
    EXPECT_FALSE(old.isValid());
}

TEST_F(UserIdTest, CodedAsItsIdBytes)
{
    uint8_t raw[UserId::kIdBytes];
    for (int32_t i = 0; i < UserId::kIdBytes; ++i)
        raw[i] = uint8_t(200 + i);
    UserId id = UserId::fromRawBytes(raw);
    id.valid = false; // not carried: a coded id arrives valid

    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        serialiseUserId(s, &id);
        ASSERT_TRUE(stream.finish());
        EXPECT_EQ(stream.length(), uint32_t(UserId::kIdBytes)); // raw bytes code one byte each
    }
    EXPECT_TRUE(id.isValid());
    paMessageBuffer* readBuffer = paMessageBuffer::makeReaderOf(*buffer);
    {
        paRangeCoderStream stream(readBuffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        UserId read;
        serialiseUserId(s, &read);
        EXPECT_TRUE(s.isOk());
        EXPECT_TRUE(read == id);
        EXPECT_TRUE(read.isValid());
    }
    paMessageBuffer::destroy(readBuffer);
    paMessageBuffer::destroy(buffer);
}

TEST_F(UserIdTest, Script)
{
    tvtest::LuaState L(luaRegisterUserId);
    ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    const char* script = R"(
        local U, get = native.UserId, native.getUserId
        local none = U()
        assert(not none:isValid() and tostring(none) == "<INVALID ID>")
        assert(U.__towatch(none) == "UserId: <INVALID ID>")
        assert(none:hash() == "97AB4BF2066550941258F66F18024491667DEF97E651233F846B064466FD4354")
        local six = get(6)
        assert(six:isValid() and tostring(six) == "5")
        assert(tostring(get(0)) == "FFFFFFFFFFFFFFFF")
        assert(get(6) == six and get(7) ~= six and U() == none)
        assert(not get(1, true):isValid()) -- no Steam client running
        six:clear()
        assert(not six:isValid() and six == none)
        expectError(function() get() end)
        expectError(function() get("x") end)
        expectError(function() get(2^40) end, "32-bit")
    )";
    EXPECT_EQ(tvtest::runLua(L, script, "=userid"), "");
}

} // namespace
