#pragma once
// Arbitrary bytes as a peer's coded "kuMovementPredictionMessage" block,
// merged into a service when it decodes: what the fuzz target feeds and the
// unit tests replay.
#include "engine/core/math/paVector.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "game/sim/prediction/CMovementPredictionService.h"
#include "game/sim/prediction/kuMovementPredictionMessage.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace predictiontest {

// False when something decoded breaks what the format promises: more
// records than objects, or a position off the grid.
inline bool feedPredictionInput(const uint8_t* data, size_t size)
{
    // The bytes are the coded block; the length in front is the block's own.
    std::vector<uint8_t> block(4 + size);
    for (int i = 0; i < 4; ++i)
        block[size_t(i)] = uint8_t(uint32_t(size) >> (8 * i));
    for (size_t i = 0; i < size; ++i)
        block[4 + i] = data[i];
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(block.data(), int32_t(block.size()));
    paCountedRef<kuMovementPredictionMessage> message(new kuMovementPredictionMessage());
    bool decoded;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        decoded = message->serialiseFields(s) && s.isOk();
    }
    paMessageBuffer::destroy(buffer);
    if (!decoded)
        return true;
    if (message->entries.getCount() > kuMovementPredictionMessage::kMaxEntries)
        return false;
    CMovementPredictionService service;
    service.receiveMessage(*message.get());
    service.receiveMessage(*message.get());
    if (service.count() > 128)
        return false;
    for (uint8_t id = 0; id < 128; ++id) {
        const CMovementPrediction* entry = service.find(id);
        if (!entry)
            continue;
        const vec2 p = entry->position;
        const vec2 t = entry->target;
        // The motion is added in floats: a step of float rounding at 250 m.
        if (!(std::fabs(p.x) <= 250.0f && std::fabs(p.y) <= 250.0f && std::fabs(t.x - p.x) <= 2.0001f &&
              std::fabs(t.y - p.y) <= 2.0001f))
            return false;
        const vec2 read = service.getPredictedPosition(id, entry->time, {0.0f, 0.0f});
        if (std::isnan(read.x) || std::isnan(read.y))
            return false;
    }
    return true;
}

} // namespace predictiontest
