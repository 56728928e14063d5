// One delivery driven by a script through the bridge: released from a
// physics state, it flies, bounces on a worn pitch and hits the stumps,
// carrying the bails off; the events come out in order. With a fielder's
// capsule in its path it is halved against the player instead. The same
// delivery gives the same states, byte for byte, every time it runs. A bat
// swung through its path drives it back as a new disposal, and the next
// ball meets the striker's pads, built by the ball-player collision process.
// Its world (delivery_scene.lua) is the one the scripted over bowls in.
#include "engine/core/text/CHashDigest.h"
#include "engine/core/text/paHasher.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/players/CPlayerCollision.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/engine/physics/physics_test_support.h"
#include "tests/game/physics/physics_lua_fixture.h"
#include "tests/support/actor_models.h"
#include "tests/support/extra_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shared by the fixture's deliver() and the Lua function below, which gets just the state as its
// argument. deliver() makes it, deletes it and sets it back to null, so it is non-null only during
// a delivery.
paHasher* g_hasher = nullptr;

// hashState(state): feeds the state's meaningful fields (never padding) to
// the test's hasher.
int hashState(lua_State* L)
{
    const auto* s = static_cast<const CPhysicsState*>(luaCheckClassArgument(L, &g_CPhysicsStateClassInfo, 1));
    if (!g_hasher)
        return 0;
    // The order of the feeds is part of the digest: moving, adding or dropping one changes the
    // golden value even when the flight is the same.
    auto feed = [](const void* p, int32_t n) { g_hasher->update(p, n); };
    for (const CPhysicsObjectState& o : s->objectStates) {
        for (const vec3* v : {&o.position, &o.linearVelocity, &o.angularVelocity})
            feed(v, 12);
        feed(&o.orientation, 16);
    }
    feed(&s->time, 8);
    feed(&s->timeScale, 4);
    const CPhysicsBallState& b = s->ballState;
    feed(&b.lastBounceTime, 8);
    feed(&b.swingDirection, 4);
    feed(&b.magnusScale, 4);
    feed(&b.bounceCount, 4);
    feed(&s->stumpConstraintsEnabled, 4);
    // The field is an array, so sizeof covers all its elements. Were it to become a pointer,
    // sizeof would give the pointer's own size and the feed would no longer match the data.
    feed(s->stumpTopConstraintAllowableDisplacement, sizeof s->stumpTopConstraintAllowableDisplacement);
    return 0;
}

