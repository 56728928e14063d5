#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr char kFixedCanary = 0x5A;

// A builder over a storage block whose bytes past capacity + 1 are a canary,
// so a write beyond the storage the caller promised shows up.
struct Builder {
    char storage[400];
    paFixedString s;

    Builder(int32_t capacity, const char* text = "")
    {
        memset(storage, kFixedCanary, sizeof(storage));
        s.init(storage, capacity);
        s.assign(text);
    }

    // The invariant and the canary; call after every operation under test.
    ::testing::AssertionResult sound() const
    {
        if (s.length < 0 || s.length > s.capacity)
            return ::testing::AssertionFailure() << "length " << s.length << " outside 0.." << s.capacity;
        if (s.buffer[s.length] != 0)
            return ::testing::AssertionFailure() << "no terminator at length " << s.length;
        for (size_t i = size_t(s.capacity) + 1; i < sizeof(storage); ++i) {
            if (storage[i] != kFixedCanary)
                return ::testing::AssertionFailure() << "byte " << i << " past the storage was written";
        }
        return ::testing::AssertionSuccess();
    }

    std::string text() const { return std::string(s.buffer, size_t(s.length)); }
};

struct EditCase {
    const char* name;
    int32_t capacity;
    const char* initial;
    std::function<void(paFixedString&)> edit;
    const char* expected;
};

void runEdits(const EditCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const EditCase& c = cases[i];
        SCOPED_TRACE(c.name);
        Builder b(c.capacity, c.initial);
        c.edit(b.s);
        EXPECT_TRUE(b.sound()) << c.name;
        EXPECT_EQ(b.text(), c.expected) << c.name;
        EXPECT_EQ(size_t(b.s.length), strlen(b.s.buffer)) << c.name;
    }
}

TEST(FixedString, AppendsTruncateAtTheCapacity)
{
    const EditCase cases[] = {
        {"append cut", 5, "xyz", [](paFixedString& s) { s.append("abcdef"); }, "xyzab"},
        {"append fits", 10, "xyz", [](paFixedString& s) { s.append("abc"); }, "xyzabc"},
        {"append to full", 3, "xyz", [](paFixedString& s) { s.append("abc"); }, "xyz"},
        {"appendChars n bytes", 10, "x", [](paFixedString& s) { s.appendChars("abcdef", 2); }, "xab"},
        {"appendChars cut", 3, "x", [](paFixedString& s) { s.appendChars("abcdef", 4); }, "xab"},
        {"appendChar", 3, "ab", [](paFixedString& s) { s.appendChar('c'); }, "abc"},
        {"appendChar at full", 3, "abc", [](paFixedString& s) { s.appendChar('d'); }, "abc"},
        {"pushBack at full", 3, "abc", [](paFixedString& s) { s.pushBack('d'); }, "abc"},
        {"appendInt", 10, "n=", [](paFixedString& s) { s.appendInt(-123); }, "n=-123"},
        {"appendInt cut", 5, "ab", [](paFixedString& s) { s.appendInt(-123); }, "ab-12"},
        {"appendIntAlias", 10, "", [](paFixedString& s) { s.appendIntAlias(2147483647); }, "2147483647"},
        {"appendDouble", 20, "", [](paFixedString& s) { s.appendDouble(1.5); }, "1.500000"},
        {"appendDouble cut", 4, "", [](paFixedString& s) { s.appendDouble(-0.25); }, "-0.2"},
        {"appendUInt64", 30, "", [](paFixedString& s) { s.appendUInt64(18446744073709551615ull); }, "18446744073709551615"},
        {"appendFixed", 5, "ab",
         [](paFixedString& s) {
             paFixedString260 other("cdefg");
             s.appendFixed(other);
         },
         "abcde"},
        {"append own text", 5, "abc", [](paFixedString& s) { s.append(s.buffer); }, "abcab"},
        {"capacity 0", 0, "", [](paFixedString& s) { s.append("abc"); }, ""},
    };
    runEdits(cases, std::size(cases));

    // "%f" of the most negative double is 317 characters; the first 260 are kept.
    char full[1000];
    snprintf(full, sizeof(full), "%f", -DBL_MAX);
    ASSERT_EQ(strlen(full), 317u);
    Builder huge(260);
    huge.s.appendDouble(-DBL_MAX);
    EXPECT_TRUE(huge.sound());
    EXPECT_EQ(huge.text(), std::string(full, 260));
}

