// The gather rows of the fielding benchmark, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_filter=Gather
// - the per-step gather stage (data, interception and selection jobs) for the
//   primary and the backup fielder with the tests' library, wall-clock on 1
//   and 4 workers (aim: 0.2 ms on 4);
// - one fielder's interception job on the largest library the per-scale
//   record holds (70 animations: 7 units of 10 angle groups) against a ball
//   that crosses every group's band six times (aim: 1 ms), with the
//   time-to-reach calls per job;
// - the start-up unit job for one scale on the largest library (aim: 1 ms).
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/gather_world.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using gathertest::GatherWorld;

void runGatherStage(CJobManager& manager, GatherWorld& w)
{
    const uint8_t fielders[2] = {GatherWorld::kPrimary, GatherWorld::kBackup};
    CJobQueue* queue = manager.getDefaultJobQueue(0);
    CJob* jobs[2];
    for (int32_t stage = 0; stage < 3; ++stage) {
        for (int32_t f = 0; f < 2; ++f) {
            CJob* job = manager.createJob();
            const char* name = stage == 0 ? kGatherDataJobName
                                          : stage == 1 ? kGatherInterceptionJobName : kGatherSelectionJobName;
            job->setType(paJobType::find(name));
            if (stage == 0)
                w.bindData(job, fielders[f]); // side 0's ids are their list positions
            else if (stage == 1)
                w.bindInterception(job, fielders[f]);
            else
                w.bindSelection(job, fielders[f]);
            queue->pushJob(job, f);
            jobs[f] = job;
        }
        for (CJob* job : jobs)
            manager.deleteJob(job); // waits for it
    }
}

void BM_GatherStageOnWorkers(benchmark::State& state)
{
    paJobType::registerAll();
    auto w = std::make_unique<GatherWorld>();
    const CJobQueueConfig configs[2] = {{int(state.range(0)), 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    const int32_t before = gatherTimeToReachCalls();
    for (auto _ : state)
        runGatherStage(manager, *w);
    state.counters["timeToReach/step"] =
        double(gatherTimeToReachCalls() - before) / double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_GatherStageOnWorkers)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 7 units of 10 angle groups, one animation each, heights spread in 0.05 to 0.5 m.
void fillLargestLibrary(CGatherService* service)
{
    for (int32_t u = 0; u < 7; ++u) {
        const std::string unit = "Worst" + std::to_string(u);
        CGatherAnimationUnitJobData* settings = service->createAnimationUnit(gathertest::nameId(unit.c_str()));
        settings->rotationMethod = u % 3;
        settings->maximumDistanceToStart = 1.0f;
        for (int32_t g = 0; g < 10; ++g) {
            CGatherAnimationJobData* a = service->getAnimation(service->createAnimation());
            a->animUName = gathertest::nameId(unit.c_str());
            a->animName = gathertest::nameId((unit + "_" + std::to_string(g)).c_str());
            a->rotationAngle = float(-90 + 20 * g) + 0.5f;
            a->jointPosition = vec3(0.1f * float(g % 3), 0.05f + 0.05f * float(g % 10), 0.6f);
            a->originFacing = vec3(0.0f, 0.0f, 1.0f);
            a->inSpeed = 3.0f;
            a->eventFrame = uint8_t(6 + g);
        }
    }
}

void BM_GatherInterceptionWorstCase(benchmark::State& state)
{
    paJobType::registerAll();
    auto w = std::make_unique<GatherWorld>();
    CGatherService service(nullptr);
    fillLargestLibrary(&service);
    *w->units = CGatherUnitJobData();
    w->units->scale = 1.0f;
    buildGatherUnitJobData(service.animations().getData(), service.getAnimationCount(), service.units(),
                           w->units.get());
    // A ball hopping between the ground and 0.6 m every 0.25 s towards the primary fielder, from 14 m out.
    const vec2 dir = normalize2(w->world.positions.find(GatherWorld::kPrimary)->position);
    w->ring->reset(0.0f);
    for (int32_t i = 0; i <= 800; ++i) {
        const float t = 0.01f * float(i);
        const float phase = t / 0.25f - float(int32_t(t / 0.25f));
        const float s = 14.0f + 4.0f * t; // within reach of the fielder 26.6 m out from the start
        w->ring->appendSample(Time{int64_t(i) * 10000},
                              vec3(dir.x * s, 0.6f * (phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase), dir.y * s),
                              quat::identity(), CGuid(9), 0);
    }
    w->ring->publishPendingSample();
    CJob data;
    data.reset();
    data.setType(paJobType::find(kGatherDataJobName));
    w->bindData(&data, GatherWorld::kPrimary);
    data.entry(&data, data.inputs, data.inputCount, data.outputs, data.outputCount);
    const auto fresh = std::make_unique<CPlayerGatherKnowledge>(*w->gathers.find(GatherWorld::kPrimary));
    int32_t windows = 0;
    for (int32_t u = 0; u < fresh->unitCount; ++u)
        for (int32_t r = 0; r < fresh->units[u].resultCount; ++r)
            windows += fresh->units[u].results[r].windowCount;
    CJob job;
    job.reset();
    job.setType(paJobType::find(kGatherInterceptionJobName));
    w->bindInterception(&job, GatherWorld::kPrimary);
    const int32_t before = gatherTimeToReachCalls();
    for (auto _ : state) {
        *w->gathers.find(GatherWorld::kPrimary) = *fresh;
        job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount);
        benchmark::ClobberMemory();
    }
    state.counters["timeToReach/job"] =
        double(gatherTimeToReachCalls() - before) / double(state.iterations() ? state.iterations() : 1);
    state.counters["windows"] = double(windows);
}
BENCHMARK(BM_GatherInterceptionWorstCase)->Unit(benchmark::kMicrosecond);

void BM_GatherUnitJobPerScale(benchmark::State& state)
{
    CGatherService service(nullptr);
    fillLargestLibrary(&service);
    auto data = std::make_unique<CGatherUnitJobData>();
    for (auto _ : state) {
        data->attemptCount = 0;
        data->scale = 1.05f;
        buildGatherUnitJobData(service.animations().getData(), service.getAnimationCount(), service.units(),
                               data.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GatherUnitJobPerScale)->Unit(benchmark::kMicrosecond);

} // namespace
