// Animation snapshots: blending two records by the matching rule (cuts,
// clip wraps, fades, room for four units) and a capture written back into
// a live player animation reading back the same.
#include "engine/animation/player/CAnimationSnapshot.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/engine/animation/player_script_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// Checks CAnimationSnapshot both as a record built by hand and as a capture of a running player
// animation. The fixture loads a skeleton with three one-second clips, keeps the handles of two of
// them, and lets unit() build the units that the interpolate tests blend. Those tests read the
// returned bool as the cut flag and the last argument as the blended record. The two script tests
// open a Lua state, publish the fixture's provider, set and root as globals, step a player, and
// close the state only after the last use of anything reached through it.
class AnimationSnapshotTest : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        // An override replaces the base fixture's SetUp, so it has to be called by hand before the
        // inherited members are used.
        animtest::NetworkScene::SetUp();
        animblob::Clip loop = animtest::clip("loop", 1.0f);
        // The only clip of the three marked as looping, so a test picks wrapping or clamping just
        // by its choice of handle.
        loop.metadata.looping = true;
        animblob::Clip wave = animtest::clip("wave", 1.0f);
        wave.metadata.jointClass = "arm";
        loadSkeleton(animtest::set({loop, animtest::clip("once", 1.0f), wave}, {{"worldroot", 7}, {"spine", 1}}));
        loopId = provider->getAnimationHandle("loop");
        onceId = provider->getAnimationHandle("once");
    }

    // A unit of one source at full weight.
    CAnimUnitSnapshot unit(uint32_t id, int32_t order, int32_t clip, float time) const
    {
        // Only source 0 is filled in. The others keep their constructed state, an animationId of
        // -1 and weight 0, so they take no part in a blend.
        CAnimUnitSnapshot u;
        u.uniqueId = id;
        u.weight = 1.0f;
        u.blendOrder = order;
        u.dataSource[0].animationId = clip;
        u.dataSource[0].time = time;
        u.dataSource[0].weight = 1.0f;
        u.dataSource[0].blendOrder = 0;
        return u;
    }

    int32_t loopId = -1;
    int32_t onceId = -1;
};

TEST_F(AnimationSnapshotTest, IdenticalRecordsBlendToThemselvesRenumbered)
{
    CAnimationSnapshot a;
    // The units sit in places 1 and 3 with blend orders 7 and 2. The result must be packed from
    // place 0 and renumbered by rank: unit 9 (order 2) becomes order 0 and unit 5 (order 7)
    // becomes order 1.
    a.animUnits[1] = unit(5, 7, onceId, 0.25f);
    a.animUnits[3] = unit(9, 2, loopId, 0.5f);
    CAnimationSnapshot r;
    EXPECT_FALSE(CAnimationSnapshot::interpolate(0.3f, 0.0f, provider.get(), a, a, &r));
    // Lowest blend order first.
    EXPECT_EQ(r.animUnits[0].uniqueId, 9u);
    EXPECT_EQ(r.animUnits[0].blendOrder, 0);
    EXPECT_FLOAT_EQ(r.animUnits[0].dataSource[0].time, 0.5f);
    EXPECT_EQ(r.animUnits[1].uniqueId, 5u);
    EXPECT_EQ(r.animUnits[1].blendOrder, 1);
    EXPECT_FLOAT_EQ(r.animUnits[1].weight, 1.0f);
    EXPECT_FALSE(r.animUnits[2].isActive());
}

struct SourceCase {
    const char* why;
    bool looping;
    // ta and tb are the source's times in the two records, span the seconds between the records
    // and f the fraction of the way from a to b. With ta 0.2, tb 0.5, span 0.3 and f 0.5, a runs
    // on to 0.2 + 0.15 and b goes back to 0.5 - 0.15, and both give 0.35.
    float ta, tb, span, f;
    float time;
    bool cut;
};

TEST_F(AnimationSnapshotTest, MatchedSourceTimes)
{
    const SourceCase cases[] = {
        {"a looping clip wraps between the records", true, 0.95f, 0.05f, 0.0f, 0.5f, 0.0f, true},
        {"both times run on by the span", true, 0.2f, 0.5f, 0.3f, 0.5f, 0.35f, false},
        {"one that does not loop is clamped, not wrapped", false, 0.9f, 1.2f, 0.0f, 0.5f, 0.95f, false},
        {"equal times stay put", true, 0.4f, 0.4f, 0.5f, 0.7f, 0.4f, false},
    };
    // With no span, 0.95 to 0.05 on the looping clip is a step of 0.1 across the end, so half-way
    // lands on 1.0, which wraps to 0, and is reported as a cut. On the other clip 1.2 is first
    // held to the 1 s duration, so half-way from 0.9 is 0.95 and no cut.
    for (const SourceCase& c : cases) {
        const int32_t clip = c.looping ? loopId : onceId;
        CAnimationSnapshot a, b, r;
        a.animUnits[0] = unit(1, 0, clip, c.ta);
        b.animUnits[0] = unit(1, 0, clip, c.tb);
        EXPECT_EQ(CAnimationSnapshot::interpolate(c.f, c.span, provider.get(), a, b, &r), c.cut) << c.why;
        EXPECT_NEAR(r.animUnits[0].dataSource[0].time, c.time, 1e-5f) << c.why;
    }
}

