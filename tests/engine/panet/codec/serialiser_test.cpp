#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paQuantise.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "tests/support/value_coder_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kSerialiser2To32 = uint64_t(1) << 32;

struct SerialCoded {
    uint64_t value;
    uint64_t n;
    bool operator==(const SerialCoded& o) const { return value == o.value && n == o.n; }
};

void PrintTo(const SerialCoded& c, std::ostream* os) { *os << c.value << " in " << c.n; }

// Writing, it records every value with its range; reading, it hands out the
// queued values and records the ranges asked for. The exact ranges are the
// wire format, so the tests look at them rather than at bytes.
class RecordingCoder final : public tvtest::ValueCoderDouble {
public:
    explicit RecordingCoder(int32_t mode) : ValueCoderDouble(mode) {}
    void codeValue(uint64_t* value, uint64_t n) override
    {
        if (mode() == kModeWrite) {
            coded.push_back({*value, n});
            return;
        }
        *value = next < queued.size() ? queued[next++] : 0;
        coded.push_back({*value, n});
    }
    void codeString(paString*, const paString*) override { ++strings; }
    int32_t size() const override { return 0; }

    std::vector<SerialCoded> coded;
    std::vector<uint64_t> queued;
    size_t next = 0;
    int strings = 0;
};

std::vector<SerialCoded> serialWritten(const std::function<void(paSerialiser&)>& code)
{
    RecordingCoder coder(paStreamCoder::kModeWrite);
    paSerialiser s(&coder, nullptr, coder.mode());
    code(s);
    return coder.coded;
}

