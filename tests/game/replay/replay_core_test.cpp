// The replay core: recording when due into one frame record per ring buffer,
// the limits it keeps, and playback by bracket.
#include "tests/game/replay/replay_fixture.h"

#include "game/replay/CReplayManager.h"
#include "game/replay/CReplayManagerPlaybackInstance.h"
#include "game/replay/CReplayRingBuffer.h"

paLuaClassInfo g_TestReplaySystemClassInfo;
paLuaClassInfo g_TestReplayPlaybackClassInfo;

void tvtest::registerReplayTestClasses(paLuaTableScope& scope)
{
    luaBeginClass<TestReplaySystem, CReplaySystem>(scope, "TestReplaySystem")
        .ownedConstructor(luaConstructReplay<TestReplaySystem>, 2);
    luaBeginClass<TestReplayPlayback, CReplaySystemPlaybackInstance>(scope, "TestReplayPlayback")
        .ownedConstructor(luaConstructReplay<TestReplayPlayback>, 2);
}

namespace {

using tvtest::TestReplayPlayback;
using tvtest::TestReplaySystem;

class ReplayCore : public tvtest::ReplayLuaTest {
protected:
    void SetUp() override
    {
        ReplayLuaTest::SetUp();
        run(R"lua(
            ring = CReplayRingBuffer()
            ring:initialise(64, 65536)
            manager = CReplayManager()
            context = CReplayRecordingContext()
            ids = CIdList(CIdManager())
        )lua");
        ring = global<CReplayRingBuffer>("ring");
        manager = global<CReplayManager>("manager");
    }
    TestReplaySystem* addSystem(const char* global, const char* name, bool frameStart)
    {
        run(std::string(global) + " = TestReplaySystem(ring, '" + name + "') manager:" +
            (frameStart ? "addFrameStartReplaySystem(" : "addFrameEndReplaySystem(") + global + ")");
        return this->global<TestReplaySystem>(global);
    }
    void frame(int64_t t)
    {
        run("manager:frameStartRecord(context, Time.FromMicroseconds(" + std::to_string(t) +
            ")) manager:frameEndRecord(context, Time.FromMicroseconds(" + std::to_string(t) + "))");
    }
    uint32_t entryCount(int32_t index) { return paReplayFrame::readU32(ring->entry(index).record + 8); }

