// The URL-safe base64 pair: the encoder's padding and capacity rule, the
// decoder's group rules (skipped characters, pads, a pad before a letter,
// the stop after a short group) and its refusal of a short buffer.
#include "engine/core/text/paBase64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string encode(const Bytes& bytes)
{
    std::string out(base64EncodedLength(bytes.size()) + 1, '#');
    if (!base64Encode(bytes.data(), bytes.size(), out.data(), out.size())) return "<failed>";
    return out.c_str();
}

struct DecodeCase {
    const char* text;
    size_t capacity;
    int result;
    std::string bytes;
};

TEST(Base64, EncodeTable)
{
    const struct {
        Bytes in;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0xFF}, "_w.."},
        {{0xFB, 0xFF}, "-_8."},
        {{'a', 'b', 'c'}, "YWJj"},
        {{'a', 'b', 'c', 'd'}, "YWJjZA.."},
        {{0xFB, 0xEF, 0xBE}, "----"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode(c.in), c.text) << c.text;
}

TEST(Base64, EncodeRefusesAShortBufferAndWritesNothing)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    char out[5] = {'#', '#', '#', '#', '#'};
    EXPECT_FALSE(base64Encode(abc, 3, out, 4));
    EXPECT_EQ(std::string(out, 5), "#####");
    EXPECT_FALSE(base64Encode(abc, 3, out, 0));
    EXPECT_TRUE(base64Encode(abc, 3, out, 5));
    EXPECT_STREQ(out, "YWJj");
}

TEST(Base64, DecodeTable)
{
    const DecodeCase cases[] = {
        {"YWJj", 8, 3, "abc"},
        {"YW..", 8, 1, "a"},
        {"YWI.", 8, 2, "ab"},
        {"Y W J j", 8, 3, "abc"},
        {"YWJj", 2, -1, ""},
        {"", 8, 0, ""},
        {"YWJjZA..", 8, 4, "abcd"},
        // A trailing partial group is completed with pads.
        {"YWJjZA", 8, 4, "abcd"},
        // A pad before a letter empties the group and ends the text.
        {"YWJjY.Jj", 8, 3, "abc"},
        // A short group ends decoding; what follows is not read.
        {"YW..YWJj", 8, 1, "a"},
        // Three or four pads give nothing.
        {"Y...", 8, 0, ""},
        {"YWJj\n+/=", 8, 3, "abc"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(c.capacity + 1, 0xEE);
        const int n = base64Decode(c.text, out.data(), c.capacity);
        EXPECT_EQ(n, c.result) << c.text;
        if (n >= 0) EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.bytes) << c.text;
        EXPECT_EQ(out[c.capacity], 0xEE) << c.text << ": wrote past the capacity";
    }
}

TEST(Base64, RandomRoundTrip)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        Bytes in(random() % 70);
        for (auto& b : in) b = uint8_t(random());
        const std::string text = encode(in);
        std::vector<uint8_t> out(in.size());
        ASSERT_EQ(base64Decode(text.c_str(), out.data(), out.size()), int(in.size())) << text;
        EXPECT_EQ(out, in) << text;
    }
}

} // namespace
