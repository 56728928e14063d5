// The ball's frame as the scripts run it at 60 frames a second, in flight:
// kickJobs, the physics process update (the simulation at 120 Hz, both
// predictions at 240 Hz), applyJobResults, updatePosition and advanceTail.
// One iteration bowls a delivery (released at 2 m, 30 m/s down the pitch
// with topspin) and times each of its 90 frames (1.5 s: release, bounce and
// the flight beyond it); the first frame seeds the simulation and both
// predictions. The predictions reach 0.25 s and 0.5 s further each frame.
// Aim: under 250 us a frame on one core (there is no packaged peer). Frames
// are timed in the thread's CPU time, so that a shared machine's preemption
// is not counted; the counters give the median, the 99th and 99.9th
// percentiles and the worst frame over every delivery but the first (which
// touches its memory first), the slowest frame of the delivery by its median
// over the deliveries (the structural worst, which a shared machine's noise
// does not reach), and the worst frame by the wall clock.
#include "engine/core/ids/CIdManager.h"
#include "engine/physics/paCollisionShape.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/ball/CBallPredictionTask.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/ball/paPhysicsEntity.h"
#include "tools/bench/bench_pitch_params.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr float kRadius = 0.036f;
constexpr int kFrames = 90;
constexpr int64_t kFrameMicroseconds = 16667;
// Deliveries lie this far apart, so each one seeds afresh.
constexpr int64_t kDeliverySpacing = 10000000;

double threadMicroseconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

void BM_BallFrameInFlight(benchmark::State& state)
{
    collisionShapesInitialise(128);
    {
        CIdManager ids;
        CPhysicsScene scene(&ids);
        scene.setParams(benchPitchParams());
        scene.createBallPhysicsObject(2.0f * kRadius, 0.16f, 0.5f, 0.5f);
        CPhysicsSimulationTask simulation(120, &scene.params());
        CBallPredictionTask prediction(240);
        CBallPredictionTask lowRes(240);
        CPhysicsTask* const tasks[] = {&simulation, &prediction, &lowRes};
        for (CPhysicsTask* t : tasks)
            scene.physicsProcess()->addTask(t);
        auto physics = std::make_unique<CPhysicsEntity>();
        auto ball = std::make_unique<CBallObject>();
        CBallObject::Settings settings;
        settings.simulation = &simulation;
        settings.prediction = &prediction;
        settings.lowResPrediction = &lowRes;
        settings.predictionCapacity = 1024;
        settings.lowResPredictionCapacity = 512;
        settings.lookAheadPerFrame = 0.25f;
        settings.lowResLookAheadPerFrame = 0.5f;
        settings.majorDiameter = 2.0f * kRadius;
        ball->initialise(settings);

        std::vector<double> frames;
        std::vector<double> byFrame[kFrames];
        double worstWall = 0.0;
        int64_t delivery = 0;
        for (auto _ : state) {
            ++delivery;
            const int64_t release = delivery * kDeliverySpacing;
            CPhysicsState s;
            scene.writeToPhysicsState(&s);
            s.time = Time{release};
            s.timeScale = s.targetTimeScale = 1.0f;
            s.ownerId = CBallObject::kNoOwner;
            s.ball().position = vec3(0.1f, 2.0f, -9.0f);
            s.ball().linearVelocity = vec3(0.0f, -2.5f, 30.0f);
            s.ball().angularVelocity = vec3(-60.0f, 0.0f, 0.0f);
            s.ballState.ddy = -9.8f;
            s.ballState.enableDrag = 1;
            s.ballState.friction = 0.5f;
            s.ballState.restitution = 0.5f;
            physics->addPhysicsState(CGuid{(uint64_t(delivery) << 20) | 1}, s, CGuid());
            for (int f = 1; f <= kFrames; ++f) {
                const Time now{release + f * kFrameMicroseconds};
                const auto begin = std::chrono::steady_clock::now();
                const double cpuBegin = threadMicroseconds();
                ball->kickJobs(*physics, nullptr, nullptr, now);
                scene.physicsProcess()->update();
                ball->applyJobResults();
                benchmark::DoNotOptimize(ball->updatePosition(*physics, nullptr, now));
                ball->advanceTail(now);
                const double cpu = threadMicroseconds() - cpuBegin;
                const auto end = std::chrono::steady_clock::now();
                if (delivery == 1)
                    continue; // the first touches its memory
                frames.push_back(cpu);
                byFrame[f - 1].push_back(cpu);
                worstWall = std::max(worstWall, std::chrono::duration<double, std::micro>(end - begin).count());
            }
        }
        // The run that sizes the iteration count may bowl only the first.
        if (!frames.empty()) {
            std::sort(frames.begin(), frames.end());
            double slowestMedian = 0.0;
            for (std::vector<double>& times : byFrame) {
                std::sort(times.begin(), times.end());
                slowestMedian = std::max(slowestMedian, times[times.size() / 2]);
            }
            state.counters["frame_median_us"] = frames[frames.size() / 2];
            state.counters["frame_p99_us"] = frames[frames.size() * 99 / 100];
            state.counters["frame_p999_us"] = frames[frames.size() * 999 / 1000];
            state.counters["frame_worst_us"] = frames.back();
            state.counters["slowest_frame_median_us"] = slowestMedian;
            state.counters["frame_worst_wall_us"] = worstWall;
            state.counters["aim_us"] = 250.0;
        }
        for (CPhysicsTask* t : tasks)
            CPhysicsProcess::removeTask(t);
        ball.reset();
    }
    collisionShapesFinalise();
}
BENCHMARK(BM_BallFrameInFlight)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
