#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paHash.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "tests/support/exact_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const CDataBuffer& buffer, int32_t from, int32_t n)
{
    return std::vector<uint8_t>(buffer.data + from, buffer.data + from + n);
}

void putBe(CDataBuffer* buffer, int32_t at, uint64_t value, int32_t width)
{
    uint8_t bytes[8];
    for (int32_t i = 0; i < width; ++i)
        bytes[i] = uint8_t(value >> (8 * (width - 1 - i)));
    buffer->writeAt(at, bytes, width);
}

using tvtest::ExactBuffer;

// Writes a number in the field's declared width, as record writers do.
void writeNumber(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, uint64_t value)
{
    const paKeyedBlobField* field = blob.findField(name);
    ASSERT_NE(field, nullptr) << name;
    putBe(buffer, base + int32_t(field->offset), value, int32_t(field->size));
}

// ------------------------------------------------------------------ data buffer

TEST(DataBuffer, StartsZeroedAndCopiesAtOffsets)
{
    CDataBuffer buffer(16);
    EXPECT_EQ(buffer.size, 16);
    EXPECT_EQ(buffer.capacity, 16);
    EXPECT_EQ(bytesOf(buffer, 0, 16), std::vector<uint8_t>(16, 0));

    const uint8_t in[3] = {7, 8, 9};
    EXPECT_EQ(buffer.writeAt(13, in, 3), 3); // ends exactly at the end
    uint8_t out[3] = {};
    EXPECT_EQ(buffer.readAt(13, out, 3), 3);
    EXPECT_EQ(0, memcmp(in, out, 3));

    buffer.setSize(4);
    EXPECT_EQ(buffer.size, 4);
    EXPECT_EQ(buffer.capacity, 16);
    EXPECT_EQ(buffer.readAt(13, out, 3), 3); // the allocation, not the size, bounds raw copies
}

TEST(DataBuffer, RangesOutsideTheAllocationStop)
{
    CDataBuffer buffer(8);
    uint8_t bytes[4] = {};
    EXPECT_EXIT(buffer.writeAt(6, bytes, 4), ::testing::ExitedWithCode(1), "write of 4 bytes at 6");
    EXPECT_EXIT(buffer.readAt(-1, bytes, 1), ::testing::ExitedWithCode(1), "read of 1 bytes at -1");
    EXPECT_EXIT(buffer.setSize(9), ::testing::ExitedWithCode(1), "size 9");
}

// ------------------------------------------------------------------ table

TEST(KeyedBlob, EmptyTableWritesSixZeroBytes)
{
    paKeyedBlob blob;
    CDataBuffer buffer(8);
    memset(buffer.data, 0xEE, 8);
    EXPECT_EQ(blob.headerSize(), 6);
    EXPECT_EQ(blob.writeHeader(&buffer, 1), 6);
    EXPECT_EQ(bytesOf(buffer, 0, 8), (std::vector<uint8_t>{0xEE, 0, 0, 0, 0, 0, 0, 0xEE}));
}

TEST(KeyedBlob, FieldsTakeOffsetsInDeclarationOrder)
{
    paKeyedBlob blob;
    blob.addField("x", 4);
    blob.addField("y", 2);
    ASSERT_NE(blob.findField("x"), nullptr);
    EXPECT_EQ(blob.findField("x")->offset, 0u);
    EXPECT_EQ(blob.findField("y")->offset, 4u);
    EXPECT_EQ(blob.getDataSize(), 6u);
    EXPECT_EQ(blob.headerSize(), 30);
    EXPECT_EQ(blob.findField("z"), nullptr);

    // Re-adding moves the field to the end; its old bytes stay unused.
    blob.addField("x", 8);
    EXPECT_EQ(blob.findField("x")->offset, 6u);
    EXPECT_EQ(blob.findField("x")->size, 8u);
    EXPECT_EQ(blob.getDataSize(), 14u);
    EXPECT_EQ(blob.getFieldCount(), 2);
    EXPECT_EQ(blob.headerSize(), 30);

    blob.clear();
    EXPECT_EQ(blob.getFieldCount(), 0);
    EXPECT_EQ(blob.getDataSize(), 0u);
    EXPECT_EQ(blob.findField("x"), nullptr);
}

