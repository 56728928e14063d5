// Job system against a plain std::thread + mutex + condition-variable queue
// doing the same work: throughput of empty jobs and push-to-completion
// latency, with 1 and 2 workers. Run by hand:
//   build/bench/tools/bench/job_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "platform/sys/atomic.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 512;

void emptyKernel(CJob*, CJobBuffer*, int32_t, CJobBuffer*, int32_t) {}
paJobType g_emptyType(&emptyKernel, "benchEmpty_job_");

CJobManager* makeManager(int workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {workers, 1}};
    return new CJobManager(configs, CJobManager::kEntriesPerUniverse, CJobManager::kRecordsPerUniverse);
}

// The baseline: one deque under one mutex, workers sleeping on a condition
// variable, one notify per push.
class StdQueue {
public:
    struct Task {
        std::atomic<int> done{0};
    };

    explicit StdQueue(int workers)
    {
        for (int i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~StdQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cond.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    void push(Task* task)
    {
        task->done.store(0, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(task);
        }
        m_cond.notify_one();
    }

private:
    void work()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            Task* task = m_tasks.front();
            m_tasks.pop_front();
            lock.unlock();
            benchmark::DoNotOptimize(task); // the empty job
            task->done.store(1, std::memory_order_release);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Task*> m_tasks;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// --- Throughput: push a batch of empty jobs, wait for all ------------------

void BM_JobThroughput(benchmark::State& state)
{
    CJobManager* m = makeManager(int(state.range(0)));
    CJobQueue* q = m->getDefaultJobQueue(0);
    std::vector<CJob*> jobs;
    for (int i = 0; i < kBatch; ++i) {
        jobs.push_back(m->createJob());
        jobs.back()->setType(&g_emptyType);
    }
    for (auto _ : state) {
        for (CJob* job : jobs)
            q->pushJob(job, 0);
        for (CJob* job : jobs)
            job->waitJob();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    for (CJob* job : jobs)
        m->deleteJob(job);
    delete m;
}

// The same jobs as one list: one submission, one release into the ready ring;
// the caller waits for a notify job behind a marker.
void BM_JobListThroughput(benchmark::State& state)
{
    CJobManager* m = makeManager(int(state.range(0)));
    CJobQueue* q = m->getDefaultJobQueue(0);
    CJobList* list = m->createJobList(kBatch, "bench");
    for (int i = 0; i < kBatch; ++i)
        list->getJob(i)->setType(&g_emptyType);
    for (auto _ : state) {
        q->pushJobList(list, 1);
        q->pushSyncMask(1u << 1);
        CJob* notify = q->pushNotifyJob(1);
        m->deleteJob(notify); // waits
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    m->deleteJobList(list);
    delete m;
}

void BM_StdQueueThroughput(benchmark::State& state)
{
    StdQueue queue(int(state.range(0)));
    std::vector<StdQueue::Task> tasks(kBatch);
    for (auto _ : state) {
        for (StdQueue::Task& t : tasks)
            queue.push(&t);
        for (StdQueue::Task& t : tasks)
            while (t.done.load(std::memory_order_acquire) == 0)
                std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// --- Latency: one job from push to done -------------------------------------
// Hot: pushes back to back, so workers are still awake (the job system's
// workers poll for 50 microseconds after a job). Cold: a pause of 500
// microseconds before each push (not measured), so workers are asleep.

template <class Push, class Done>
void measureLatency(benchmark::State& state, bool cold, Push push, Done done)
{
    for (auto _ : state) {
        if (cold)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        const auto start = std::chrono::steady_clock::now();
        push();
        while (!done())
            plat::cpuPause();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void jobLatency(benchmark::State& state, bool cold)
{
    CJobManager* m = makeManager(int(state.range(0)));
    CJobQueue* q = m->getDefaultJobQueue(0);
    CJob* job = m->createJob();
    job->setType(&g_emptyType);
    measureLatency(
        state, cold, [&] { q->pushJob(job, 0); }, [&] { return job->getState() == CJob::kDone; });
    m->deleteJob(job);
    delete m;
}

void stdLatency(benchmark::State& state, bool cold)
{
    StdQueue queue(int(state.range(0)));
    StdQueue::Task task;
    measureLatency(
        state, cold, [&] { queue.push(&task); }, [&] { return task.done.load(std::memory_order_acquire) != 0; });
}

void BM_JobLatencyHot(benchmark::State& state) { jobLatency(state, false); }
void BM_StdQueueLatencyHot(benchmark::State& state) { stdLatency(state, false); }
void BM_JobLatencyCold(benchmark::State& state) { jobLatency(state, true); }
void BM_StdQueueLatencyCold(benchmark::State& state) { stdLatency(state, true); }

} // namespace

BENCHMARK(BM_JobThroughput)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_JobListThroughput)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_StdQueueThroughput)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_JobLatencyHot)->Arg(1)->Arg(2)->UseManualTime();
BENCHMARK(BM_StdQueueLatencyHot)->Arg(1)->Arg(2)->UseManualTime();
BENCHMARK(BM_JobLatencyCold)->Arg(1)->Arg(2)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_StdQueueLatencyCold)->Arg(1)->Arg(2)->UseManualTime()->Iterations(2000);

BENCHMARK_MAIN();
