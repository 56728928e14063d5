#include "engine/panet/codec/detail/paRangeDecoder.h"
#include "engine/panet/codec/detail/paRangeEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

struct RangeCoded {
    uint64_t value;
    uint64_t n;
};

constexpr uint64_t kCoder2To32 = uint64_t(1) << 32;

std::vector<uint8_t> encodeAll(const std::vector<RangeCoded>& values)
{
    paRangeEncoder encoder;
    for (const RangeCoded& c : values)
        encoder.encode(c.value, c.n);
    encoder.finish();
    EXPECT_TRUE(encoder.isOk());
    return std::vector<uint8_t>(encoder.bytes(), encoder.bytes() + encoder.length());
}

std::vector<uint64_t> decodeAll(const std::vector<uint8_t>& bytes, const std::vector<RangeCoded>& ranges)
{
    paRangeDecoder decoder(int32_t(bytes.size()));
    if (!bytes.empty())
        memcpy(decoder.input(), bytes.data(), bytes.size());
    decoder.start();
    std::vector<uint64_t> values;
    for (const RangeCoded& c : ranges)
        values.push_back(decoder.decode(c.n));
    return values;
}

std::vector<uint64_t> codedValuesOf(const std::vector<RangeCoded>& coded)
{
    std::vector<uint64_t> values;
    for (const RangeCoded& c : coded)
        values.push_back(c.value);
    return values;
}

TEST(RangeCoder, HandCheckedBlocks)
{
    const struct {
        const char* name;
        std::vector<RangeCoded> values;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"nothing", {}, {}},
        {"only range 1", {{0, 1}, {0, 1}}, {}},
        {"5 of 10 then 3 of 4", {{5, 10}, {3, 4}}, {0x99}},
        {"abc", {{'a', 256}, {'b', 256}, {'c', 256}}, {0x61, 0x62, 0x63}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(encodeAll(row.values), row.bytes) << row.name;
        EXPECT_EQ(decodeAll(row.bytes, row.values), codedValuesOf(row.values)) << row.name;
    }
}

TEST(RangeCoder, EmptyInputDecodesZeros)
{
    paRangeDecoder decoder(0);
    decoder.start();
    for (uint64_t n : {uint64_t(1), uint64_t(2), uint64_t(256), uint64_t(50001), kCoder2To32})
        EXPECT_EQ(decoder.decode(n), 0u) << n;
}

TEST(RangeCoder, TopOfTheWidestRange)
{
    const std::vector<RangeCoded> values = {{kCoder2To32 - 1, kCoder2To32}, {0, kCoder2To32}, {kCoder2To32 - 1, kCoder2To32}};
    EXPECT_EQ(decodeAll(encodeAll(values), values), codedValuesOf(values));
}

TEST(RangeCoder, SeededSequencesRoundTrip)
{
    std::mt19937_64 random(0x7e7a10);
    for (int sequence = 0; sequence < 300; ++sequence) {
        std::vector<RangeCoded> values(1 + random() % 400);
        for (RangeCoded& c : values) {
            // Small, byte-sized and widest ranges as well as any in between.
            switch (random() % 4) {
            case 0: c.n = 1 + random() % 16; break;
            case 1: c.n = 256; break;
            case 2: c.n = kCoder2To32 - random() % 2; break;
            default: c.n = 1 + random() % kCoder2To32; break;
            }
            c.value = random() % c.n;
        }
        const std::vector<uint8_t> bytes = encodeAll(values);
        ASSERT_EQ(decodeAll(bytes, values), codedValuesOf(values)) << "sequence " << sequence;
    }
}

// Blobs and value lists written by tools/rangecoder_reference.py, an
// independent coder: ours must read them and write them byte for byte.
std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    int c;
    while ((c = fgetc(file)) != EOF)
        bytes.push_back(uint8_t(c));
    fclose(file);
    return bytes;
}

std::vector<RangeCoded> readValues(const std::filesystem::path& path)
{
    std::vector<RangeCoded> values;
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr)
        return values;
    unsigned long long value, n;
    while (fscanf(file, "%llu %llu", &value, &n) == 2)
        values.push_back({value, n});
    fclose(file);
    return values;
}

TEST(RangeCoder, GoldenBlobsOfTheReferenceCoder)
{
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TV_TEST_DATA_DIR "/rangecoder")) {
        if (entry.path().extension() != ".bin")
            continue;
        std::filesystem::path list = entry.path();
        list.replace_extension(".txt");
        const std::vector<uint8_t> bytes = readBytes(entry.path());
        const std::vector<RangeCoded> values = readValues(list);
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(encodeAll(values), bytes) << name;
        EXPECT_EQ(decodeAll(bytes, values), codedValuesOf(values)) << name;
        ++cases;
    }
    EXPECT_GE(cases, 5);
}

} // namespace
