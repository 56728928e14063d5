// The batched any-hit segment cast answers, segment by segment, exactly as
// the single cast does; the cast that walks a mesh's tree answers bit for
// bit as the list cast over the whole mesh does, and within 3 micrometres
// of the same cast worked out in double precision.
#include "tests/engine/physics/physics_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <random>

namespace {

using physicstest::LoadedSet;
using physicstest::ShapePool;

// A rounded grid facing +z, so segments cross many planes, hit inner edges
// and miss past the border.
collisionblob::Mesh roundedGrid()
{
    // Nine by nine vertices make 64 cells and 128 triangles. The surface is a shallow bowl with z
    // from 0 to 0.05, so neighbouring triangles lie in different planes.
    collisionblob::Mesh mesh;
    constexpr int kCells = 8;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) {
            const float x = -0.5f + float(i) / kCells, y = -0.5f + float(j) / kCells;
            mesh.vertices.push_back({x, y, 0.1f * (x * x + y * y)});
        }
    // Vertices are stored row by row, nine to a row, in the order of the loops above.
    auto at = [](int i, int j) { return uint16_t(j * (kCells + 1) + i); };
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            // Both triangles share the cell's diagonal and run counter-clockwise seen from +z. The
            // casts meet front faces only, so reversing the order would turn hits into misses.
            mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            mesh.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return mesh;
}

TEST(SegmentCastBatch, EachBitIsTheSingleCastsAnswer)
{
    ShapePool pool;
    LoadedSet set(physicstest::oneMeshBlob(roundedGrid()));
    ASSERT_TRUE(set.accepted);
    // Returns a shape with a reference that is dropped at the end of the test; the mesh read from
    // it is borrowed.
    paCollisionShape* shape = set.set->createShapeFromMeshInstance(0);
    const paCollisionMesh* mesh = shape->polySoup.mesh;
    std::vector<const paMeshTriangle*> triangles;
    for (int32_t i = 0; i < mesh->triangleCount; ++i)
        triangles.push_back(&mesh->triangles[i]);

    std::mt19937 random(5);
    // Reaches past the grid's edge at 0.5, so some segments miss beside the border.
    std::uniform_real_distribution<float> u(-0.7f, 0.7f);
    int32_t hits = 0, misses = 0;
    for (int round = 0; round < 64; ++round) {
        // Runs through every batch size from 1 to 32 twice; 32 is the number of bits in the
        // answer.
        const int32_t n = 1 + round % 32;
        vec3 starts[32], ends[32];
        for (int32_t i = 0; i < n; ++i) {
            // From the front toward the back, with some from behind (never hits).
            const float side = (i % 5 == 4) ? -1.0f : 1.0f;
            // The height is 0.3 give or take 0.14, so a front start lies between 0.16 and 0.44,
            // above the grid's highest point of 0.05, and the end lies as far behind it.
            starts[i] = vec3(u(random), u(random), side * (0.3f + u(random) * 0.2f));
            ends[i] = vec3(u(random), u(random), -side * (0.3f + u(random) * 0.2f));
        }
        const uint32_t bits = castSegmentsTriangles(starts, ends, n, triangles.data(), int32_t(triangles.size()),
                                                    mesh->vertices);
        for (int32_t i = 0; i < n; ++i) {
            const bool single = castSegmentTriangles(starts[i], ends[i], triangles.data(), int32_t(triangles.size()),
                                                     mesh->vertices, nullptr);
            EXPECT_EQ((bits >> i) & 1u, single ? 1u : 0u) << "round " << round << " segment " << i;
            (single ? hits : misses) += 1;
        }
        // Unused high bits must be clear. A full batch is skipped because shifting a 32-bit value
        // by 32 is undefined.
        if (n < 32)
            EXPECT_EQ(bits >> n, 0u);
    }
    // Of 1056 segments, plenty must fall on each side; otherwise the comparison above could agree
    // on almost nothing but misses.
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
    // An empty batch answers 0, and its null arrays must not be read.
    EXPECT_EQ(castSegmentsTriangles(nullptr, nullptr, 0, triangles.data(), int32_t(triangles.size()), mesh->vertices),
              0u);
    shapeDecRef(shape);
}

