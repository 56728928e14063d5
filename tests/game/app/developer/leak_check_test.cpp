// The leak allowance of a test run: "kilobytes,count" read leniently, and
// the check's result.
#include "game/app/developer/paLeakCheck.h"

#include <gtest/gtest.h>

namespace {

// One reading of an allowance text and what must come out of it. A null text stands for an option
// that is absent.
struct AllowanceCase {
    const char* text;
    int32_t bytes;
    int32_t count;
};

TEST(LeakCheck, ReadsTheAllowance)
{
    // The first number is in kilobytes, so "6,4" gives 6 * 1024 = 6144 bytes. A part that is
    // missing or not a number reads as 0 without spoiling the other, and a third part is ignored.
    // A size too big for the field stops at INT32_MAX instead of wrapping.
    const AllowanceCase cases[] = {
        {"6,4", 6144, 4},   {nullptr, 0, 0},   {"", 0, 0},       {"6", 6144, 0},
        {",4", 0, 4},       {"x,4", 0, 4},     {"6,y", 6144, 0}, {"2,2,9", 2048, 2},
        {"99999999999,1", INT32_MAX, 1},
    };
    for (const AllowanceCase& c : cases) {
        const paLeakChecker checker = makeLeakChecker(c.text);
        EXPECT_EQ(checker.allowedBytes, c.bytes) << (c.text ? c.text : "(absent)");
        EXPECT_EQ(checker.allowedCount, c.count) << (c.text ? c.text : "(absent)");
        EXPECT_EQ(checker.result, 0);
    }
}

TEST(LeakCheck, AboveEitherAllowanceIsMinusTwo)
{
    struct Case {
        uint32_t bytes, count;
        int32_t result;
    };
    // Figures equal to the allowance still pass: 6144 bytes and 4 leaks give 0. One byte more, or
    // a fifth leak of only 10 bytes in all, is enough for -2.
    for (const Case c : {Case{6144, 4, 0}, Case{0, 0, 0}, Case{6145, 1, -2}, Case{10, 5, -2}}) {
        // judgeLeaks also stores its verdict in the checker, so each case starts from a fresh one.
        paLeakChecker checker = makeLeakChecker("6,4");
        EXPECT_EQ(judgeLeaks(checker, c.bytes, c.count), c.result) << c.bytes << " " << c.count;
        EXPECT_EQ(checker.result, c.result);
    }
}

} // namespace
