// Actor transforms place a skeleton's root joint from a ground position, a
// facing and a scale, and the update process does it from the simulated
// positions; a transform without a loaded skeleton only stores its values.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/charrender/actors/CActorTransform.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tools/charpack/paRigWriter.h"

#include <gtest/gtest.h>

namespace {

// A two-joint rig loaded into a database of its own.
class ActorTransform : public ::testing::Test {
protected:
    // The scene library comes up before the database is created, and the rig is in the blob source
    // before the skeleton asks for it. load only starts the work; waitForAll finishes it.
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        // Hips has parent -1 and is joint 0, the root that the transforms place. Head names joint
        // 0 as its parent.
        blobs.add("rigs/fielder.rig", {writeRig({rigJoint("Hips", -1, 0, 1, 0), rigJoint("Head", 0, 0, 0.7f, 0)}), {}, 0});
        assets = new paAssetManager("Game", nullptr, nullptr, nullptr, &blobs, &notifier, nullptr);
        rigs = PDatabase::create("rigs", nullptr);
        ASSERT_TRUE(skeleton.load(assets, PDatabase::find(rigs), "fielder"));
        assets->waitForAll(nullptr, nullptr);
        ASSERT_TRUE(skeleton.isLoaded());
    }
    // Taken down in reverse order: the skeleton lets go of its rig before the manager unloads
    // everything, and the database goes before the library that hosts it. The blob source and the
    // notifier are members, so they outlive the manager that points to them.
    void TearDown() override
    {
        skeleton.dispose();
        assets->unloadAll(true);
        delete assets;
        PDatabase::destroy(rigs);
        PSceneLibrary::shutdown();
    }
    const float* root() const { return skeleton.worldMatrix(0); }

    tvtest::FakeBlobSource blobs;
    paAssetNotifier notifier{"AssetNotifier"};
    paAssetManager* assets = nullptr;
    uint32_t rigs = 0;
    CCharacterSkeleton skeleton;
};

