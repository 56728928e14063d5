// The crowd replay: props recorded once a second, applied three times a frame.
#include "tests/game/replay/replay_fixture.h"

#include "engine/animation/props/CAnimatedProp.h"
#include "game/replay/CCrowdReplaySystem.h"
#include "game/replay/CReplayRingBuffer.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/support/fake_blob_source.h"

#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"

namespace {

// A provider with two clips, "wave" (1 s) and "nod" (2 s).
struct CrowdClips {
    CrowdClips()
    {
        loader.setObjectFactory(&CAnimationSet::create);
        source.add("set", {animblob::writeSet(animtest::set({animtest::clip("wave", 1.0f), animtest::clip("nod", 2.0f)})),
                           {}, 0});
        set = static_cast<CAnimationSet*>(loader.load("set"));
        while (!set->isLoaded())
            loader.update();
        provider.addAnimationSet(set);
    }
    ~CrowdClips()
    {
        provider.removeAnimationSet(set);
        loader.unload(set);
    }
    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"crowd replay test"};
    CAnimationManager loader{&source, &notifier};
    CAnimationSet* set = nullptr;
    CAnimationProvider provider;
};

class CrowdReplay : public tvtest::ReplayLuaTest {
protected:
    void SetUp() override
    {
        ReplayLuaTest::SetUp();
        run(R"lua(
            ring = CReplayRingBuffer()
            ring:initialise(64, 65536)
            crowd = CCrowdReplaySystem(ring, 'crowd')
            manager = CReplayManager()
            manager:addFrameEndReplaySystem(crowd)
            context = CReplayRecordingContext()
            a, b = CAnimatedProp(), CAnimatedProp()
            function frame(micros)
                local t = Time.FromMicroseconds(micros)
                manager:frameStartRecord(context, t)
                manager:frameEndRecord(context, t)
            end
            playA, playB = CAnimatedProp(), CAnimatedProp()
            playback = CCrowdReplaySystemPlaybackInstance(ring, 'crowd')
            playback:addProp(playA)
            playback:addProp(playB)
            player = CReplayManagerPlaybackInstance(manager)
            player:addReplaySystemPlaybackInstance(playback)
            pcontext = CReplayPlaybackContext()
            function play(micros)
                return player:playbackFrame(pcontext, CReplaySystemPlaybackLocation.BeforeAnimation,
                                            Time.FromMicroseconds(micros))
            end
        )lua");
        ring = global<CReplayRingBuffer>("ring");
    }
    // Destroyed after TearDown closed the state: the props' networks let go
    // of the master set before the clips go.
    CrowdClips clips;
    CReplayRingBuffer* ring = nullptr;
};

TEST_F(CrowdReplay, NoPropsRecordNothing)
{
    run("frame(0)");
    EXPECT_TRUE(ring->isEmpty());
}

// Each played-back prop holds the recorded prop's cross-fade and samplers.
void expectSameState(const CAnimatedProp& shown, const CAnimatedProp& recorded)
{
    const CAnimatedPropInstance& a = shown.getInstance();
    const CAnimatedPropInstance& b = recorded.getInstance();
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(a.getBlendNode().getWeight(i), b.getBlendNode().getWeight(i), 1.0f / 255.0f) << i;
        EXPECT_EQ(a.getBlendNode().getPriority(i), b.getBlendNode().getPriority(i)) << i;
    }
    // The samplers behind the inputs, in input order.
    for (int32_t i = 0; i < 2; ++i) {
        const auto* sa = static_cast<const CAnimationSampleNode*>(a.getBlendNode().getInput(i));
        const auto* sb = static_cast<const CAnimationSampleNode*>(b.getBlendNode().getInput(i));
        if (b.getBlendNode().getWeight(i) * 255.0f < 1.0f)
            continue;
        EXPECT_EQ(sa->handle, sb->handle) << i;
        EXPECT_EQ(sa->time, sb->time) << i;
    }
}

