// The look-at replay: targets as indices into a table of shared points,
// quantised over +-100, played back from the earlier record exactly and
// blended towards the later one where both have a target; damaged records
// are skipped.
#include "tests/game/replay/replay_fixture.h"

#include "engine/core/ids/CIdPool.h"
#include "game/characters/records/CLookAtTarget.h"
#include "game/replay/CLookAtTargetReplaySystem.h"

#include <cmath>
#include <vector>

namespace {

class LookAtReplay : public tvtest::ReplayLuaTest {
protected:
    void SetUp() override
    {
        ReplayLuaTest::SetUp();
        run(R"lua(
            ids = CIdManager()
            for _ = 0, 2 do ids:allocateId(0) end
            list = CIdList(ids)
            for i = 0, 2 do list:insert(i) end
            InitIdPoolType(CLookAtTarget)
            targets = CIdPool[CLookAtTarget](3)
            for i = 0, 2 do targets:insert(i, CLookAtTarget(), ids) end
            ring = CReplayRingBuffer()
            recorder = CLookAtTargetReplaySystem(ring, "lookAt")
            recorder.lookAtTargetPool = targets
            player = CLookAtTargetReplaySystemPlaybackInstance(ring, "lookAt", ids)
            player.lookAtTargetPool = targets
            function aim(id, x, y, z, full)
                local t = CLookAtTarget()
                if x then t.pos = vec3(x, y, z) end
                t.fullHeadTurn = full or false
                targets:set(id, t)
            end
        )lua");
        recorder = global<CLookAtTargetReplaySystem>("recorder");
        playback = global<CLookAtTargetReplaySystemPlaybackInstance>("player");
        list = global<CIdList>("list");
        recorder->beginRecording(list, 128);
        playback->beginPlayback(list);
    }
    void run(const std::string& code) { ASSERT_EQ(tvtest::runLua(L, code), ""); }

    std::vector<uint8_t> record()
    {
        std::vector<uint8_t> bytes(paReplayFrame::kMaxRecordBytes);
        CReplayRecordWriter writer(bytes.data(), int32_t(bytes.size()));
        recorder->record(writer, 0);
        EXPECT_FALSE(writer.failed);
        bytes.resize(size_t(writer.used));
        return bytes;
    }
    void play(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, float t)
    {
        CReplayRecordReader ra(a.data(), int32_t(a.size()));
        CReplayRecordReader rb(b.data(), int32_t(b.size()));
        playback->playbackFrame(ra, nullptr, rb, nullptr, t, 0);
    }
    CLookAtTarget target(uint8_t id)
    {
        lua_getglobal(L, "targets");
        auto* pool = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
        const CLookAtTarget t = *static_cast<const CLookAtTarget*>(pool->find(id));
        lua_settop(L, -2);
        return t;
    }

    CLookAtTargetReplaySystem* recorder = nullptr;
    CLookAtTargetReplaySystemPlaybackInstance* playback = nullptr;
    CIdList* list = nullptr;
};

TEST_F(LookAtReplay, EncodesSharedPointsAndClampsTheRange)
{
    run("aim(0, 150, -0.0, 3, true) aim(1, 150.004, 0, 3) aim(2)");
    const std::vector<uint8_t> a = record();
    // 3 players, entries {0,1} {0,0} {255,0}, one shared point.
    ASSERT_EQ(a.size(), 1u + 3 * 2 + 1 + 6);
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 1);
    EXPECT_EQ(a[3], 0) << "points within 0.01 share an index";
    EXPECT_EQ(a[5], 255);
    EXPECT_EQ(a[7], 1);

    run("aim(0) aim(1) aim(2)");
    play(a, a, 0.5f);
    const CLookAtTarget t = target(0);
    EXPECT_EQ(t.pos.x, 100.0f) << "150 plays back as 100";
    EXPECT_EQ(t.pos.y, 0.0f);
    EXPECT_FALSE(std::signbit(t.pos.y)) << "-0.0 plays back as +0.0";
    EXPECT_TRUE(t.fullHeadTurn);
    EXPECT_FALSE(target(2).hasTarget());
}