// Rolling ground of 0.5 m cells from (x0, z0), two triangles a cell, as the
// benchmark's field is made.
float segmentCastGroundHeight(float x, float z)
{
    // The two terms keep the height within 0.7 of zero, so a vertical segment from 3 to -3 crosses
    // the whole field.
    return 0.6f * std::sin(x * 0.21f) * std::cos(z * 0.17f) + 0.1f * std::sin(x * 1.3f + z);
}

collisionblob::Mesh segmentCastGround(int cells, float x0, float z0)
{
    // Indices are 16-bit, so cells + 1 squared must fit in them: the 96 cells used below give 97 x
    // 97 = 9409 vertices, and 255 would be the most.
    collisionblob::Mesh mesh;
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            const float wx = x0 + float(x) * 0.5f, wz = z0 + float(z) * 0.5f;
            mesh.vertices.push_back({wx, segmentCastGroundHeight(wx, wz), wz});
        }
    auto at = [cells](int x, int z) { return uint16_t(z * (cells + 1) + x); };
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            // Wound so that both triangles face +y, with the diagonal running from (x, z) to (x +
            // 1, z + 1). The watertight test takes its diagonal midpoints from this same split.
            mesh.triangles.push_back({at(x, z), at(x, z + 1), at(x + 1, z + 1)});
            mesh.triangles.push_back({at(x, z), at(x + 1, z + 1), at(x + 1, z)});
        }
    return mesh;
}

// The whole mesh in the order gatherMeshTriangles walks it.
std::vector<const paMeshTriangle*> segmentCastWalkOrder(const paCollisionMesh* mesh)
{
    // The order matters on ties: the list cast keeps the first of several equally near triangles,
    // so it can match the tree walk only when its list is in the walk's order.
    std::vector<const paMeshTriangle*> all(size_t(mesh->triangleCount));
    int32_t found = 0;
    // A box far larger than any mesh here, so that no node is skipped.
    paAabb everything = paAabb::fromMinMax(vec3(-1e6f, -1e6f, -1e6f), vec3(1e6f, 1e6f, 1e6f));
    EXPECT_TRUE(gatherMeshTriangles(mesh, everything, mesh->triangleCount + 1, all.data(), &found));
    EXPECT_EQ(found, mesh->triangleCount);
    return all;
}

// Both casts' answers, with and without a contact asked for; the contacts
// compared byte for byte.
void expectSameAsListCast(const paCollisionMesh* mesh, const std::vector<const paMeshTriangle*>& list,
                          const vec3& p0, const vec3& p1, int32_t* hits)
{
    // Both are cleared so that a field which neither cast writes compares equal.
    paSweepContact walked{}, listed{};
    const bool a = castSegmentMesh(mesh, p0, p1, &walked);
    const bool b = castSegmentTriangles(p0, p1, list.data(), int32_t(list.size()), mesh->vertices, &listed);
    // Ends only this helper on a mismatch; the calling test goes on with its next segment.
    ASSERT_EQ(a, b);
    // Asking for no contact must not change the yes or no.
    EXPECT_EQ(castSegmentMesh(mesh, p0, p1, nullptr), b);
    if (!b)
        return;
    ++*hits;
    EXPECT_EQ(std::memcmp(&walked, &listed, sizeof walked), 0)
        << "time " << walked.time << " against " << listed.time << ", normal (" << walked.normal.x << " "
        << walked.normal.y << " " << walked.normal.z << ") against (" << listed.normal.x << " " << listed.normal.y
        << " " << listed.normal.z << ")";
}

