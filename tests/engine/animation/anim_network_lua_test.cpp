// Network instance groups and blend commands from scripts: a script adds,
// kicks, synchronises and removes through a group, a second kick and a
// change in flight are its errors, and the blend command's parameters keep
// their stored widths. The hostile sweep covers both classes.
#include "engine/animation/graph/CAnimationLayerNode.h"
#include "engine/animation/graph/CAnimationSampleNode.h"
#include "engine/animation/graph/CAnimationTopNode.h"
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/support/anim_blend_command_factory.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// The one instance the script's hooks act on.
CAnimationNetworkInstance* s_instance = nullptr;

// The instance comes from s_instance and not from the script, so SetUp fills that pointer before
// any script can call this.
void addTestInstance(CAnimationNetworkInstanceGroup& group) { group.addInstance(s_instance); }
void removeTestInstance(CAnimationNetworkInstanceGroup& group) { group.removeInstance(s_instance); }
// Stands for an owner's call that changes what the job reads.
void changeTestInstance(lua_State* L) { luaCheckNotInFlight(L, s_instance); }

// The layer an owner wires with a script's joint class set.
CAnimationLayerNode* s_layer = nullptr;
// The layer test sets this and s_layer before its script calls wireTestLayer, which uses the layer
// without checking it.
const CAnimationProvider* s_provider = nullptr;
// Hand-written: the layer keeps the set by the Lua value at its stack slot.
int wireTestLayer(lua_State* L)
{
    auto* classes = static_cast<CJointClassSet*>(luaToClassInstance(L, &g_CJointClassSetClassInfo, 1));
    // luaL_argcheck raises a Lua error and does not return when the conversion gave null, so the
    // layer is never initialised with a missing set.
    luaL_argcheck(L, classes != nullptr, 1, "a CJointClassSet expected");
    s_layer->init(s_provider, classes, 3);
    // init gets only the bare pointer. This hold, taken from the value at stack slot 1, keeps the
    // set alive once the script drops its own variable.
    s_layer->holdJointClassSet(L, 1);
    return 0;
}

// Runs scripts against the smallest useful graph: one sample node playing "walk" feeds the top
// node, and one instance poses the loaded skeleton from it. Scripts see the job manager as jobs
// and the animation set as manager_set, both still owned on the C++ side.
class AnimNetworkLua : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        loadSkeleton(animtest::set({animtest::clip("walk", 1.0f)}));
        manager = animtest::makeJobManager(2);
        // The handle comes from the provider, so loadSkeleton must have run. The sample is wired
        // to the top node before newInstance hands that node to init.
        sample.handle = provider->getAnimationHandle("walk");
        top.input = &sample;
        s_instance = newInstance(&top);
        L = tvtest::openLuaState(
            luaRegisterCJobManager, [](paLuaTableScope& scope) { animtest::registerAnimationScripting(scope); },
            tvtest::registerBlendCommandFactory, [](paLuaTableScope& scope) {
                luaAddFunctions(scope, {PA_LUA_FUNCTION(addTestInstance), PA_LUA_FUNCTION(removeTestInstance),
                                        PA_LUA_FUNCTION(changeTestInstance)});
            });
        luaPushObjectPointer(L, &g_CJobManagerClassInfo, manager.get());
        lua_setglobal(L, "jobs");
        luaPushObjectPointer(L, &g_CAnimationSetClassInfo, set);
        lua_setglobal(L, "manager_set");
        lua_register(L, "wireTestLayer", &wireTestLayer);
        // Copies the entries of native into the globals, so the scripts can name classes and hooks
        // without a prefix. An empty string from runLua means the script raised no error.
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
    void TearDown() override
    {
        // The Lua state closes first because its objects point at the rest: groups were built over
        // the job manager and may hold the instance. The base then clears the instances, and the
        // manager goes last.
        tvtest::closeLuaState(L);
        s_instance = nullptr;
        animtest::NetworkScene::TearDown();
        manager.reset();
    }

    std::unique_ptr<CJobManager> manager;
    // The nodes are members because the instance was given the address of top. The base TearDown
    // clears the instances while both nodes still exist.
    CAnimationSampleNode sample;
    CAnimationTopNode top;
    lua_State* L = nullptr;
};

// Each guard raises a Lua error that pcall catches, so a single script can check the refused calls
// and then show that the same change is accepted after the synchronisation. The second group is
// refused even though it is empty, since the outstanding kick belongs to the whole program.
TEST_F(AnimNetworkLua, AScriptDrivesAGroupAndItsGuards)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local group = CAnimationNetworkInstanceGroup(jobs)
        addTestInstance(group)
        group:kickInstanceProcessing()
        assert(group:getInstanceCount() == 1)
        local ok, err = pcall(group.kickInstanceProcessing, group)
        assert(not ok and err:find("before the last kick's synchronisation"), err)
        local other = CAnimationNetworkInstanceGroup(jobs)
        ok, err = pcall(other.kickInstanceProcessing, other)
        assert(not ok, "one kick outstanding in the whole program")
        ok, err = pcall(changeTestInstance)
        assert(not ok and err:find("animation network in flight"), err)
        group:syncInstanceProcessing()
        changeTestInstance()
        removeTestInstance(group)
        group:kickInstanceProcessing()
        group:syncInstanceProcessing()
        assert(group:getInstanceCount() == 0)
    )lua"),
              "");
    // The second kick ran after the instance had left the group, so this status and the pose below
    // are what the first kick left.
    EXPECT_EQ(s_instance->getStatus(), 1);
    EXPECT_EQ(nodes.at("root")->getLocalMatrix()[12], 0.0f) << "walk's first key";
}

