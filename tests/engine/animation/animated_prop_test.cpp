// Animated props: the cross-fade between the two slots, clip times and the
// overrun, root placement over whole loops and by direction, unknown and
// still clips, replicated state between two props, the process over a
// pool of handles, and scripts that drive props and the process.
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/props/CAnimatedProp.h"
#include "engine/animation/props/CAnimatedPropProcess.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PTransformCache.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A clip whose root moves along x at 3 m/s of clip time (0.1 per 1/30 s key),
// with reference positions A1 = (0.5, 0, 0) and A2 = (2, 0, 0).
animblob::Clip slideClip(const char* name, float duration)
{
    animblob::Clip c = animtest::clip(name, duration);
    // The references lie 1.5 m apart while the root covers 3 m in a one-second clip. A loop
    // counted by the references and one counted by the root's travel therefore add up differently,
    // and the displacement test can tell them apart.
    c.referenceA = {0.5f, 0, 0};
    c.referenceB = {2.0f, 0, 0};
    return c;
}

// A clip whose root moves along +z at 1 m/s.
animblob::Clip forwardClip(const char* name)
{
    animblob::Clip c = animtest::clip(name, 1.0f);
    // Key k holds z = k / 30 and keys are 1/30 s apart, which makes 1 m/s. The loop overwrites the
    // x motion that the fixture's clip puts in channel 0, so that channel has to be the root's
    // translation.
    for (size_t k = 0; k < c.channels[0].values.size(); ++k)
        c.channels[0].values[k] = {0, 0, float(k) / 30.0f, 0};
    return c;
}

// Loads one set of four clips: a slide with reference positions, a two-second clip, a walk along
// +z and a clip of zero length. The tests start props on them by name, step them with absolute
// times in microseconds, and read slots, blend weights and placement back through getInstance().
class AnimatedProps : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        // The base class holds the provider and the root node used below, so its set-up comes
        // before the skeleton is loaded.
        animtest::NetworkScene::SetUp();
        // Zero length is the edge case for looping, since a time cannot be wrapped by a duration
        // of 0.
        animblob::Clip still = animtest::clip("still", 0.0f);
        loadSkeleton(animtest::set({slideClip("slide", 1.0f), animtest::clip("long", 2.0f), forwardClip("forward"),
                                    still}));
    }
    CNode sceneNode() const { return CNode::of(root); }
    // The index counts the instance's slots, not the blend node's inputs; the two orders differ
    // after a second play.
    static float samplerTime(const CAnimatedPropInstance& p, int32_t slot) { return p.getSlot(slot).sampler.time; }
};

TEST_F(AnimatedProps, TheFirstPlayShowsAtOnce)
{
    CAnimatedProp prop;
    ASSERT_TRUE(prop.initialise(provider.get(), sceneNode(), nullptr));
    // The arguments are the clip, the start position and direction on the x-z plane, the start
    // time, the clip offset and the fade, both in seconds. A fade of 0.5 s is asked for, but there
    // is no earlier clip to fade from, so the weight must be 1 at the start time itself.
    prop.playAnimation("long", {0, 0}, {0, 1}, Time{1000000}, 0.0f, 0.5f);
    EXPECT_EQ(prop.getInstance().getCurrentSlot(), 0);
    prop.update(Time{1000000});
    EXPECT_EQ(prop.getInstance().getBlendNode().getWeight(0), 1.0f);
    EXPECT_EQ(prop.getInstance().getBlendNode().getWeight(1), 0.0f);
    // Priorities stay 0 until state is read: the previous slot lies over the current.
    EXPECT_EQ(prop.getInstance().getBlendNode().getPriority(0), 0);
    EXPECT_EQ(prop.getInstance().getBlendNode().getPriority(1), 0);
}

