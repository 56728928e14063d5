// A script loads a rig into a game scene through the skeleton's bound class:
// joints found by name, the root's scale and heading, culling capsules and
// dispose, and the Lua errors of its misuse.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PNode.h"
#include "game/characters/CCharacterSkeleton.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tools/charpack/paRigWriter.h"

#include <gtest/gtest.h>

namespace {

// The first script leaves its skeleton in a global so that the C++ checks in the middle can look
// at what Lua cannot show, and the second script then disposes of it.
TEST(SkeletonScript, LoadsARigIntoAGameSceneAndFindsItsJoints)
{
    // Comes before any scene is created and is matched by the shutdown on the last line.
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    tvtest::FakeBlobSource source;
    // Each joint gives its name, the index of its parent in this list and its offset. Hips has -1
    // for no parent, Spine hangs from 0 and Head from 1. The script asks for "batter", which the
    // load turns into this path.
    source.add("rigs/batter.rig", {writeRig({rigJoint("Hips", -1, 0, 1, 0), rigJoint("Spine", 0, 0, 0.5f, 0),
                                             rigJoint("Head", 1, 0, 0.3f, 0)}),
                                   {},
                                   2});
    // The manager gets pointers to the source and the notifier, so both must outlive it; the test
    // deletes the manager before they leave scope.
    paAssetNotifier notifier{"AssetNotifier"};
    auto* manager = new paAssetManager("Game", nullptr, nullptr, nullptr, &source, &notifier, nullptr);
    const CJobQueueConfig configs[2] = {{1, 0}, {2, 1}};
    auto* jobs = new CJobManager(configs, 1024, 256);
    lua_State* L = tvtest::openLuaState(luaRegisterCJobManager, luaRegisterQuat, luaRegisterFrame, luaRegisterVec2,
                                        luaRegisterVec3, luaRegisterVec4, luaRegisterCGraphicsSettings,
                                        luaRunAllClassRegistrations);
    // Lua gets plain pointers here. The manager and the job manager still belong to the test,
    // which deletes them at the end.
    luaPushObjectPointer(L, &g_CAssetManagerClassInfo, manager);
    lua_setglobal(L, "manager");
    luaPushObjectPointer(L, &g_CAssetNotifierClassInfo, &notifier);
    lua_setglobal(L, "notifier");
    luaPushObjectPointer(L, &g_CJobManagerClassInfo, jobs);
    lua_setglobal(L, "jobs");
    // Loading is asynchronous, so a second load is refused while the first is pending, and the
    // loop pumps the manager for at most 1000 rounds so that a failed load ends in an assert and
    // not a hang. Joint names match whatever their case, and "root" exists although the rig does
    // not list it. Scale and heading are set separately and must not disturb each other, up to
    // angles close to pi on both sides. Each malformed capsule table must name its first entry,
    // counted from 1.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local scene = manager:createScene(notifier, jobs, "world")
        local s = native.CCharacterSkeleton()
        assert(not s:isLoaded())
        s:load(manager, scene, "batter")
        local ok, err = pcall(s.load, s, manager, scene, "batter")
        assert(not ok and err:find("already"), tostring(err))
        local rounds = 0
        while not s:isLoaded() and rounds < 1000 do
            manager:update()
            manager:renderThreadBind(0)
            rounds = rounds + 1
        end
        assert(s:isLoaded(), "the rig never loaded")
        assert(s.blob ~= nil)
        assert(s:getJoint("HEAD").nickname == "Head" and s:getJoint("head").parent.nickname == "Spine")
        assert(s:getJoint("ROOT").nickname == "root" and s:getRootNode().nickname == "root")
        assert(s:getJoint("Tail") == nil)
        ok, err = pcall(s.getJoint, s)
        assert(not ok, "a missing name is an argument error")

        s.scale = native.vec3(2, 0.5, 3)
        local k = s.scale
        assert(math.abs(k.x - 2) < 1e-6 and math.abs(k.y - 0.5) < 1e-6 and math.abs(k.z - 3) < 1e-6)
        for _, angle in ipairs({-3.1, -1, 0, 0.5, 2, 3.1415}) do
            s.yrotation = angle
            assert(math.abs(s.yrotation - angle) < 1e-5, angle .. " read back as " .. s.yrotation)
        end
        s.scale = native.vec3(1, 1, 1)
        assert(math.abs(s.yrotation - 3.1415) < 1e-5)

        s:initCullingCapsulesFromLuaTable({{from = "Hips", to = "Head", radius = 0.3},
                                           {from = "Spine", to = "Tail", radius = 0.1}})
        for _, bad in ipairs({{{from = "Hips", to = "Head"}}, {{from = 1, to = "Head", radius = 1}}, {7}}) do
            ok, err = pcall(s.initCullingCapsulesFromLuaTable, s, bad)
            assert(not ok and err:find("capsule 1"), tostring(err))
        end
        ok, err = pcall(s.initCullingCapsulesFromLuaTable, s, "capsules")
        assert(not ok, "a string is no table")
        ok, err = pcall(s.addJoint, s, "Extra")
        assert(not ok and err:find("rig"), tostring(err))
        s:debugRender()
        s:debugPrintJointNames()

        skeleton = s
    )lua"),
              "");
    // The script's last line stored the skeleton in this global, which keeps it alive after the
    // chunk has ended.
    auto* skeleton = tvtest::globalObject<CCharacterSkeleton>(L, "skeleton");
    ASSERT_NE(skeleton, nullptr);
    // Still the two capsules of the valid table: the malformed tables passed in afterwards raised
    // errors and did not replace them.
    ASSERT_EQ(skeleton->capsuleCount(), 2);
    // A capsule stores the handle of its joint's node, not the name.
    EXPECT_EQ(skeleton->capsule(0).from, skeleton->getJointNode("Hips")->getHandle());
    // "Tail" is not in the rig. The capsule is kept with a handle of 0 for that end, and no error
    // is raised.
    EXPECT_EQ(skeleton->capsule(1).to, 0u);
    EXPECT_FLOAT_EQ(skeleton->capsule(1).radius, 0.1f);
    // A disposed skeleton stays usable as an object: disposing twice does nothing more, lookups
    // give nil, and loading again is an error. Clearing the global drops the script's reference,
    // so the C++ pointer above must not be used after this.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        skeleton:dispose()
        assert(skeleton:isDisposed())
        skeleton:dispose()
        assert(skeleton:getJoint("Head") == nil and skeleton:getRootNode() == nil)
        assert(skeleton.blob == nil)
        local scene = manager:createScene(notifier, jobs, "world2")
        local ok, err = pcall(skeleton.load, skeleton, manager, scene, "batter")
        assert(not ok and err:find("disposed"), tostring(err))
        skeleton = nil
    )lua"),
              "");
    // Closing the state runs the finalisers of the objects Lua still holds, such as scenes and the
    // skeleton, so it has to happen while the managers and the scene library exist.
    tvtest::closeLuaState(L);
    // The assets are released before the manager that tracks them is deleted.
    manager->unloadAll(true);
    delete manager;
    delete jobs;
    PSceneLibrary::shutdown();
}

} // namespace
