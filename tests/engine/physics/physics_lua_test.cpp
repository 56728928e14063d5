#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paVector.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/engine/physics/physics_test_support.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <string>

namespace {

lua_State* physicsState()
{
    // The value classes the program's registration root binds, then the list.
    static lua_State* L =
        tvtest::openLuaState(luaRegisterVec3, luaRegisterQuat, luaRegisterFrame, luaRunAllClassRegistrations);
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

// What a script can get wrong with a world is a Lua error before the native
// call that would stop; a destroyed body's userdata is dead.
TEST(PhysicsLua, WorldContracts)
{
    lua_State* L = physicsState();
    physicstest::ShapePool pool;
    CPhysicsWorld world(2, 4, 2, 0.25f);
    CPhysicsWorld other(2, 4, 2, 0.25f);
    paCollisionShape* ball = makeSphereShape(0.1f);
    paRigidBody* body = createRigidBody(&world, ball, 1, 1, quat::identity(), vec3(0, 1, 0));
    paRigidBody* stranger = createRigidBody(&other, ball, 1, 1, quat::identity(), vec3(0, 1, 0));
    paCollisionShape* plane = makePlaneShape(vec3(0, 1, 0));
    paCollisionShape* wall = makePlaneShape(vec3(1, 0, 0));
    auto global = [L](const char* name, const paLuaClassInfo* info, const void* object) {
        luaPushObjectPointer(L, info, object);
        lua_setglobal(L, name);
    };
    global("world", &g_CPhysicsWorldClassInfo, &world);
    global("body", &g_CRigidBodyClassInfo, body);
    global("stranger", &g_CRigidBodyClassInfo, stranger);
    global("plane", &g_CCollisionShapeClassInfo, plane);
    global("wall", &g_CCollisionShapeClassInfo, wall);
    global("ball", &g_CCollisionShapeClassInfo, ball);
    ASSERT_EQ(run(R"(
        local function err(f) return select(2, pcall(f)) end
        world:addRigidBody(body)
        addedTwice = err(function() world:addRigidBody(body) end)
        otherWorld = err(function() world:addRigidBody(stranger) end)
        plane.collisionType = 9
        outside = err(function() world:addStaticShape(plane) end)
        plane.collisionType = 3
        world:addStaticShape(plane)
        shapeTwice = err(function() world:addStaticShape(plane) end)
        world:addStaticShape(wall)
        full = err(function() world:addStaticShape(ball) end)
        world:removeStaticShape(wall)
        local set = native.CCollisionShapeSet.construct(2)
        set:add(wall)
        set:add(wall)
        doubled = err(function() world:addStaticShapeSet(set) end)
        set:destroy()
        world.gravity = native.vec3(0, -1, 0)
        gravity = world.gravity.y
        body.position = native.vec3(1, 2, 3)
        position = body.position.z
        frameScale = body.frame.s.x
        sameShape = tostring(body.shape == ball)
        world:removeStaticShape(plane)
        world:removeRigidBody(body)
    )"),
              "");
    auto text = [L](const char* global) { return tvtest::globalText(L, global); };
    EXPECT_NE(text("addedTwice").find("in the world already"), std::string::npos) << text("addedTwice");
    EXPECT_NE(text("otherWorld").find("another CPhysicsWorld"), std::string::npos) << text("otherWorld");
    EXPECT_NE(text("outside").find("outside the world's static trees (0 to 3)"), std::string::npos) << text("outside");
    EXPECT_NE(text("shapeTwice").find("already"), std::string::npos) << text("shapeTwice");
    EXPECT_NE(text("full").find("at most 2 static shapes"), std::string::npos) << text("full");
    EXPECT_NE(text("doubled").find("twice"), std::string::npos) << text("doubled");
    EXPECT_EQ(text("gravity"), "-1");
    EXPECT_EQ(text("position"), "3");
    EXPECT_EQ(text("frameScale"), "1");
    EXPECT_EQ(text("sameShape"), "true");
    EXPECT_EQ(world.staticCount(), 0);
    destroyRigidBody(&world, body);
    EXPECT_NE(run("return body.position").find("CRigidBody"), std::string::npos);
    destroyRigidBody(&other, stranger);
    shapeDecRef(ball);
    shapeDecRef(plane);
    shapeDecRef(wall);
}

} // namespace
