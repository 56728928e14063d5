// utf8NextCodePoint: the code points, the cursor after each step, and that
// nothing past the terminator is read. Each text sits at the very end of its
// own heap block, so AddressSanitizer reports any read beyond it.
#include "engine/core/text/paUtf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Step {
    int32_t codePoint;
    int offsetAfter; // the cursor's byte offset after the call
};

struct Case {
    const char* name;
    std::vector<unsigned char> bytes; // without the terminator
    std::vector<Step> steps;          // then 0 twice, the cursor on the terminator
};

void readAll(const Case& c)
{
    const size_t size = c.bytes.size() + 1;
    std::unique_ptr<char[]> text(new char[size]);
    if (!c.bytes.empty())
        memcpy(text.get(), c.bytes.data(), c.bytes.size());
    text[size - 1] = 0;
    const char* cursor = text.get();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        EXPECT_EQ(utf8NextCodePoint(&cursor), c.steps[i].codePoint) << c.name << " step " << i;
        EXPECT_EQ(cursor - text.get(), c.steps[i].offsetAfter) << c.name << " step " << i;
    }
    // At the end the cursor stays put however often it is read.
    const char* end = cursor;
    EXPECT_EQ(*end, 0) << c.name;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(utf8NextCodePoint(&cursor), 0) << c.name;
        EXPECT_EQ(cursor, end) << c.name;
    }
}

TEST(Utf8, CodePointsAndCursor)
{
    const Case cases[] = {
        {"empty", {}, {}},
        {"ascii", {0x41}, {{0x41, 1}}},
        {"two bytes", {0xC3, 0xA9}, {{0xE9, 2}}},
        {"smallest two", {0xC2, 0x80}, {{0x80, 2}}},
        {"largest two", {0xDF, 0xBF}, {{0x7FF, 2}}},
        {"overlong two", {0xC1, 0x81}, {{0xFFFD, 2}}},
        {"overlong nul", {0xC0, 0x80, 0x42}, {{0xFFFD, 2}, {0x42, 3}}},
        {"euro", {0xE2, 0x82, 0xAC}, {{0x20AC, 3}}},
        {"smallest three", {0xE0, 0xA0, 0x80}, {{0x800, 3}}},
        {"overlong three", {0xE0, 0x9F, 0xBF}, {{0xFFFD, 3}}},
        {"first surrogate", {0xED, 0xA0, 0x80}, {{0xFFFD, 3}}},
        {"last surrogate", {0xED, 0xBF, 0xBF}, {{0xFFFD, 3}}},
        {"below the surrogates", {0xED, 0x9F, 0xBF}, {{0xD7FF, 3}}},
        {"above the surrogates", {0xEE, 0x80, 0x80}, {{0xE000, 3}}},
        {"U+FFFE", {0xEF, 0xBF, 0xBE}, {{0xFFFD, 3}}},
        {"U+FFFF", {0xEF, 0xBF, 0xBF}, {{0xFFFD, 3}}},
        {"U+FFFD itself", {0xEF, 0xBF, 0xBD}, {{0xFFFD, 3}}},
        {"emoji", {0xF0, 0x9F, 0x98, 0x80}, {{128512, 4}}},
        {"overlong four", {0xF0, 0x8F, 0xBF, 0xBF}, {{0xFFFD, 4}}},
        {"past U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {{0x110000, 4}}}, // no upper limit
        {"five bytes", {0xF8, 0x88, 0x80, 0x80, 0x80}, {{0x200000, 5}}},
        {"overlong five", {0xF8, 0x87, 0xBF, 0xBF, 0xBF}, {{0xFFFD, 5}}},
        {"six bytes", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, {{0x4000000, 6}}},
        {"largest six", {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, {{0x7FFFFFFF, 6}}},
        {"overlong six", {0xFC, 0x83, 0xBF, 0xBF, 0xBF, 0xBF}, {{0xFFFD, 6}}},
        {"broken by a letter", {0xC3, 0x41}, {{0xFFFD, 1}, {0x41, 2}}},
        {"broken by a lead", {0xE2, 0x82, 0xC3, 0xA9}, {{0xFFFD, 2}, {0xE9, 4}}},
        {"lone continuation", {0x80}, {{0x80, 1}}},
        {"continuations", {0xBF, 0x80, 0x41}, {{0xBF, 1}, {0x80, 2}, {0x41, 3}}},
        {"FE and FF", {0xFE, 0xFF}, {{0xFE, 1}, {0xFF, 2}}},
        {"mixed", {0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x7A}, {{0x61, 1}, {0xE9, 3}, {0x20AC, 6}, {0x7A, 7}}},
    };
    for (const Case& c : cases)
        readAll(c);
}

// A sequence cut short by the end of the text gives 0 with the cursor on the
// terminator, for every length and every cut; no byte past it is read.
TEST(Utf8, TruncatedSequencesStopAtTheTerminator)
{
    const std::vector<unsigned char> full[] = {
        {0xC3, 0xA9}, {0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x98, 0x80},
        {0xF8, 0x88, 0x80, 0x80, 0x80}, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80},
    };
    for (const auto& sequence : full) {
        for (size_t cut = 1; cut < sequence.size(); ++cut) {
            Case c{"truncated", std::vector<unsigned char>(sequence.begin(), sequence.begin() + long(cut)),
                   {{0, int(cut)}}};
            readAll(c);
            // After a letter, too: the first code point comes back whole.
            Case after{"letter then truncated", {0x41}, {{0x41, 1}, {0, int(cut) + 1}}};
            after.bytes.insert(after.bytes.end(), sequence.begin(), sequence.begin() + long(cut));
            readAll(after);
        }
    }
    // A lead byte right before the terminator.
    readAll(Case{"C3 then end", {0xC3}, {{0, 1}}});
}

// Every two-byte text of lead and follower bytes: the reader returns and
// stays inside the text, and the cursor only moves forward.
TEST(Utf8, EveryPairStaysInsideTheText)
{
    for (int lead = 1; lead < 256; ++lead) {
        for (int next = 0; next < 256; ++next) {
            std::unique_ptr<char[]> text(new char[3]);
            text[0] = char(lead), text[1] = char(next), text[2] = 0;
            const char* cursor = text.get();
            int calls = 0;
            while (utf8NextCodePoint(&cursor) != 0 && ++calls < 4) {
            }
            ASSERT_LE(calls, 2) << lead << " " << next;
            ASSERT_TRUE(cursor >= text.get() && cursor <= text.get() + 2) << lead << " " << next;
            ASSERT_EQ(*cursor, 0) << lead << " " << next;
        }
    }
}

} // namespace
