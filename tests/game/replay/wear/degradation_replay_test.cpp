// The pitch wear map's replay: the clock recorded as one float per record,
// played back as the blend of the two recorded times around the playback
// time, and flagged as replaying between begin and end. (The map's own
// round trip through a ring is DegradationTile.ReplayRoundTrip.)
#include "game/replay/wear/CDegradationReplaySystem.h"
#include "game/replay/wear/CDegradationTimeContext.h"
#include "tests/game/replay/replay_fixture.h"

#include <cstring>

namespace {

// Runs the wear clock's recorder and its playback partner inside one Lua state: SetUp makes them
// as script globals, and the tests fetch the same objects back into C++. Both hold the one clock,
// so a time set there is what record writes, and what playbackFrame works out is read from it
// again. The bare pair uses the same ring but is given no clock, which shows that the record's
// layout does not depend on having one.
class DegradationReplay : public tvtest::ReplayLuaTest {
protected:
    void SetUp() override
    {
        ReplayLuaTest::SetUp();
        run(R"lua(
            ring = CReplayRingBuffer()
            ring:initialise(4, 1024)
            clock = CDegradationTimeContext()
            system = CDegradationReplaySystem(ring, 'wear')
            system.timeContext = clock
            playback = CDegradationReplaySystemPlaybackInstance(ring, 'wear')
            playback.timeContext = clock
            bare = CDegradationReplaySystem(ring, 'bare')
            barePlayback = CDegradationReplaySystemPlaybackInstance(ring, 'bare')
        )lua");
        // The pointer is borrowed: the Lua global clock keeps the object reachable, so the script
        // must run first.
        time = global<CDegradationTimeContext>("clock");
        ASSERT_NE(time, nullptr);
    }
    static std::vector<uint8_t> floatBytes(float value)
    {
        uint8_t b[4];
        std::memcpy(b, &value, 4); // the tests run little-endian
        return std::vector<uint8_t>(b, b + 4);
    }
    CDegradationTimeContext* time = nullptr;
};

TEST_F(DegradationReplay, ARecordIsTheClockAsFourBytes)
{
    time->setTime(2.5f);
    uint8_t bytes[16];
    std::memset(bytes, 0xaa, sizeof bytes);
    CReplayRecordWriter writer(bytes, sizeof bytes);
    global<CDegradationReplaySystem>("system")->record(writer, 0);
    ASSERT_EQ(writer.used, 4);
    // 2.5 is 1.25 x 2, so its float bits are 0x40200000, stored low byte first as 00 00 20 40.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x00, 0x00, 0x20, 0x40}));
    EXPECT_EQ(bytes[4], 0xaa);
    // The same writer carries on at offset 4, so used counts both records and the second lies in
    // bytes 4 to 7.
    global<CDegradationReplaySystem>("bare")->record(writer, 0);
    EXPECT_EQ(writer.used, 8) << "without a clock the record still takes its 4 bytes";
    EXPECT_EQ(std::vector<uint8_t>(bytes + 4, bytes + 8), floatBytes(0.0f));
    EXPECT_EQ(global<CDegradationReplaySystem>("system")->getRecordInterval(), 0.033333335f);
}

TEST_F(DegradationReplay, PlaybackBlendsTheRecordedTimes)
{
    auto* playback = global<CDegradationReplaySystemPlaybackInstance>("playback");
    EXPECT_EQ(playback->beginPlayback(nullptr), 0);
    EXPECT_TRUE(time->replaying);
    // The expected time is a + (b - a) x blend: 2 + 2 x 0.25 = 2.5, and 4 - 2 x 0.5 = 3 when the
    // times run backwards. These values are exact in binary, so they can be compared for equality.
    struct Case {
        float a, b, blend, time;
    } cases[] = {{2.0f, 4.0f, 0.25f, 2.5f}, {2.0f, 4.0f, 0.0f, 2.0f}, {2.0f, 4.0f, 1.0f, 4.0f}, {4.0f, 2.0f, 0.5f, 3.0f}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> a = floatBytes(c.a), b = floatBytes(c.b);
        CReplayRecordReader r0(a.data(), 4), r1(b.data(), 4);
        playback->playbackFrame(r0, nullptr, r1, nullptr, c.blend, 0);
        EXPECT_EQ(time->time, c.time) << c.a << " to " << c.b << " at " << c.blend;
        EXPECT_EQ(r0.position, 4);
        EXPECT_EQ(r1.position, 4);
    }
    playback->endPlayback(0);
    EXPECT_FALSE(time->replaying);

    // Without a clock the readers still move past the time.
    auto* bare = global<CDegradationReplaySystemPlaybackInstance>("barePlayback");
    EXPECT_EQ(bare->beginPlayback(nullptr), 0);
    const std::vector<uint8_t> a = floatBytes(1.0f);
    CReplayRecordReader r0(a.data(), 4), r1(a.data(), 4);
    bare->playbackFrame(r0, nullptr, r1, nullptr, 0.5f, 0);
    EXPECT_EQ(r0.position, 4);
    EXPECT_EQ(r1.position, 4);
    bare->endPlayback(0);
}

TEST_F(DegradationReplay, ScriptsSetTheClockAndItStaysHeld)
{
    // The second clock is held by no script variable, so after the collections setTime(7) works
    // only if the system itself keeps it alive.
    run(R"lua(
        clock:setTime(10)
        clock:update(-6)
        assert(system.timeContext == clock, 'the property gives back the value given')
        system.timeContext = CDegradationTimeContext()
        collectgarbage()
        collectgarbage()
        system.timeContext:setTime(7)
        assert(not pcall(function() system.timeContext = vec2(1, 2) end))
        system.timeContext = nil
        assert(system.timeContext == nil)
    )lua");
    // 10 - 6 = 4. The later setTime(7) went to the replacement clock, while time still points to
    // the first.
    EXPECT_EQ(time->time, 4.0f) << "update with a negative step moves the clock back";
}

} // namespace