// makeDeliveryScene, deliveryRelease and wornPitchDecay come from delivery_scene.lua, which must
// have run before these helpers are called. The clock starts at 1 s, so frame n ends at 1000000 +
// n * 16667 us and frame 60 just past 2 s. In strike, u is how far the swing has come, held
// between 0 and 1; at either end the bat has no velocity. The contact time tc is shifted by half a
// frame: tc = dt / 2 gives the state's own time, a smaller tc an earlier one.
const char* const kDelivery = R"lua(
    function makeScene(withFielder, ids)
        local scene, p = makeDeliveryScene(ids)
        local fielder
        if withFielder then
            local f = frame()
            f.t = vec3(0, 0.5, 8.0)
            fielder = scene:createCollisionCapsule(f, 1.8, 0.45, CPhysicsEnum.Player)
            scene.physicsWorld:addStaticShape(fielder)
        end
        return scene, p, fielder
    end

    function pitchEnvironment() return CPhysicsEnvironmentState(nil, wornPitchDecay(), CPitchCracksState()) end
    function releaseState(scene) return deliveryRelease(scene, Time.FromMicroseconds(1000000)) end

    function startTask(scene, p, release, env)
        local task = CPhysicsSimulationTask(120, p)
        task.priority = CPhysicsTask.PRIORITY_CRITICAL
        scene.physicsProcess:addTask(task)
        task:initPhysicsState(release, env)
        return task
    end

    -- The display frame n: the task advanced to its end, then stepped.
    function frameTime(n) return Time.FromMicroseconds(1000000 + n * 16667) end
    function advance(scene, task, n)
        task:advanceToTime(frameTime(n))
        scene.physicsProcess:update()
    end

    function deliver(withFielder)
        local scene, p, fielder = makeScene(withFielder)
        local env = pitchEnvironment()
        local task = startTask(scene, p, releaseState(scene), env)
        -- 60 display frames of 16667 us: every step is committed but the
        -- frames' partial ones.
        for frame_ = 1, 60 do
            advance(scene, task, frame_)
            hashState(task.physicsState)
        end
        local ball = CBallObject()
        ball:initialise({physicsSimulationTask = task})
        return scene, task, fielder, ball
    end

    -- The events as the scripts read them, oldest first.
    function readEvents(ball)
        local out = {}
        for i, e in ball:iterCollisionEvents() do
            assert(i == #out + 1, "the running index counts from 1")
            out[i] = e
        end
        for _ in ball:iterCollisionEvents() do error("the events were taken out") end
        return out
    end

    local function lerp3(a, b, u) return vec3(a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u) end

    -- The delivery met by a stroke: the bat swings from one pose to the
    -- other between two moments (seconds), and each frame the ball's
    -- published state is swept against it over the frame. The first contact
    -- seeds the next disposal, "hitbat", from the stroke's result, and the
    -- flight goes on from the moment of contact.
    function strike(batShape, from, to, swingFrom, swingTo)
        local scene, p = makeScene(false)
        local env = pitchEnvironment()
        local task = startTask(scene, p, releaseState(scene), env)
        local dt, facing, curve, still = 0.016667, quat(0, 0, 0, 1), vec4(0.6, 0.8, 1, 1), vec3(0, 0, 0)
        local swing = swingTo - swingFrom
        local stroke
        for frame_ = 1, 60 do
            advance(scene, task, frame_)
            local s = task.physicsState
            if not stroke then
                local u = math.min(math.max((Time.ToSeconds(s.time) - swingFrom) / swing, 0), 1)
                local batVelocity = (u > 0 and u < 1) and lerp3(still, vec3(to.x - from.x, to.y - from.y, to.z - from.z), 1 / swing) or still
                local at, q, v, w, tc, coverage = collideBallAgainstMovingBat(
                    scene.collisionShapeBall, s.position, s.orientation, s.velocity, s.angularVelocity,
                    batShape, lerp3(from, to, u), facing, batVelocity, still, curve, dt)
                if at then
                    local incoming = s.velocity
                    local hit = s:clone()
                    hit.time = Time.add(s.time, Time.FromSeconds(tc - dt / 2))
                    hit.position, hit.orientation, hit.velocity, hit.angularVelocity = at, q, v, w
                    hit.ballState.disposalType = "hitbat"
                    task:initPhysicsState(hit, env)
                    stroke = {frame = frame_, time = hit.time, position = at, velocity = v, coverage = coverage,
                              incoming = incoming}
                end
            end
        end
        local ball = CBallObject()
        ball:initialise({physicsSimulationTask = task})
        return scene, task, ball, stroke
    end

    -- The next ball, to a left-handed striker (player id 0 of the scene's
    -- id manager) whose pads stand in its path. Each frame, before the task
    -- steps, the ball-player collision process chooses the striker and
    -- builds his shapes from his actor model: the posed skeleton and the
    -- pads model of his visual, found through the right-handed set.
    function padUp(padsSet, state)
        InitIdPoolType(CPositionInfo)
        InitIdPoolType(CPlayerCollisionHandle)
        InitIdPoolType(CActorModel)
        local ids = CIdManager()
        local striker, keeper = ids:allocateId(0), ids:allocateId(1)
        local scene, p = makeScene(false, ids)
        local env = pitchEnvironment()
        local task = startTask(scene, p, releaseState(scene), env)
        local ball = CBallObject()
        ball:initialise({physicsSimulationTask = task})

        local players = CIdList(ids)
        local positions = CIdPool[CPositionInfo](4)
        local handles = CIdPool[CPlayerCollisionHandle](4)
        local models = CIdPool[CActorModel](4)
        for _, id in ipairs({striker, keeper}) do
            players:insert(id)
            local at = CPositionInfo()
            at:set(id == striker and vec2(0.2, 8.8) or vec2(0, 12), vec2(0, -1))
            positions:insert(id, at, ids)
            local handle = CPlayerCollisionHandle()
            handle.enabled = true
            handles:insert(id, handle, ids)
            local model = CActorModel()
            local skeleton = model.skeleton
            for name, at in pairs({LeftLeg = vec3(0.02, 0, 8.8), RightLeg = vec3(0.45, 0, 8.8)}) do
                skeleton:addJoint(name)
                skeleton:setJointFrame(name, frame.fromQuatPos(quat(0, 0, 0, 1), at))
            end
            giveStubVisual(model, "pads/lh/pads_batting_01")
            models:insert(id, model, ids)
        end
        local pc = CPlayerCollision(scene.physicsWorld)
        pc:readConfig({}, {friction = 0.5, restitution = 0.3, collisionType = 12 --[[ Bat ]]})
        local process = CBallPlayerCollisionProcess(ids, pc)
        process.positionInfoPool, process.playerCollisionHandlePool = positions, handles
        process.actorModelPool = models
        process:addPropCollisionSet("collision/pads/rh/pads_batting_01", padsSet)

        local chosen = {}
        for frame_ = 1, 60 do
            local s = task.physicsState
            ball:setTransform(s.position, s.orientation)
            process:updateCollidable(players, ball, state, nil, nil, nil, ids, frameTime(frame_ - 1), 0.1)
            chosen[process.collidable or "none"] = true
            process:update(striker, nil, false, true, true)
            advance(scene, task, frame_)
        end
        assert(chosen[striker] and not chosen[keeper], "the striker alone stood in the ball's path")
        process:setCollidable(nil)
        process:update(striker, nil, false, true, true)
        pc:dispose()
        return scene, task, ball, striker
    end
)lua";