TEST(KeyedBlob, LayoutBytesOfASmallRecord)
{
    // x: 4 bytes 0x01020304, y: 2 bytes 0x0506. Hashes by hand:
    // "x": (5381 * 33) ^ 'x' = 177573 ^ 120 = 0x0002B5DD; "y": 177573 ^ 121 = 0x0002B5DC.
    const uint32_t hx = 0x0002B5DDu, hy = 0x0002B5DCu;
    ASSERT_EQ(djb2XorHash("x"), hx);
    ASSERT_EQ(djb2XorHash("y"), hy);

    paKeyedBlob blob;
    blob.addField("x", 4);
    blob.addField("y", 2);
    CDataBuffer buffer(36);
    ASSERT_EQ(blob.writeHeader(&buffer, 0), 30);
    const uint8_t x[4] = {1, 2, 3, 4}, y[2] = {5, 6};
    EXPECT_EQ(blob.writeField(&buffer, 30, "x", x, 4), 4);
    EXPECT_EQ(blob.writeField(&buffer, 30, "y", y, 2), 2);

    // Entries follow the field map's slots: two fields live in 3 slots
    // (threshold 1 gives 2 slots, threshold 2 gives 3), each at hashInt32 of
    // its hash modulo 3, x placed first, y probing on when it collides.
    int32_t slotOfX = int32_t(hashInt32(int32_t(hx)) % 3);
    int32_t slotOfY = int32_t(hashInt32(int32_t(hy)) % 3);
    if (slotOfY == slotOfX)
        slotOfY = (slotOfY + 1) % 3;
    const std::vector<uint8_t> entryX = {0x00, 0x02, 0xB5, 0xDD, 0, 0, 0, 0, 0, 0, 0, 4};
    const std::vector<uint8_t> entryY = {0x00, 0x02, 0xB5, 0xDC, 0, 0, 0, 4, 0, 0, 0, 2};
    std::vector<uint8_t> expected = {0x00, 0x02, 0x00, 0x00, 0x00, 0x06};
    const auto& first = slotOfX < slotOfY ? entryX : entryY;
    const auto& second = slotOfX < slotOfY ? entryY : entryX;
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(bytesOf(buffer, 0, 36), expected);
}

TEST(KeyedBlob, ReadFieldCopiesAtMostTheStoredSize)
{
    paKeyedBlob writer;
    writer.addField("wide", 4);
    writer.addField("narrow", 1);
    CDataBuffer buffer(64);
    const int32_t base = writer.writeHeader(&buffer, 0);
    const uint8_t wide[4] = {0xA1, 0xA2, 0xA3, 0xA4}, narrow[1] = {0x5A};
    writer.writeField(&buffer, base, "wide", wide, 4);
    writer.writeField(&buffer, base, "narrow", narrow, 1);

    paKeyedBlob reader;
    ASSERT_EQ(reader.readHeader(&buffer, 0), base);
    uint8_t out[4] = {0, 0, 0, 0};
    EXPECT_EQ(reader.readField(&buffer, base, "wide", out, 2), 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xA1, 0xA2, 0, 0}));
    memset(out, 0xCC, 4);
    EXPECT_EQ(reader.readField(&buffer, base, "narrow", out, 4), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x5A, 0xCC, 0xCC, 0xCC}));
    // The comparison is unsigned: a negative request copies the stored size.
    EXPECT_EQ(reader.readField(&buffer, base, "wide", out, -1), 4);
    memset(out, 0xCC, 4);
    EXPECT_EQ(reader.readField(&buffer, base, "missing", out, 4), 0);
    EXPECT_EQ(out[0], 0xCC);
}

