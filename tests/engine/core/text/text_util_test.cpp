/*
 * Pins down the text helpers: bounded copying and formatting, comparison, searching, number
 * parsing and printing, and conversion to and from 16-bit units. Most tests walk a table of inputs
 * and expected answers, with the failing row named in the message. Functions that write go into a
 * prefilled buffer, so a test sees both the text produced and whether bytes beyond the allowed
 * range were touched. Functions that come in an exact and a no-case form share one table, which
 * shows where the two must differ.
 */
#include "engine/core/text/paTextUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// None of the texts expected in a Buffer contains this byte, so finding it means that the position
// was left alone.
constexpr char kUtilCanary = 0x5A;

struct Buffer {
    char bytes[32];
    // Filling before the call also exposes a missing terminator: the text would run on into the
    // fill and fail the string comparison.
    Buffer() { memset(bytes, kUtilCanary, sizeof(bytes)); }
    // True when nothing at or after index `from` was written.
    bool untouchedFrom(size_t from) const
    {
        for (size_t i = from; i < sizeof(bytes); ++i) {
            if (bytes[i] != kUtilCanary)
                return false;
        }
        return true;
    }
};

// Two texts (either may be null) and what a function of the pair and its
// no-case twin answer for them.
template <class R>
struct TwinCase {
    const char* a;
    const char* b;
    R plain;
    R noCase;
};

// Runs both functions over the same pairs, so a row such as abc / ABC states at once that the
// exact form says false and the no-case form true.
template <class R>
void checkTwins(R (*plain)(const char*, const char*), R (*noCase)(const char*, const char*),
                std::initializer_list<TwinCase<R>> cases)
{
    for (const TwinCase<R>& c : cases) {
        // A std::string cannot be built from a null pointer, so null inputs are spelled out for
        // the failure message.
        SCOPED_TRACE(std::string(c.a ? c.a : "null") + " / " + (c.b ? c.b : "null"));
        EXPECT_EQ(plain(c.a, c.b), c.plain);
        EXPECT_EQ(noCase(c.a, c.b), c.noCase);
    }
}

TEST(TextUtil, BoundedCopies)
{
    struct Case {
        const char* name;
        size_t size;
        const char* source;
        size_t n; // SIZE_MAX: copyStringTruncate
        const char* expected;
    };
    const Case cases[] = {
        {"truncate cut", 4, "abcdef", SIZE_MAX, "abc"},
        {"truncate fits", 10, "abc", SIZE_MAX, "abc"},
        {"truncate exact", 4, "abc", SIZE_MAX, "abc"},
        {"truncate null", 10, nullptr, SIZE_MAX, ""},
        {"truncate empty", 10, "", SIZE_MAX, ""},
        {"truncate size 1", 1, "abc", SIZE_MAX, ""},
        {"n below size", 10, "abcdef", 3, "abc"},
        {"size below n", 4, "abcdef", 10, "abc"},
        {"source ends first", 10, "ab", 5, "ab"},
        {"n zero", 10, "ab", 0, ""},
    };
    for (const Case& c : cases) {
        Buffer b;
        // SIZE_MAX in the table selects the function without a count; the other rows pass n as a
        // second limit beside the buffer size, and the smaller one wins. With size 4 and n 10,
        // abcdef is cut to abc, as one byte goes to the terminator.
        if (c.n == SIZE_MAX)
            copyStringTruncate(b.bytes, c.size, c.source);
        else
            copyStringN(b.bytes, c.size, c.source, c.n);
        EXPECT_STREQ(b.bytes, c.expected) << c.name;
        // The terminator must be the last byte written. For abc in a size of 10, indices 4 to 31
        // keep the fill, so the rest of the buffer is not padded with zeros as strncpy would do.
        EXPECT_TRUE(b.untouchedFrom(strlen(c.expected) + 1)) << c.name;
    }

    Buffer none;
    // A size of 0 has no room even for a terminator, so not one byte may change.
    copyStringTruncate(none.bytes, 0, "abc");
    EXPECT_TRUE(none.untouchedFrom(0));
}

