// The body channel: scheduling by start time and queue, blend-ins, steps,
// loops and ends, the output nodes, rate synchronisation, foot-fall starts,
// capacity, clips that never advance; root motion, targets and prediction;
// the cross-fade nodes' replicated state; a seeded many-channel run whose
// hash must not depend on anything but its inputs.
#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/commands/CTransitionTable.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/core/serial/paByteStream.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/support/fake_blob_source.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using animtest::clip;

// A controller whose command plays its clip of the provider (or a clip-less
// duration), moving the root forward at `speed` m/s of clip time along the
// pose direction.
class ChannelTestController final : public CBodyAnimationController {
public:
    // Reports the base controller's class info, so to anything that asks for its class this is an
    // ordinary body controller.
    const paLuaClassInfo* getClassInfo() const override { return &g_CBodyAnimationControllerClassInfo; }
    void initCommand(CBodyCommandParams&, CBodyCommandChannels&, lua_State*, int) override {}
    // Fills one context with the command's clip at full weight. The clip is looked up on each
    // call, so a name the provider does not know still gives a playable command of 1 s, unless the
    // test has set a duration.
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams&,
                          CBodyCommandChannels&, CBodyCommandPlayState& play) override
    {
        const int32_t handle = provider.getAnimationHandle(params.anim.c_str());
        const CAnimation* c = provider.getAnimationByHandle(handle);
        play.contextHandles[0] = handle;
        play.contextWeights[0] = 1.0f;
        play.contextCount = 1;
        play.duration = duration >= 0.0f ? duration : c ? c->getDuration() : 1.0f;
        play.motionScale = 1.0f;
        play.playRate = params.playrate;
    }
    void advance(float, CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&) override {}
    // from and to are fractions of a cycle, so multiplying by the duration gives clip seconds and
    // by speed gives metres. From 0.2 to 0.3 of a 10 s cycle at 1.5 m/s is 1.5 m. The play rate is
    // left out because it is already in how far the fraction moved.
    vec2 getMotion(CAnimationProvider&, const char*, float from, float to, const CBodyCommandParams&,
                   const CBodyCommandChannels& channels, const CBodyCommandPlayState& play) override
    {
        const float metres = (to - from) * play.duration * speed;
        return channels.poseDirection * metres;
    }
    // By default the velocity is worked out from speed and play rate alone, whatever the root did.
    // With copiesRootVelocity it is what the channel measured, so it then depends on the channel
    // having set rootVelocity earlier in the same step.
    void updateVelocity(CBodyCommandParams&, CBodyCommandChannels& channels, CBodyCommandPlayState& play) override
    {
        play.velocity = copiesRootVelocity ? play.rootVelocity : channels.poseDirection * (speed * play.playRate);
    }
    void updateControllerVector(CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&, vec2*) override {}

    float duration = -1.0f; // < 0: the clip's
    float speed = 0.0f;
    bool copiesRootVelocity = false; // as the default controller does
};

// Runs one channel over a set of four clips on a hand-kept clock. Each command gets a test
// controller of its own, so duration and speed can differ between commands that play the same
// clip. step() evaluates one frame and leaves the root's position, direction and velocity in the
// fixture's members, while everything else is read from the channel or the command.
class BodyChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        loader.setObjectFactory(&CAnimationSet::create);
        animblob::Clip turned = clip("turn", 1.0f);
        turned.metadata.driveRotation = true;
        // The root turned +90 degrees about the vertical axis throughout.
        animblob::Channel rot;
        rot.node = "root";
        rot.kind = animblob::Rotation;
        rot.format = 16;
        // A quaternion holds half the angle: for 90 degrees the sine and cosine of 45 degrees are
        // both the square root of 0.5, which go into the y and w parts below.
        const float h = std::sqrt(0.5f);
        for (uint16_t k = 0; k < turned.keyCount; ++k)
            rot.values.push_back({0, h, 0, h});
        turned.channels.push_back(rot);
        animblob::Clip stride = clip("stride", 1.0f);
        // The only clip that opts in to foot-fall matching, so commands for the others start
        // without it.
        stride.metadata.footFallMatching = true;
        source.add("set", {animblob::writeSet(animtest::set({clip("idle", 2.0f), clip("walk", 1.0f), turned, stride})),
                           {}, 0});
        set = static_cast<CAnimationSet*>(loader.load("set"));
        while (!set->isLoaded())
            loader.update();
        provider.addAnimationSet(set);
        channel = std::make_unique<CBodyAnimationChannel>(&provider, "root");
    }
    void TearDown() override
    {
        // The channel is released before the commands and controllers it may still point at, and
        // the set leaves the provider before it is unloaded.
        channel.reset();
        for (CBodyCommand* c : made)
            c->drop();
        for (ChannelTestController* c : controllers)
            c->drop();
        provider.removeAnimationSet(set);
        loader.unload(set);
    }
    // A negative duration leaves the length to the clip. The command and its controller are both
    // held here, so a test can still read them once the channel has finished the command. The
    // newest controller is always controllers.back().
    CBodyCommand* command(const char* name, float duration = -1.0f, float speed = 0.0f)
    {
        ChannelTestController* controller = new ChannelTestController();
        controller->hold();
        controller->duration = duration;
        controller->speed = speed;
        controllers.push_back(controller);
        CBodyCommand* c = new CBodyCommand(paString::fromCString(name), controller);
        c->hold();
        made.push_back(c);
        return c;
    }
    void step(float dt, CBodyCommand** started = nullptr)
    {
        channel->evaluate(dt, now, &position, &direction, &velocity, &velocityValid, started, nullptr, nullptr);
        // The clock keeps whole microseconds and cuts off the rest, so a frame of 1/30 s moves it
        // by 33333. Limits elsewhere that allow for one frame use 33334 for this reason.
        now = Time::add(now, Time{int64_t(double(dt) * 1000000.0)});
    }
    int32_t slotOf(const CBodyCommand* c) const
    {
        for (int32_t i = 0; i < channel->getSlotCount(); ++i)
            if (channel->getSlotCommand(i) == c)
                return i;
        return -1;
    }
    // Finds the output block a command plays in. Blocks are the inputs of the network node and are
    // looked up apart from the slots, so a test must not assume that slot and block numbers agree.
    // It gives -1 for a command that has no block.
    int32_t blockOf(const CBodyCommand* c) const
    {
        for (int32_t b = 0; b < 4; ++b)
            if (channel->getBlockCommand(b) == c)
                return b;
        return -1;
    }

    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"body channel test"};
    CAnimationManager loader{&source, &notifier};
    CAnimationSet* set = nullptr;
    CAnimationProvider provider;
    std::unique_ptr<CBodyAnimationChannel> channel;
    std::vector<CBodyCommand*> made;
    std::vector<ChannelTestController*> controllers;
    Time now{1000000};
    vec2 position{0, 0}, direction{0, 1}, velocity{0, 0};
    bool velocityValid = false;
};

