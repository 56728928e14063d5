#include "tests/engine/physics/physics_test_support.h"

#include <cmath>
#include <functional>

namespace {

using physicstest::LoadedSet;
using physicstest::ShapePool;

constexpr float kTol = 1e-5f;

void expectVec(const vec3& v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v.x, x, kTol) << what;
    EXPECT_NEAR(v.y, y, kTol) << what;
    EXPECT_NEAR(v.z, z, kTol) << what;
}

struct Pose {
    vec3 t;
    vec3 axis{0, 0, 1};
    float radians = 0;
    void matrix(float m[16]) const
    {
        makeAxisAngleMatrix(m, axis, radians);
        m[12] = t.x;
        m[13] = t.y;
        m[14] = t.z;
    }
};

// One sweep of a moving shape A against a still shape B through the pair
// table, and what it must find: each edge case of the narrow phase.
struct SweepCase {
    const char* name;
    std::function<paCollisionShape*()> makeA;
    std::function<paCollisionShape*()> makeB;
    Pose aStart, aEnd, b;
    int32_t count;
    float time;
    vec3 normal;
    vec3 pointA; // of the first contact
    float secondPointAz = 0; // the second contact's pointA.z when there are two
};

TEST(CollisionQueries, PairSweeps)
{
    ShapePool pool;
    auto sphere = [](float r) { return [r] { return makeSphereShape(r); }; };
    auto plane = [] { return makePlaneShape(vec3(0, 1, 0)); };
    auto capsule = [](float length, float r) { return [=] { return makeCapsuleShape(length, r); }; };
    const float endT = (-1.0f - std::sqrt(0.3125f) + 5.0f) / 10.0f;
    const vec3 endNormal = normalize3(vec3(0.5f, 0.0f, -std::sqrt(0.3125f)));
    const SweepCase cases[] = {
        {"sphere starting exactly r in front of a plane", sphere(1), plane, {{0, 1, 0}}, {{0, -3, 0}}, {{0, 0, 0}},
         1, 0.0f, {0, 1, 0}, {0, 0, 0}},
        {"sphere stopping short of r", sphere(1), plane, {{0, 3, 0}}, {{0, 1.5f, 0}}, {{0, 0, 0}}, 0, 0, {}, {}},
        {"sphere crossing a plane", sphere(1), plane, {{0, 3, 0}}, {{0, -1, 0}}, {{0, 0, 0}}, 1, 0.5f, {0, 1, 0},
         {0, 0, 0}},
        {"sphere behind a plane touches at once", sphere(1), plane, {{2, -5, 0}}, {{2, -6, 0}}, {{0, 0, 0}}, 1, 0.0f,
         {0, 1, 0}, {2, -6, 0}},
        {"sphere at a capsule's side", sphere(0.25f), capsule(3, 0.5f), {{3, 0, 0}}, {{-3, 0, 0}}, {{0, 0, 0}}, 1,
         0.375f, {1, 0, 0}, {0.5f, 0, 0}},
        {"sphere parallel to a capsule's axis meets the end cap", sphere(0.25f), capsule(3, 0.5f),
         {{0.5f, 0, -5}}, {{0.5f, 0, 5}}, {{0, 0, 0}}, 1, endT, endNormal,
         vec3(0.5f, 0, -5 + 10 * endT) - endNormal * 0.25f},
        // The far cap comes second, whichever end the path starts from.
        {"sphere along a capsule's axis from the other end meets the near cap", sphere(0.25f), capsule(3, 0.5f),
         {{0.5f, 0, 5}}, {{0.5f, 0, -5}}, {{0, 0, 0}}, 1, endT, vec3(endNormal.x, 0, -endNormal.z),
         vec3(0.5f, 0, 5 - 10 * endT) - vec3(endNormal.x, 0, -endNormal.z) * 0.25f},
        {"sphere overlapping a capsule at the start", sphere(0.25f), capsule(3, 0.5f), {{0.6f, 0, 0}},
         {{5, 0, 0}}, {{0, 0, 0}}, 1, 0.0f, {1, 0, 0}, {0.35f, 0, 0}},
        {"capsule falling flat: two contacts of one time, end b first", capsule(3, 0.5f), plane, {{0, 2, 0}},
         {{0, -2, 0}}, {{0, 0, 0}}, 2, 0.375f, {0, 1, 0}, {0, 0, 1}, -1},
        {"tilted capsule: the lower end alone", capsule(3, 0.5f), plane, {{0, 2, 0}, {1, 0, 0}, 0.3f},
         {{0, -2, 0}, {1, 0, 0}, 0.3f}, {{0, 0, 0}}, 1, (2.0f - std::sin(0.3f) - 0.5f) / 4.0f, {0, 1, 0},
         {0, 0, std::cos(0.3f)}},
        {"capsule resting on a plane touches at once", capsule(3, 0.5f), plane, {{0, 0.4f, 0}}, {{0, 0.4f, 0}},
         {{0, 0, 0}}, 2, 0.0f, {0, 1, 0}, {0, -0.1f, -1}, 1},
        {"crossing capsules meet along the common perpendicular", capsule(2, 0.3f), capsule(2, 0.3f),
         {{0, 0.5f, 0}}, {{0, 0.5f, 0}}, {{0, 0, 0}, {0, 1, 0}, 1.5707964f}, 1, 0.0f, {0, 1, 0}, {0, 0.2f, 0}},
        {"coincident capsules get (0, 1, 0)", capsule(2, 0.3f), capsule(2, 0.3f), {{0, 0, 0}}, {{0, 0, 0}},
         {{0, 0, 0}}, 1, 0.0f, {0, 1, 0}, {0, -0.3f, 0}},
        {"capsules apart", capsule(2, 0.3f), capsule(2, 0.3f), {{0, 0.7f, 0}}, {{0, 0.7f, 0}}, {{0, 0, 0}}, 0, 0, {},
         {}},
        {"no test for a plane against a sphere", plane, sphere(1), {{0, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}}, 0, 0, {},
         {}},
    };
    for (const SweepCase& c : cases) {
        paCollisionShape* a = c.makeA();
        paCollisionShape* b = c.makeB();
        float s[16], e[16], w[16];
        c.aStart.matrix(s);
        c.aEnd.matrix(e);
        c.b.matrix(w);
        paSweepContactList list;
        list.count = 3; // emptied by the dispatch
        collideShapes(a, s, e, b, w, &list);
        ASSERT_EQ(list.count, c.count) << c.name;
        if (c.count > 0) {
            const paSweepContact& first = list.contacts[0];
            EXPECT_NEAR(first.time, c.time, kTol) << c.name;
            expectVec(first.normal, c.normal.x, c.normal.y, c.normal.z, c.name);
            expectVec(first.pointA, c.pointA.x, c.pointA.y, c.pointA.z, c.name);
            EXPECT_NEAR(length3(first.normal), 1.0f, kTol) << c.name;
        }
        if (c.count == 2) {
            EXPECT_EQ(list.contacts[1].time, list.contacts[0].time) << c.name;
            EXPECT_NEAR(list.contacts[1].pointA.z, c.secondPointAz, kTol) << c.name;
        }
        shapeDecRef(a);
        shapeDecRef(b);
    }
}

