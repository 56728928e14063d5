#include "engine/asset/paAssetNotifier.h"
#include "engine/asset/paTypedBlobManagers.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/engine/physics/physics_test_support.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <string>

namespace {

lua_State* physicsState()
{
    static lua_State* L = [] {
        lua_State* state = tvtest::newBridgeState();
        {
            paLuaTableScope scope(state);
            luaRegisterVec3(scope);
            luaRunAllClassRegistrations(scope);
        }
        return state;
    }();
    currentLuaState = L;
    return L;
}

std::string run(const std::string& code) { return tvtest::runLua(physicsState(), code); }

// A script sets up the shape pool, makes shapes and a shape set from a
// loaded collision blob, and calls the closest-point natives; what it gets
// wrong is a Lua error, never a stop.
TEST(PhysicsLua, ShapesFromABlob)
{
    lua_State* L = physicsState();
    tvtest::FakeBlobSource source;
    paAssetNotifier notifier("physics lua test");
    CCollisionBlobLoader loader(&source, &notifier);
    loader.setObjectFactory(&CCollisionSet::create);
    collisionblob::Instance a, b;
    a.name = "Roof";
    b.name = "wall";
    b.position = {0, 0, 4};
    source.add("stadium", {collisionblob::write({physicstest::squareMesh()}, {a, b}), {}});
    luaPushObjectPointer(L, &g_CCollisionBlobLoaderClassInfo, &loader);
    lua_setglobal(L, "collision");

    ASSERT_EQ(run(R"(
        local F = native.CCollisionShapeFactory
        badCapacity = select(2, pcall(F.initialise, 12))
        F.initialise(16)
        twice = select(2, pcall(F.initialise, 16))
        blob = collision:load("stadium")
    )"),
              "");
    loader.update();
    ASSERT_EQ(run(R"(
        local F = native.CCollisionShapeFactory
        roof = blob:findMeshInstance("ROOF")
        missing = blob:findMeshInstance("floor")
        count = blob.meshInstanceCount
        name = blob:getMeshInstanceName(1)
        badIndex = select(2, pcall(blob.getMeshInstanceName, blob, 2))
        local shape = blob:createShapeFromMeshInstance(1)
        handle = shape.handle
        found = tostring(F.getByHandle(handle) == shape)
        set = native.CCollisionShapeSet.constructFromCollisionSet(blob)
        setCount, setMax = set.count, set.maxCount
        set:setCollisionType(5)
        category = set:get(1).collisionType
        setIndex = select(2, pcall(set.get, set, 2))
        full = select(2, pcall(set.add, set, shape))
        held = select(2, pcall(function() set:get(0):decRef() end))
        alive = select(2, pcall(F.finalise))
        shape:decRef()
        released = select(2, pcall(function() return shape.handle end))
        stale = F.getByHandle(handle)
        set:destroy()
        destroyed = select(2, pcall(function() return set.count end))
        local p = native.findClosestPointOnLine(native.vec3(1, 5, 0), native.vec3(0, 0, 0), native.vec3(2, 0, 0))
        onLine = string.format("%g %g %g", p.x, p.y, p.z)
        local z = native.findClosestPointOnLine(native.vec3(5, 5, 5), native.vec3(1, 2, 3), native.vec3(1, 2, 3))
        zeroLength = string.format("%g %g %g", z.x, z.y, z.z)
        local pa, qa = native.findClosestPointOnLineToLine(native.vec3(0, 0, 0), native.vec3(4, 0, 0),
                                                           native.vec3(2, 1, 0), native.vec3(6, 1, 0))
        lineToLine = string.format("%g %g %g / %g %g %g", pa.x, pa.y, pa.z, qa.x, qa.y, qa.z)
        collision:unload(blob)
        F.finalise()
    )"),
              "");
    auto text = [L](const char* global) { return tvtest::globalText(L, global); };
    EXPECT_NE(text("badCapacity").find("power of two"), std::string::npos) << text("badCapacity");
    EXPECT_NE(text("twice").find("exists already"), std::string::npos) << text("twice");
    EXPECT_EQ(text("roof"), "0");
    EXPECT_EQ(text("missing"), "-1");
    EXPECT_EQ(text("count"), "2");
    EXPECT_EQ(text("name"), "wall");
    EXPECT_NE(text("badIndex").find("mesh instance 2 lies outside 0 to 1"), std::string::npos) << text("badIndex");
    EXPECT_EQ(text("found"), "true");
    EXPECT_EQ(text("setCount"), "2");
    EXPECT_EQ(text("setMax"), "2");
    EXPECT_EQ(text("category"), "5");
    EXPECT_NE(text("setIndex").find("shape index 2"), std::string::npos) << text("setIndex");
    EXPECT_NE(text("full").find("full"), std::string::npos) << text("full");
    EXPECT_NE(text("held").find("no reference left"), std::string::npos) << text("held");
    EXPECT_NE(text("alive").find("still alive"), std::string::npos) << text("alive");
    EXPECT_NE(text("released").find("CCollisionShape"), std::string::npos) << text("released");
    EXPECT_EQ(text("stale"), "<nil>");
    EXPECT_NE(text("destroyed").find("CCollisionShapeSet"), std::string::npos) << text("destroyed");
    EXPECT_EQ(text("onLine"), "1 0 0");
    EXPECT_EQ(text("zeroLength"), "1 2 3");
    EXPECT_EQ(text("lineToLine"), "3 0 0 / 3 1 0");
    EXPECT_FALSE(collisionShapesInitialised());
    loader.stop();
}

} // namespace
