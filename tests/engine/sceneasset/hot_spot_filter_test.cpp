// The hot-spot view: how spots fade in and out on the filter's clock, which
// spot a full table gives up, the snickometer feed, spots on nodes and on
// the batter's joints, and the pass that replaces the frame's picture.
#include "engine/core/math/paMatrix.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/scene/objects/PNode.h"
#include "engine/sceneasset/frame/CHotSpotFilter.h"
#include "tests/engine/sceneasset/frame_renderer_fixture.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// Drives the hot-spot filter by hand and checks what it would show. A test sets the filter's clock
// with update, adds spots by their start time, and then reads them back as stored or as vectors of
// position and shown radius. Age is the clock minus the start time, so the clock has to be set
// before ages mean anything, and a start in the future gives a negative age. Later tests cover
// spots that move with a node or joint, the render pass that swaps one pooled texture for another,
// and the script binding.
Time seconds(double s) { return Time::fromSeconds(s); }

// A spot of the age (seconds before now) as the pass sees it.
float shownRadius(CHotSpotFilter& filter, double age)
{
    // Emptying the table first puts the new spot in slot 0, the only one read below.
    filter.clearSpots();
    filter.update(seconds(100.0));
    filter.addWorldSpot(vec3(1, 2, 3), seconds(100.0 - age), 1.0f);
    float v[CHotSpotFilter::kCapacity][4];
    filter.spotVectors(v);
    return v[0][3];
}

TEST(HotSpotFilter, FadeInAndOut)
{
    CHotSpotFilter filter;
    const struct {
        double age;
        float u;
    } rows[] = {
        {-0.25, 0.0f},   // not started
        {0.0, 0.0f},     // t = 0
        {0.0005, 0.5f},  // in at 1000 per unit of t (the clock's seconds are not exact there)
        {0.25, 1.0f},    // full
        {0.5, 1.0f},     // half a duration after its start
        {0.75, std::pow(1.0f - std::sin(0.75f * 3.14159265f), 3.0f)}, // about 0.025
        {0.999, std::pow(1.0f - std::sin(0.999f * 3.14159265f), 3.0f)}, // nearly 1
        {1.0, 0.0f},     // gone
    };
    // The full radius is 0.045. During the steep fade-in an error of 11 microseconds in the age
    // already shifts the radius by 5e-4, hence the wider tolerance for that row.
    for (const auto& row : rows)
        EXPECT_NEAR(shownRadius(filter, row.age), 0.045f * row.u, row.age == 0.0005 ? 5e-4f : 1e-5f) << row.age;
    EXPECT_NEAR(std::pow(1.0f - std::sin(0.75f * 3.14159265f), 3.0f), 0.025f, 1e-3f);
    // A zero duration shows nothing rather than a NaN radius.
    filter.duration = 0.0f;
    EXPECT_EQ(shownRadius(filter, 0.3), 0.0f);
    filter.duration = 1.0f;
    float v[CHotSpotFilter::kCapacity][4];
    // Run again only to leave one visible spot in the filter, now that the duration is no longer
    // zero.
    shownRadius(filter, 0.25);
    filter.spotVectors(v);
    EXPECT_EQ(v[0][0], 1.0f);
    EXPECT_EQ(v[0][2], 3.0f);
    for (int i = 1; i < CHotSpotFilter::kCapacity; ++i)
        EXPECT_EQ(v[i][3], 0.0f) << "unused slots are zero";
}

