// The debug-data replay: each listed condition instance's 16-byte record as
// an index into the frame's table of distinct records, played back so the
// later frame stands; damaged records are skipped.
#include "tests/game/replay/replay_fixture.h"

#include "engine/core/ids/CIdPool.h"
#include "game/replay/debugdata/CDebugDataReplaySystem.h"
#include "game/sim/actions/CFlowchart.h"

#include <cstring>
#include <vector>

namespace {

class DebugDataReplay : public tvtest::ReplayLuaTest {
protected:
    void SetUp() override
    {
        ReplayLuaTest::SetUp();
        run(R"lua(
            ids = CIdManager()
            for _ = 0, 3 do ids:allocateId(0) end
            list = CIdList(ids)
            for i = 0, 3 do list:insert(i) end
            InitIdPoolType(CFlowchartMask)
            masks = CIdPool[CFlowchartMask](4)
            for i = 0, 2 do masks:insert(i, CFlowchartMask(), ids) end -- id 3 is not in the pool
            ring = CReplayRingBuffer()
            recorder = CDebugDataReplaySystem(ring, "debugData")
            recorder.flowchartConditionInstancePool = masks
            player = CDebugDataReplaySystemPlaybackInstance(ring, "debugData", ids)
            player.flowchartConditionInstancePool = masks
        )lua");
        recorder = global<CDebugDataReplaySystem>("recorder");
        playback = global<CDebugDataReplaySystemPlaybackInstance>("player");
        list = global<CIdList>("list");
        recorder->beginRecording(list, 128);
        playback->beginPlayback(list);
    }
    void run(const std::string& code) { ASSERT_EQ(tvtest::runLua(L, code), ""); }

    CFlowchartMask* mask(uint8_t id)
    {
        lua_getglobal(L, "masks");
        auto* pool = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
        lua_settop(L, -2);
        return static_cast<CFlowchartMask*>(pool->find(id));
    }
    void setMask(uint8_t id, uint32_t first, uint32_t last)
    {
        CFlowchartMask* m = mask(id);
        *m = CFlowchartMask{};
        m->bits[0] = first;
        m->bits[3] = last;
    }
    std::vector<uint8_t> record()
    {
        std::vector<uint8_t> bytes(paReplayFrame::kMaxRecordBytes);
        CReplayRecordWriter writer(bytes.data(), int32_t(bytes.size()));
        recorder->record(writer, 0);
        EXPECT_FALSE(writer.failed);
        bytes.resize(size_t(writer.used));
        return bytes;
    }
    void play(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        CReplayRecordReader ra(a.data(), int32_t(a.size()));
        CReplayRecordReader rb(b.data(), int32_t(b.size()));
        playback->playbackFrame(ra, nullptr, rb, nullptr, 0.5f, 0);
    }

    CDebugDataReplaySystem* recorder = nullptr;
    CDebugDataReplaySystemPlaybackInstance* playback = nullptr;
    CIdList* list = nullptr;
};

TEST_F(DebugDataReplay, EqualRecordsShareOneTableEntry)
{
    setMask(0, 7, 0x80000000u);
    setMask(1, 9, 0);
    setMask(2, 7, 0x80000000u);
    const std::vector<uint8_t> a = record();
    // 4 instances, pairs {0,0} {1,0} {0,0} {255,0}, two values of 16 bytes.
    ASSERT_EQ(a.size(), 1u + 4 * 2 + 1 + 2 * 16);
    const std::vector<uint8_t> head = {4, 0, 0, 1, 0, 0, 0, 255, 0, 2};
    EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 10), head);
    CFlowchartMask first{};
    std::memcpy(&first, &a[10], 16);
    EXPECT_EQ(first.bits[0], 7u);
    EXPECT_EQ(first.bits[3], 0x80000000u);
}

TEST_F(DebugDataReplay, TheLaterFrameStands)
{
    setMask(0, 1, 0);
    setMask(1, 2, 0);
    setMask(2, 3, 0);
    const std::vector<uint8_t> a = record();
    setMask(0, 10, 0);
    setMask(1, 20, 0);
    setMask(2, 30, 0);
    const std::vector<uint8_t> b = record();
    setMask(0, 0, 0);
    setMask(1, 0, 0);
    setMask(2, 0, 0);
    play(a, b);
    EXPECT_EQ(mask(0)->bits[0], 10u);
    EXPECT_EQ(mask(1)->bits[0], 20u);
    EXPECT_EQ(mask(2)->bits[0], 30u);
    play(b, a);
    EXPECT_EQ(mask(1)->bits[0], 2u);
}

TEST_F(DebugDataReplay, DamagedRecordsAreSkipped)
{
    setMask(0, 1, 0);
    setMask(1, 2, 0);
    setMask(2, 1, 0);
    const std::vector<uint8_t> good = record();
    std::vector<std::vector<uint8_t>> bad;
    for (size_t n = 0; n < good.size(); ++n)
        bad.emplace_back(good.begin(), good.begin() + long(n)); // every cut
    std::vector<uint8_t> count = good;
    count[0] = 3; // another number of instances than the playback's list
    bad.push_back(count);
    std::vector<uint8_t> index = good;
    index[3] = 2; // past the table of two
    bad.push_back(index);
    std::vector<uint8_t> table = good;
    table[9] = 200; // more values than a table holds
    bad.push_back(table);
    for (const std::vector<uint8_t>& b : bad) {
        setMask(0, 50, 0);
        setMask(1, 50, 0);
        play(b, b);
        EXPECT_EQ(mask(0)->bits[0], 50u) << "size " << b.size();
        EXPECT_EQ(mask(1)->bits[0], 50u) << "size " << b.size();
    }
}

TEST_F(DebugDataReplay, ScriptsSetThePoolAndTheIntervalIsAThirtieth)
{
    EXPECT_FLOAT_EQ(recorder->getRecordInterval(), 1.0f / 30.0f);
    run(R"lua(
        assert(recorder.flowchartConditionInstancePool == masks)
        assert(not pcall(function() recorder.flowchartConditionInstancePool = ids end))
        recorder.flowchartConditionInstancePool = nil
        assert(not pcall(CDebugDataReplaySystemPlaybackInstance, ring, "debugData", nil))
    )lua");
    const std::vector<uint8_t> empty = record();
    // No pool: every instance records no value.
    EXPECT_EQ(empty, (std::vector<uint8_t>{4, 255, 0, 255, 0, 255, 0, 255, 0, 0}));
}

} // namespace
