// The gather jobs on 1, 2 and 4 workers: the start-up unit jobs on queue 1
// and the per-step data, interception and selection jobs give the same bytes.
// And their checks: a narrowed input or a wrong count is refused.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/gather_world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gathertest::GatherWorld;

// Runs a complete start-up build for three scales and returns the finished records back to back.
// The bytes are copied while the service is still alive, since it owns the records.
std::vector<uint8_t> runGatherStartUp(int32_t workers)
{
    // Each pair is a worker count and a queue number. The unit jobs go to queue 1, so that is the
    // one whose workers vary, while queue 0 keeps a single worker.
    const CJobQueueConfig configs[2] = {{1, 0}, {workers, 1}};
    CJobManager manager(configs, 512, 256);
    CGatherService service(&manager);
    gathertest::fillLibrary(&service, gathertest::fixtureAnimations());
    const float scales[3] = {0.9f, 1.0f, 1.1f};
    service.beginCreateAnimUnitData(scales, 3, 0, nullptr, nullptr, 0);
    gathertest::SyntheticSampler none;
    // Update is polled until it reports that the build is complete; only then may end be called
    // and the records read.
    while (!service.updateCreateAnimUnitData(none)) {
    }
    service.endCreateAnimUnitData();
    std::vector<uint8_t> bytes;
    for (float s : scales)
        fieldingtest::appendBytes(&bytes, service.getAnimUnitData(s), CGatherUnitJobData::kFetchSize);
    return bytes;
}

// Runs three steps on one world, so what a step leaves in the fielders' records carries into the
// next. The data, interception and selection jobs run as separate batches, each finished before
// the next is bound, because a stage reads what the previous one wrote. Within a batch the two
// jobs work for different fielders, and that is where more workers could change the order.
std::vector<uint8_t> runGatherSteps(int32_t workers, int32_t* valid)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    auto w = std::make_unique<GatherWorld>();
    std::vector<uint8_t> bytes;
    const uint8_t fielders[2] = {GatherWorld::kPrimary, GatherWorld::kBackup};
    *valid = 0;
    for (int32_t s = 0; s < 3; ++s) {
        w->step(s);
        fieldingtest::FieldingJobBatch data{manager, {}};
        for (uint8_t id : fielders) {
            // The data job is addressed by position in the list of fielders, whereas the two later
            // jobs take the fielder's id.
            int32_t index = -1;
            EXPECT_TRUE(w->world.everyone.indexOf(id, &index));
            w->bindData(data.add(paJobType::find(kGatherDataJobName)), index);
        }
        EXPECT_TRUE(data.run());
        fieldingtest::FieldingJobBatch interception{manager, {}};
        for (uint8_t id : fielders)
            w->bindInterception(interception.add(paJobType::find(kGatherInterceptionJobName)), id);
        EXPECT_TRUE(interception.run());
        fieldingtest::FieldingJobBatch selection{manager, {}};
        for (uint8_t id : fielders)
            w->bindSelection(selection.add(paJobType::find(kGatherSelectionJobName)), id);
        EXPECT_TRUE(selection.run());
        for (uint8_t id : fielders) {
            const CPlayerGatherKnowledge* k = w->gathers.find(id);
            // Taken after every step, so a difference that a later step would overwrite is still
            // caught.
            fieldingtest::appendBytes(&bytes, k, CPlayerGatherKnowledge::kFetchSize);
            *valid += k->bestUnit != 0 ? 1 : 0;
        }
    }
    return bytes;
}

class GatherWorkers : public ::testing::TestWithParam<int32_t> {
protected:
    // The steps look their jobs up by name, which works only once the types are registered.
    void SetUp() override { paJobType::registerAll(); }
};

TEST_P(GatherWorkers, StartUpAndStepsGiveTheSameBytes)
{
    // The reference is a fresh run on one worker. For the parameter 1 this compares two equal
    // runs, which catches bytes that vary from run to run, such as unset padding.
    EXPECT_EQ(runGatherStartUp(GetParam()), runGatherStartUp(1));
    int32_t valid = 0;
    int32_t validAlone = 0;
    EXPECT_EQ(runGatherSteps(GetParam(), &valid), runGatherSteps(1, &validAlone));
    EXPECT_GT(valid, 0); // the primary fielder finds a gather
}

INSTANTIATE_TEST_SUITE_P(Workers, GatherWorkers, ::testing::Values(1, 2, 4));