TEST_F(BodyChannel, APlayOnAnEmptyChannelStartsAtNowWithDepth0AndNoBlend)
{
    CBodyCommand* a = command("idle");
    ASSERT_TRUE(channel->playCommand(a));
    EXPECT_EQ(a->state, kBodyCommand_Queued);
    CBodyCommand* started = nullptr;
    // Kept before the step, because step() moves the clock on and the command must start at the
    // frame's beginning.
    const Time start = now;
    step(1.0f / 30.0f, &started);
    EXPECT_EQ(started, a);
    ASSERT_EQ(channel->getSlotCount(), 1);
    EXPECT_EQ(channel->getSlotDepth(0), 0);
    EXPECT_EQ(channel->getSlotBlend(0), nullptr);
    EXPECT_EQ(a->channels.play.startTime, start);
    EXPECT_EQ(a->state, kBodyCommand_Playing);
    const int32_t b = blockOf(a);
    ASSERT_GE(b, 0);
    EXPECT_EQ(channel->getNetworkNode()->getWeight(b), 1.0f);
    EXPECT_EQ(channel->getNetworkNode()->getPriority(b), 0);
    EXPECT_EQ(channel->getSampler(b, 0).handle, provider.getAnimationHandle("idle"));
    // The command starts and advances in the same frame, so its clip is already one frame in.
    EXPECT_NEAR(channel->getSampler(b, 0).time, 1.0f / 30.0f, 1e-4f);
    // The started command comes back with a reference for the caller, given up here. The fixture's
    // own reference is dropped in TearDown.
    started->drop();
}

TEST_F(BodyChannel, AQueuedCommandStartsItsBlendTimeBeforeTheCurrentEnds)
{
    CBodyCommand* a = command("idle"); // 2 s, single cycle, no loop
    a->params.looping = 0;
    a->params.loopCount = 1;
    channel->playCommand(a);
    // Ten steps of 0.1 s reach the middle of the 2 s clip. One second is left, and the 0.2 s blend
    // makes the next command due 0.8 s from here.
    for (int i = 0; i < 10; ++i)
        step(0.1f);
    ASSERT_NEAR(a->channels.play.fraction, 0.5f, 1e-5f);
    CBodyCommand* b = command("walk");
    const Time cursor = now;
    channel->queueCommand(b);
    // The default transition: 6 frames of 1/30 s, so B is due 0.8 s on.
    const Time due = Time::add(cursor, Time{800000});
    while (b->state == kBodyCommand_Queued) {
        const Time frameStart = now;
        step(1.0f / 30.0f);
        if (b->state != kBodyCommand_Queued) {
            // A start may fall anywhere inside the frame that contains its due time, so the checks
            // allow one frame to either side and a microsecond for rounding.
            EXPECT_LE(b->channels.play.startTime.microseconds, due.microseconds + 1);
            EXPECT_GE(frameStart.microseconds + 33334, due.microseconds) << "started in the frame holding its time";
            EXPECT_LE(frameStart.microseconds, due.microseconds + 33334);
        }
        // Ends the loop with a failure after two seconds of test time if the command never starts.
        ASSERT_LT(now.microseconds, cursor.microseconds + 2000000);
    }
    const CBodyBlendIn* blend = channel->getCurrentBlend();
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(Time::subtract(blend->end, blend->start).microseconds, 200000);
    // The weight follows the curve 3t² - 2t³ and not a straight line. Half-way gives 0.5 either
    // way, so the quarter point is checked too: 3 × 0.0625 - 2 × 0.015625 = 0.15625, where a line
    // would give 0.25.
    const Time middle = Time::add(blend->start, Time{100000});
    EXPECT_FLOAT_EQ(CBodyAnimationChannel::getBlendWeight(blend, middle), 0.5f);
    EXPECT_NEAR(CBodyAnimationChannel::getBlendWeight(blend, Time::add(blend->start, Time{50000})), 0.15625f, 1e-6f);
    EXPECT_EQ(channel->getSlotDepth(1), 1);
}

