// The game scene's skin-node jobs beside their peers, in one run:
//   frame: 24 skin nodes of 60 joints, one run and wait of the job list on 4
//     workers, the main thread's CPU (aim: at most 0.1 ms);
//   kernel/<project|eigen>: one 60-joint skin node's kernel (gather, scale,
//     R = M W^-1, box, K = B M, 48 bytes a joint) beside the same arithmetic
//     with Eigen 3.4 (aim: at most 1.5x a joint);
//   workers/<project|tbb>: the 24 kernels on 4 threads as the job list,
//     beside oneTBB's parallel_for over the same kernels in a 4-thread arena
//     (aim: at most 1.3x, wall time).
#include "engine/asset/paAssetManager.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paMatrix.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkeleton.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/paSkinNodeJobs.h"
#include "tools/bench/ratio_reporter.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSkins = 24;
constexpr uint32_t kJoints = 60;
constexpr double kFrameAimMs = 0.1;
constexpr double kKernelAim = 1.5;
constexpr double kWorkersAim = 1.3;

// A scene of 24 skinned meshes on a job manager with 3 workers on queue 1
// (the main thread helps: 4 threads), as the frame runs it.
struct Scene {
    CJobManager* jobs = nullptr;
    paAssetManager* manager = nullptr;
    CGameScene* scene = nullptr;
    PDatabase* database = nullptr;
    std::vector<PSkinNode*> skins;

    Scene()
    {
        PSceneLibrary::initialise(PSceneLibrarySettings{});
        const CJobQueueConfig configs[2] = {{1, 0}, {3, 1}};
        jobs = new CJobManager(configs, 4096, 1024);
        manager = new paAssetManager("Bench", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        scene = new CGameScene(createScene(manager, "world"), nullptr, jobs);
        database = scene->getSceneAsset()->getDatabaseAsset()->getDatabase();
        PNode* parent = scene->getSceneAsset()->getChildContainer();
        std::mt19937 random(87);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int s = 0; s < kSkins; ++s) {
            const std::string id = "skin" + std::to_string(s);
            PSkinNode* skin = asSkinNode(database->createAndAdd(&PTypes::SKINNODE, id.c_str(), nullptr));
            PSkeleton* skeleton = asSkeleton(database->createAndAdd(&PTypes::SKELETON, (id + "b").c_str(), nullptr));
            parent->addChild(skin);
            skeleton->setMatrixCount(kJoints);
            skin->setJointCount(kJoints);
            skin->setSkeleton(skeleton, plainCloneContext());
            for (uint32_t j = 0; j < kJoints; ++j) {
                PJointNode* joint =
                    asJointNode(database->createAndAdd(&PTypes::JOINTNODE, (id + "j" + std::to_string(j)).c_str(), nullptr));
                parent->addChild(joint);
                float m[16];
                makeAxisAngleMatrix(m, normalize3(vec3(u(random), u(random), u(random) + 2)), u(random));
                m[12] = u(random);
                m[13] = u(random);
                m[14] = u(random);
                joint->setLocalMatrix(m);
                copyAffineInverse(skeleton->getMatrix(j), m);
                const float lo[3] = {-0.1f, -0.2f, -0.1f}, hi[3] = {0.1f, 0.3f, 0.1f};
                joint->setBounds(lo, hi);
                skin->setJoint(j, joint, plainCloneContext());
                float* scale = skin->getScaleVector(j);
                scale[0] = 1.0f + 0.01f * u(random);
            }
            skins.push_back(skin);
        }
        database->getTransformCache()->updateAll();
        scene->updateSkinNodes(); // builds the list
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

paSkinNodeParameters parametersOf(const PTransformCache* cache)
{
    return paSkinNodeParameters{cache->localMatrix(0), cache->worldMatrix(0), const_cast<float*>(cache->bounds(0)), 0};
}

// One skin node's kernel as the job runs it.
void runKernel(PSkinNode* skin, const PTransformCache* cache, const paSkinNodeParameters& parameters,
               const std::vector<uint16_t>& slots)
{
    const int32_t slot = skin->getTransformSlot();
    skinNodeKernel(kJoints, slots.data(), parameters, cache->worldMatrix(slot), skin->getSkeleton()->getMatrix(0),
                   skin->getScaleVector(0), const_cast<float*>(skin->getSkinMatrix(0)),
                   const_cast<float*>(cache->bounds(slot)));
}

std::vector<std::vector<uint16_t>> slotsOfAll()
{
    std::vector<std::vector<uint16_t>> all;
    for (PSkinNode* skin : scene().skins) {
        std::vector<uint16_t> slots;
        for (uint32_t j = 0; j < kJoints; ++j)
            slots.push_back(skin->getJoint(j)->getTransformSlot());
        all.push_back(slots);
    }
    return all;
}

void frame(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state)
        s.scene->updateSkinNodes();
    state.SetItemsProcessed(state.iterations() * kSkins * kJoints);
}
BENCHMARK(frame);

void kernel_project(benchmark::State& state)
{
    Scene& s = scene();
    const PTransformCache* cache = s.database->getTransformCache();
    const paSkinNodeParameters parameters = parametersOf(cache);
    const std::vector<uint16_t> slots = slotsOfAll()[0];
    for (auto _ : state) {
        runKernel(s.skins[0], cache, parameters, slots);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kJoints);
}
BENCHMARK(kernel_project);

// The same arithmetic: inverse of the skin's world, the joints' scaled
// world matrices, R = M W^-1 and the box's eight corners by R into an
// AlignedBox3f, K = B M, the transposed x, y, z columns of K.
void eigenKernel(PSkinNode* skin, const PTransformCache* cache, const std::vector<uint16_t>& slots)
{
    using RowMatrix = Eigen::Matrix<float, 4, 4, Eigen::RowMajor>;
    const int32_t skinSlot = skin->getTransformSlot();
    const Eigen::Matrix4f inverseWorld =
        Eigen::Map<const RowMatrix>(cache->worldMatrix(skinSlot)).matrix().inverse();
    Eigen::AlignedBox3f running;
    float* out = const_cast<float*>(skin->getSkinMatrix(0));
    for (uint32_t j = 0; j < kJoints; ++j) {
        Eigen::Matrix4f m = Eigen::Map<const RowMatrix>(cache->worldMatrix(slots[j]));
        const Eigen::Map<const Eigen::Vector4f> scale(skin->getScaleVector(j));
        m.topRows<3>().array().rowwise() *= scale.transpose().array();
        const Eigen::Matrix4f r = m * inverseWorld;
        const float* box = cache->bounds(slots[j]);
        Eigen::AlignedBox3f joint;
        for (int c = 0; c < 8; ++c) {
            const Eigen::RowVector4f p(c & 1 ? box[4] : box[0], c & 2 ? box[5] : box[1], c & 4 ? box[6] : box[2], 1);
            joint.extend((p * r).head<3>().transpose());
        }
        running.extend(joint);
        const Eigen::Matrix4f k = Eigen::Map<const RowMatrix>(skin->getSkeleton()->getMatrix(j)) * m;
        Eigen::Map<Eigen::Matrix<float, 3, 4, Eigen::RowMajor>> rows(out + size_t(j) * 12);
        rows = k.transpose().topRows<3>();
    }
    benchmark::DoNotOptimize(running);
}

void kernel_eigen(benchmark::State& state)
{
    Scene& s = scene();
    const PTransformCache* cache = s.database->getTransformCache();
    const std::vector<uint16_t> slots = slotsOfAll()[0];
    for (auto _ : state) {
        eigenKernel(s.skins[0], cache, slots);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kJoints);
}
BENCHMARK(kernel_eigen);

void workers_project(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state)
        s.scene->updateSkinNodes();
    state.SetItemsProcessed(state.iterations() * kSkins * kJoints);
}
BENCHMARK(workers_project)->UseRealTime();