TEST_F(AnimatedProps, ACrossFadeWeighsThePreviousSlotAndThenEmptiesIt)
{
    CAnimatedProp prop;
    ASSERT_TRUE(prop.initialise(provider.get(), sceneNode(), nullptr));
    prop.playAnimation("long", {0, 0}, {0, 1}, Time{0}, 0.0f, 0.0f);
    prop.update(Time{0});
    const Time T{1000000};
    // A second play goes to the other slot, so "slide" lands in slot 1 and "long" stays in slot 0
    // as the clip being faded out.
    prop.playAnimation("slide", {0, 0}, {0, 1}, T, 0.0f, 0.5f);
    // A quarter second into a half-second fade leaves the previous slot at 1 - 0.25 / 0.5 = 0.5.
    // The current slot is already at 1, because the previous one lies over it and only the upper
    // weight has to fall.
    prop.update(Time{1250000});
    const CAnimatedPropInstance& p = prop.getInstance();
    EXPECT_EQ(p.getBlendNode().getWeight(0), 1.0f);
    EXPECT_FLOAT_EQ(p.getBlendNode().getWeight(1), 0.5f);
    EXPECT_EQ(p.getBlendNode().getInput(0), &p.getSlot(1).sampler) << "input 0 is the current slot";
    prop.update(Time{1500000});
    // The fade ends exactly at 1.0 + 0.5 s. Slot 0 is then emptied, with handle -1 and inactive,
    // and blend input 1, which stood for it, drops to weight 0.
    EXPECT_EQ(p.getSlot(0).sampler.handle, -1);
    EXPECT_FALSE(p.getSlot(0).active);
    EXPECT_EQ(p.getBlendNode().getWeight(1), 0.0f);
}

TEST_F(AnimatedProps, ClipTimeLoopsFromTheOffsetAndTheOverrunIgnoresIt)
{
    CAnimatedProp prop;
    ASSERT_TRUE(prop.initialise(provider.get(), sceneNode(), nullptr));
    const Time T{5000000};
    prop.playAnimation("long", {0, 0}, {0, 1}, T, 0.5f, 0.0f);
    // One second after the start, the clip time is 0.5 + 1.0 = 1.5 s. That is still inside the
    // two-second clip, so the overrun is 0.
    EXPECT_EQ(prop.update(Time{6000000}), 0.0f);
    EXPECT_FLOAT_EQ(samplerTime(prop.getInstance(), 0), 1.5f);
    // Three seconds have passed, so the overrun is 3 - 2 = 1; counting the offset would give 1.5.
    // The clip time does count it: 3.5 s wrapped by 2 s is 1.5 s again.
    EXPECT_FLOAT_EQ(prop.update(Time{8000000}), 1.0f);
    EXPECT_FLOAT_EQ(samplerTime(prop.getInstance(), 0), 1.5f);
}

TEST_F(AnimatedProps, RootDisplacementCountsWholeLoops)
{
    CAnimatedProp prop;
    // Naming a root joint is what turns placement on; the tests that pass null here get none.
    ASSERT_TRUE(prop.initialise(provider.get(), sceneNode(), "root"));
    prop.playAnimation("slide", {10, 20}, {0, 1}, Time{0}, 0.0f, 0.0f);
    prop.update(Time{2500000}); // u = 2.5 durations
    // tr(1) - tr(0) + (A2 - A1) + tr(0.5) - A1 = 3 + 1.5 + 1.5 - 0.5
    const vec3 placed = prop.getInstance().getPlacementPosition();
    // The start position is added to the displacement, and direction (0, 1) leaves the clip's x
    // motion unturned.
    EXPECT_NEAR(placed.x, 10.0f + 5.5f, 1e-3f);
    EXPECT_NEAR(placed.z, 20.0f, 1e-5f);
    // An hour in costs the same and lands where the loops add up.
    prop.update(Time{3600000000LL + 500000});
    // 3600.5 s holds 3600 whole loops. The first adds 3 m, the other 3599 add 1.5 m each, and the
    // half loop adds 1.5 - 0.5, giving 5412.5 with the start. Floats of that size are about 0.0005
    // apart, hence the wider tolerance.
    EXPECT_NEAR(prop.getInstance().getPlacementPosition().x, 10.0f + 3.0f + 3599.0f * 1.5f + 1.5f - 0.5f, 0.05f);
}

TEST_F(AnimatedProps, DirectionTurnsThePlacement)
{
    CAnimatedProp prop;
    ASSERT_TRUE(prop.initialise(provider.get(), sceneNode(), "root"));
    // Direction (1, 0) turns the clip's +z onto +x. One second of walking is 1 m, so x goes from 4
    // to 5 and z stays at 7.
    prop.playAnimation("forward", {4, 7}, {1, 0}, Time{0}, 0.0f, 0.0f);
    prop.update(Time{1000000});
    const vec3 placed = prop.getInstance().getPlacementPosition();
    EXPECT_NEAR(placed.x, 5.0f, 1e-4f);
    EXPECT_NEAR(placed.y, 0.0f, 1e-5f);
    EXPECT_NEAR(placed.z, 7.0f, 1e-4f);
    // The node's world matrix: +z turned onto +x, at the placement.
    const float* world = root->getTransformCache()->worldMatrix(root->getTransformSlot());
    // Elements 8 to 10 are the matrix's z axis and 12 to 14 its translation, so a 1 at index 8
    // means that local +z now points along world +x.
    EXPECT_NEAR(world[8], 1.0f, 1e-4f);
    EXPECT_NEAR(world[12], 5.0f, 1e-4f);
    EXPECT_NEAR(world[14], 7.0f, 1e-4f);
}