TEST_F(BodyChannel, ACommandAtTCancelsLaterOnesButNotOneAtT)
{
    CBodyCommand* atFive = command("idle");
    CBodyCommand* atSix = command("walk");
    CBodyCommand* alsoFive = command("turn");
    atFive->params.startTime = Time::add(now, Time{5000000});
    atSix->params.startTime = Time::add(now, Time{6000000});
    alsoFive->params.startTime = atFive->params.startTime;
    channel->playCommand(atFive);
    channel->playCommand(atSix);
    // Played commands wait in a pending list until the channel is evaluated, so the queue count is
    // read only after a step. The 6 s command came after the 5 s one and did not cancel it, which
    // leaves two.
    step(0.01f);
    EXPECT_EQ(channel->getQueueCount(), 2);
    channel->playCommand(alsoFive);
    step(0.01f);
    // Still two, but not the same two: the new command at 5 s took out the one at 6 s and left its
    // equal in place. The states below tell this apart from nothing having happened.
    EXPECT_EQ(channel->getQueueCount(), 2);
    EXPECT_EQ(atSix->state, kBodyCommand_Finished);
    EXPECT_EQ(atFive->state, kBodyCommand_Queued);
    EXPECT_EQ(alsoFive->state, kBodyCommand_Queued);
}

TEST_F(BodyChannel, AFifthStartFinishesTheOldest)
{
    std::vector<CBodyCommand*> cs;
    for (int i = 0; i < 5; ++i) {
        CBodyCommand* c = command("idle", 10.0f);
        // A hundred frames are more than 3 s, while the whole test lasts a quarter of a second. No
        // blend can finish and free a slot, so only the lack of room can end a command.
        c->params.time = 100; // long blends keep every slot
        c->params.looping = 0;
        cs.push_back(c);
        channel->playCommand(c);
        step(0.05f);
    }
    EXPECT_EQ(cs[0]->state, kBodyCommand_Finished);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(cs[i]->state, kBodyCommand_BlendingOut) << i;
    EXPECT_EQ(cs[4]->state, kBodyCommand_Playing);
    EXPECT_EQ(channel->getSlotCount(), 4);
    // Priorities follow depth: older commands lie under newer ones.
    for (int i = 1; i < 5; ++i) {
        const int32_t b = blockOf(cs[i]);
        ASSERT_GE(b, 0);
        EXPECT_EQ(channel->getNetworkNode()->getPriority(b), i) << i;
    }
}

TEST_F(BodyChannel, AStepEndsWhereABlendEnds)
{
    CBodyCommand* a = command("idle", 10.0f);
    channel->playCommand(a);
    step(0.1f);
    CBodyCommand* b = command("walk", 10.0f);
    // Four frames of 0.01 s make a blend of 0.04 s. It ends inside the 0.1 s frame, which is
    // therefore cut into a step of 0.04 and one of 0.06.
    b->params.frameTime = 0.01f;
    b->params.time = 4;
    channel->playCommand(b);
    step(0.1f);
    EXPECT_EQ(channel->getLastStepCount(), 2);
    EXPECT_EQ(channel->getSlotCount(), 1) << "the finished blend hides the older command";
    EXPECT_EQ(a->state, kBodyCommand_Finished);
}

TEST_F(BodyChannel, LoopingWrapsAndASingleCycleStopsAndFinishes)
{
    struct Case {
        uint8_t looping;
        float fraction;
        CBodyCommandState state;
    };
    for (const Case& k : {Case{1, 0.0f, kBodyCommand_Playing}, Case{0, 1.0f, kBodyCommand_Finished}}) {
        channel->resetInPlace();
        CBodyCommand* c = command("walk");
        c->params.looping = k.looping;
        c->params.loopCount = 1;
        channel->playCommand(c);
        for (int i = 0; i < 10; ++i)
            step(0.1f);
        // Compared exactly, although ten steps of 0.1 do not add up to 1 in floating point. The
        // channel has to land on the cycle's end itself: a loop then reads 0 and a single cycle
        // stays at 1, and both count one loop played.
        EXPECT_EQ(c->channels.play.fraction, k.fraction) << int(k.looping);
        EXPECT_EQ(c->state, k.state) << int(k.looping);
        EXPECT_EQ(c->channels.play.loopsPlayed, 1);
    }
}

TEST_F(BodyChannel, WithNoCommandTheBindPosePlaysAtFullWeight)
{
    channel->setBindPose(provider.getAnimationHandle("idle"));
    step(0.1f);
    EXPECT_EQ(channel->getSampler(0, 0).handle, provider.getAnimationHandle("idle"));
    // The bind pose is held at time 0 and does not advance with the step.
    EXPECT_EQ(channel->getSampler(0, 0).time, 0.0f);
    EXPECT_EQ(channel->getBlockNode(0).getWeight(0), 1.0f);
    EXPECT_EQ(channel->getNetworkNode()->getWeight(0), 1.0f);
    EXPECT_EQ(channel->getSampler(0, 1).handle, -1);
}

TEST_F(BodyChannel, ADtOf0ReportsNoVelocity)
{
    channel->playCommand(command("walk", 1.0f, 2.0f));
    step(0.1f);
    EXPECT_TRUE(velocityValid);
    // A velocity is distance over time, which has no value for a step of no length. The flag drops
    // so that a caller does not take the figure as current.
    step(0.0f);
    EXPECT_FALSE(velocityValid);
}

