#include "engine/core/text/paString.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kStream2To32 = uint64_t(1) << 32;

// The bytes of a buffer a writing stream finished into.
std::vector<uint8_t> streamWritten(const paMessageBuffer* buffer)
{
    return std::vector<uint8_t>(buffer->data(), buffer->data() + buffer->position());
}

TEST(MessageBuffer, WritingAndReadingBuffers)
{
    paMessageBuffer* writer = paMessageBuffer::makeForWriting();
    EXPECT_EQ(writer->mode(), 1);
    EXPECT_EQ(writer->remaining(), 0x40000);
    uint8_t bytes[3] = {1, 2, 3};
    writer->stream().serialiseBytes(bytes, 3);
    EXPECT_EQ(writer->remaining(), 0x40000 - 3);

    paMessageBuffer* reader = paMessageBuffer::makeReaderOf(*writer);
    EXPECT_EQ(reader->mode(), 0);
    EXPECT_EQ(reader->remaining(), 3);
    uint8_t back[4] = {};
    EXPECT_FALSE(reader->stream().serialiseBytes(back, 4)); // one more than it holds
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(bytes, bytes + 3));
    reader->rewind();
    EXPECT_TRUE(reader->stream().ok);
    EXPECT_EQ(reader->remaining(), 3);

    paMessageBuffer* empty = paMessageBuffer::makeForReading(nullptr, 0);
    EXPECT_EQ(empty->remaining(), 0);
    paMessageBuffer::destroy(empty);
    paMessageBuffer::destroy(reader);
    paMessageBuffer::destroy(writer);
}

TEST(RangeCoderStream, BlockIsLengthThenCodedBytes)
{
    const struct {
        const char* name;
        std::vector<uint8_t> text;
        std::vector<uint8_t> block;
    } rows[] = {
        {"nothing", {}, {0, 0, 0, 0}},
        {"abc", {'a', 'b', 'c'}, {3, 0, 0, 0, 0x61, 0x62, 0x63}},
    };
    for (const auto& row : rows) {
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        paRangeCoderStream* stream = new paRangeCoderStream(buffer);
        std::vector<uint8_t> text = row.text;
        stream->codeBytes(text.data(), int32_t(text.size()));
        EXPECT_TRUE(stream->finish()) << row.name;
        EXPECT_EQ(stream->size(), int32_t(text.size())) << row.name;
        EXPECT_EQ(stream->length(), text.size()) << row.name;
        EXPECT_EQ(streamWritten(buffer), row.block) << row.name;
        delete stream;
        paMessageBuffer::destroy(buffer);
    }
}

TEST(RangeCoderStream, ValuesBytesAndStringsRoundTrip)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    paRangeCoderStream* writer = new paRangeCoderStream(buffer);
    EXPECT_EQ(writer->mode(), 1);
    const std::string longest(127, 'x');
    uint64_t values[] = {5, kStream2To32 - 1, 0};
    writer->codeValue(&values[0], 10);
    writer->codeValue(&values[1], kStream2To32);
    writer->codeValue(&values[2], 1);
    paString text = paString::fromCString("batting");
    paString full = paString::fromCString(longest.c_str());
    paString none;
    writer->codeString(&text, nullptr);
    writer->codeString(&full, nullptr);
    writer->codeString(&none, nullptr);
    uint8_t raw[4] = {0, 255, 128, 7};
    writer->forward(raw, 4);
    ASSERT_TRUE(writer->finish());
    // A trailing byte that is not part of the block stays in the buffer.
    uint8_t after = 0xAB;
    buffer->stream().serialiseBytes(&after, 1);

    paMessageBuffer* received = paMessageBuffer::makeReaderOf(*buffer);
    paRangeCoderStream* reader = new paRangeCoderStream(received);
    EXPECT_EQ(reader->mode(), 0);
    EXPECT_EQ(uint32_t(reader->size()), writer->length());
    uint64_t back[3] = {9, 9, 9};
    reader->codeValue(&back[0], 10);
    reader->codeValue(&back[1], kStream2To32);
    reader->codeValue(&back[2], 1);
    EXPECT_EQ(back[0], 5u);
    EXPECT_EQ(back[1], kStream2To32 - 1);
    EXPECT_EQ(back[2], 0u);
    paString a, b, c = paString::fromCString("stale");
    reader->codeString(&a, nullptr);
    reader->codeString(&b, nullptr);
    reader->codeString(&c, nullptr);
    EXPECT_STREQ(a.c_str(), "batting");
    EXPECT_EQ(std::string(b.c_str()), longest);
    EXPECT_STREQ(c.c_str(), "");
    uint8_t rawBack[4] = {};
    reader->codeBytes(rawBack, 4);
    EXPECT_EQ(memcmp(rawBack, raw, 4), 0);
    EXPECT_TRUE(reader->isOk());
    EXPECT_EQ(received->remaining(), 1); // the block was taken, no more
    delete reader;
    delete writer;
    paMessageBuffer::destroy(received);
    paMessageBuffer::destroy(buffer);
}