TEST(KeyedBlob, WidthConvertingReaders)
{
    // One stored field per width; values chosen so that each conversion shows.
    paKeyedBlob writer;
    writer.addField("b1", 1);
    writer.addField("b2", 2);
    writer.addField("b4", 4);
    writer.addField("b8", 8);
    writer.addField("b3", 3);
    writer.addField("z4", 4);
    CDataBuffer buffer(128);
    const int32_t base = writer.writeHeader(&buffer, 0);
    writeNumber(writer, &buffer, base, "b1", 0x92);
    writeNumber(writer, &buffer, base, "b2", 0x8182);
    writeNumber(writer, &buffer, base, "b4", 0xF1F2F3F4u);
    writeNumber(writer, &buffer, base, "b8", 0x0102030405060708ull);
    writeNumber(writer, &buffer, base, "b3", 0x0A0B0C);
    writeNumber(writer, &buffer, base, "z4", 0);

    paKeyedBlob blob;
    ASSERT_EQ(blob.readHeader(&buffer, 0), base);

    struct Case {
        const char* name;
        bool b;
        uint8_t i8;
        uint16_t i16;
        uint32_t i32;
        uint64_t i64;
    };
    // Sentinels: defaults are 0x5x, unchanged destinations keep 0x6x.
    const Case cases[] = {
        {"b1", true, 0x92, 0x0092, 0x00000092u, 0x92ull},
        {"b2", true, 0x82, 0x8182, 0x00008182u, 0x8182ull},
        {"b4", true, 0xF4, 0xF3F4, 0xF1F2F3F4u, 0xF1F2F3F4ull},
        {"b8", false, 0x61, 0x6161, 0x61616161u, 0x0102030405060708ull},
        {"b3", false, 0x61, 0x6161, 0x61616161u, 0x6161616161616161ull},
        {"z4", false, 0x00, 0x0000, 0u, 0ull},
        {"absent", true, 0x51, 0x5151, 0x51515151u, 0x5151515151515151ull},
    };
    for (const Case& c : cases) {
        bool b = false;
        uint8_t i8 = 0x61;
        uint16_t i16 = 0x6161;
        uint32_t i32 = 0x61616161u;
        uint64_t i64 = 0x6161616161616161ull;
        EXPECT_EQ(blob.readFieldBool(&buffer, base, c.name, &b, true), 1);
        EXPECT_EQ(blob.readFieldInt8(&buffer, base, c.name, &i8, 0x51), 1);
        EXPECT_EQ(readKeyedFieldInt16(&blob, &buffer, base, c.name, &i16, 0x5151), 2);
        EXPECT_EQ(blob.readFieldInt32(&buffer, base, c.name, &i32, 0x51515151u), 4);
        EXPECT_EQ(blob.readFieldInt64(&buffer, base, c.name, &i64, 0x5151515151515151ull), 8);
        EXPECT_EQ(b, c.b) << c.name;
        EXPECT_EQ(i8, c.i8) << c.name;
        EXPECT_EQ(i16, c.i16) << c.name;
        EXPECT_EQ(i32, c.i32) << c.name;
        EXPECT_EQ(i64, c.i64) << c.name;
    }
}

TEST(KeyedBlob, ReadingMergesIntoDeclaredFields)
{
    paKeyedBlob writer;
    writer.addField("a", 2);
    writer.addField("b", 4);
    CDataBuffer buffer(64);
    writer.writeHeader(&buffer, 0);

    paKeyedBlob reader;
    reader.addField("c", 3);  // declared only: stays
    reader.addField("b", 16); // stored: takes the stored offset and size
    EXPECT_EQ(reader.readHeader(&buffer, 0), 30);
    EXPECT_EQ(reader.getFieldCount(), 3);
    EXPECT_EQ(reader.getDataSize(), 6u);
    EXPECT_EQ(reader.findField("b")->offset, 2u);
    EXPECT_EQ(reader.findField("b")->size, 4u);
    EXPECT_EQ(reader.findField("a")->offset, 0u);
    EXPECT_EQ(reader.findField("c")->offset, 0u);
    EXPECT_EQ(reader.findField("c")->size, 3u);
}

// ------------------------------------------------------------------ versions

// One record type in three versions.
//   v1: id 4 bytes, name 8 bytes, score 2 bytes
//   v2: id 4, name 8, score 4, rating 1
//   v3: id 8, score 4, rating 1, flags 2 (name dropped)
struct BlobRecord {
    uint64_t id;
    char name[8];
    uint32_t score;
    uint8_t rating;
    uint16_t flags;
};

bool operator==(const BlobRecord& a, const BlobRecord& b)
{
    return a.id == b.id && memcmp(a.name, b.name, 8) == 0 && a.score == b.score && a.rating == b.rating &&
           a.flags == b.flags;
}

std::ostream& operator<<(std::ostream& out, const BlobRecord& r)
{
    return out << "{id " << std::hex << r.id << ", name " << std::string(r.name, strnlen(r.name, 8)) << ", score "
               << r.score << ", rating " << int(r.rating) << ", flags " << r.flags << std::dec << "}";
}

const BlobRecord kWritten = {0x1122334455667788ull, {'B', 'o', 'w', 'l', 'e', 'r', 0, 0}, 0x00051234u, 200, 0xBEEF};
const BlobRecord kDefaults = {0xDDDDDDDDDDDDDDDDull, {'n', 'o', 'n', 'e', 0, 0, 0, 0}, 7, 3, 0xABCD};