TEST_F(BodyChannel, SynchRunsTheNewAtTheOldCycleSpeedAndStartsInPhase)
{
    CTransitionTable table;
    // Thirty frames make a blend of one second, which the later steps walk from one end to the
    // other.
    ASSERT_TRUE(table.addTransition("default", "default", 30, kTransition_Synch));
    channel->setTransitionTable(&table);
    CBodyCommand* a = command("walk", 1.0f); // 1 s cycle
    a->params.loopCount = 1;
    channel->playCommand(a);
    step(0.25f);
    CBodyCommand* b = command("idle", 2.0f); // 2 s cycle
    b->params.loopCount = 1;
    channel->playCommand(b);
    // A very short step starts B while the blend has hardly moved, so the rates read below are
    // those at its beginning. B's 2 s cycle has to run at rate 2 to keep up with A's 1 s cycle,
    // and starts at the quarter that A has reached.
    step(0.0001f);
    EXPECT_NEAR(b->channels.play.startFraction, 0.25f, 1e-3f) << "B starts at A's phase";
    EXPECT_NEAR(b->channels.play.playRate, 2.0f, 1e-2f) << "at the start B runs at A's cycle speed";
    EXPECT_NEAR(a->channels.play.playRate, 1.0f, 1e-2f);
    // The three steps since B was played add up to one second, the length of the blend. By then B
    // sets the pace, and A's 1 s cycle runs at 0.5 to last as long as B's 2 s.
    step(0.9999f - 0.0001f);
    step(0.0001f);
    EXPECT_NEAR(a->channels.play.playRate, 0.5f, 1e-2f) << "at the end A runs at B's";
    // The table is a local and the channel belongs to the fixture, which outlives it. The channel
    // has to let go of it before this function returns.
    channel->setTransitionTable(nullptr);
}

TEST_F(BodyChannel, AFootFallMatchedStartContinuesTheSameClipsStride)
{
    CBodyCommand* a = command("stride");
    a->params.loopCount = 1;
    channel->playCommand(a);
    step(0.3f);
    CBodyCommand* b = command("stride");
    channel->playCommand(b);
    // A step of no length lets the command start at the phase that the playing one has reached,
    // before time moves on. The short step after it barely shifts the phase, which the tolerance
    // of 0.002 covers.
    step(0.0f);
    step(0.001f);
    EXPECT_TRUE(b->wasFootFallMatched());
    EXPECT_NEAR(b->channels.play.startFraction, 0.3f, 2e-3f);
    b->params.disableFootFallMatching = 1;
}

TEST_F(BodyChannel, AQueuedCommandBehindAnUnboundedOneStartsAtTheCursor)
{
    CBodyCommand* a = command("walk", 1.0f);
    a->params.loopCount = 2; // several cycles: no known end
    channel->playCommand(a);
    step(0.1f);
    CBodyCommand* b = command("idle");
    channel->queueCommand(b);
    // Without a known end there is no moment to start a blend ahead of. The queued command must
    // not wait for ever, so it starts at the beginning of the next frame, which is the time noted
    // here.
    const Time cursor = now;
    step(0.1f);
    EXPECT_EQ(b->state, kBodyCommand_Playing);
    EXPECT_EQ(b->channels.play.startTime, cursor);
}

TEST_F(BodyChannel, A33rdPendingCommandIsRefused)
{
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(channel->queueCommand(command("idle"))) << i;
    CBodyCommand* extra = command("idle");
    // The list holds 32. A refused command is marked finished as well as reported by the return
    // value, so code that only watches the state does not wait for a start that will never come.
    EXPECT_FALSE(channel->queueCommand(extra));
    EXPECT_EQ(extra->state, kBodyCommand_Finished);
    EXPECT_EQ(channel->getPendingCount(), 32);
    step(0.1f);
}

TEST_F(BodyChannel, CommandsThatNeverAdvanceDoNotHang)
{
    struct Case {
        float duration;
        float rate;
    };
    // The cases are a cycle of no length, one far shorter than a microsecond, a rate that runs
    // through a huge number of cycles in a frame, and a standstill. The last duration is negative
    // zero, which still passes the controller's test for >= 0, so it is used as a length of zero
    // and does not fall back to the clip's own.
    for (const Case& k : {Case{0.0f, 1.0f}, Case{1e-7f, 1.0f}, Case{1.0f, 1e9f}, Case{-1.0f * 0.0f, 0.0f}}) {
        channel->resetInPlace();
        CBodyCommand* c = command("walk", k.duration, 1.0f);
        c->params.loopCount = 1;
        c->params.playrate = k.rate;
        channel->playCommand(c);
        for (int i = 0; i < 3; ++i)
            step(0.1f);
        // A frame is normally cut where a cycle ends. Here that would mean steps that cover no
        // time, or a vast number of them, so the count is what shows that the loop got out.
        EXPECT_LE(channel->getLastStepCount(), 2) << k.duration << " " << k.rate;
        EXPECT_TRUE(std::isfinite(c->channels.play.fraction));
        EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y));
    }
}

TEST_F(BodyChannel, NonFiniteParametersNeverReachTheRoot)
{
    const float nan = std::nanf("");
    channel->reset({1, 2}, {0, 1});
    CBodyCommand* c = command("walk", 1.0f, 1.0f);
    // NaN fails every comparison, so a simple range check can let it through. Once added to the
    // root it would stay there in each later frame, so the checks cover position, direction,
    // velocity and the play fraction.
    c->params.playrate = nan;
    c->params.poseOffset = {nan, 0};
    c->params.targetPos = {nan, nan};
    // The target time falls inside the four steps of 0.05 s, so the frames before, at and after
    // the target all meet the bad values.
    c->params.targetTime = Time::add(now, Time{100000});
    channel->playCommand(c);
    for (int i = 0; i < 4; ++i)
        step(0.05f);
    EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y));
    EXPECT_TRUE(std::isfinite(direction.x) && std::isfinite(direction.y));
    EXPECT_TRUE(std::isfinite(velocity.x) && std::isfinite(velocity.y));
    EXPECT_TRUE(std::isfinite(c->channels.play.fraction));
}