TEST(Serialiser, ValueCodersUseTheirExactRanges)
{
    const struct {
        const char* name;
        std::function<void(paSerialiser&)> code;
        std::vector<SerialCoded> expected;
    } rows[] = {
        {"bool true", [](paSerialiser& s) { bool b = true; serialiseBool(s, &b); }, {{1, 2}}},
        {"uint8 255", [](paSerialiser& s) { uint8_t v = 255; serialiseUInt8(s, &v); }, {{255, 256}}},
        {"int16 -32768", [](paSerialiser& s) { int16_t v = -32768; serialiseInt16(s, &v); }, {{0, 65536}}},
        {"int16 5", [](paSerialiser& s) { int16_t v = 5; serialiseInt16(s, &v); }, {{32773, 65536}}},
        {"uint16 65535", [](paSerialiser& s) { uint16_t v = 65535; serialiseUInt16(s, &v); }, {{65535, 65536}}},
        {"int32 -1", [](paSerialiser& s) { int32_t v = -1; serialiseInt32(s, &v); }, {{0x7FFFFFFF, kSerialiser2To32}}},
        {"int32 min", [](paSerialiser& s) { int32_t v = INT32_MIN; serialiseInt32(s, &v); }, {{0, kSerialiser2To32}}},
        {"int32 max", [](paSerialiser& s) { int32_t v = INT32_MAX; serialiseInt32(s, &v); }, {{kSerialiser2To32 - 1, kSerialiser2To32}}},
        {"enum 3", [](paSerialiser& s) { int32_t v = 3; serialiseEnum(s, &v); }, {{0x80000003u, kSerialiser2To32}}},
        {"uint32 max", [](paSerialiser& s) { uint32_t v = UINT32_MAX; serialiseUInt32(s, &v); }, {{kSerialiser2To32 - 1, kSerialiser2To32}}},
        {"size 9", [](paSerialiser& s) { uint32_t v = 9; serialiseSize(s, &v); }, {{9, kSerialiser2To32}}},
        {"ranged 2^32+3 of 2^32+5",
         [](paSerialiser& s) { uint64_t v = kSerialiser2To32 + 3; serialiseRangedUInt64(s, &v, kSerialiser2To32 + 5); },
         {{1, 2}, {3, 5}}},
        {"ranged 7 of 2^32+5", [](paSerialiser& s) { uint64_t v = 7; serialiseRangedUInt64(s, &v, kSerialiser2To32 + 5); },
         {{0, 2}, {7, kSerialiser2To32}}},
        {"ranged below 2^32", [](paSerialiser& s) { uint64_t v = 50000; serialiseRangedUInt64(s, &v, 50001); },
         {{50000, 50001}}},
        {"ranged of 2^32", [](paSerialiser& s) { uint64_t v = kSerialiser2To32 - 1; serialiseRangedUInt64(s, &v, kSerialiser2To32); },
         {{0, 1}, {kSerialiser2To32 - 1, kSerialiser2To32}}},
        {"ranged uint8 128 of 129", [](paSerialiser& s) { uint8_t v = 128; serialiseRangedUInt8(s, &v, 129); },
         {{128, 129}}},
        {"uint64 max", [](paSerialiser& s) { uint64_t v = UINT64_MAX; serialiseUInt64(s, &v); },
         {{kSerialiser2To32 - 1, kSerialiser2To32}, {kSerialiser2To32 - 1, kSerialiser2To32}}},
        {"int64 -1", [](paSerialiser& s) { int64_t v = -1; serialiseInt64(s, &v); },
         {{0x7FFFFFFF, kSerialiser2To32}, {kSerialiser2To32 - 1, kSerialiser2To32}}},
        {"vec2 1.0 -2.0", [](paSerialiser& s) { vec2 v(1.0f, -2.0f); serialiseVec2(s, &v); },
         {{0x3F800000, kSerialiser2To32}, {0xC0000000, kSerialiser2To32}}},
        {"raw bytes", [](paSerialiser& s) { uint8_t b[2] = {9, 200}; serialiseBytes(s, b, 2); }, {{9, 256}, {200, 256}}},
        {"raw string", [](paSerialiser& s) { paString t = paString::fromCString("ab"); serialiseStringRaw(s, &t); },
         {{0x80000002u, kSerialiser2To32}, {'a', 256}, {'b', 256}}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(serialWritten(row.code), row.expected) << row.name;
}

TEST(Serialiser, Int64DeltaAgainstTheTimeContext)
{
    const int64_t ref = 1000000;
    const struct {
        const char* name;
        bool pushed;
        int64_t value;
        std::vector<SerialCoded> expected;
    } rows[] = {
        {"equal to the reference", true, ref, {{0, 2}, {0, 1 << 24}}},
        {"last short difference", true, ref + 0xFFFFFF, {{0, 2}, {0xFFFFFF, 1 << 24}}},
        {"first full difference", true, ref + 0x1000000, {{1, 2}, {0x80000000u, kSerialiser2To32}, {0x010F4240u, kSerialiser2To32}}},
        {"one below the reference", true, ref - 1, {{1, 2}, {0x80000000u, kSerialiser2To32}, {0x000F423Fu, kSerialiser2To32}}},
        {"no context: against 0", false, 5, {{0, 2}, {5, 1 << 24}}},
        {"no context: negative", false, -1, {{1, 2}, {0x7FFFFFFF, kSerialiser2To32}, {kSerialiser2To32 - 1, kSerialiser2To32}}},
    };
    for (const auto& row : rows) {
        int64_t value = row.value;
        EXPECT_EQ(serialWritten([&](paSerialiser& s) {
                      if (row.pushed)
                          s.pushContext(&paSerialiser::kTimeContext, uint64_t(ref));
                      serialiseInt64Delta(s, &value);
                  }),
                  row.expected)
            << row.name;
        EXPECT_EQ(value, row.value) << row.name;

        // Reading the same values back gives the value.
        RecordingCoder coder(paStreamCoder::kModeRead);
        for (const SerialCoded& c : row.expected)
            coder.queued.push_back(c.value);
        paSerialiser s(&coder, nullptr, coder.mode());
        if (row.pushed)
            s.pushContext(&paSerialiser::kTimeContext, uint64_t(ref));
        int64_t back = 0;
        serialiseInt64Delta(s, &back);
        EXPECT_EQ(back, row.value) << row.name;
    }
}

TEST(Serialiser, ContextStacksNest)
{
    RecordingCoder coder(paStreamCoder::kModeWrite);
    paSerialiser s(&coder, nullptr, coder.mode());
    static const paSerialiserContextKey other = {"other"};
    uint64_t top = 99;
    EXPECT_FALSE(s.top(&paSerialiser::kTimeContext, &top));
    for (uint64_t v = 1; v <= 20; ++v) // past the first capacity of 8
        s.pushContext(&paSerialiser::kTimeContext, v);
    s.pushContext(&other, 500);
    ASSERT_TRUE(s.top(&paSerialiser::kTimeContext, &top));
    EXPECT_EQ(top, 20u);
    for (int i = 0; i < 19; ++i)
        s.popContext(&paSerialiser::kTimeContext);
    ASSERT_TRUE(s.top(&paSerialiser::kTimeContext, &top));
    EXPECT_EQ(top, 1u);
    s.popContext(&paSerialiser::kTimeContext);
    EXPECT_FALSE(s.top(&paSerialiser::kTimeContext, &top));
    ASSERT_TRUE(s.top(&other, &top));
    EXPECT_EQ(top, 500u);
}

TEST(SerialiserDeathTest, PoppingAnEmptyContextStops)
{
    EXPECT_DEATH(
        {
            RecordingCoder coder(paStreamCoder::kModeWrite);
            paSerialiser s(&coder, nullptr, coder.mode());
            s.popContext(&paSerialiser::kTimeContext);
        },
        "popped when empty");
}

TEST(Serialiser, WhatIsStoredBack)
{
    RecordingCoder coder(paStreamCoder::kModeWrite);
    paSerialiser s(&coder, nullptr, coder.mode());
    // Writing: vec3 and vec4 are left as they were, vec2 gets the same values.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    vec3 v3(1.0f, nan, -0.0f);
    serialiseVec3(s, &v3);
    EXPECT_EQ(v3.x, 1.0f);
    EXPECT_TRUE(std::isnan(v3.y));
    EXPECT_TRUE(std::signbit(v3.z));
    vec2 v2(0.5f, -0.0f);
    serialiseVec2(s, &v2);
    EXPECT_EQ(v2.x, 0.5f);
    EXPECT_TRUE(std::signbit(v2.y));
}

TEST(Serialiser, RawStringLengthsOutsideTheFormatFail)
{
    const struct {
        const char* name;
        int32_t length;
    } rows[] = {{"negative", -1}, {"128", 128}, {"huge", INT32_MAX}};
    for (const auto& row : rows) {
        RecordingCoder coder(paStreamCoder::kModeRead);
        coder.queued.push_back(uint32_t(row.length) ^ 0x80000000u);
        paSerialiser s(&coder, nullptr, coder.mode());
        paString text = paString::fromCString("old");
        serialiseStringRaw(s, &text);
        EXPECT_FALSE(s.isOk()) << row.name;
        EXPECT_STREQ(text.c_str(), "") << row.name;
        EXPECT_EQ(coder.coded.size(), 1u) << row.name; // no characters read
    }
    // Writing a 128-character string is refused and codes an empty one.
    const std::string tooLong(128, 'z');
    RecordingCoder coder(paStreamCoder::kModeWrite);
    paSerialiser s(&coder, nullptr, coder.mode());
    paString text = paString::fromCString(tooLong.c_str());
    serialiseStringRaw(s, &text);
    EXPECT_FALSE(s.isOk());
    EXPECT_EQ(coder.coded, (std::vector<SerialCoded>{{0x80000000u, kSerialiser2To32}}));
}

TEST(Serialiser, StringGoesThroughTheCodersOwnCoding)
{
    RecordingCoder coder(paStreamCoder::kModeWrite);
    paSerialiser s(&coder, nullptr, coder.mode());
    paString text = paString::fromCString("x");
    paString category = paString::fromCString("names");
    serialiseString(s, {&text, &category});
    EXPECT_EQ(coder.strings, 1);
}

TEST(Serialiser, QuantisedVec2CodesEachAxisInItsOwnRange)
{
    const range2D range = {vec2(-250.0f, 0.0f), vec2(250.0f, 10.0f), vec2(0.1f, 0.5f)};
    quantisedVec2 steps = {4999, 20};
    EXPECT_EQ(serialWritten([&](paSerialiser& s) { serialiseQuantisedVec2(s, &steps, range); }),
              (std::vector<SerialCoded>{{4999, 5000}, {20, 21}}));
}

// Every coder through the real range coder and back.
TEST(Serialiser, EveryCoderRoundTripsThroughTheRangeCoder)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    const range2D range = {vec2(-250.0f, -250.0f), vec2(250.0f, 250.0f), vec2(0.01f, 0.01f)};
    struct Fields {
        bool b = true;
        uint8_t u8 = 200;
        int16_t i16 = -1234;
        uint16_t u16 = 60000;
        int32_t i32 = -77;
        uint32_t u32 = 4000000000u;
        uint64_t u64 = 0xFEDCBA9876543210ull;
        int64_t i64 = INT64_MIN + 5;
        int64_t nearTime = 1000123;
        int64_t farTime = -5;
        uint64_t ranged = (uint64_t(1) << 40) + 17;
        uint8_t id = 128;
        vec2 v2 = vec2(1.5f, -2.25f);
        vec3 v3 = vec3(3.0f, 4.0f, 5.0f);
        vec4 v4 = vec4(6.0f, 7.0f, 8.0f, 9.0f);
        paString raw = paString::fromCString("raw text");
        paString coded = paString::fromCString("coded text");
        uint8_t bytes[3] = {1, 2, 3};
        quantisedVec2 steps = {0, 49999};
    };
    auto serialise = [&range](paSerialiser& s, Fields& f) {
        s.pushContext(&paSerialiser::kTimeContext, 1000000);
        serialiseBool(s, &f.b);
        serialiseUInt8(s, &f.u8);
        serialiseInt16(s, &f.i16);
        serialiseUInt16(s, &f.u16);
        serialiseInt32(s, &f.i32);
        serialiseUInt32(s, &f.u32);
        serialiseUInt64(s, &f.u64);
        serialiseInt64(s, &f.i64);
        serialiseInt64Delta(s, &f.nearTime);
        serialiseInt64Delta(s, &f.farTime);
        serialiseRangedUInt64(s, &f.ranged, (uint64_t(1) << 40) + 18);
        serialiseRangedUInt8(s, &f.id, 129);
        serialiseVec2(s, &f.v2);
        serialiseVec3(s, &f.v3);
        serialiseVec4(s, &f.v4);
        serialiseStringRaw(s, &f.raw);
        serialiseString(s, {&f.coded, nullptr});
        serialiseBytes(s, f.bytes, 3);
        serialiseQuantisedVec2(s, &f.steps, range);
        s.popContext(&paSerialiser::kTimeContext);
    };
    Fields out;
    paRangeCoderStream* writer = new paRangeCoderStream(buffer);
    {
        paSerialiser s(writer, nullptr, writer->mode());
        serialise(s, out);
    }
    ASSERT_TRUE(writer->finish());
    delete writer;

    paMessageBuffer* received = paMessageBuffer::makeReaderOf(*buffer);
    paRangeCoderStream* reader = new paRangeCoderStream(received);
    Fields in;
    in.b = false;
    in.u8 = 0, in.i16 = 0, in.u16 = 0, in.i32 = 0, in.u32 = 0, in.u64 = 0, in.i64 = 0;
    in.nearTime = 0, in.farTime = 0, in.ranged = 0, in.id = 0;
    in.v2 = vec2(), in.v3 = vec3(), in.v4 = vec4();
    in.raw = paString(), in.coded = paString();
    memset(in.bytes, 0, 3);
    in.steps = {7, 7};
    {
        paSerialiser s(reader, nullptr, reader->mode());
        serialise(s, in);
        EXPECT_TRUE(s.isOk());
    }
    EXPECT_EQ(in.b, out.b);
    EXPECT_EQ(in.u8, out.u8);
    EXPECT_EQ(in.i16, out.i16);
    EXPECT_EQ(in.u16, out.u16);
    EXPECT_EQ(in.i32, out.i32);
    EXPECT_EQ(in.u32, out.u32);
    EXPECT_EQ(in.u64, out.u64);
    EXPECT_EQ(in.i64, out.i64);
    EXPECT_EQ(in.nearTime, out.nearTime);
    EXPECT_EQ(in.farTime, out.farTime);
    EXPECT_EQ(in.ranged, out.ranged);
    EXPECT_EQ(in.id, out.id);
    EXPECT_EQ(memcmp(&in.v2, &out.v2, sizeof(vec2)), 0);
    EXPECT_EQ(memcmp(&in.v3, &out.v3, sizeof(vec3)), 0);
    EXPECT_EQ(memcmp(&in.v4, &out.v4, sizeof(vec4)), 0);
    EXPECT_EQ(in.raw, out.raw);
    EXPECT_EQ(in.coded, out.coded);
    EXPECT_EQ(memcmp(in.bytes, out.bytes, 3), 0);
    EXPECT_EQ(in.steps.x, out.steps.x);
    EXPECT_EQ(in.steps.y, out.steps.y);
    delete reader;
    paMessageBuffer::destroy(received);
    paMessageBuffer::destroy(buffer);
}

} // namespace
