#include "engine/core/serial/paByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

TEST(ByteStream, ReadShortfallMovesWhatIsLeftThenNothing)
{
    uint8_t source[4] = {1, 2, 3, 4};
    paByteStream stream(source, sizeof(source));
    EXPECT_EQ(stream.direction, paByteStream::kRead);

    uint8_t out[8];
    memset(out, 0xEE, sizeof(out));
    size_t transferred = 99;
    EXPECT_FALSE(stream.serialiseBytes(out, 6, &transferred));
    EXPECT_EQ(transferred, 4u);
    EXPECT_EQ(stream.position, 4u);
    EXPECT_FALSE(stream.ok);
    const uint8_t expected[8] = {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(memcmp(out, expected, sizeof(out)), 0);

    // The shortfall sticks: later transfers and skips do nothing.
    EXPECT_FALSE(stream.serialiseBytes(out, 1, &transferred));
    EXPECT_EQ(transferred, 0u);
    EXPECT_FALSE(stream.skip(0));
    EXPECT_EQ(stream.position, 4u);
    EXPECT_EQ(memcmp(out, expected, sizeof(out)), 0);
    // A zero-length transfer reports 0 and answers the flag.
    transferred = 99;
    EXPECT_FALSE(stream.serialiseBytes(out, 0, &transferred));
    EXPECT_EQ(transferred, 0u);

    stream.restart();
    EXPECT_TRUE(stream.ok);
    EXPECT_EQ(stream.position, 0u);
    uint8_t again[2];
    EXPECT_TRUE(stream.serialiseBytes(again, 2));
    EXPECT_EQ(again[0], 1);
    EXPECT_EQ(again[1], 2);
}

TEST(ByteStream, WriteStoresBytesInMemoryOrder)
{
    uint8_t buffer[8];
    memset(buffer, 0, sizeof(buffer));
    paByteStream stream(paByteStream::kWrite, buffer, sizeof(buffer));
    uint32_t word = 0x11223344u;
    uint16_t half = 0xA1B2u;
    EXPECT_TRUE(stream.serialiseBytes(&word, 4));
    EXPECT_TRUE(stream.serialiseBytes(&half, 2));
    EXPECT_EQ(stream.position, 6u);
    const uint8_t expected[8] = {0x44, 0x33, 0x22, 0x11, 0xB2, 0xA1, 0, 0};
    EXPECT_EQ(memcmp(buffer, expected, sizeof(buffer)), 0);

    // Two bytes left: the third of a u32 is the shortfall.
    size_t transferred = 0;
    EXPECT_FALSE(stream.serialiseBytes(&word, 4, &transferred));
    EXPECT_EQ(transferred, 2u);
    EXPECT_EQ(buffer[6], 0x44);
    EXPECT_EQ(buffer[7], 0x33);
    EXPECT_EQ(stream.position, 8u);
}

TEST(ByteStream, NullDataOnlyCounts)
{
    paByteStream counter(paByteStream::kWrite, nullptr, SIZE_MAX);
    uint8_t bytes[5] = {};
    EXPECT_TRUE(counter.serialiseBytes(bytes, 3));
    EXPECT_TRUE(counter.serialiseBytes(bytes, 5));
    EXPECT_TRUE(counter.skip(2));
    EXPECT_EQ(counter.position, 10u);
    EXPECT_TRUE(counter.ok);

    // A bounded counting stream still reports the shortfall.
    paByteStream bounded(paByteStream::kRead, nullptr, 4);
    size_t transferred = 0;
    EXPECT_FALSE(bounded.serialiseBytes(bytes, 5, &transferred));
    EXPECT_EQ(transferred, 4u);
    EXPECT_EQ(bounded.position, 4u);
    // Patching a header in a counting stream has nothing to write into.
    paByteStream patch(paByteStream::kWrite, nullptr, 100);
    EXPECT_TRUE(patch.writeAt(10, bytes, 4));
    EXPECT_EQ(patch.position, 14u);
}

TEST(ByteStream, SkipStopsAtTheEnd)
{
    uint8_t buffer[10];
    paByteStream stream(buffer, sizeof(buffer));
    EXPECT_TRUE(stream.skip(4));
    EXPECT_EQ(stream.position, 4u);
    EXPECT_TRUE(stream.skip(6)); // ending exactly at the end fits
    EXPECT_EQ(stream.position, 10u);
    stream.restart();
    EXPECT_TRUE(stream.skip(4));
    EXPECT_FALSE(stream.skip(7));
    EXPECT_EQ(stream.position, 10u);
    EXPECT_FALSE(stream.ok);
    stream.restart();
    EXPECT_FALSE(stream.skip(SIZE_MAX)); // no wrap-around
    EXPECT_EQ(stream.position, 10u);
}

TEST(ByteStream, WriteAtRefusesAWriteEndingAtTheEnd)
{
    struct Case {
        size_t at;
        size_t n;
        bool accepted;
    };
    // Size 8: a write is taken only when at + n < 8.
    const Case cases[] = {
        {0, 0, true}, {4, 3, true}, {0, 7, true}, {7, 0, true},
        {4, 4, false}, {0, 8, false}, {8, 0, false}, {9, 1, false}, {SIZE_MAX, 2, false},
    };
    const uint8_t bytes[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    for (const Case& c : cases) {
        uint8_t buffer[8];
        memset(buffer, 0, sizeof(buffer));
        paByteStream stream(paByteStream::kWrite, buffer, sizeof(buffer));
        stream.position = 2;
        EXPECT_EQ(stream.writeAt(c.at, bytes, c.n), c.accepted) << c.at << "+" << c.n;
        EXPECT_EQ(stream.ok, c.accepted) << c.at << "+" << c.n;
        if (c.accepted) {
            EXPECT_EQ(memcmp(buffer + c.at, bytes, c.n), 0);
            EXPECT_EQ(stream.position, std::max<size_t>(2, c.at + c.n));
        } else {
            EXPECT_EQ(stream.position, 2u);
            const uint8_t zero[8] = {};
            EXPECT_EQ(memcmp(buffer, zero, sizeof(buffer)), 0);
        }
    }
}

TEST(ByteStream, ResetRebindsForWriting)
{
    uint8_t first[2] = {7, 7};
    paByteStream stream(first, sizeof(first));
    uint8_t out[3];
    EXPECT_FALSE(stream.serialiseBytes(out, 3));

    uint8_t second[4] = {};
    stream.reset(second, sizeof(second));
    EXPECT_TRUE(stream.ok);
    EXPECT_EQ(stream.position, 0u);
    EXPECT_EQ(stream.direction, paByteStream::kWrite);
    uint8_t in[3] = {1, 2, 3};
    EXPECT_TRUE(stream.serialiseBytes(in, 3));
    EXPECT_EQ(second[2], 3);
    EXPECT_EQ(first[0], 7);
}

struct CountingStream : paByteStream {
    explicit CountingStream(bool* destroyed) : paByteStream(paByteStream::kWrite, nullptr, 0), destroyed(destroyed) {}
    ~CountingStream() override { *destroyed = true; }
    bool* destroyed;
};

TEST(ByteStream, DerivedSerialisersAreDestroyedThroughTheBase)
{
    bool destroyed = false;
    std::unique_ptr<paByteStream> stream(new CountingStream(&destroyed));
    stream.reset();
    EXPECT_TRUE(destroyed);
}

} // namespace
