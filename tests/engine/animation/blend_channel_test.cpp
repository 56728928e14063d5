// The blend channel: starts, cross-fades, the queue's order by key, stops,
// the split advance with its blend-out, loops, unknown clips and a full
// queue; and the blend command's own queries.
#include "engine/animation/channels/CBlendAnimationChannel.h"
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/support/fake_blob_source.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

using animtest::clip;

// Drives one CBlendAnimationChannel on a hand-kept clock, over a set of three clips loaded from
// memory. A test makes commands with command(), hands them to the channel with execute() or
// queue(), and moves time with step(). Nothing starts until the channel is updated, so results are
// read from the commands' own state, weight and time after a step. The fixture holds a reference
// to each command it makes, which keeps them readable after the channel has finished with them.
class BlendChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        loader.setObjectFactory(&CAnimationSet::create);
        animblob::Clip looped = clip("loop", 0.5f);
        looped.metadata.loopCount = 1;
        source.add("set", {animblob::writeSet(animtest::set({clip("wave", 1.0f), clip("nod", 2.0f), looped})), {}, 0});
        set = static_cast<CAnimationSet*>(loader.load("set"));
        // The set is not ready when load() returns. Updating the loader finishes it, and the clips
        // are needed before the set goes to the provider.
        while (!set->isLoaded())
            loader.update();
        provider.addAnimationSet(set);
        // The same name that command() puts in jointClass, so the commands find their joints.
        classes.registerJointClass(set, "arm");
        channel = std::make_unique<CBlendAnimationChannel>(&provider, &classes);
    }
    void TearDown() override
    {
        // The channel was built on pointers to the provider and the joint classes and may still
        // refer to commands, so it goes first. The set leaves the provider before it is unloaded.
        channel.reset();
        for (CBlendCommand* c : made)
            c->drop();
        provider.removeAnimationSet(set);
        loader.unload(set);
    }
    // blendIn counts frames of 1/30 s, so the default of 6 is 0.2 s.
    CBlendCommand* command(const char* name, int8_t blendIn = 6)
    {
        CBlendCommand* c = new CBlendCommand(paString::fromCString(name));
        c->hold();
        c->params.time = blendIn;
        c->params.jointClass.assign(paString::fromCString("arm"));
        made.push_back(c);
        return c;
    }
    // Advances by dt from the channel's own clock.
    void step(float dt, CBlendCommand** started = nullptr)
    {
        // The channel gets the time at which the step begins. The clock moves on only afterwards,
        // so the step covers now to now + dt.
        channel->update(dt, now, nullptr, started, nullptr);
        Time advance;
        ASSERT_TRUE(Time::fromSecondsChecked(dt, &advance));
        now = Time::add(now, advance);
    }

    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"blend channel test"};
    CAnimationManager loader{&source, &notifier};
    CAnimationSet* set = nullptr;
    CAnimationProvider provider;
    CJointClassSet classes;
    std::unique_ptr<CBlendAnimationChannel> channel;
    std::vector<CBlendCommand*> made;
    Time now{1000000};
};

TEST_F(BlendChannel, AfterAResetAStartIsAtFullWeightAtOnce)
{
    CBlendCommand* first = command("wave");
    CBlendCommand* second = command("nod");
    step(0.1f);
    channel->execute(first);
    step(0.1f);
    channel->reset();
    EXPECT_EQ(first->state, kBlendCommand_Finished);
    channel->execute(first);
    // Both commands start in the one update below, which has a dt of 0. With a 0.2 s blend-in the
    // second would normally still be at weight 0, so a weight of 1 can only come from the reset.
    channel->execute(second);
    const CJointClass* joint = nullptr;
    channel->update(0.0f, now, &joint, nullptr, nullptr);
    EXPECT_EQ(second->weight, 1.0f);
    EXPECT_EQ(first->state, kBlendCommand_Finished) << "faded to 0 at once";
    EXPECT_EQ(channel->getOutput()->getWeight(channel->getPrimaryIndex()), 1.0f);
    EXPECT_EQ(channel->getOutput()->getWeight(1 - channel->getPrimaryIndex()), 0.0f);
    ASSERT_NE(joint, nullptr);
    EXPECT_STREQ(joint->name.c_str(), "arm");
}

TEST_F(BlendChannel, BlendInAndBlendOutTimesOfZero)
{
    CBlendCommand* playing = command("nod");
    channel->execute(playing);
    step(0.1f);
    CBlendCommand* cut = command("wave", 0);
    cut->params.blendoutTime = 0;
    channel->execute(cut);
    step(0.0f);
    EXPECT_EQ(cut->weight, 1.0f) << "time 0 cuts in";
    EXPECT_EQ(playing->state, kBlendCommand_Finished);
    // This reaches 0.99 s of the 1 s clip. With a blend-out of 6 frames the weight would have been
    // falling since 0.8 s. The next step passes the end and finishes the command.
    step(0.99f);
    EXPECT_EQ(cut->weight, 1.0f) << "blendoutTime 0 plays at full weight to the end";
    EXPECT_TRUE(cut->isPlaying());
    step(0.02f);
    EXPECT_TRUE(cut->isFinished());
}