TEST(CollisionQueries, PointSweepsAndOverlaps)
{
    paSweepContact hit;
    // Starting inside the sphere: no entry.
    EXPECT_FALSE(sweepPointSphere(vec3(0, 0, 0), vec3(5, 0, 0), vec3(0.2f, 0, 0), 1, &hit));
    ASSERT_TRUE(sweepPointSphere(vec3(-3, 0, 0), vec3(3, 0, 0), vec3(0, 0, 0), 1, &hit));
    EXPECT_NEAR(hit.time, 2.0f / 6.0f, kTol);
    expectVec(hit.normal, -1, 0, 0, "entry normal");
    // Too short a motion counts as none.
    EXPECT_FALSE(sweepPointSphere(vec3(-1, 0, 0), vec3(-1.001f, 0, 0), vec3(0, 0, 0), 1, &hit));
    EXPECT_TRUE(sweepSpherePlaneRaw(vec3(0, 2, 0), vec3(0, 0, 0), 0.5f, vec3(0, 1, 0), vec3(0, 1, 0), &hit));
    EXPECT_NEAR(hit.time, 0.25f, kTol);
    // Centre on the segment: normal (0, 1, 0).
    ASSERT_TRUE(overlapSphereSegment(vec3(0, 0, 0.5f), 0.1f, vec3(0, 0, 0), vec3(0, 0, 1), 0.1f, &hit));
    expectVec(hit.normal, 0, 1, 0, "degenerate overlap normal");
}

