// SHA-256 against the FIPS 180-4 examples, streaming against one-shot, and
// CHashDigest as scripts see it.
#include "engine/core/text/CHashDigest.h"
#include "engine/core/text/paHasher.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hexOf(const CHashDigest& digest) { return CHashDigest::toString(digest).c_str(); }

// Feeds the message in pieces at the given split points (ascending).
CHashDigest sha256(const std::string& message, std::initializer_list<size_t> splits = {})
{
    paHasher* hasher = createSha256Hasher();
    EXPECT_NE(hasher, nullptr);
    size_t from = 0;
    for (size_t split : splits) {
        hasher->update(message.data() + from, int32_t(split - from));
        from = split;
    }
    hasher->update(message.data() + from, int32_t(message.size() - from));
    CHashDigest digest;
    hasher->finish(&digest);
    delete hasher;
    return digest;
}

TEST(Sha256, FipsExamples)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", // 448 bits
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
         "tnopqrstu", // 896 bits
         "CF5B16A778AF8380036CE59E7B0492370B249B11E8F07A51AFAC45037AFEE9D1"},
        {std::string(1000000, 'a'), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
        // Padding that spills into a second block (56 bytes), and one exact block.
        {std::string(56, 'a'), "B35439A4AC6F0948B6D6F9E3C6AF0F5F590CE20F1BDE7090EF7970686EC6738A"},
        {std::string(64, 'a'), "FFE054FE7AE0CB6DC65C3AF9B61D5209F439851DB43D0BA5997337DF154668EB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexOf(sha256(c.message)), c.digest) << c.message.size() << " bytes";
}

TEST(Sha256, EverySplitEqualsOneShot)
{
    std::string message;
    for (int i = 0; i < 150; ++i) // crosses two block boundaries
        message.push_back(char(i * 37 + 11));
    const std::string whole = hexOf(sha256(message));
    for (size_t split = 0; split <= message.size(); ++split)
        ASSERT_EQ(hexOf(sha256(message, {split})), whole) << "split at " << split;
    for (size_t first = 0; first <= message.size(); first += 7)
        for (size_t second = first; second <= message.size(); second += 5)
            ASSERT_EQ(hexOf(sha256(message, {first, second})), whole) << first << ", " << second;
    // Byte by byte.
    paHasher* hasher = createSha256Hasher();
    ASSERT_NE(hasher, nullptr);
    for (char byte : message)
        hasher->update(&byte, 1);
    hasher->update(nullptr, 0); // nothing
    CHashDigest digest;
    hasher->finish(&digest);
    delete hasher;
    EXPECT_EQ(hexOf(digest), whole);
}

TEST(Sha256, OneThenSixtyThreeEqualsSixtyFour)
{
    const std::string block(64, 'x');
    EXPECT_EQ(hexOf(sha256(block, {1})), hexOf(sha256(block)));
}

TEST(HashDigest, TextEqualityAndDefault)
{
    CHashDigest zero;
    EXPECT_TRUE(zero.isDefault());
    EXPECT_EQ(hexOf(zero), std::string(64, '0'));
    CHashDigest digest = sha256("abc");
    EXPECT_FALSE(digest.isDefault());
    CHashDigest other = digest;
    EXPECT_TRUE(other == digest);
    other.bytes[31] ^= 1;
    EXPECT_FALSE(other == digest);
    CHashDigest last;
    last.bytes[31] = 0xA5;
    EXPECT_FALSE(last.isDefault());
    EXPECT_EQ(hexOf(last), std::string(62, '0') + "A5");
}

// Native code hands digests to scripts; the script checks what it sees.
int pushSha256(lua_State* L)
{
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    paHasher* hasher = createSha256Hasher();
    CHashDigest digest;
    hasher->update(text, int32_t(size));
    hasher->finish(&digest);
    delete hasher;
    return luaPushValue(L, digest);
}

TEST(HashDigestScripting, Script)
{
    tvtest::LuaState L(luaRegisterCHashDigest);
    ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    lua_pushcfunction(L, pushSha256);
    lua_setglobal(L, "sha256");
    lua_pushcfunction(L, +[](lua_State* S) { return luaPushValue(S, CHashDigest{}); });
    lua_setglobal(L, "zeroDigest");
    EXPECT_EQ(tvtest::loadLuaSupport(L, "../../engine/core/text/scripts/hash_digest.lua"), "");
}

} // namespace