TEST(FixedString, AssignCopiesTruncated)
{
    const EditCase cases[] = {
        {"assign cut", 5, "xy", [](paFixedString& s) { s.assign("abcdefgh"); }, "abcde"},
        {"assign shorter", 5, "xyzw", [](paFixedString& s) { s.assign("a"); }, "a"},
        {"assign itself", 5, "abc", [](paFixedString& s) { s.assign(s.buffer); }, "abc"},
        {"assign own tail", 10, "abcdef", [](paFixedString& s) { s.assign(s.buffer + 2); }, "cdef"},
        {"assignFixed itself", 5, "abc", [](paFixedString& s) { s.assignFixed(s); }, "abc"},
        {"assignFixed cut", 3, "",
         [](paFixedString& s) {
             paFixedString260 other("abcdef");
             s.assignFixed(other);
         },
         "abc"},
        {"clear", 5, "abc", [](paFixedString& s) { s.clear(); }, ""},
    };
    runEdits(cases, std::size(cases));
}

TEST(FixedString, FormatKeepsAtMostCapacityMinusOne)
{
    const EditCase cases[] = {
        {"format cut", 5, "old", [](paFixedString& s) { s.format("%d", 123456); }, "1234"},
        {"format replaces", 20, "old text", [](paFixedString& s) { s.format("%s-%02d", "ab", 7); }, "ab-07"},
        {"format exactly capacity - 1", 5, "", [](paFixedString& s) { s.format("%s", "abcd"); }, "abcd"},
        {"formatInt", 10, "old", [](paFixedString& s) { s.formatInt(-42); }, "-42"},
        {"formatInt cut", 3, "", [](paFixedString& s) { s.formatInt(12345); }, "12"},
        {"capacity 0", 0, "", [](paFixedString& s) { s.format("%d", 1); }, ""},
    };
    runEdits(cases, std::size(cases));
}

// Edits that answer a count: the edit checks its answer, runEdits the text.
std::function<void(paFixedString&)> appendFormat(const char* argument, int expected)
{
    return [=](paFixedString& s) { EXPECT_EQ(s.appendFormat("%s", argument), expected) << argument; };
}
// One character means insertChar.
std::function<void(paFixedString&)> insert(const char* text, int32_t position, int32_t expected)
{
    return [=](paFixedString& s) {
        EXPECT_EQ(strlen(text) == 1 ? s.insertChar(text[0], position) : s.insert(text, position), expected);
    };
}

TEST(FixedString, AppendFormatReportsCutsWithMinusOne)
{
    const EditCase cases[] = {
        {"cut", 5, "xy", appendFormat("abcdef", -1), "xyab"},
        {"fits", 10, "xy", appendFormat("abc", 3), "xyabc"},
        {"the whole text at capacity - 1", 5, "xy", appendFormat("ab", 2), "xyab"},
        {"one more would reach the capacity", 5, "xy", appendFormat("abc", -1), "xyab"},
        {"no room at all", 5, "abcde", appendFormat("z", -1), "abcde"},
        {"nothing", 4, "xyz", appendFormat("", 0), "xyz"},
        {"several arguments", 260, "count=",
         [](paFixedString& s) { EXPECT_EQ(s.appendFormat("%d, 0x%08X", 7, 0xBEEFu), 13); }, "count=7, 0x0000BEEF"},
    };
    runEdits(cases, std::size(cases));
}

TEST(FixedString, InsertRefusesWhatDoesNotFit)
{
    const EditCase cases[] = {
        {"middle", 5, "abc", insert("XY", 1, 3), "aXYbc"},
        {"front", 10, "abc", insert("XY", 0, 2), "XYabc"},
        {"end", 10, "abc", insert("XY", 3, 5), "abcXY"},
        {"too long", 5, "abc", insert("XYZ", 1, -1), "abc"},
        {"char middle", 4, "abc", insert("X", 1, 2), "aXbc"},
        {"char at full", 3, "abc", insert("X", 1, -1), "abc"},
        {"past the end", 10, "abc", insert("XY", 4, -1), "abc"},
        {"negative", 10, "abc", insert("XY", -1, -1), "abc"},
        {"char past the end", 10, "abc", insert("X", 5, -1), "abc"},
    };
    runEdits(cases, std::size(cases));
}

