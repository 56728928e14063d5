// The ball-player collision process as scripts drive it: the actions'
// "CanCollideWithBall" of every kind, the choice of the one player the ball
// may hit, and that player's shapes rebuilt from a posed skeleton with the
// bat and pads sets added by name.
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/physics/CPhysicsWorld.h"
#include "game/physics/players/CBallPlayerCollisionProcess.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/players/CPlayerCollision.h"
#include "game/physics/ball/paBallServices.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/engine/physics/physics_test_support.h"
#include "tests/game/physics/physics_lua_fixture.h"
#include "tests/support/actor_models.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using physicstest::LoadedSet;

collisionblob::Mesh plate()
{
    collisionblob::Mesh mesh;
    mesh.vertices = {{-0.05f, 0, 0}, {0.05f, 0, 0}, {0.05f, 0.5f, 0}, {-0.05f, 0.5f, 0}};
    mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
    return mesh;
}

std::vector<uint8_t> blobOf(std::vector<const char*> names)
{
    std::vector<collisionblob::Instance> instances;
    for (const char* name : names) {
        collisionblob::Instance i;
        i.name = name;
        instances.push_back(i);
    }
    return collisionblob::write({plate()}, instances);
}

// Seven players, ids 0 to 6, listed in reverse (the list follows the id
// manager's order keys, not the ids): each has a position, a collision
// handle (enabled), an action context, an actor model with a posed skeleton
// and an attachment holding the bat in "RightHand".
const char* const kSetUp = R"lua(
    for _, T in ipairs({CPositionInfo, CActionContext, CPlayerCollisionHandle, CActorModel, CAttachmentInfo}) do
        InitIdPoolType(T)
    end
    ids = CIdManager()
    players = CIdList(ids)
    for k = 0, 6 do
        local id = ids:allocateId(10 - k)
        assert(id == k)
        players:insert(id)
    end
    assert(players:at(1) == 6, "listed in reverse")
    scene = CPhysicsScene(ids, nil, nil)
    pc = CPlayerCollision(scene.physicsWorld)
    local J = CPlayerCollisionJoint
    pc:readConfig({spine = {JointStart = J.Hips, JointEnd = J.Neck, MedianRadius = 0.1,
                            CollisionEnum = CPhysicsEnum.BatterTorso}},
                  {friction = 0.5, restitution = 0.4, collisionType = 12 --[[ Bat ]]})
    process = CBallPlayerCollisionProcess(ids, pc)

    positions = CIdPool[CPositionInfo](8)
    handles = CIdPool[CPlayerCollisionHandle](8)
    models = CIdPool[CActorModel](8)
    attachments = CIdPool[CAttachmentInfo](8)
    for id = 0, 6 do
        local p = CPositionInfo()
        p:set(vec2(10 + id, 0), vec2(0, 1))
        positions:insert(id, p, ids)
        local h = CPlayerCollisionHandle()
        h.enabled = true
        handles:insert(id, h, ids)
        local m = CActorModel()
        for _, name in ipairs({"Hips", "Neck", "LeftLeg", "RightLeg", "RightHand"}) do
            local y = ({Hips = 1.0, Neck = 1.5, LeftLeg = 0.5, RightLeg = 0.5, RightHand = 1.0})[name]
            m.skeleton:addJoint(name)
            m.skeleton:setJointFrame(name, frame.fromQuatPos(quat(0, 0, 0, 1),
                                                             vec3(name == "LeftLeg" and -0.1 or 0.1, y, 0)))
        end
        models:insert(id, m, ids)
        local a = CAttachmentInfo()
        a.batJointName = "RightHand"
        attachments:insert(id, a, ids)
    end
    process.positionInfoPool, process.playerCollisionHandlePool = positions, handles
    process.actorModelPool, process.attachmentInfoPool = models, attachments

    local at = CGameEntityManager.allocFromGameState(CIdPool[CActionContext], 8, state, "actionContextPool")
    local accessors = {}
    CGameEntityManager.decorate(accessors, state, CIdPool[CActionContext], nil, "contexts", at)
    local offset = CGameEntityManager.allocFromGameState(CBallEntity, state, "ballEntity")
    CGameEntityManager.decorate({}, state, CBallEntity, nil, "ballEntity", offset)
    -- A view into the state's block: found again at each use.
    function contexts() return accessors.contexts(state) end
    for id = 0, 6 do contexts():insert(id, CActionContext(), ids) end
    guids = CGuidManager.create(1, LargeInt(0))
    objects = CGameObjectManager()
    gameObjects = {}
    for id = 0, 6 do
        gameObjects[id] = {}
        CGameObject.init(gameObjects[id], id)
        objects:addGameObject(id, gameObjects[id])
    end
    gamers = {}
    ball = CBallObject()
    now = Time.FromMicroseconds(5000)

    function act(id, action)
        local context = contexts():get(id)
        context:setAction(guids:alloc(), action, state)
        contexts():set(id, context)
    end
    function placeBall(x, z) ball:setTransform(vec3(x, 0.1, z), quat(0, 0, 0, 1)) end
    function choose(lookAhead)
        process:updateCollidable(players, ball, state, objects, nil, gamers, ids, now, lookAhead or 0)
        return process.collidable
    end
    function flag(id, value)
        local h = handles:get(id)
        if value ~= nil then h.collidable = value; handles:set(id, h) end
        return h.collidable
    end
)lua";