TEST_F(LookAtReplay, WritesAExactlyAndBlendsOnlyWhereBothAim)
{
    run("aim(0, 1, 2, 3) aim(1, 4, 5, 6, true) aim(2)");
    const std::vector<uint8_t> a = record();
    run("aim(0, 11, 2, 3, true) aim(1) aim(2, 7, 8, 9)");
    const std::vector<uint8_t> b = record();
    run("aim(0) aim(1) aim(2)");
    play(a, b, 0.25f);
    EXPECT_NEAR(target(0).pos.x, 1.0f + 10.0f * 0.25f, 0.01f);
    EXPECT_TRUE(target(0).fullHeadTurn) << "B's flag where blended";
    EXPECT_NEAR(target(1).pos.x, 4.0f, 0.01f) << "B has none: A's target";
    EXPECT_TRUE(target(1).fullHeadTurn);
    EXPECT_FALSE(target(2).hasTarget()) << "A has none: none";
}

TEST_F(LookAtReplay, DamagedRecordsAreSkipped)
{
    run("aim(0, 1, 2, 3) aim(1, 4, 5, 6) aim(2)");
    const std::vector<uint8_t> good = record();
    std::vector<std::vector<uint8_t>> bad;
    for (size_t n = 0; n < good.size(); ++n)
        bad.emplace_back(good.begin(), good.begin() + long(n)); // every cut
    std::vector<uint8_t> count = good;
    count[0] = 2; // another number of players than the playback's list
    bad.push_back(count);
    std::vector<uint8_t> index = good;
    index[3] = 5; // past the point table
    bad.push_back(index);
    for (const std::vector<uint8_t>& b : bad) {
        run("aim(0, 50, 50, 50)");
        play(b, good, 0.5f);
        EXPECT_EQ(target(0).pos.x, 50.0f) << "size " << b.size();
        play(good, b, 0.5f);
        EXPECT_EQ(target(0).pos.x, 50.0f) << "size " << b.size();
    }
}

TEST_F(LookAtReplay, AScriptRecordsAndPlaysBackThroughTheManager)
{
    // Three players over 60 frames of 60 Hz: player 0's target slides along
    // x, player 1 looks at nothing, player 2 at a fixed point. The manager
    // records at most every 1/30 s; playback at 60 Hz lies on the line.
    run(R"lua(
        local ring = CReplayRingBuffer()
        ring:initialise(64, 64 * 64)
        local system = CLookAtTargetReplaySystem(ring, 'lookAt')
        system.lookAtTargetPool = targets
        local manager = CReplayManager()
        manager:addFrameEndReplaySystem(system)
        local context = CReplayRecordingContext()
        manager:beginRecording(context, list, nil, Time(), 0)
        for f = 0, 59 do
            local now = Time.FromMicroseconds(f * 16667)
            aim(0, f * 0.1, 1.5, 2) aim(1) aim(2, -3, 1, 4, true)
            manager:frameStartRecord(context, now)
            manager:frameEndRecord(context, now)
        end
        manager:endRecording(context)
        assert(ring.count == 30, ring.count)

        local playback = CLookAtTargetReplaySystemPlaybackInstance(ring, 'lookAt', ids)
        playback.lookAtTargetPool = targets
        local player = CReplayManagerPlaybackInstance(manager)
        player:addReplaySystemPlaybackInstance(playback)
        local pcontext = CReplayPlaybackContext()
        player:beginPlayback(pcontext, list)
        for f = 1, 57 do
            aim(0) aim(1) aim(2)
            local t = Time.FromMicroseconds(f * 16667)
            for _, at in ipairs({CReplaySystemPlaybackLocation.BeforeAnimation,
                                 CReplaySystemPlaybackLocation.AfterAnimation}) do
                player:playbackFrame(pcontext, at, t)
            end
            local a, b, c = targets:get(0), targets:get(1), targets:get(2)
            assert(math.abs(a.pos.x - f * 0.1) < 0.01, f .. ': ' .. a.pos.x)
            assert(b.pos.x > 1e38 and not b.fullHeadTurn)
            assert(math.abs(c.pos.z - 4) < 0.01 and c.fullHeadTurn)
        end
        player:endPlayback(pcontext)
    )lua");
}

} // namespace