TEST(SegmentCastMesh, AnswersAsTheListCastOverTheWholeMesh)
{
    ShapePool pool;
    // Forty cells of 0.5 m: a 20 m field from -10 to 10 with 3200 triangles.
    LoadedSet set(physicstest::oneMeshBlob(segmentCastGround(40, -10.0f, -10.0f)));
    ASSERT_TRUE(set.accepted);
    const paCollisionMesh* mesh = set.set->mesh(0);
    const std::vector<const paMeshTriangle*> list = segmentCastWalkOrder(mesh);

    std::mt19937 random(17);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // The floors keep a kind from passing on misses alone. The order must match the switch below,
    // which works by the same index.
    const struct {
        const char* name;
        int32_t leastHits; // of 150
    } kinds[] = {
        {"slanted down, 5 m", 125},
        {"vertical, 6 m", 150},
        {"long and shallow over several hills", 15},
        {"up from below (meets only backs)", 0},
        {"starting under the ground (a hit only where it comes out and goes back in)", 0},
        {"vertical through grid vertices and along grid lines", 75},
        {"leaving the mesh's side", 5},
    };
    for (int kind = 0; kind < 7; ++kind) {
        SCOPED_TRACE(kinds[kind].name);
        int32_t hits = 0;
        for (int i = 0; i < 150; ++i) {
            // Positions stay within 9 m of the centre, one metre inside the border.
            const float x = u(random) * 9.0f, z = u(random) * 9.0f, angle = u(random) * 3.1415926f;
            const float ground = segmentCastGroundHeight(x, z);
            const vec3 across(std::cos(angle), 0.0f, std::sin(angle));
            vec3 p0, p1;
            switch (kind) {
            case 0:
                p0 = vec3(x, ground + 1.5f, z);
                // Normalised, the slope drops 5 x 0.5 / sqrt(1.25) = 2.24 m over the 5 m, which
                // usually takes it through the ground 1.5 m below.
                p1 = p0 + normalize3(across + vec3(0, -0.5f, 0)) * 5.0f;
                break;
            case 1:
                p0 = vec3(x, 3.0f, z), p1 = vec3(x, -3.0f, z);
                break;
            case 2:
                p0 = vec3(x, ground + 0.4f, z);
                // Falls only 0.45 m over 12 m, so it may graze or clear several hills and visits
                // much of the tree.
                p1 = p0 + across * 12.0f + vec3(0, -0.45f, 0);
                break;
            case 3:
                p0 = vec3(x, -2.0f, z), p1 = p0 + across + vec3(0, 4.0f, 0);
                break;
            case 4:
                p0 = vec3(x, ground - 0.05f, z), p1 = p0 + across * 3.0f + vec3(0, -0.5f, 0);
                break;
            case 5: {
                // Exactly on the grid: several triangles share the point.
                const float gx = std::round(x * 2.0f) * 0.5f, gz = i % 2 ? z : std::round(z * 2.0f) * 0.5f;
                p0 = vec3(gx, 3.0f, gz), p1 = vec3(gx, -3.0f, gz);
                break;
            }
            default:
                // Starts between x = 9.1 and 9.9 and ends 2 m farther, past the border at 10, so
                // many segments leave the field before they come down to it.
                p0 = vec3(9.5f + u(random) * 0.4f, 1.0f, z);
                p1 = p0 + vec3(2.0f, -1.5f, u(random));
                break;
            }
            expectSameAsListCast(mesh, list, p0, p1, &hits);
        }
        EXPECT_GE(hits, kinds[kind].leastHits);
        // A floor of 0 proves nothing, so the kind that meets only backs is held to exactly none.
        if (kind == 3)
            EXPECT_EQ(hits, 0);
    }
}