TEST(TextUtil, AppendStringBoundedKeepsTheWholeTextWithinSize)
{
    struct Case {
        const char* initial;
        size_t size;
        const char* source;
        const char* expected;
    };
    // The size covers the text already there, the addition and the terminator. With ab in a size
    // of 5, two more characters fit, giving abcd; with abcd in a size of 5 there is room for none,
    // and the text stays as it was.
    const Case cases[] = {
        {"ab", 5, "cdef", "abcd"},
        {"ab", 10, "cd", "abcd"},
        {"abcd", 5, "x", "abcd"},
        {"", 3, "xyz", "xy"},
    };
    for (const Case& c : cases) {
        Buffer b;
        strcpy(b.bytes, c.initial);
        appendStringBounded(b.bytes, c.size, c.source);
        EXPECT_STREQ(b.bytes, c.expected) << c.initial << " + " << c.source;
        EXPECT_TRUE(b.untouchedFrom(c.size));
    }
}

TEST(TextUtil, FormatToBufferReportsCuts)
{
    struct Case {
        size_t size;
        const char* expected;
        int result;
    };
    // A cut is reported as -1, not as the length needed, which is what snprintf returns. The six
    // digits need 7 bytes with the terminator: size 6 keeps 12345 and gives -1, size 7 keeps them
    // all and gives 6.
    const Case cases[] = {{5, "1234", -1}, {6, "12345", -1}, {7, "123456", 6}, {20, "123456", 6}};
    for (const Case& c : cases) {
        Buffer b;
        EXPECT_EQ(formatToBuffer(b.bytes, c.size, "%d", 123456), c.result) << c.size;
        EXPECT_STREQ(b.bytes, c.expected) << c.size;
        EXPECT_TRUE(b.untouchedFrom(c.size));
    }
}

TEST(TextUtil, Equality)
{
    // Null equals only null, not the empty text. The bracket and brace differ by 0x20, just as the
    // two cases of a letter do, and so do 0xC9 and 0xE9; folding by that bit alone would wrongly
    // make them equal.
    checkTwins<bool>(stringsEqual, stringsEqualNoCase,
                     {
                         {nullptr, nullptr, true, true},
                         {nullptr, "", false, false},
                         {"", nullptr, false, false},
                         {"", "", true, true},
                         {"abc", "abc", true, true},
                         {"abc", "ABC", false, true},
                         {"abc", "abcd", false, false},
                         {"[", "{", false, false},       // only letters fold
                         {"\xC9", "\xE9", false, false}, // no folding outside ASCII
                     });

    struct NCase {
        const char* a;
        const char* b;
        size_t n;
        bool equal;
    };
    // Comparison ends at n characters or at the terminator, whichever comes first: ab and ab are
    // equal with n 5, while ab and abc differ at the third position. With n 0 nothing is compared,
    // so x equals y.
    const NCase nCases[] = {
        {"abc", "abd", 2, true}, {"abc", "abd", 3, false}, {"ab", "abc", 3, false},
        {"ab", "ab", 5, true},   {"x", "y", 0, true},
    };
    for (const NCase& c : nCases)
        EXPECT_EQ(stringsEqualN(c.a, c.b, c.n), c.equal) << c.a << " / " << c.b << " " << c.n;
    const NCase noCaseCases[] = {
        {"ABc", "abD", 2, true}, {"aBc", "Abd", 3, false}, {"Ab", "abc", 3, false},
        {"aB", "Ab", 5, true},   {"[", "{", 1, false},    {"x", "Y", 0, true},
    };
    for (const NCase& c : noCaseCases)
        EXPECT_EQ(stringsEqualNoCaseN(c.a, c.b, c.n), c.equal) << c.a << " / " << c.b << " " << c.n;
}

