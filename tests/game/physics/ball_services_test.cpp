// The services a ball object calls above the physics come from its maker: a
// script's ball takes its state's, and the frame calls them (a fake ball
// entity and pitch here); a ball handed none refuses those values with a
// clear error and runs free without them.
#include "game/physics/ball/CBallObject.h"
#include "game/physics/ball/paBallServices.h"
#include "game/physics/flight/paPitchEnvironment.h"
#include "tests/game/physics/physics_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts its live copies: the tasks clone what the frame hands them.
class ServicesFakeEnvironment final : public paPitchEnvironment {
public:
    explicit ServicesFakeEnvironment(int* live) : m_live(live) { ++*m_live; }
    bool hasCracks() const override { return false; }
    float pitchDecayAt(const vec2&) const override { return 0.0f; }
    bool queryCrack(const vec2&, paCrackHit*) const override { return false; }
    paPitchEnvironment* clone() const override { return new ServicesFakeEnvironment(m_live); }
    void release() override
    {
        --*m_live;
        delete this;
    }

private:
    int* m_live;
};

class ServicesFakePitch final : public paPitchService {
public:
    paPitchEnvironment* environment(lua_State* L, int pitchIndex, int cracksIndex) const override
    {
        luaL_checktype(L, pitchIndex, LUA_TTABLE);
        lua_getfield(L, pitchIndex, "name");
        lastPitch = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        crackGiven = !lua_isnoneornil(L, cracksIndex);
        ++calls;
        return new ServicesFakeEnvironment(&live);
    }
    mutable int calls = 0;
    mutable int live = 0;
    mutable std::string lastPitch;
    mutable bool crackGiven = false;
};

// Holds nobody; its wear is what the ball shows.
class ServicesFakeBallEntity final : public paBallEntityService {
public:
    const void* checkEntity(lua_State* L, int index) const override
    {
        luaL_checktype(L, index, LUA_TTABLE);
        return this;
    }
    const void* findInState(const CGameEntityManager&) const override { return nullptr; }
    void ownership(const void* entity, paBallOwnership* out) const override
    {
        out->entity = entity;
        out->ownerIdAt = [](const void*, Time) { return CBallObject::kNoOwner; };
        out->ownerIdChangeTimeAt = [](const void*, Time) { return Time{}; };
        out->degradation = [](const void*) { return vec2{0.25f, 0.5f}; };
    }
};

class BallServices : public physicstest::PhysicsLuaTest {
protected:
    void makeBall()
    {
        run(physicstest::kBallSceneLua);
        run(R"lua(
            physics = CPhysicsEntity()
            local s = CPhysicsState()
            scene:writeToPhysicsState(s)
            s.time = Time.FromSeconds(1)
            s.position = vec3(0, 2, -8)
            s.velocity = vec3(0, 0, 20)
            physics:addPhysicsState(CGuidManager.create(1, LargeInt(5)):alloc(), s, nil)
        )lua");
    }
    void TearDown() override
    {
        run(R"lua(
            if scene then
                for _, t in ipairs({simulation, prediction, lowRes}) do scene.physicsProcess:removeTask(t) end
                scene:dispose()
            end
            scene, ball, simulation, prediction, lowRes = nil, nil, nil, nil, nil
            collectgarbage() collectgarbage()
        )lua");
        PhysicsLuaTest::TearDown();
    }
};

TEST_F(BallServices, AScriptsBallCallsTheServicesItsStateWasHanded)
{
    ServicesFakePitch pitch;
    ServicesFakeBallEntity ballEntity;
    luaSetBallServices(L, {&ballEntity, &pitch, nullptr, nullptr});
    makeBall();
    run(R"lua(
        local now = Time.FromSeconds(1.05)
        local entity, ground = {}, {name = "the pitch"}
        ball:kickJobs(physics, entity, ground, nil, now)
        scene.physicsProcess:update()
        ball:applyJobResults()
        ball:updatePosition(physics, entity, nil, 0, now)
    )lua");
    EXPECT_EQ(pitch.calls, 1);
    EXPECT_EQ(pitch.lastPitch, "the pitch");
    EXPECT_FALSE(pitch.crackGiven);
    // The frame's own environment went; the simulation and prediction keep
    // their copies of it.
    EXPECT_EQ(pitch.live, 2);
    auto* ball = global<CBallObject>("ball");
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->services().pitch, &pitch);
    EXPECT_FLOAT_EQ(ball->degradation().x, 0.25f);
    EXPECT_FLOAT_EQ(ball->degradation().y, 0.5f);
    // A wrong value is the service's argument error.
    EXPECT_NE(error("ball:kickJobs(physics, nil, 7, nil, Time.FromSeconds(1.1))").find("table expected"),
              std::string::npos);
    run(R"lua(
        for _, t in ipairs({simulation, prediction, lowRes}) do scene.physicsProcess:removeTask(t) end
        simulation, prediction, lowRes = nil, nil, nil
        ball:initialise({pos = vec3(0, 1, 0), majorDiameter = 0.072})
        collectgarbage() collectgarbage()
    )lua");
    EXPECT_EQ(pitch.live, 0);
}

TEST_F(BallServices, ABallHandedNoServicesRefusesTheirValuesAndFliesFree)
{
    makeBall();
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"ball:kickJobs(physics, {}, nil, nil, Time.FromSeconds(1))", "no ball entity (CBallEntity) service"},
        {"ball:updatePosition(physics, {}, nil, 0, Time.FromSeconds(1))", "no ball entity (CBallEntity) service"},
        {"ball:kickJobs(physics, nil, {}, nil, Time.FromSeconds(1))", "no pitch (CPitchEntity, CPitchCracksShape)"},
        {"ball:kickJobs(physics, nil, nil, {}, Time.FromSeconds(1))", "no pitch (CPitchEntity, CPitchCracksShape)"},
        {"ball:createPhysicsLog({}, 'physics.log')", "no engine files (CGameEngine) service"},
        {"ball:setPhysicsReplaySystem({})", "no replay (CPhysicsReplaySystem) service"},
    };
    for (const Case& c : cases)
        EXPECT_NE(error(c.call).find(c.message), std::string::npos) << c.call;
    run(R"lua(
        local now = Time.FromSeconds(1.05)
        ball:kickJobs(physics, nil, nil, nil, now)
        scene.physicsProcess:update()
        ball:applyJobResults()
        local p = ball:updatePosition(physics, nil, nil, 0, now)
        assert(p.z > -8, "the free ball flew")
    )lua");
}

} // namespace