TEST(RangeCoderStream, WriterRefusesWhatItCannotCode)
{
    const std::string tooLong(128, 'y');
    const struct {
        const char* name;
        void (*code)(paRangeCoderStream* stream, const std::string& tooLong);
    } rows[] = {
        {"value at its range", [](paRangeCoderStream* s, const std::string&) { uint64_t v = 10; s->codeValue(&v, 10); }},
        {"128 characters", [](paRangeCoderStream* s, const std::string& t) {
             paString text = paString::fromCString(t.c_str());
             s->codeString(&text, nullptr);
         }},
        {"more than a block holds", [](paRangeCoderStream* s, const std::string&) {
             for (int32_t i = 0; i <= paMessageBuffer::kWriteCapacity; ++i) {
                 uint64_t v = uint64_t(i) & 0xFF;
                 s->codeValue(&v, 256);
             }
         }},
    };
    for (const auto& row : rows) {
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        paRangeCoderStream* stream = new paRangeCoderStream(buffer);
        row.code(stream, tooLong);
        // What follows still decodes: the refused item took a value in range.
        uint64_t marker = 77;
        stream->codeValue(&marker, 100);
        EXPECT_FALSE(stream->isOk()) << row.name;
        EXPECT_FALSE(stream->finish()) << row.name;
        delete stream;
        paMessageBuffer::destroy(buffer);
    }
}

// A peer's bytes: a 4-byte length, then what it claims are coded bytes.
paRangeCoderStream* readerOver(const std::vector<uint8_t>& bytes, paMessageBuffer** buffer)
{
    *buffer = paMessageBuffer::makeForReading(bytes.data(), int32_t(bytes.size()));
    return new paRangeCoderStream(*buffer);
}

TEST(RangeCoderStream, DamagedBlocksFailTheirDecode)
{
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t range;  // one value decoded in this range
        bool ok;
    } rows[] = {
        {"empty block", {0, 0, 0, 0}, 10, true},
        {"no length", {}, 10, false},
        {"short length", {1, 0}, 10, false},
        {"length past the buffer", {0xFF, 0xFF, 0xFF, 0xFF, 0x12}, 256, false},
        // Only the first value of a block can decode at or above its range,
        // when the range does not divide 2^63 and the code lies in the rest.
        {"value above range 3", {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 3, false},
        {"value above range 10", {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 10, false},
        {"the same bytes in range 256", {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 256, true},
    };
    for (const auto& row : rows) {
        paMessageBuffer* buffer;
        paRangeCoderStream* stream = readerOver(row.bytes, &buffer);
        uint64_t v = 12345;
        stream->codeValue(&v, row.range);
        EXPECT_LT(v, row.range) << row.name;
        EXPECT_EQ(stream->isOk(), row.ok) << row.name;
        delete stream;
        paMessageBuffer::destroy(buffer);
    }
}

} // namespace
