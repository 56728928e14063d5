// A database's transform cache over 5,000 nodes with 10% of them moved each
// frame, against its aims:
// - transform_update_all: at most 10 ns a node, at least 3x faster than
//   transform_recursive_walk (the same tree walked from its roots through
//   the nodes, the design the cache replaces), and within 1.5x of
//   transform_eigen_products (Eigen Affine3f products over the same
//   matrices in the same order);
// - transform_visible: getVisibleNodesInFilter over the 5,000 boxes, within
//   1.5x of transform_eigen_corners (Eigen transforming the same eight
//   corners of every box);
// - transform_ogre_update (when OGRE 1.12 is installed): the same tree as
//   Ogre::SceneNode children of a headless scene manager, the same nodes
//   moved, the root's _update(true, false); transform_update_all at most 1x
//   of it. OGRE keeps position, orientation and scale per node and builds
//   its 4x4 world matrix only when asked; it also merges each node's world
//   box from its children (empty here, nothing is attached).
// The ratios are printed after the table. Nothing is run by ctest.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/types/PElementTypes.h"

#include "tools/bench/ratio_reporter.h"
#include "tools/bench/transform_cache_bench.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

BenchTree& benchTree()
{
    static BenchTree tree = [] {
        BenchTree t;
        if (PSceneLibrary::initialise(PSceneLibrarySettings{}) != kPOk)
            std::abort();
        t.db = PDatabase::find(PDatabase::create("transform bench", nullptr));
        t.cache = t.db->getTransformCache();
        std::mt19937 rng(7);
        for (int i = 0; i < kNodes; ++i) {
            PResult result;
            PNode* n = asNode(t.db->createAndAdd(&PTypes::NODE, ("n" + std::to_string(i)).c_str(), &result));
            // A turn about y, then a step along x: the peer builds the same.
            t.angles.push_back(0.001f * float(i));
            t.offsets.push_back(float(i % 13) * 0.1f);
            t.parents.push_back(-1);
            float m[16];
            makeAxisAngleMatrix(m, vec3{0, 1, 0}, t.angles.back());
            m[12] = t.offsets.back();
            n->setLocalMatrix(m);
            const float lo[3] = {-0.5f, -0.5f, -0.5f};
            const float hi[3] = {0.5f, 0.5f, 0.5f};
            n->setBounds(lo, hi);
            // A bushy tree: each node under one of the nodes made before it.
            if (i > 0) {
                t.parents.back() = std::uniform_int_distribution<int>(std::max(0, i - 64), i - 1)(rng);
                t.nodes[size_t(t.parents.back())]->addChild(n);
            }
            t.nodes.push_back(n);
        }
        t.cache->addFilterType(&PTypes::NODE);
        t.cache->updateAll();
        for (int i = 0; i < kMoved; ++i)
            t.moved.push_back(std::uniform_int_distribution<int>(0, kNodes - 1)(rng));
        return t;
    }();
    return tree;
}

void moveSome(BenchTree& t, int frame)
{
    for (int i : t.moved) {
        float m[16];
        std::memcpy(m, t.nodes[i]->getLocalMatrix(), sizeof m);
        m[13] = movedHeight(frame);
        t.nodes[i]->setLocalMatrix(m);
    }
}