// A loaded mesh walks a dense copy of its tree: every box of it must hold
// its original (else a hit is missed), each leaf name its triangle, and the
// walk answer byte for byte as the walk over the mesh's own nodes.
TEST(SegmentCastMesh, TheQuantisedTreeHoldsEveryBoxAndAnswersAlike)
{
    ShapePool pool;
    LoadedSet set(physicstest::oneMeshBlob(segmentCastGround(40, -10.0f, -10.0f)));
    ASSERT_TRUE(set.accepted);
    // Not const, because the test takes the dense tree away for a while further down.
    paCollisionMesh* mesh = set.set->mesh(0);
    ASSERT_NE(mesh->quantised, nullptr);
    const paQuantisedTree& tree = *mesh->quantised;
    int32_t leaves = 0;
    for (int32_t i = 0; i < tree.count; ++i) {
        const paDbvtNode& own = mesh->nodes[tree.original[i]];
        const paAabb box = tree.box(i);
        // The dense box may be larger than the original but never smaller: a larger one costs a
        // needless visit, a smaller one loses a hit.
        EXPECT_TRUE(box.min.x <= own.box.min.x && box.min.y <= own.box.min.y && box.min.z <= own.box.min.z &&
                    box.max.x >= own.box.max.x && box.max.y >= own.box.max.y && box.max.z >= own.box.max.z)
            << "node " << i;
        ASSERT_EQ(tree.nodes[i].index < 0, own.isLeaf()) << "node " << i;
        if (own.isLeaf()) {
            // A leaf stores the complement of its triangle's index, so triangle 0 becomes -1 and
            // triangle 5 becomes -6: the sign alone marks a leaf, even for triangle 0.
            EXPECT_EQ(uint32_t(~tree.nodes[i].index), own.data) << "node " << i;
            ++leaves;
        } else {
            // An inner node stores only its first child; the second always follows it directly, so
            // an index of 7 means children 7 and 8.
            EXPECT_EQ(tree.original[tree.nodes[i].index], own.child0) << "node " << i;
            EXPECT_EQ(tree.original[tree.nodes[i].index + 1], own.child1) << "node " << i;
        }
    }
    // With the leaf checks above, this shows that no triangle was left out of the copy.
    EXPECT_EQ(leaves, mesh->triangleCount);

    std::mt19937 random(23);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int32_t hits = 0;
    for (int i = 0; i < 400; ++i) {
        const float x = u(random) * 10.0f, z = u(random) * 10.0f;
        const vec3 p0(x, 3.0f, z);
        const vec3 p1 = i % 2 ? vec3(x, -3.0f, z) : p0 + vec3(u(random) * 4.0f, -5.0f, u(random) * 4.0f);
        paSweepContact dense{}, own{};
        const bool a = castSegmentMesh(mesh, p0, p1, &dense);
        paQuantisedTree* held = mesh->quantised;
        // Without the dense copy the cast falls back to the mesh's own nodes. The pointer is put
        // back before any check can leave the test, so the set is destroyed with the mesh whole.
        mesh->quantised = nullptr;
        const bool b = castSegmentMesh(mesh, p0, p1, &own);
        mesh->quantised = held;
        ASSERT_EQ(a, b) << "segment " << i;
        hits += a;
        if (a)
            EXPECT_EQ(std::memcmp(&dense, &own, sizeof dense), 0) << "segment " << i;
    }
    EXPECT_GT(hits, 300);
}

