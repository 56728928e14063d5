// The team tactics' saved form: the record's layout, what reads back, the
// reading rules for absent fields, and damaged blocks refused whole.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "game/players/tactics/CTeamTactics.h"
#include "tests/fuzz/team_tactics_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using tacticsfuzz::fullTactics;
using tacticsfuzz::load;
using tacticsfuzz::saved;

bool tacticsSameBytes(const CTeamTactics& a, const CTeamTactics& b)
{
    return memcmp(&a, &b, sizeof(CTeamTactics)) == 0;
}

// The data offset of a saved field, from the record's own header.
size_t fieldAt(const std::vector<uint8_t>& record, const char* name)
{
    tvtest::ExactBuffer exact(record.size(), record.data());
    paKeyedBlob blob;
    const int32_t base = blob.readHeader(&exact.buffer, 0);
    EXPECT_NE(base, paKeyedBlob::kError);
    const paKeyedBlobField* field = blob.findField(name);
    EXPECT_NE(field, nullptr) << name;
    return size_t(base) + (field ? field->offset : 0);
}

TEST(SavedTactics, RecordHasTheFieldsAtTheirSizes)
{
    paKeyedBlob blob;
    CTeamTactics::addKeyedLayout(&blob);
    EXPECT_EQ(blob.getFieldCount(), 17);
    EXPECT_EQ(blob.headerSize(), 210);
    EXPECT_EQ(blob.getDataSize(), 48602u);
    EXPECT_EQ(blob.findField("fieldCombinationsKeys")->offset, 5762u);
    EXPECT_EQ(blob.findField("remainingBatsmen")->offset, 48586u);
}

TEST(SavedTactics, NewRecordReadsBackByteIdentical)
{
    const auto written = std::make_unique<CTeamTactics>();
    const std::vector<uint8_t> record = saved(*written);
    EXPECT_EQ(record.size(), 210u + 48602u);
    auto read = std::make_unique<CTeamTactics>();
    ASSERT_TRUE(load(record.data(), record.size(), read.get()));
    EXPECT_TRUE(tacticsSameBytes(*read, *written));
    // The nested combination headers come first in their fields.
    EXPECT_EQ(record[fieldAt(record, "fieldCombinationsCount") + 1], 0);
    EXPECT_EQ(record[fieldAt(record, "fieldCombinationsKeys") + 1], 2) << "two fields: batter and bowler";
}

TEST(SavedTactics, FourPairsInEveryTableComeBackFindable)
{
    const auto written = fullTactics();
    const std::vector<uint8_t> record = saved(*written);
    EXPECT_EQ(record[fieldAt(record, "fieldCombinationsCount") + 1], 4);
    // Combinations are stored batter first, in slot order from past the
    // free slot 3: (29, 4) in slot 4 comes first, then those it pushed on.
    const size_t firstKey = fieldAt(record, "fieldCombinationsKeys") + 30;
    ASSERT_TRUE(written->fieldCombinations.isFree(3));
    EXPECT_EQ(record[firstKey], 4);
    EXPECT_EQ(record[firstKey + 1], 29);
    EXPECT_EQ(record[firstKey + 2], 4);
    EXPECT_EQ(record[firstKey + 3], 30);

    auto read = std::make_unique<CTeamTactics>();
    ASSERT_TRUE(load(record.data(), record.size(), read.get()));
    for (const CBowlerBatter pair : {CBowlerBatter{29, 4}, CBowlerBatter{30, 4}, CBowlerBatter{31, 9},
                                     CBowlerBatter{2, 128}}) {
        const int32_t slot = read->fieldCombinations.find(pair);
        ASSERT_GE(slot, 0) << int(pair.bowler);
        EXPECT_EQ(*read->fieldCombinations.valueAt(slot),
                  *written->fieldCombinations.valueAt(written->fieldCombinations.find(pair)));
        EXPECT_GE(read->fieldSetupIndices.find(pair), 0);
        EXPECT_GE(read->fieldOverrides.find(pair), 0);
        ASSERT_NE(read->findOutcome(pair), nullptr);
        EXPECT_EQ(memcmp(read->findOutcome(pair), written->findOutcome(pair), sizeof(CBowlingOutcome)), 0);
    }
    // The raw blocks keep their placement: bowlers 29, 30 and 31 start at
    // slot batter mod 5, their shifted term lost.
    EXPECT_EQ(read->fieldSetupIndices.keyAt(4).bowler, 29);
    EXPECT_EQ(read->fieldSetupIndices.keyAt(0).bowler, 30);
    EXPECT_EQ(memcmp(&read->fieldSetupIndices, &written->fieldSetupIndices, 72), 0);
    EXPECT_EQ(memcmp(&read->fieldOverrides, &written->fieldOverrides, 1976), 0);
    EXPECT_EQ(memcmp(&read->presetFields, &written->presetFields, 5416), 0);
    EXPECT_EQ(memcmp(&read->battingOrder, &written->battingOrder, 36), 0);
    EXPECT_EQ(read->fieldCombinationSeed, 4242);
    EXPECT_EQ(read->keeperDistanceMultiplier, 1.5f);
    EXPECT_TRUE(tacticsSameBytes(*read, *written)) << "the combinations keep their places too";
}

