// The synchronised string table messages: the table's wire format, its index
// after reading, and counts a block cannot hold.
#include "tests/engine/panet/lockstep/request_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace requesttest;

// The exclusive range the entry count is coded in, so the largest count that can be written is
// 2^31 - 1, which still fits an int32_t.
constexpr uint64_t k2To31 = uint64_t(1) << 31;
constexpr uint64_t kTable2To32 = uint64_t(1) << 32;

paString tableText(const char* t) { return paString::fromCString(t); }

// Round trip through the marshaller: the table is written with its type index and read back as a
// new object. The unchecked cast relies on that index being the table's own. The caller gets null
// when reading fails, and otherwise must destroy() the result.
paSyncStringTable* decode(Types& types, paSyncStringTable& table)
{
    return static_cast<paSyncStringTable*>(readObject(types.marshaller, writeObject(types.marshaller, &table)));
}

TEST(SyncStringTable, SecondEntryInvalid)
{
    Types types;
    paSyncStringTable table;
    table.setName(tableText("t"));
    table.appendEntry(tableText("ab"), true);
    table.appendEntry(tableText("ignored"), false);
    table.appendEntry(tableText("c"), true);

    // The log stands in for the range coder and keeps every coded value with its range, so the
    // wire format can be checked value by value, before any packing into bits.
    ValueLog log;
    {
        paSerialiser s(&log, &types.marshaller, log.mode());
        paMarshalObject* object = &table;
        ASSERT_TRUE(types.marshaller.serialiseTyped(s, &object));
    }
    const uint64_t length = 0x80000000u; // serialiseInt32 biases by 2^31
    // Each pair is a value and the size of its range. A length of 2 appears as 0x80000002 because
    // of the bias. An invalid entry costs its flag alone: neither length nor characters follow, so
    // the text "ignored" never reaches the reader.
    const std::vector<ValueLog::Coded> expected = {
        {uint64_t(table.typeId()), uint64_t(types.marshaller.typeCount())},
        {length + 1, kTable2To32}, {'t', 256},                 // the name
        {3, k2To31},                                      // the count
        {1, 2}, {length + 2, kTable2To32}, {'a', 256}, {'b', 256}, // valid "ab"
        {0, 2},                                           // invalid
        {1, 2}, {length + 1, kTable2To32}, {'c', 256},         // valid "c"
    };
    EXPECT_EQ(log.values, expected);

    paSyncStringTable* read = decode(types, table);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->name(), tableText("t"));
    ASSERT_EQ(read->entryCount(), 3);
    EXPECT_TRUE(read->entry(0).valid);
    EXPECT_EQ(read->entry(0).text, tableText("ab"));
    EXPECT_FALSE(read->entry(1).valid);
    EXPECT_EQ(read->entry(1).text, tableText(""));
    EXPECT_EQ(read->entry(2).text, tableText("c"));
    EXPECT_EQ(read->positionOf(tableText("ab")), 0);
    // The invalid entry still takes up position 1, so "c" is found at 2, not 1.
    EXPECT_EQ(read->positionOf(tableText("c")), 2);
    EXPECT_EQ(read->positionOf(tableText("ignored")), -1);
    EXPECT_EQ(read->positionOf(tableText("")), -1);
    read->destroy();
}

TEST(SyncStringTable, RepeatedTextIndexesTheLaterPosition)
{
    Types types;
    paSyncStringTable table;
    // "x" stands at 0, 2 and 4. Entries are indexed in order and a later one overwrites the key,
    // which leaves 4.
    for (const char* t : {"x", "y", "x", "z", "x"})
        table.appendEntry(tableText(t), true);
    paSyncStringTable* read = decode(types, table);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->positionOf(tableText("x")), 4);
    EXPECT_EQ(read->positionOf(tableText("y")), 1);
    EXPECT_EQ(read->positionOf(tableText("z")), 3);
    read->destroy();
}