TEST(SegmentCastMesh, AnExactTieGoesToTheTriangleTheListMeetsFirst)
{
    // A roof with its ridge along z at x = 0: a segment straight down onto the
    // ridge meets both slopes at the same point and distance.
    collisionblob::Mesh roof;
    roof.vertices = {{0, 1, 0}, {0, 1, 1}, {-1, 0, 0}, {-1, 0, 1}, {1, 0, 0}, {1, 0, 1}};
    // The first two triangles form the slope toward -x, the last two the one toward +x; both
    // slopes contain the ridge.
    roof.triangles = {{0, 2, 3}, {0, 3, 1}, {0, 1, 5}, {0, 5, 4}};
    ShapePool pool;
    LoadedSet set(physicstest::oneMeshBlob(roof));
    ASSERT_TRUE(set.set->mesh(0) != nullptr);
    const paCollisionMesh* mesh = set.set->mesh(0);
    std::vector<const paMeshTriangle*> list = segmentCastWalkOrder(mesh);
    const vec3 p0(0, 2, 0.3f), p1(0, -1, 0.3f);
    paSweepContact first{}, reversed{};
    ASSERT_TRUE(castSegmentTriangles(p0, p1, list.data(), int32_t(list.size()), mesh->vertices, &first));
    // Turning the list round makes the cast meet the other slope first. If the winner changes
    // while the time stays, the tie is real and order alone decides it.
    std::vector<const paMeshTriangle*> backwards(list.rbegin(), list.rend());
    ASSERT_TRUE(castSegmentTriangles(p0, p1, backwards.data(), int32_t(backwards.size()), mesh->vertices, &reversed));
    // A true tie: the same point and time, only the slope differs.
    ASSERT_EQ(first.time, reversed.time);
    ASSERT_NE(first.normal.x, reversed.normal.x);
    int32_t hits = 0;
    expectSameAsListCast(mesh, list, p0, p1, &hits);
    EXPECT_EQ(hits, 1);
}

// The nearest front-face crossing over every triangle, in double precision
// from the mesh's float vertices: normals from the vertices, not the stored
// planes; inside by the signs of the three sub-areas.
bool segmentCastDoubleReference(const collisionblob::Mesh& mesh, const vec3& from, const vec3& to, double point[3])
{
    // Differences are taken after widening to double, so the reference does not inherit float
    // rounding from them.
    const double p0[3] = {from.x, from.y, from.z}, d[3] = {double(to.x) - from.x, double(to.y) - from.y,
                                                          double(to.z) - from.z};
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
        lo[k] = std::fmin(p0[k], p0[k] + d[k]), hi[k] = std::fmax(p0[k], p0[k] + d[k]);
    // Fractions along the segment run from 0 to 1, so 2 stands for nothing found yet.
    double best = 2.0;
    for (const auto& t : mesh.triangles) {
        double v[3][3];
        bool apart = false;
        for (int k = 0; k < 3; ++k) {
            const collisionblob::Vec3& w = mesh.vertices[t[k]];
            v[k][0] = w.x, v[k][1] = w.y, v[k][2] = w.z;
        }
        for (int axis = 0; axis < 3; ++axis)
            apart = apart || std::fmax(std::fmax(v[0][axis], v[1][axis]), v[2][axis]) < lo[axis] - 1e-3 ||
                    std::fmin(std::fmin(v[0][axis], v[1][axis]), v[2][axis]) > hi[axis] + 1e-3;
        if (apart)
            continue; // wholly beside the segment's box
        auto sub = [](const double* a, const double* b, double* r) {
            for (int k = 0; k < 3; ++k)
                r[k] = a[k] - b[k];
        };
        auto cross = [](const double* a, const double* b, double* r) {
            r[0] = a[1] * b[2] - a[2] * b[1], r[1] = a[2] * b[0] - a[0] * b[2], r[2] = a[0] * b[1] - a[1] * b[0];
        };
        auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        double e1[3], e2[3], n[3], r[3];
        sub(v[1], v[0], e1);
        sub(v[2], v[0], e2);
        cross(e1, e2, n);
        sub(p0, v[0], r);
        // The start's height over the plane and the segment's change of height, both scaled by the
        // normal's length. The scale cancels in the division below: a start 2 above with a change
        // of -4 crosses at 0.5.
        const double a = dot(n, r), along = dot(n, d);
        // Written as a negated test so that a triangle without area, whose normal is zero, is
        // passed over too and never divides by zero.
        if (!(a > 0.0 && along < 0.0))
            continue; // starts behind, or runs along or away from the front
        const double s = -a / along;
        if (s > 1.0 || s >= best)
            continue;
        const double p[3] = {p0[0] + d[0] * s, p0[1] + d[1] * s, p0[2] + d[2] * s};
        bool inside = true;
        // The point is inside when it lies on the inner side of all three edges. Zero counts as
        // inside, so a point on a shared edge belongs to both triangles.
        for (int k = 0; k < 3 && inside; ++k) {
            double edge[3], toP[3], c[3];
            sub(v[(k + 1) % 3], v[k], edge);
            sub(p, v[k], toP);
            cross(edge, toP, c);
            inside = dot(c, n) >= 0.0;
        }
        if (!inside)
            continue;
        best = s;
        // Written only for a hit, so the caller's array is left untouched when the function
        // returns false.
        std::memcpy(point, p, sizeof p);
    }
    return best <= 1.0;
}

