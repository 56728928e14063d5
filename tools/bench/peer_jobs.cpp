// Job dispatch beside oneTBB: 10,000 jobs of about a microsecond as one list
// (the project) or one parallel_for (oneTBB) on 2 and 4 threads, and the
// latency of one empty job from push to completion while 4 workers are awake
// and after they have been idle long enough to sleep (a frame's first job);
// 512 empty jobs, a frame's stage, as a list or pushed one at a time. The
// cold row measures the system's wake-up too, which varies with the
// machine's load: compare it within one run.
// In the list row the calling thread works on both sides, as a oneTBB arena's
// caller does: the project runs n - 1 workers and helps while it waits.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "platform/sys/atomic.h"
#include "tools/bench/peer_bench.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kJobs = 10000;
// A frame's stage: a few hundred small jobs.
constexpr int kStageJobs = 512;

// Steps of a dependent multiply chain that take about a microsecond here,
// measured once: the fastest of several trials, as a shared machine may
// preempt any one of them.
uint32_t stepsPerMicrosecond()
{
    static const uint32_t steps = [] {
        constexpr uint32_t kTrial = 1 << 18;
        double best = 1e30;
        for (int trial = 0; trial < 20; ++trial) {
            uint32_t x = 1;
            const auto start = std::chrono::steady_clock::now();
            for (uint32_t i = 0; i < kTrial; ++i) {
                x = x * 1664525u + 1013904223u;
                benchmark::DoNotOptimize(x);
            }
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            best = us < best ? us : best;
        }
        return uint32_t(kTrial / best);
    }();
    return steps;
}

void microsecondOfWork(uint32_t seed)
{
    uint32_t x = seed;
    for (uint32_t i = stepsPerMicrosecond(); i; --i) {
        x = x * 1664525u + 1013904223u;
        benchmark::DoNotOptimize(x);
    }
}

void workKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t) { microsecondOfWork(uint32_t(job->getParam(0))); }
void emptyKernel(CJob*, CJobBuffer*, int32_t, CJobBuffer*, int32_t) {}
paJobType g_workType(&workKernel, "peerBenchWork_job_");
paJobType g_emptyType(&emptyKernel, "peerBenchEmpty_job_");

CJobManager* makeManager(int workers)
{
    // Queue 1 keeps one idle worker; 16384 entries hold the whole list.
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    return new CJobManager(configs, 16384, 1024);
}

// Waits for everything pushed on tag 1 so far, running ready jobs meanwhile.
void finishTag1(CJobManager* m, CJobQueue* q)
{
    q->pushSyncMask(1u << 1);
    m->deleteJob(q->pushNotifyJob(1));
}

// 512 empty jobs as one list; the caller is one of the n threads.
void projectStageList(benchmark::State& state)
{
    CJobManager* m = makeManager(int(state.range(0)) - 1);
    CJobQueue* q = m->getDefaultJobQueue(0);
    CJobList* list = m->createJobList(kStageJobs, "peer");
    for (int i = 0; i < kStageJobs; ++i)
        list->getJob(i)->setType(&g_emptyType);
    for (auto _ : state) {
        q->pushJobList(list, 1);
        finishTag1(m, q);
    }
    m->deleteJobList(list);
    delete m;
}

void tbbStageFor(benchmark::State& state)
{
    tbb::task_arena arena(int(state.range(0)));
    for (auto _ : state) {
        arena.execute([] {
            tbb::parallel_for(0, kStageJobs, [](int i) { benchmark::DoNotOptimize(i); });
        });
    }
}

// 512 empty jobs pushed one at a time, then waited for together.
void projectStageSingles(benchmark::State& state)
{
    CJobManager* m = makeManager(int(state.range(0)) - 1);
    CJobQueue* q = m->getDefaultJobQueue(0);
    std::vector<CJob*> jobs(kStageJobs);
    for (CJob*& job : jobs) {
        job = m->createJob();
        job->setType(&g_emptyType);
    }
    for (auto _ : state) {
        for (CJob* job : jobs)
            q->pushJob(job, 1);
        finishTag1(m, q);
    }
    for (CJob* job : jobs)
        m->deleteJob(job);
    delete m;
}

void tbbStageSingles(benchmark::State& state)
{
    tbb::task_arena arena(int(state.range(0)));
    for (auto _ : state) {
        arena.execute([] {
            tbb::task_group group;
            for (int i = 0; i < kStageJobs; ++i)
                group.run([] {});
            group.wait();
        });
    }
}

void projectList(benchmark::State& state)
{
    stepsPerMicrosecond();
    CJobManager* m = makeManager(int(state.range(0)) - 1);
    CJobQueue* q = m->getDefaultJobQueue(0);
    CJobList* list = m->createJobList(kJobs, "peer");
    for (int i = 0; i < kJobs; ++i)
        list->getJob(i)->setTypeWithParam(&g_workType, i);
    for (auto _ : state) {
        q->pushJobList(list, 1);
        q->pushSyncMask(1u << 1);
        CJob* notify = q->pushNotifyJob(1);
        while (notify->getState() != CJob::kDone)
            if (!m->helpRunOneJob(0))
                plat::cpuPause();
        m->deleteJob(notify);
    }
    m->deleteJobList(list);
    delete m;
}

