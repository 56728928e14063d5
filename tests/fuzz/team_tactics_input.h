#pragma once
// One input of the saved-tactics fuzz target, shared with the test that
// replays its corpus: a team's tactics read from a saved record (a save
// file's, or a match image's from the other machine), then the plans a
// script would make on what was taken.
//
// Input: one mode byte. Mode bit 0 clear: the rest is the whole record
// (header and data). Set: the rest is patches of three bytes (16-bit
// offset, little-endian, taken modulo the record's size, then the byte) to a
// written record that holds four pairs in every table.
//
// Tactics that were taken must be sound, stay sound through the plans and
// write a record that reads back; refused ones must be left as they were.
// Answers false when that did not hold; a crash, a hang or a sanitizer
// report is the other failure.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/players/tactics/CTeamTactics.h"
#include "tests/support/exact_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tacticsfuzz {

// Four pairs in every table (bowlers 29, 30 and 31 among them), presets,
// usages, an override with players, outcomes and a batting order.
inline std::unique_ptr<CTeamTactics> fullTactics()
{
    auto tactics = std::make_unique<CTeamTactics>();
    const CBowlerBatter pairs[4] = {{29, 4}, {30, 4}, {31, 9}, {2, 128}};
    for (int32_t i = 0; i < 4; ++i) {
        const CBowlerBatter p = pairs[i];
        *tactics->fieldCombinations.valueAt(tactics->fieldCombinations.insert(p)) = uint8_t(0x11 << (i % 4));
        const int32_t index = 7 * i;
        memcpy(tactics->fieldSetupIndices.valueAt(tactics->fieldSetupIndices.insert(p)), &index, 4);
        CFieldOverride override_;
        override_.slots[(20 + i) % 12].id = uint8_t(20 + i);
        override_.slots[(20 + i) % 12].position = 40 + i;
        override_.count = 1;
        override_.benefits.usage[i] = 0.25f * float(i + 1);
        memcpy(tactics->fieldOverrides.valueAt(tactics->fieldOverrides.insert(p)), &override_, sizeof override_);
        CBowlingOutcome* outcome = tactics->addBowlingOutcome(p);
        outcome->zones[i].runsConceded = 10 + i;
        outcome->zones[i].ballsBowled = 6;
        outcome->wicketSideChange = i;
    }
    tactics->presetFields.count = 3;
    tactics->fieldUsages.count = 3;
    for (int32_t i = 0; i < 3; ++i) {
        tactics->presetFields.items[i][0] = uint8_t(1 << i);
        memcpy(tactics->presetFields.items[i] + 1, "Preset", 6);
        tactics->presetFields.items[i][26] = uint8_t(51 + i);
        tactics->fieldUsages.items[i].usage[51 + i] = 1.0f;
    }
    tactics->fieldingPositionCriteria[65] = 0x81;
    tactics->battingOrder.count = 3;
    tactics->battingOrder.ids[0] = 4;
    tactics->battingOrder.ids[1] = 9;
    tactics->battingOrder.ids[2] = 11;
    tactics->remainingBatsmen[0] = 1u << 11;
    tactics->keeperId = 5;
    tactics->bowlerId = 29;
    tactics->fielderSetupIndex = 2;
    tactics->keeperDistanceMultiplier = 1.5f;
    tactics->fieldCombinationSeed = 4242;
    return tactics;
}

// The whole saved record: header, then data.
inline std::vector<uint8_t> saved(const CTeamTactics& tactics)
{
    paKeyedBlob blob;
    CTeamTactics::addKeyedLayout(&blob);
    CDataBuffer buffer(blob.headerSize() + int32_t(blob.getDataSize()));
    const int32_t base = blob.writeHeader(&buffer, 0);
    tactics.writeKeyed(blob, &buffer, base);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

// Reads a whole record into tactics; false when its header or the record
// is refused.
inline bool load(const uint8_t* bytes, size_t size, CTeamTactics* tactics)
{
    tvtest::ExactBuffer exact(size, bytes);
    paKeyedBlob blob;
    const int32_t header = blob.readHeader(&exact.buffer, 0);
    return header != paKeyedBlob::kError && tactics->readKeyed(blob, &exact.buffer, header);
}

// What a script does with the plans: every pair found, pairs added where
// there is room and removed, a batter replaced.
inline bool plansKeepSound(CTeamTactics& tactics)
{
    for (int32_t slot = 0; slot < 5; ++slot) {
        const CBowlerBatter key = tactics.bowlingOutcomes.keyAt(slot);
        if (!key.isEmptyKey() && tactics.findOutcome(key) == nullptr)
            return false;
    }
    tactics.replaceBatter(29, 30, 4, 9, 11);
    tactics.fieldSetupIndices.insert({1, 1});
    tactics.fieldOverrides.remove({31, 9});
    const int32_t slot = tactics.fieldOverrides.insert({7, 7});
    if (slot >= 0) {
        const CFieldOverride fresh;
        memcpy(tactics.fieldOverrides.valueAt(slot), &fresh, sizeof fresh);
    }
    tactics.fieldCombinations.remove(tactics.fieldCombinations.keyAt(0));
    tactics.fieldCombinations.insert({8, 8});
    tactics.addBowlingOutcome({3, 3});
    tactics.shuffleBattingOrder(12, tactics.battingOrder.count - 1, 0);
    return tactics.isSound();
}

inline bool feedInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return true;
    std::vector<uint8_t> record;
    if (data[0] & 1) {
        record = saved(*fullTactics());
        for (size_t at = 1; at + 3 <= size; at += 3)
            record[(size_t(data[at]) | size_t(data[at + 1]) << 8) % record.size()] = data[at + 2];
    } else {
        record.assign(data + 1, data + size);
    }
    auto tactics = std::make_unique<CTeamTactics>();
    tactics->addBowlingOutcome({1, 2})->zones[0].runsConceded = 3;
    const auto before = std::make_unique<CTeamTactics>(*tactics);
    if (!load(record.data(), record.size(), tactics.get()))
        return memcmp(tactics.get(), before.get(), sizeof(CTeamTactics)) == 0;
    if (!tactics->isSound() || !plansKeepSound(*tactics))
        return false;
    const std::vector<uint8_t> again = saved(*tactics);
    auto back = std::make_unique<CTeamTactics>();
    return load(again.data(), again.size(), back.get()) && back->isSound();
}

} // namespace tacticsfuzz