TEST_F(AnimationSnapshotTest, UnmatchedUnitsFadeAndMarkACut)
{
    CAnimationSnapshot a, b, r;
    // The clip is the same in both records but the unit ids differ. Matching goes by id, so these
    // are two separate units, one fading out and one fading in.
    a.animUnits[0] = unit(1, 0, loopId, 0.1f);
    b.animUnits[0] = unit(2, 0, loopId, 0.6f);
    EXPECT_TRUE(CAnimationSnapshot::interpolate(1.0f, 0.2f, provider.get(), a, b, &r));
    EXPECT_EQ(r.animUnits[0].uniqueId, 1u);
    EXPECT_EQ(r.animUnits[0].weight, 0.0f);
    EXPECT_NEAR(r.animUnits[0].dataSource[0].time, 0.3f, 1e-5f) << "runs on by the span";
    EXPECT_EQ(r.animUnits[1].uniqueId, 2u);
    EXPECT_EQ(r.animUnits[1].weight, 1.0f);
    // At fraction 0 the incoming unit is a whole span before its record: 0.6 - 0.2 = 0.4. It keeps
    // its place even at weight 0, as the outgoing unit does at fraction 1.
    EXPECT_TRUE(CAnimationSnapshot::interpolate(0.0f, 0.2f, provider.get(), a, b, &r));
    EXPECT_EQ(r.animUnits[1].weight, 0.0f);
    EXPECT_NEAR(r.animUnits[1].dataSource[0].time, 0.4f, 1e-5f) << "goes back by the span";
}

TEST_F(AnimationSnapshotTest, SixUnitsForFourPlacesDropTheLowestFadingOut)
{
    CAnimationSnapshot a, b, r;
    for (int32_t i = 0; i < 4; ++i)
        a.animUnits[i] = unit(uint32_t(i + 1), i, loopId, 0.0f);
    // Units 1 and 2 are in both records, 3 and 4 only in a, 7 and 8 only in b. That makes six
    // candidates for four places, so both units that fade out have to give way to the two that
    // fade in.
    b.animUnits[0] = a.animUnits[0];
    b.animUnits[1] = a.animUnits[1];
    b.animUnits[2] = unit(7, 2, loopId, 0.0f);
    b.animUnits[3] = unit(8, 3, loopId, 0.0f);
    EXPECT_TRUE(CAnimationSnapshot::interpolate(0.5f, 0.0f, provider.get(), a, b, &r));
    const uint32_t want[] = {1, 2, 7, 8};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(r.animUnits[i].uniqueId, want[i]) << i;
}

// Reads a Lua global as its C++ object and leaves the stack as it was. The pointer is borrowed: it
// stays good while the global still refers to the object, so a script must not clear that name in
// between.
CPlayerAnimation* globalPlayer(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    auto* p = static_cast<CPlayerAnimation*>(luaToClassInstance(L, &g_CPlayerAnimationClassInfo, -1));
    lua_pop(L, 1);
    return p;
}

// Floats are compared exactly, because a capture written back is a copy and leaves no room for
// rounding. The source's blendOrder is not compared here.
void expectSame(const CDataSourceSnapshot& x, const CDataSourceSnapshot& y, const char* where)
{
    EXPECT_EQ(x.animationId, y.animationId) << where;
    EXPECT_EQ(x.playRate, y.playRate) << where;
    EXPECT_EQ(x.time, y.time) << where;
    EXPECT_EQ(x.weight, y.weight) << where;
}