TEST_F(CrowdReplay, RecordsOnceASecondAndReadsEachRecordIntoItsProp)
{
    CAnimatedProp* a = global<CAnimatedProp>("a");
    CAnimatedProp* b = global<CAnimatedProp>("b");
    CAnimatedProp* playA = global<CAnimatedProp>("playA");
    CAnimatedProp* playB = global<CAnimatedProp>("playB");
    for (CAnimatedProp* p : {a, b, playA, playB})
        ASSERT_TRUE(p->initialise(&clips.provider, CNode{}, nullptr));
    a->playAnimation("wave", {0, 0}, {0, 1}, Time{0}, 0.25f, 0.0f);
    b->playAnimation("nod", {0, 0}, {0, 1}, Time{0}, 0.5f, 0.0f);
    a->update(Time{0});
    b->update(Time{0});
    run("crowd:addProp(a) crowd:addProp(b) frame(0)");
    a->update(Time{500000});
    run("frame(500000)");
    a->playAnimation("nod", {0, 0}, {0, 1}, Time{700000}, 0.0f, 0.5f);
    a->update(Time{1000000});
    run("frame(1000000)");
    ASSERT_EQ(ring->count(), 2);
    // Before the first record: its state read in whole.
    a->update(Time{0});
    run("play(-5)");
    a->playAnimation("wave", {0, 0}, {0, 1}, Time{0}, 0.25f, 0.0f); // as recorded at 0
    a->update(Time{0});
    expectSameState(*playB, *b);
    EXPECT_EQ(static_cast<const CAnimationSampleNode*>(playA->getInstance().getBlendNode().getInput(0))->time, 0.25f);
    // Between the records: the later record read last at factor t = 0.25.
    // At 1 s a was 0.6 into its cross-fade (weight 1 = 0.4): the earlier
    // record's 0 moves a quarter of the way.
    run("play(250000)");
    const CAnimatedPropBlendNode& node = playA->getInstance().getBlendNode();
    EXPECT_EQ(node.getWeight(0), 1.0f);
    EXPECT_NEAR(node.getWeight(1), 0.4f * 0.25f, 0.25f / 255.0f);
}

TEST_F(CrowdReplay, PropsReadOnlyWhatThePayloadHolds)
{
    // One prop recorded, two played back: the second finds nothing left and keeps its state.
    CAnimatedProp* a = global<CAnimatedProp>("a");
    for (const char* name : {"a", "playA", "playB"})
        ASSERT_TRUE(global<CAnimatedProp>(name)->initialise(&clips.provider, CNode{}, nullptr));
    a->playAnimation("nod", {0, 0}, {0, 1}, Time{0}, 1.0f, 0.0f);
    a->update(Time{0});
    run("crowd:addProp(a) frame(0) play(0)");
    expectSameState(*global<CAnimatedProp>("playA"), *a);
    const CAnimatedPropBlendNode& untouched = global<CAnimatedProp>("playB")->getInstance().getBlendNode();
    EXPECT_EQ(untouched.getWeight(0), 0.0f);
    EXPECT_EQ(untouched.getWeight(1), 0.0f);
}

TEST_F(CrowdReplay, EachPropStateCarriesItsLength)
{
    CAnimatedProp* a = global<CAnimatedProp>("a");
    ASSERT_TRUE(a->initialise(&clips.provider, CNode{}, nullptr));
    a->playAnimation("nod", {0, 0}, {0, 1}, Time{0}, 1.0f, 0.0f);
    a->update(Time{0});
    run("crowd:addProp(a) crowd:addProp(b) frame(0)");
    CReplayRecordReader r;
    ASSERT_TRUE(paReplayFrame::findPayload(ring->entry(ring->tailIndex()).record,
                                           ring->entry(ring->tailIndex()).length,
                                           uint16_t(global<CCrowdReplaySystem>("crowd")->systemId()), &r));
    const int32_t first = r.readU16();
    ASSERT_TRUE(r.skip(first));
    const int32_t second = r.readU16();
    ASSERT_TRUE(r.skip(second));
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_GT(first, second) << "a's playing clip carries its sampler state";
}

TEST_F(CrowdReplay, ASixtyFifthPropIsALuaError)
{
    EXPECT_NE(tvtest::runLua(L, "for i = 1, 65 do crowd:addProp(CAnimatedProp()) end").find("at most 64 props"),
              std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "crowd:addProp(ring)"), "");
}

TEST_F(CrowdReplay, AFasterSystemOnTheRingLeavesTheCrowdItsOwnRhythm)
{
    // Both due on the first frame; after that each records at its own rate:
    // the fast one every frame, the crowd once a second.
    run(R"lua(
        crowd:addProp(a)
        fast = TestReplaySystem(ring, 'fast')
        manager:addFrameEndReplaySystem(fast)
        for i = 0, 60 do frame(i * 33334) end
    )lua");
    const int32_t crowdId = global<CCrowdReplaySystem>("crowd")->systemId();
    int32_t crowdRecords = 0;
    for (int32_t i = ring->tailIndex(); i < ring->headIndex(); ++i) {
        CReplayRecordReader r;
        crowdRecords += paReplayFrame::findPayload(ring->entry(i).record, ring->entry(i).length, uint16_t(crowdId), &r);
    }
    EXPECT_EQ(ring->count(), 61);
    EXPECT_EQ(crowdRecords, 3) << "at 0, 1.00002 and 2.00004 s";
}

} // namespace
