// The bat-contact functions as scripts call them: nothing on a miss, eight
// values on a contact, and the arguments a script can get wrong as Lua errors.
#include "engine/physics/paCollisionShape.h"
#include "tests/engine/physics/physics_test_support.h"
#include "tests/game/physics/physics_lua_fixture.h"

#include <memory>
#include <string>

namespace {

class BallBatScript : public physicstest::PhysicsLuaTest {
protected:
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        collisionblob::Mesh blade;
        blade.vertices = {{-0.05f, -0.25f, 0}, {0.05f, -0.25f, 0}, {0.05f, 0.25f, 0}, {-0.05f, 0.25f, 0}};
        blade.triangles = {{0, 1, 2}, {0, 2, 3}};
        set = std::make_unique<physicstest::LoadedSet>(physicstest::oneMeshBlob(blade, "bat"));
        ASSERT_TRUE(set->accepted);
        bat = set->set->createShapeFromMeshInstance(0);
        ball = makeSphereShape(0.036f);
        ball->m_restitution = 0.5f;
        bat->m_restitution = 1.0f;
        for (auto [name, shape] : {std::pair{"ball", ball}, std::pair{"bat", bat}}) {
            luaPushObjectPointer(L, &g_CCollisionShapeClassInfo, shape);
            lua_setglobal(L, name);
        }
        run(R"lua(
            still = vec3(0, 0, 0)
            flat = vec4(1, 1, 1, 1)
            function stroke(fn, ballShape, position, batShape, ...)
                return fn(ballShape, position, quat(0, 0, 0, 1), vec3(0, 0, -20), still,
                          batShape, still, quat(0, 0, 0, 1), still, still, ...)
            end
        )lua");
    }
    void TearDown() override
    {
        run("ball = nil bat = nil collectgarbage()");
        shapeDecRef(ball);
        shapeDecRef(bat);
        set.reset();
        PhysicsLuaTest::TearDown();
    }

    std::unique_ptr<physicstest::LoadedSet> set;
    paCollisionShape* ball = nullptr;
    paCollisionShape* bat = nullptr;
};

TEST_F(BallBatScript, AMissGivesNothingAndAContactEightValues)
{
    run(R"lua(
        assert(select('#', stroke(collideBallAgainstMovingBat, ball, vec3(1, 0, 0), bat, flat, 1 / 120)) == 0)
        local n = select('#', stroke(collideBallAgainstMovingBat, ball, vec3(0, 0, 0.026), bat, flat, 1 / 120, true))
        assert(n == 8, n)
        local p, q, v, w, t, coverage, point, normal =
            stroke(collideBallAgainstMovingBat, ball, vec3(0, 0, 0.026), bat, flat, 1 / 120)
        assert(math.abs(p.z - 0.036) < 1e-5, p.z)
        assert(q.w == 1)
        assert(math.abs(v.z - 5) < 1e-4, v.z)
        assert(w.x == 0 and w.y == 0 and w.z == 0)
        assert(t > 0 and t < 1 / 120, t)
        assert(coverage == 1, coverage)
        assert(math.abs(point.z) < 1e-6 and math.abs(normal.z - 1) < 1e-6)
    )lua");
}

TEST_F(BallBatScript, TheBiggerBallMeetsTheEdgeAndGivesItsShapeBack)
{
    const int32_t before = collisionShapesInUse();
    run(R"lua(
        local beside = vec3(-0.05 - 0.036 - 0.01, 0, 0.026)
        assert(select('#', stroke(collideBallAgainstMovingBat, ball, beside, bat, flat, 1 / 120)) == 0)
        local n = select('#', stroke(collideBiggerBallAgainstMovingBat, ball, beside, bat, 0.02, flat, 1 / 120))
        assert(n == 8, n)
    )lua");
    EXPECT_EQ(collisionShapesInUse(), before);
}

TEST_F(BallBatScript, ShapesOfTheWrongKindAndABallShrunkAwayAreLuaErrors)
{
    const struct {
        const char* call;
        const char* argument; // the argument's place (the name is stroke's, a tail call)
        const char* message;
    } cases[] = {
        {"stroke(collideBallAgainstMovingBat, bat, vec3(0, 0, 0.026), bat, flat, 0.01)",
         "bad argument #1 to '", "(the ball shape must be a Sphere, not a PolySoup)"},
        {"stroke(collideBallAgainstMovingBat, ball, vec3(0, 0, 0.026), ball, flat, 0.01)",
         "bad argument #6 to '", "(the bat shape must be a PolySoup, not a Sphere)"},
        {"stroke(collideBiggerBallAgainstMovingBat, ball, vec3(0, 0, 0.026), bat, -0.036, flat, 0.01)",
         "collideBiggerBallAgainstMovingBat: ", "the enlarged radius 0 is not a positive number"},
        {"stroke(collideBiggerBallAgainstMovingBat, ball, vec3(0, 0, 0.026), bat, 0 / 0, flat, 0.01)",
         "collideBiggerBallAgainstMovingBat: ", "is not a positive number"},
    };
    for (const auto& c : cases) {
        const std::string message = error(c.call);
        EXPECT_NE(message.find(c.argument), std::string::npos) << c.call << "\n" << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.call << "\n" << message;
    }
    EXPECT_EQ(collisionShapesInUse(), 2);
}

TEST_F(BallBatScript, ThePoseHelpers)
{
    run(R"lua(
        local r = makeRelative(vec3(1, 2, 3), quat(0, 0, 0, 1), vec3(4, 4, 4))
        assert(math.abs(r.x - 3) < 1e-6 and math.abs(r.y - 2) < 1e-6 and math.abs(r.z - 1) < 1e-6)
        local l = makeLocalspaceToPose(vec2(0, 0), vec2(1, 0), vec3(1, 2, 3), quat(0, 0, 0, 1), vec3(2, 2, 3))
        assert(math.abs(l.x) < 1e-5 and math.abs(l.y) < 1e-5 and math.abs(l.z - 1) < 1e-5, tostring(l))
    )lua");
}

} // namespace