void declare(paKeyedBlob* blob, int version)
{
    blob->addField("id", version == 3 ? 8 : 4);
    if (version < 3)
        blob->addField("name", 8);
    blob->addField("score", version == 1 ? 2 : 4);
    if (version >= 2)
        blob->addField("rating", 1);
    if (version == 3)
        blob->addField("flags", 2);
}

// Writes the record at offset; returns the end.
int32_t writeRecord(CDataBuffer* buffer, int32_t offset, int version, const BlobRecord& r)
{
    paKeyedBlob blob;
    declare(&blob, version);
    const int32_t base = offset + blob.writeHeader(buffer, offset);
    writeNumber(blob, buffer, base, "id", r.id);
    if (version < 3)
        blob.writeField(buffer, base, "name", r.name, 8);
    writeNumber(blob, buffer, base, "score", r.score);
    if (version >= 2)
        writeNumber(blob, buffer, base, "rating", r.rating);
    if (version == 3)
        writeNumber(blob, buffer, base, "flags", r.flags);
    return base + int32_t(blob.getDataSize());
}

// Reads with version's reader; the record starts at the defaults.
bool readRecord(const CDataBuffer& buffer, int32_t offset, int version, BlobRecord* r)
{
    *r = kDefaults;
    paKeyedBlob blob;
    const int32_t header = blob.readHeader(&buffer, offset);
    if (header < 0)
        return false;
    const int32_t base = offset + header;
    if (version == 3) {
        if (blob.readFieldInt64(&buffer, base, "id", &r->id, kDefaults.id) < 0)
            return false;
    } else {
        uint32_t id = uint32_t(r->id);
        if (blob.readFieldInt32(&buffer, base, "id", &id, uint32_t(kDefaults.id)) < 0)
            return false;
        r->id = id;
    }
    if (version < 3 && blob.readField(&buffer, base, "name", r->name, 8) < 0)
        return false;
    if (version == 1) {
        uint16_t score = uint16_t(r->score);
        if (readKeyedFieldInt16(&blob, &buffer, base, "score", &score, uint16_t(kDefaults.score)) < 0)
            return false;
        r->score = score;
    } else if (blob.readFieldInt32(&buffer, base, "score", &r->score, kDefaults.score) < 0) {
        return false;
    }
    if (version >= 2 && blob.readFieldInt8(&buffer, base, "rating", &r->rating, kDefaults.rating) < 0)
        return false;
    if (version == 3 && readKeyedFieldInt16(&blob, &buffer, base, "flags", &r->flags, kDefaults.flags) < 0)
        return false;
    return true;
}

TEST(KeyedBlob, SchemaEvolution)
{
    // Expected values by hand from the stored widths:
    //   id:    v1/v2 store the low 32 bits 0x55667788; an 8-byte id is not
    //          read by the 32-bit reader (the default stays), v3 reads it whole.
    //   name:  v3 stores none: the default.
    //   score: v1 stores 0x1234 (2 bytes); v2/v3 store 0x00051234, which the
    //          16-bit reader cuts to 0x1234.
    //   rating, flags: the default when the writer lacks them.
    // Fields a reader does not know keep the reader's defaults.
    const char bowler[8] = {'B', 'o', 'w', 'l', 'e', 'r', 0, 0};
    const char none[8] = {'n', 'o', 'n', 'e', 0, 0, 0, 0};
    struct Case {
        int writer, reader;
        BlobRecord expected;
    };
    auto rec = [](uint64_t id, const char* name, uint32_t score, uint8_t rating, uint16_t flags) {
        BlobRecord r;
        r.id = id;
        memcpy(r.name, name, 8);
        r.score = score;
        r.rating = rating;
        r.flags = flags;
        return r;
    };
    const Case cases[] = {
        {1, 1, rec(0x55667788ull, bowler, 0x1234, 3, 0xABCD)},
        {1, 2, rec(0x55667788ull, bowler, 0x1234, 3, 0xABCD)},
        {1, 3, rec(0x55667788ull, none, 0x1234, 3, 0xABCD)},
        {2, 1, rec(0x55667788ull, bowler, 0x1234, 3, 0xABCD)},
        {2, 2, rec(0x55667788ull, bowler, 0x00051234, 200, 0xABCD)},
        {2, 3, rec(0x55667788ull, none, 0x00051234, 200, 0xABCD)},
        {3, 1, rec(0xDDDDDDDDull, none, 0x1234, 3, 0xABCD)},
        {3, 2, rec(0xDDDDDDDDull, none, 0x00051234, 200, 0xABCD)},
        {3, 3, rec(0x1122334455667788ull, none, 0x00051234, 200, 0xBEEF)},
    };
    for (const Case& c : cases) {
        // Two records back to back, the second at an unaligned offset, so the
        // base arithmetic is exercised too.
        CDataBuffer buffer(256);
        const int32_t second = writeRecord(&buffer, 3, c.writer, kWritten);
        BlobRecord other = kWritten;
        other.id = 0x42;
        const int32_t end = writeRecord(&buffer, second, c.writer, other);
        buffer.setSize(end);

        BlobRecord got;
        ASSERT_TRUE(readRecord(buffer, 3, c.reader, &got)) << c.writer << " -> " << c.reader;
        EXPECT_EQ(got, c.expected) << "writer v" << c.writer << ", reader v" << c.reader;
        ASSERT_TRUE(readRecord(buffer, second, c.reader, &got));
        EXPECT_EQ(got.id, c.writer == 3 && c.reader != 3 ? 0xDDDDDDDDull : 0x42ull);
    }
}

