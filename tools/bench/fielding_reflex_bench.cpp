// The reflex rows of the fielding benchmark, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_filter=Reflex
// - a step's reflex stage for 11 fielders with the small library (six planes
//   of five animations): the knowledge jobs, then the selection jobs (two job
//   lists' worth of single jobs with a wait between), then the side's sort,
//   wall-clock on 1 and 4 workers (aim: 0.3 ms on 4), with the plane hits
//   per step;
// - the same kernels called on this thread for one fielder;
// - the start-up fit: createPlaneData of the small library for two scales
//   (aim: 1 ms), and the fit of one scale's largest planes (30 planes of 9
//   attempts) on this thread.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/reflex_world.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using reflextest::ReflexWorld;

void runReflexStage(CJobManager& manager, ReflexWorld& w)
{
    CJobQueue* queue = manager.getDefaultJobQueue(0);
    CJob* jobs[ReflexWorld::kFielders];
    for (int32_t stage = 0; stage < 2; ++stage) {
        for (int32_t i = 0; i < ReflexWorld::kFielders; ++i) {
            CJob* job = manager.createJob();
            if (stage == 0)
                w.bindKnowledge(job, i);
            else
                w.bindSelection(job, i);
            queue->pushJob(job, i % 4);
            jobs[i] = job;
        }
        for (CJob* job : jobs)
            manager.deleteJob(job); // waits for it
    }
    CJob* sort = manager.createJob();
    w.bindSort(sort);
    queue->pushJob(sort, 0);
    manager.deleteJob(sort);
}

void BM_ReflexStageOnWorkers(benchmark::State& state)
{
    paJobType::registerAll();
    const CJobQueueConfig configs[2] = {{int(state.range(0)), 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    auto w = std::make_unique<ReflexWorld>(&manager);
    w->step(0.05);
    int64_t hits = 0;
    for (auto _ : state) {
        runReflexStage(manager, *w);
        for (int32_t i = 0; i < ReflexWorld::kFielders; ++i)
            hits += w->queries[i]->hits.getCount();
    }
    state.counters["hits/step"] = double(hits) / double(state.iterations() ? state.iterations() : 1);
    state.counters["jobs/step"] = double(2 * ReflexWorld::kFielders + 1);
}
BENCHMARK(BM_ReflexStageOnWorkers)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReflexKernelsOnThisThread(benchmark::State& state)
{
    paJobType::registerAll();
    const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    auto w = std::make_unique<ReflexWorld>(&manager);
    w->step(0.05);
    CJob knowledge;
    knowledge.reset();
    w->bindKnowledge(&knowledge, 2);
    CJob selection;
    selection.reset();
    w->bindSelection(&selection, 2);
    for (auto _ : state) {
        knowledge.entry(&knowledge, knowledge.inputs, knowledge.inputCount, knowledge.outputs, knowledge.outputCount);
        selection.entry(&selection, selection.inputs, selection.inputCount, selection.outputs, selection.outputCount);
        benchmark::ClobberMemory();
    }
    state.counters["hits"] = double(w->queries[2]->hits.getCount());
}
BENCHMARK(BM_ReflexKernelsOnThisThread)->Unit(benchmark::kMicrosecond);

void BM_ReflexCreatePlaneData(benchmark::State& state)
{
    paJobType::registerAll();
    const CJobQueueConfig configs[2] = {{1, 0}, {2, 1}};
    CJobManager manager(configs, 512, 256);
    CReflexService service(&manager);
    reflextest::fillLibrary(&service);
    const float scales[2] = {1.0f, 1.1f};
    int32_t seed = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(service.createPlaneData(scales, 2, seed++));
}
BENCHMARK(BM_ReflexCreatePlaneData)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 30 planes of 9 attempts each, spread on a bowl: the most a scale holds.
void BM_ReflexFitLargestScale(benchmark::State& state)
{
    CReflexService service(nullptr);
    for (int32_t p = 0; p < kReflexMaxPlanes; ++p) {
        const std::string name = "Largest" + std::to_string(p);
        CReflexAnimationPlaneJobData* s = service.createReflexPlane(reflextest::nameId(name.c_str()));
        s->discSizeMinRadius = 0.5f;
        s->discSizeRatio = 1.2f;
        for (int32_t k = 0; k < CDelaunayBlender::kMaxPoints; ++k) {
            const float x = 0.3f * float(k % 3) - 0.3f + 0.01f * float(p);
            const float y = 0.4f + 0.45f * float(k / 3);
            reflextest::addAnimation(&service, name.c_str(), "a", vec3(x, y, 0.6f + 0.1f * (x * x + y * y)),
                                     uint8_t(6 + k));
        }
    }
    auto data = std::make_unique<CReflexPlaneJobData>();
    data->scale = 1.05f;
    int32_t seed = 1;
    for (auto _ : state) {
        fitReflexPlanes(service.getReflexAnimation(0), service.getAnimationCount(), service.settings(), seed++,
                        data.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReflexFitLargestScale)->Unit(benchmark::kMicrosecond);

} // namespace