// A record written with the fields given: header, then data.
std::vector<uint8_t> tacticsRecordOf(const paKeyedBlob& blob, void (*fill)(const paKeyedBlob&, CDataBuffer*, int32_t))
{
    CDataBuffer buffer(blob.headerSize() + int32_t(blob.getDataSize()));
    fill(blob, &buffer, blob.writeHeader(&buffer, 0));
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

TEST(SavedTactics, CombinationsNeedBothEntryFields)
{
    paKeyedBlob blob;
    blob.addField("fieldCombinationsCount", 2);
    blob.addField("fieldCombinationsValues", uint32_t(paNestedArraySize(1, 1, 4)));
    const std::vector<uint8_t> record = tacticsRecordOf(blob, [](const paKeyedBlob& b, CDataBuffer* buffer, int32_t base) {
        writeSchemaFieldBe16(b, buffer, base, "fieldCombinationsCount", 3);
        paKeyedBlob values;
        values.addField("bits", 1);
        writeNestedArrayHeader(b, buffer, base, "fieldCombinationsValues", values);
    });
    auto read = std::make_unique<CTeamTactics>();
    ASSERT_TRUE(load(record.data(), record.size(), read.get()));
    EXPECT_EQ(read->fieldCombinations.pairCount(), 0);
}

TEST(SavedTactics, KeyWithoutBowlerReadsNone)
{
    paKeyedBlob blob;
    blob.addField("fieldCombinationsCount", 1);
    blob.addField("fieldCombinationsKeys", uint32_t(paNestedArraySize(1, 1, 4)));
    blob.addField("fieldCombinationsValues", uint32_t(paNestedArraySize(1, 1, 4)));
    const std::vector<uint8_t> record = tacticsRecordOf(blob, [](const paKeyedBlob& b, CDataBuffer* buffer, int32_t base) {
        const uint8_t one = 1; // a count stored in one byte
        b.writeField(buffer, base, "fieldCombinationsCount", &one, 1);
        paKeyedBlob keys, values;
        keys.addField("batter", 1);
        values.addField("bits", 1);
        const uint8_t batter = 6, bits = 0x24;
        keys.writeField(buffer, writeNestedArrayHeader(b, buffer, base, "fieldCombinationsKeys", keys), "batter",
                        &batter, 1);
        values.writeField(buffer, writeNestedArrayHeader(b, buffer, base, "fieldCombinationsValues", values), "bits",
                          &bits, 1);
    });
    auto read = std::make_unique<CTeamTactics>();
    ASSERT_TRUE(load(record.data(), record.size(), read.get()));
    const int32_t slot = read->fieldCombinations.find({128, 6});
    ASSERT_GE(slot, 0);
    EXPECT_EQ(*read->fieldCombinations.valueAt(slot), 0x24);
}

// Damage to one block of a written record: the load fails and the tactics
// it was read into stay as they were.
TEST(SavedTactics, DamagedBlockRefusedWithTheOldTacticsIntact)
{
    const std::vector<uint8_t> good = saved(*fullTactics());
    struct Case {
        const char* field;
        size_t at;     // within the field
        int32_t value; // written little-endian, as wide as `width`
        int32_t width;
    };
    // Pair-table headers: setup indices at 48, overrides at 1952, outcomes
    // at 1040; then {empty key, 2 bytes, capacity, threshold, count, growth,
    // slot size}.
    const Case cases[] = {
        {"fielderSetupIndices", 48, 0x7F80, 2},      // empty key
        {"fielderSetupIndices", 52, 6, 4},           // capacity
        {"fieldOverrides", 1952 + 8, 5, 4},          // threshold
        {"bowlingOutcomes", 1040 + 12, 3, 4},        // count below the pairs held
        {"bowlingOutcomes", 1040 + 16, 1, 4},        // growth step
        {"bowlingOutcomes", 1040 + 20, 204, 4},      // slot size
        {"fielderSetupIndices", 0, 3, 1},            // a key moved off its chain
        {"fieldOverrides", 1952 + 20, 8, 4},         // slot size
        {"m_presetFields", 0, 151, 4},               // count above capacity
        {"fieldUsage", 8, 1, 4},                     // a zero word
        {"battingOrder", 0, 18, 4},                  // 18 batters
        {"battingOrder", 4, 18, 4},                  // capacity
        {"fieldCombinationsCount", 0, 5 << 8, 2},    // five combinations (big-endian)
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> record = good;
        const size_t at = fieldAt(record, c.field) + c.at;
        for (int32_t i = 0; i < c.width; ++i)
            record[at + size_t(i)] = uint8_t(uint32_t(c.value) >> (8 * i));
        auto tactics = std::make_unique<CTeamTactics>();
        tactics->keeperId = 3;
        tactics->addBowlingOutcome({1, 2});
        const auto before = std::make_unique<CTeamTactics>(*tactics);
        EXPECT_FALSE(load(record.data(), record.size(), tactics.get())) << c.field << " +" << c.at;
        EXPECT_TRUE(tacticsSameBytes(*tactics, *before)) << c.field << " +" << c.at;
    }
}

TEST(SavedTactics, DamagedOverrideOrFifthCombinationRefused)
{
    const std::vector<uint8_t> good = saved(*fullTactics());
    // An override's player moved out of its home slot's chain.
    std::vector<uint8_t> record = good;
    const size_t overrides = fieldAt(record, "fieldOverrides");
    size_t first = overrides;
    while (record[first] == 128) // the first occupied pair slot
        first += 388;
    const size_t table = first + 4;
    for (int32_t slot = 0; slot < 12; ++slot)
        if (record[table + size_t(8 * slot)] != 128) {
            record[table + size_t(8 * ((slot + 6) % 12))] = record[table + size_t(8 * slot)];
            record[table + size_t(8 * slot)] = 128;
            break;
        }
    auto tactics = std::make_unique<CTeamTactics>();
    EXPECT_FALSE(load(record.data(), record.size(), tactics.get()));

    // Read into tactics that already plan for another pair, four stored
    // combinations make a fifth: refused, nothing changed.
    tactics = std::make_unique<CTeamTactics>();
    *tactics->fieldCombinations.valueAt(tactics->fieldCombinations.insert({50, 51})) = 1;
    const auto before = std::make_unique<CTeamTactics>(*tactics);
    EXPECT_FALSE(load(good.data(), good.size(), tactics.get()));
    EXPECT_TRUE(tacticsSameBytes(*tactics, *before));
}

TEST(SavedTactics, CorpusInputsAreTakenSoundOrRefusedWhole)
{
    const std::vector<tvtest::CorpusInput> inputs =
        tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/team_tactics");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(tacticsfuzz::feedInput(input.bytes.data(), input.bytes.size())) << input.path;
    // The full record as a whole input, then cut short.
    std::vector<uint8_t> input = {0};
    const std::vector<uint8_t> record = saved(*fullTactics());
    input.insert(input.end(), record.begin(), record.end());
    EXPECT_TRUE(tacticsfuzz::feedInput(input.data(), input.size()));
    EXPECT_TRUE(tacticsfuzz::feedInput(input.data(), input.size() / 2));
}

} // namespace
