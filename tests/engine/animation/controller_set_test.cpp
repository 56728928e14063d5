#include "engine/animation/commands/CBodyAnimationControllerSet.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/sets/CAnimationProvider.h"

#include <gtest/gtest.h>

namespace {

paString name(const char* text) { return paString::fromCString(text); }

TEST(ControllerSet, UnknownNamesGetTheDefaultAndASecondAddReplaces)
{
    CBodyAnimationControllerSet* set = new CBodyAnimationControllerSet();
    set->hold();
    CDefaultBodyAnimationController* first = new CDefaultBodyAnimationController();
    CDefaultBodyAnimationController* second = new CDefaultBodyAnimationController();
    EXPECT_EQ(set->getBodyAnimationController(name("walk")), set->getDefaultController());
    set->addBodyAnimationController(name("walk"), first);
    // One controller under two names; then the first name's is replaced.
    set->addBodyAnimationController(name("jog"), first);
    set->addBodyAnimationController(name("walk"), second);
    EXPECT_EQ(set->getBodyAnimationController(name("walk")), second);
    EXPECT_EQ(set->getBodyAnimationController(name("jog")), first);
    EXPECT_EQ(first->useCount(), 1);
    // Re-adding an entry's own controller keeps it alive.
    set->addBodyAnimationController(name("jog"), first);
    EXPECT_EQ(first->useCount(), 1);
    // Each controller is released as often as it was taken (ASan sees a
    // double release or a leak).
    set->drop();
}

TEST(ControllerSet, DefaultControllerRampsTowardsTheTargetRate)
{
    CDefaultBodyAnimationController& controller = *new CDefaultBodyAnimationController();
    controller.hold();
    CAnimationProvider provider;
    const struct {
        float target;
        int64_t targetTimeUs; // after the start; 0: none
        int64_t elapsedUs;
        float rate;
    } cases[] = {
        {2.0f, 1000000, 500000, 1.5f},  // halfway over a one-second span
        {2.0f, 0, 500000, 1.5f},        // no target time: a one-second span
        {2.0f, 1000000, 3000000, 2.0f}, // the ramp holds at its end
        {-1.0f, 1000000, 500000, 1.0f}, // no target: the base rate
    };
    for (const auto& c : cases) {
        CBodyCommandParams params;
        params.anim = name("missing");
        params.playrate = 1.0f;
        params.targetPlayRate = c.target;
        CBodyCommandChannels channels;
        channels.play.startTime = Time{5000000};
        params.targetTime = c.targetTimeUs ? Time{5000000 + c.targetTimeUs} : Time{-1};
        channels.play.lastUpdate = Time{5000000 + c.elapsedUs};
        controller.initCommand(params, channels, nullptr, 0);
        controller.updateAnimations(provider, params, params, channels, channels.play);
        EXPECT_NEAR(channels.play.playRate, c.rate, 1e-6f) << c.target << " " << c.elapsedUs;
        EXPECT_EQ(channels.play.contextCount, 1);
        EXPECT_EQ(channels.play.duration, 0.0f);
    }
    // "playrate" is the base rate, which setValue changes for a running command.
    CBodyCommandParams params;
    CBodyCommandChannels channels;
    controller.initCommand(params, channels, nullptr, 0);
    float* rate = controller.getValue(channels, name("playrate"));
    ASSERT_NE(rate, nullptr);
    *rate = 0.5f;
    controller.updateAnimations(provider, params, params, channels, channels.play);
    EXPECT_EQ(channels.play.playRate, 0.5f);
    EXPECT_EQ(controller.getValue(channels, name("speed")), nullptr);
    controller.drop();
}

} // namespace