TEST_F(BlendChannel, QueuedCommandsRunInOrderAndExecuteWaitsBehindThem)
{
    CBlendCommand* a = command("wave");
    CBlendCommand* b = command("wave");
    CBlendCommand* c = command("nod");
    channel->queue(a);
    channel->queue(b);
    channel->execute(c);
    CBlendCommand* started = nullptr;
    step(0.1f, &started);
    EXPECT_EQ(started, a);
    EXPECT_TRUE(a->isPlaying());
    EXPECT_EQ(b->state, kBlendCommand_Submitted);
    EXPECT_EQ(c->state, kBlendCommand_Submitted) << "behind b";
    // b is due at a's end less b's blend-in: 1 - 0.2 s after a began.
    step(0.6f, &started);
    EXPECT_EQ(b->state, kBlendCommand_Submitted);
    // The steps add up to 0.9 s, past b's due time of 0.8 s, where the step before stopped at 0.7
    // s. Of the two commands that start in this update, the last one is reported.
    step(0.2f, &started);
    // c starts at the same instant as b and takes the lighter slot, b's.
    EXPECT_TRUE(c->isPlaying()) << "c started right behind b";
    EXPECT_TRUE(b->isFinished()) << "b started, then c took its slot";
    EXPECT_TRUE(a->isPlaying()) << "a blends out";
    EXPECT_EQ(started, c);
    started->drop();
}

TEST_F(BlendChannel, AStopBehindAQueuedCommandAppliesRightAfterItStarts)
{
    CBlendCommand* first = command("nod");
    channel->execute(first);
    step(0.1f);
    CBlendCommand* next = command("wave");
    channel->queue(next);
    channel->stop(-1);
    step(0.1f);
    EXPECT_EQ(next->state, kBlendCommand_Submitted);
    EXPECT_NE(channel->getActivePrimary(), nullptr);
    CBlendCommand* started = nullptr;
    // next is due at 2 - 0.2 = 1.8 s and this step runs from 0.2 to 2.0 s, so the queued start and
    // the stop behind it are both handled inside one update.
    step(1.8f, &started);
    EXPECT_EQ(started, nullptr) << "the stop came last";
    EXPECT_TRUE(next->isFinished()) << "stopped at weight 0 right after it started";
    EXPECT_TRUE(first->isPlaying());
    EXPECT_LT(first->weightRate, 0.0f) << "fading out";
    EXPECT_EQ(channel->getActivePrimary(), nullptr);
}

TEST_F(BlendChannel, TimeUntilAFrameIsNegativeOnceItHasPassed)
{
    CBlendCommand* c = command("nod");
    EXPECT_EQ(c->getTimeUntilAnimFrame(3), FLT_MAX);
    channel->execute(c);
    step(0.5f);
    // Frames count at 30 a second: frame 30 is at 1.0 s, 0.5 s ahead of the clip time, while frame
    // 6 is at 0.2 s and already past. At play rate 0 no frame is ever reached, so even a passed
    // one gives FLT_MAX.
    EXPECT_NEAR(c->getTimeUntilAnimFrame(30), 0.5f, 1e-5f);
    EXPECT_LT(c->getTimeUntilAnimFrame(6), 0.0f);
    c->params.playrate = 0.0f;
    EXPECT_EQ(c->getTimeUntilAnimFrame(6), FLT_MAX);
}

TEST_F(BlendChannel, LoopsUnknownClipsAndAFullQueue)
{
    CBlendCommand* looped = command("loop");
    looped->params.looping = 1;
    channel->execute(looped);
    step(0.3f);
    EXPECT_TRUE(looped->isPlaying());
    step(1.2f);
    EXPECT_TRUE(looped->isFinished()) << "carried past its end by more than a duration";

    CBlendCommand* unknown = command("nothing");
    channel->execute(unknown);
    step(0.1f);
    EXPECT_TRUE(unknown->isFinished());
    EXPECT_EQ(unknown->handle, -1);
    EXPECT_EQ(unknown->duration, 0.0f);

    std::vector<CBlendCommand*> later;
    for (int32_t i = 0; i < CBlendAnimationChannel::kQueueCapacity + 1; ++i) {
        CBlendCommand* c = command("wave");
        // Starting ten seconds ahead keeps every command in the queue. They all share one start
        // time, so none displaces another and the count can reach the capacity.
        c->params.startTime = Time{now.microseconds + 10000000};
        channel->execute(c);
        later.push_back(c);
    }
    EXPECT_EQ(channel->getQueueCount(), CBlendAnimationChannel::kQueueCapacity);
    EXPECT_EQ(later.back()->state, kBlendCommand_Submitted) << "dropped, still submitted";
}

TEST_F(BlendChannel, ABlendOutInsideAStepIsSplitExactly)
{
    for (float rate : {0.5f, 1.0f, 3.0f}) {
        // After a reset the next start is at full weight at once, which the assertion before the
        // second step relies on.
        channel->reset();
        CBlendCommand* c = command("wave");
        c->params.playrate = rate;
        channel->execute(c);
        step(0.7f / rate);
        ASSERT_NEAR(c->time, 0.7f, 1e-5f);
        ASSERT_EQ(c->weight, 1.0f);
        // The blend-out begins at 0.8 (6 frames before the end), mid-step.
        step(0.15f / rate);
        // The blend-out is placed in clip time but fades in real time. At rate 0.5 the clip time
        // from 0.8 to 0.85 takes 0.1 s, so the weight is 1 - 0.1 / 0.2 = 0.5; at rate 1 it is
        // 0.75. Fading over the whole step would give a lower weight.
        const float past = 0.05f / rate;
        EXPECT_NEAR(c->time, 0.85f, 1e-5f) << rate;
        EXPECT_NEAR(c->weight, 1.0f - past / 0.2f, 1e-4f) << rate;
        EXPECT_NEAR(c->weightRate, -1.0f / 0.2f, 1e-3f) << rate;
    }
}

} // namespace
