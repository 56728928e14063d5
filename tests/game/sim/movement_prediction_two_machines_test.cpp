// Two machines of a lock-step session exchange their local players'
// predictions every frame; each side's copies of the other's players
// converge on where they really are.
#include "engine/core/math/paVector.h"
#include "engine/panet/transport/CNetwork.h"
#include "game/characters/CMovementConfig.h"
#include "game/sim/prediction/CMovementPredictionService.h"
#include "game/sim/prediction/detail/CPredictionImpulseProcess.h"
#include "game/sim/prediction/kuMovementPredictionMessage.h"
#include "tests/game/sim/sim_request_fixture.h"
#include "tests/support/extra_names.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using lockstep::stepTime;

void registerPredictions(CMarshallingRegistrar& registrar) { kuMovementPredictionMessage::registerType(registrar); }

struct PredictionTypes : simtest::Types {
    PredictionTypes() : simtest::Types(&registerPredictions) {}
};

constexpr int32_t kStopStep = 120;

// Where a machine's own player really is at a step: walking a circle until
// kStopStep, then standing.
vec2 truePosition(int32_t player, int32_t step)
{
    const float angle = 0.02f * float(step < kStopStep ? step : kStopStep) + float(player);
    return {10.0f * float(player) + 4.0f * std::cos(angle), -20.0f + 4.0f * std::sin(angle)};
}

struct Side {
    CNetwork* network;
    CMovementPredictionService service;
    int32_t firstId;  // its own players: firstId .. firstId + 4
    int32_t otherId;  // the other machine's
    vec2 copies[5];   // its copies of the other machine's players
};

TEST(MovementPredictionTwoMachines, RemotePlayersConvergeWithinAQuantisationStep)
{
    lockstep::BasicPair<PredictionTypes> pair(true);
    Side sides[2] = {{pair.a.network, {}, 0, 5, {}}, {pair.b.network, {}, 5, 0, {}}};
    CMovementConfig config;
    config.teleportThreshold = 5.0f;
    config.impulseThreshold = 0.0f;
    config.convergenceSpeedThreshold = 3.0f;
    config.convergenceTime = 0.3f;
    config.minimumConvergenceTime = 0.1f;
    const float ahead = 0.1f;
    for (Side& side : sides)
        side.service.setPredictAhead(ahead);

    int32_t received = 0;
    for (int32_t step = 1; step <= 240; ++step) {
        const Time now = stepTime(step);
        for (Side& side : sides) {
            side.network->updateReceive(lockstep::kFrameSeconds, now);
            const int32_t before = side.service.count();
            side.service.receivePredictions(*side.network);
            received += side.service.count() - before;
            // What arrived is where the other machine's players were, to
            // within half a grid step.
            for (int32_t i = 0; step > 1 && i < 5; ++i) {
                const uint8_t id = uint8_t(side.otherId + i);
                const CMovementPrediction* entry = side.service.find(id);
                ASSERT_NE(entry, nullptr) << step;
                const int32_t madeAt = int32_t(entry->time.microseconds / lockstep::kFrame);
                const vec2 truth = truePosition(id, madeAt);
                ASSERT_NEAR(entry->position.x, truth.x, 0.0501f) << step;
                ASSERT_NEAR(entry->position.y, truth.y, 0.0501f) << step;
            }
            // The copies move towards what the other machine predicted.
            for (int32_t i = 0; i < 5; ++i) {
                const uint8_t id = uint8_t(side.otherId + i);
                const vec2 predicted = side.service.getPredictedPosition(id, now, side.copies[i]);
                const vec2 nudge =
                    CPredictionImpulseProcess::impulseFor(side.copies[i], predicted, 1.0f, lockstep::kFrameSeconds,
                                                          config);
                side.copies[i] = {side.copies[i].x + nudge.x, side.copies[i].y + nudge.y};
            }
            // Its own players: where they are and where they will be.
            side.service.beginFrame(now);
            for (int32_t i = 0; i < 5; ++i) {
                const int32_t player = side.firstId + i;
                const int32_t aheadSteps = int32_t(std::lround(ahead / lockstep::kFrameSeconds));
                side.service.recordPrediction(uint8_t(player), truePosition(player, step),
                                              truePosition(player, step + aheadSteps), false);
            }
            ASSERT_TRUE(side.service.sendPredictions(*side.network));
            side.network->updateSend(lockstep::kFrameSeconds);
        }
    }
    EXPECT_EQ(received, 10); // each side learnt of the other's five players once
    for (const Side& side : sides) {
        EXPECT_EQ(side.network->getError().errorCode, 0u);
        for (int32_t i = 0; i < 5; ++i) {
            const int32_t player = side.otherId + i;
            // Standing for two seconds: the copy has closed the gap to the
            // grid's resolution.
            const vec2 truth = truePosition(player, 240);
            EXPECT_NEAR(side.copies[i].x, truth.x, 0.1f) << player;
            EXPECT_NEAR(side.copies[i].y, truth.y, 0.1f) << player;
        }
    }
}

} // namespace
