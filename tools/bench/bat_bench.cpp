// The ball against the moving bat beside Bullet 3.24 in one run (rows
// "<row>/project" and "<row>/bullet", ratios printed by peer_main.cpp):
//   - bat_stroke: one whole collideBallAgainstMovingBat (the sweep in the
//     bat's frame, the 24 coverage probes and the response) against
//     convexSweepTest of a sphere over the same 2,000-triangle bat mesh in a
//     btBvhTriangleMeshShape; the engine's heap allocations per call are
//     counted (the aim is none).
#include "engine/core/math/paMatrix.h"
#include "engine/physics/CCollisionSet.h"
#include "engine/physics/paCollisionShape.h"
#include "game/physics/flight/paBallBatContact.h"
#include "tools/bench/allocation_counter.h"
#include "tools/bench/peer_bench.h"
#include "tools/blobpack/collisionblob.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

PEER_AIM("bat_stroke", "bullet", 1.0);

constexpr float kRadius = 0.036f;
constexpr float kStep = 1.0f / 120.0f;

// A blade 0.108 wide and 0.56 long, its face gently rounded toward +z: 20 x
// 50 cells, 2,000 triangles.
collisionblob::Mesh batMesh()
{
    collisionblob::Mesh mesh;
    constexpr int kAcross = 20, kAlong = 50;
    for (int j = 0; j <= kAlong; ++j)
        for (int i = 0; i <= kAcross; ++i) {
            const float x = -0.054f + 0.108f * float(i) / kAcross;
            const float y = -0.28f + 0.56f * float(j) / kAlong;
            mesh.vertices.push_back({x, y, 0.01f * std::cos(x / 0.054f * 1.2f)});
        }
    auto at = [](int i, int j) { return uint16_t(j * (kAcross + 1) + i); };
    for (int j = 0; j < kAlong; ++j)
        for (int i = 0; i < kAcross; ++i) {
            mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            mesh.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return mesh;
}

struct Sweep {
    vec3 from, to;
};

// A ball of one step at 40 m/s toward the face, most of them meeting it.
std::vector<Sweep> sweeps()
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Sweep> list;
    for (int i = 0; i < 512; ++i) {
        const vec3 target(u(random) * 0.06f, u(random) * 0.3f, 0.0f);
        const vec3 dir = normalize3(vec3(u(random) * 0.3f, u(random) * 0.3f, -1.0f));
        list.push_back({target - dir * (40.0f * kStep * 0.6f), target + dir * (40.0f * kStep * 0.4f)});
    }
    return list;
}

void strokeProject(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = collisionblob::write({batMesh()}, {collisionblob::Instance{"bat"}});
    CCollisionSet* set = static_cast<CCollisionSet*>(CCollisionSet::create(paString::fromCString("bench")));
    set->initialiseFromBlob(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    paCollisionShape* bat = set->createShapeFromMeshInstance(0);
    paCollisionShape* ball = makeSphereShape(kRadius);
    ball->m_restitution = 0.5f;
    const paBatContactBody batState{vec3::Zero(), quat::identity(), vec3::Zero(), vec3::Zero()};
    const vec4 curve(0.6f, 0.8f, 0.9f, 1.0f);
    const std::vector<Sweep> list = sweeps();
    int64_t hits = 0;
    const int64_t before = g_allocations.load();
    for (auto _ : state)
        for (const Sweep& s : list) {
            const paBatContactBody ballState{(s.from + s.to) * 0.5f, quat::identity(), (s.to - s.from) / kStep,
                                             vec3(0.0f, 30.0f, 0.0f)};
            paBallBatContact contact;
            hits += resolveBallBatContact(ball, ballState, bat, batState, curve, kStep, false, &contact);
            benchmark::DoNotOptimize(contact);
        }
    state.counters["allocs_per_call"] =
        double(g_allocations.load() - before) / double(state.iterations() * int64_t(list.size()));
    state.counters["hit_fraction"] = double(hits) / double(state.iterations() * int64_t(list.size()));
    state.SetItemsProcessed(state.iterations() * int64_t(list.size()));
    shapeDecRef(ball);
    shapeDecRef(bat);
    set->destroy();
}

btTransform placed(const vec3& p)
{
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(p.x, p.y, p.z));
    return t;
}

void strokeBullet(benchmark::State& state)
{
    const collisionblob::Mesh mesh = batMesh();
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    std::vector<int> indices;
    for (const auto& t : mesh.triangles)
        indices.insert(indices.end(), {t[0], t[1], t[2]});
    btTriangleIndexVertexArray array(int(mesh.triangles.size()), indices.data(), 3 * int(sizeof(int)),
                                     int(mesh.vertices.size()), const_cast<float*>(&mesh.vertices[0].x),
                                     int(sizeof(collisionblob::Vec3)));
    btBvhTriangleMeshShape shape(&array, true);
    btCollisionObject object;
    object.setCollisionShape(&shape);
    world.addCollisionObject(&object);
    world.updateAabbs();
    btSphereShape ball(kRadius);
    const std::vector<Sweep> list = sweeps();
    int64_t hits = 0;
    for (auto _ : state)
        for (const Sweep& s : list) {
            btCollisionWorld::ClosestConvexResultCallback callback(btVector3(s.from.x, s.from.y, s.from.z),
                                                                   btVector3(s.to.x, s.to.y, s.to.z));
            world.convexSweepTest(&ball, placed(s.from), placed(s.to), callback);
            hits += callback.hasHit();
        }
    state.counters["hit_fraction"] = double(hits) / double(state.iterations() * int64_t(list.size()));
    state.SetItemsProcessed(state.iterations() * int64_t(list.size()));
    world.removeCollisionObject(&object);
}

struct Registrations {
    Registrations()
    {
        collisionShapesInitialise(64);
        benchmark::RegisterBenchmark("bat_stroke/project", strokeProject);
        benchmark::RegisterBenchmark("bat_stroke/bullet", strokeBullet);
    }
} s_registrations;

} // namespace
