// The saveable base's part of a save: its time of creation laid out, written
// big-endian at the first step only, and read back (0 when absent).
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/save/CISaveable.h"
#include "tests/support/utc_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A record with one field of its own after the base's, written at step 1.
class CountedRecord final : public CISaveable {
public:
    uint32_t value = 0;

    void declareSaveFields(paKeyedBlob& schema) override
    {
        CISaveable::declareSaveFields(schema);
        schema.addField("value", 4);
    }
    bool getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float budget,
                     int32_t progress[4]) override
    {
        CISaveable::getSaveData(buffer, dataStart, schema, budget, progress);
        if (progress[0] == 1) {
            const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
            schema->writeField(buffer, dataStart, "value", bytes, 4);
            progress[0] = 2;
            return false; // the caller comes back once more
        }
        return progress[0] == 2;
    }
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base) override
    {
        return CISaveable::readKeyed(blob, buffer, base) &&
               blob.readFieldInt32(buffer, base, "value", &value, 7) != paKeyedBlob::kError;
    }
};

// Lays the record out and writes it a step per call, as the save layer does.
std::vector<uint8_t> save(CISaveable& record, int32_t* calls)
{
    paKeyedBlob schema;
    record.declareSaveFields(schema);
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t dataStart = schema.writeHeader(&buffer, 0);
    int32_t progress[4] = {};
    *calls = 0;
    while (++*calls < 10 && !record.getSaveData(&buffer, dataStart, &schema, 0.001f, progress)) {
    }
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

TEST(SaveableBase, TimeOfCreationStoredBigEndian)
{
    tvtest::FixedUtcClock clock(1400000000);
    CountedRecord record;
    record.value = 0x01020304;
    int32_t calls = 0;
    const std::vector<uint8_t> bytes = save(record, &calls);
    EXPECT_EQ(calls, 2);

    CDataBuffer buffer(int32_t(bytes.size()));
    buffer.writeAt(0, bytes.data(), int32_t(bytes.size()));
    paKeyedBlob stored;
    const int32_t base = stored.readHeader(&buffer, 0);
    ASSERT_NE(base, paKeyedBlob::kError);
    uint8_t created[8] = {};
    ASSERT_EQ(stored.readField(&buffer, base, "timeOfCreation", created, 8), 8);
    const uint8_t expected[8] = {0x00, 0x00, 0x00, 0x00, 0x53, 0x72, 0x4E, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(created, created + 8), std::vector<uint8_t>(expected, expected + 8));

    tvtest::FixedUtcClock::set(5);
    CountedRecord loaded;
    ASSERT_TRUE(loaded.processSavedData(&buffer));
    EXPECT_EQ(loaded.getTimeOfCreation().seconds, 1400000000);
    EXPECT_EQ(loaded.value, 0x01020304u);
}

TEST(SaveableBase, LaterStepsWriteNothingAndAreDone)
{
    tvtest::FixedUtcClock clock(99);
    CISaveable base;
    paKeyedBlob schema;
    base.declareSaveFields(schema);
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t dataStart = schema.writeHeader(&buffer, 0);
    int32_t progress[4] = {1, 0, 0, 0};
    EXPECT_TRUE(base.getSaveData(&buffer, dataStart, &schema, 1.0f, progress));
    EXPECT_EQ(progress[0], 1);
    for (int32_t i = dataStart; i < buffer.size; ++i)
        EXPECT_EQ(buffer.data[i], 0) << "byte " << i;
}

TEST(SaveableBase, ReadsDefaultsAndRefusesBrokenData)
{
    tvtest::FixedUtcClock clock(1234);
    // Stored without the base's field: the time reads 0, the record's own field is read.
    paKeyedBlob schema;
    schema.addField("value", 4);
    CDataBuffer withoutTime(schema.headerSize() + 4);
    const int32_t dataStart = schema.writeHeader(&withoutTime, 0);
    const uint8_t nine[4] = {0, 0, 0, 9};
    schema.writeField(&withoutTime, dataStart, "value", nine, 4);
    CountedRecord record;
    ASSERT_TRUE(record.processSavedData(&withoutTime));
    EXPECT_EQ(record.getTimeOfCreation().seconds, 0);
    EXPECT_EQ(record.value, 9u);

    // A header cut short: refused, the record left as it was.
    int32_t calls = 0;
    CountedRecord source;
    const std::vector<uint8_t> bytes = save(source, &calls);
    CDataBuffer cut(8);
    cut.writeAt(0, bytes.data(), 8);
    CountedRecord untouched;
    untouched.value = 3;
    EXPECT_FALSE(untouched.processSavedData(&cut));
    EXPECT_EQ(untouched.getTimeOfCreation().seconds, 1234);
    EXPECT_EQ(untouched.value, 3u);
}

} // namespace