namespace {

void transform_update_all(benchmark::State& state)
{
    BenchTree& t = benchTree();
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        moveSome(t, ++frame);
        state.ResumeTiming();
        t.cache->updateAll();
        benchmark::DoNotOptimize(t.cache->worldMatrix(kNodes - 1));
    }
    state.counters["ns_per_node"] =
        benchmark::Counter(double(state.iterations()) * kNodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(transform_update_all)->Unit(benchmark::kMicrosecond);

// The replaced design: world matrices kept beside the tree and worked out by
// a recursive walk from every root through the child lists.
void walkWorld(const PNode* n, const float* parentWorld, std::vector<float>& world)
{
    float* out = world.data() + size_t(n->getTransformSlot()) * 16;
    if (parentWorld)
        multiplyAffineMatrix(parentWorld, out, n->getLocalMatrix());
    else
        std::memcpy(out, n->getLocalMatrix(), 64);
    for (const PNode* c = n->firstChild(); c; c = c->nextSibling())
        walkWorld(c, out, world);
}

void transform_recursive_walk(benchmark::State& state)
{
    BenchTree& t = benchTree();
    t.cache->updateAll();
    std::vector<float> world(size_t(kNodes) * 16);
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        moveSome(t, ++frame);
        state.ResumeTiming();
        walkWorld(t.nodes[0], nullptr, world);
        benchmark::DoNotOptimize(world.data());
    }
    state.counters["ns_per_node"] =
        benchmark::Counter(double(state.iterations()) * kNodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(transform_recursive_walk)->Unit(benchmark::kMicrosecond);

void transform_eigen_products(benchmark::State& state)
{
    BenchTree& t = benchTree();
    t.cache->updateAll();
    // The same matrices in slot order, as Eigen's column-vector transforms.
    std::vector<Eigen::Affine3f, Eigen::aligned_allocator<Eigen::Affine3f>> local(kNodes), world(kNodes);
    std::vector<int> parent(kNodes);
    for (int s = 0; s < kNodes; ++s) {
        Eigen::Matrix4f m = Eigen::Map<const Eigen::Matrix4f>(t.cache->localMatrix(s));
        local[size_t(s)].matrix() = m;
        parent[size_t(s)] = t.cache->parentSlot(s);
    }
    for (auto _ : state) {
        for (int s = 0; s < kNodes; ++s) {
            const int p = parent[size_t(s)];
            world[size_t(s)] = p < 0 ? local[size_t(s)] : world[size_t(p)] * local[size_t(s)];
        }
        benchmark::DoNotOptimize(world.data());
    }
    state.counters["ns_per_node"] =
        benchmark::Counter(double(state.iterations()) * kNodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(transform_eigen_products)->Unit(benchmark::kMicrosecond);

void transform_visible(benchmark::State& state)
{
    BenchTree& t = benchTree();
    t.cache->updateAll();
    float viewProjection[16];
    setIdentityMatrix(viewProjection);
    viewProjection[0] = viewProjection[5] = viewProjection[10] = 0.2f;
    std::vector<PNode*> out(kNodes);
    for (auto _ : state)
        benchmark::DoNotOptimize(t.cache->getVisibleNodesInFilter(viewProjection, out.data(), kNodes, 0));
    state.counters["ns_per_box"] =
        benchmark::Counter(double(state.iterations()) * kNodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(transform_visible)->Unit(benchmark::kMicrosecond);

void transform_eigen_corners(benchmark::State& state)
{
    BenchTree& t = benchTree();
    t.cache->updateAll();
    std::vector<Eigen::Matrix4f, Eigen::aligned_allocator<Eigen::Matrix4f>> world(kNodes);
    for (int s = 0; s < kNodes; ++s)
        world[size_t(s)] = Eigen::Map<const Eigen::Matrix4f>(t.cache->worldMatrix(s));
    Eigen::Matrix4f viewProjection = Eigen::Matrix4f::Identity() * 0.2f;
    viewProjection(3, 3) = 1;
    std::vector<int> out(kNodes);
    for (auto _ : state) {
        int n = 0;
        for (int s = 0; s < kNodes; ++s) {
            const Eigen::Matrix4f m = world[size_t(s)] * viewProjection;
            const float* box = t.cache->bounds(s);
            int inside = 0;
            for (int c = 0; c < 8; ++c) {
                const Eigen::RowVector4f p(c & 1 ? box[4] : box[0], c & 2 ? box[5] : box[1], c & 4 ? box[6] : box[2], 1);
                const Eigen::RowVector4f q = p * m;
                inside |= (q.head<3>().array().abs() <= q(3)).all() ? 1 : 0;
            }
            if (inside)
                out[size_t(n++)] = s;
        }
        benchmark::DoNotOptimize(n);
    }
    state.counters["ns_per_box"] =
        benchmark::Counter(double(state.iterations()) * kNodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(transform_eigen_corners)->Unit(benchmark::kMicrosecond);


void printRatio(const RatioReporter& runs, const char* ours, const char* peer, const char* aim)
{
    if (runs.has(ours) && runs.has(peer))
        printf("%s / %s: %.2f (aim %s)\n", ours, peer, runs.cpuTime(ours) / runs.cpuTime(peer), aim);
}

void printRatios(const RatioReporter& runs)
{
    printf("\n");
    printRatio(runs, "transform_update_all", "transform_recursive_walk", "at most 0.33");
    printRatio(runs, "transform_update_all", "transform_eigen_products", "at most 1.5");
    printRatio(runs, "transform_update_all", "transform_ogre_update", "at most 1");
    printRatio(runs, "transform_visible", "transform_eigen_corners", "at most 1.5");
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