TEST(TextUtil, CompareGivesTheByteDifference)
{
    // The result is the difference of the first two bytes that differ, not just a sign. The
    // terminator takes part as 0, so abc against ab gives the value of c, 99. Folding to lower
    // gives 0x5B - 0x61 = -6 for the bracket against a; folding to upper would make it positive
    // and change the sort order.
    checkTwins<int>(compareStrings, compareStringsNoCase,
                    {
                        {"abc", "abc", 0, 0},
                        {"abc", "abd", 'c' - 'd', 'c' - 'd'},
                        {"abc", "ab", 'c', 'c'},
                        {"ab", "abc", -'c', -'c'},
                        {"a\xE9", "aA", 0xE9 - 'A', 0xE9 - 'a'}, // bytes are unsigned
                        {"ABC", "abd", 'A' - 'a', 'c' - 'd'},
                        {"[", "a", '[' - 'a', '[' - 'a'}, // folds to lower, not to upper
                        {"B", "a", 'B' - 'a', 'b' - 'a'},
                        {"\xC9", "\xE9", 0xC9 - 0xE9, 0xC9 - 0xE9},
                    });
}

TEST(TextUtil, PrefixAndSuffix)
{
    EXPECT_TRUE(startsWithNoCase("Hello", "hEL"));
    EXPECT_TRUE(startsWithNoCase("Hello", ""));
    // A text that ends before the prefix does is no match, even though its characters agree so
    // far.
    EXPECT_FALSE(startsWithNoCase("He", "hello"));
    EXPECT_FALSE(startsWithNoCase("Hello", "help"));

    // {text, suffix, endsWith, endsWithNoCase}
    checkTwins<bool>(endsWith, endsWithNoCase,
                     {
                         {nullptr, nullptr, true, true},
                         {"a", nullptr, false, false},
                         {nullptr, "a", false, false},
                         {"abc", "", true, true},
                         {"", "", true, true},
                         {"abc", "bc", true, true},
                         {"abc", "BC", false, true},
                         {"abc", "abc", true, true},
                         {"bc", "abc", false, false},
                         {"file.LUA", ".lua", false, true},
                     });
}