TEST(FixedString, RangesAndCharacterEdits)
{
    const EditCase cases[] = {
        {"erase middle", 10, "abcdef", [](paFixedString& s) { s.eraseRange(1, 3); }, "adef"},
        {"erase to end", 10, "abcdef", [](paFixedString& s) { s.eraseRange(4, 6); }, "abcd"},
        {"erase past end", 10, "abcdef", [](paFixedString& s) { s.eraseRange(4, 60); }, "abcd"},
        {"erase empty range", 10, "abcdef", [](paFixedString& s) { s.eraseRange(3, 3); }, "abcdef"},
        {"keep middle", 10, "abcdef", [](paFixedString& s) { s.keepRange(1, 3); }, "bc"},
        {"keep tail", 10, "abcdef", [](paFixedString& s) { s.keepRange(4, 6); }, "ef"},
        {"keep nothing", 10, "abcdef", [](paFixedString& s) { s.keepRange(2, 2); }, ""},
        {"replaceChar", 10, "a\\b\\c", [](paFixedString& s) { s.replaceChar('\\', '/'); }, "a/b/c"},
        {"toLower", 10, "AbC-\xC9z", [](paFixedString& s) { s.toLower(); }, "abc-\xC9z"},
    };
    runEdits(cases, std::size(cases));
}

std::function<void(paFixedString&)> replaceAll(const char* pattern, const char* replacement)
{
    return [=](paFixedString& s) { EXPECT_TRUE(s.replaceAll(pattern, replacement)); };
}

TEST(FixedString, ReplaceAll)
{
    const EditCase cases[] = {
        {"the second occurrence is removed, then its replacement no longer fits", 5, "abab",
         replaceAll("ab", "xyz"), "xyz"},
        {"longer", 260, "abab", replaceAll("ab", "xyz"), "xyzxyz"},
        {"equal lengths, in place", 260, "a.b.c", replaceAll(".", "/"), "a/b/c"},
        {"the scan continues after each occurrence", 260, "aaa", replaceAll("aa", "bb"), "bba"},
        {"shorter", 260, "aaaa", replaceAll("aa", "b"), "bb"},
        {"the replacement is not scanned again", 260, "aa", replaceAll("a", "aa"), "aaaa"},
        {"empty replacement", 260, "a-b-c", replaceAll("-", ""), "abc"},
        {"no occurrence", 260, "abc", replaceAll("x", "yy"), "abc"},
        {"empty pattern: nothing to do", 260, "abc", replaceAll("", "yy"), "abc"},
        {"first fits (7), second removed", 7, "%s/%s", replaceAll("%s", "name"), "name/"},
    };
    runEdits(cases, std::size(cases));
}

