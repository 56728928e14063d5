#pragma once
// Helpers shared by the job system tests.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace jobtest {

// Polls pred until it holds or the time runs out; answers whether it held.
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A job that reports its start and then waits until the test opens it.
struct Gate {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<bool> open{false};
};

inline void gateKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    Gate* gate = reinterpret_cast<Gate*>(job->getParam(0));
    ++gate->started;
    while (!gate->open.load())
        std::this_thread::yield();
    ++gate->finished;
}

inline CJobManager* makeManager(int workersPerPool, int32_t entryCapacity = 256, int32_t poolSize = 64)
{
    const CJobQueueConfig configs[2] = {{workersPerPool, 0}, {workersPerPool, 1}};
    return new CJobManager(configs, entryCapacity, poolSize);
}

} // namespace jobtest
