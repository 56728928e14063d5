// The fielding side's whole step (step_world.h) on a ground ball: the
// stages in order choose every player's and umpire's controller from the
// knowledge, and the step gives the same bytes on 1, 2 and 4 workers as on
// this thread.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/step_world.h"
#include "tests/support/spawn_self.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fieldingtest::StepStage;
using fieldingtest::StepWorld;

constexpr int32_t kStepCount = 40;

// The step's records on this thread: every job owned here.
struct InlineStep {
    std::unique_ptr<StepWorld> world;
    std::vector<std::unique_ptr<CJob>> owned;
    std::vector<StepStage> stages;

    explicit InlineStep(float speed = 12.0f, float wide = 0.0f, bool driven = false)
        : world(std::make_unique<StepWorld>(speed, wide, driven))
    {
        paJobType::registerAll();
        stages = world->buildStages([this] {
            owned.push_back(std::make_unique<CJob>());
            owned.back()->reset();
            return owned.back().get();
        });
    }
    void run(int32_t s)
    {
        world->step(s);
        world->beforeBall();
        for (StepStage& stage : stages) {
            for (CJob* job : stage.jobs)
                fieldingtest::runStepJobInline(job);
            if (stage.glue)
                stage.glue();
        }
    }
};

std::vector<uint8_t> stepBytesOnWorkers(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 256, 256);
    paJobType::registerAll();
    auto world = std::make_unique<StepWorld>(12.0f, 0.0f, true);
    std::vector<CJob*> made;
    std::vector<StepStage> stages = world->buildStages([&] {
        made.push_back(manager.createJob());
        return made.back();
    });
    std::vector<uint8_t> bytes;
    CJobQueue* queue = manager.getDefaultJobQueue(0);
    for (int32_t s = 0; s < kStepCount; ++s) {
        world->step(s);
        world->beforeBall();
        for (StepStage& stage : stages) {
            for (size_t i = 0; i < stage.jobs.size(); ++i)
                queue->pushJob(stage.jobs[i], int32_t(i % 4));
            for (CJob* job : stage.jobs)
                if (!tvtest::waitUntil([&] { return job->getState() == CJob::kDone; })) {
                    ADD_FAILURE() << "a job never ran";
                    return bytes;
                }
            if (stage.glue)
                stage.glue();
        }
        world->appendStep(&bytes);
    }
    for (CJob* job : made)
        manager.deleteJob(job);
    return bytes;
}

// Every player's and umpire's choice at the step just run; counts the
// primary fielder's gathers and chases.
void expectStepChoices(StepWorld& w, int32_t s, int32_t* gathers, int32_t* chases)
{
    const uint8_t primary = w.selected.primaryFielder;
    ASSERT_LT(primary, StepWorld::kFielders) << "step " << s << ": the side has a primary fielder";
    const bool offered = w.masks.find(primary)->test(CPlayerFlowchart::conditionBit("hasAutoGatherResult"));
    EXPECT_EQ(w.choiceOf(primary), offered ? "Gather" : "Chase") << "step " << s;
    (offered ? *gathers : *chases) += 1;
    const CFielderSelectionKnowledge& roles = w.selected;
    for (int32_t i = 0; i < w.fielders.count; ++i) {
        const uint8_t id = w.fielders.ids[i];
        if (id == primary)
            continue;
        const bool guard = id == roles.strikerEndStumpGuard || id == roles.nonStrikerEndStumpGuard;
        const bool backup = id == roles.backupFielder || id == roles.strikerEndStumpBackup ||
                            id == roles.nonStrikerEndStumpBackup;
        EXPECT_EQ(w.choiceOf(id), guard ? "Guard" : backup ? "Backup" : "Watch") << "step " << s << ", fielder "
                                                                                  << int(id);
    }
    EXPECT_EQ(w.choiceOf(40), "Bat");
    EXPECT_EQ(w.choiceOf(41), "Bat");
    EXPECT_EQ(w.choiceOf(StepWorld::kUmpires[0]), "SquareLeg");
    EXPECT_EQ(w.choiceOf(StepWorld::kUmpires[1]), "BowlersEnd");
}

