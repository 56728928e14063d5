// The schema table's newer paths: big-endian 32-bit fields, flag bits,
// counted nested arrays written with writeArray and read back with
// readArray, and a record behind its own header.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct SchemaItem {
    uint16_t weight = 0;
    uint8_t colour = 0;
};
struct SchemaCrate {
    int32_t owner = 0;
    char label[6] = {};
    uint8_t flags = 0;
    SchemaItem items[4];
    int32_t itemCount = 0;
};

constexpr int32_t kSchemaCrateCapacity = 4;
constexpr paSchemaField kSchemaItemFields[] = {
    PA_SAVED_FIELD(SchemaItem, weight, Be16, 0),
    PA_SAVED_FIELD(SchemaItem, colour, Byte, 9),
};
constexpr paSchemaField kSchemaCrateFields[] = {
    PA_SAVED_FIELD(SchemaCrate, owner, Be32, -1),
    PA_SAVED_FIELD(SchemaCrate, label, Text),
    paCountField("itemsCount"),
    paArrayField("items", kSchemaItemFields, kSchemaCrateCapacity),
    paCustomField("sealed", 1),
};

int32_t saveCrate(const SchemaCrate& crate, CDataBuffer* buffer)
{
    return saveSchemaRecord(buffer, 0, &crate, kSchemaCrateFields, [&](const paKeyedBlob& schema, int32_t base) {
        writeSchemaFieldBe16(schema, buffer, base, "itemsCount", uint16_t(crate.itemCount));
        writeArray(schema, buffer, base, "items", crate.itemCount, kSchemaItemFields,
                   [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                       writeSchemaFields(inner, buffer, at, &crate.items[i], kSchemaItemFields);
                   });
        writeSchemaFieldBit(schema, buffer, base, "sealed", crate.flags, 2);
    });
}

// What a load saw of the array: its answer and the elements handed over.
struct CrateLoad {
    bool sound = false;
    paArrayRead items = paArrayRead::Absent;
    std::vector<int32_t> handed;
};

CrateLoad loadCrate(const CDataBuffer& buffer, SchemaCrate* crate, int32_t refuseElement = -1)
{
    CrateLoad load;
    load.sound = loadSchemaRecord(&buffer, 0, crate, kSchemaCrateFields, [&](const paKeyedBlob& schema, int32_t base) {
        uint16_t count = 0;
        bool sound = readSchemaCount(schema, &buffer, base, "itemsCount", &count);
        crate->itemCount = count < kSchemaCrateCapacity ? count : kSchemaCrateCapacity;
        load.items = readArray(schema, &buffer, base, "items", crate->itemCount,
                               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                                   load.handed.push_back(i);
                                   return readSchemaFields(inner, &buffer, at, &crate->items[i], kSchemaItemFields) &&
                                          i != refuseElement;
                               });
        sound &= readSchemaFieldBit(schema, &buffer, base, "sealed", &crate->flags, 2);
        return sound && load.items != paArrayRead::Corrupt;
    });
    return load;
}

SchemaCrate sampleCrate()
{
    SchemaCrate crate;
    crate.owner = 0x01020304;
    crate.label[0] = 'b';
    crate.label[1] = 'o';
    crate.label[2] = 'x';
    crate.flags = 1 << 2;
    crate.items[0] = {300, 1};
    crate.items[1] = {7, 2};
    crate.items[2] = {65535, 3};
    crate.itemCount = 3;
    return crate;
}

TEST(SaveSchema, ACountedArrayReadsBackWhatWriteArrayWrote)
{
    CDataBuffer buffer(schemaSaveSize(kSchemaCrateFields));
    const SchemaCrate saved = sampleCrate();
    ASSERT_EQ(saveCrate(saved, &buffer), buffer.size);

    SchemaCrate read;
    const CrateLoad load = loadCrate(buffer, &read);
    EXPECT_TRUE(load.sound);
    EXPECT_EQ(load.items, paArrayRead::Read);
    EXPECT_EQ(load.handed, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(read.owner, saved.owner);
    EXPECT_STREQ(read.label, "box");
    EXPECT_EQ(read.flags, 1 << 2);
    ASSERT_EQ(read.itemCount, 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.items[i].weight, saved.items[i].weight) << i;
        EXPECT_EQ(read.items[i].colour, saved.items[i].colour) << i;
    }
}

TEST(SaveSchema, Be32IsStoredMostSignificantFirst)
{
    CDataBuffer buffer(schemaSaveSize(kSchemaCrateFields));
    saveCrate(sampleCrate(), &buffer);
    paKeyedBlob schema;
    const int32_t base = schema.readHeader(&buffer, 0);
    ASSERT_NE(base, paKeyedBlob::kError);
    const uint8_t* owner = buffer.data + base + schema.findField("owner")->offset;
    EXPECT_EQ(std::vector<uint8_t>(owner, owner + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(SaveSchema, AbsentFieldsReadTheirMissingValues)
{
    // A record whose schema has only the label: the owner reads -1, the flag
    // bit stays clear, and there is no array.
    paKeyedBlob schema;
    schema.addField("label", 6);
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    schema.writeHeader(&buffer, 0);

    SchemaCrate read;
    read.owner = 55;
    read.itemCount = 0;
    const CrateLoad load = loadCrate(buffer, &read);
    EXPECT_TRUE(load.sound);
    EXPECT_EQ(read.owner, -1);
    EXPECT_EQ(read.flags, 0);
    EXPECT_EQ(load.items, paArrayRead::Absent);
    EXPECT_TRUE(load.handed.empty());
}

TEST(SaveSchema, AnElementAtFaultMakesTheArrayCorruptButEveryElementIsRead)
{
    CDataBuffer buffer(schemaSaveSize(kSchemaCrateFields));
    saveCrate(sampleCrate(), &buffer);
    SchemaCrate read;
    const CrateLoad load = loadCrate(buffer, &read, 0);
    EXPECT_FALSE(load.sound);
    EXPECT_EQ(load.items, paArrayRead::Corrupt);
    EXPECT_EQ(load.handed, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(read.items[2].weight, 65535);
}

TEST(SaveSchema, ACountBeyondTheStoredRoomHandsNothingOver)
{
    // The array field holds room for four elements; a header claiming wider
    // elements than the field holds is corrupt before any element is read.
    CDataBuffer buffer(schemaSaveSize(kSchemaCrateFields));
    saveCrate(sampleCrate(), &buffer);
    paKeyedBlob schema;
    const int32_t base = schema.readHeader(&buffer, 0);
    const int32_t arrayAt = base + int32_t(schema.findField("items")->offset);
    paKeyedBlob wide;
    wide.addField("weight", 200);
    wide.addField("colour", 1);
    wide.writeHeader(&buffer, arrayAt);

    SchemaCrate read;
    const CrateLoad load = loadCrate(buffer, &read);
    EXPECT_FALSE(load.sound);
    EXPECT_EQ(load.items, paArrayRead::Corrupt);
    EXPECT_TRUE(load.handed.empty());
}

TEST(SaveSchema, AHeaderThatDoesNotReadFailsTheLoad)
{
    CDataBuffer buffer(4);
    SchemaCrate read;
    bool customRan = false;
    EXPECT_FALSE(loadSchemaRecord(&buffer, 0, &read, kSchemaCrateFields, [&](const paKeyedBlob&, int32_t) {
        customRan = true;
        return true;
    }));
    EXPECT_FALSE(customRan);
}

} // namespace