// The play is the same as in the direction test, where it moved the node to (5, 0, 7). The null
// joint name is the only difference, so it alone must keep the placement count at 0.
TEST_F(AnimatedProps, WithoutARootJointTheNodeIsNeverPlaced)
{
    const float before[16] = {};
    std::memcpy(const_cast<float*>(before), root->getTransformCache()->worldMatrix(root->getTransformSlot()),
                sizeof before);
    CAnimatedProp prop;
    ASSERT_TRUE(prop.initialise(provider.get(), sceneNode(), nullptr));
    prop.playAnimation("forward", {4, 7}, {1, 0}, Time{0}, 0.0f, 0.0f);
    prop.update(Time{1000000});
    EXPECT_EQ(prop.getInstance().getPlacementCount(), 0);
    EXPECT_EQ(std::memcmp(before, root->getTransformCache()->worldMatrix(root->getTransformSlot()), sizeof before), 0);
}

TEST_F(AnimatedProps, AnUnknownClipEmptiesItsSlotAndAStillClipStaysStill)
{
    CAnimatedProp prop;
    ASSERT_TRUE(prop.initialise(provider.get(), sceneNode(), "root"));
    prop.playAnimation("long", {0, 0}, {0, 1}, Time{0}, 0.0f, 0.0f);
    // The play still moves on to slot 1 when the name is not found, and that slot ends up empty
    // with handle -1.
    prop.playAnimation("nothing", {0, 0}, {0, 1}, Time{0}, 0.0f, 0.0f);
    EXPECT_EQ(prop.getInstance().getSlot(1).sampler.handle, -1);
    EXPECT_FALSE(prop.getInstance().getSlot(1).active);

    CAnimatedProp still;
    ASSERT_TRUE(still.initialise(provider.get(), sceneNode(), "root"));
    // Neither the offset of 0.25 s nor the seven seconds that pass may move a clip of zero length.
    // Its time stays 0 and the placement is the start position, compared exactly because no
    // displacement is added.
    still.playAnimation("still", {3, 4}, {0, 1}, Time{0}, 0.25f, 0.0f);
    still.update(Time{7000000});
    EXPECT_EQ(samplerTime(still.getInstance(), 0), 0.0f);
    EXPECT_EQ(still.getInstance().getPlacementPosition().x, 3.0f);
    EXPECT_EQ(still.getInstance().getPlacementPosition().z, 4.0f);
}

TEST_F(AnimatedProps, InitialiseWithARootJointNeedsTheMasterSet)
{
    CAnimationProvider empty;
    CAnimatedProp prop;
    // The root joint is looked up through the provider's master set, which an empty provider does
    // not have. The failure leaves the prop usable: the next line initialises the same object.
    EXPECT_FALSE(prop.initialise(&empty, sceneNode(), "root"));
    EXPECT_TRUE(prop.initialise(provider.get(), sceneNode(), "root"));
    EXPECT_TRUE(prop.initialise(provider.get(), sceneNode(), "root")) << "a second initialise makes a new network";
}

