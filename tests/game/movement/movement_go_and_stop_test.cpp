// One player end to end: idling, then a go-to command 10 m ahead that stops
// at its target. The movement states drive the leaning run controller (the
// Move unit) through their channel values, and the body channel's root
// motion moves the player; the start and the stop play plain clips that
// stand still. Checked: the states' order, where he ends, and that the
// controller writes its records every step.
#include "tests/game/movement/movement_controller_fixture.h"

#include "engine/core/text/paHash.h"
#include "game/movement/travel/CMoveToTarget.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class GoAndStop : public movetest::RunningScene {};

TEST_F(GoAndStop, APlayerWalksToHisTargetAndStopsThere)
{
    const vec2 target{0.0f, 10.0f};
    auto* go = new CMoveToTarget(target, vec2{0.0f, 0.0f}, vec2{0.0f, 1.0f});
    go->hold();
    go->hasStopAtTarget = go->stopAtTarget = true;
    intent() = CMovementIntent();
    intent().facing = {0, 1};

    std::vector<std::string> names;
    const double dt = 1.0 / 30.0;
    for (int32_t i = 0; i < 300; ++i) {
        const bool going = i >= 10;
        predicted = positions.at().position;
        const CMovementControllerStep c =
            stepOf(going ? static_cast<CMovementCommand*>(go) : command, going ? 8 : 7, dt);
        // Written every step: none of these survives it.
        stateContext.stateNameHash = 0;
        stateContext.animation.motionIndex = 99;
        desiredFacing = desiredVelocity = {NAN, NAN};
        idleSelection.clear();
        updateMovementController(controller, c);
        ASSERT_NE(current(), nullptr) << i;
        EXPECT_EQ(stateContext.stateNameHash, fnv1aHashLower(name().c_str())) << i;
        EXPECT_NE(stateContext.animation.motionIndex, 99) << i;
        EXPECT_FALSE(std::isnan(desiredFacing.x) || std::isnan(desiredVelocity.x)) << i;
        EXPECT_EQ(idleSelection.shouldIdle, name() == "Idling") << i;
        if (names.empty() || names.back() != name())
            names.push_back(name());
        current()->play(*animation, false);
        vec2 p{}, f{}, v{};
        bool valid = false;
        CBodyCommand* started = nullptr;
        CBlendCommand* blend = nullptr;
        animation->updateInstance(float(dt), now, &p, &f, &v, &valid, &started, &blend);
        if (started)
            started->drop();
        positions.at() = CPositionInfo{p, f};
        if (valid)
            velocities.at().velocity = v;
        now = Time{now.microseconds + 33333};
        if (going && name() == "Idling" && i > 40)
            break;
    }
    const std::vector<std::string> expected = {"Idling", "StartFace", "Moving", "Stopping", "Idling"};
    EXPECT_EQ(names, expected);
    EXPECT_LT(distance2(positions.at().position, target), 0.3f)
        << positions.at().position.x << ", " << positions.at().position.y;
    go->drop();
}

} // namespace