TEST(HotSpotFilter, NinthSpotEvictsTheStalest)
{
    CHotSpotFilter filter;
    filter.update(seconds(10.0));
    const double ages[] = {0.2, 3.0, -0.5, 0.1, 0.3, 0.4, 0.5, 0.6};
    for (int i = 0; i < 8; ++i)
        filter.addWorldSpot(vec3(float(i), 0, 0), seconds(10.0 - ages[i]), 0.0f);
    filter.addWorldSpot(vec3(8, 0, 0), seconds(10.0), 0.0f);
    ASSERT_EQ(filter.getSpotCount(), 8);
    // Spot 1 is removed, the later ones move down a slot and the new one goes to the end.
    const float order[] = {0, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(filter.getSpot(i).position[0], order[i]) << "the 3.0 s spot went, the rest kept order";
    // The future spot is the stalest once nothing is past its first second.
    filter.update(seconds(10.0));
    filter.clearSpots();
    // Seven spots are 0.5 s old and number 5 starts 2 s ahead. In the first half a future spot
    // survived because another was 3 s old.
    for (int i = 0; i < 8; ++i)
        filter.addWorldSpot(vec3(float(i), 0, 0), seconds(i == 5 ? 12.0 : 9.5), 0.0f);
    filter.addWorldSpot(vec3(9, 0, 0), seconds(10.0), 0.0f);
    // Slot 5 now holds spot 6, which shows that spot 5 was the one removed.
    EXPECT_EQ(filter.getSpot(5).position[0], 6.0f);
}

// Records what the filter feeds it. The strength starts at -1 so that a fed 0 can be told from no
// call at all.
struct SnickFeed final : ISnickInput {
    void setSnickInput(float time, float strength) override
    {
        snickTime = time;
        volumeScale = strength;
        ++calls;
    }
    float snickTime = 0.0f;
    float volumeScale = -1.0f;
    int calls = 0;
};

TEST(HotSpotFilter, SnickFeed)
{
    CHotSpotFilter filter;
    SnickFeed widget;
    filter.updateSnick(widget);
    // With no spots the time is the largest finite float, infinitely far for practical purposes,
    // and the strength is 0.
    EXPECT_EQ(widget.snickTime, 3.4028235e38f);
    EXPECT_EQ(widget.volumeScale, 0.0f);
    filter.update(seconds(5.0));
    filter.addWorldSpot(vec3(0, 0, 0), seconds(5.1), 2.0f);  // -0.1
    filter.addWorldSpot(vec3(0, 0, 0), seconds(4.7), 5.0f);  // 0.3: further
    filter.addWorldSpot(vec3(0, 0, 0), seconds(4.95), 1.0f); // 0.05: nearest
    // The spots are taken in the order they were added. The first, at -0.1, sets strength 2; the
    // second, at 0.3, is further away, so its 5 is ignored; the third, at 0.05, takes over the
    // time, but its 1 does not lower the strength.
    filter.updateSnick(widget);
    EXPECT_NEAR(widget.snickTime, 0.05f, 1e-6f);
    EXPECT_EQ(widget.volumeScale, 2.0f) << "the loudest of the nearer-and-nearer spots";
    EXPECT_EQ(widget.calls, 2) << "one feed a call";
}

// A body on which only joint 3 exists. Its offset can be changed between calls to move the batter.
struct Joints final : IJointMatrixSource {
    bool getJointMatrix(int32_t joint, float out[16]) const override
    {
        if (joint != 3)
            return false;
        makeTranslationMatrix(out, offset);
        return true;
    }
    vec3 offset{10, 0, 0};
};

TEST(HotSpotFilter, SpotsFollowTheirNodeAndJoint)
{
    tvtest::render::SceneKit kit("hotSpotScene");
    // The translation sits in the last row, so this node stands at y = 5.
    const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1};
    PNode* node = kit.node(kit.root(), local);
    kit.settle();
    CHotSpotFilter filter;
    Joints joints;
    filter.update(seconds(1.0));
    filter.addBatterBodyHotSpot(vec3(11, 1, 0), 3, seconds(0.5), 1.0f); // no body yet: nothing
    EXPECT_EQ(filter.getSpotCount(), 0);
    filter.setJointSource(&joints);
    filter.addBatterBodyHotSpot(vec3(11, 1, 0), 7, seconds(0.5), 1.0f); // no such joint
    EXPECT_EQ(filter.getSpotCount(), 0);
    // The world position is stored relative to the joint: (11, 1, 0) less the offset (10, 0, 0) is
    // (1, 1, 0).
    filter.addBatterBodyHotSpot(vec3(11, 1, 0), 3, seconds(0.5), 1.0f);
    filter.addRelativeSpot(CNode::of(node), vec3(0, 1, 0), seconds(0.5), 1.0f);
    ASSERT_EQ(filter.getSpotCount(), 2);
    EXPECT_EQ(filter.getSpot(0).position[0], 1.0f) << "kept in the joint's space";
    joints.offset = vec3(20, 0, 0); // the batter moved
    float v[CHotSpotFilter::kCapacity][4];
    // The joint's matrix is fetched again for each read, so the stored (1, 1, 0) now lands at (21,
    // 1, 0). The node's spot gets 5 + 1 = 6 in y.
    filter.spotVectors(v);
    EXPECT_EQ(v[0][0], 21.0f);
    EXPECT_EQ(v[0][1], 1.0f);
    EXPECT_EQ(v[1][1], 6.0f) << "the node's world position";
    EXPECT_GT(v[1][3], 0.0f);
}

class HotSpotFilterPass : public frametest::FrameRendererTest {};

TEST_F(HotSpotFilterPass, RenderConsumesItsSource)
{
    CHotSpotFilter filter;
    CTexture2* source = pool->acquire(kWidth, kHeight, kTexA8R8G8B8, false);
    EXPECT_EQ(filter.render(library.get(), pool.get(), source, nullptr), source) << "off: untouched";
    EXPECT_FALSE(filter.isEnabled());
    filter.debugEnabled = true;
    EXPECT_TRUE(filter.isEnabled()) << "the debug switch alone turns it on";
    const int32_t lentBefore = pool->getLentCount();
    log.clear();
    // When the pass is on, it gives the source back to the pool and returns another texture, so
    // the number lent stays the same. The caller must stop using the source and release the result
    // instead.
    CTexture2* result = filter.render(library.get(), pool.get(), source, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, source);
    EXPECT_EQ(pool->getLentCount(), lentBefore) << "the source went back";
    EXPECT_EQ(std::count(log.begin(), log.end(), "lib.hotSpot"), 1);
    pool->release(result);
}

TEST(HotSpotFilter, ScriptsDriveIt)
{
    lua_State* L = sceneLuaState();
    const char* script = R"(
        local f = native.CHotSpotFilter()
        assert(f.enabled == false)
        f.debugEnabled = true
        assert(f.enabled == true)
        f.enabled = false
        assert(f.enabled == true, "the debug switch still shows")
        f.radius = 0.1
        assert(math.abs(f.radius - 0.1) < 1e-6)
        assert(not pcall(function() f:addRelativeSpot(native.CNode(), native.vec3(0, 0, 0), native.Time(), 1) end))
    )";
    // Reading enabled gives true while either switch is on, so clearing it under the debug switch
    // changes nothing visible. A relative spot on an empty node must raise an error.
    EXPECT_EQ(tvtest::runLua(L, script), "");
}

} // namespace