TEST(TextUtil, Searches)
{
    const char* text = "abcABCabc";
    struct Case {
        const char* name;
        const char* result;
        const char* expected;
    };
    // Results are compared as pointers, so the position is checked and not merely that something
    // was found. An empty pattern finds nothing here, whereas strstr would return the start of the
    // text.
    const Case cases[] = {
        {"first", findSubstring(text, "bc"), text + 1},
        {"first exact case", findSubstring(text, "BC"), text + 4},
        {"first absent", findSubstring(text, "bd"), nullptr},
        {"first empty pattern", findSubstring(text, ""), nullptr},
        {"first empty text", findSubstring("", "a"), nullptr},
        {"first null text", findSubstring(nullptr, "a"), nullptr},
        {"first null pattern", findSubstring(text, nullptr), nullptr},
        {"no case", findSubstringNoCase(text, "CA"), text + 2},
        {"no case absent", findSubstringNoCase(text, "cd"), nullptr},
        {"no case empty", findSubstringNoCase(text, ""), nullptr},
        {"no case null", findSubstringNoCase(nullptr, "a"), nullptr},
        {"last", findLastSubstring(text, "bc"), text + 7},
        {"last longer pattern", findLastSubstring("abc", "abcd"), nullptr},
        {"last empty pattern", findLastSubstring(text, ""), nullptr},
        {"last null", findLastSubstring(nullptr, "a"), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    const char* aaa = "aaa";
    // Matches may overlap: aa fits aaa at 0 and at 1, and the last one counts.
    EXPECT_EQ(findLastSubstring(aaa, "aa"), aaa + 1);
    EXPECT_EQ(findLastSubstring(aaa, "aaa"), aaa);

    EXPECT_TRUE(containsNoCase("Hello", "ELL"));
    EXPECT_TRUE(containsNoCase("Hello", "hello"));
    EXPECT_FALSE(containsNoCase("Hello", "hello!"));
    // Follows the search rule that an empty pattern is not found, even in an empty text.
    EXPECT_FALSE(containsNoCase("", ""));
    EXPECT_FALSE(containsNoCase("", "a"));
}

TEST(TextUtil, LowerCaseIsAsciiOnly)
{
    // The @ and [ are the neighbours of A and Z, so a range test that is off by one shows up here.
    char text[] = "AbC-Z@[\xC9\xE9";
    EXPECT_EQ(toLowerInPlace(text), text);
    EXPECT_STREQ(text, "abc-z@[\xC9\xE9");

    // Covers all 256 byte values through the signed range; the negative ones stand for bytes above
    // 127 and must be refused.
    for (int c = -128; c < 128; ++c) {
        bool expected = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        EXPECT_EQ(isLowerAlnum(char(c)), expected) << c;
    }
}

TEST(TextUtil, DecimalParsing)
{
    struct Case {
        const char* text;
        int64_t value64;
        int32_t value32;
    };
    // Only a leading minus is accepted as a sign: a plus or a space stops the parse at once and
    // gives 0. The 32-bit result is the low half of the 64-bit one: 4294967297 is 2^32 + 1 and
    // gives 1, and -9000000000 gives -410065408.
    const Case cases[] = {
        {"123", 123, 123},
        {"-45x7", -45, -45},
        {"abc", 0, 0},
        {"", 0, 0},
        {"+5", 0, 0},
        {" 5", 0, 0},
        {"-", 0, 0},
        {"007", 7, 7},
        {"2147483648", 2147483648LL, INT32_MIN},  // no overflow check: wraps in 32 bits
        {"4294967297", 4294967297LL, 1},
        {"-9000000000", -9000000000LL, int32_t(uint32_t(-9000000000LL))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseDecimalInt(c.text), c.value32) << c.text;
        EXPECT_EQ(parseDecimalInt64(c.text), c.value64) << c.text;
    }

    struct DigitsCase {
        const char* text;
        uint64_t value;
    };
    // These parsers skip whatever is not a digit instead of stopping at it, so 1.5 reads as 15 and
    // a minus is lost. The last row gives 123456789012, whose low 32 bits read as a signed number
    // are -1097262572.
    const DigitsCase digits[] = {
        {"a1b2", 12}, {"", 0}, {"-12", 12}, {"1.5", 15}, {"x", 0},
        {"1-2-3-4-5-6-7-8-9-0-1-2", 123456789012ull},
    };
    for (const DigitsCase& c : digits) {
        EXPECT_EQ(parseDigits64(c.text), c.value) << c.text;
        EXPECT_EQ(parseDigits(c.text), int32_t(uint32_t(c.value))) << c.text;
    }
}

TEST(TextUtil, HexParsing)
{
    struct Case {
        const char* text;
        uint64_t value;
    };
    // Each character moves the value up by four bits. The 32-bit form keeps the low eight digits,
    // so the last row gives 0x9ABCDEF0 there.
    const Case cases[] = {
        {"0x1F", 0x1F},
        {"ff", 0xFF},
        {"aBcD", 0xABCD},
        {"0xFFFFFFFF", 0xFFFFFFFF},
        {"1g", 0x10},       // a non-hex character still shifts
        {"0X1F", 0x1F},     // only "0x" is skipped; 'X' shifts in a zero
        {"x1", 0x01},
        {"", 0},
        {"0x", 0},
        {"0x123456789abcdef0", 0x123456789ABCDEF0ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseHex64(c.text), c.value) << c.text;
        EXPECT_EQ(parseHex32(c.text), uint32_t(c.value)) << c.text;
    }
}

TEST(TextUtil, IPv4AddressHasTheFirstPartLowest)
{
    struct Case {
        const char* text;
        uint32_t address;
    };
    const Case cases[] = {
        {"10.0.0.1", 0x0100000Au},
        {"127.0.0.1", 0x0100007Fu},
        {"192.168.1.20:80", 0x1401A8C0u}, // a fifth part is ignored
        {"1.2", 0x0201u},
        {"1.2.3.4.5", 0x04030201u},
        {"", 0u},
        {"localhost", 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseIPv4Address(c.text), c.address) << c.text;
}

TEST(TextUtil, IntToString)
{
    struct Case {
        int64_t value;
        size_t size;
        int base;
        const char* expected;
    };
    // The size includes the terminator, and the sign uses up a place as well: -42 in a size of 3
    // leaves -4.
    const Case cases[] = {
        {-42, 32, 10, "-42"},
        {255, 32, 16, "ff"},
        {255, 2, 16, "f"},     // leading digits kept
        {-42, 3, 10, "-4"},
        {0, 32, 10, "0"},
        {5, 32, 2, "101"},
        {35, 32, 36, "z"},
        {123, 1, 10, ""},
        {INT32_MIN, 32, 10, "-2147483648"},
        {INT32_MAX, 32, 10, "2147483647"},
    };
    for (const Case& c : cases) {
        Buffer b;
        EXPECT_EQ(intToString(int32_t(c.value), b.bytes, c.size, c.base), b.bytes);
        EXPECT_STREQ(b.bytes, c.expected) << c.value << " base " << c.base << " size " << c.size;
        EXPECT_TRUE(b.untouchedFrom(c.size));

        // The table's values all fit in 32 bits, so both widths must print the same text.
        Buffer b64;
        EXPECT_EQ(int64ToString(c.value, b64.bytes, c.size, c.base), b64.bytes);
        EXPECT_STREQ(b64.bytes, c.expected) << c.value;
    }

    Buffer b;
    // This value has no positive counterpart in int64_t, so an implementation that simply negates
    // its input would overflow here.
    int64ToString(INT64_MIN, b.bytes, sizeof(b.bytes), 10);
    EXPECT_STREQ(b.bytes, "-9223372036854775808");
    int64ToString(0x123456789ABCDEFLL, b.bytes, sizeof(b.bytes), 16);
    EXPECT_STREQ(b.bytes, "123456789abcdef");
    // Base 16 prints a negative value as its two's complement bits without a minus, so the number
    // of f digits follows the type: 16 for 64 bits, 8 for 32.
    int64ToString(-1, b.bytes, sizeof(b.bytes), 16);
    EXPECT_STREQ(b.bytes, "ffffffffffffffff");
    intToString(-1, b.bytes, sizeof(b.bytes), 16);
    EXPECT_STREQ(b.bytes, "ffffffff");
}

TEST(TextUtil, WideConversions)
{
    uint16_t wide[8];
    for (uint16_t& unit : wide)
        unit = 0x7777;
    asciiToWide(wide, 8, "a\xE9Z");
    // The byte 0xE9 is a negative char, -23, and is widened with its sign to 0xFFE9. The trailing
    // 0x7777 shows that the unit after the terminator is left alone.
    const uint16_t expected[] = {0x61, 0xFFE9, 0x5A, 0, 0x7777};
    EXPECT_EQ(memcmp(wide, expected, sizeof(expected)), 0);

    for (uint16_t& unit : wide)
        unit = 0x7777;
    asciiToWide(wide, 3, "abcdef"); // units - 1 characters
    const uint16_t cut[] = {0x61, 0x62, 0, 0x7777};
    EXPECT_EQ(memcmp(wide, cut, sizeof(cut)), 0);

    const uint16_t source[] = {0x41, 0x100, 0xE9, 0xFFE9, 0x42, 0};
    Buffer b;
    wideToAscii(b.bytes, sizeof(b.bytes), source);
    // The literal is split because a hex escape takes in as many hex digits as follow, and B is
    // one. Five source units yield three characters: units that cannot be narrowed are dropped and
    // leave no substitute.
    EXPECT_STREQ(b.bytes, "A\xE9" "B");
    Buffer small;
    wideToAscii(small.bytes, 3, source); // reads two source units, keeps one
    EXPECT_STREQ(small.bytes, "A");
    // The terminator follows the last character kept, at index 1, rather than sitting at the end
    // of the allowed size.
    EXPECT_TRUE(small.untouchedFrom(2));
}

} // namespace