    CReplayRingBuffer* ring = nullptr;
    CReplayManager* manager = nullptr;
};

TEST_F(ReplayCore, FrameStartAndEndSystemsShareOneRecordStampedWithTheEndTime)
{
    TestReplaySystem* end = addSystem("endSystem", "end", false);
    TestReplaySystem* start = addSystem("startSystem", "start", true);
    end->payload = {9, 9};
    start->payload = {1, 2, 3};
    run("manager:beginRecording(context, ids, 5, Time(), 0)");
    run("manager:frameStartRecord(context, Time.FromMicroseconds(1000))"
        " manager:frameEndRecord(context, Time.FromMicroseconds(2000))");
    ASSERT_EQ(ring->count(), 1);
    const uint8_t* r = ring->entry(0).record;
    EXPECT_EQ(paReplayFrame::readTime(r).microseconds, 2000);
    EXPECT_EQ(entryCount(0), 2u);
    // The frame-start system's entry first, its payload right after the header.
    EXPECT_EQ(paReplayFrame::readU16(r + 12), start->systemId());
    EXPECT_EQ(paReplayFrame::readU16(r + 14), 42);
    EXPECT_EQ(paReplayFrame::readU16(r + 16), 3);
    EXPECT_EQ(paReplayFrame::readU16(r + 18), end->systemId());
    EXPECT_EQ(paReplayFrame::readU16(r + 20), 45);
    EXPECT_EQ(paReplayFrame::readU16(r + 22), 2);
    EXPECT_EQ(ring->entry(0).length, 47);
    EXPECT_EQ(global<CReplayRecordingContext>("context")->recordingValues[0], 105);
}

TEST_F(ReplayCore, RecordsWhenDueAndTheFirstFrameRecordsEverySystem)
{
    TestReplaySystem* slow = addSystem("slow", "slow", false);
    slow->interval = 1.0f;
    frame(0);
    EXPECT_EQ(slow->records, 1) << "the first frame records whatever the interval";
    frame(500000);
    EXPECT_EQ(slow->records, 1);
    frame(1000000);
    EXPECT_EQ(slow->records, 2);
    // Systems over one ring buffer keep their own rhythms: a 1/30 s system
    // that keeps the ring fresh leaves the 1 s system due each second.
    TestReplaySystem* fast = addSystem("fast", "fast", false);
    for (int64_t t = 1040000; t <= 3000000; t += 40000)
        frame(t);
    EXPECT_EQ(fast->records, 50);
    EXPECT_EQ(slow->records, 4) << "at 0, 1, 2 and 3 s";
    EXPECT_EQ(entryCount(ring->headIndex() - 1), 2u) << "both at 3 s";
    EXPECT_EQ(entryCount(ring->headIndex() - 2), 1u);
    // After a reset every system records again on the next frame.
    run("ring:reset()");
    frame(3040000);
    EXPECT_EQ(slow->records, 5);
    EXPECT_EQ(entryCount(ring->headIndex() - 1), 2u);
}

TEST_F(ReplayCore, NothingWrittenAddsNoEntryAndASecondFrameEndRecordsNothing)
{
    TestReplaySystem* quiet = addSystem("quiet", "quiet", false);
    quiet->payload.clear();
    frame(0);
    EXPECT_EQ(quiet->records, 1);
    EXPECT_TRUE(ring->isEmpty());
    quiet->payload = {4};
    frame(100000);
    ASSERT_EQ(ring->count(), 1);
    run("manager:frameEndRecord(context, Time.FromMicroseconds(900000))");
    EXPECT_EQ(ring->count(), 1);
    EXPECT_EQ(quiet->records, 2);
}

TEST_F(ReplayCore, LimitsAreLuaErrorsWhenAddedAndDropsWhenRecording)
{
    for (int i = 0; i < 8; ++i)
        addSystem(("s" + std::to_string(i)).c_str(), ("system" + std::to_string(i)).c_str(), false);
    EXPECT_NE(tvtest::runLua(L, "manager:addFrameEndReplaySystem(TestReplaySystem(ring, 'ninth'))")
                  .find("at most 8 replay systems"),
              std::string::npos);
    // Eight payloads on one ring buffer: the sixth, seventh and eighth go.
    frame(0);
    EXPECT_EQ(entryCount(0), 5u);

    run("other = CReplayManager() context2 = CReplayRecordingContext()");
    run("big = TestReplaySystem(ring, 'big') other:addFrameEndReplaySystem(big)");
    global<TestReplaySystem>("big")->oversize = true;
    run("other:frameStartRecord(context2, Time.FromMicroseconds(9000000))"
        " other:frameEndRecord(context2, Time.FromMicroseconds(9000000))");
    EXPECT_EQ(ring->count(), 1) << "an oversize payload is dropped";
}

TEST_F(ReplayCore, AFourthRingBufferAndAnOverlongFrameRecordDropThePayload)
{
    run(R"lua(
        rings = {}
        for i = 1, 4 do
            rings[i] = CReplayRingBuffer() rings[i]:initialise(8, 65536)
            manager:addFrameEndReplaySystem(TestReplaySystem(rings[i], 'r' .. i))
        end
        big1 = TestReplaySystem(rings[1], 'big1') manager:addFrameEndReplaySystem(big1)
        big2 = TestReplaySystem(rings[1], 'big2') manager:addFrameEndReplaySystem(big2)
    )lua");
    global<TestReplaySystem>("big1")->payload.assign(10000, 1);
    global<TestReplaySystem>("big2")->payload.assign(10000, 2);
    frame(0);
    run(R"lua(
        assert(rings[1].count == 1 and rings[2].count == 1 and rings[3].count == 1)
        assert(rings[4].isEmpty, "a fourth ring buffer in one frame")
    )lua");
    lua_getglobal(L, "rings");
    lua_rawgeti(L, -1, 1);
    const CReplayRingBuffer* first = static_cast<CReplayRingBuffer*>(luaToClassInstance(L, &g_CReplayRingBufferClassInfo, -1));
    lua_settop(L, -3);
    EXPECT_EQ(paReplayFrame::readU32(first->entry(0).record + 8), 2u) << "the second 10000-byte payload is dropped";
    EXPECT_LE(first->entry(0).length, 16384);
}

TEST_F(ReplayCore, SameSystemIdOnOneRingBufferIsRefused)
{
    addSystem("a", "physics", false);
    const std::string error = tvtest::runLua(L, "manager:addFrameEndReplaySystem(TestReplaySystem(ring, 'physics'))");
    EXPECT_NE(error.find("\"physics\" and \"physics\""), std::string::npos) << error;
    run("other = CReplayRingBuffer() other:initialise(4, 1024)"
        " manager:addFrameEndReplaySystem(TestReplaySystem(other, 'physics'))");
}

TEST_F(ReplayCore, ScriptsSeeNamesRingBuffersAndClips)
{
    run(R"lua(
        assert(ring.tailTime == nil and ring.headTime == nil and ring.isEmpty and ring.headOffset == 0)
        assert(ring.maxCount == 64 and ring.sizeBytes == 65536 and ring.count == 0)
        local a, b = ring:makeStartEndTimesClean(Time.FromMicroseconds(1), Time.FromMicroseconds(7))
        assert(a == Time.FromMicroseconds(7) and b == a)
        local s = CReplaySystem(ring, 'ballTrail')
        assert(s.systemName == 'ballTrail' and s.ringBuffer == ring)
        local p = CReplaySystemPlaybackInstance(ring, 'ballTrail')
        assert(p.systemName == 'ballTrail' and p.ringBuffer == ring)
        local clip = CReplayInstance()
        assert(clip:getStartTime() == Time() and clip:getEndTime() == Time())
        clip:create(Time.FromMicroseconds(5), Time.FromMicroseconds(9))
        clip:dispose()
        assert(clip:getStartTime() == Time.FromMicroseconds(5) and clip:getEndTime() == Time.FromMicroseconds(9))
        assert(not pcall(CReplaySystem, 5, 'x'))
        assert(not pcall(CReplaySystem, ring))
    )lua");
}

class ReplayPlayback : public ReplayCore {
protected:
    void SetUp() override
    {
        ReplayCore::SetUp();
        system = addSystem("system", "ball", false);
        run(R"lua(
            player = CReplayManagerPlaybackInstance(manager)
            playback = TestReplayPlayback(ring, 'ball')
            stranger = TestReplayPlayback(ring, 'other')
            player:addReplaySystemPlaybackInstance(playback)
            player:addReplaySystemPlaybackInstance(stranger)
            pcontext = CReplayPlaybackContext()
            player:beginPlayback(pcontext, ids)
        )lua");
        playback = global<TestReplayPlayback>("playback");
    }
    bool play(int64_t t)
    {
        run("after = player:playbackFrame(pcontext, CReplaySystemPlaybackLocation.BeforeAnimation, "
            "Time.FromMicroseconds(" +
            std::to_string(t) + "))");
        return tvtest::globalBoolean(L, "after");
    }

