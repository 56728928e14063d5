// One delivery driven by a script through the bridge: released from a
// physics state, it flies, bounces on a worn pitch and hits the stumps,
// carrying the bails off; the events come out in order. With a fielder's
// capsule in its path it is halved against the player instead. The same
// delivery gives the same states, byte for byte, every time it runs. Its
// world (delivery_scene.lua) is the one the scripted over bowls in.
#include "engine/core/text/CHashDigest.h"
#include "engine/core/text/paHasher.h"
#include "game/physics/CPhysicsObjectStateSerialisable.h"
#include "game/physics/CPhysicsScene.h"
#include "game/physics/CPhysicsSimulationTask.h"
#include "game/physics/CPhysicsState.h"
#include "tests/game/physics/physics_lua_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

paHasher* g_hasher = nullptr;

// hashState(state): feeds the state's meaningful fields (never padding) to
// the test's hasher.
int hashState(lua_State* L)
{
    const auto* s = static_cast<const CPhysicsState*>(luaCheckClassArgument(L, &g_CPhysicsStateClassInfo, 1));
    if (!g_hasher)
        return 0;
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
    feed(s->stumpTopConstraintAllowableDisplacement, sizeof s->stumpTopConstraintAllowableDisplacement);
    return 0;
}

const char* const kDelivery = R"lua(
    function deliver(withFielder)
        local scene, p = makeDeliveryScene()
        local fielder
        if withFielder then
            local f = frame()
            f.t = vec3(0, 0.5, 8.0)
            fielder = scene:createCollisionCapsule(f, 1.8, 0.45, CPhysicsEnum.Player)
            scene.physicsWorld:addStaticShape(fielder)
        end
        local env = CPhysicsEnvironmentState(nil, wornPitchDecay(), CPitchCracksState())
        local release = deliveryRelease(scene, Time.FromMicroseconds(1000000))

        local task = CPhysicsSimulationTask(120, p)
        task.priority = CPhysicsTask.PRIORITY_CRITICAL
        scene.physicsProcess:addTask(task)
        task:initPhysicsState(release, env)
        -- 60 display frames of 16667 us: every step is committed but the
        -- frames' partial ones.
        for frame_ = 1, 60 do
            task:advanceToTime(Time.FromMicroseconds(1000000 + frame_ * 16667))
            scene.physicsProcess:update()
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
)lua";

class BallDeliveryScript : public physicstest::PhysicsLuaTest {
protected:
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        lua_register(L, "hashState", hashState);
        ASSERT_EQ(tvtest::runLuaFile(L, TV_TEST_SUPPORT_DIR "/../game/rules/delivery_scene.lua"), "");
        run(kDelivery);
    }
    void TearDown() override
    {
        run("collectgarbage() collectgarbage()");
        PhysicsLuaTest::TearDown();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    // Runs the delivery, leaving its scene and task in globals, and answers
    // the digest of its 60 published states.
    CHashDigest deliver(bool withFielder)
    {
        g_hasher = createSha256Hasher();
        run(std::string("scene, task, fielder, ball = deliver(") + (withFielder ? "true" : "false") + ")");
        CHashDigest digest;
        g_hasher->finish(&digest);
        delete g_hasher;
        g_hasher = nullptr;
        return digest;
    }
    void dispose() { run("if fielder then scene.physicsWorld:removeStaticShape(fielder) fielder:decRef() end "
                         "scene:dispose() scene, task, fielder, ball = nil, nil, nil, nil collectgarbage()"); }
    std::vector<CCollisionEvent> events()
    {
        run("seen = readEvents(ball)");
        std::vector<CCollisionEvent> out;
        lua_getglobal(L, "seen");
        for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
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
    const CPhysicsState& s = global<CPhysicsSimulationTask>("task")->physicsState();
    const std::vector<CCollisionEvent> seen = events();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].colliderType, CPhysicsEnum_Ground);
    EXPECT_EQ(seen[0].priorBounceCountForDisposal, 0);
    EXPECT_GT(seen[0].position.z, 0.0f) << "pitched in the batter's half";
    EXPECT_EQ(seen[1].colliderType, CPhysicsEnum_Stump);
    EXPECT_EQ(seen[1].priorBounceCountForDisposal, 1);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1].collisionTime.microseconds, seen[i].collisionTime.microseconds);
    EXPECT_GT(seen[1].velocity.z, 20.0f) << "a delivery keeps its pace into the stumps";
    int knocked = 0;
    for (int32_t k = 0; k < 3; ++k)
        knocked += scene->getStump(1, k)->isDislodged();
    EXPECT_GE(knocked, 1);
    float bailRise = 0.0f;
    for (int32_t b = 0; b < 2; ++b)
        bailRise = std::fmax(bailRise, scene->getBail(1, b)->rigidBody->m_bodyToWorldPosition.z - 10.06f);
    EXPECT_GT(bailRise, 0.05f) << "a bail was carried off behind the wicket";
    EXPECT_EQ(s.ballState.bounceCount >= 1, true);
    dispose();
}

TEST_F(BallDeliveryScript, AFielderInThePathHalvesTheBall)
{
    deliver(true);
    const std::vector<CCollisionEvent> seen = events();
    const CCollisionEvent* player = nullptr;
    for (const CCollisionEvent& e : seen)
        if (!player && e.colliderType == CPhysicsEnum_Player)
            player = &e;
    ASSERT_NE(player, nullptr);
    EXPECT_LT(player->velocity.z, 20.0f) << "halved before the solver";
    EXPECT_GT(player->velocity.z, 10.0f);
    for (const CCollisionEvent& e : seen)
        EXPECT_NE(e.colliderType, CPhysicsEnum_Stump) << "the fielder stopped it";
    dispose();
}

TEST_F(BallDeliveryScript, TheSameDeliveryGivesTheSameStatesEveryTime)
{
    const CHashDigest first = deliver(false);
    dispose();
    const CHashDigest second = deliver(false);
    dispose();
    EXPECT_TRUE(first == second);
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
