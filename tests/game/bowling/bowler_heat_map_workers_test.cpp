/*
 * Runs the heat-map kernel over all 36 grid spaces, once in order by direct calls and once as a
 * pushed job list with 1, 2 and 4 workers, and compares the two output records byte for byte. Both
 * runs start from freshly built HeatMapInputs, so only the scheduling differs between them.
 */
#include "engine/core/jobs/paJobManager.h"
#include "game/bowling/paBowlerHeatMapJob.h"
#include "tests/game/bowling/heat_map_inputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using bowltest::HeatMapInputs;

// The 36 jobs as scripts push them: one list, each job's grid space as its
// parameter word, one shared output; waited for through a notify job.
void runAsJobList(HeatMapInputs& inputs, int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    std::unique_ptr<CJobManager> manager(new CJobManager(configs, 256, 64));
    CJobList* list = manager->createJobList(CBowlingKnowledge::kGridSpaces, "heat map");
    std::vector<CJobBuffer> in = inputs.inputs();
    for (int32_t g = 0; g < CBowlingKnowledge::kGridSpaces; ++g) {
        CJob* job = list->getJob(g);
        job->setTypeWithParam(&g_bowlerHeatMapJobType, g);
        for (const CJobBuffer& buffer : in)
            ASSERT_GE(job->addInput(buffer.data, buffer.size), 0);
        job->addOutput(&inputs.out, int32_t(sizeof(CBowlingKnowledge)));
    }
    CJobQueue* queue = manager->getDefaultJobQueue(0);
    queue->pushJobList(list, 1);
    // Bit 1 of the mask matches the tag 1 that the list was pushed with, so the notify job comes
    // after all 36 kernels; the caller may read inputs.out only once that has happened.
    queue->pushSyncMask(1u << 1);
    manager->deleteJob(queue->pushNotifyJob(1));
    EXPECT_EQ(manager->deleteJobList(list), CBowlingKnowledge::kGridSpaces);
}

TEST(BowlerHeatMapWorkers, AnyWorkerCountGivesTheSerialBytes)
{
    HeatMapInputs serial;
    serial.runSerial();
    for (int32_t workers : {1, 2, 4}) {
        HeatMapInputs parallel;
        runAsJobList(parallel, workers);
        EXPECT_EQ(memcmp(&parallel.out, &serial.out, sizeof(CBowlingKnowledge)), 0) << workers << " workers";
    }
}

} // namespace