TEST(KeyedBlob, ArrayOfRecordsSharesOneHeader)
{
    // Three records of {a: 2 bytes, b: 1 byte} under one header inside the
    // field "items" of an outer blob.
    paKeyedBlob item;
    item.addField("a", 2);
    item.addField("b", 1);
    const uint32_t itemSize = item.getDataSize();
    paKeyedBlob outer;
    outer.addField("before", 1);
    outer.addField("items", uint32_t(item.headerSize()) + 3 * itemSize);
    CDataBuffer buffer(128);
    const int32_t base = outer.writeHeader(&buffer, 0);
    writeNumber(outer, &buffer, base, "before", 9);
    const int32_t itemsAt = base + int32_t(outer.findField("items")->offset);
    const int32_t itemsBase = itemsAt + item.writeHeader(&buffer, itemsAt);
    for (int32_t i = 0; i < 3; ++i) {
        writeNumber(item, &buffer, itemsBase + i * int32_t(itemSize), "a", 0x100 + i);
        writeNumber(item, &buffer, itemsBase + i * int32_t(itemSize), "b", 0x10 + i);
    }

    paKeyedBlob readOuter;
    const int32_t readBase = readOuter.readHeader(&buffer, 0);
    ASSERT_EQ(readBase, base);
    const int32_t readItemsAt = readBase + int32_t(readOuter.findField("items")->offset);
    paKeyedBlob readItem;
    const int32_t readItemsBase = readItemsAt + readItem.readHeader(&buffer, readItemsAt);
    ASSERT_EQ(readItem.getDataSize(), itemSize);
    for (int32_t i = 0; i < 3; ++i) {
        uint32_t a = 0;
        uint8_t b = 0;
        const int32_t recordBase = readItemsBase + i * int32_t(readItem.getDataSize());
        EXPECT_EQ(readItem.readFieldInt32(&buffer, recordBase, "a", &a, 0), 4);
        EXPECT_EQ(readItem.readFieldInt8(&buffer, recordBase, "b", &b, 0), 1);
        EXPECT_EQ(a, 0x100u + i);
        EXPECT_EQ(b, 0x10 + i);
    }
}

// ------------------------------------------------------------------ bad blobs

// A valid blob: fields p (4 bytes) and q (2 bytes), 36 bytes in all.
CDataBuffer* makeValid()
{
    paKeyedBlob blob;
    blob.addField("p", 4);
    blob.addField("q", 2);
    CDataBuffer* buffer = new CDataBuffer(36);
    blob.writeHeader(buffer, 0);
    writeNumber(blob, buffer, 30, "p", 0x01020304);
    writeNumber(blob, buffer, 30, "q", 0x0506);
    return buffer;
}

TEST(KeyedBlob, TruncatedBlobsFailCleanly)
{
    CDataBuffer* full = makeValid();
    for (int32_t length = 0; length < 36; ++length) {
        ExactBuffer cut(length);
        if (length > 0)
            memcpy(cut.buffer.data, full->data, size_t(length));
        paKeyedBlob blob;
        blob.addField("keep", 1);
        EXPECT_EQ(blob.readHeader(&cut.buffer, 0), paKeyedBlob::kError) << length;
        EXPECT_EQ(blob.getFieldCount(), 1) << "a failed read leaves the table as it was";
        EXPECT_EQ(blob.getDataSize(), 1u);
    }
    // The same bytes at the end of a larger buffer whose size was cut.
    full->setSize(35);
    paKeyedBlob blob;
    EXPECT_EQ(blob.readHeader(full, 0), paKeyedBlob::kError);
    full->setSize(36);
    EXPECT_EQ(blob.readHeader(full, 0), 30);
    delete full;
}