void tbbFor(benchmark::State& state)
{
    stepsPerMicrosecond();
    tbb::task_arena arena(int(state.range(0)));
    for (auto _ : state) {
        arena.execute([] {
            tbb::parallel_for(tbb::blocked_range<int>(0, kJobs), [](const tbb::blocked_range<int>& r) {
                for (int i = r.begin(); i != r.end(); ++i)
                    microsecondOfWork(uint32_t(i));
            });
        });
    }
}

// Idle time before each cold push: past every side's spinning and polling.
constexpr auto kColdPause = std::chrono::milliseconds(5);

template <class Push, class Done>
void measureLatency(benchmark::State& state, Push push, Done done, bool cold = false)
{
    for (auto _ : state) {
        if (cold)
            std::this_thread::sleep_for(kColdPause);
        const auto start = std::chrono::steady_clock::now();
        push();
        while (!done())
            plat::cpuPause();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void projectLatency(benchmark::State& state, bool cold)
{
    CJobManager* m = makeManager(int(state.range(0)));
    CJobQueue* q = m->getDefaultJobQueue(0);
    CJob* job = m->createJob();
    job->setType(&g_emptyType);
    measureLatency(
        state, [&] { q->pushJob(job, 0); }, [&] { return job->getState() == CJob::kDone; }, cold);
    m->deleteJob(job);
    delete m;
}

void tbbLatency(benchmark::State& state, bool cold)
{
    // No slot kept for this thread: the job runs on one of the workers.
    tbb::task_arena arena(int(state.range(0)), 0);
    std::atomic<int> done{0};
    measureLatency(
        state,
        [&] {
            done.store(0, std::memory_order_relaxed);
            arena.enqueue([&] { done.store(1, std::memory_order_release); });
        },
        [&] { return done.load(std::memory_order_acquire) != 0; }, cold);
}

// CPU the pool uses while it has nothing to do: one job every 5 ms (each
// followed by its poll window) and then 200 ms without any. What the calling
// thread uses (waiting for each job) is left out.
double poolCpuSeconds()
{
    timespec process;
    timespec self;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &self);
    return double(process.tv_sec - self.tv_sec) + double(process.tv_nsec - self.tv_nsec) * 1e-9;
}

template <class Push, class Done>
void measureIdleCpu(benchmark::State& state, Push push, Done done)
{
    for (auto _ : state) {
        double cpu = poolCpuSeconds();
        auto wall = std::chrono::steady_clock::now();
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(kColdPause);
            push();
            while (!done())
                plat::cpuPause();
        }
        state.counters["sparse_cores"] =
            (poolCpuSeconds() - cpu) /
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        cpu = poolCpuSeconds();
        wall = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state.counters["idle_cores"] =
            (poolCpuSeconds() - cpu) /
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
}

void projectIdleCpu(benchmark::State& state)
{
    CJobManager* m = makeManager(4);
    CJobQueue* q = m->getDefaultJobQueue(0);
    CJob* job = m->createJob();
    job->setType(&g_emptyType);
    measureIdleCpu(
        state, [&] { q->pushJob(job, 0); }, [&] { return job->getState() == CJob::kDone; });
    m->deleteJob(job);
    delete m;
}

void tbbIdleCpu(benchmark::State& state)
{
    tbb::task_arena arena(4, 0);
    std::atomic<int> done{0};
    measureIdleCpu(
        state,
        [&] {
            done.store(0, std::memory_order_relaxed);
            arena.enqueue([&] { done.store(1, std::memory_order_release); });
        },
        [&] { return done.load(std::memory_order_acquire) != 0; });
}

} // namespace

BENCHMARK(projectStageList)->Name("jobs_512_empty_list/project")->Arg(4)->UseRealTime();
BENCHMARK(tbbStageFor)->Name("jobs_512_empty_list/tbb")->Arg(4)->UseRealTime();
BENCHMARK(projectStageSingles)->Name("jobs_512_singles/project")->Arg(4)->UseRealTime();
BENCHMARK(tbbStageSingles)->Name("jobs_512_singles/tbb")->Arg(4)->UseRealTime();
BENCHMARK(projectList)->Name("jobs_10k_list/project")->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(tbbFor)->Name("jobs_10k_list/tbb")->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(projectLatency, awake, false)->Name("job_latency_awake/project")->Arg(4)->UseManualTime();
BENCHMARK_CAPTURE(tbbLatency, awake, false)->Name("job_latency_awake/tbb")->Arg(4)->UseManualTime();
BENCHMARK_CAPTURE(projectLatency, cold, true)->Name("job_latency_cold/project")->Arg(4)->UseManualTime();
BENCHMARK_CAPTURE(tbbLatency, cold, true)->Name("job_latency_cold/tbb")->Arg(4)->UseManualTime();
// Not rows (no ratio): each side's idle CPU use as counters, in cores.
BENCHMARK(projectIdleCpu)->Name("job_idle_cpu_project")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(tbbIdleCpu)->Name("job_idle_cpu_tbb")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
PEER_AIM("jobs_10k_list", "tbb", 1.1);
PEER_AIM("jobs_512_empty_list", "tbb", 1.5);
PEER_AIM("jobs_512_singles", "tbb", 3.0);
PEER_AIM("jobs_512_singles", "tbb", 3.0);
PEER_AIM("job_latency_awake", "tbb", 3.0);
PEER_AIM("job_latency_cold", "tbb", 2.0);