// Loads the Lua helpers and keeps the scene, task and ball of a run in Lua globals, where both the
// C++ checks and later scripts find them. Tests that fill these globals call dispose() after their
// last look at the scene.
class BallDeliveryScript : public physicstest::PhysicsLuaTest {
protected:
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        tvtest::addStubVisualGlobal(L);
        // The two dictionaries outlive a test. Swapping in the fixture's empty ones keeps poses
        // known from earlier tests out of this one, and TearDown() swaps them back.
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        lua_register(L, "hashState", hashState);
        // The helpers in kDelivery call functions from this script as well as hashState, so both
        // are in place before a test runs a delivery.
        ASSERT_EQ(tvtest::runLuaFile(L, TV_TEST_SUPPORT_DIR "/../game/rules/delivery_scene.lua"), "");
        run(kDelivery);
    }
    void TearDown() override
    {
        // Two passes, because an object with a finaliser is finalised in one collection and its
        // memory freed in a later one. They run while L is still open and the test's own
        // dictionaries are still swapped in.
        run("collectgarbage() collectgarbage()");
        PhysicsLuaTest::TearDown();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    // Runs the delivery, leaving its scene and task in globals, and answers
    // the digest of its 60 published states.
    CHashDigest deliver(bool withFielder)
    {
        // Has to exist before the script starts, as the script calls hashState after each of its
        // 60 frames.
        g_hasher = createSha256Hasher();
        run(std::string("scene, task, fielder, ball = deliver(") + (withFielder ? "true" : "false") + ")");
        CHashDigest digest;
        g_hasher->finish(&digest);
        delete g_hasher;
        // Cleared so that a later hashState call returns at once instead of feeding a deleted
        // hasher.
        g_hasher = nullptr;
        return digest;
    }
    // Publishes the set to scripts under the name.
    void publish(const char* name, CCollisionSet* set)
    {
        // The global refers to an object made in C++, so the test clears it and collects before
        // the set goes out of scope.
        luaPushObjectPointer(L, &g_CCollisionSetClassInfo, set);
        lua_setglobal(L, name);
    }
    // A fielder's capsule leaves the physics world before its reference is dropped and before the
    // scene goes. Runs through strike() and padUp() have no fielder, so the global is nil and that
    // step is skipped. Pointers and references taken from the scene or task must not be used after
    // this call.
    void dispose() { run("if fielder then scene.physicsWorld:removeStaticShape(fielder) fielder:decRef() end "
                         "scene:dispose() scene, task, fielder, ball = nil, nil, nil, nil collectgarbage()"); }
    // Reading takes the events out of the ball, so a second call for the same flight finds none; a
    // test reads once and keeps the vector. The events are copied by value, which lets the Lua
    // table be dropped at the end.
    std::vector<CCollisionEvent> events()
    {
        run("seen = readEvents(ball)");
        std::vector<CCollisionEvent> out;
        lua_getglobal(L, "seen");
        for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
            // The table is at the top of the stack when each round starts, so -1 names it here.
            // The pop at the end of the round keeps that true, also when the entry was not an
            // event.
            lua_rawgeti(L, -1, i);
            const void* e = luaToClassInstance(L, &g_CCollisionEventClassInfo, -1);
            EXPECT_NE(e, nullptr);
            if (e)
                out.push_back(*static_cast<const CCollisionEvent*>(e));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        run("seen = nil");
        return out;
    }
    CPhysicsPoseDictionary positions, orientations;
};