    TestReplaySystem* system = nullptr;
    TestReplayPlayback* playback = nullptr;
};

TEST_F(ReplayPlayback, BracketsDecideTheRecordsAndTheFraction)
{
    system->payload = {10};
    frame(1000000);
    system->payload = {20};
    frame(2000000);
    struct Case {
        int64_t time;
        uint8_t p0, p1;
        float t;
        bool after;
    };
    for (const Case& c : {Case{0, 10, 10, 0.0f, false}, Case{1000000, 10, 20, 0.0f, false},
                          Case{1500000, 10, 20, 0.5f, false}, Case{2000000, 20, 20, 1.0f, false},
                          Case{2000001, 20, 20, 1.0f, true}}) {
        playback->calls.clear();
        EXPECT_EQ(play(c.time), c.after) << c.time;
        ASSERT_EQ(playback->calls.size(), 1u) << c.time;
        const tvtest::PlaybackCall& call = playback->calls[0];
        EXPECT_EQ(call.payload0, std::vector<uint8_t>{c.p0}) << c.time;
        EXPECT_EQ(call.payload1, std::vector<uint8_t>{c.p1}) << c.time;
        EXPECT_FLOAT_EQ(call.t, c.t) << c.time;
        EXPECT_EQ(call.value, 7);
    }
    EXPECT_TRUE(global<TestReplayPlayback>("stranger")->calls.empty()) << "a name never recorded is never called";
}

TEST_F(ReplayPlayback, OtherLocationsAndEmptyRingsAreSkipped)
{
    EXPECT_FALSE(play(5));
    EXPECT_TRUE(playback->calls.empty());
    frame(0);
    playback->location = kReplayAfterAnimation;
    // The stranger still plays at this location: not called (no payload of
    // its name), yet the time after the newest record counts.
    EXPECT_TRUE(play(5));
    EXPECT_TRUE(playback->calls.empty());
    EXPECT_NE(tvtest::runLua(L, R"lua(
        for i = 1, 7 do player:addReplaySystemPlaybackInstance(TestReplayPlayback(ring, 'p' .. i)) end
    )lua")
                  .find("at most 8 playback instances"),
              std::string::npos);
}

TEST_F(ReplayPlayback, ObjectsAreHeldWhileReferencedAndAFinalisedOneIsSkipped)
{
    frame(0);
    run(R"lua(
        local weak = setmetatable({}, {__mode = "v"})
        weak[1] = CReplayRingBuffer()
        weak[1]:initialise(4, 1024)
        held = TestReplaySystem(weak[1], 'held')
        collectgarbage() collectgarbage()
        assert(weak[1] ~= nil, "the system holds its ring buffer")
        assert(held.ringBuffer == weak[1])
        -- A script that finalises objects by hand leaves holders with nothing to touch.
        getmetatable(ring).__gc(ring)
        getmetatable(playback).__gc(playback)
    )lua");
    EXPECT_FALSE(play(5));
    frame(100000);
}

} // namespace
