// A camera update (projection, camera transform, view-projection through a
// general inverse, six frustum planes) beside GLM 0.9.9's perspective,
// lookAt, product and Gribb-Hartmann planes on glm::mat4, in one run, over
// 256 cameras. The summary prints project ÷ GLM against the aim of at most 2
// and the project's time per camera against 0.2 µs.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTV_BENCHMARKS=ON
//   build/bench/tools/bench/camera_bench --benchmark_repetitions=10
#include "engine/render/camera/CCamera.h"
#include "tools/bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace {

constexpr int kCameras = 256;
constexpr double kAim = 2.0;
constexpr double kBudgetNs = 200.0;

std::vector<CCamera> cameras()
{
    std::vector<CCamera> out(kCameras);
    uint32_t state = 2024u;
    const auto next = [&state](float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) * (1.0f / 16777216.0f);
    };
    for (CCamera& c : out) {
        c.set(vec3(next(-50, 50), next(1, 30), next(-50, 50)), vec3(next(-1, 1), next(-1, -0.1f), next(-1, 1)),
              vec3(0, 1, 0));
        c.fov = next(30, 70);
        c.aspect = 16.0f / 9.0f;
        c.nearPlane = next(0.1f, 1.0f);
        c.farPlane = next(200, 1000);
    }
    return out;
}

void BM_Camera_project(benchmark::State& state)
{
    const std::vector<CCamera> all = cameras();
    for (auto _ : state) {
        for (const CCamera& c : all) {
            float projection[16];
            float transform[16];
            float viewProjection[16];
            vec4 planes[6];
            c.getProjectionMatrix(projection);
            c.getTransform(transform);
            c.getViewProjectionMatrix(viewProjection);
            extractFrustumPlanes(viewProjection, planes);
            benchmark::DoNotOptimize(projection);
            benchmark::DoNotOptimize(transform);
            benchmark::DoNotOptimize(planes);
        }
    }
}
BENCHMARK(BM_Camera_project)->Name("camera/project");

// Gribb-Hartmann on GLM's column-major matrix: row i of the row-vector
// convention is GLM's row i of the transpose.
void glmPlanes(const glm::mat4& m, glm::vec4 planes[6])
{
    const glm::vec4 r0(m[0][0], m[1][0], m[2][0], m[3][0]);
    const glm::vec4 r1(m[0][1], m[1][1], m[2][1], m[3][1]);
    const glm::vec4 r2(m[0][2], m[1][2], m[2][2], m[3][2]);
    const glm::vec4 r3(m[0][3], m[1][3], m[2][3], m[3][3]);
    planes[0] = r3 + r0;
    planes[1] = r3 - r0;
    planes[2] = r3 - r1;
    planes[3] = r3 + r1;
    planes[4] = r3 + r2;
    planes[5] = r3 - r2;
    for (int i = 0; i < 6; ++i)
        planes[i] /= glm::length(glm::vec3(planes[i]));
}

void BM_Camera_glm(benchmark::State& state)
{
    const std::vector<CCamera> all = cameras();
    for (auto _ : state) {
        for (const CCamera& c : all) {
            const glm::vec3 eye(c.pos.x, c.pos.y, c.pos.z);
            const glm::mat4 projection = glm::perspective(glm::radians(c.fov), c.aspect, c.nearPlane, c.farPlane);
            const glm::mat4 view =
                glm::lookAt(eye, eye + glm::vec3(c.dir.x, c.dir.y, c.dir.z), glm::vec3(c.up.x, c.up.y, c.up.z));
            const glm::mat4 viewProjection = projection * view;
            glm::vec4 planes[6];
            glmPlanes(viewProjection, planes);
            benchmark::DoNotOptimize(projection);
            benchmark::DoNotOptimize(view);
            benchmark::DoNotOptimize(planes);
        }
    }
}
BENCHMARK(BM_Camera_glm)->Name("camera/glm");

void printRatios(const RatioReporter& runs)
{
    if (!runs.has("camera/project") || !runs.has("camera/glm"))
        return;
    const double p = runs.cpuTime("camera/project") / kCameras;
    const double g = runs.cpuTime("camera/glm") / kCameras;
    const double ratio = p / g;
    printf("\nproject ÷ GLM per camera update, aim at most %.1f and %.0f ns:\n", kAim, kBudgetNs);
    printf("  project %6.1f ns  glm %6.1f ns  %5.2f%s%s\n", p, g, ratio, ratio <= kAim ? "" : "  over the ratio aim",
           p <= kBudgetNs ? "" : "  over the time aim");
}

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithSummary(argc, argv, printRatios); }