TEST_F(AnimatedProps, StateReadIntoASecondPropMatchesOrBlends)
{
    CAnimatedProp a, b;
    ASSERT_TRUE(a.initialise(provider.get(), sceneNode(), "root"));
    ASSERT_TRUE(b.initialise(provider.get(), sceneNode(), "root"));
    a.playAnimation("long", {0, 0}, {0, 1}, Time{0}, 0.0f, 0.0f);
    a.update(Time{0});
    // The state is written in the middle of a fade, so that a fractional weight has to travel: at
    // 0.3 s, 0.2 of 0.5 s is done and the previous slot is at 0.6.
    a.playAnimation("slide", {0, 0}, {0, 1}, Time{100000}, 0.0f, 0.5f);
    a.update(Time{300000});
    uint8_t bytes[256] = {};
    paByteStream out(paByteStream::kWrite, bytes, sizeof bytes);
    a.writeState(out);
    // The reader is given only the bytes that were written, not the whole buffer.
    paByteStream in(bytes, out.position);
    CAnimationStateBlend full{1.0f, 0.0f, 0};
    b.readState(in, full);
    EXPECT_FALSE(full.discontinuity);
    for (int32_t i = 0; i < 2; ++i) {
        // Weights may differ by one step of 1/255; priorities, handles and clip times must match
        // exactly.
        EXPECT_NEAR(b.getInstance().getBlendNode().getWeight(i), a.getInstance().getBlendNode().getWeight(i),
                    1.0f / 255.0f);
        EXPECT_EQ(b.getInstance().getBlendNode().getPriority(i), a.getInstance().getBlendNode().getPriority(i));
        // The blend node hands out its inputs by base type. Here both are slot samplers, which
        // makes the static cast valid.
        const auto* sa = static_cast<const CAnimationSampleNode*>(a.getInstance().getBlendNode().getInput(i));
        const auto* sb = static_cast<const CAnimationSampleNode*>(b.getInstance().getBlendNode().getInput(i));
        EXPECT_EQ(sb->handle, sa->handle);
        EXPECT_EQ(sb->time, sa->time);
    }
    // A short stream is a discontinuity and leaves the weights.
    const float kept = b.getInstance().getBlendNode().getWeight(1);
    paByteStream cut(bytes, 2);
    CAnimationStateBlend half{0.5f, 0.0f, 0};
    b.readState(cut, half);
    EXPECT_TRUE(half.discontinuity);
    EXPECT_EQ(b.getInstance().getBlendNode().getWeight(1), kept);
}

TEST_F(AnimatedProps, TheProcessUpdatesLiveHandlesAndSkipsTheRest)
{
    CIdManager manager;
    CIdList list;
    // No pool, or an empty list: nothing happens.
    CAnimatedPropProcess::update(nullptr, list, Time{5});
    // The pool is built in place, header and records in one block, so the buffer must be aligned
    // and its size is checked before the placement new.
    alignas(16) uint8_t storage[1024];
    ASSERT_LE(CIdPool::totalSize(4, int32_t(sizeof(CAnimatedPropHandle))), int32_t(sizeof storage));
    CIdPool* pool = new (storage) CIdPool(4, int32_t(sizeof(CAnimatedPropHandle)));
    CAnimatedPropProcess::update(pool, list, Time{5});
    auto first = std::make_unique<CAnimatedProp>();
    auto gone = std::make_unique<CAnimatedProp>();
    // The record holds a handle rather than a pointer, so a prop can be destroyed while its record
    // stays in the pool.
    static_cast<CAnimatedPropHandle*>(pool->insert(1, &manager))[0] = first->getHandle();
    static_cast<CAnimatedPropHandle*>(pool->insert(2, &manager))[0] = gone->getHandle();
    list.insertSorted(1, manager);
    list.insertSorted(2, manager);
    list.insertSorted(3, manager); // no record
    // Id 2 keeps its record but the prop behind it is gone, while id 3 has no record at all. The
    // update must pass over both.
    gone.reset();
    CAnimatedPropProcess::update(pool, list, Time{7000});
    EXPECT_EQ(first->getTime().microseconds, 7000);
    // A new prop does not answer to the destroyed one's handle.
    CAnimatedProp later;
    EXPECT_EQ(CAnimatedProp::resolve(*static_cast<const CAnimatedPropHandle*>(pool->find(2))), nullptr);
}

