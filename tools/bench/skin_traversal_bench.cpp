// The render traversal's drawing order and the skinning arithmetic beside
// their peers, in one run:
//   sort/<n>/<equal|random>: PRenderSortTree filing n instances and
//     flattening them, beside std::stable_sort of the same (key 2, key 1,
//     -order) triples (aim: at most 2x, and no super-linear growth from
//     1,000 to 20,000 equal keys);
//   skin/<joints>: skinJoint over a skeleton's joints, beside the same
//     computation with Eigen 3.4 Matrix4f and AlignedBox3f (aim: at most
//     1.5x, and at most 50 ns a joint).
#include "engine/core/math/paMatrix.h"
#include "engine/scene/skinning/PSkinning.h"
#include "engine/scene/traversal/PRenderSortTree.h"
#include "tools/bench/ratio_reporter.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <tuple>
#include <vector>

namespace {

// These figures only decide what printRatios prints. A run that misses them still ends normally,
// with "over the aim" beside the row.
constexpr double kSortAim = 2.0;
constexpr double kSkinAim = 1.5;
constexpr double kSkinBudgetNs = 50.0;

// Parallel arrays: index i of both belongs to the instance filed i-th, and that position is what
// breaks ties between equal keys.
struct Keys {
    std::vector<uint32_t> key1, key2;
};

Keys makeKeys(int64_t n, bool equal)
{
    // The fixed seed gives the tree and std::stable_sort identical keys for the same n, so their
    // times can be divided by each other.
    std::mt19937 random(84);
    Keys k;
    for (int64_t i = 0; i < n; ++i) {
        k.key1.push_back(equal ? 0x3F800000u : uint32_t(random()));
        // Sixteen values of key 2 over at least 1,000 instances leave many ties there, so key 1
        // gets compared as well. In the equal case both keys are constant and the filing order
        // alone decides.
        k.key2.push_back(equal ? 7u : uint32_t(random() % 16));
    }
    return k;
}

void sortTree(benchmark::State& state, bool equal)
{
    const Keys k = makeKeys(state.range(0), equal);
    // The tree lives across iterations and nothing here clears it. The n items an iteration
    // counted below hold only if flatten leaves it ready for a fresh filing.
    PRenderSortTree tree;
    for (auto _ : state) {
        // The instances are the integers 1 to n cast to pointers: distinct and never null, but
        // with no object behind them, so neither insert nor flatten may dereference one.
        for (size_t i = 0; i < k.key1.size(); ++i)
            tree.insert(reinterpret_cast<PRenderInstance*>(i + 1), k.key1[i], k.key2[i]);
        int32_t count = 0;
        benchmark::DoNotOptimize(tree.flatten(&count));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void stableSort(benchmark::State& state, bool equal)
{
    const Keys k = makeKeys(state.range(0), equal);
    std::vector<std::tuple<uint32_t, uint32_t, int64_t>> triples;
    // Reserved before timing starts, and clear() keeps the capacity, so filling the triples never
    // allocates inside the loop. Any buffer std::stable_sort takes for itself is still timed.
    triples.reserve(k.key1.size());
    for (auto _ : state) {
        triples.clear();
        // The negated index puts the later of two equal keys first: three equal instances sort as
        // -2, -1, 0, which is instance 2, then 1, then 0. It also makes every triple unique.
        for (size_t i = 0; i < k.key1.size(); ++i)
            triples.emplace_back(k.key2[i], k.key1[i], -int64_t(i));
        std::stable_sort(triples.begin(), triples.end());
        benchmark::DoNotOptimize(triples.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void sort_tree_equal(benchmark::State& state) { sortTree(state, true); }
void sort_std_equal(benchmark::State& state) { stableSort(state, true); }
void sort_tree_random(benchmark::State& state) { sortTree(state, false); }
void sort_std_random(benchmark::State& state) { stableSort(state, false); }
// Google Benchmark names these rows function/argument, such as sort_tree_equal/1000. printRatios
// builds the same strings, so renaming a function or changing an argument silently drops its
// ratio.
BENCHMARK(sort_tree_equal)->Arg(1000)->Arg(20000);
BENCHMARK(sort_std_equal)->Arg(1000)->Arg(20000);
BENCHMARK(sort_tree_random)->Arg(1000)->Arg(20000);
BENCHMARK(sort_std_random)->Arg(1000)->Arg(20000);

// A skeleton's worth of joints: world matrices, boxes, scales and inverse
// bind matrices, in the layouts the skin node reads.
constexpr int32_t kJoints = 2000;

// Strides in floats a joint: 16 for world and binds, 8 for boxes, 4 for scales. Both skinning
// benchmarks index with these numbers, so a change here must be made there too.
struct Skeleton {
    std::vector<float> world, boxes, scales, binds;
    float inverseWorld[16];
    Skeleton() : world(kJoints * 16), boxes(kJoints * 8), scales(kJoints * 4), binds(kJoints * 16)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int32_t j = 0; j < kJoints; ++j) {
            float m[16];
            // The axis's z lies between 1 and 3, so its length is never zero and normalize3 always
            // has a direction to work with.
            makeAxisAngleMatrix(m, normalize3(vec3(u(random), u(random), u(random) + 2)), u(random));
            m[12] = u(random) * 5;
            m[13] = u(random) * 5;
            m[14] = u(random) * 5;
            std::copy(m, m + 16, &world[size_t(j) * 16]);
            copyAffineInverse(&binds[size_t(j) * 16], m);
            // The minimum corner sits at 0 to 2 and the maximum at 4 to 6; elements 3 and 7 are
            // padding.
            const float box[8] = {-0.1f, -0.2f, -0.1f, 0, 0.1f, 0.3f, 0.1f, 0};
            std::copy(box, box + 8, &boxes[size_t(j) * 8]);
            for (int c = 0; c < 4; ++c)
                scales[size_t(j) * 4 + size_t(c)] = 1.0f + 0.01f * float(c);
        }
        float skinWorld[16];
        makeTranslationMatrix(skinWorld, vec3(1, 2, 3));
        copyAffineInverse(inverseWorld, skinWorld);
    }
};

const Skeleton& skeleton()
{
    static const Skeleton s;
    return s;
}

void skin_project(benchmark::State& state)
{
    const Skeleton& s = skeleton();
    // Results are written every 12 floats, three rows of four. The last joint starts at 1,999 * 12
    // = 23,988, well within the 32,000 floats.
    std::vector<float> out(kJoints * 16);
    for (auto _ : state) {
        // The bounds start inside out, so the first joint's box replaces them. They are reset each
        // iteration because bounds left from the last one would already hold every box and never
        // change.
        float lo[3] = {3.4e38f, 3.4e38f, 3.4e38f}, hi[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
        for (int32_t j = 0; j < kJoints; ++j)
            skinJoint(&s.world[size_t(j) * 16], &s.boxes[size_t(j) * 8], &s.scales[size_t(j) * 4],
                      &s.binds[size_t(j) * 16], s.inverseWorld, &out[size_t(j) * 12], lo, hi);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetItemsProcessed(state.iterations() * kJoints);
}
BENCHMARK(skin_project);

// The same: scaled world matrix, R = M W^-1, the box's eight corners by R
// into an AlignedBox3f, K = B M, the transposed x, y, z columns of K.
void skin_eigen(benchmark::State& state)
{
    const Skeleton& s = skeleton();
    using RowMatrix = Eigen::Matrix<float, 4, 4, Eigen::RowMajor>;
    std::vector<float> out(kJoints * 16);
    // The floats are stored row by row for row vectors, with the translation in the last row.
    // Mapping them as row-major keeps that meaning; assigning to a Matrix4f afterwards changes the
    // storage order, not the elements.
    const RowMatrix inverseWorld = Eigen::Map<const RowMatrix>(s.inverseWorld);
    for (auto _ : state) {
        Eigen::AlignedBox3f running;
        for (int32_t j = 0; j < kJoints; ++j) {
            Eigen::Matrix4f m = Eigen::Map<const RowMatrix>(&s.world[size_t(j) * 16]);
            const Eigen::Map<const Eigen::Vector4f> scale(&s.scales[size_t(j) * 4]);
            // Each of the first three rows is multiplied element by element by the scale, while
            // the translation row keeps its values.
            m.topRows<3>().array().rowwise() *= scale.transpose().array();
            const Eigen::Matrix4f r = m * inverseWorld;
            const float* box = &s.boxes[size_t(j) * 8];
            Eigen::AlignedBox3f joint;
            // The bits of c pick minimum or maximum for x, y and z. For c = 5 the corner is
            // maximum x, minimum y, maximum z: (0.1, -0.2, 0.1).
            for (int c = 0; c < 8; ++c) {
                const Eigen::RowVector4f p(c & 1 ? box[4] : box[0], c & 2 ? box[5] : box[1], c & 4 ? box[6] : box[2], 1);
                joint.extend((p * r).head<3>().transpose());
            }
            running.extend(joint);
            const Eigen::Matrix4f k = Eigen::Map<const RowMatrix>(&s.binds[size_t(j) * 16]) * m;
            Eigen::Map<Eigen::Matrix<float, 3, 4, Eigen::RowMajor>> rows(&out[size_t(j) * 12]);
            rows = k.transpose().topRows<3>();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(running);
    }
    state.SetItemsProcessed(state.iterations() * kJoints);
}
BENCHMARK(skin_eigen);

void printRatios(const RatioReporter& runs)
{
    printf("\nsort: the project's order ÷ std::stable_sort, aim at most %.1f:\n", kSortAim);
    for (const char* kind : {"equal", "random"}) {
        for (const int n : {1000, 20000}) {
            const std::string tree = std::string("sort_tree_") + kind + "/" + std::to_string(n);
            const std::string peer = std::string("sort_std_") + kind + "/" + std::to_string(n);
            // A --benchmark_filter run may leave out either side, and a ratio needs both.
            if (!runs.has(tree.c_str()) || !runs.has(peer.c_str()))
                continue;
            const double t = runs.cpuTime(tree.c_str()) / n; // ns an instance
            const double p = runs.cpuTime(peer.c_str()) / n;
            printf("  %-7s %6d  %6.2f ns  std %6.2f ns  %5.2f%s\n", kind, n, t, p, t / p,
                   t / p <= kSortAim ? "" : "  over the aim");
        }
    }
    if (runs.has("sort_tree_equal/1000") && runs.has("sort_tree_equal/20000")) {
        // Dividing by the count first removes linear growth: 50 us for 1,000 and 2 ms for 20,000
        // are 50 ns and 100 ns an instance, printed as 2.00.
        const double growth = (runs.cpuTime("sort_tree_equal/20000") / 20000.0) /
                              (runs.cpuTime("sort_tree_equal/1000") / 1000.0);
        printf("  equal keys, time an instance at 20,000 ÷ at 1,000: %.2f (1 is linear)\n", growth);
    }
    if (runs.has("skin_project") && runs.has("skin_eigen")) {
        const double p = runs.cpuTime("skin_project") / kJoints;
        const double e = runs.cpuTime("skin_eigen") / kJoints;
        // Both limits must hold. At 60 ns against Eigen's 50 ns the ratio of 1.20 passes, yet the
        // row is marked because 60 exceeds the budget of 50.
        printf("\nskinning: %.1f ns a joint (budget %.0f), Eigen %.1f ns, ratio %.2f (aim at most %.1f)%s\n", p,
               kSkinBudgetNs, e, p / e, kSkinAim, p / e <= kSkinAim && p <= kSkinBudgetNs ? "" : "  over the aim");
    }
}

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithSummary(argc, argv, printRatios); }
