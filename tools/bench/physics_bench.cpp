// The engine's physics beside Bullet 3.24 in one run (rows "<row>/project"
// and "<row>/bullet", ratios printed by peer_main.cpp):
//   - the broadphase tree (insert + remove, leaf updates, box queries) at the
//     game's sizes (64 bodies, 128 static shapes) and at 1,000 and 10,000
//     leaves, against btDbvt;
//   - the analytic sweeps against Bullet's continuous convex casts of the same shapes;
//     before timing, time of impact and normal are compared over the same
//     sweeps and the largest differences printed;
//   - a ball swept over an 80,000-triangle heightfield (four 20,000-triangle
//     tiles, since edge ids are 16-bit) and over a 1,984-triangle bat-like
//     mesh, against btBvhTriangleMeshShape with convexSweepTest; the engine's
//     heap allocations per query are counted;
//   - slanted (5 m) and vertical (6 m) segment casts over the same
//     heightfield, against btCollisionWorld::rayTest on the
//     btBvhTriangleMeshShape tiles; hit points compared first.
#include "engine/core/containers/PFreeList.h"
#include "engine/core/math/paMatrix.h"
#include "engine/physics/CCollisionSet.h"
#include "engine/physics/paCollisionMesh.h"
#include "engine/physics/paCollisionQueries.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paDbvt.h"
#include "tools/bench/allocation_counter.h"
#include "tools/bench/peer_bench.h"
#include "tools/blobpack/collisionblob.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

PEER_AIM("tree_build_64", "bullet", 1.5);
PEER_AIM("tree_update_64", "bullet", 1.5);
PEER_AIM("tree_query_64", "bullet", 1.5);
PEER_AIM("tree_build_128", "bullet", 1.5);
PEER_AIM("tree_update_128", "bullet", 1.5);
PEER_AIM("tree_query_128", "bullet", 1.5);
PEER_AIM("sweep_sphere_plane", "bullet", 0.2);
PEER_AIM("sweep_sphere_capsule", "bullet", 0.2);
PEER_AIM("sweep_capsule_plane", "bullet", 0.2);
PEER_AIM("mesh_heightfield", "bullet", 1.0);
PEER_AIM("mesh_bat", "bullet", 1.0);
PEER_AIM("ray_slant", "bullet", 1.0);
PEER_AIM("ray_vertical", "bullet", 1.0);

// ---------------------------------------------------------------- trees

struct Boxes {
    std::vector<paAabb> start, moved, queries;
};

// Random-walk boxes in a space that grows with the count (about the same
// density at every size), the moved set a small step away.
Boxes makeBoxes(int n)
{
    std::mt19937 random(1234u + unsigned(n));
    const float extent = 10.0f * std::cbrt(float(n));
    std::uniform_real_distribution<float> at(-extent, extent), size(0.05f, 1.0f), step(-0.3f, 0.3f);
    Boxes boxes;
    for (int i = 0; i < n; ++i) {
        const vec3 c(at(random), at(random), at(random));
        const float h = size(random);
        boxes.start.push_back(paAabb::fromMinMax(c - vec3(h, h, h), c + vec3(h, h, h)));
        const vec3 d(step(random), step(random), step(random));
        boxes.moved.push_back(paAabb::fromMinMax(c + d - vec3(h, h, h), c + d + vec3(h, h, h)));
    }
    for (int i = 0; i < 256; ++i) {
        const vec3 c(at(random), at(random), at(random));
        boxes.queries.push_back(paAabb::fromMinMax(c - vec3(2, 2, 2), c + vec3(2, 2, 2)));
    }
    return boxes;
}

btDbvtVolume volumeOf(const paAabb& b)
{
    return btDbvtVolume::FromMM(btVector3(b.min.x, b.min.y, b.min.z), btVector3(b.max.x, b.max.y, b.max.z));
}

struct ProjectTree {
    explicit ProjectTree(int n)
    {
        pool.elementSize = int32_t(sizeof(paDbvtNode));
        pool.init(2 * n - 1, "bench nodes");
        tree.pool = &pool;
    }
    ~ProjectTree() { pool.release(); }
    PFreeList pool;
    paDbvt tree;
};

