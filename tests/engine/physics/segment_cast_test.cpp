// The batched any-hit segment cast answers, segment by segment, exactly as
// the single cast does.
#include "tests/engine/physics/physics_test_support.h"

#include <random>

namespace {

using physicstest::LoadedSet;
using physicstest::ShapePool;

// A rounded grid facing +z, so segments cross many planes, hit inner edges
// and miss past the border.
collisionblob::Mesh roundedGrid()
{
    collisionblob::Mesh mesh;
    constexpr int kCells = 8;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) {
            const float x = -0.5f + float(i) / kCells, y = -0.5f + float(j) / kCells;
            mesh.vertices.push_back({x, y, 0.1f * (x * x + y * y)});
        }
    auto at = [](int i, int j) { return uint16_t(j * (kCells + 1) + i); };
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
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
    paCollisionShape* shape = set.set->createShapeFromMeshInstance(0);
    const paCollisionMesh* mesh = shape->polySoup.mesh;
    std::vector<const paMeshTriangle*> triangles;
    for (int32_t i = 0; i < mesh->triangleCount; ++i)
        triangles.push_back(&mesh->triangles[i]);

    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(-0.7f, 0.7f);
    int32_t hits = 0, misses = 0;
    for (int round = 0; round < 64; ++round) {
        const int32_t n = 1 + round % 32;
        vec3 starts[32], ends[32];
        for (int32_t i = 0; i < n; ++i) {
            // From the front toward the back, with some from behind (never hits).
            const float side = (i % 5 == 4) ? -1.0f : 1.0f;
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
        if (n < 32)
            EXPECT_EQ(bits >> n, 0u);
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
    EXPECT_EQ(castSegmentsTriangles(nullptr, nullptr, 0, triangles.data(), int32_t(triangles.size()), mesh->vertices),
              0u);
    shapeDecRef(shape);
}

} // namespace