TEST_F(BallDeliveryScript, BouncesOnTheWornPitchHitsTheStumpsAndCarriesTheBailsOff)
{
    deliver(false);
    CPhysicsScene* scene = global<CPhysicsScene>("scene");
    // A reference into the task, good only until dispose().
    const CPhysicsState& s = global<CPhysicsSimulationTask>("task")->physicsState();
    const std::vector<CCollisionEvent> seen = events();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].colliderType, CPhysicsEnum_Ground);
    EXPECT_EQ(seen[0].priorBounceCountForDisposal, 0);
    EXPECT_GT(seen[0].position.z, 0.0f) << "pitched in the batter's half";
    EXPECT_EQ(seen[1].colliderType, CPhysicsEnum_Stump);
    // The count is the one from before the event: 0 for the landing itself, then 1 when the ball
    // reaches the stumps.
    EXPECT_EQ(seen[1].priorBounceCountForDisposal, 1);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1].collisionTime.microseconds, seen[i].collisionTime.microseconds);
    // Positive z runs from the bowler towards the stumps. The limit of 20 parts full pace from
    // halved: the fielder test expects its contact between 10 and 20.
    EXPECT_GT(seen[1].velocity.z, 20.0f) << "a delivery keeps its pace into the stumps";
    int knocked = 0;
    for (int32_t k = 0; k < 3; ++k)
        knocked += scene->getStump(1, k)->isDislodged();
    EXPECT_GE(knocked, 1);
    // Despite the name this is distance along z, not height. It is measured from 10.06, half of a
    // 20.12 pitch, and the larger of the two bails counts: one at 10.16 gives 0.10 and passes,
    // while bails that fall towards the bowler leave it at 0.
    float bailRise = 0.0f;
    for (int32_t b = 0; b < 2; ++b)
        bailRise = std::fmax(bailRise, scene->getBail(1, b)->rigidBody->m_bodyToWorldPosition.z - 10.06f);
    EXPECT_GT(bailRise, 0.05f) << "a bail was carried off behind the wicket";
    EXPECT_EQ(s.ballState.bounceCount >= 1, true);
    dispose();
}

TEST_F(BallDeliveryScript, AFielderInThePathHalvesTheBall)
{
    // The capsule stands at z = 8, short of the wicket near 10, so the ball meets it first.
    deliver(true);
    const std::vector<CCollisionEvent> seen = events();
    const CCollisionEvent* player = nullptr;
    for (const CCollisionEvent& e : seen)
        if (!player && e.colliderType == CPhysicsEnum_Player)
            player = &e;
    // The first player contact is dereferenced below, so the test has to end here when there was
    // none.
    ASSERT_NE(player, nullptr);
    EXPECT_LT(player->velocity.z, 20.0f) << "halved before the solver";
    EXPECT_GT(player->velocity.z, 10.0f);
    for (const CCollisionEvent& e : seen)
        EXPECT_NE(e.colliderType, CPhysicsEnum_Stump) << "the fielder stopped it";
    dispose();
}

TEST_F(BallDeliveryScript, TheSameDeliveryGivesTheSameStatesEveryTime)
{
    // Each delivery gets a new scene, with the old one disposed of in between, so stumps and bails
    // moved by one flight cannot affect the next.
    const CHashDigest first = deliver(false);
    dispose();
    const CHashDigest second = deliver(false);
    dispose();
    EXPECT_TRUE(first == second);
    // Guards against a digest that comes out equal whatever is fed in: a different flight has to
    // give a different value.
    const CHashDigest fielded = deliver(true);
    dispose();
    EXPECT_FALSE(first == fielded);
    // Identical in every build and every process: the golden digest of the
    // delivery. Change it only when the flight changes on purpose, saying why.
    EXPECT_EQ(std::string(CHashDigest::toString(first).c_str()), "E1F51C6686AEA597D65F8942B88D52C02813210BE8E5B0DDDF288EEC6F366B97");
}

} // namespace

