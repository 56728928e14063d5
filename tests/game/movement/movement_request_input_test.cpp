// The fuzz target's input over seeded noise and over real requests of every
// kind cut short at each byte, so what it checks runs in every test run.
#include "engine/core/math/random/paRandom.h"
#include "game/movement/turning/CIdleCommand.h"
#include "game/movement/travel/CMoveToTargetInArc.h"
#include "game/movement/turning/CStrafeToTargetAtTime.h"
#include "tests/fuzz/movement_request_input.h"
#include "tests/support/marshal_blocks.h"

#include <gtest/gtest.h>

namespace {

TEST(MovementRequestInput, NoiseAndCutBlocksFailOrSteerToANumber)
{
    Random random(53);
    std::vector<uint8_t> bytes;
    for (int round = 0; round < 300; ++round) {
        bytes.resize(size_t(random.nextIntBelow(96)));
        for (uint8_t& b : bytes)
            b = uint8_t(random.nextInt31());
        EXPECT_TRUE(movetest::feedMovementRequestInput(bytes.data(), bytes.size())) << round;
    }
}

// The coded fields of a request, without the block's length in front.
std::vector<uint8_t> codeRequest(CMovementRequest& request)
{
    static movetest::RequestTypes types;
    std::vector<uint8_t> bytes;
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        bool ok;
        {
            paSerialiser s(&stream, &types.marshaller, stream.mode());
            ok = request.serialiseFields(s);
        }
        if (stream.finish() && ok)
            bytes.assign(buffer->data() + 4, buffer->data() + buffer->position());
    }
    paMessageBuffer::destroy(buffer);
    return bytes;
}

TEST(MovementRequestInput, RealRequestsWholeAndCutShort)
{
    CMovementCommand* commands[] = {
        new CIdleCommand(paString::fromCString("ready")),
        new CMoveToTargetInArc({10.0f, 10.0f}, {0.0f, 0.0f}, Time{0}, Time{3000000}, 5.0f),
        new CStrafeToTargetAtTime({0.0f, 0.0f}, {4.0f, 0.0f}, Time{2000000}, paString()),
    };
    for (CMovementCommand* command : commands) {
        CMovementRequest request(1, CGuid(9), command);
        const std::vector<uint8_t> bytes = codeRequest(request);
        ASSERT_FALSE(bytes.empty());
        for (size_t cut = 0; cut <= bytes.size(); ++cut)
            EXPECT_TRUE(movetest::feedMovementRequestInput(bytes.data(), cut)) << cut;
    }
}

} // namespace
