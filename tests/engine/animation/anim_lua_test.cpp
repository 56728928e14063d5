// The animation classes from scripts: a set loaded through its manager,
// sampled and read; the provider's script errors and lifetimes; tag masks;
// joint classes; and the listener set's dispatch, which runs Lua.
#include "engine/animation/clips/CAnimationListenerSet.h"
#include "engine/animation/commands/CAnimationBitMask.h"
#include "engine/animation/paAnimationClasses.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

using animtest::clip;

class AnimLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        animtest::registerAnimationScripting(scope);
    }
    void SetUp() override
    {
        // The base comes first, because the lines below need its Lua state.
        tvtest::LuaStateTest::SetUp();
        loader.setObjectFactory(&CAnimationSet::create);
        // The manager stays a member of this fixture; the script is handed a pointer to it as a
        // global.
        luaPushObjectPointer(L, &g_CAnimationManagerClassInfo, &loader);
        lua_setglobal(L, "manager");
        // Copies the registered classes and functions into the globals, so the scripts below can
        // write CAnimationProvider without a prefix.
        ASSERT_EQ(run("for k, v in pairs(native) do _G[k] = v end"), "");
    }
    void TearDown() override
    {
        // Lets script objects go while the loader and the source still exist. Lua runs finalisers
        // in one collection and frees the finalised objects in a later one, hence two.
        run("collectgarbage() collectgarbage()");
        tvtest::LuaStateTest::TearDown();
    }
    // Gives an empty string on success and the error text otherwise, so tests expect "" for a
    // chunk that must run and anything else for one that must fail.
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    void add(const char* name, const animblob::Set& set) { source.add(name, {animblob::writeSet(set), {}}); }

    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"anim lua test"};
    // Declared last because it takes the addresses of the two members above; members are destroyed
    // in reverse, so it goes before them.
    CAnimationManager loader{&source, &notifier};
};

TEST_F(AnimLua, AScriptLoadsASetSamplesItsClipsAndReadsTheirMetadata)
{
    // The event at frame 15 is at 0.5 seconds, at 30 frames a second.
    animblob::Clip walk = clip("walk", 1.0f, {{"foot_left", 15}});
    // A negative count is kept as such: -10 frames become -1/3 of a second in the script below.
    walk.metadata.transitionFrames = -10;
    walk.metadata.startHand = 1;
    add("base", animtest::set({walk, clip("idle", 0.5f)}));
    // A set is handed out before its data arrives and reads as empty until then. It is stored in a
    // global, because the later chunks and the C++ side look it up by name.
    ASSERT_EQ(run(R"lua(
        set = manager:load("base")
        assert(not set:isLoaded() and set:getAnimationCount() == 0 and set:getAnimationName(0) == nil)
    )lua"),
              "");
    loader.update();
    // The root samples fit a movement of 3 units a second: 1.5 at 0.5 seconds and 0.6 at 0.2.
    // Passing -1 as the scale channel gives a scale of 1. The held event and clip are globals so
    // that they outlive this chunk and can be tried after the unload.
    ASSERT_EQ(run(R"lua(
        assert(set:isLoaded() and set.name == "base")
        assert(set:getAnimationCount() == 2 and set:getNodeCount() == 3)
        assert(set:getAnimationIndex("IDLE") == 1 and set:getAnimationName(1) == "idle")
        local clip = set:getAnimationByIndex(0)
        assert(clip:getDuration() == 1)
        local id = clip:findTranslationChannelId("root")
        assert(math.abs(clip:evaluateTranslation(id, 0.5).x - 1.5) < 1e-5)
        assert(math.abs(clip:getFrameTranslation("root", 15).x - 1.5) < 1e-5)
        assert(clip:findRotationChannelId("root") == -1)
        local f = clip:evaluate(id, clip:findRotationChannelId("spine"), -1, 0.2)
        assert(f.s.x == 1 and math.abs(f.t.x - 0.6) < 1e-5)
        local diff = getKeyDiffOverTime(clip, "root", 0.25, -0.25)
        assert(math.abs(diff.x - 3) < 1e-4, diff.x)
        local m = clip:getMetadata()
        assert(m.transitionFrameCount == -10 and math.abs(m.transitionTime + 1 / 3) < 1e-5)
        assert(m.startHoldingHand == CHand.Right and m.endHoldingHand == CHand.None)
        assert(m:getEventCount() == 1 and m:findEventByName("foot_left") == 0)
        local e = m:getEvent(0)
        assert(e.name == "foot_left" and e.frame == 15 and math.abs(e.time - 0.5) < 1e-6)
        assert(not pcall(m.getEvent, m, 1), "an event index past the list is an error")
        heldEvent = e
        heldClip = clip
    )lua"),
              "");
    ASSERT_TRUE(loader.unload(tvtest::globalObject<CAnimationSet>(L, "set")));
    // Views of an unloaded set are argument errors; an event copy loses its name.
    EXPECT_NE(run("return heldClip:getDuration()"), "");
    EXPECT_EQ(run("assert(heldEvent.name == nil and heldEvent.frame == 15)"), "");
}