TEST(CollisionQueries, ClosestPoints)
{
    vec3 p, q;
    // Parallel, overlapping: the middle of the overlap.
    closestPointsSegmentSegment(vec3(0, 0, 0), vec3(4, 0, 0), vec3(2, 1, 0), vec3(6, 1, 0), &p, &q);
    expectVec(p, 3, 0, 0, "parallel P");
    expectVec(q, 3, 1, 0, "parallel Q");
    // The same with Q reversed.
    closestPointsSegmentSegment(vec3(0, 0, 0), vec3(4, 0, 0), vec3(6, 1, 0), vec3(2, 1, 0), &p, &q);
    expectVec(p, 3, 0, 0, "reversed P");
    // Parallel and apart along the line: the near ends.
    closestPointsSegmentSegment(vec3(0, 0, 0), vec3(1, 0, 0), vec3(3, 1, 0), vec3(5, 1, 0), &p, &q);
    expectVec(p, 1, 0, 0, "apart P");
    expectVec(q, 3, 1, 0, "apart Q");
    // Skew segments crossing above each other.
    closestPointsSegmentSegment(vec3(-1, 1, 0), vec3(1, 1, 0), vec3(0, 0, -1), vec3(0, 0, 1), &p, &q);
    expectVec(p, 0, 1, 0, "skew P");
    expectVec(q, 0, 0, 0, "skew Q");
    // Skew, the foot beyond Q's end: clamped there and P recomputed.
    closestPointsSegmentSegment(vec3(-1, 1, 3), vec3(1, 1, 3), vec3(0, 0, -1), vec3(0, 0, 1), &p, &q);
    expectVec(q, 0, 0, 1, "clamped Q");
    expectVec(p, 0, 1, 3, "clamped P");
    // A point segment: its start, never NaN.
    expectVec(closestPointOnSegment(vec3(5, 5, 5), vec3(1, 2, 3), vec3(1, 2, 3)), 1, 2, 3, "zero length");
    expectVec(closestPointOnSegment(vec3(5, 5, 0), vec3(0, 0, 0), vec3(2, 0, 0)), 2, 0, 0, "clamped end");
}

// Two coplanar triangles share the diagonal of the unit square. A sphere
// sliding across that edge while touching the plane gets the face contact:
// the triangle it stands on covers the edge the other one reports.
TEST(CollisionQueries, SharedEdgeGivesOneFaceContact)
{
    ShapePool pool;
    LoadedSet loaded(physicstest::oneMeshBlob(physicstest::squareMesh()));
    ASSERT_TRUE(loaded.accepted);
    paCollisionShape* sphere = makeSphereShape(0.1f);
    paCollisionShape* ground = loaded.set->createShapeFromMeshInstance(0);
    struct Case {
        vec3 from, to;
        float time;
    };
    const Case cases[] = {
        {{0.49f, 0.09f, 0.51f}, {0.55f, 0.09f, 0.45f}, 0.0f},
        {{0.51f, 0.09f, 0.49f}, {0.45f, 0.09f, 0.55f}, 0.0f},
        // Falling onto the shared edge from above, across it.
        {{0.45f, 0.5f, 0.55f}, {0.55f, 0.0f, 0.45f}, 0.8f},
        {{0.55f, 0.5f, 0.45f}, {0.45f, 0.0f, 0.55f}, 0.8f},
    };
    for (const Case& c : cases) {
        float s[16], e[16];
        makeTranslationMatrix(s, c.from);
        makeTranslationMatrix(e, c.to);
        paSweepContactList list;
        collideShapes(sphere, s, e, ground, ground->m_shapeToParent, &list);
        ASSERT_EQ(list.count, 1) << c.from.x;
        expectVec(list.contacts[0].normal, 0, 1, 0, "face normal, not an edge's");
        EXPECT_NEAR(list.contacts[0].time, c.time, 1e-4f);
        EXPECT_NEAR(list.contacts[0].pointB.y, 0.0f, kTol);
    }
    shapeDecRef(sphere);
    shapeDecRef(ground);
}