TEST(KeyedBlob, CorruptHeadersFailCleanly)
{
    struct Case {
        const char* what;
        int32_t at;
        std::vector<uint8_t> bytes;
    };
    // Entry 0 starts at 6, entry 1 at 18; offsets at +4, sizes at +8.
    const Case cases[] = {
        {"field count beyond the buffer", 0, {0xFF, 0xFF}},
        {"field count one too many", 0, {0x00, 0x03}},
        {"data size beyond the buffer", 2, {0x00, 0x00, 0x00, 0x07}},
        {"data size near 2^32", 2, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"offset beyond the data", 10, {0x00, 0x00, 0x00, 0x07}},
        {"size beyond the data", 14, {0x00, 0x00, 0x00, 0x07}},
        {"offset + size wrapping 32 bits", 10, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"size that wraps with its offset", 26, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"free-slot hash", 6, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        CDataBuffer* buffer = makeValid();
        buffer->writeAt(c.at, c.bytes.data(), int32_t(c.bytes.size()));
        paKeyedBlob blob;
        EXPECT_EQ(blob.readHeader(buffer, 0), paKeyedBlob::kError) << c.what;
        EXPECT_EQ(blob.getFieldCount(), 0) << c.what;
        delete buffer;
    }

    // Fewer fields than stored, and a smaller data size, still fit: valid.
    CDataBuffer* buffer = makeValid();
    putBe(buffer, 0, 1, 2);
    paKeyedBlob blob;
    EXPECT_EQ(blob.readHeader(buffer, 0), 18);
    delete buffer;
}

TEST(KeyedBlob, HeaderOffsetsOutsideTheBufferFail)
{
    CDataBuffer* buffer = makeValid();
    paKeyedBlob blob;
    EXPECT_EQ(blob.readHeader(buffer, -1), paKeyedBlob::kError);
    EXPECT_EQ(blob.readHeader(buffer, 31), paKeyedBlob::kError);
    EXPECT_EQ(blob.readHeader(buffer, 36), paKeyedBlob::kError);
    EXPECT_EQ(blob.readHeader(buffer, 0x7FFFFFFF), paKeyedBlob::kError);
    delete buffer;
}

TEST(KeyedBlob, FieldReadsOutsideTheBufferFail)
{
    CDataBuffer* buffer = makeValid();
    paKeyedBlob blob;
    ASSERT_EQ(blob.readHeader(buffer, 0), 30);
    uint8_t out[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    uint32_t value = 77;
    bool flag = false;
    // A base that puts the field past the end, a negative base, a huge base.
    for (int32_t base : {33, 35, -1, -30, 0x7FFFFFFF}) {
        EXPECT_EQ(blob.readField(buffer, base, "p", out, 4), paKeyedBlob::kError) << base;
        EXPECT_EQ(blob.readFieldInt32(buffer, base, "p", &value, 5), paKeyedBlob::kError) << base;
        EXPECT_EQ(blob.readFieldBool(buffer, base, "q", &flag, true), paKeyedBlob::kError) << base;
    }
    EXPECT_EQ(out[0], 0xCC);
    EXPECT_EQ(value, 77u);
    EXPECT_FALSE(flag);
    // A field declared beyond the stored data area is not read from the
    // bytes that follow it.
    blob.addField("late", 2); // offset 6 = D
    EXPECT_EQ(blob.readField(buffer, 30, "late", out, 2), paKeyedBlob::kError);
    // The valid base still works, and the absent field still gives 0.
    EXPECT_EQ(blob.readField(buffer, 30, "p", out, 4), 4);
    EXPECT_EQ(blob.readField(buffer, 1000, "absent", out, 4), 0);
    delete buffer;
}

TEST(KeyedBlob, WriteOfAnUndeclaredFieldStops)
{
    paKeyedBlob blob;
    CDataBuffer buffer(16);
    const uint8_t byte = 1;
    EXPECT_EXIT(blob.writeField(&buffer, 0, "nope", &byte, 1), ::testing::ExitedWithCode(1), "undeclared field");
}

} // namespace
