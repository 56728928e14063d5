// The ball against the moving bat: the sweep, the coverage ring, the
// response, and the two pose helpers, on small bat meshes made with the blob
// writer.
#include "game/physics/flight/paBallBatContact.h"
#include "tests/engine/physics/physics_test_support.h"

#include <cmath>
#include <memory>

namespace {

using physicstest::LoadedSet;
using physicstest::ShapePool;

constexpr float kBallRadius = 0.036f;
constexpr float kHalfWidth = 0.05f;  // the blade along x
constexpr float kHalfLength = 0.25f; // the blade along y
constexpr float kStep = 1.0f / 120.0f;

// A flat face in z = 0 facing +z, [-hx, hx] x [-hy, hy], cut into cells x
// cells squares of two triangles each.
collisionblob::Mesh bladeMesh(float hx, float hy, int cells = 1)
{
    collisionblob::Mesh mesh;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            mesh.vertices.push_back({-hx + 2.0f * hx * float(i) / float(cells), -hy + 2.0f * hy * float(j) / float(cells),
                                     0.0f});
    auto at = [cells](int i, int j) { return uint16_t(j * (cells + 1) + i); };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            // Counter-clockwise seen from +z.
            mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            mesh.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return mesh;
}

// The shape pool, a bat on a blade mesh and a ball; the ball's restitution
// 0.5 against the bat's 1 makes e 0.5, and both frictions start at 0 so that
// only the normal response moves the ball unless a test says otherwise.
class BallBatContact : public ::testing::Test {
protected:
    void useBlade(float hx, float hy, int cells = 1)
    {
        if (bat)
            shapeDecRef(bat);
        set = std::make_unique<LoadedSet>(physicstest::oneMeshBlob(bladeMesh(hx, hy, cells), "bat"));
        ASSERT_TRUE(set->accepted);
        bat = set->set->createShapeFromMeshInstance(0);
        bat->m_friction = 0.0f;
        bat->m_restitution = 1.0f;
    }
    void SetUp() override
    {
        useBlade(kHalfWidth, kHalfLength);
        ball = makeSphereShape(kBallRadius);
        ball->m_friction = 0.0f;
        ball->m_restitution = 0.5f;
    }
    void TearDown() override
    {
        shapeDecRef(ball);
        shapeDecRef(bat);
        set.reset();
    }

    bool collide(const paBatContactBody& b, const paBatContactBody& t, const vec4& curve, float dt,
                 paBallBatContact* out, const paCollisionShape* ballShape = nullptr)
    {
        return resolveBallBatContact(ballShape ? ballShape : ball, b, bat, t, curve, dt, false, out);
    }

    static paBatContactBody still() { return {vec3::Zero(), quat::identity(), vec3::Zero(), vec3::Zero()}; }
    static paBatContactBody moving(const vec3& position, const vec3& velocity)
    {
        return {position, quat::identity(), velocity, vec3::Zero()};
    }