void workers_tbb(benchmark::State& state)
{
    Scene& s = scene();
    const PTransformCache* cache = s.database->getTransformCache();
    const paSkinNodeParameters parameters = parametersOf(cache);
    const std::vector<std::vector<uint16_t>> slots = slotsOfAll();
    tbb::task_arena arena(4);
    for (auto _ : state) {
        arena.execute([&] {
            tbb::parallel_for(0, kSkins, [&](int i) { runKernel(s.skins[size_t(i)], cache, parameters, slots[size_t(i)]); });
        });
    }
    state.SetItemsProcessed(state.iterations() * kSkins * kJoints);
}
BENCHMARK(workers_tbb)->UseRealTime();

void printRatios(const RatioReporter& runs)
{
    if (runs.has("frame")) {
        const double ms = runs.cpuTime("frame") / 1e6;
        printf("\nframe: %.4f ms of the main thread's CPU for %d skins of %u joints (aim at most %.1f)%s\n", ms, kSkins,
               kJoints, kFrameAimMs, ms <= kFrameAimMs ? "" : "  over the aim");
    }
    if (runs.has("kernel_project") && runs.has("kernel_eigen")) {
        const double p = runs.cpuTime("kernel_project") / kJoints;
        const double e = runs.cpuTime("kernel_eigen") / kJoints;
        printf("kernel: %.1f ns a joint, Eigen %.1f ns, ratio %.2f (aim at most %.1f)%s\n", p, e, p / e, kKernelAim,
               p / e <= kKernelAim ? "" : "  over the aim");
    }
    if (runs.has("workers_project/real_time") && runs.has("workers_tbb/real_time")) {
        const double p = runs.realTime("workers_project/real_time");
        const double t = runs.realTime("workers_tbb/real_time");
        printf("4 workers: %.1f us a frame, oneTBB %.1f us, ratio %.2f (aim at most %.1f)%s\n", p / 1e3, t / 1e3, p / t,
               kWorkersAim, p / t <= kWorkersAim ? "" : "  over the aim");
    }
}

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithSummary(argc, argv, printRatios); }