// A slow ball straight at fielder 2 offers him a gather; a fast one wide of
// him offers none, and he chases. The others guard, back up or watch as
// the selection says, the batters bat and each umpire takes his end.
TEST(FieldingStep, AGroundBallChoosesEveryPlayersController)
{
    struct Ball {
        float speed, wide;
        bool gathered;
    };
    for (const Ball ball : {Ball{12.0f, 0.0f, true}, Ball{25.0f, 6.0f, false}}) {
        InlineStep step(ball.speed, ball.wide);
        int32_t gathers = 0;
        int32_t chases = 0;
        for (int32_t s = 0; s < kStepCount; ++s) {
            step.run(s);
            expectStepChoices(*step.world, s, &gathers, &chases);
        }
        EXPECT_EQ(ball.gathered ? gathers : chases, kStepCount) << "a ball at " << ball.speed << " m/s";
        if (ball.gathered)
            EXPECT_EQ(step.world->selected.primaryFielder, StepWorld::kPrimary) << "the ball runs to fielder 2";
        const CFielderSelectionKnowledge& roles = step.world->selected;
        EXPECT_NE(roles.strikerEndStumpGuard, 128) << "someone guards the striker's stumps";
        EXPECT_NE(roles.backupFielder, 128) << "someone backs up";
    }
}

class FieldingStepWorkers : public ::testing::TestWithParam<int32_t> {};

// The driven ball, which some fielders could stop by a reflex.
TEST_P(FieldingStepWorkers, EveryStepTheSameBytesAsOnThisThread)
{
    InlineStep step(12.0f, 0.0f, true);
    std::vector<uint8_t> expected;
    for (int32_t s = 0; s < kStepCount; ++s) {
        step.run(s);
        step.world->appendStep(&expected);
    }
    const std::vector<uint8_t> threaded = stepBytesOnWorkers(GetParam());
    ASSERT_EQ(threaded.size(), expected.size());
    EXPECT_TRUE(threaded == expected) << "the step differs on " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, FieldingStepWorkers, ::testing::Values(1, 2, 4));

// Each step's bytes as a 64-bit FNV-1a hash in hex, a line a step.
std::vector<std::string> stepDigests(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> lines;
    const size_t per = bytes.size() / kStepCount;
    for (size_t s = 0; per && s < kStepCount; ++s) {
        uint64_t h = 14695981039346656037ull;
        for (size_t i = s * per; i < (s + 1) * per; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
        char text[17];
        snprintf(text, sizeof text, "%016" PRIx64, h);
        lines.push_back(text);
    }
    return lines;
}

// The step on this thread in one process and on 4 workers in another (this
// program again, twice): every step's digest agrees. Both run apart from
// this process, since the records hold permanent name ids, which follow the
// order in which a process first meets the names.
TEST(FieldingStepDeterminism, TwoProcessesAgreeOnThisThreadAndOnFourWorkers)
{
    tvtest::TempDir dir("tv_fielding_step");
    std::vector<std::string> lines[2];
    pid_t children[2] = {-1, -1};
    for (int32_t c = 0; c < 2; ++c) {
        const std::string workers = c == 0 ? "0" : "4";
        children[c] = tvtest::spawnSelf("FieldingStepDeterminism.DISABLED_WritesItsDigests", "TV_FIELDING_STEP_",
                                        {"TV_FIELDING_STEP_DIGESTS=" + dir / ("digests" + workers + ".txt"),
                                         "TV_FIELDING_STEP_WORKERS=" + workers},
                                        dir / ("child" + workers + ".log"));
        ASSERT_GT(children[c], 0) << "a second process did not start";
    }
    for (int32_t c = 0; c < 2; ++c) {
        const std::string workers = c == 0 ? "0" : "4";
        int status = 0;
        ASSERT_TRUE(tvtest::waitChild(children[c], status)) << "the process on " << workers << " workers did not end";
        std::ifstream childLog(dir / ("child" + workers + ".log"));
        std::stringstream childText;
        childText << childLog.rdbuf();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process failed:\n" << childText.str();
        std::ifstream file(dir / ("digests" + workers + ".txt"));
        for (std::string line; std::getline(file, line);)
            lines[c].push_back(line);
    }
    EXPECT_EQ(lines[0].size(), size_t(kStepCount));
    EXPECT_TRUE(lines[0] == lines[1]) << "the processes' steps differ";
}

// Run only by the test above, in processes of its own: on this thread for 0
// workers.
TEST(FieldingStepDeterminism, DISABLED_WritesItsDigests)
{
    const char* out = std::getenv("TV_FIELDING_STEP_DIGESTS");
    const char* workers = std::getenv("TV_FIELDING_STEP_WORKERS");
    if (!out || !workers)
        GTEST_SKIP() << "run by the determinism test";
    std::vector<uint8_t> bytes;
    if (atoi(workers) > 0) {
        bytes = stepBytesOnWorkers(atoi(workers));
    } else {
        InlineStep step(12.0f, 0.0f, true);
        for (int32_t s = 0; s < kStepCount; ++s) {
            step.run(s);
            step.world->appendStep(&bytes);
        }
    }
    std::ofstream file(out);
    for (const std::string& digest : stepDigests(bytes))
        file << digest << "\n";
}

} // namespace
