#pragma once
// Arbitrary bytes as a peer's coded "kuMovementRequest" (any command kind the
// registry knows), applied to a state of four players when it decodes, and
// every queued command asked for its intent: what the fuzz target feeds.
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "game/movement/requests/CMovementRequest.h"
#include "game/movement/requests/paMovementCommandTypes.h"
#include "tests/game/movement/movement_state_fixture.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace movetest {

struct RequestTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    RequestTypes()
    {
        CMovementRequest::registerType(registrar);
        registerMovementCommandTypes(registrar);
        marshaller.build(nullptr, &registrar);
    }
};

// False when a decoded command steers to a facing that is not a number.
inline bool feedMovementRequestInput(const uint8_t* data, size_t size)
{
    static RequestTypes types;
    std::vector<uint8_t> block(4 + size);
    for (int i = 0; i < 4; ++i)
        block[size_t(i)] = uint8_t(uint32_t(size) >> (8 * i));
    for (size_t i = 0; i < size; ++i)
        block[4 + i] = data[i];
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(block.data(), int32_t(block.size()));
    CMovementRequest* request = new CMovementRequest();
    request->hold();
    bool decoded;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, &types.marshaller, stream.mode());
        decoded = request->serialiseFields(s) && s.isOk();
    }
    paMessageBuffer::destroy(buffer);
    bool sound = true;
    if (decoded) {
        MovementState machine;
        StateRef ref;
        ref.gameState = machine.state;
        for (Time at : {Time{0}, Time{1000000}}) {
            bool write = false;
            if (request->accepts(at, ref))
                request->apply(at, ref, write);
        }
        machine.place(request->playerId() < 4 ? request->playerId() : 0, {3.0f, -2.0f}, {0.6f, 0.8f}, {1.0f, 2.0f});
        machine.ball = {3.0f, 1.0f, -2.0f};
        for (uint8_t id = 0; id < MovementState::kPlayers; ++id)
            for (Time now : {Time{0}, Time{500000}, Time{int64_t(1) << 40}})
                if (CMovementCommand* command = machine.queue(id)->getActiveMovementCommand(now, *machine.state)) {
                    const CMovementIntent intent = machine.intentOf(*command, id, now);
                    command->isAtTarget({0.0f, 0.0f}, now);
                    if (std::isnan(intent.facing.x) || std::isnan(intent.facing.y))
                        sound = false;
                }
    }
    request->drop();
    return sound;
}

} // namespace movetest