TEST_F(BodyChannel, AFrameTakesAtMost256Steps)
{
    // 2 ms cycles, looping: a 1 s frame would be 500 steps.
    CBodyCommand* c = command("walk", 0.002f, 1.0f);
    c->params.loopCount = 1;
    channel->playCommand(c);
    step(1.0f);
    // The step limit has to stop the frame, because the cycle ends alone would cut it about 500
    // times.
    EXPECT_EQ(channel->getLastStepCount(), CBodyAnimationChannel::kMaxSteps);
}

TEST_F(BodyChannel, DebugViewsNameThePlayingClipsBlockByBlock)
{
    CBodyCommand* a = command("walk");
    channel->playCommand(a);
    step(0.5f);
    char text[256];
    channel->dumpDebug(text, sizeof text);
    char expected[64];
    std::snprintf(expected, sizeof expected, "[walk]\n   [%d]: 1.000000\n\n\n", provider.getAnimationHandle("walk"));
    EXPECT_STREQ(text, expected);
    char tiny[8];
    channel->dumpDebug(tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 7u) << "truncated, terminated";

    const int32_t b = blockOf(a);
    CBodyNodesDebug nodes;
    channel->fillNodesDebug(&nodes);
    EXPECT_STREQ(nodes.blocks[b].clipName, "walk");
    EXPECT_EQ(nodes.blocks[b].slotWeight, 1.0f);
    EXPECT_NEAR(nodes.blocks[b].time[0], 0.5f, 1e-5f);

    CBodyJointSamples samples;
    channel->sampleJoint("root", &samples);
    // The samples lie in one flat array, three for each block, so this is the first sample of the
    // command's block and k + 1 the unused one beside it.
    const int32_t k = b * 3;
    EXPECT_EQ(samples.handle[k], provider.getAnimationHandle("walk"));
    // Half a second at 30 keys a second is key 15, and 15 × 0.1 = 1.5. The unused sample keeps a
    // scale of 1, which leaves a joint as it is where 0 would collapse it.
    EXPECT_NEAR(samples.translation[k].x, 1.5f, 1e-3f) << "the fixture's root moves 0.1 a key";
    EXPECT_EQ(samples.handle[k + 1], -1);
    EXPECT_EQ(samples.scale[k + 1].x, 1.0f);
}

// Root motion.

TEST_F(BodyChannel, HeadingIsTheClipsRootRotation)
{
    CBodyCommand* plain = command("turn");
    channel->playCommand(plain);
    step(0.01f);
    vec2 h = channel->getHeading(plain, 0.5f);
    // The clip's own metadata asks for rotation drive, yet the heading stays at the pose direction
    // until the command sets animDriveRotation.
    EXPECT_EQ(h.x, 0.0f);
    EXPECT_EQ(h.y, 1.0f);
    plain->params.animDriveRotation = 1;
    h = channel->getHeading(plain, 0.5f);
    // The clip turns the root 90 degrees about the vertical axis, which takes the forward
    // direction (0, 1) to (1, 0).
    EXPECT_NEAR(h.x, 1.0f, 1e-4f);
    EXPECT_NEAR(h.y, 0.0f, 1e-4f);
}

TEST_F(BodyChannel, AFirstCommandTakesTheChannelsPositionAndDirection)
{
    channel->reset({3, 4}, {1, 0});
    CBodyCommand* c = command("walk");
    channel->playCommand(c);
    step(0.01f);
    // Speed is 0 here, so the step does not move the root and the values can be compared exactly.
    EXPECT_EQ(c->channels.posePosition, (vec2{3, 4}));
    EXPECT_EQ(c->channels.poseDirection, (vec2{1, 0}));
    EXPECT_EQ(direction, (vec2{1, 0}));
}

TEST_F(BodyChannel, APreviousTargetFacingWithin45DegreesIsInherited)
{
    struct Case {
        vec2 facing;
        bool inherited;
    };
    // Five degrees to each side of the 45 degree limit. The angles are measured from the reset
    // direction (0, 1), so the sine goes into x and the cosine into y.
    const float c40 = std::cos(40.0f * 3.14159265f / 180.0f), s40 = std::sin(40.0f * 3.14159265f / 180.0f);
    const float c50 = std::cos(50.0f * 3.14159265f / 180.0f), s50 = std::sin(50.0f * 3.14159265f / 180.0f);
    for (const Case& k : {Case{{s40, c40}, true}, Case{{s50, c50}, false}}) {
        channel->reset({0, 0}, {0, 1});
        CBodyCommand* a = command("idle", 10.0f);
        a->params.targetFacing = k.facing;
        // The target lies far ahead, so when b starts the first command has not reached its facing
        // and the two possible results differ.
        a->params.targetTime = Time::add(now, Time{5000000});
        channel->playCommand(a);
        step(0.01f);
        // Read before b starts, as this is the facing b must take over when the target's is too
        // far off.
        const vec2 aFacing = a->channels.play.facing;
        CBodyCommand* b = command("walk", 10.0f);
        channel->playCommand(b);
        step(0.01f);
        if (k.inherited)
            EXPECT_EQ(b->channels.poseDirection, k.facing);
        else
            EXPECT_EQ(b->channels.poseDirection, aFacing);
    }
}

