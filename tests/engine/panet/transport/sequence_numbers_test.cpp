// Sequence numbers: the wrap-around order at 8192 and the channel bits, native
// and as scripts see them.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/paSequenceNumbers.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CompareCase {
    int32_t a;
    int32_t b;
    bool before;
    const char* why;
};

const CompareCase kCompareCases[] = {
    {5, 10, true, "plainly earlier"},
    {10, 5, false, "plainly later"},
    {16380, 3, true, "b wrapped around"},
    {3, 16380, false, "a wrapped around"},
    {0, 8192, true, "exactly half the circle ahead still counts"},
    {0, 8193, false, "more than half ahead is behind"},
    {8193, 0, true, "a more than half ahead: b wrapped"},
    {7, 7, false, "equal"},
    {7, 7 + 16384, false, "equal sequences on different channels"},
};

TEST(SequenceNumbers, CompareAndMakeTable)
{
    for (const CompareCase& c : kCompareCases)
        EXPECT_EQ(compareSequenceNumbers(c.a, c.b), c.before) << c.a << " vs " << c.b << ": " << c.why;
    static_assert(makeSequenceNumber(16385, 5) == 0x4001);
    EXPECT_EQ(makeSequenceNumber(16385, 5), 0x4001);
    EXPECT_EQ(makeSequenceNumber(kMaxSequenceNumber, 3), 0xFFFF);
    EXPECT_EQ(kMaxSequenceNumber, 16383);
}

TEST(SequenceNumbers, ScriptsSeeTheSameOrder)
{
    tvtest::LuaState L(luaRegisterSequenceNumbers);
    for (const CompareCase& c : kCompareCases) {
        const std::string call =
            "native.compareSequenceNumbers(" + std::to_string(c.a) + ", " + std::to_string(c.b) + ")";
        EXPECT_EQ(tvtest::evalLua(L, call), c.before ? "true" : "false") << call << ": " << c.why;
    }
    EXPECT_EQ(tvtest::evalLua(L, "native.makeSequenceNumber(16385, 5)"), "16385");
    EXPECT_EQ(tvtest::evalLua(L, "native.maxSequenceNumber()"), "16383");
    // Whole numbers beyond 32 bits keep their low bits; they never wrap onto
    // an equal value.
    EXPECT_EQ(tvtest::evalLua(L, "native.makeSequenceNumber(2^40 + 9, 2^33 + 1)"), std::to_string(0x4009));
    EXPECT_EQ(tvtest::evalLua(L, "native.compareSequenceNumbers(5, 2^32 + 5)"), "false");
    EXPECT_NE(tvtest::evalLua(L, "native.compareSequenceNumbers('x', 1)").find("error"), std::string::npos);
}

} // namespace