namespace {

TEST_F(BallDeliveryScript, ACrackImpactIsReadAsItsEventWithTheCracksImpactData)
{
    // The ball drops straight onto a single crack from (-0.5, 0) to (0.5, 0). With its centre
    // released at 0.066 and a radius of about 0.035, it has some 0.03 to fall at 2 a second,
    // roughly 15 ms, so four steps of 8.333 ms take it past the landing. The decay state is sized
    // 1.525 by 10.06, half the pitch each way. Impacts go into a global because the next script
    // checks them after the scene is disposed of.
    run(R"lua(
        local scene = CPhysicsScene(CIdManager(), nil, nil)
        createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16, friction = 0.5,
                                        restitution = 0.5})
        local p = CPhysicsSceneParams()
        p.pitchWidth, p.pitchLength = 3.05, 20.12
        p.groundFriction, p.groundRestitution = 0.5, 0.5
        p.pitchCrackDegradationRate = 0.5
        scene.params = p
        local shape = CPitchCracksShape()
        shape:rebuildFromLua({{points = {vec2(-0.5, 0), vec2(0.5, 0)}}})
        local decay = CPitchDecayState()
        decay:resize(vec2(1.525, 10.06))
        local cracks = CPitchCracksState()
        cracks:initialiseFromShape(shape)
        local env = CPhysicsEnvironmentState(shape, decay, cracks)
        local release = CPhysicsState()
        scene:writeToPhysicsState(release)
        release.time = Time.FromMicroseconds(1000000)
        release.position = vec3(0.1, 0.066, 0.02)
        release.velocity = vec3(0, -2, 0)
        local task = CPhysicsSimulationTask(120, p)
        scene.physicsProcess:addTask(task)
        task:initPhysicsState(release, env)
        local ball = CBallObject()
        ball:initialise({physicsSimulationTask = task})
        impacts = {}
        -- One step a frame: a step's impacts are kept until the next step.
        for f = 1, 4 do
            task:advanceToTime(Time.FromMicroseconds(1000000 + f * 8333))
            scene.physicsProcess:update()
            for i, e in ball:iterPitchCrackImpactEvents() do impacts[#impacts + 1] = {i, e} end
        end
        scene:dispose()
    )lua");
    // The ball lands at x = 0.1 on a crack whose first point is at x = -0.5, so closestVertex
    // comes out near 0.1 + 0.5 = 0.6, with 0.05 of slack. The later lines check that an event made
    // in Lua starts at zero and takes both values when they are assigned.
    run(R"lua(
        assert(#impacts >= 1, "the landing reported its crack")
        local i, e = impacts[1][1], impacts[1][2]
        assert(i == 1)
        assert(e.impactData.crackQuadCount == 1 and e.impactData.crackOffset == 0, "the crack's data")
        assert(math.abs(e.impactData.closestVertex - 0.6) < 0.05, e.impactData.closestVertex)
        assert(e.impactStrength > 0.9, e.impactStrength)
        local made = CPitchCrackImpactEvent()
        assert(made.impactStrength == 0 and made.impactData.crackQuadCount == 0)
        made.impactData, made.impactStrength = e.impactData, 2
        assert(made.impactData.closestVertex == e.impactData.closestVertex and made.impactStrength == 2)
        impacts = nil
    )lua");
}

TEST_F(BallDeliveryScript, ABallObjectWithoutATaskHasNoEvents)
{
    // Covers both ways of having no task, before initialise and after it with an empty table; in
    // either case the loop body must not run. A value of the wrong class is refused with an error
    // that names the key. The pcall passes ball by hand as the method's self.
    run(R"lua(
        local ball = CBallObject()
        for _ in ball:iterCollisionEvents() do error("an event without a task") end
        ball:initialise({})
        for _ in ball:iterPitchCrackImpactEvents() do error("an impact without a task") end
        ball:resetEvents()
        local ok, message = pcall(ball.initialise, ball, {physicsSimulationTask = CPhysicsState()})
        assert(not ok and message:find("physicsSimulationTask"), message)
    )lua");
}

} // namespace