class BallPlayerCollision : public physicstest::PhysicsLuaTest {
protected:
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        luaSetBallServices(L, {&ballEntityService(), nullptr, nullptr, nullptr});
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        state = new CGameEntityManager();
        luaPushObjectHandle(L, state);
        lua_setglobal(L, "state");
        tvtest::addStubVisualGlobal(L);
        run(kSetUp);
    }
    void TearDown() override
    {
        run("process, pc = nil, nil collectgarbage() collectgarbage() scene:dispose()");
        // The state holds Lua references: it goes before the Lua state.
        delete state;
        PhysicsLuaTest::TearDown();
    }
    // Makes the set reachable from scripts as a global.
    void publish(const char* name, CCollisionSet* set)
    {
        luaPushObjectPointer(L, &g_CCollisionSetClassInfo, set);
        lua_setglobal(L, name);
    }
    CPlayerCollision& collision() { return *global<CPlayerCollision>("pc"); }
    const paCollisionShape* shapeNamed(const char* name)
    {
        for (int32_t i = 0; i < collision().shapeCount(); ++i)
            if ((collision().shape(i)->m_userData >> 16) == CPlayerCollision::partHash(name))
                return collision().shape(i);
        return nullptr;
    }

    CGameEntityManager* state = nullptr;
};

