// Fixed text fields: display texts cut at a character boundary, with or
// without room for the terminator, identifiers refused whole.
#include "engine/core/text/paFixedText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct CutCase {
    const char* text;
    int32_t width;
    paFixedTextEnd end;
    const char* kept;
};

class FixedTextCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(FixedTextCut, KeepsWhatFitsAndZeroFillsTheRest)
{
    const CutCase c = GetParam();
    char field[12];
    memset(field, 'x', sizeof field);
    writeFixedText(field, c.width, c.text, c.end);
    EXPECT_EQ(std::string(field, fixedTextLength(field, c.width)), c.kept);
    for (int32_t i = int32_t(strlen(c.kept)); i < c.width; ++i)
        EXPECT_EQ(field[i], 0) << i;
    EXPECT_EQ(field[c.width], 'x') << "nothing past the field";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FixedTextCut,
    ::testing::Values(CutCase{"abc", 8, paFixedTextEnd::Terminated, "abc"},
                      CutCase{"abcdefgh", 8, paFixedTextEnd::Terminated, "abcdefg"},
                      CutCase{"abcdefgh", 8, paFixedTextEnd::MayFill, "abcdefgh"},
                      CutCase{"abcdefghi", 8, paFixedTextEnd::MayFill, "abcdefgh"},
                      // "é" is two bytes: cut before it rather than through it
                      CutCase{"abcdef\xC3\xA9", 8, paFixedTextEnd::Terminated, "abcdef"},
                      CutCase{"abcdef\xC3\xA9", 8, paFixedTextEnd::MayFill, "abcdef\xC3\xA9"},
                      // a three-byte character straddling the end goes whole
                      CutCase{"abcde\xE2\x82\xAC", 7, paFixedTextEnd::Terminated, "abcde"},
                      CutCase{"", 4, paFixedTextEnd::Terminated, ""}));

TEST(FixedText, IdentifiersAreRefusedRatherThanCut)
{
    char field[8] = "old";
    EXPECT_FALSE(writeFixedIdentifier(field, 8, "identity", 8));
    EXPECT_STREQ(field, "old");
    EXPECT_TRUE(writeFixedIdentifier(field, 8, "ident", 5));
    EXPECT_STREQ(field, "ident");
    EXPECT_TRUE(writeFixedIdentifier(field, 8, "identity", 8, paFixedTextEnd::MayFill));
    EXPECT_FALSE(writeFixedIdentifier(field, 8, "a\0b", 3)) << "an embedded zero";
}

TEST(FixedText, ReadStopsAtTheFieldEnd)
{
    const char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(fixedTextLength(full, 4), 4u);
    EXPECT_STREQ(readFixedText(full).c_str(), "abcd");
}

} // namespace
