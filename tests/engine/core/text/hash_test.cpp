#include "engine/core/text/paHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Expected values worked out from the algorithms' definitions, independently
// of this implementation.
TEST(HashFunctions, KnownVectors)
{
    struct MurmurCase { std::string bytes; uint32_t expected; };
    const MurmurCase murmur[] = {
        {"", 0x5C8EFDB6u},
        {"abc", 0xFBB7B030u},
        {"hello world", 0x05929D59u},
    };
    for (const auto& c : murmur)
        EXPECT_EQ(murmurHash2(c.bytes.data(), int32_t(c.bytes.size())), c.expected) << c.bytes;

    struct TextCase { const char* text; uint32_t expected; };
    const TextCase djb2[] = {{"abc", 0x0B873285u}, {"\xE9", 0xFFFD4A4Cu}, {"Hello", 0x0D462E07u}, {"", 5381u}};
    for (const auto& c : djb2)
        EXPECT_EQ(djb2XorHash(c.text), c.expected) << c.text;

    struct IntCase { int32_t key; uint32_t expected; };
    const IntCase ints[] = {
        {0, 0x60D22BD1u}, {1, 0x60D1EA2Au}, {int32_t(0xDEADBEEFu), 0u}, {-1, 0x1F2D9287u}, {123456789, 0x43380E93u},
    };
    for (const auto& c : ints)
        EXPECT_EQ(hashInt32(c.key), c.expected) << c.key;

    const TextCase fnv[] = {{"abc", 0x1A47E90Bu}, {"", kFnvOffsetBasis}};
    for (const auto& c : fnv)
        EXPECT_EQ(fnv1aHash(c.text), c.expected) << c.text;

    const TextCase fnvLower[] = {{"ABC", 0x1A47E90Bu}, {"abc", 0x1A47E90Bu}, {"\xC9", 0xCBF358E4u}, {"\xE9", 0xEBF38B44u}};
    for (const auto& c : fnvLower)
        EXPECT_EQ(fnv1aHashLower(c.text), c.expected) << c.text;

    EXPECT_EQ(fnv1aHashU32(1), 0xFB69B604u);
    EXPECT_EQ(int32_t(fnv1aHashU32(1)), -76958204);
    EXPECT_EQ(fnv1aHashU32(0xDEADBEEFu), 0x90879FCBu); // bytes unsigned, unlike the text forms
}

TEST(HashFunctions, MurmurOfLongTextAsThePoolUsesIt)
{
    char bytes[200];
    for (int i = 0; i < 200; ++i)
        bytes[i] = char(i);
    EXPECT_EQ(murmurHash2(bytes, 128), 0x8546B3C8u);
}

TEST(HashFunctions, StartValueIsCarried)
{
    // Hashing in two steps from the first result equals hashing the whole text.
    EXPECT_EQ(fnv1aHash("def", fnv1aHash("abc")), fnv1aHash("abcdef"));
    EXPECT_EQ(fnv1aHashLower("DEF", fnv1aHashLower("abc")), fnv1aHash("abcdef"));
}

TEST(HashFunctions, HashInt32NeverNegative)
{
    uint32_t state = 12345;
    for (int i = 0; i < 100000; ++i) {
        state = state * 1664525u + 1013904223u;
        EXPECT_LE(hashInt32(int32_t(state)), 0x7FFFFFFEu);
    }
}

} // namespace