// Reading into a table that holds entries replaces them; the index only
// gains keys (a text no longer listed keeps its old position).
TEST(SyncStringTable, ReadingAgainReplacesEntriesAndKeepsOldKeys)
{
    Types types;
    // Codes the fields alone, without the type index that writeObject puts in front, so that the
    // bytes can be read into a table that already exists.
    const auto block = [&](std::initializer_list<const char*> texts) {
        paSyncStringTable table;
        table.setName(tableText("names"));
        for (const char* t : texts)
            table.appendEntry(tableText(t), true);
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        std::vector<uint8_t> bytes;
        {
            paRangeCoderStream stream(buffer);
            paSerialiser s(&stream, &types.marshaller, stream.mode());
            EXPECT_TRUE(table.serialiseFields(s));
            EXPECT_TRUE(stream.finish());
            // The bytes are copied only after finish(), since a range coder holds back output
            // until it is flushed.
            bytes.assign(buffer->data(), buffer->data() + buffer->position());
        }
        paMessageBuffer::destroy(buffer);
        return bytes;
    };
    // The result is kept in a variable so that the stream is gone before its buffer is destroyed,
    // on success and failure alike.
    const auto readInto = [&](paSyncStringTable& table, const std::vector<uint8_t>& bytes) {
        paMessageBuffer* buffer = paMessageBuffer::makeForReading(bytes.data(), int32_t(bytes.size()));
        bool ok;
        {
            paRangeCoderStream stream(buffer);
            paSerialiser s(&stream, &types.marshaller, stream.mode());
            ok = table.serialiseFields(s);
        }
        paMessageBuffer::destroy(buffer);
        return ok;
    };
    paSyncStringTable table;
    // The first read indexes z, y, x as 0, 1, 2; the second sets a to 0 and moves z to 1.
    ASSERT_TRUE(readInto(table, block({"z", "y", "x"})));
    ASSERT_TRUE(readInto(table, block({"a", "z"})));
    ASSERT_EQ(table.entryCount(), 2);
    EXPECT_EQ(table.entry(0).text, tableText("a"));
    EXPECT_EQ(table.entry(1).text, tableText("z"));
    EXPECT_EQ(table.positionOf(tableText("a")), 0);
    EXPECT_EQ(table.positionOf(tableText("z")), 1) << "an existing key takes the new position";
    EXPECT_EQ(table.positionOf(tableText("y")), 1) << "a key no longer listed stays";
    // Only two entries are left, so this kept position lies past the last one: a hit from
    // positionOf does not prove that the text is still listed.
    EXPECT_EQ(table.positionOf(tableText("x")), 2);
}

// A peer's count must fit the block's bits (every entry costs one at
// least): a count beyond them fails at once, allocating nothing.
TEST(SyncStringTable, CountBeyondTheBlockFailsIt)
{
    Types types;
    // The count claimed and the number of entries really written are set apart, so a block can
    // promise more than it holds. 2000 entries would need at least 250 bytes.
    const struct {
        uint64_t count;
        int32_t entriesWritten;
        bool decodes;
    } cases[] = {
        {0, 0, true},
        {100, 100, true},   // a hundred invalid entries: 100 bits
        {2000, 0, false},   // the block holds far fewer bits
        {k2To31 - 1, 0, false},
    };
    for (const auto& c : cases) {
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        std::vector<uint8_t> block;
        {
            paRangeCoderStream stream(buffer);
            paSerialiser s(&stream, &types.marshaller, stream.mode());
            // The block is built by hand in the order the marshaller reads it: type index, name,
            // count, entries. Writing a real table could not give a false count.
            uint64_t index = uint64_t(paSyncStringTable().typeId());
            stream.codeValue(&index, uint64_t(types.marshaller.typeCount()));
            paString name;
            serialiseStringRaw(s, &name);
            uint64_t count = c.count;
            serialiseRangedUInt64(s, &count, k2To31);
            for (int32_t i = 0; i < c.entriesWritten; ++i) {
                // A false flag is a whole entry, so a hundred of them are the cheapest block that
                // backs a count of 100.
                bool valid = false;
                serialiseBool(s, &valid);
            }
            ASSERT_TRUE(stream.finish());
            block.assign(buffer->data(), buffer->data() + buffer->position());
        }
        paMessageBuffer::destroy(buffer);
        paMarshalObject* read = readObject(types.marshaller, block);
        // A refused count makes the whole read return null, so there is an object to check and
        // destroy only in the first two cases.
        EXPECT_EQ(read != nullptr, c.decodes) << c.count;
        if (read) {
            EXPECT_EQ(static_cast<paSyncStringTable*>(read)->entryCount(), int32_t(c.count));
            read->destroy();
        }
    }
}

} // namespace