TEST_F(BallPlayerCollision, EveryKindOfCanCollideWithBallSetsTheFlag)
{
    run(R"lua(
        calls = {}
        -- id 0: a method saying no; 1: a method whose last result is true;
        -- 2: false; 3: neither function nor boolean; 4: an action the state
        -- holds no reference for; 5: no action, locked; 6: no action.
        local says = {__type_id = 1}
        function says:CanCollideWithBall(id, player, state_, objects_, time, gamers_)
            calls[#calls + 1] = {self = self, id = id, player = player, state = state_, objects = objects_,
                                 time = time, gamers = gamers_}
            return false
        end
        act(0, says)
        act(1, {__type_id = 1, CanCollideWithBall = function() return false, nil, true end})
        act(2, {__type_id = 1, CanCollideWithBall = false})
        act(3, {__type_id = 1, CanCollideWithBall = "yes"})
        local orphan = contexts():get(4)
        orphan.guid = guids:alloc()
        contexts():set(4, orphan)
        local locked = contexts():get(5)
        locked.locked = true
        contexts():set(5, locked)
        for id = 0, 6 do flag(id, id ~= 1 and id ~= 3 and id ~= 4) end
        choose()
        local expected = {[0] = false, true, false, true, true, false, true}
        for id = 0, 6 do
            assert(flag(id) == expected[id], "player " .. id .. ": " .. tostring(flag(id)))
        end
        -- No action and not locked keeps the last step's flag.
        flag(6, false)
        choose()
        assert(flag(6) == false)

        assert(#calls == 2)
        local c = calls[1]
        assert(c.self == says and c.id == 0 and c.player == gameObjects[0] and c.state == state)
        assert(c.objects == objects and c.time == now and c.gamers == gamers)
    )lua");
}

TEST_F(BallPlayerCollision, TheNearestEnabledCollidablePlayerIsChosenTheEarlierOnTies)
{
    run(R"lua(
        -- Players 2 and 4 stand 1 m either side of the ball; 4 is listed
        -- first (the list runs 6, 5, 4, ...).
        local function stand(id, x, z)
            local p = positions:get(id); p.position = vec2(x, z); positions:set(id, p)
        end
        placeBall(0, 0)
        stand(2, 1, 0)
        stand(4, -1, 0)
        assert(choose() == 4, tostring(process.collidable))

        -- A disabled or uncollidable player is passed over.
        local h = handles:get(4); h.enabled = false; handles:set(4, h)
        assert(choose() == 2)
        act(2, {__type_id = 1, CanCollideWithBall = false})
        assert(choose() == 0, "the next nearest: 0 at 10 m")

        -- The ball's holder is never chosen, whatever its action says.
        act(2, {__type_id = 1, CanCollideWithBall = true})
        assert(choose() == 2)
        local entity = state:getObject("ballEntity")
        assert(entity:setOwnerId(2, Time.FromMicroseconds(1000), state))
        assert(choose() == 0 and flag(2) == false)
        assert(entity:setOwnerId(nil, Time.FromMicroseconds(6000), state))
        assert(choose() == 0, "held at 5 ms")
        now = Time.FromMicroseconds(7000)
        assert(choose() == 2, "no longer held at 7 ms")
        assert(choose(0.5) == 2, "a still ball's path is its ground position")

        -- No candidates: none.
        process:updateCollidable(CIdList(ids), ball, state, objects, nil, gamers, ids, now, 0)
        assert(process.collidable == nil)
    )lua");
}

TEST_F(BallPlayerCollision, CallbacksThatChangeTheRecordsMeetLuaErrorsNotFreedMemory)
{
    run(R"lua(
        -- A callback taking its own handle out: the flag has nowhere to go.
        act(6, {__type_id = 1, CanCollideWithBall = function() handles:remove(6) return true end})
        choose()
        assert(handles:get(6) == nil)
        -- A callback taking the next player's action away and growing the
        -- state's reference map.
        act(5, {__type_id = 1, CanCollideWithBall = function()
            local context = contexts():get(4)
            context:clearAction(state)
            contexts():set(4, context)
            for _ = 1, 40 do act(3, {__type_id = 1}) end
            return false
        end})
        act(4, {__type_id = 1, CanCollideWithBall = false})
        flag(4, true)
        choose()
        assert(flag(5) == false and flag(4) == true, "4 lost its action before it was read")
        -- A callback unsetting a pool: a Lua error naming it.
        act(5, {__type_id = 1, CanCollideWithBall = function() process.playerCollisionHandlePool = nil end})
        expectError(choose, "playerCollisionHandlePool is not set")
        -- Errors of the callback reach the caller.
        process.playerCollisionHandlePool = handles
        act(5, {__type_id = 1, CanCollideWithBall = function() error("no ball for you") end})
        expectError(choose, "no ball for you")
    )lua");
}

TEST_F(BallPlayerCollision, UpdateBuildsTheChosenPlayerAndNoneEmptiesTheWorld)
{
    LoadedSet bat{physicstest::oneMeshBlob(plate(), "bat")};
    LoadedSet pads{blobOf({"pad_L", "pad_R"})};
    publish("batSet", bat.set);
    publish("padsSet", pads.set);
    CPhysicsWorld* world = collision().world();
    const int32_t ground = world->staticCount();
    run(R"lua(
        process:addPropCollisionSet("collision/bats/modern_01", batSet)
        process:addPropCollisionSet("collision/pads/rh/pads_batting_01", padsSet)
        for id = 0, 6 do
            giveStubVisual(models:get(id), "pads/rh/pads_batting_01")
        end
        process:setCollidable(3)
    )lua");
    const struct {
        const char* call;
        bool bat;
        int32_t spineKind, padKind;
    } cases[] = {
        {"process:update(3, nil, true, true, true)", true, CPhysicsEnum_BatterTorso, CPhysicsEnum_BatterTorso},
        {"process:update(3, nil, false, true, true)", false, CPhysicsEnum_BatterTorso, CPhysicsEnum_BatterTorso},
        {"process:update(3, nil, true, false, true)", true, CPhysicsEnum_PlayerNonCollision,
         CPhysicsEnum_BatterTorso},
        {"process:update(1, 3, true, true, false)", false, CPhysicsEnum_PlayerNonCollision, CPhysicsEnum_Player},
        {"process:update(1, 2, true, false, false)", false, CPhysicsEnum_Player, CPhysicsEnum_Player},
    };
    for (const auto& c : cases) {
        run(c.call);
        ASSERT_NE(shapeNamed("spine"), nullptr) << c.call;
        EXPECT_EQ(shapeNamed("spine")->m_collisionType, c.spineKind) << c.call;
        EXPECT_EQ(shapeNamed("spine")->m_userData & 0xFF, 3u) << c.call;
        EXPECT_EQ(shapeNamed("bat") != nullptr, c.bat) << c.call;
        ASSERT_NE(shapeNamed("leftpad"), nullptr) << c.call;
        EXPECT_EQ(shapeNamed("leftpad")->m_collisionType, c.padKind) << c.call;
        EXPECT_EQ(world->staticCount(), ground + collision().shapeCount()) << c.call;
    }
    run("process:setCollidable(nil) process:update(3, nil, true, true, true)");
    EXPECT_EQ(collision().shapeCount(), 0);
    EXPECT_EQ(world->staticCount(), ground) << "collidableId 128 leaves no player shape in the world";

    // A player whose actor was disposed has no skeleton and no shapes; a
    // copy of the record disposes the actor the pool names.
    run("process:setCollidable(3) process:update(3) assert(models:get(3).skeleton)");
    EXPECT_GT(collision().shapeCount(), 0);
    run("models:get(3):dispose() process:update(3)");
    EXPECT_EQ(collision().shapeCount(), 0);
    run("process:setCollidable(4) process:update(4) local copy = models:get(4) copy:dispose() collectgarbage() "
        "process:update(4)");
    EXPECT_EQ(collision().shapeCount(), 0);
}

TEST_F(BallPlayerCollision, PadsSetsAreFoundByTheVisualsNameAndLeftHandedFallsBackToRight)
{
    LoadedSet left{blobOf({"pad_L"})};
    LoadedSet both{blobOf({"pad_L", "pad_R"})};
    publish("leftSet", left.set);
    publish("bothSet", both.set);
    const struct {
        const char* setup;
        bool leftPad, rightPad;
    } cases[] = {
        // Only the right-handed set exists: the "/lh/" name falls back to it,
        // every "/lh/" replaced and nothing else.
        {"add('collision/pads/rh/kit/rh/lh_pads_batting/lh', bothSet) name('pads/lh/kit/lh/lh_pads_batting/lh')",
         true, true},
        // The left-handed set is taken when it exists.
        {"add('collision/pads/lh/pads_batting', leftSet) add('collision/pads/rh/pads_batting', bothSet) "
         "name('pads/lh/pads_batting')",
         true, false},
        // A right-handed name has no fallback.
        {"add('collision/pads/lh/pads_batting', bothSet) name('pads/rh/pads_batting')", false, false},
        // A name without the marker looks nothing up.
        {"add('collision/pads/rh/kit', bothSet) name('pads/rh/kit')", false, false},
        // Replacing a set by name takes the new one.
        {"add('collision/pads/rh/pads_batting', bothSet) add('collision/pads/rh/pads_batting', leftSet) "
         "name('pads/rh/pads_batting')",
         true, false},
        {"name(nil)", false, false},
    };
    for (const auto& c : cases) {
        run(R"lua(
            process = CBallPlayerCollisionProcess(ids, pc)
            process.positionInfoPool, process.playerCollisionHandlePool = positions, handles
            process.actorModelPool, process.attachmentInfoPool = models, attachments
            process:setCollidable(2)
            function add(name, set) process:addPropCollisionSet(name, set) end
            function name(text) giveStubVisual(models:get(2), text) end
        )lua");
        run(c.setup);
        run("process:update(2, nil, false, true, true)");
        EXPECT_EQ(shapeNamed("leftpad") != nullptr, c.leftPad) << c.setup;
        EXPECT_EQ(shapeNamed("rightpad") != nullptr, c.rightPad) << c.setup;
    }
}

TEST_F(BallPlayerCollision, MisuseIsALuaError)
{
    LoadedSet pads{blobOf({"pad_L"})};
    publish("padsSet", pads.set);
    run(R"lua(
        process:setCollidable(1)
        process:dispose()
        expectError(function() process:update(1) end, "dispose")
        local bare = CBallPlayerCollisionProcess()
        expectError(function() bare:update(1) end, "no CPlayerCollision")
        bare:setCollidable(5)
        assert(bare.collidable == 5)
        local unset = CBallPlayerCollisionProcess(ids, pc)
        unset:setCollidable(1)
        expectError(function() unset:update(1) end, "actorModelPool is not set")
        expectError(function() unset.actorModelPool = positions end, "CActorModel")
        expectError(function() CBallPlayerCollisionProcess(ids, scene) end, "CPlayerCollision")
        expectError(function() unset:addPropCollisionSet("x", nil) end, "CCollisionSet")
        expectError(function() models:get(1):setBatAttachmentJoint("RightHand") end, "no visual")
        expectError(function() choose(0 / 0) end, "look-ahead")
        -- A set held by a process outlives its manager's unload.
        unset:addPropCollisionSet("collision/pads/rh/pads_batting", padsSet)
        unset = nil
        collectgarbage()
    )lua");
}

// The process finds its player collision again at each update, and the
// collision its world: a scene disposed under them, or the collision
// finalised by a script, is a Lua error rather than a read of freed memory.
TEST_F(BallPlayerCollision, AnEndedWorldOrCollisionIsALuaError)
{
    run(R"lua(
        process:setCollidable(3)
        process:update(3)
        scene:dispose()
        expectError(function() process:update(3) end, "world was disposed")
        getmetatable(pc).__gc(pc)
        expectError(function() process:update(3) end, "its CPlayerCollision was disposed")
    )lua");
}

} // namespace
