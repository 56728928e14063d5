#include "engine/panet/paMessageBuffer.h"
#include "engine/panet/paRangeCoderStream.h"
#include "engine/panet/paRangeDecoder.h"
#include "engine/panet/paRangeEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Coded {
    uint64_t value;
    uint64_t n;
};

std::vector<uint8_t> encodeAll(const std::vector<Coded>& values)
{
    paRangeEncoder encoder;
    for (const Coded& c : values)
        encoder.encode(c.value, c.n);
    encoder.finish();
    return std::vector<uint8_t>(encoder.bytes(), encoder.bytes() + encoder.length());
}

TEST(RangeCoder, HandCheckedBlocks)
{
    const struct {
        const char* name;
        std::vector<Coded> values;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"nothing", {}, {}},
        {"only range 1", {{0, 1}, {0, 1}}, {}},
        {"5 of 10 then 3 of 4", {{5, 10}, {3, 4}}, {0x99}},
        {"abc", {{'a', 256}, {'b', 256}, {'c', 256}}, {0x61, 0x62, 0x63}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(encodeAll(row.values), row.bytes) << row.name;
}

TEST(RangeCoder, EmptyInputDecodesZeros)
{
    paRangeDecoder decoder(0);
    decoder.start();
    for (uint64_t n : {uint64_t(2), uint64_t(256), uint64_t(1) << 32})
        EXPECT_EQ(decoder.decode(n), 0u);
}

} // namespace