namespace {

// A flat plate facing the bowler (-z): x from -w/2 to w/2, y from 0 to h.
collisionblob::Mesh plate(float w, float h)
{
    collisionblob::Mesh mesh;
    mesh.vertices = {{-w / 2, 0, 0}, {w / 2, 0, 0}, {w / 2, h, 0}, {-w / 2, h, 0}};
    // The winding sets the facing: for 0, 2, 1 the edges (w, h, 0) and (w, 0, 0) have the cross
    // product (0, 0, -wh), towards the bowler, and 0, 3, 2 gives the same. Swapping two corners
    // would turn that triangle round.
    mesh.triangles = {{0, 2, 1}, {0, 3, 2}};
    return mesh;
}

TEST_F(BallDeliveryScript, AStrokeBetweenTwoPosesMeetsTheBallAndSeedsTheNextDisposal)
{
    physicstest::LoadedSet blade{physicstest::oneMeshBlob(plate(0.4f, 1.0f), "blade")};
    ASSERT_TRUE(blade.accepted);
    paCollisionShape* bat = blade.set->createShapeFromMeshInstance(0);
    bat->m_restitution = 0.8f;
    luaPushObjectPointer(L, &g_CCollisionShapeClassInfo, bat);
    lua_setglobal(L, "bat");
    // The bat comes forward 0.6 m to meet the ball between 1.45 s and 1.6 s.
    run("scene, task, ball, stroke = strike(bat, vec3(0.02, 0, 9.2), vec3(0.02, 0, 8.6), 1.45, 1.6)");
    // The swing covers 0.6 in 0.15 s, so the bat moves at -4 along z; at 1.525 s u is 0.5 and the
    // plate stands at z = 8.9. The plate travels from 9.2 to 8.6, and the bounds of 9.3 and 8.4
    // leave some room on either side. By the last frame the ball must be more than 2 back towards
    // the bowler, which shows that the task went on from the new state.
    run(R"lua(
        assert(stroke, "the swing met the ball")
        assert(stroke.coverage > 0.5, stroke.coverage)
        assert(stroke.incoming.z > 15 and stroke.velocity.z < -5, "driven back: " .. stroke.velocity.z)
        assert(stroke.position.z > 8.4 and stroke.position.z < 9.3, stroke.position.z)
        -- The flight went on from the stroke: the new disposal, heading back.
        local s = task.physicsState
        assert(s.ballState.disposalType == "hitbat", s.ballState.disposalType)
        assert(s.position.z < stroke.position.z - 2, s.position.z)
        assert(Time.ToSeconds(s.time) > Time.ToSeconds(stroke.time))
    )lua");
    for (const CCollisionEvent& e : events())
        EXPECT_NE(e.colliderType, CPhysicsEnum_Stump) << "the stroke kept the ball off the stumps";
    // The script's hold on the bat goes first, while the shape still exists; shapeDecRef then
    // gives up the reference held here since the shape was made.
    run("bat = nil collectgarbage()");
    shapeDecRef(bat);
    dispose();
}

TEST_F(BallDeliveryScript, TheNextBallIsStoppedByTheStrikersPadsBuiltByTheProcess)
{
    physicstest::LoadedSet pads{collisionblob::write(
        {plate(0.4f, 0.9f)}, {collisionblob::Instance{"pad_L"}, collisionblob::Instance{"pad_R"}})};
    ASSERT_TRUE(pads.accepted);
    publish("padsSet", pads.set);
    // The state holds Lua references: it goes before the Lua state.
    auto state = std::make_unique<CGameEntityManager>();
    luaPushObjectHandle(L, state.get());
    lua_setglobal(L, "state");
    // padUp puts the left leg at x = 0.02 and the right at 0.45. With a half width of 0.2 the left
    // pad covers about -0.18 to 0.22 and the right 0.25 to 0.65, so a ball near the middle line
    // meets the left one. In each frame the process gets the ball's position, picks the player and
    // updates his shapes before the physics steps, so the step meets the current pads. A last
    // update with no collidable comes before the collision object is disposed of.
    run("scene, task, ball, striker = padUp(padsSet, state)");
    const std::vector<CCollisionEvent> seen = events();
    const CCollisionEvent* pad = nullptr;
    for (const CCollisionEvent& e : seen)
        if (!pad && e.subId == CPlayerCollision::partHash("leftpad"))
            pad = &e;
    ASSERT_NE(pad, nullptr) << "the left pad was hit";
    // Pins the value of the hash too: if partHash changed, the search above would still find the
    // pad, but this would fail.
    EXPECT_EQ(pad->subId, 0x51E7);
    EXPECT_EQ(pad->colliderId, 0) << "the striker";
    EXPECT_EQ(pad->colliderType, CPhysicsEnum_BatterTorso) << "the first player's pads";
    // The plate has no depth, so the contact lies at the z of the leg joints, 8.8.
    EXPECT_NEAR(pad->contactPosition.z, 8.8f, 0.05f);
    EXPECT_LT(pad->velocity.z, 20.0f) << "halved against the pad";
    for (const CCollisionEvent& e : seen)
        EXPECT_NE(e.colliderType, CPhysicsEnum_Stump) << "the pads stopped it";
    // Lua lets go of the manager and the set while both still exist. They are destroyed when the
    // test body returns, which comes before TearDown().
    run("state, padsSet = nil, nil collectgarbage()");
    dispose();
}

} // namespace