TEST_F(AnimationSnapshotTest, ACaptureWrittenBackReadsTheSame)
{
    lua_State* L = tvtest::openLuaState([](paLuaTableScope& scope) { animtest::registerAnimationScripting(scope); });
    // The helpers return their error as text, so an empty string means success.
    ASSERT_EQ(animtest::setPlayerScriptGlobals(L, provider.get(), set, root), "");
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        p = newPlayer()
        p:playBodyCommand(p:createBodyCommand("loop"))
        p:executeBlendCommand(p:createBlendCommand("wave", {time = 0}))
        for i = 1, 5 do p:update(1/30, Time.FromSeconds(i / 30)) end
    )lua"),
              "");
    CPlayerAnimationInstance* instance = globalPlayer(L, "p")->getInstance();
    CAnimationSnapshot before;
    before.captureInstance(*instance);
    bool shown = false;
    for (const CAnimUnitSnapshot& u : before.animUnits)
        shown = shown || (u.isActive() && u.dataSource[0].animationId == loopId);
    EXPECT_TRUE(shown) << "the playing command's unit";
    EXPECT_NE(before.jointClassBlend, 0u);
    EXPECT_GT(before.blendAnimWeight, 0.0f);

    // The clock carries on at step 6 where the first script stopped at 5, so the player never sees
    // time go backwards.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        p:playBodyCommand(p:createBodyCommand("once"))
        p:stopBlendCommand(0)
        for i = 6, 12 do p:update(1/30, Time.FromSeconds(i / 30)) end
    )lua"),
              "");
    CAnimationSnapshot moved;
    moved.captureInstance(*instance);
    bool differs = false;
    for (int32_t u = 0; u < CAnimationSnapshot::kUnitCount; ++u)
        differs = differs || moved.animUnits[u].uniqueId != before.animUnits[u].uniqueId;
    // Without this guard the test would also pass if apply() did nothing, since the instance would
    // still hold the first state.
    ASSERT_TRUE(differs) << "the steps between must change what plays";
    before.apply(*instance);
    CAnimationSnapshot after;
    after.captureInstance(*instance);
    for (int32_t u = 0; u < CAnimationSnapshot::kUnitCount; ++u) {
        EXPECT_EQ(after.animUnits[u].uniqueId, before.animUnits[u].uniqueId) << u;
        EXPECT_EQ(after.animUnits[u].weight, before.animUnits[u].weight) << u;
        EXPECT_EQ(after.animUnits[u].blendOrder, before.animUnits[u].blendOrder) << u;
        for (int32_t s = 0; s < CAnimUnitSnapshot::kSourceCount; ++s)
            expectSame(after.animUnits[u].dataSource[s], before.animUnits[u].dataSource[s], "unit source");
    }
    for (int32_t s = 0; s < CAnimationSnapshot::kLayerSourceCount; ++s) {
        expectSame(after.blendAnims[s], before.blendAnims[s], "blend");
        expectSame(after.emotionAnim[s], before.emotionAnim[s], "emotion");
    }
    EXPECT_EQ(after.blendAnimWeight, before.blendAnimWeight);
    EXPECT_EQ(after.jointClassBlend, before.jointClassBlend);
    EXPECT_EQ(after.emotionAnimWeight, before.emotionAnimWeight);
    tvtest::closeLuaState(L);
}

TEST_F(AnimationSnapshotTest, ScriptsCaptureAndReadASnapshotThroughViews)
{
    lua_State* L = tvtest::openLuaState([](paLuaTableScope& scope) {
        animtest::registerAnimationScripting(scope);
        luaRegisterCAnimationSnapshot(scope);
    });
    ASSERT_EQ(animtest::setPlayerScriptGlobals(L, provider.get(), set, root), "");
    // The default values are checked before the first capture, while the record is still as
    // constructed. At the end the collector runs twice because Lua only frees an object with a
    // finaliser in the cycle after the one that finalises it, so a single pass might not expose a
    // view left without its record.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local S = native.CAnimationSnapshot
        local s = S()
        local u = s.animUnits0
        assert(u.uniqueId == 0 and u.weight == 0 and u.blendOrder == -127)
        local d = u.dataSource2
        assert(d.animationId == -1 and d.playRate == 1 and d.time == 0 and d.weight == 0 and d.blendOrder == -127)
        assert(tostring(d) == "id:-1, playRate:1.0, time:0.00", tostring(d))
        assert(tostring(u) == "id:-1, id:-1, id:-1", tostring(u))
        assert(s.blendAnimWeight == 0 and s.jointClassBlend == 0 and s.jointClassEmotion == 0)
        assert(s.emotionAnim1.animationId == -1)
        assert(not pcall(function() d.time = 3 end), "fields are read-only")
        assert(not pcall(s.capture, s, nil))
        assert(not pcall(s.capture, s, native.CPlayerAnimation()), "an animation never initialised")

        local p = newPlayer()
        p:playBodyCommand(p:createBodyCommand("loop"))
        p:executeBlendCommand(p:createBlendCommand("wave", {time = 0}))
        for i = 1, 5 do p:update(1/30, Time.FromSeconds(i / 30)) end
        s:capture(p)
        local playing = 0
        for _, name in ipairs({"animUnits0", "animUnits1", "animUnits2", "animUnits3"}) do
            local unit = s[name]
            if unit.uniqueId ~= 0 and unit.weight > 0 and unit.dataSource0.animationId >= 0 then
                playing = playing + 1
            end
        end
        assert(playing >= 1, "the playing command's unit")
        assert(s.jointClassBlend ~= 0 and s.blendAnimWeight > 0)
        -- A view taken before the capture shows it, and keeps the record alive.
        local seen = u.uniqueId
        s = nil
        collectgarbage() collectgarbage()
        assert(u.uniqueId == seen)
        assert(u.dataSource0 ~= nil)
        p:dispose()
    )lua"),
              "");
    tvtest::closeLuaState(L);
}

} // namespace