TEST(FixedString, Queries)
{
    Builder b(260, "a/b\\c/d");
    const paFixedString& s = b.s;
    EXPECT_TRUE(s.equals("a/b\\c/d"));
    EXPECT_FALSE(s.equals("a/b\\c/"));
    EXPECT_TRUE(s.startsWith("a/b"));
    EXPECT_TRUE(s.startsWith(""));
    EXPECT_FALSE(s.startsWith("a/b\\c/d/"));
    EXPECT_TRUE(s.endsWith("c/d"));
    EXPECT_FALSE(s.endsWith("C/d"));
    EXPECT_TRUE(s.contains("b\\c"));
    EXPECT_FALSE(s.contains("bc"));

    struct IndexCase {
        const char* name;
        int32_t result;
        int32_t expected;
    };
    const IndexCase cases[] = {
        {"findFrom 0", s.findFrom("/", 0), 1},
        {"findFrom at", s.findFrom("/", 1), 1},
        {"findFrom after", s.findFrom("/", 2), 5},
        {"findFrom absent", s.findFrom("/", 6), -1},
        {"findFrom past end", s.findFrom("/", 8), -1},
        {"findFirstOf 0", s.findFirstOf(0, "\\/"), 1},
        {"findFirstOf 2", s.findFirstOf(2, "\\/"), 3},
        {"findFirstOf none left", s.findFirstOf(6, "\\/"), -1},
        {"findFirstOf at length", s.findFirstOf(7, "\\/"), -1},
        {"findLastOf whole", s.findLastOf(7, "\\/"), 5},
        {"findLastOf before 5", s.findLastOf(5, "\\/"), 3},
        {"findLastOf before 1", s.findLastOf(1, "\\/"), -1},
        {"findLastOf other set", s.findLastOf(7, "b"), 2},
    };
    for (const IndexCase& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;

    Builder number(20, "42abc");
    EXPECT_EQ(number.s.toInt(), 42);
    number.s.assign("-2.5e1x");
    EXPECT_DOUBLE_EQ(number.s.toFloat(), -25.0);
}

TEST(FixedString, AppendPathJoinsWithOneSeparator)
{
    struct Case {
        int32_t capacity;
        const char* initial;
        const char* part;
        char separator;
        const char* expected;
    };
    const Case cases[] = {
        {260, "data/", "/fonts", '/', "data/fonts"},
        {260, "", "fonts", '/', "fonts"},
        {260, "", "/fonts", '/', "fonts"},
        {260, "data", "fonts", '\\', "data\\fonts"},
        {260, "data\\", "fonts", '/', "data/fonts"},
        {260, "data", "\\fonts", '/', "data/fonts"},
        {260, "data", "", '/', "data"},
        {260, "data/", "", '/', "data/"},      // an empty part changes nothing at all
        {260, "/", "fonts", '/', "fonts"},     // the lone slash goes, leaving nothing to separate
        {260, "data//", "x", '/', "data//x"},  // only one trailing slash is removed
        {260, "data", "//x", '/', "data//x"},  // only one leading slash is skipped
        {6, "data", "fonts", '/', "data/f"},
    };
    for (const Case& c : cases) {
        Builder b(c.capacity, c.initial);
        b.s.appendPath(c.part, c.separator);
        EXPECT_TRUE(b.sound());
        EXPECT_EQ(b.text(), c.expected) << "'" << c.initial << "' + '" << c.part << "'";
    }
}

TEST(FixedString, SplitFirstAndLast)
{
    struct Case {
        bool last;
        const char* initial;
        char separator;
        const char* out;
        const char* rest;
    };
    const Case cases[] = {
        {false, "12,34", ',', "12", "34"},
        {false, "1234", ',', "1234", ""},
        {false, ",34", ',', "", "34"},
        {false, "12,", ',', "12", ""},
        {false, "a,b,c", ',', "a", "b,c"},
        {true, "a/b/c", '/', "c", "a/b"},
        {true, "abc", '/', "abc", ""},
        {true, "abc/", '/', "", "abc"},
        {true, "/abc", '/', "abc", ""},
    };
    for (const Case& c : cases) {
        Builder b(260, c.initial);
        paFixedString260 out("stale text");
        paFixedString260& result = c.last ? b.s.splitLast(out, c.separator) : b.s.splitFirst(out, c.separator);
        EXPECT_EQ(&result, &out);
        EXPECT_STREQ(out.buffer, c.out) << c.initial;
        EXPECT_EQ(size_t(out.length), strlen(c.out)) << c.initial;
        EXPECT_EQ(b.text(), c.rest) << c.initial;
        EXPECT_TRUE(b.sound()) << c.initial;
    }
}

TEST(FixedString, SplitResultHoldsAtMost260Characters)
{
    const std::string longText(300, 'q');
    Builder b(350, longText.c_str());
    paFixedString260 out;
    b.s.splitFirst(out, ',');
    EXPECT_EQ(out.capacity, 260);
    EXPECT_EQ(out.length, 260);
    EXPECT_EQ(out.buffer, out.storage);
    EXPECT_EQ(out.buffer[260], 0);
    EXPECT_EQ(b.s.length, 0);
}

TEST(FixedString, OwnStorageCopiesRebind)
{
    paFixedString260 a("first");
    paFixedString260 b(a);
    EXPECT_EQ(b.buffer, b.storage);
    b.append("-second");
    EXPECT_STREQ(a.buffer, "first");
    EXPECT_STREQ(b.buffer, "first-second");
    a = b;
    EXPECT_EQ(a.buffer, a.storage);
    EXPECT_STREQ(a.buffer, "first-second");
    EXPECT_EQ(a.length, 12);
}

TEST(FixedString, InternedStringsAssignAndAppend)
{
    paString name = paString::fromCString("fonts/body");
    Builder b(8, "old");
    b.s.assignString(name);
    EXPECT_EQ(b.text(), "fonts/bo");
    EXPECT_TRUE(b.sound());

    Builder c(260, "data/");
    c.s.appendString(name);
    EXPECT_EQ(c.text(), "data/fonts/body");

    paString released = paString::fromCString("x");
    released.release();
    c.s.appendString(released);
    EXPECT_EQ(c.text(), "data/fonts/body");
    c.s.assignString(released);
    EXPECT_EQ(c.text(), "");
    EXPECT_TRUE(c.sound());
}

TEST(FixedString, AppendCharsAtCursor)
{
    char buffer[16];
    memset(buffer, kFixedCanary, sizeof(buffer));
    paTextCursor at{buffer, 0};
    appendCharsAtCursor(at, "abcdef", 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(at.cursor, 3);
    appendCharsAtCursor(at, "de", 5); // stops at the text's end
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(at.cursor, 5);
    appendCharsAtCursor(at, "xyz", 0);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(at.cursor, 5);
    EXPECT_EQ(buffer[6], kFixedCanary);
}

} // namespace