TEST_F(BodyChannel, SteeringTowardsATargetIsBoundedAndWaitsFor20Percent)
{
    // The clip covers 1.5 m a second along +z; the target time is 5 s on.
    CBodyCommand* c = command("walk", 10.0f, 1.5f);
    c->params.poseDirection = {0, 1};
    c->params.targetPos = {0, 1000};
    c->params.targetTime = Time::add(now, Time{5000000});
    channel->playCommand(c);
    for (int i = 0; i < 15; ++i)
        step(1.0f / 30.0f);
    // Fifteen frames are half a second of a 5 s span, short of the 20 percent at which steering
    // begins. The root has covered only the clip's 0.75 m, although the target is a kilometre
    // away.
    EXPECT_NEAR(c->channels.posePosition.y, 15.0f * 1.5f * 0.033333f, 1e-3f)
        << "only the clip's motion before 20 % of the span";
    // Stops one frame before a second is left, so the step measured below ends with about one
    // second to go.
    while (now.microseconds < c->params.targetTime.microseconds - 1000000 - 33333)
        step(1.0f / 30.0f);
    // 2 m short after this step's own motion, 1 s (of which the clip covers
    // 1.5 m) left: the steer is 0.5 x dt.
    channel->setPosition({0, 1000.0f - 2.0f - 1.5f * 0.033333f});
    step(1.0f / 30.0f);
    const float remaining = float(Time::subtract(c->params.targetTime, now).microseconds) / 1e6f;
    // The root is 2 m short and the clip will cover 1.5 m in the second that is left, so steering
    // has to add 0.5 m over that second. One frame's share is about 0.017 m, on top of the clip's
    // own motion.
    EXPECT_NEAR(c->channels.posePosition.y - (1000.0f - 2.0f), (2.0f - 1.5f * remaining) / 30.0f / remaining, 1e-3f);
    // Far off, a frame never steers more than dt x 15.
    channel->setPosition({0, 0});
    step(1.0f / 30.0f);
    // A kilometre in under a second would need an enormous steer. The limit of 15 m/s allows 0.5 m
    // in a frame, and the clip adds its own 0.05 m.
    EXPECT_NEAR(c->channels.posePosition.y, 1.5f * 0.033333f + 15.0f / 30.0f, 1e-3f);
}

TEST_F(BodyChannel, WithoutMoveThroughTheRootStaysOnTheTarget)
{
    CBodyCommand* c = command("walk", 10.0f, 1.0f);
    c->params.targetPos = {5, 5};
    c->params.moveThroughTargetPos = 0;
    // In 0.1 s the clip covers 0.1 m, while the target is about 7 m off. Equality with the target
    // therefore shows that the root is placed there, and the frames after it show that the walking
    // clip does not carry it away again.
    c->params.targetTime = Time::add(now, Time{100000});
    channel->playCommand(c);
    for (int i = 0; i < 5; ++i)
        step(0.1f);
    EXPECT_EQ(c->channels.posePosition, (vec2{5, 5}));
    EXPECT_EQ(position, (vec2{5, 5}));
}

TEST_F(BodyChannel, VelocityIsCappedAt10)
{
    channel->playCommand(command("walk", 10.0f, 12.0f));
    step(0.1f);
    EXPECT_NEAR(length2(velocity), 10.0f, 1e-4f);
    // The cap shortens the velocity and keeps its direction, so all of the 10 m/s is still along
    // +z.
    EXPECT_NEAR(velocity.y, 10.0f, 1e-4f);
}

// The velocity a controller reports from its root velocity belongs to the
// step that moved the root: the first step of a walk already reports it, and
// the cap applies in that same step.
struct RootVelocityCase {
    const char* name;
    float speed;    // metres per clip second along the pose direction
    float playrate;
    // At double rate a step of 0.1 s runs through 0.2 s of the clip and moves the root 0.2 m. The
    // expected figure is 1, metres for each second of clip time, and not 2.
    float expected; // the reported speed along +z, every step
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in
// failures, where it would otherwise dump the struct's bytes.
void PrintTo(const RootVelocityCase& k, std::ostream* os) { *os << k.name; }

// WithParamInterface adds the parameter to the existing fixture, so these cases run with the same
// set-up as the plain tests.
class BodyChannelRootVelocity : public BodyChannel, public ::testing::WithParamInterface<RootVelocityCase> {};

TEST_P(BodyChannelRootVelocity, IsReportedInTheStepThatMovedTheRoot)
{
    const RootVelocityCase& k = GetParam();
    CBodyCommand* c = command("walk", 10.0f, k.speed);
    c->params.playrate = k.playrate;
    // Reaches the controller of the command made just above, so no other command may be made in
    // between.
    controllers.back()->copiesRootVelocity = true;
    channel->playCommand(c);
    for (int i = 0; i < 3; ++i) {
        // Checked after every step and not only the last, since a velocity that came one step late
        // would look right from the second step on.
        step(0.1f);
        SCOPED_TRACE(i);
        EXPECT_NEAR(c->channels.play.rootVelocity.y, k.expected, 1e-4f);
        EXPECT_NEAR(velocity.x, 0.0f, 1e-4f);
        EXPECT_NEAR(velocity.y, k.expected, 1e-4f);
    }
}

// The suffix function makes each case's name part of the test's name, so the names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, BodyChannelRootVelocity,
                         ::testing::Values(RootVelocityCase{"Walk", 1.0f, 1.0f, 1.0f},
                                           RootVelocityCase{"WalkAtDoubleRate", 1.0f, 2.0f, 1.0f},
                                           RootVelocityCase{"SprintCapped", 12.0f, 1.0f, 10.0f},
                                           RootVelocityCase{"Standing", 0.0f, 1.0f, 0.0f}),
                         [](const ::testing::TestParamInfo<RootVelocityCase>& i) { return std::string(i.param.name); });

