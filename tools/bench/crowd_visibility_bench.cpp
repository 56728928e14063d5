// The crowd's visibility over 40,000 seats in 20 stands, the camera inside
// the stadium (about half the seats in view). Peer: a plain pass summing
// the same seat bytes (positions and facings), the memory floor of any
// kernel that looks at every seat; the kernel's figure is its ratio to it.
// The kick-and-read rows give the main thread's share with two workers.
#include "engine/core/jobs/paJobManager.h"
#include "engine/render/camera/CCamera.h"
#include "engine/sceneasset/crowd/paCrowdSeats.h"
#include "engine/sceneasset/crowd/paCrowdVisibility.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Stadium {
    std::vector<std::unique_ptr<CCrowdSection>> sections;
    std::vector<CCrowdSection*> view;
    paCrowdVisibilityCamera camera;

    Stadium()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
        for (int32_t stand = 0; stand < 20; ++stand) {
            auto s = std::make_unique<CCrowdSection>();
            for (int32_t i = 0; i < 2000; ++i) {
                const float a = (float(stand) + float(i % 100) / 100.0f) * 6.2831853f / 20.0f;
                const float r = 70.0f + float(i / 100) * 1.0f;
                s->positions.push_back({r * std::cos(a) + jitter(random), float(i / 100) * 0.8f,
                                        r * std::sin(a) + jitter(random), 0.0f});
                s->facings.push_back(encodeSeatFacing(-std::cos(a), -std::sin(a)));
            }
            s->seatCount = 2000;
            computeSeatBlocks(*s);
            view.push_back(s.get());
            sections.push_back(std::move(s));
        }
        CCamera cam;
        cam.set(vec3(0.0f, 8.0f, 0.0f), vec3(1.0f, -0.05f, 0.2f), vec3(0.0f, 1.0f, 0.0f));
        cam.fov = 60.0f;
        cam.aspect = 16.0f / 9.0f;
        cam.nearPlane = 0.5f;
        cam.farPlane = 1000.0f;
        camera = makeVisibilityCamera(cam);
    }
};

Stadium& stadium()
{
    static Stadium s;
    return s;
}

void BM_StreamPeer(benchmark::State& state)
{
    Stadium& s = stadium();
    for (auto _ : state) {
        float sum = 0.0f;
        uint32_t bytes = 0;
        for (const CCrowdSection* section : s.view) {
            for (int32_t i = 0; i < section->seatCount; ++i) {
                const paSeatPoint& p = section->positions[size_t(i)];
                sum += p.x + p.y + p.z;
                bytes += section->facings[size_t(i)];
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * 40000);
}
BENCHMARK(BM_StreamPeer);

void BM_KernelSerial(benchmark::State& state)
{
    Stadium& s = stadium();
    int32_t visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const CCrowdSection* section : s.view) {
            paCrowdVisibilityResult r;
            crowdVisibilityKernel(section->seatCount, section->facings.data(), section->positions.data(),
                                  section->blocks.data(), s.camera, &r);
            visible += r.count;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = visible;
    state.SetItemsProcessed(state.iterations() * 40000);
}
BENCHMARK(BM_KernelSerial);

// Main-thread time of a kick and a read of every section, with n workers.
void BM_KickAndRead(benchmark::State& state)
{
    Stadium& s = stadium();
    const CJobQueueConfig configs[2] = {{1, 0}, {int32_t(state.range(0)), 1}};
    CJobManager jobs(configs, 1024, 256);
    paCrowdVisibility visibility(&jobs, s.view);
    for (auto _ : state) {
        visibility.kick(s.camera, 1);
        int32_t visible = 0;
        for (int32_t i = 0; i < int32_t(s.view.size()); ++i)
            visible += visibility.getSectionResult(i).count;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * 40000);
}
BENCHMARK(BM_KickAndRead)->Arg(1)->Arg(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