void treeBuildProject(benchmark::State& state, int n)
{
    const Boxes boxes = makeBoxes(n);
    ProjectTree t(n);
    std::vector<int32_t> leaves(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            leaves[size_t(i)] = t.tree.insertLeaf(boxes.start[size_t(i)], uint32_t(i));
        for (int i = 0; i < n; ++i)
            t.tree.removeLeaf(leaves[size_t(i)]);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void treeBuildBullet(benchmark::State& state, int n)
{
    const Boxes boxes = makeBoxes(n);
    btDbvt tree;
    std::vector<btDbvtNode*> leaves(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            leaves[size_t(i)] = tree.insert(volumeOf(boxes.start[size_t(i)]), nullptr);
        for (int i = 0; i < n; ++i)
            tree.remove(leaves[size_t(i)]);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void treeUpdateProject(benchmark::State& state, int n)
{
    const Boxes boxes = makeBoxes(n);
    ProjectTree t(n);
    std::vector<int32_t> leaves(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        leaves[size_t(i)] = t.tree.insertLeaf(boxes.start[size_t(i)], uint32_t(i));
    bool flip = false;
    for (auto _ : state) {
        const std::vector<paAabb>& to = flip ? boxes.start : boxes.moved;
        for (int i = 0; i < n; ++i)
            t.tree.updateLeaf(leaves[size_t(i)], to[size_t(i)]);
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void treeUpdateBullet(benchmark::State& state, int n)
{
    const Boxes boxes = makeBoxes(n);
    btDbvt tree;
    std::vector<btDbvtNode*> leaves(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        leaves[size_t(i)] = tree.insert(volumeOf(boxes.start[size_t(i)]), nullptr);
    bool flip = false;
    for (auto _ : state) {
        const std::vector<paAabb>& to = flip ? boxes.start : boxes.moved;
        for (int i = 0; i < n; ++i) {
            btDbvtVolume volume = volumeOf(to[size_t(i)]);
            tree.update(leaves[size_t(i)], volume);
        }
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void treeQueryProject(benchmark::State& state, int n)
{
    const Boxes boxes = makeBoxes(n);
    ProjectTree t(n);
    for (int i = 0; i < n; ++i)
        t.tree.insertLeaf(boxes.start[size_t(i)], uint32_t(i));
    int64_t found = 0;
    for (auto _ : state)
        for (const paAabb& q : boxes.queries)
            t.tree.walk(q, [&](int32_t) { ++found; });
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * int64_t(boxes.queries.size()));
}

struct CountLeaves : btDbvt::ICollide {
    int64_t found = 0;
    void Process(const btDbvtNode*) override { ++found; }
};

void treeQueryBullet(benchmark::State& state, int n)
{
    const Boxes boxes = makeBoxes(n);
    btDbvt tree;
    for (int i = 0; i < n; ++i)
        tree.insert(volumeOf(boxes.start[size_t(i)]), nullptr);
    CountLeaves counter;
    for (auto _ : state)
        for (const paAabb& q : boxes.queries)
            tree.collideTV(tree.m_root, volumeOf(q), counter);
    benchmark::DoNotOptimize(counter.found);
    state.SetItemsProcessed(state.iterations() * int64_t(boxes.queries.size()));
}

// ---------------------------------------------------------------- sweeps

struct Sweep {
    vec3 from, to;
};

std::vector<Sweep> makeSweeps(int n, float height)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> xz(-1.0f, 1.0f), y(0.3f, 2.0f);
    std::vector<Sweep> sweeps;
    for (int i = 0; i < n; ++i)
        sweeps.push_back({vec3(xz(random), height + y(random), xz(random)), vec3(xz(random), -y(random), xz(random))});
    return sweeps;
}

btTransform placed(const vec3& p)
{
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(p.x, p.y, p.z));
    return t;
}

enum SweepKind { kSpherePlane, kSphereCapsule, kCapsulePlane };

// A sweep's matrices, made before timing.
struct SweepPoses {
    float start[16], end[16], still[16];
};

SweepPoses posesOf(SweepKind kind, const Sweep& s)
{
    SweepPoses p;
    if (kind == kCapsulePlane) {
        makeAxisAngleMatrix(p.start, vec3(0, 1, 0), float(M_PI / 2));
        std::memcpy(p.end, p.start, sizeof p.start);
        p.start[12] = s.from.x, p.start[13] = s.from.y, p.start[14] = s.from.z;
        p.end[12] = s.to.x, p.end[13] = s.to.y, p.end[14] = s.to.z;
    } else {
        makeTranslationMatrix(p.start, s.from);
        makeTranslationMatrix(p.end, s.to);
    }
    if (kind == kSphereCapsule)
        makeAxisAngleMatrix(p.still, vec3(0, 1, 0), float(M_PI / 2));
    else
        setIdentityMatrix(p.still);
    return p;
}

// The project's sweep; false when it misses.
bool projectSweep(paCollisionShape* a, paCollisionShape* b, const SweepPoses& p, paSweepContact* out)
{
    paSweepContactList list;
    collideShapes(a, p.start, p.end, b, p.still, &list);
    if (list.count == 0)
        return false;
    *out = list.contacts[0];
    return true;
}

struct BulletShapes {
    btSphereShape sphere{0.036f};
    btCapsuleShapeX capsule{0.05f, 0.6f}; // radius, core length: a 0.7 m capsule of the engine
    btStaticPlaneShape plane{btVector3(0, 1, 0), 0};
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver penetration;
};

bool bulletSweep(SweepKind kind, BulletShapes& shapes, const Sweep& s, float* time, vec3* normal)
{
    btConvexCast::CastResult result;
    bool hit;
    if (kind == kSpherePlane) {
        btContinuousConvexCollision cast(&shapes.sphere, &shapes.plane);
        hit = cast.calcTimeOfImpact(placed(s.from), placed(s.to), placed(vec3()), placed(vec3()), result);
    } else if (kind == kSphereCapsule) {
        btContinuousConvexCollision cast(&shapes.sphere, &shapes.capsule, &shapes.simplex, &shapes.penetration);
        hit = cast.calcTimeOfImpact(placed(s.from), placed(s.to), placed(vec3()), placed(vec3()), result);
    } else {
        btContinuousConvexCollision cast(&shapes.capsule, &shapes.plane);
        hit = cast.calcTimeOfImpact(placed(s.from), placed(s.to), placed(vec3()), placed(vec3()), result);
    }
    if (!hit)
        return false;
    *time = float(result.m_fraction);
    btVector3 n = result.m_normal;
    if (n.length2() > 0)
        n.normalize();
    *normal = vec3(n.x(), n.y(), n.z());
    return true;
}

struct SweepFixture {
    paCollisionShape* a;
    paCollisionShape* b;
    SweepKind kind;
};

SweepFixture sweepShapes(SweepKind kind)
{
    switch (kind) {
    case kSpherePlane:
        return {makeSphereShape(0.036f), makePlaneShape(vec3(0, 1, 0)), kind};
    case kSphereCapsule:
        return {makeSphereShape(0.036f), makeCapsuleShape(0.7f, 0.05f), kind};
    default:
        return {makeCapsuleShape(0.7f, 0.05f), makePlaneShape(vec3(0, 1, 0)), kind};
    }
}

void sweepProject(benchmark::State& state, SweepKind kind)
{
    const std::vector<Sweep> sweeps = makeSweeps(1024, 0.0f);
    std::vector<SweepPoses> poses;
    for (const Sweep& s : sweeps)
        poses.push_back(posesOf(kind, s));
    SweepFixture f = sweepShapes(kind);
    int64_t hits = 0;
    for (auto _ : state)
        for (const SweepPoses& p : poses) {
            paSweepContact c;
            hits += projectSweep(f.a, f.b, p, &c);
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * int64_t(sweeps.size()));
    shapeDecRef(f.a);
    shapeDecRef(f.b);
}

void sweepBullet(benchmark::State& state, SweepKind kind)
{
    const std::vector<Sweep> sweeps = makeSweeps(1024, 0.0f);
    BulletShapes shapes;
    int64_t hits = 0;
    for (auto _ : state)
        for (const Sweep& s : sweeps) {
            float t;
            vec3 n;
            hits += bulletSweep(kind, shapes, s, &t, &n);
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * int64_t(sweeps.size()));
}

// The largest differences of time and normal where both find a contact.
void compareSweeps()
{
    const char* names[] = {"sphere/plane", "sphere/capsule", "capsule/plane"};
    for (SweepKind kind : {kSpherePlane, kSphereCapsule, kCapsulePlane}) {
        const std::vector<Sweep> sweeps = makeSweeps(1024, 0.0f);
        SweepFixture f = sweepShapes(kind);
        BulletShapes shapes;
        double worstTime = 0, worstNormal = 0;
        int both = 0, onlyOne = 0;
        for (const Sweep& s : sweeps) {
            paSweepContact c;
            float t;
            vec3 n;
            const bool a = projectSweep(f.a, f.b, posesOf(kind, s), &c);
            const bool b = bulletSweep(kind, shapes, s, &t, &n);
            if (a != b) {
                ++onlyOne;
                continue;
            }
            if (!a)
                continue;
            ++both;
            if (std::getenv("TV_PHYSICS_BENCH_DEBUG") && std::fabs(double(c.time) - t) > 1e-4)
                std::printf("  from (%g %g %g) to (%g %g %g): project %g (%g %g %g), bullet %g (%g %g %g)\n", s.from.x,
                            s.from.y, s.from.z, s.to.x, s.to.y, s.to.z, c.time, c.normal.x, c.normal.y, c.normal.z, t,
                            n.x, n.y, n.z);
            worstTime = std::fmax(worstTime, std::fabs(double(c.time) - t));
            worstNormal = std::fmax(worstNormal, double(length3(c.normal - n)));
        }
        std::printf("agreement %-15s both hit %4d, one side only %3d, max |dt| %.2e, max |dn| %.2e\n", names[kind],
                    both, onlyOne, worstTime, worstNormal);
        shapeDecRef(f.a);
        shapeDecRef(f.b);
    }
}

// ---------------------------------------------------------------- meshes

struct MeshData {
    std::vector<collisionblob::Mesh> tiles;
    std::vector<collisionblob::Instance> instances;
};

float terrainHeight(float x, float z) { return 0.6f * std::sin(x * 0.21f) * std::cos(z * 0.17f) + 0.1f * std::sin(x * 1.3f + z); }

// 200 x 200 cells of 0.5 m: 80,000 triangles in four tiles.
MeshData heightfield()
{
    MeshData data;
    constexpr int kTile = 100;
    for (int tz = 0; tz < 2; ++tz)
        for (int tx = 0; tx < 2; ++tx) {
            collisionblob::Mesh mesh;
            for (int z = 0; z <= kTile; ++z)
                for (int x = 0; x <= kTile; ++x) {
                    const float wx = (tx * kTile + x) * 0.5f - 50.0f, wz = (tz * kTile + z) * 0.5f - 50.0f;
                    mesh.vertices.push_back({wx, terrainHeight(wx, wz), wz});
                }
            auto at = [](int x, int z) { return uint16_t(z * (kTile + 1) + x); };
            for (int z = 0; z < kTile; ++z)
                for (int x = 0; x < kTile; ++x) {
                    mesh.triangles.push_back({at(x, z), at(x, z + 1), at(x + 1, z + 1)});
                    mesh.triangles.push_back({at(x, z), at(x + 1, z + 1), at(x + 1, z)});
                }
            collisionblob::Instance instance;
            instance.name = "tile";
            instance.mesh = int32_t(data.tiles.size());
            data.tiles.push_back(std::move(mesh));
            data.instances.push_back(instance);
        }
    return data;
}

// An elongated ellipsoid of 32 x 32 segments: 1,984 triangles.
MeshData batMesh()
{
    MeshData data;
    collisionblob::Mesh mesh;
    constexpr int kRings = 32, kSegments = 32;
    for (int r = 0; r <= kRings; ++r) {
        const float phi = float(M_PI) * float(r) / kRings;
        for (int s = 0; s < kSegments; ++s) {
            const float theta = 2.0f * float(M_PI) * float(s) / kSegments;
            mesh.vertices.push_back({0.055f * std::sin(phi) * std::cos(theta), 0.43f * std::cos(phi),
                                     0.02f * std::sin(phi) * std::sin(theta)});
        }
    }
    auto at = [](int r, int s) { return uint16_t(r * kSegments + (s % kSegments)); };
    // The poles' rings are single points: no triangle of zero area there.
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            if (r != kRings - 1)
                mesh.triangles.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            if (r != 0)
                mesh.triangles.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    collisionblob::Instance instance;
    instance.name = "bat";
    data.tiles.push_back(std::move(mesh));
    data.instances.push_back(instance);
    return data;
}

std::vector<Sweep> meshSweeps(bool bat)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Sweep> sweeps;
    for (int i = 0; i < 512; ++i) {
        if (bat) {
            // A ball of 1/120 s at 40 m/s toward the blade.
            const vec3 target(u(random) * 0.05f, u(random) * 0.4f, 0.0f);
            const vec3 dir = normalize3(vec3(u(random) * 0.3f, u(random) * 0.3f, -1.0f));
            sweeps.push_back({target - dir * 0.2f, target + dir * 0.13f});
        } else {
            const float x = u(random) * 45.0f, z = u(random) * 45.0f;
            const vec3 to(x + u(random) * 0.3f, terrainHeight(x, z) - 0.2f, z + u(random) * 0.3f);
            sweeps.push_back({vec3(x, to.y + 0.5f, z), to});
        }
    }
    return sweeps;
}

struct ProjectMesh {
    std::unique_ptr<CCollisionSet, void (*)(CCollisionSet*)> set{nullptr, [](CCollisionSet* s) { s->destroy(); }};
    std::vector<paCollisionShape*> shapes;
    std::vector<paAabb> boxes;
    std::vector<uint8_t> bytes;
    explicit ProjectMesh(const MeshData& data)
    {
        bytes = collisionblob::write(data.tiles, data.instances);
        set.reset(static_cast<CCollisionSet*>(CCollisionSet::create(paString::fromCString("bench"))));
        set->initialiseFromBlob(bytes.data(), uint32_t(bytes.size()));
        for (int32_t i = 0; i < set->meshInstanceCount(); ++i) {
            shapes.push_back(set->createShapeFromMeshInstance(i));
            boxes.push_back(shapeComputeAabb(shapes.back(), shapes.back()->m_shapeToParent));
        }
    }
    ~ProjectMesh()
    {
        for (paCollisionShape* shape : shapes)
            shapeDecRef(shape);
    }
};

void meshProject(benchmark::State& state, bool bat)
{
    ProjectMesh mesh(bat ? batMesh() : heightfield());
    const std::vector<Sweep> sweeps = meshSweeps(bat);
    paCollisionShape* ball = makeSphereShape(0.036f);
    int64_t hits = 0;
    const int64_t before = g_allocations.load();
    for (auto _ : state)
        for (const Sweep& s : sweeps) {
            // What the world's static tree does: only shapes whose boxes the sweep touches.
            paAabb box = paAabb::fromMinMax(s.from, s.from);
            box.expandToPoint(s.to);
            box.inflate(0.036f);
            float start[16], end[16];
            makeTranslationMatrix(start, s.from);
            makeTranslationMatrix(end, s.to);
            for (size_t i = 0; i < mesh.shapes.size(); ++i) {
                if (!paAabb::overlaps(mesh.boxes[i], box))
                    continue;
                paSweepContactList list;
                collideShapes(ball, start, end, mesh.shapes[i], mesh.shapes[i]->m_shapeToParent, &list);
                hits += list.count;
            }
        }
    state.counters["allocs_per_query"] =
        double(g_allocations.load() - before) / double(state.iterations() * int64_t(sweeps.size()));
    state.counters["hit_fraction"] = double(hits) / double(state.iterations() * int64_t(sweeps.size()));
    state.SetItemsProcessed(state.iterations() * int64_t(sweeps.size()));
    shapeDecRef(ball);
}

// The same tiles in a btCollisionWorld.
struct BulletMeshWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> arrays;
    std::vector<std::unique_ptr<btBvhTriangleMeshShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<std::vector<int>> indices;

    explicit BulletMeshWorld(const MeshData& data) : indices(data.tiles.size())
    {
        for (size_t m = 0; m < data.tiles.size(); ++m) {
            const collisionblob::Mesh& mesh = data.tiles[m];
            for (const auto& t : mesh.triangles)
                indices[m].insert(indices[m].end(), {t[0], t[1], t[2]});
            arrays.push_back(std::make_unique<btTriangleIndexVertexArray>(
                int(mesh.triangles.size()), indices[m].data(), 3 * int(sizeof(int)), int(mesh.vertices.size()),
                const_cast<float*>(&mesh.vertices[0].x), int(sizeof(collisionblob::Vec3))));
            shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(arrays.back().get(), true));
            objects.push_back(std::make_unique<btCollisionObject>());
            objects.back()->setCollisionShape(shapes.back().get());
            world.addCollisionObject(objects.back().get());
        }
        world.updateAabbs();
    }
    ~BulletMeshWorld()
    {
        for (auto& object : objects)
            world.removeCollisionObject(object.get());
    }
    bool ray(const Sweep& s, vec3* point)
    {
        const btVector3 from(s.from.x, s.from.y, s.from.z), to(s.to.x, s.to.y, s.to.z);
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        world.rayTest(from, to, callback);
        if (callback.hasHit())
            *point = vec3(callback.m_hitPointWorld.x(), callback.m_hitPointWorld.y(), callback.m_hitPointWorld.z());
        return callback.hasHit();
    }
};

void meshBullet(benchmark::State& state, bool bat)
{
    BulletMeshWorld bullet(bat ? batMesh() : heightfield());
    const std::vector<Sweep> sweeps = meshSweeps(bat);
    btSphereShape ball(0.036f);
    int64_t hits = 0;
    for (auto _ : state)
        for (const Sweep& s : sweeps) {
            btCollisionWorld::ClosestConvexResultCallback callback(btVector3(s.from.x, s.from.y, s.from.z),
                                                                   btVector3(s.to.x, s.to.y, s.to.z));
            bullet.world.convexSweepTest(&ball, placed(s.from), placed(s.to), callback);
            hits += callback.hasHit();
        }
    state.counters["hit_fraction"] = double(hits) / double(state.iterations() * int64_t(sweeps.size()));
    state.SetItemsProcessed(state.iterations() * int64_t(sweeps.size()));
}

// ---------------------------------------------------------------- rays

// 5 m slanted down at about 27 degrees from 1.5 m above the ground, or 6 m
// straight down through it.
std::vector<Sweep> raySegments(bool vertical)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Sweep> rays;
    for (int i = 0; i < 512; ++i) {
        const float x = u(random) * 45.0f, z = u(random) * 45.0f, angle = u(random) * float(M_PI);
        if (vertical) {
            rays.push_back({vec3(x, 3.0f, z), vec3(x, -3.0f, z)});
        } else {
            const vec3 from(x, terrainHeight(x, z) + 1.5f, z);
            rays.push_back({from, from + normalize3(vec3(std::cos(angle), -0.5f, std::sin(angle))) * 5.0f});
        }
    }
    return rays;
}

// The nearest hit over the tiles whose boxes the segment touches, each cast
// in its mesh's coordinates as the sweeps are.
bool projectRay(const ProjectMesh& mesh, const Sweep& s, paSweepContact* out)
{
    paAabb box = paAabb::fromMinMax(s.from, s.from);
    box.expandToPoint(s.to);
    bool hit = false;
    for (size_t i = 0; i < mesh.shapes.size(); ++i) {
        if (!paAabb::overlaps(mesh.boxes[i], box))
            continue;
        const float* world = mesh.shapes[i]->m_shapeToParent;
        float inverse[16];
        invertRigidTransform(inverse, world); // a placed instance: rotation and translation
        const vec3 p0 = transformPoint(inverse, s.from), p1 = transformPoint(inverse, s.to);
        const paCollisionMesh* m = mesh.shapes[i]->polySoup.mesh;
        paSweepContact local;
        if (!castSegmentMesh(m, p0, p1, &local))
            continue;
        if (hit && !(local.time < out->time))
            continue;
        *out = local;
        out->pointA = out->pointB = transformPoint(world, local.pointA);
        out->normal = transformVector(world, local.normal);
        hit = true;
    }
    return hit;
}

// Times one side's casts of a row's segments; cast(segment) says whether it hit.
template <class Cast>
void timeRays(benchmark::State& state, bool vertical, const Cast& cast)
{
    const std::vector<Sweep> rays = raySegments(vertical);
    int64_t hits = 0;
    for (auto _ : state)
        for (const Sweep& s : rays)
            hits += cast(s);
    state.counters["hit_fraction"] = double(hits) / double(state.iterations() * int64_t(rays.size()));
    state.SetItemsProcessed(state.iterations() * int64_t(rays.size()));
}

void rayProject(benchmark::State& state, bool vertical)
{
    ProjectMesh mesh(heightfield());
    timeRays(state, vertical, [&mesh](const Sweep& s) {
        paSweepContact c;
        return projectRay(mesh, s, &c);
    });
}

void rayBullet(benchmark::State& state, bool vertical)
{
    BulletMeshWorld world(heightfield());
    timeRays(state, vertical, [&world](const Sweep& s) {
        vec3 point;
        return world.ray(s, &point);
    });
}

// Where both hit, the largest distance between the two hit points.
void compareRays()
{
    ProjectMesh mesh(heightfield());
    BulletMeshWorld world(heightfield());
    for (bool vertical : {false, true}) {
        int both = 0, onlyOne = 0;
        double worst = 0;
        for (const Sweep& s : raySegments(vertical)) {
            paSweepContact c;
            vec3 point;
            const bool a = projectRay(mesh, s, &c);
            const bool b = world.ray(s, &point);
            onlyOne += a != b;
            if (a && b) {
                ++both;
                worst = std::fmax(worst, double(length3(c.pointA - point)));
            }
        }
        std::printf("agreement ray %-9s both hit %4d, one side only %3d, max |dp| %.2e m\n",
                    vertical ? "vertical" : "slant", both, onlyOne, worst);
    }
}

struct Registrations {
    Registrations()
    {
        collisionShapesInitialise(64);
        compareSweeps();
        compareRays();
        for (int n : {64, 128, 1000, 10000}) {
            const std::string size = std::to_string(n);
            benchmark::RegisterBenchmark(("tree_build_" + size + "/project").c_str(), treeBuildProject, n);
            benchmark::RegisterBenchmark(("tree_build_" + size + "/bullet").c_str(), treeBuildBullet, n);
            benchmark::RegisterBenchmark(("tree_update_" + size + "/project").c_str(), treeUpdateProject, n);
            benchmark::RegisterBenchmark(("tree_update_" + size + "/bullet").c_str(), treeUpdateBullet, n);
            benchmark::RegisterBenchmark(("tree_query_" + size + "/project").c_str(), treeQueryProject, n);
            benchmark::RegisterBenchmark(("tree_query_" + size + "/bullet").c_str(), treeQueryBullet, n);
        }
        const std::pair<const char*, SweepKind> sweeps[] = {
            {"sweep_sphere_plane", kSpherePlane}, {"sweep_sphere_capsule", kSphereCapsule},
            {"sweep_capsule_plane", kCapsulePlane}};
        for (const auto& [name, kind] : sweeps) {
            benchmark::RegisterBenchmark((std::string(name) + "/project").c_str(), sweepProject, kind);
            benchmark::RegisterBenchmark((std::string(name) + "/bullet").c_str(), sweepBullet, kind);
        }
        benchmark::RegisterBenchmark("mesh_heightfield/project", meshProject, false);
        benchmark::RegisterBenchmark("mesh_heightfield/bullet", meshBullet, false);
        benchmark::RegisterBenchmark("mesh_bat/project", meshProject, true);
        benchmark::RegisterBenchmark("mesh_bat/bullet", meshBullet, true);
        benchmark::RegisterBenchmark("ray_slant/project", rayProject, false);
        benchmark::RegisterBenchmark("ray_slant/bullet", rayBullet, false);
        benchmark::RegisterBenchmark("ray_vertical/project", rayProject, true);
        benchmark::RegisterBenchmark("ray_vertical/bullet", rayBullet, true);
    }
} s_registrations;

} // namespace