// The script calls createJob until it fails, kicks, and expects createJob to fail still. That
// shows the kick neither needed a free record nor released one.
TEST_F(AnimNetworkLua, AGroupKicksWithEveryJobRecordTaken)
{
    // The script takes every job record, then kicks a group whose changes
    // leave it one instance or none: the group's jobs are its own records.
    const char* const fills[] = {
        "addTestInstance(group)",
        "addTestInstance(group) removeTestInstance(group) addTestInstance(group)",
        "addTestInstance(group) removeTestInstance(group)",
        "addTestInstance(group) addTestInstance(group)",
    };
    // The last two fills test the closing removal as well. After an add and a remove it finds no
    // instance to take out, and after a double add one removal must still bring the count to 0.
    // Each script deletes its taken jobs, because the next one uses the same manager.
    for (const char* fill : fills) {
        EXPECT_EQ(tvtest::runLua(L, std::string(R"lua(
            local group = CAnimationNetworkInstanceGroup(jobs)
            local taken = {}
            while true do
                local ok, job = pcall(jobs.createJob, jobs)
                if not ok then assert(job:find("job records are in use"), job) break end
                taken[#taken + 1] = job
            end
            )lua") + fill + R"lua(
            group:kickInstanceProcessing()
            group:syncInstanceProcessing()
            local ok = pcall(jobs.createJob, jobs)
            assert(not ok, "the kick gave a record back")
            for _, job in ipairs(taken) do jobs:deleteJob(job) end
            removeTestInstance(group)
            group:kickInstanceProcessing()
            group:syncInstanceProcessing()
            assert(group:getInstanceCount() == 0)
        )lua"),
                  "")
            << fill;
    }
}

TEST_F(AnimNetworkLua, ALayerKeepsItsScriptsJointClassSetAndItsClassesByName)
{
    // Held by pointer so that the test can destroy the layer midway, while the Lua state holding
    // its set is still open.
    auto layer = std::make_unique<CAnimationLayerNode>();
    s_layer = layer.get();
    s_provider = provider.get();
    // Clearing the local leaves the layer's hold as what keeps the set alive. Two collections are
    // run because Lua finalises an object in one cycle and frees its memory in a later one.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local classes = CJointClassSet()
        classes:registerJointClass(manager_set, "arm")
        wireTestLayer(classes)
        classes = nil
        collectgarbage() collectgarbage()
    )lua"),
              "");
    // The script registered the class by name and the layer finds it by the hash of that name, so
    // the lookup has to read the set after the collections.
    const uint32_t arm = paString::fromCString("arm").hash();
    layer->setJointClassByHash(1, arm);
    ASSERT_NE(layer->getJointClass(1), nullptr) << "the set lives while the layer holds it";
    layer.reset(); // lets the set go
    s_layer = nullptr;
    EXPECT_EQ(tvtest::runLua(L, "collectgarbage() collectgarbage()"), "");
}

// Offset and blendoutTime keep eight bits, so 300 reads back as 300 - 256 = 44. Time is a signed
// byte, so 255 reads back as -1. A negative offset is refused with an error and not wrapped. The
// later asserts check that params is handed out by value, so edits count only after it is assigned
// back, and that assigning it to another command carries the animation name along.
TEST_F(AnimNetworkLua, BlendCommandParametersKeepTheirStoredWidths)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local c = makeTestBlendCommand("wave")
        assert(c.anim == "wave" and c.params.anim == "wave")
        assert(not c:isPlaying() and not c:isPlayingPrimary() and not c:isFinished())
        assert(c:getBlendWeight() == 0 and c:getAnimationTime() == 0)
        assert(c:getTimeUntilAnimFrame(3) > 1e38)
        local p = c.params
        assert(p.time == 6 and p.blendoutTime == 6 and p.offset == 0 and p.playrate == 1)
        assert(p.looping == false and p.jointClass == "" and Time.ToMicroseconds(p.startTime) == -1)
        p.offset = 300
        assert(p.offset == 44)
        local ok, err = pcall(function() p.offset = -1 end)
        assert(not ok and err:find("negative offset"), err)
        p.time = 255
        assert(p.time == -1)
        p.blendoutTime = 300
        assert(p.blendoutTime == 44)
        p.jointClass = "arm"
        p.looping = true
        p.playrate = 3
        -- A copy: the command keeps its own until the copy is assigned back.
        assert(c.params.jointClass == "" and not c.params.looping and c.params.playrate == 1)
        c.params = p
        assert(c.params.jointClass == "arm" and c.params.looping and c.params.playrate == 3)
        assert(c.params.offset == 44 and c.params.time == -1 and c.params.blendoutTime == 44)
        local other = makeTestBlendCommand("nod")
        other.params = c.params
        assert(other.params.jointClass == "arm" and other.params.looping and other.params.anim == "wave")
        assert(not c:testBit("never registered"))
    )lua"),
              "");
}

// The makers supply what the sweep could not guess: a group needs the job manager, and commands
// and their parameters come from the test factory. The assert on report.live keeps the sweep from
// passing without a live group and command.
TEST_F(AnimNetworkLua, TheHostileSweepFindsNothing)
{
    EXPECT_EQ(tvtest::runHostileSweep(L, R"lua(
        local only = {CAnimationNetworkInstanceGroup = native.CAnimationNetworkInstanceGroup,
                      CBlendCommand = native.CBlendCommand, CBlendCommandParams = native.CBlendCommandParams}
        report = hostileSweep(only, {
            makers = {CAnimationNetworkInstanceGroup = function() return CAnimationNetworkInstanceGroup(jobs) end,
                      CBlendCommand = function() return makeTestBlendCommand("wave") end,
                      CBlendCommandParams = function() return makeTestBlendCommand("wave").params end},
        })
        assert(report.live.CAnimationNetworkInstanceGroup and report.live.CBlendCommand)
    )lua"),
              "");
}

} // namespace