TEST(SegmentCastMesh, WithinThreeMicrometresOfADoublePrecisionCast)
{
    // 48 m of the benchmark's field about the origin. Farther out float
    // itself is coarser: past 32 m its spacing is 3.8 micrometres, and
    // the same cast there is within 6.
    const collisionblob::Mesh ground = segmentCastGround(96, -24.0f, -24.0f);
    ShapePool pool;
    LoadedSet set(physicstest::oneMeshBlob(ground));
    ASSERT_TRUE(set.accepted);
    const paCollisionMesh* mesh = set.set->mesh(0);
    std::mt19937 random(23);
    // The range 0.02 to 0.98 keeps starts within 22.08 m of the centre on each axis, nearly 2 m
    // inside the field's edge.
    std::uniform_real_distribution<float> u(0.02f, 0.98f), turn(-3.1415926f, 3.1415926f);
    double worst = 0.0;
    for (int i = 0; i < 600; ++i) {
        const float x = -23.0f + u(random) * 46.0f, z = -23.0f + u(random) * 46.0f, angle = turn(random);
        vec3 p0, p1;
        if (i % 2) {
            p0 = vec3(x, 3.0f, z), p1 = vec3(x, -3.0f, z);
        } else {
            p0 = vec3(x, segmentCastGroundHeight(x, z) + 1.5f, z);
            p1 = p0 + normalize3(vec3(std::cos(angle), -0.5f, std::sin(angle))) * 5.0f;
        }
        double expected[3];
        paSweepContact hit;
        const bool reference = segmentCastDoubleReference(ground, p0, p1, expected);
        // Hit or miss must agree before the contact is read; on a miss neither the hit nor the
        // expected point can be relied on.
        ASSERT_EQ(castSegmentMesh(mesh, p0, p1, &hit), reference) << "segment " << i;
        if (!reference)
            continue;
        const double dx = hit.pointA.x - expected[0], dy = hit.pointA.y - expected[1],
                     dz = hit.pointA.z - expected[2];
        const double error = std::sqrt(dx * dx + dy * dy + dz * dz);
        worst = std::fmax(worst, error);
        EXPECT_LE(error, 3e-6) << "segment " << i;
        // The time says the same distance along the segment.
        EXPECT_LE(std::fabs(double(hit.time) * double(length3(p1 - p0)) -
                            std::sqrt((expected[0] - p0.x) * (expected[0] - p0.x) +
                                      (expected[1] - p0.y) * (expected[1] - p0.y) +
                                      (expected[2] - p0.z) * (expected[2] - p0.z))),
                  3e-6)
            << "segment " << i;
    }
    // Stores the largest error in the test report, where a slow loss of precision shows before the
    // limit is crossed.
    RecordProperty("worst_micrometres", std::to_string(worst * 1e6));
}