TEST(CollisionQueries, OuterEdgeAndVertexContacts)
{
    ShapePool pool;
    LoadedSet loaded(physicstest::oneMeshBlob(physicstest::squareMesh()));
    paCollisionShape* sphere = makeSphereShape(0.1f);
    paCollisionShape* ground = loaded.set->createShapeFromMeshInstance(0);
    float s[16], e[16];
    // Coming down from outside onto the square's outer edge x = 1.
    makeTranslationMatrix(s, vec3(1.3f, 0.3f, 0.5f));
    makeTranslationMatrix(e, vec3(0.9f, -0.1f, 0.5f));
    paSweepContactList list;
    collideShapes(sphere, s, e, ground, ground->m_shapeToParent, &list);
    ASSERT_EQ(list.count, 1);
    EXPECT_NEAR(list.contacts[0].time, (0.3f - 0.1f / std::sqrt(2.0f)) / 0.4f, 1e-4f);
    EXPECT_NEAR(list.contacts[0].normal.x, 0.70710677f, 1e-4f) << "an edge contact facing out of the square";
    EXPECT_NEAR(list.contacts[0].pointB.x, 1.0f, 1e-5f);
    // Onto the corner (1, 0, 1) from outside along the diagonal.
    makeTranslationMatrix(s, vec3(1.3f, 0.3f, 1.3f));
    makeTranslationMatrix(e, vec3(0.9f, -0.1f, 0.9f));
    collideShapes(sphere, s, e, ground, ground->m_shapeToParent, &list);
    ASSERT_EQ(list.count, 1);
    EXPECT_NEAR(list.contacts[0].time, (0.3f - 0.1f / std::sqrt(3.0f)) / 0.4f, 1e-4f);
    expectVec(list.contacts[0].pointA, 1, 0, 1, "the vertex itself");
    shapeDecRef(sphere);
    shapeDecRef(ground);
}

// More than 511 triangles under one query box: the gather's scratch holds
// the whole mesh, so a dense mesh is swept like any other.
TEST(CollisionQueries, DenseMeshNeedsNoGatherLimit)
{
    collisionblob::Mesh mesh;
    constexpr int kCells = 24; // 1152 triangles in a 0.24 m square
    for (int z = 0; z <= kCells; ++z)
        for (int x = 0; x <= kCells; ++x)
            mesh.vertices.push_back({x * 0.01f, 0.0f, z * 0.01f});
    auto at = [](int x, int z) { return uint16_t(z * (kCells + 1) + x); };
    for (int z = 0; z < kCells; ++z)
        for (int x = 0; x < kCells; ++x) {
            mesh.triangles.push_back({at(x, z), at(x + 1, z + 1), at(x + 1, z)});
            mesh.triangles.push_back({at(x, z), at(x, z + 1), at(x + 1, z + 1)});
        }
    ShapePool pool;
    LoadedSet loaded(physicstest::oneMeshBlob(mesh));
    ASSERT_TRUE(loaded.accepted);
    paCollisionShape* sphere = makeSphereShape(0.2f);
    paCollisionShape* ground = loaded.set->createShapeFromMeshInstance(0);
    float s[16], e[16];
    makeTranslationMatrix(s, vec3(0.123f, 0.6f, 0.117f));
    makeTranslationMatrix(e, vec3(0.123f, 0.0f, 0.117f));
    paSweepContactList list;
    collideShapes(sphere, s, e, ground, ground->m_shapeToParent, &list);
    ASSERT_EQ(list.count, 1);
    EXPECT_NEAR(list.contacts[0].time, 0.4f / 0.6f, 1e-5f);
    expectVec(list.contacts[0].normal, 0, 1, 0, "dense face");
    shapeDecRef(sphere);
    shapeDecRef(ground);
}

// On a convex surface of triangles small beside the ball, neighbours cover
// each other's edges while their own faces are ruled out too. Every sweep
// still gets its first touch: the earliest contact any single triangle gives.
TEST(CollisionQueries, ConvexMeshOfSmallTrianglesIsNeverMissed)
{
    collisionblob::Mesh mesh;
    constexpr int kRings = 32, kSegments = 32;
    for (int r = 0; r <= kRings; ++r) {
        const float phi = 3.14159265f * float(r) / kRings;
        for (int s = 0; s < kSegments; ++s) {
            const float theta = 6.2831853f * float(s) / kSegments;
            mesh.vertices.push_back({0.055f * std::sin(phi) * std::cos(theta), 0.43f * std::cos(phi),
                                     0.02f * std::sin(phi) * std::sin(theta)});
        }
    }
    auto at = [](int r, int s) { return uint16_t(r * kSegments + (s % kSegments)); };
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            if (r != kRings - 1)
                mesh.triangles.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            if (r != 0)
                mesh.triangles.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    ShapePool pool;
    LoadedSet loaded(physicstest::oneMeshBlob(mesh, "bat"));
    ASSERT_TRUE(loaded.accepted);
    const paCollisionMesh* m = loaded.set->mesh(0);
    paCollisionShape* ball = makeSphereShape(0.036f);
    paCollisionShape* bat = loaded.set->createShapeFromMeshInstance(0);
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f;
    };
    int32_t touching = 0;
    for (int i = 0; i < 200; ++i) {
        const vec3 target(next() * 0.05f, next() * 0.4f, 0.0f);
        const vec3 dir = normalize3(vec3(next() * 0.3f, next() * 0.3f, -1.0f));
        const vec3 from = target - dir * 0.2f, to = target + dir * 0.13f;
        float firstTouch = 2.0f;
        for (int32_t t = 0; t < m->triangleCount; ++t) {
            const paMeshTriangle* one = &m->triangles[t];
            paSweepContact c;
            if (sweepSphereMesh(from, to, 0.036f, &one, 1, m->vertices, m->vertexCount, m->edgeCount, &c))
                firstTouch = std::fmin(firstTouch, c.time);
        }
        float s[16], e[16];
        makeTranslationMatrix(s, from);
        makeTranslationMatrix(e, to);
        paSweepContactList list;
        collideShapes(ball, s, e, bat, bat->m_shapeToParent, &list);
        if (firstTouch > 1.0f) {
            EXPECT_EQ(list.count, 0) << "sweep " << i;
            continue;
        }
        ++touching;
        ASSERT_EQ(list.count, 1) << "sweep " << i << " passes through the mesh";
        EXPECT_NEAR(list.contacts[0].time, firstTouch, 1e-4f) << "sweep " << i;
    }
    EXPECT_GT(touching, 150);
    shapeDecRef(ball);
    shapeDecRef(bat);
}