TEST_F(AnimLua, TheProviderFromScripts)
{
    // Nine sets, one more than a provider holds, so that the last one is refused until a slot is
    // freed.
    for (int i = 0; i < 9; ++i)
        add(("set" + std::to_string(i)).c_str(), animtest::set({clip("clip" + std::to_string(i), 1.0f)}));
    ASSERT_EQ(run(R"lua(
        sets = {}
        for i = 0, 8 do sets[i] = manager:load("set" .. i) end
    )lua"),
              "");
    loader.update();
    // Removing set 3 frees a slot, which set 8 then takes. The old handle for clip3 must give nil
    // from then on and not resolve to clip8, the clip that moved in.
    ASSERT_EQ(run(R"lua(
        provider = CAnimationProvider()
        for i = 0, 7 do assert(provider:addAnimationSet(sets[i])) end
        local ok, message = pcall(provider.addAnimationSet, provider, sets[8])
        assert(not ok and message:find("holds 8 sets"), message)
        assert(provider:isLoaded() and provider.masterAnimationSet == sets[0])
        assert(provider:getNodeName(1) == "root" and provider:getNodeName(9) == nil)
        local handle = provider:getAnimationHandle("CLIP3")
        assert(handle >= 0 and provider:contains("clip3") and not provider:contains("clip9"))
        assert(provider:getAnimationName(handle) == "clip3")
        provider:removeAnimationSet(sets[3])
        assert(provider:addAnimationSet(sets[8]))
        assert(provider:getAnimationByHandle(handle) == nil, "a handle across slot reuse")
        assert(provider:getAnimationName(handle) == nil)
        heldClip = provider:getAnimationByName("clip8")
        assert(provider:getEventFrame("clip8", "none") == nil)
        provider:dumpEventList("anything")
    )lua"),
              "");
    // The provider holds set 8: its clip survives the script's unload.
    ASSERT_EQ(run("manager:unload(sets[8])"), "");
    EXPECT_EQ(run("assert(heldClip:getDuration() == 1)"), "");
    // The provider's end lets the set go, and the clip with it.
    ASSERT_EQ(run("provider = nil collectgarbage() collectgarbage()"), "");
    EXPECT_NE(run("return heldClip:getDuration()"), "") << "gone with its set";
    // Set 8 was unloaded above, so the loop stops at 7. Set 3 is included, since leaving the
    // provider didn't unload it.
    ASSERT_EQ(run("for i = 0, 7 do manager:unload(sets[i]) end"), "");
}

