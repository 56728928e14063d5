// The crowd replay: props recorded once a second, applied three times a frame.
#include "tests/game/replay/replay_fixture.h"

#include "engine/animation/props/CAnimatedProp.h"
#include "game/replay/CCrowdReplaySystem.h"
#include "game/replay/CReplayRingBuffer.h"

namespace {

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
    CReplayRingBuffer* ring = nullptr;
};

TEST_F(CrowdReplay, NoPropsRecordNothing)
{
    run("frame(0)");
    EXPECT_TRUE(ring->isEmpty());
}

TEST_F(CrowdReplay, RecordsOnceASecondAndAppliesEachRecordThreeTimes)
{
    run(R"lua(
        crowd:addProp(a) crowd:addProp(b)
        a.clip, a.time, b.clip, b.time = 1, 0.25, 2, 0.5
        frame(0)
        a.time = 9
        frame(500000)
        a.clip, a.time = 3, 1.25
        frame(1000000)
    )lua");
    ASSERT_EQ(ring->count(), 2);
    // One record: applied three times, the last with weight t (0 before the first record).
    run("play(-5)");
    const CAnimatedProp* playA = global<CAnimatedProp>("playA");
    const CAnimatedProp* playB = global<CAnimatedProp>("playB");
    EXPECT_EQ(playA->applyCount, 3);
    EXPECT_EQ(playB->applyCount, 3);
    EXPECT_FLOAT_EQ(playA->lastApplied.params.weight, 0.0f);
    EXPECT_FLOAT_EQ(playB->lastApplied.time, 0.5f);
    // Between the records: the later state last, weighted by t, with the time offset into the bracket.
    run("play(250000)");
    EXPECT_EQ(playA->applyCount, 6);
    EXPECT_EQ(playA->lastApplied.clip, 3);
    EXPECT_FLOAT_EQ(playA->lastApplied.time, 1.25f);
    EXPECT_FLOAT_EQ(playA->lastApplied.params.weight, 0.25f);
    EXPECT_NEAR(playA->lastApplied.params.timeOffset, 0.25f, 1e-6f);
    EXPECT_FALSE(playA->lastApplied.params.flag);
    EXPECT_EQ(playB->lastApplied.clip, 2);
}

TEST_F(CrowdReplay, PropsReadOnlyWhatThePayloadHolds)
{
    // One prop recorded, two played back: the second finds nothing left and applies nothing.
    run("crowd:addProp(a) a.clip = 4 frame(0) play(0)");
    EXPECT_EQ(global<CAnimatedProp>("playA")->applyCount, 3);
    EXPECT_EQ(global<CAnimatedProp>("playB")->applyCount, 0);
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
