#pragma once
// One input of the start-info fuzz target, shared with the test that replays
// its corpus: arbitrary bytes decoded as a peer's coded start-info data,
// then, when it is taken, the placements a script would make on it.
//
// Input: one byte of operation count n (at most 32), then n operations of
// three bytes (kind, asset id, side), then the coded block.
//
// A record that was taken must be sound, and stay sound through every
// operation; a refused one must leave the target as it was. Answers false
// when that did not hold; a crash or a sanitizer report is the other failure.
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "game/players/delivery/CPlayerStartInfoData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace startinfofuzz {

inline bool feedInput(const uint8_t* data, size_t size)
{
    const size_t count = size > 0 ? (data[0] & 31u) : 0;
    const size_t header = 1 + 3 * count;
    if (size < header)
        return true;
    const uint8_t* operations = data + 1;
    data += header;
    size -= header;

    CPlayerStartInfoData record;
    CPlayerStartInfo mark;
    mark.assetId = 9;
    record.setPlayer(mark, 1);
    const CPlayerStartInfoData before = record;
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(data, int32_t(size));
    bool taken;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        taken = record.serialise(s);
    }
    paMessageBuffer::destroy(buffer);
    if (!taken)
        return memcmp(&record, &before, sizeof record) == 0;
    if (!record.isSound() || record.unused != 0)
        return false;

    for (size_t i = 0; i < count; ++i) {
        const uint8_t kind = operations[3 * i];
        const int64_t assetId = int64_t(int8_t(operations[3 * i + 1]));
        const int64_t side = int64_t(operations[3 * i + 2] % 4);
        CPlayerStartInfo info;
        info.assetId = int32_t(assetId);
        CUmpireStartInfo umpire;
        switch (kind % 6) {
        case 0:
            if (record.setPlayer(info, side) && !record.getPlayer(assetId, side))
                return false;
            break;
        case 1:
            record.removePlayer(assetId, side);
            if (record.getPlayer(assetId, side))
                return false;
            break;
        case 2:
            record.setUmpire(umpire, side - 1);
            break;
        case 3:
            record.removeUmpire(side - 1);
            break;
        case 4: {
            // Only a NaN makes a record differ from its own copy.
            const CPlayerStartInfoData copy = record;
            if (!CPlayerStartInfoData::compare(record, copy).players) {
                bool nan = false;
                for (int32_t slot = record.players.nextOccupied(-1); slot >= 0;
                     slot = record.players.nextOccupied(slot)) {
                    const CPlayerStartInfo& held = record.players.slots[slot].value;
                    nan = nan || held.position.x != held.position.x || held.position.y != held.position.y ||
                          held.facing.x != held.facing.x || held.facing.y != held.facing.y;
                }
                if (!nan)
                    return false;
            }
            break;
        }
        default:
            for (int32_t slot = record.players.nextOccupied(-1); slot >= 0; slot = record.players.nextOccupied(slot))
                if (record.players.find(record.players.slots[slot].key) != slot)
                    return false;
            break;
        }
        if (!record.isSound())
            return false;
    }
    return true;
}

} // namespace startinfofuzz
