// One player's collision shapes rebuilt as every physics step rebuilds them:
// 19 body parts (one between each pair of neighbouring joints of the 19),
// the bat on a 2,000-triangle mesh at the bat joint and both pads. Aim: at
// most 20 us a rebuild (there is no peer). The counter "allocs_per_update"
// counts the engine's heap allocations of a rebuild (the aim is none).
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/physics/CCollisionSet.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/players/CPlayerCollision.h"
#include "tools/bench/allocation_counter.h"
#include "tools/blobpack/collisionblob.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

namespace {

collisionblob::Mesh grid(float width, float length, int across, int along)
{
    collisionblob::Mesh mesh;
    for (int j = 0; j <= along; ++j)
        for (int i = 0; i <= across; ++i)
            mesh.vertices.push_back({-width * 0.5f + width * float(i) / float(across),
                                     length * float(j) / float(along), 0.01f * std::cos(float(i))});
    auto at = [across](int i, int j) { return uint16_t(j * (across + 1) + i); };
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < across; ++i) {
            mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            mesh.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return mesh;
}

CCollisionSet* loadSet(const std::vector<uint8_t>& bytes, const char* name)
{
    auto* set = static_cast<CCollisionSet*>(CCollisionSet::create(paString::fromCString(name)));
    if (!set->acceptBlob(bytes.data(), uint32_t(bytes.size())))
        return nullptr;
    set->initialiseFromBlob(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    return set;
}

void BM_PlayerCollisionRebuild(benchmark::State& state)
{
    collisionShapesInitialise(256);
    {
        CPhysicsWorld world(256, CPhysicsEnum_Count, 4, 0.0f);
        CPlayerCollision collision(&world);
        CCharacterSkeleton skeleton;
        for (int32_t j = 0; j < CPlayerCollisionJoint_Count; ++j) {
            const int32_t index = skeleton.addJoint(CPlayerCollision::jointName(j));
            const float a = float(j) * 0.33f;
            float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.3f * std::cos(a), 0.09f * float(j), 0.3f * std::sin(a), 1};
            skeleton.setWorldMatrix(index, m);
        }
        for (int32_t j = 0; j < CPlayerCollisionJoint_Count; ++j) {
            char name[16];
            snprintf(name, sizeof name, "part%d", j);
            collision.addBodyPart(name, j, (j + 1) % CPlayerCollisionJoint_Count, 0.06f, CPhysicsEnum_BatterTorso);
        }
        collision.setBatSurface(0.4f, 0.6f, CPhysicsEnum_Bat);
        const std::vector<uint8_t> batBytes = [] {
            collisionblob::Instance i;
            i.name = "bat";
            return collisionblob::write({grid(0.108f, 0.56f, 20, 50)}, {i});
        }();
        const std::vector<uint8_t> padBytes = [] {
            collisionblob::Instance l, r;
            l.name = "pad_LH";
            r.name = "pad_RH";
            return collisionblob::write({grid(0.2f, 0.5f, 4, 8)}, {l, r});
        }();
        CCollisionSet* bat = loadSet(batBytes, "collision/bats/bench");
        CCollisionSet* pads = loadSet(padBytes, "collision/pads/bench");
        CIdManager ids;
        std::vector<uint8_t> storage(size_t(CIdPool::totalSize(16, int32_t(sizeof(CAttachmentInfo)))) + 16);
        void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
        auto* attachments = ::new (aligned) CIdPool(16, int32_t(sizeof(CAttachmentInfo)));
        auto* attachment = ::new (attachments->insert(5, &ids)) CAttachmentInfo();
        attachment->batJointName = paPermanentNames::idOf("RightHand");

        collision.update(5, &skeleton, true, true, bat, pads, attachments);
        const int64_t before = g_allocations.load();
        for (auto _ : state) {
            collision.update(5, &skeleton, true, true, bat, pads, attachments);
            benchmark::DoNotOptimize(collision.shapeCount());
        }
        state.counters["allocs_per_update"] = double(g_allocations.load() - before) / double(state.iterations());
        state.counters["shapes"] = collision.shapeCount();
        collision.dispose();
        bat->destroy();
        pads->destroy();
    }
    collisionShapesFinalise();
}
BENCHMARK(BM_PlayerCollisionRebuild)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