TEST_F(BodyChannel, PredictMotionBackwardsFromALongFinishedClipIsZero)
{
    CBodyCommand* c = command("walk", 1.0f, 1.0f);
    c->params.looping = 0;
    c->params.loopCount = 1;
    channel->playCommand(c);
    for (int i = 0; i < 40; ++i)
        step(0.1f);
    ASSERT_EQ(c->state, kBodyCommand_Finished);
    // The clip ended after 1 s and 4 s have passed. Half a second back is still long after the
    // end, so there is no motion to take back, even though the clip itself moves the root.
    const vec2 d = channel->predictMotion(c, 1.0f, -0.5f, nullptr);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, 0.0f);
}

TEST_F(BodyChannel, PredictionOfClipsThatNeverEndReturnsZero)
{
    struct Case {
        float duration;
        float rate;
    };
    // A cycle of no length uses up no time, and a negative rate never gets to the end of its
    // cycle. Prediction that walks from cycle to cycle would not finish in either case, so the
    // answer is no motion.
    for (const Case& k : {Case{0.0f, 1.0f}, Case{1.0f, -1.0f}}) {
        channel->resetInPlace();
        CBodyCommand* c = command("walk", k.duration, 1.0f);
        c->params.loopCount = 1;
        c->params.playrate = k.rate;
        channel->playCommand(c);
        step(0.1f);
        const vec2 d = channel->predictMotion(c, 0.5f, 3.0f, nullptr);
        EXPECT_EQ(d, (vec2{0, 0}));
        vec2 p;
        // The position is asked for a billion seconds ahead, which must still return promptly and
        // with a finite result.
        channel->predictPosition(&p, 1e9f);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    channel->resetInPlace();
    CBodyCommand* c = command("walk", 1.0f, 1.0f);
    c->params.loopCount = 1;
    channel->playCommand(c);
    step(0.1f);
    vec2 far;
    channel->predictPosition(&far, 1e9f); // walks at most 1,000 cycles
    // Each cycle covers 1 m and the first has 0.1 behind it. The prediction therefore covers 0.9 m
    // and then 999 whole cycles, 999.9 m in all.
    EXPECT_NEAR(far.y - c->channels.posePosition.y, 1000.0f - 0.1f, 0.01f);
}

// The cross-fade nodes' replicated state.

TEST_F(BodyChannel, ReplicatedStateRoundTripsAndFollowsTheAbsentRules)
{
    CBodyCommand* a = command("idle", 10.0f);
    channel->playCommand(a);
    step(0.1f);
    channel->playCommand(command("walk", 10.0f));
    // This stops inside the second command's blend, so two blocks have weight and the state
    // written out is more than a single full input.
    step(0.05f);
    uint8_t bytes[512] = {};
    paByteStream out(paByteStream::kWrite, bytes, sizeof bytes);
    channel->getNetworkNode()->writeState(out);
    // Checks that the state fitted with room to spare, so nothing that is read back below was cut
    // off at the buffer's end.
    ASSERT_LT(out.position, sizeof bytes);

    CBodyAnimationChannel copy(&provider, "root");
    paByteStream in(bytes, out.position);
    // A fraction of 1 takes over the state that is read completely, so the copy's previous values
    // have no part in the result.
    CAnimationStateBlend full{1.0f, 0.0f, 0};
    copy.getNetworkNode()->readState(in, full, &provider);
    EXPECT_FALSE(full.discontinuity);
    for (int32_t b = 0; b < 4; ++b) {
        // A weight travels as one byte, so it can come back off by as much as 1/255. Priorities
        // are compared exactly.
        EXPECT_NEAR(copy.getNetworkNode()->getWeight(b), channel->getNetworkNode()->getWeight(b), 1.0f / 255.0f);
        EXPECT_EQ(copy.getNetworkNode()->getPriority(b), channel->getNetworkNode()->getPriority(b));
        // A sampler is compared only where its block and its own input both weigh more than the
        // smallest step of a byte. Below that a weight may be written as 0, and then what it plays
        // need not match.
        for (int32_t s = 0; s < 3; ++s)
            if (channel->getNetworkNode()->getWeight(b) > 1.0f / 255.0f &&
                channel->getBlockNode(b).getWeight(s) > 1.0f / 255.0f) {
                EXPECT_EQ(copy.getSampler(b, s).handle, channel->getSampler(b, s).handle);
                EXPECT_EQ(copy.getSampler(b, s).time, channel->getSampler(b, s).time);
            }
    }

    // Half-way: a free input (-127) read into a set one fades at -32.
    CBodySlotBlendNode node;
    // The four inputs cover the four pairings: 0 is set here and absent in the source, 1 the
    // reverse, 2 is absent in both and 3 is set in both.
    node.setPriority(0, 5);
    node.setWeight(0, 0.8f);
    node.setPriority(1, CBodySlotBlendNode::kAbsentPriority);
    node.setWeight(1, 0.0f);
    node.setPriority(2, CBodySlotBlendNode::kAbsentPriority);
    node.setPriority(3, 2);
    node.setWeight(3, 0.2f);
    CBodySlotBlendNode source;
    source.setPriority(0, CBodySlotBlendNode::kAbsentPriority);
    source.setPriority(1, 7);
    source.setWeight(1, 1.0f);
    source.setPriority(2, CBodySlotBlendNode::kAbsentPriority);
    source.setPriority(3, 4);
    source.setWeight(3, 0.6f);
    uint8_t halfBytes[64] = {};
    paByteStream half(paByteStream::kWrite, halfBytes, sizeof halfBytes);
    source.writeState(half);
    paByteStream reader(halfBytes, half.position);
    CAnimationStateBlend mid{0.5f, 0.0f, 0};
    node.readState(reader, mid, &provider);
    // An input that the source lacks fades towards 0, so half-way leaves 0.4 of 0.8. Its priority
    // drops by 32, which puts it below the inputs that stay.
    EXPECT_FLOAT_EQ(node.getWeight(0), 0.4f);
    EXPECT_EQ(node.getPriority(0), 5 - 32);
    // The new input fades in from 0 to 0.5, but takes its priority of 7 at once. A priority
    // blended with the absent mark would put it at the wrong depth during the fade.
    EXPECT_FLOAT_EQ(node.getWeight(1), 0.5f);
    EXPECT_EQ(node.getPriority(1), 7);
    EXPECT_EQ(node.getPriority(2), CBodySlotBlendNode::kAbsentPriority);
    // The expected value goes through the same byte as the real one: 0.6 × 255 is cut to a whole
    // number and divided by 255 again before the half-way point from 0.2 is taken. The priority is
    // the source's 4, not the middle of 2 and 4.
    EXPECT_NEAR(node.getWeight(3), 0.2f + (float(uint8_t(0.6f * 255.0f)) / 255.0f - 0.2f) * 0.5f, 1e-6f);
    EXPECT_EQ(node.getPriority(3), 4);

    // A short stream is a discontinuity and changes nothing.
    paByteStream cut(halfBytes, 3);
    CAnimationStateBlend again{1.0f, 0.0f, 0};
    node.readState(cut, again, &provider);
    EXPECT_TRUE(again.discontinuity);
    // The earlier result is still there. A reader that stored inputs as they arrived would have
    // changed the node before it noticed the missing bytes.
    EXPECT_EQ(node.getPriority(1), 7);
}

// 22 channels under one seeded script: a hash of what they report.
uint64_t runSeededChannels(CAnimationProvider& provider, int32_t frames)
{
    struct Rig {
        std::unique_ptr<CBodyAnimationChannel> channel;
    };
    std::vector<std::unique_ptr<CBodyAnimationChannel>> channels;
    std::vector<ChannelTestController*> controllers;
    for (int i = 0; i < 22; ++i)
        channels.push_back(std::make_unique<CBodyAnimationChannel>(&provider, "root"));
    const char* names[] = {"idle", "walk", "turn", "stride"};
    uint32_t seed = 12345;
    const auto next = [&seed] {
        // The product wraps in 32 unsigned bits, which the language defines, so the sequence is
        // the same on every platform. The low bits of such a generator repeat after short periods,
        // so they are shifted out before the callers take remainders.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash](float v) {
        // Mixes the float's bit pattern and not its value, so a difference in the last bit, or
        // between 0 and -0, changes the hash.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        hash = (hash ^ bits) * 1099511628211ull;
    };
    Time now{0};
    for (int32_t f = 0; f < frames; ++f) {
        for (auto& channel : channels) {
            // About one frame in twenty starts a command on a channel. Every draw comes from one
            // shared sequence, so an added, removed or reordered call to next() changes all that
            // follows, in the other channels too.
            if (next() % 20 == 0) {
                ChannelTestController* controller = new ChannelTestController();
                controller->hold();
                controller->speed = float(next() % 40) / 10.0f;
                controllers.push_back(controller);
                // No reference is held here, unlike in the fixture's command(). The test does not
                // look at the command again after handing it over.
                CBodyCommand* c = new CBodyCommand(paString::fromCString(names[next() % 4]), controller);
                c->params.loopCount = uint8_t(next() % 3);
                c->params.playrate = 0.5f + float(next() % 10) / 10.0f;
                if (next() % 3 == 0) {
                    // The parts of a braced list are evaluated from left to right, so x always
                    // takes the earlier draw. As plain function arguments the order would be up to
                    // the compiler.
                    c->params.targetPos = {float(next() % 10), float(next() % 10)};
                    c->params.targetTime = Time::add(now, Time{int64_t(next() % 2000000)});
                    c->params.targetFacing = {0.6f, 0.8f};
                }
                if (next() % 2)
                    channel->playCommand(c);
                else
                    channel->queueCommand(c);
            }
            vec2 p, d, v;
            bool valid = false;
            channel->evaluate(1.0f / 30.0f, now, &p, &d, &v, &valid, nullptr, nullptr, nullptr);
            mix(p.x);
            mix(p.y);
            mix(d.x);
            mix(d.y);
            mix(v.x);
            mix(v.y);
        }
        // The clock adds whole microseconds, so it gathers no rounding error over the run. Every
        // channel of a frame is evaluated at the same time, since the clock moves only after the
        // inner loop.
        now = Time::add(now, Time{33333});
    }
    // The channels go first, as they may still hold commands that use these controllers.
    channels.clear();
    for (ChannelTestController* c : controllers)
        c->drop();
    return hash;
}

TEST_F(BodyChannel, SeededChannelsGiveTheSameHashEveryRun)
{
    // Both runs share the provider but build their own channels, so a difference would point to
    // something left over from the first run or to a dependence on memory addresses. 600 frames
    // are about 20 s of play.
    const uint64_t first = runSeededChannels(provider, 600);
    EXPECT_EQ(first, runSeededChannels(provider, 600));
    // The same figure in every build (release and sanitizer trees) and
    // process: pinned.
    EXPECT_EQ(first, 0xf04ae4b6ed45e1baull);
}

} // namespace
