// The fielding knowledge jobs per simulation step, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// The ball's two jobs on the fixture's drive with a 1,024-sample
// high-resolution ring: their kernels' time per step on this thread (aim:
// 25 us), and push-to-done of both jobs on 4 workers and on 1.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/ball/CBallStumpKnowledge.h"
#include "game/fielding/ball/paBallKnowledgeJob.h"
#include "game/fielding/ball/paBallStumpKnowledgeJob.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/rules/format/CRuleDict.h"
#include "tests/game/fielding/fielding_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace fieldingtest;

constexpr int kBenchSteps = 120;
constexpr int32_t kBenchRingSamples = 1024;

// The records of the drive's steps, bound once to a job of each kind.
struct BallJobsBench {
    Ring highRes = makeDriveRing(kBenchRingSamples, kBenchRingSamples);
    Ring lowRes = makeDriveRing(kLowResCapacity, kLowResCapacity);
    Drive drive = makeDrive();
    CBallKnowledgeConfig config;
    CBoundaryConfig ground = makeGround();
    CTimeKnowledge clock;
    CBallInfo ball;
    CRuleDict rules;
    CBallTrajectoryKnowledge rings;
    std::unique_ptr<CPhysicsState> physics = std::make_unique<CPhysicsState>();
    CBallKnowledge path;
    CBallStumpKnowledge stumps;

    BallJobsBench()
    {
        config.minimumDistancePerPathNode = 0.75f;
        config.maximumTimePerPathNode = 0.1f;
        config.stationaryThreshold = 0.1f;
        config.verySlowThreshold = 1.0f;
        config.veryFastThreshold = 20.0f;
        config.stationaryTime = 0.5f;
        config.heldTime = 0.25f;
        config.minChestHeight = 0.5f;
        config.maxChestHeight = 1.8f;
        ball.disposalId = kDriveDisposal;
        ball.stumpTarget.present = 1;
        ball.stumpTarget.value = 2;
        rules.set("strikerEnd", CRuleValue::number(1));
        rings.isValid = 1;
        rings.isLowResValid = 1;
    }
    // The clock and the ball at step i of the drive.
    void step(int i)
    {
        const double s = kDriveSpan * double(i % kBenchSteps) / double(kBenchSteps);
        clock.time = driveTime(s);
        const vec3 at = drivePosition(drive, s);
        ball.position = vec2(at.x, at.z);
        ball.height = at.y;
        physics->ballState.bounceCount = s > drive.bounceTimes[0] ? 1 : 0;
    }
    void bind(CJob* pathJob, CJob* stumpJob)
    {
        pathJob->addInput(&config, CBallKnowledgeConfig::kFetchSize);
        pathJob->addInput(&ground, CBoundaryConfig::kFetchSize);
        pathJob->addInput(&clock, CTimeKnowledge::kFetchSize);
        pathJob->addInput(&ball, CBallInfo::kFetchSize);
        pathJob->addInput(&rules, CRuleDict::kFetchSize);
        pathJob->addInput(&rings, CBallTrajectoryKnowledge::kFetchSize);
        pathJob->addInput(highRes.get(), highRes->getFetchSize());
        pathJob->addInput(lowRes.get(), lowRes->getFetchSize());
        pathJob->addInput(physics.get(), CPhysicsState::kFetchSize);
        pathJob->addInput(&path, CBallKnowledge::kFetchSize);
        pathJob->addOutput(&path, CBallKnowledge::kFetchSize);
        stumpJob->addInput(&ground, CBoundaryConfig::kFetchSize);
        stumpJob->addInput(&clock, CTimeKnowledge::kFetchSize);
        stumpJob->addInput(&rules, CRuleDict::kFetchSize);
        stumpJob->addInput(&ball, CBallInfo::kFetchSize);
        stumpJob->addInput(&rings, CBallTrajectoryKnowledge::kFetchSize);
        stumpJob->addInput(highRes.get(), highRes->getFetchSize());
        stumpJob->addInput(&stumps, CBallStumpKnowledge::kFetchSize);
        stumpJob->addOutput(&stumps, CBallStumpKnowledge::kFetchSize);
    }
};

// Both kernels, checks included, on this thread: one iteration is one step.
void BM_BallJobsKernelsPerStep(benchmark::State& state)
{
    BallJobsBench b;
    CJob pathJob, stumpJob;
    pathJob.reset();
    stumpJob.reset();
    b.bind(&pathJob, &stumpJob);
    int i = 0;
    int64_t nodes = 0;
    for (auto _ : state) {
        b.step(i++);
        ballKnowledgeKernel(&pathJob, pathJob.inputs, pathJob.inputCount, pathJob.outputs, pathJob.outputCount);
        ballStumpKnowledgeKernel(&stumpJob, stumpJob.inputs, stumpJob.inputCount, stumpJob.outputs,
                                 stumpJob.outputCount);
        nodes += b.path.count;
        benchmark::DoNotOptimize(&b.stumps);
    }
    state.counters["nodes/step"] = benchmark::Counter(double(nodes) / double(state.iterations()));
}

// Both jobs pushed together until both are done, on `workers` workers.
void BM_BallJobsPushToDone(benchmark::State& state)
{
    const CJobQueueConfig configs[2] = {{int32_t(state.range(0)), 0}, {1, 1}};
    CJobManager manager(configs, 64, 16);
    paJobType::registerAll();
    BallJobsBench b;
    CJob* pathJob = manager.createJob();
    CJob* stumpJob = manager.createJob();
    pathJob->setType(paJobType::find(kBallKnowledgeJobName));
    stumpJob->setType(paJobType::find(kBallStumpKnowledgeJobName));
    b.bind(pathJob, stumpJob);
    CJobQueue* queue = manager.getDefaultJobQueue(0);
    int i = 0;
    for (auto _ : state) {
        b.step(i++);
        const auto start = std::chrono::steady_clock::now();
        queue->pushJob(pathJob, 0);
        queue->pushJob(stumpJob, 0);
        while (pathJob->getState() != CJob::kDone || stumpJob->getState() != CJob::kDone) {
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    manager.deleteJob(pathJob);
    manager.deleteJob(stumpJob);
}

} // namespace

BENCHMARK(BM_BallJobsKernelsPerStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BallJobsPushToDone)->Arg(4)->Arg(1)->ArgName("workers")->UseManualTime()->Unit(benchmark::kMicrosecond);