TEST_F(AnimLua, TagMasks)
{
    // The registry is the process's: other tests may have named tags first,
    // so indices are checked against each other, and the names are this
    // test's own (tagA and tagB excepted).
    ASSERT_EQ(run(R"lua(
        local M = CAnimationBitMask
        ab = M("tagA", "tagB")
        assert(ab:test("tagB") and not ab:test("tagE"))
        assert(tostring(M()) == "")
    )lua"),
              "");
    // There are 16 tag bits for the whole process, so a mere query mustn't use one up.
    EXPECT_EQ(findBitIndex("tagE"), -1) << "testing E registers nothing";
    // The loop stops at the first refusal, because the number of bits still free depends on what
    // ran before. Sixteen tries fill the registry even from empty, after which each way of naming
    // a new tag must fail: the constructor, allocateBitIndex and set.
    ASSERT_EQ(run(R"lua(
        local M = CAnimationBitMask
        local e = M.allocateBitIndex("tagE")
        assert(M.allocateBitIndex("tagE") == e, "a known name keeps its index")
        ab:set("tagF")
        assert(ab:test("tagF") and M.allocateBitIndex("tagF") == e + 1, "set registers the next index")
        local text = tostring(ab)
        assert(text:find("tagA") and text:find("tagF") and text:find(", ") and not text:find("tagE"), text)
        for i = 1, 16 do
            if not pcall(M.allocateBitIndex, "more" .. i) then break end
        end
        local ok, message = pcall(M, "seventeenth")
        assert(not ok and message:find("all 16 tag bits"), message)
        assert(not pcall(M.allocateBitIndex, "another"))
        assert(not pcall(ab.set, ab, "another"))
    )lua"),
              "");
    // A refused name leaves no entry behind.
    EXPECT_EQ(findBitIndex("seventeenth"), -1);
}

TEST_F(AnimLua, JointClasses)
{
    std::vector<animblob::Node> nodes;
    // 61 isn't a multiple of 4, so the last group of weights is partly padding.
    for (int i = 0; i < 61; ++i)
        nodes.push_back({"node" + std::to_string(i), 1});
    add("big", animtest::set({clip("idle", 1.0f)}, nodes));
    // Uses the default nodes of the fixture, three of them, which makes node40 out of reach for a
    // class registered from it.
    add("small", animtest::set({clip("idle", 1.0f)}));
    ASSERT_EQ(run("big = manager:load('big') small = manager:load('small')"), "");
    loader.update();
    // The second registration of "upper" comes from the small set and must not shrink the class;
    // the checks below still find the big one. The weights for a node beyond the class and for an
    // unknown class are dropped without an error.
    ASSERT_EQ(run(R"lua(
        classes = CJointClassSet()
        classes:registerJointClass(big, "upper")
        classes:setJointWeight(big, "upper", "NODE60", 0.5)
        classes:registerJointClass(small, "upper") -- kept: the first class stays
        classes:registerJointClass(small, "tiny")
        classes:setJointWeight(big, "tiny", "node40", 1) -- beyond tiny's three nodes
        classes:setJointWeight(big, "none", "node1", 1)
    )lua"),
              "");
    CJointClassSet* classes = tvtest::globalObject<CJointClassSet>(L, "classes");
    const CJointClass* upper = classes->findByName("upper");
    ASSERT_TRUE(upper);
    // Weights are stored in groups of four: 61 nodes round up to 16 groups, or 64 weights.
    EXPECT_EQ(upper->groupCount, 16);
    // Each group is meant to be loaded as one 16-byte vector, so the array has to start on such a
    // boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(upper->weights) % 16, 0u);
    EXPECT_EQ(upper->weights[60], 0.5f);
    // The padding after the last node must read as 0, since whole groups are processed.
    for (int i = 61; i < 64; ++i)
        EXPECT_EQ(upper->weights[i], 0.0f);
    EXPECT_EQ(classes->findByHash(paString::fromCString("upper").hash()), upper);
    EXPECT_EQ(classes->findByName("tiny")->nodeCount, 3);
    ASSERT_EQ(run("classes:dispose() manager:unload(big) manager:unload(small)"), "");
    // The class pointer taken above is not used after dispose; a fresh lookup shows that the class
    // is gone.
    EXPECT_EQ(classes->findByName("upper"), nullptr);
}