// Each job bound soundly passes its check; an input narrowed by 16 bytes, or
// one input too few, is refused naming the job.
TEST(GatherJobChecks, NarrowedInputsAndWrongCountsAreRefused)
{
    paJobType::registerAll();
    auto w = std::make_unique<GatherWorld>();
    struct Stage {
        const char* name;
        void (*bind)(GatherWorld*, CJob*);
    };
    // The lambdas capture nothing, so they convert to plain function pointers. The 2 given to the
    // data job is a position in the list of fielders, not an id.
    const Stage stages[] = {
        {kGatherDataJobName, [](GatherWorld* g, CJob* j) { g->bindData(j, 2); }},
        {kGatherInterceptionJobName, [](GatherWorld* g, CJob* j) { g->bindInterception(j, GatherWorld::kPrimary); }},
        {kGatherSelectionJobName, [](GatherWorld* g, CJob* j) { g->bindSelection(j, GatherWorld::kPrimary); }},
    };
    for (const Stage& s : stages) {
        const paJobType* type = paJobType::find(s.name);
        ASSERT_TRUE(type && type->check) << s.name;
        CJob job;
        job.reset();
        job.setType(type);
        s.bind(w.get(), &job);
        paJobFault fault;
        // The sound job has to pass first; otherwise the refusals below could come from some other
        // mistake in the binding.
        EXPECT_TRUE(type->check(job, &fault)) << s.name << ": " << fault.text;
        for (int32_t i = 0; i < job.inputCount; ++i) {
            if (job.isPoolAliasInput(i))
                continue;
            // A fresh copy for each input keeps exactly one input wrong at a time.
            CJob narrowed = job;
            narrowed.inputs[i].size -= 16;
            paJobFault f;
            EXPECT_FALSE(type->check(narrowed, &f)) << s.name << " input " << i;
            EXPECT_NE(std::string(f.text).find(s.name), std::string::npos) << f.text;
        }
        CJob fewer = job;
        --fewer.inputCount;
        paJobFault f;
        EXPECT_FALSE(type->check(fewer, &f)) << s.name;
    }
    // The unit job: a list that is not whole animations, a units map of the
    // wrong size, and a library beyond its limits (contents).
    CGatherService service(nullptr);
    gathertest::fillLibrary(&service, gathertest::fixtureAnimations());
    auto data = std::make_unique<CGatherUnitJobData>();
    const paJobType& unitType = gatherUnitJobType();
    // Binds the unit job by hand with sizes the caller chooses. The record is both an input and
    // the output, and the library comes from a service without a job manager, which is used only
    // to hold the lists.
    auto bindUnit = [&](CJob* job, int32_t listBytes, int32_t mapBytes) {
        job->reset();
        job->setTypeWithParam(&unitType, 0);
        job->addInput(service.animations().getData(), listBytes);
        job->addInput(const_cast<CGatherUnitsMap*>(&service.units()), mapBytes);
        job->addInput(data.get(), CGatherUnitJobData::kFetchSize);
        job->addOutput(data.get(), CGatherUnitJobData::kFetchSize);
    };
    const int32_t whole = service.getAnimationCount() * int32_t(sizeof(CGatherAnimationJobData));
    CJob job;
    paJobFault fault;
    bindUnit(&job, whole, int32_t(sizeof(CGatherUnitsMap)));
    EXPECT_TRUE(unitType.check(job, &fault)) << fault.text;
    // Four bytes short cuts into the last animation, so the size is no longer a whole number of
    // them.
    bindUnit(&job, whole - 4, int32_t(sizeof(CGatherUnitsMap)));
    EXPECT_FALSE(unitType.check(job, &fault));
    bindUnit(&job, whole, int32_t(sizeof(CGatherUnitsMap)) - 16);
    EXPECT_FALSE(unitType.check(job, &fault));
    // The sizes are right again, so only the contents can be refused. This comes last because it
    // spoils the shared library.
    service.getAnimation(0)->animUName = gathertest::nameId("no such unit");
    bindUnit(&job, whole, int32_t(sizeof(CGatherUnitsMap)));
    paJobFault named;
    EXPECT_FALSE(unitType.check(job, &named));
    EXPECT_NE(std::string(named.text).find("names no unit"), std::string::npos) << named.text;
}

// Records can be taken by another thread after a caller counted them free:
// a build short of them starts nothing, and the same build runs once they
// are back.
TEST(GatherJobChecks, BuildShortOfJobRecordsStartsNothing)
{
    const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    CGatherService service(&manager);
    gathertest::fillLibrary(&service, gathertest::fixtureAnimations());
    std::vector<CJob*> held;
    // Drains the pool: tryCreateJob returns null once no record is left.
    while (CJob* job = manager.tryCreateJob())
        held.push_back(job);
    manager.deleteJob(held.back()); // one free, three needed
    held.pop_back();
    const float scales[3] = {0.9f, 1.0f, 1.1f};
    EXPECT_FALSE(service.beginCreateAnimUnitData(scales, 3, 0, nullptr, nullptr, 0));
    // The build may have taken the one free record before it found the others missing; it has to
    // give that one back.
    EXPECT_EQ(manager.getFreeJobCount(), 1) << "a record of the refused build kept";
    EXPECT_EQ(service.getAnimUnitData(0.9f), nullptr) << "the refused build kept a scale";
    for (CJob* job : held)
        manager.deleteJob(job);
    // The same service takes the same scales again, so the refusal left no half-begun build
    // behind.
    ASSERT_TRUE(service.beginCreateAnimUnitData(scales, 3, 0, nullptr, nullptr, 0));
    gathertest::SyntheticSampler none;
    while (!service.updateCreateAnimUnitData(none)) {
    }
    service.endCreateAnimUnitData();
    EXPECT_EQ(manager.getFreeJobCount(), manager.getPoolSize());
}

} // namespace