// A segment through a shared vertex or edge of the field meets a triangle
// round it, however the crossing rounds: every interior vertex and every
// interior edge's midpoint, straight down and slanted, by all three casts.
TEST(SegmentCastMesh, SharedVerticesAndEdgesAreWatertight)
{
    constexpr int kCells = 24;
    // The first field is centred on the origin. The second runs from 61.3 to 73.3, where float
    // coordinates are spaced much more coarsely and crossings round harder.
    for (const float origin : {-6.0f, 61.3f}) {
        SCOPED_TRACE(origin);
        const collisionblob::Mesh ground = segmentCastGround(kCells, origin, origin);
        ShapePool pool;
        LoadedSet set(physicstest::oneMeshBlob(ground));
        ASSERT_TRUE(set.accepted);
        const paCollisionMesh* mesh = set.set->mesh(0);
        const std::vector<const paMeshTriangle*> list = segmentCastWalkOrder(mesh);
        auto vertex = [&](int x, int z) {
            const collisionblob::Vec3& w = ground.vertices[size_t(z * (kCells + 1) + x)];
            return vec3(w.x, w.y, w.z);
        };
        std::vector<vec3> targets;
        // Border vertices are left out, since a segment there may rightly pass outside. The 23 x
        // 23 inner ones, each with three edges, make 2116 targets.
        for (int z = 1; z < kCells; ++z)
            for (int x = 1; x < kCells; ++x) {
                const vec3 v = vertex(x, z);
                targets.push_back(v);
                // The edges to the next column, the next row and across the diagonal; the edges on
                // the other sides come from the neighbouring vertices.
                for (const vec3& other : {vertex(x + 1, z), vertex(x, z + 1), vertex(x + 1, z + 1)})
                    targets.push_back((v + other) * 0.5f);
            }
        const vec3 slants[] = {vec3(0, -1, 0), vec3(0.31f, -1, 0.17f), vec3(-0.6f, -0.8f, 0.45f)};
        int32_t misses[3] = {0, 0, 0};
        for (const vec3& slant : slants)
            for (size_t first = 0; first < targets.size(); first += 32) {
                vec3 starts[32], ends[32];
                const int32_t n = int32_t(std::min<size_t>(32, targets.size() - first));
                for (int32_t i = 0; i < n; ++i) {
                    // The target sits halfway along the segment, and adding and subtracting the
                    // slant rounds both ends, so the crossing may land a hair to either side of
                    // the edge.
                    starts[i] = targets[first + size_t(i)] - slant * 2.0f;
                    ends[i] = targets[first + size_t(i)] + slant * 2.0f;
                    misses[0] += !castSegmentMesh(mesh, starts[i], ends[i], nullptr);
                    misses[1] += !castSegmentTriangles(starts[i], ends[i], list.data(), int32_t(list.size()),
                                                       mesh->vertices, nullptr);
                }
                // One bit for each segment of the batch. The last batch has 4, giving 15; a full
                // one is written out because a shift by 32 is undefined.
                const uint32_t all = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
                const uint32_t bits = castSegmentsTriangles(starts, ends, n, list.data(), int32_t(list.size()),
                                                            mesh->vertices);
                // Counts the segments whose bit is missing from the answer, so one batch adds as
                // many misses as it has.
                misses[2] += __builtin_popcount(all & ~bits);
            }
        EXPECT_EQ(misses[0], 0) << "the tree walk, of " << 3 * targets.size();
        EXPECT_EQ(misses[1], 0) << "the list cast";
        EXPECT_EQ(misses[2], 0) << "the batch";
    }
}

TEST(SegmentCastMesh, AMeshWithoutATreeIsNeverHit)
{
    collisionblob::Mesh empty;
    ShapePool pool;
    LoadedSet set(physicstest::oneMeshBlob(empty));
    ASSERT_TRUE(set.accepted);
    // A mesh with no triangles is still accepted as a blob, and the cast must answer no rather
    // than start from a root that is not there.
    EXPECT_FALSE(castSegmentMesh(set.set->mesh(0), vec3(0, 1, 0), vec3(0, -1, 0), nullptr));
}

} // namespace