// ---- The listener set

class AnimListeners : public AnimLua {
protected:
    void SetUp() override
    {
        AnimLua::SetUp();
        // At 30 frames a second the events lie at 0.5, 1.9 and 0.1 seconds. They are out of time
        // order on purpose, as the dispatch order checked below follows this list.
        animblob::Clip c = clip("bowl", 2.0f, {{"foot_left", 15}, {"Foot_Heavy", 57}, {"release", 3}});
        c.keyCount = 60; // ends at 2.0 s
        // Kept in a member because animation points into it for the whole test.
        bytes = animblob::writeSet(animtest::set({c}), &layout);
        ASSERT_TRUE(CAnimationSet::validate(bytes.data(), uint32_t(bytes.size()), nullptr, 0));
        animation = reinterpret_cast<const CAnimation*>(bytes.data() + layout.clips[0]);
        // Both callbacks log the time they are passed, not the current one, so the expected
        // strings show the moment an event is said to have happened within the step.
        ASSERT_EQ(run(R"lua(
            log = {}
            function onEvent(name, command, t, owner, object)
                log[#log + 1] = name .. "@" .. string.format("%.3f", Time.ToSeconds(t))
            end
            function onTime(command, t, owner, object)
                log[#log + 1] = "time@" .. string.format("%.3f", Time.ToSeconds(t))
            end
        )lua"),
                  "");
    }
    void addEvent(const char* function, const char* name, bool once = false)
    {
        lua_getglobal(L, function);
        if (once)
            listeners.addOnceOffEventListener(L, -1, name);
        else
            listeners.addEventListener(L, -1, name);
        // The function leaves the stack here, so the listener set has to hold its own reference to
        // it.
        lua_pop(L, 1);
    }
    void addTime(const char* function, float time)
    {
        lua_getglobal(L, function);
        listeners.addOnceOffTimeListener(L, -1, time);
        lua_pop(L, 1);
    }
    std::string dispatch(float from, float to, float rate = 1.0f, bool reversed = false)
    {
        // Starts each dispatch with an empty log, so a result holds the calls of that dispatch
        // alone.
        run("log = {}");
        lua_pushstring(L, "command");
        lua_pushstring(L, "owner");
        lua_pushstring(L, "object");
        // The three pushed strings are passed by stack index as command, owner and object. The
        // base time is 10 seconds, the moment at which the clip reaches to; an event passed
        // earlier gets an earlier time. With to = 0.6 and rate 1, foot_left at 0.5 is stamped 10 -
        // 0.1 = 9.9.
        listeners.dispatchListeners(L, -3, -2, -1, Time{10000000}, animation, from, to, rate, reversed);
        lua_pop(L, 3);
        return tvtest::evalLua(L, "table.concat(log, ' ')");
    }
    void TearDown() override
    {
        // Must come before the base closes the Lua state, as the listeners refer to functions in
        // it.
        listeners.clearListeners();
        AnimLua::TearDown();
    }

    std::vector<uint8_t> bytes;
    animblob::SetLayout layout;
    const CAnimation* animation = nullptr;
    CAnimationListenerSet listeners;
};

TEST_F(AnimListeners, IntervalsWrapsAndReversals)
{
    addEvent("onEvent", "FOOT"); // stored lower-cased: not Foot_Heavy
    // The interval includes its start and excludes its end. An event at 0.5 fires here and not in
    // the next check, so consecutive steps fire it exactly once.
    EXPECT_EQ(dispatch(0.5f, 0.6f), "foot_left@9.900");
    EXPECT_EQ(dispatch(0.4f, 0.5f), "");
    EXPECT_EQ(dispatch(0.5f, 0.5f), "");
    // Within one interval the calls follow the event list of the clip and not the time, so
    // foot_left comes before release below, though release happens earlier.
    addEvent("onEvent", "release");
    // Forward across the end: [1.9, 2.0) (Foot_Heavy, no match), then [0, 0.6).
    EXPECT_EQ(dispatch(1.9f, 0.6f), "foot_left@9.900 release@9.500");
    // Reversed, from > to: [to, from), T = base + (to - t) / rate.
    EXPECT_EQ(dispatch(0.6f, 0.05f, 2.0f, true), "foot_left@9.775 release@9.975");
    // Reversed, from < to: [0, from), then [to, end).
    EXPECT_EQ(dispatch(0.2f, 0.45f, 1.0f, true), "release@9.900 foot_left@9.950");
    // The second piece now starts at 0.55, above foot_left, which is not passed. Each piece is
    // timed from its own lower end, so release at 0.1 in the piece down to 0 gets 10 + (0 - 0.1) =
    // 9.9.
    EXPECT_EQ(dispatch(0.2f, 0.55f, 1.0f, true), "release@9.900");
    // A rate of 0: every passing at the base time, no division.
    EXPECT_EQ(dispatch(0.0f, 1.0f, 0.0f), "foot_left@10.000 release@10.000");
}

TEST_F(AnimListeners, OnceOffListenersFireOnce)
{
    // A time listener waits for a clip time instead of an event: 0.25 is passed 0.35 seconds
    // before 0.6, hence 9.65.
    addTime("onTime", 0.25f);
    addEvent("onEvent", "foot", true);
    EXPECT_EQ(dispatch(0.2f, 0.6f), "time@9.650 foot_left@9.900");
    EXPECT_EQ(dispatch(0.2f, 0.6f), "");
    // Fired listeners are removed from the set, not just skipped.
    EXPECT_EQ(listeners.getCount(), 0);
}

TEST_F(AnimListeners, AListenerMayClearTheSetWhileItIsDispatched)
{
    CAnimationListenerSet* set = &listeners;
    // A lambda passed as a C function can't capture, so the set travels as an upvalue of the
    // closure.
    lua_pushlightuserdata(L, set);
    lua_pushcclosure(
        L,
        [](lua_State* S) {
            static_cast<CAnimationListenerSet*>(lua_touserdata(S, lua_upvalueindex(1)))->clearListeners();
            return 0;
        },
        1);
    lua_setglobal(L, "clearAll");
    addEvent("onEvent", "foot", true);
    addEvent("clearAll", "foot", true);
    addTime("onTime", 0.1f);
    // The time listener clears nothing; the second event listener (called
    // first, last to first) clears the set, the first is then gone too.
    EXPECT_EQ(dispatch(0.0f, 1.0f), "time@9.100");
    EXPECT_EQ(listeners.getCount(), 0);
}

} // namespace

namespace {

TEST_F(AnimLua, FootFallsFromScripts)
{
    // The right foot goes up at 0.5 seconds and comes down at 1.5; the left foot comes down at 0
    // and has no event for going up.
    add("feet", animtest::set({clip("walk", 2.0f, {{"rightfootup", 15}, {"rightfoot", 45}, {"leftfoot", 0}})}));
    ASSERT_EQ(run("set = manager:load('feet')"), "");
    loader.update();
    // At 1.0 the latest event of the right foot is its lift, so it is in the air until 1.5, which
    // also makes it the next foot down. The left foot is still down from 0. A number that is
    // neither foot gives nil and not an error.
    ASSERT_EQ(run(R"lua(
        local walk = set:getAnimationByIndex(0)
        local right = getFootFallInfo(walk, 1.0, CFootEnum.Right:toInt())
        assert(not right.isDown and math.abs(right.prevEventTime - 0.5) < 1e-6 and right.nextEventTime == 1.5)
        assert(getFootFallInfo(walk, 1.0, CFootEnum.Left:toInt()).isDown)
        assert(getFootFallInfo(walk, 1.0, 5) == nil)
        assert(getNextFootDown(walk, 1.0) == CFootEnum.Right)
        manager:unload(set)
    )lua"),
              "");
}

} // namespace
