#pragma once
// Helpers shared by the job system tests.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>

namespace jobtest {

using tvtest::waitUntil;

// A job that reports its start and then waits until the test opens it (a
// test that never does fails after the deadline, and the job ends).
struct Gate {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<bool> open{false};
};

inline void gateKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    Gate* gate = reinterpret_cast<Gate*>(job->getParam(0));
    ++gate->started;
    if (!waitUntil([&] { return gate->open.load(); }))
        ADD_FAILURE() << "a gate job was never opened";
    ++gate->finished;
}

inline CJobManager* makeManager(int workersPerPool, int32_t entryCapacity = 256, int32_t poolSize = 64)
{
    const CJobQueueConfig configs[2] = {{workersPerPool, 0}, {workersPerPool, 1}};
    return new CJobManager(configs, entryCapacity, poolSize);
}

} // namespace jobtest
