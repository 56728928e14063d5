// The ball's two jobs over 120 steps of the fixture's drive, run through the
// job system on 1, 2 and 4 workers: every step's records are the same bytes
// as the kernels called one after another on this thread. A buffer of the
// wrong shape pushed natively stops the program before any output changes.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "game/fielding/ball/paBallKnowledgeJob.h"
#include "game/fielding/ball/paBallStumpKnowledgeJob.h"
#include "tests/game/fielding/fielding_fixture.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace fieldingtest;

constexpr int kBallJobSteps = 120;

// One step's records, varied from step to step.
struct BallJobsStep : BallJobRecords {
    BallJobsStep(int step, const Drive& drive)
    {
        const double s = kDriveSpan * double(step) / double(kBallJobSteps);
        at(drive, s);
        clock.dt = float(kDriveSpan / kBallJobSteps);
        if (step % 17 == 5)
            ball.disposalId = CGuid(); // held now and then
        ball.stumpTarget.present = step % 3 == 0 ? 1 : 0;
        ball.stumpTarget.value = 1 + step % 2;
        rules.set("strikerEnd", CRuleValue::number(step % 4 == 0 ? -1 : 1));
        rings.isValid = step % 5 != 0 ? 1 : 0;
        stumps.addReturnTimes(clock.time, Time{clock.time.microseconds + 900000},
                              Time{clock.time.microseconds + 1200000});
    }
};

void bindBallJobs(BallJobsStep& s, const DriveRings& rings, CJob* pathJob, CJob* stumpJob, bool inPlace)
{
    s.bind(*rings.highRes, *rings.lowRes, pathJob, stumpJob, inPlace);
}

std::vector<std::unique_ptr<BallJobsStep>> makeBallJobSteps()
{
    const Drive drive = makeDrive();
    std::vector<std::unique_ptr<BallJobsStep>> steps;
    for (int i = 0; i < kBallJobSteps; ++i)
        steps.push_back(std::make_unique<BallJobsStep>(i, drive));
    return steps;
}

class BallJobsWorkers : public ::testing::TestWithParam<int> {};

TEST_P(BallJobsWorkers, EveryStepTheSameBytesAsOnThisThread)
{
    const DriveRings rings = makeDriveRings();
    std::vector<std::unique_ptr<BallJobsStep>> expected = makeBallJobSteps();
    for (int i = 0; i < kBallJobSteps; ++i) {
        CJob pathJob, stumpJob;
        pathJob.reset();
        stumpJob.reset();
        bindBallJobs(*expected[size_t(i)], rings, &pathJob, &stumpJob, i % 2 == 0);
        ballKnowledgeKernel(&pathJob, pathJob.inputs, pathJob.inputCount, pathJob.outputs, pathJob.outputCount);
        ballStumpKnowledgeKernel(&stumpJob, stumpJob.inputs, stumpJob.inputCount, stumpJob.outputs,
                                 stumpJob.outputCount);
    }

    const CJobQueueConfig configs[2] = {{GetParam(), 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    paJobType::registerAll();
    ASSERT_EQ(paJobType::find(kBallKnowledgeJobName), &g_ballKnowledgeJobType);
    ASSERT_EQ(paJobType::find(kBallStumpKnowledgeJobName), &g_ballStumpKnowledgeJobType);
    std::vector<std::unique_ptr<BallJobsStep>> threaded = makeBallJobSteps();
    std::vector<CJob*> jobs;
    for (int i = 0; i < kBallJobSteps; ++i) {
        CJob* pathJob = manager.createJob();
        CJob* stumpJob = manager.createJob();
        bindBallJobs(*threaded[size_t(i)], rings, pathJob, stumpJob, i % 2 == 0);
        manager.getDefaultJobQueue(0)->pushJob(pathJob, i % 4);
        manager.getDefaultJobQueue(0)->pushJob(stumpJob, i % 4);
        jobs.push_back(pathJob);
        jobs.push_back(stumpJob);
    }
    for (CJob* job : jobs) {
        ASSERT_TRUE(tvtest::waitUntil([&] { return job->getState() == CJob::kDone; })) << "a job never ran";
        manager.deleteJob(job);
    }
    int sampled = 0;
    for (int i = 0; i < kBallJobSteps; ++i) {
        const BallJobsStep& a = *expected[size_t(i)];
        const BallJobsStep& b = *threaded[size_t(i)];
        EXPECT_EQ(memcmp(&a.path, &b.path, sizeof a.path), 0) << "path of step " << i;
        EXPECT_EQ(memcmp(&a.stumps, &b.stumps, sizeof a.stumps), 0) << "stumps of step " << i;
        sampled += a.path.count > 1 ? 1 : 0;
    }
    EXPECT_GT(sampled, kBallJobSteps / 2) << "most steps should sample the drive";
}

INSTANTIATE_TEST_SUITE_P(Workers, BallJobsWorkers, ::testing::Values(1, 2, 4));

// A native push of a job the kernel refuses stops the program, naming the
// argument, before the output changes.
TEST(BallJobsDeathTest, ANativePushOfABadShapeStops)
{
    const DriveRings rings = makeDriveRings();
    BallJobsStep s(10, makeDrive());
    CJob pathJob, stumpJob;
    pathJob.reset();
    stumpJob.reset();
    bindBallJobs(s, rings, &pathJob, &stumpJob, true);
    pathJob.inputs[8].size = 1024;
    EXPECT_DEATH(ballKnowledgeKernel(&pathJob, pathJob.inputs, pathJob.inputCount, pathJob.outputs, 1),
                 "paBallKnowledge_job_: the physics state has 1024 bytes where its fetch size is 1312");
    stumpJob.inputs[1].size = 8;
    EXPECT_DEATH(ballStumpKnowledgeKernel(&stumpJob, stumpJob.inputs, stumpJob.inputCount, stumpJob.outputs, 1),
                 "paBallStumpKnowledge_job_: the step clock has 8 bytes where its fetch size is 16");
}

// A ring whose header no longer gives its buffer's size (what a script can
// change after its push) makes the kernels write nothing.
TEST(BallJobsKernels, ARingWithABadHeaderWritesNothing)
{
    const DriveRings rings = makeDriveRings();
    BallJobsStep s(30, makeDrive());
    const BallJobsStep before = s;
    CJob pathJob, stumpJob;
    pathJob.reset();
    stumpJob.reset();
    bindBallJobs(s, rings, &pathJob, &stumpJob, false);
    // A copy of the ring that states a capacity of 3.
    std::vector<unsigned char> bytes(size_t(rings.highRes->getFetchSize()) + 16);
    void* fake = bytes.data() + (16 - reinterpret_cast<uintptr_t>(bytes.data()) % 16) % 16;
    memcpy(fake, rings.highRes.get(), size_t(rings.highRes->getFetchSize()));
    const int32_t three = 3;
    memcpy(fake, &three, sizeof three);
    pathJob.inputs[6].data = fake;
    stumpJob.inputs[5].data = fake;
    ballKnowledgeKernel(&pathJob, pathJob.inputs, pathJob.inputCount, pathJob.outputs, 1);
    ballStumpKnowledgeKernel(&stumpJob, stumpJob.inputs, stumpJob.inputCount, stumpJob.outputs, 1);
    EXPECT_EQ(memcmp(&s.path, &before.path, sizeof s.path), 0);
    EXPECT_EQ(memcmp(&s.stumps, &before.stumps, sizeof s.stumps), 0);
}

} // namespace