TEST_F(ActorTransform, PlacesTheRootJointFromPositionFacingAndScale)
{
    struct Case {
        vec2 pos, dir;
        float scale;
        float rows[3][3];
    };
    // With facing (x, y) and scale s, the first row is s times (y, 0, -x) and the third is s times
    // (x, 0, y). The facing is not normalised: (0, 2) at scale 0.5 gives rows of length 1, while
    // the middle row takes the squared length, 0.5 times 4, which is 2.
    const Case cases[] = {
        {{0, 0}, {0, 1}, 1.0f, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{3, -4}, {1, 0}, 1.0f, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
        {{-1, 2}, {0, 2}, 0.5f, {{1, 0, 0}, {0, 2, 0}, {0, 0, 1}}},
        {{0, 0}, {0.6f, -0.8f}, 2.0f, {{-1.6f, 0, -1.2f}, {0, 2, 0}, {1.2f, 0, -1.6f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dir (" << c.dir.x << ", " << c.dir.y << ") scale " << c.scale);
        // A root raised off the ground: placing puts it back at height 0.
        const float raised[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 9, 5, 9, 1};
        // The old matrix has a different scale and position, so any element that placing failed to
        // overwrite would show.
        skeleton.setWorldMatrix(0, raised);
        CActorTransform t;
        t.setSkeleton(&skeleton);
        t.scale = c.scale;
        t.setTransform(c.pos, c.dir);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(root()[r * 4 + k], c.rows[r][k], 1e-6f) << "row " << r << " column " << k;
        // The ground's second coordinate becomes the world's z: position (3, -4) lands at (3, 0,
        // -4).
        EXPECT_FLOAT_EQ(root()[12], c.pos.x);
        EXPECT_FLOAT_EQ(root()[13], 0.0f);
        EXPECT_FLOAT_EQ(root()[14], c.pos.y);
        EXPECT_FLOAT_EQ(root()[15], 1.0f);
        EXPECT_FLOAT_EQ(root()[3], 0.0f);
    }
}

TEST_F(ActorTransform, ImpulseMovesThePositionAndPlacesEachTime)
{
    CActorTransform t;
    t.setSkeleton(&skeleton);
    // A new transform starts at (0, 0), so two impulses of (1, 0) give x = 1 and then x = 2. The
    // root is checked after each one because impulse places it at once.
    t.impulse(vec2(1, 0));
    EXPECT_FLOAT_EQ(root()[12], 1.0f);
    t.impulse(vec2(1, 0));
    EXPECT_EQ(t.pos, vec2(2, 0));
    EXPECT_FLOAT_EQ(root()[12], 2.0f);
    // setScale also places at once. With the default facing (0, 1), element 10 is the scale times
    // 1.
    t.setScale(3.0f);
    EXPECT_FLOAT_EQ(root()[10], 3.0f);
    EXPECT_EQ(t.getPosition(), vec3(2, 0, 0));
}

TEST_F(ActorTransform, WithoutALoadedSkeletonOnlyTheValuesChange)
{
    CCharacterSkeleton unloaded; // asked for a rig the source lacks
    // load returns true even for a missing rig, so its result does not tell whether the skeleton
    // is usable.
    ASSERT_TRUE(unloaded.load(assets, PDatabase::find(rigs), "missing"));
    // The fixture's loaded skeleton serves as a control: transforms tied to no skeleton, or to the
    // unloaded one, must not move it.
    const float before[3] = {root()[12], root()[13], root()[14]};
    for (const CCharacterSkeleton* s : {static_cast<const CCharacterSkeleton*>(nullptr), static_cast<const CCharacterSkeleton*>(&unloaded)}) {
        CActorTransform t;
        t.setSkeleton(s);
        t.setTransform(vec2(5, 6), vec2(1, 0));
        EXPECT_EQ(t.pos, vec2(5, 6));
        EXPECT_EQ(t.dir, vec2(1, 0));
    }
    EXPECT_EQ(root()[12], before[0]);
    EXPECT_EQ(root()[14], before[2]);
    // Disposed here, before TearDown unloads the assets and deletes their manager.
    unloaded.dispose();
}

TEST_F(ActorTransform, TheProcessPlacesEachListedIdFromItsPosition)
{
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRegisterVec2(scope);
        luaRegisterVec3(scope);
        luaRegisterCIdManager(scope);
        luaRegisterCIdListBase(scope);
        luaRunAllClassRegistrations(scope);
    });
    // The script gets a pointer to the fixture's skeleton, so the checks after the script see the
    // joint it placed.
    luaPushObjectPointer(L, &g_CCharacterSkeletonClassInfo, &skeleton);
    lua_setglobal(L, "skeleton");
    // Id 2 has a skeleton and gets placed, while id 3 has none and must pass through the same
    // update without an error. Id 4 has no entry in either pool, and the error has to name it.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local N, V2 = native, native.vec2
        for _, T in ipairs({N.CPositionInfo, N.CActorTransform}) do N.InitIdPoolType(T) end
        local ids = N.CIdManager()
        for i = 0, 4 do ids:allocateId(0) end
        local process = N.CActorTransformUpdateProcess(ids)
        assert(not pcall(N.CActorTransformUpdateProcess, 3), "an id manager is required")
        process.actorTransformPool = N.CIdPool[N.CActorTransform](4)
        process.positionInfoPool = N.CIdPool[N.CPositionInfo](4)
        local t = N.CActorTransform()
        assert(t.pos.x == 0 and t.pos.y == 0 and t.dir.x == 0 and t.dir.y == 1)
        t:setSkeleton(skeleton)
        process.actorTransformPool:insert(2, t, ids)
        process.actorTransformPool:insert(3, N.CActorTransform(), ids)
        local info = N.CPositionInfo() info:set(V2(7, 8), V2(1, 0))
        process.positionInfoPool:insert(2, info, ids)
        process.positionInfoPool:insert(3, info, ids)
        local list = N.CIdList(ids) list:insert(2) list:insert(3)
        process:update(list)
        local placed = process.actorTransformPool:get(2)
        assert(placed.pos.x == 7 and placed.pos.y == 8 and placed.dir.x == 1, "the position record's values")
        local p = placed:getPosition()
        assert(p.x == 7 and p.y == 0 and p.z == 8)
        local missing = N.CIdList(ids) missing:insert(4)
        local ok, err = pcall(process.update, process, missing)
        assert(not ok and err:find("id 4"), tostring(err))
    )lua"),
              "");
    EXPECT_FLOAT_EQ(skeleton.worldMatrix(0)[12], 7.0f);
    EXPECT_FLOAT_EQ(skeleton.worldMatrix(0)[14], 8.0f);
    // The record's facing (1, 0) reached the joint as well: the first row's third element is minus
    // the facing's x.
    EXPECT_FLOAT_EQ(skeleton.worldMatrix(0)[2], -1.0f);
}

} // namespace