TEST(CollisionQueries, SegmentCast)
{
    ShapePool pool;
    LoadedSet loaded(physicstest::oneMeshBlob(physicstest::squareMesh()));
    const paCollisionMesh* mesh = loaded.set->mesh(0);
    const paMeshTriangle* all[2] = {&mesh->triangles[0], &mesh->triangles[1]};
    paSweepContact hit;
    ASSERT_TRUE(castSegmentTriangles(vec3(0.2f, 1, 0.7f), vec3(0.2f, -1, 0.7f), all, 2, mesh->vertices, &hit));
    EXPECT_NEAR(hit.time, 0.5f, kTol);
    expectVec(hit.pointA, 0.2f, 0, 0.7f, "cast point");
    EXPECT_TRUE(castSegmentTriangles(vec3(0.2f, 1, 0.7f), vec3(0.2f, -1, 0.7f), all, 2, mesh->vertices, nullptr));
    // From behind, or beside the square: nothing.
    EXPECT_FALSE(castSegmentTriangles(vec3(0.2f, -1, 0.7f), vec3(0.2f, 1, 0.7f), all, 2, mesh->vertices, &hit));
    EXPECT_FALSE(castSegmentTriangles(vec3(1.2f, 1, 0.7f), vec3(1.2f, -1, 0.7f), all, 2, mesh->vertices, &hit));
}

TEST(CollisionQueries, SegmentCastKeepsTheNearestHitAlongTheSegment)
{
    // A wall at x = 1 met early, and a floor at y = -0.5 whose plane is
    // nearer the start but is met farther along the shallow segment.
    const vec3 p0(0, 0, 0), p1(10, -1, 0);
    const float vertices[] = {1, -5, 5, 0, 1, -5, -5, 0, 1, 5, 0, 0,  // wall
                              0, -0.5f, -5, 0, 5, -0.5f, 5, 0, 10, -0.5f, -5, 0}; // floor
    const paMeshTriangle wall{-1, 0, 0, -1, {0, 1, 2}, {-1, -1, -1}, 0};
    const paMeshTriangle floor{0, 1, 0, -0.5f, {3, 5, 4}, {-1, -1, -1}, 0};
    const struct {
        const char* name;
        const paMeshTriangle* order[2];
    } cases[] = {{"wall first", {&wall, &floor}}, {"floor first", {&floor, &wall}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        paSweepContact hit;
        ASSERT_TRUE(castSegmentTriangles(p0, p1, c.order, 2, vertices, &hit));
        EXPECT_NEAR(hit.time, 0.1f, kTol);
        expectVec(hit.pointA, 1, -0.1f, 0, "the wall's hit");
        expectVec(hit.normal, -1, 0, 0, "the wall's normal");
    }
    // Each alone is hit, so the order above is all that differs.
    const paMeshTriangle* floorOnly[1] = {&floor};
    paSweepContact alone;
    ASSERT_TRUE(castSegmentTriangles(p0, p1, floorOnly, 1, vertices, &alone));
    EXPECT_NEAR(alone.time, 0.5f, kTol);
}

} // namespace