    ShapePool pool;
    std::unique_ptr<LoadedSet> set;
    paCollisionShape* bat = nullptr;
    paCollisionShape* ball = nullptr;
};

const vec4 kFlatCurve(1.0f, 1.0f, 1.0f, 1.0f);

TEST_F(BallBatContact, StraightAtTheFaceEveryProbeHitsAndTheStrokeIsHalved)
{
    paBallBatContact c;
    // The probes are lines of the centre's path: the centre must pass the
    // face within the window for them to cross it.
    ASSERT_TRUE(collide(moving({0, 0, kBallRadius - 0.01f}, {0, 0, -20}), still(), kFlatCurve, kStep, &c));
    EXPECT_EQ(c.coverage, 1.0f);
    // vn -20 bounces to +10 with e 0.5; full coverage halves it.
    EXPECT_NEAR(c.velocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(c.velocity.y, 0.0f, 1e-6f);
    EXPECT_NEAR(c.velocity.z, 5.0f, 1e-5f);
    EXPECT_NEAR(c.normal.z, 1.0f, 1e-6f);
    EXPECT_NEAR(c.point.z, 0.0f, 1e-6f);
    // Contact when the ball has come 0.07333 of its 1/6 m through the window.
    EXPECT_NEAR(c.time, kStep * 0.44f, 1e-6f);
    EXPECT_NEAR(c.position.z, kBallRadius, 1e-5f);
}

TEST_F(BallBatContact, AnEdgeGrazeHitsOneProbeAndRespondsNearK0)
{
    // The centre passes 0.9 r outside the blade's -x edge: only the probe
    // of the full ring pointing along +x reaches the face.
    const vec3 start(-kHalfWidth - 0.9f * kBallRadius, 0.0f, kBallRadius - 0.01f);
    const vec4 curve(0.2f, 1.0f, 1.0f, 1.0f);
    paBallBatContact c;
    ASSERT_TRUE(collide(moving(start, {0, 0, -20}), still(), curve, kStep, &c));
    EXPECT_EQ(c.coverage, 1.0f / 24.0f);
    const float m = batResponseAtCoverage(curve, c.coverage);
    EXPECT_NEAR(m, 0.2f + 0.8f / 8.0f, 1e-6f);
    const float vn = dot3(c.normal, vec3(0, 0, -20));
    ASSERT_LT(vn, -2.5f);
    // The normal change is m (1 + e) vn and nothing else moves the ball.
    EXPECT_NEAR(dot3(c.velocity - vec3(0, 0, -20), c.normal), -m * 1.5f * vn, 1e-4f);
    EXPECT_NEAR(length3(cross3(c.velocity - vec3(0, 0, -20), c.normal)), 0.0f, 1e-4f);
}

struct ApproachCase {
    const char* name;
    float speed; // along -z, straight at the face
    float expectedZ;
};

TEST_F(BallBatContact, SlowApproachesAreOnlyScaledByTheCurve)
{
    // Curve 0.8 everywhere, e 0.5, full coverage halving what is left; a
    // long window lets the slow centre pass the face.
    const ApproachCase cases[] = {
        {"well under the bounce speed", 1.0f, 0.5f * (-1.0f + 0.8f)},
        {"exactly the bounce speed", 2.5f, 0.5f * (-2.5f + 0.8f * 2.5f)},
        {"just over it bounces", 2.6f, 0.5f * (-2.6f + 0.8f * 1.5f * 2.6f)},
    };
    for (const ApproachCase& k : cases) {
        paBallBatContact c;
        ASSERT_TRUE(collide(moving({0, 0, 0}, {0, 0, -k.speed}), still(), vec4(0.8f, 0.8f, 0.8f, 0.8f), 0.1f, &c))
            << k.name;
        EXPECT_EQ(c.coverage, 1.0f) << k.name;
        EXPECT_NEAR(c.velocity.z, k.expectedZ, 1e-5f) << k.name;
    }
}

TEST_F(BallBatContact, AContactAtTheMiddleOfTheWindowLeavesThePoseAsGiven)
{
    // Exact binary numbers: the ball reaches the face at fraction 0.5.
    shapeDecRef(ball);
    ball = makeSphereShape(0.25f);
    const quat q = normalizeQ(quat(0.1f, 0.2f, 0.3f, 0.9f));
    const paBatContactBody b{vec3(0.0f, 0.0f, 0.25f), q, vec3(0.0f, 0.0f, -8.0f), vec3(1.0f, 2.0f, 3.0f)};
    paBallBatContact c;
    ASSERT_TRUE(collide(b, still(), kFlatCurve, 0.125f, &c));
    EXPECT_EQ(c.time, 0.0625f);
    EXPECT_TRUE(c.position == b.position);
    EXPECT_TRUE(c.orientation == q);
}

TEST_F(BallBatContact, TheBiggerBallFindsWhatTheBallMissesAndStopsItsNormalMotion)
{
    // 0.01 clear of the blade's edge.
    const vec3 start(-kHalfWidth - kBallRadius - 0.01f, 0.0f, kBallRadius + 0.05f);
    const paBatContactBody b{start, quat::identity(), vec3(0, 0, -20), vec3(0, 0, 0)};
    paBallBatContact c;
    EXPECT_FALSE(collide(b, still(), kFlatCurve, kStep, &c));

    paCollisionShape* bigger = makeSphereShape(kBallRadius + 0.02f); // the defaults: e 0
    bat->m_friction = 0.5f;
    ASSERT_TRUE(collide(b, still(), kFlatCurve, kStep, &c, bigger));
    const vec3 rb = c.point - c.position;
    const float normalAfter = dot3(c.normal, c.velocity + cross3(c.angularVelocity, rb));
    EXPECT_NEAR(normalAfter, 0.0f, 1e-4f);
    shapeDecRef(bigger);
}

TEST_F(BallBatContact, TheBatPointVelocityUsesTheLeverAtTheMomentOfContact)
{
    // The bat slides along x and spins about y through its origin, which the
    // ball meets: the bat's point there moves only along x, so the spin must
    // change nothing. A lever from the bat's mid-window position would add
    // the spin times the slide times (tc - h) along the normal.
    const paBatContactBody b{vec3(0.0f, 0.0f, kBallRadius + 0.1f), quat::identity(), vec3(5.0f, 0.0f, -20.0f),
                             vec3::Zero()};
    paBatContactBody t = moving(vec3::Zero(), vec3(5.0f, 0.0f, 0.0f));
    paBallBatContact spinning, sliding;
    t.angularVelocity = vec3(0.0f, 10.0f, 0.0f);
    ASSERT_TRUE(collide(b, t, kFlatCurve, 0.02f, &spinning));
    t.angularVelocity = vec3::Zero();
    ASSERT_TRUE(collide(b, t, kFlatCurve, 0.02f, &sliding));
    ASSERT_GT(std::fabs(spinning.time - 0.01f), 0.004f) << "the contact must be away from the middle";
    EXPECT_EQ(spinning.velocity.z, sliding.velocity.z);
    EXPECT_NEAR(spinning.velocity.z, 0.5f * 10.0f, 1e-4f);
}

struct DiagonalCase {
    const char* name;
    float crossingX; // where the centre's path crosses the face's plane
    float coverage;
};

TEST_F(BallBatContact, AlongOneOneOneTheProbeRingCollapsesOntoThePath)
{
    // The probe basis is not normalised and vanishes along (1, 1, 1): every
    // probe is the centre's path, so coverage is all or nothing.
    useBlade(1.0f, 1.0f);
    const DiagonalCase cases[] = {
        {"the path crosses the face", 0.0f, 1.0f},
        {"the path passes the edge, the ball touches it", 1.0f + 0.5f * kBallRadius, 0.0f},
    };
    const vec3 velocity(-10.0f, -10.0f, -10.0f);
    for (const DiagonalCase& k : cases) {
        // Mid-window just before the crossing, from the front.
        const vec3 position = vec3(k.crossingX, 0.0f, 0.0f) - velocity * 0.003f;
        paBallBatContact c;
        ASSERT_TRUE(collide(moving(position, velocity), still(), kFlatCurve, kStep, &c)) << k.name;
        EXPECT_EQ(c.coverage, k.coverage) << k.name;
    }
}

TEST_F(BallBatContact, NoRelativeMotionGivesCoverageZeroAndFiniteResults)
{
    // Ball and bat move together with the ball sunk into the face.
    const vec3 v(3.0f, 0.0f, 0.0f);
    paBallBatContact c;
    ASSERT_TRUE(collide(moving({0, 0, kBallRadius * 0.5f}, v), moving(vec3::Zero(), v), vec4(0.3f, 1, 1, 1), kStep, &c));
    EXPECT_EQ(c.coverage, 0.0f);
    for (float x : {c.velocity.x, c.velocity.y, c.velocity.z, c.angularVelocity.x, c.angularVelocity.y,
                    c.angularVelocity.z, c.position.x, c.position.y, c.position.z, c.time})
        EXPECT_TRUE(std::isfinite(x));
}

TEST_F(BallBatContact, AFineBatMeshIsSweptWholeBeyondFiveHundredTriangles)
{
    // 2 x 40 x 40 triangles, all under one big ball's query box.
    useBlade(kHalfWidth, kHalfLength, 40);
    shapeDecRef(ball);
    ball = makeSphereShape(0.3f);
    ball->m_restitution = 0.5f;
    ball->m_friction = 0.0f;
    paBallBatContact c;
    ASSERT_TRUE(collide(moving({0, 0, 0.32f}, {0, 0, -20}), still(), kFlatCurve, kStep, &c));
    EXPECT_NEAR(c.normal.z, 1.0f, 1e-5f);
    EXPECT_GT(c.velocity.z, 0.0f);
}

TEST_F(BallBatContact, AMissLeavesNothing)
{
    paBallBatContact c;
    EXPECT_FALSE(collide(moving({0.5f, 0, 0.1f}, {0, 0, -20}), still(), kFlatCurve, kStep, &c));
}

struct TurnedCase {
    const char* name;
    float sideOffset; // of the centre's path from the blade's middle, across its width
    float coverage;
};

TEST_F(BallBatContact, ATurnedBatIsSweptAndProbedInItsOwnFrame)
{
    // A quarter turn about y: the face looks along +x and the blade's width
    // runs along -z. The same meeting in the bat's frame gives the same
    // coverage whichever way the bat is turned.
    const TurnedCase cases[] = {
        {"face-on", 0.0f, 1.0f},
        {"a graze past the blade's edge", kHalfWidth + 0.9f * kBallRadius, 1.0f / 24.0f},
    };
    for (const TurnedCase& k : cases) {
        paBallBatContact straight, turned;
        ASSERT_TRUE(collide(moving({-k.sideOffset, 0, kBallRadius - 0.01f}, {0, 0, -20}), still(), kFlatCurve, kStep,
                            &straight))
            << k.name;
        paBatContactBody t = still();
        t.orientation = quat::fromAxisRot(vec3(0, 1, 0), float(M_PI) * 0.5f);
        ASSERT_TRUE(
            collide(moving({kBallRadius - 0.01f, 0, k.sideOffset}, {-20, 0, 0}), t, kFlatCurve, kStep, &turned))
            << k.name;
        EXPECT_EQ(straight.coverage, k.coverage) << k.name;
        EXPECT_EQ(turned.coverage, k.coverage) << k.name;
        EXPECT_NEAR(turned.normal.x, straight.normal.z, 1e-5f) << k.name;
        EXPECT_NEAR(turned.velocity.x, straight.velocity.z, 1e-4f) << k.name;
    }
}

TEST(BallBatPoseHelpers, MakeRelativeAndTheGroundPose)
{
    const vec3 s(1.0f, 2.0f, 3.0f);
    const vec3 r = pointRelativeToPose(s, quat::identity(), vec3(4.0f, 4.0f, 4.0f));
    EXPECT_NEAR(r.x, 3.0f, 1e-6f);
    EXPECT_NEAR(r.y, 2.0f, 1e-6f);
    EXPECT_NEAR(r.z, 1.0f, 1e-6f);

    struct Case {
        const char* name;
        vec2 offset, direction;
        vec3 worldPoint, local;
    };
    const Case cases[] = {
        {"(0, 1) adds no yaw, the offset moves on the ground", vec2(0.5f, -1.0f), vec2(0.0f, 1.0f),
         vec3(1.5f, 2.0f, 3.0f), vec3(0.0f, 0.0f, 1.0f)},
        {"(1, 0) turns +z to face +x", vec2(0.0f, 0.0f), vec2(1.0f, 0.0f), vec3(2.0f, 2.0f, 3.0f),
         vec3(0.0f, 0.0f, 1.0f)},
        {"(-1, 0) turns +z to face -x", vec2(0.0f, 0.0f), vec2(-1.0f, 0.0f), vec3(0.0f, 2.0f, 3.0f),
         vec3(0.0f, 0.0f, 1.0f)},
        {"a direction beyond unit length is clamped", vec2(0.0f, 0.0f), vec2(0.0f, 3.0f), vec3(1.0f, 3.0f, 3.0f),
         vec3(0.0f, 1.0f, 0.0f)},
    };
    for (const Case& k : cases) {
        const vec3 got = pointRelativeToGroundPose(k.offset, k.direction, s, quat::identity(), k.worldPoint);
        EXPECT_NEAR(got.x, k.local.x, 1e-5f) << k.name;
        EXPECT_NEAR(got.y, k.local.y, 1e-5f) << k.name;
        EXPECT_NEAR(got.z, k.local.z, 1e-5f) << k.name;
    }
}

TEST(BallBatResponseCurve, IsPiecewiseLinearOverThirds)
{
    const vec4 k(0.1f, 0.4f, 0.7f, 1.3f);
    // The thirds are 0.333 and 0.666, so the knots sit a hair off.
    const struct {
        float coverage, expected;
    } cases[] = {{0.0f, 0.1f}, {1.0f / 6.0f, 0.25f}, {0.5f, 0.55f}, {1.0f, 1.3f}};
    for (const auto& c : cases)
        EXPECT_NEAR(batResponseAtCoverage(k, c.coverage), c.expected, 2e-3f) << c.coverage;
}

} // namespace