// Adds a job manager and a Lua state to the same scene, so that scripts can build props, groups
// and processes of their own from the globals set here.
class AnimatedPropLua : public AnimatedProps {
protected:
    void SetUp() override
    {
        AnimatedProps::SetUp();
        manager = animtest::makeJobManager(2);
        L = tvtest::openLuaState(luaRegisterCJobManager, [](paLuaTableScope& scope) {
            animtest::registerAnimationScripting(scope);
            luaRegisterCIdManager(scope);
            luaRegisterCIdListBase(scope);
            luaRunClassRegistration(scope, g_CIdPoolRegistration);
        });
        // Lua gets plain pointers to the manager and the provider; the fixture goes on owning
        // both.
        luaPushObjectPointer(L, &g_CJobManagerClassInfo, manager.get());
        lua_setglobal(L, "jobs");
        luaPushObjectPointer(L, &g_CAnimationProviderClassInfo, provider.get());
        lua_setglobal(L, "provider");
        luaPushNode(L, root);
        lua_setglobal(L, "node");
        // Copies the registered classes out of the native table so that scripts can name them
        // directly. An empty string from runLua means that the script ran without error.
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
    void TearDown() override
    {
        // The Lua state closes first because its objects, such as a group made with jobs, still
        // refer to the manager and the scene.
        tvtest::closeLuaState(L);
        AnimatedProps::TearDown();
        manager.reset();
    }
    std::unique_ptr<CJobManager> manager;
    lua_State* L = nullptr;
};

TEST_F(AnimatedPropLua, AScriptPlaysAPropAndAddsItToAGroup)
{
    // updateDt adds 0.0166667 s, which is 16666.7 microseconds cut to 16666, so 100000 becomes
    // 116666. The instance count is read after a kick and a sync, both when the prop is added and
    // when it is removed. A NaN step, a step too large for the time type and a failed initialise
    // must each reach the script as an error.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local prop = CAnimatedProp()
        prop:initialise(provider, node, 'root')
        prop:playAnimation('slide', vec2(0, 0), vec2(0, 1), Time.FromMicroseconds(0), 0, 0.2)
        assert(prop:update(Time.FromMicroseconds(100000)) == 0)
        prop:updateDt(0.0166667)
        assert(prop:getTime() == Time.FromMicroseconds(116666), tostring(prop:getTime()))
        local group = CAnimationNetworkInstanceGroup(jobs)
        prop:addToAnimationNetworkInstanceGroup(group)
        group:kickInstanceProcessing()
        group:syncInstanceProcessing()
        assert(group:getInstanceCount() == 1)
        prop:removeFromAnimationNetworkInstanceGroup(group)
        group:kickInstanceProcessing()
        group:syncInstanceProcessing()
        assert(group:getInstanceCount() == 0)
        assert(not pcall(function() prop:updateDt(0 / 0) end))
        assert(not pcall(function() prop:updateDt(1e300) end))
        assert(not pcall(function() CAnimatedProp():initialise(CAnimationProvider(), node, 'root') end))
    )lua"),
              "");
}

TEST_F(AnimatedPropLua, AScriptRunsTheProcessOverATwoPropPool)
{
    // Each prop takes the absolute time of 400000 microseconds, not the step of 0.1 s. Id 9 is in
    // the list without a record and is passed over. The last update has an empty list, so its
    // later time must not reach the prop.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        InitIdPoolType(CAnimatedPropHandle)
        local ids = CIdManager()
        local pool = CIdPool[CAnimatedPropHandle](4)
        local a, b = CAnimatedProp(), CAnimatedProp()
        a:initialise(provider, node) b:initialise(provider, node)
        a:playAnimation('long', vec2(0, 0), vec2(0, 1), Time.FromMicroseconds(0), 0, 0)
        b:playAnimation('slide', vec2(0, 0), vec2(0, 1), Time.FromMicroseconds(0), 0, 0)
        pool:insert(3, a:getHandle(), ids)
        pool:insert(5, b:getHandle(), ids)
        local process = CAnimatedPropProcess(ids)
        process.animatedPropPool = pool
        local list = CIdList(ids)
        list:insert(3) list:insert(5) list:insert(9)
        process:update(list, 0.1, Time.FromMicroseconds(400000))
        assert(a:getTime() == Time.FromMicroseconds(400000))
        assert(b:getTime() == Time.FromMicroseconds(400000))
        process:update(CIdList(ids), 0.1, Time.FromMicroseconds(900000))
        assert(a:getTime() == Time.FromMicroseconds(400000))
    )lua"),
              "");
}

TEST_F(AnimatedPropLua, HostileSweepOverPropsAndTheProcess)
{
    // The process needs an id manager to be constructed, so the sweep is given a maker for it. The
    // closing assert makes sure that live props and processes were really swept; without it a
    // sweep that built none could pass.
    EXPECT_EQ(tvtest::runHostileSweep(L, R"lua(
        local only = {CAnimatedProp = native.CAnimatedProp, CAnimatedPropProcess = native.CAnimatedPropProcess,
                      CAnimatedPropHandle = native.CAnimatedPropHandle}
        report = hostileSweep(only, {
            makers = {CAnimatedPropProcess = function() return CAnimatedPropProcess(CIdManager()) end},
        })
        assert(report.live.CAnimatedProp and report.live.CAnimatedPropProcess)
    )lua"),
              "");
}

} // namespace
