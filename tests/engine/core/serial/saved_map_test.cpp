// A map saved as a count and two nested arrays (writeSavedMap and
// readSavedMap): what a load hands over when the record is whole, when its
// count claims more than the map holds, when an array runs past the buffer
// and when an entry is at fault.
#include "engine/core/containers/paFixedIdMap.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct SavedMapKey {
    int32_t key = -1;
};
struct SavedMapWeight {
    uint16_t weight = 0;
};
using SavedMapTable = paFixedIdMap<SavedMapWeight, 7, 4>;
constexpr int32_t kSavedMapCapacity = 4;
constexpr paSchemaField kSavedMapKeyFields[] = {PA_SAVED_FIELD(SavedMapKey, key, Raw)};
constexpr paSchemaField kSavedMapValueFields[] = {PA_SAVED_FIELD(SavedMapWeight, weight, Be16)};
constexpr paSavedMapNames kSavedMapNames{"weightsCount", "weightsKeys", "weightsValues"};
constexpr paSchemaField kSavedMapRecordFields[] = {
    paCountField("weightsCount"),
    paArrayField("weightsKeys", kSavedMapKeyFields, kSavedMapCapacity),
    paArrayField("weightsValues", kSavedMapValueFields, kSavedMapCapacity),
};

void saveWeights(const SavedMapTable& map, CDataBuffer* buffer)
{
    saveSchemaRecord(buffer, 0, &map, kSavedMapRecordFields, [&](const paKeyedBlob& schema, int32_t base) {
        paKeyedBlob keys, values;
        addSchemaFields(keys, kSavedMapKeyFields);
        addSchemaFields(values, kSavedMapValueFields);
        writeSavedMap(schema, buffer, base, kSavedMapNames, keys, values, map, kSavedMapCapacity,
                      [&](const SavedMapTable::Slot& slot, int32_t keyAt, int32_t valueAt) {
                          writeSchemaFields(keys, buffer, keyAt, &slot.key, kSavedMapKeyFields);
                          writeSchemaFields(values, buffer, valueAt, &slot.value, kSavedMapValueFields);
                      });
    });
}

// What a load gave: its answer, the keys handed over in order, the map.
struct WeightsLoad {
    bool sound = false;
    std::vector<int32_t> keys;
    SavedMapTable map;
};

WeightsLoad loadWeights(const CDataBuffer& buffer, int32_t refuseEntry = -1)
{
    WeightsLoad load;
    load.sound = loadSchemaRecord(&buffer, 0, &load.map, kSavedMapRecordFields, [&](const paKeyedBlob& schema, int32_t base) {
        return readSavedMap(schema, &buffer, base, kSavedMapNames, kSavedMapCapacity,
                            [&](const paKeyedBlob& keys, int32_t keyAt, const paKeyedBlob& values, int32_t valueAt) {
                                SavedMapKey key;
                                SavedMapWeight value;
                                bool entrySound = readSchemaFields(keys, &buffer, keyAt, &key, kSavedMapKeyFields);
                                entrySound &= readSchemaFields(values, &buffer, valueAt, &value, kSavedMapValueFields);
                                load.keys.push_back(key.key);
                                if (SavedMapWeight* held = load.map.tryInsert(key.key))
                                    *held = value;
                                return entrySound && int32_t(load.keys.size()) - 1 != refuseEntry;
                            });
    });
    return load;
}

SavedMapTable weightsOf(std::initializer_list<std::pair<int32_t, uint16_t>> entries)
{
    SavedMapTable map;
    for (const auto& [key, weight] : entries)
        map.tryInsert(key)->weight = weight;
    return map;
}

// The slot-order keys of a map.
std::vector<int32_t> keysOf(const SavedMapTable& map)
{
    std::vector<int32_t> keys;
    for (int32_t slot = map.nextOccupied(-1); slot >= 0; slot = map.nextOccupied(slot))
        keys.push_back(map.slots[slot].key);
    return keys;
}

TEST(SavedMap, ReadsBackEveryEntryInSlotOrder)
{
    const SavedMapTable saved = weightsOf({{40, 300}, {7, 65535}, {1234, 9}});
    CDataBuffer buffer(schemaSaveSize(kSavedMapRecordFields));
    saveWeights(saved, &buffer);

    const WeightsLoad load = loadWeights(buffer);
    EXPECT_TRUE(load.sound);
    EXPECT_EQ(load.keys, keysOf(saved));
    for (int32_t key : {40, 7, 1234}) {
        ASSERT_NE(load.map.get(key), nullptr) << key;
        EXPECT_EQ(load.map.get(key)->weight, saved.get(key)->weight) << key;
    }
}

TEST(SavedMap, FaultsHandOverWhatTheRecordAllows)
{
    const SavedMapTable saved = weightsOf({{1, 10}, {2, 20}, {3, 30}, {4, 40}});
    paKeyedBlob schema;
    addSchemaFields(schema, kSavedMapRecordFields);
    const int32_t base = schema.headerSize();
    struct Case {
        const char* what;
        void (*damage)(CDataBuffer* buffer, int32_t base);
        int32_t refuseEntry;
        size_t handed;
    } cases[] = {
        {"a count past the capacity reads the capacity",
         [](CDataBuffer* b, int32_t at) {
             const uint8_t six[2] = {0, 6};
             b->writeAt(at, six, 2);
         },
         -1, 4},
        {"arrays that run past the buffer hand nothing over", [](CDataBuffer* b, int32_t) { b->size -= 1; }, -1, 0},
        {"an entry at fault leaves the others read", [](CDataBuffer*, int32_t) {}, 1, 4},
    };
    for (const Case& c : cases) {
        CDataBuffer buffer(schemaSaveSize(kSavedMapRecordFields));
        saveWeights(saved, &buffer);
        c.damage(&buffer, base);
        const WeightsLoad load = loadWeights(buffer, c.refuseEntry);
        EXPECT_FALSE(load.sound) << c.what;
        EXPECT_EQ(load.keys.size(), c.handed) << c.what;
    }
}

} // namespace
