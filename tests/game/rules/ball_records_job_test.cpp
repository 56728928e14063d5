// The ball's fetch records as job kernels read them: byte copies at their
// fetch sizes, read by layout on worker threads, answer what the records
// answer when called directly, on 1, 2 and 4 workers.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/geometry/CRange.h"
#include "game/rules/umpiring/CAppealEntity.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/umpiring/detail/CLBWEntity.h"
#include "game/rules/format/CRuleDict.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The keys the knowledge jobs read.
const char* const kIdKeys[] = {"strikerId", "nonStrikerId", "bowlerId", "keeperId",
                               "outId",     "throwToId",    "fieldingSide", "rulesBallAuthority"};

struct Answers {
    uint8_t ids[8];
    uint8_t idFound[8];
    int32_t side;
    float strikerEnd;
    bool ballIsDead;
    bool fieldingActive;
    bool fowFound;
    CFallOfWicketInfo fow;
    bool hitting;
    bool inHeight;
    bool inLine;
    float predictedX;
    int32_t bufferSizes[3];
};

Answers answer(const CRuleDict& rules, const CAppealEntity& appeal, const CLBWEntity& lbw)
{
    Answers a;
    memset(&a, 0, sizeof a);
    for (int i = 0; i < 8; ++i)
        a.idFound[i] = rules.getId(kIdKeys[i], &a.ids[i]);
    rules.getInt("fieldingSide", &a.side);
    rules.getFloat("strikerEnd", &a.strikerEnd);
    a.ballIsDead = rules.getBool("ballIsDead");
    a.fieldingActive = rules.getBool("fieldingActive");
    a.fowFound = appeal.getFallOfWicketInfo(true, &a.fow);
    a.predictedX = lbw.getPredictedStumpHitPosition(&a.hitting).x;
    lbw.isInUmpiresCallArea(CRange(0.04f, 0.06f), CRange(0.0f, 0.1f), &a.inHeight, &a.inLine);
    return a;
}

// Inputs: the dictionary, the appeal entity and the LBW record, each a copy
// at its fetch size. Output: the answers.
void ballRecordsKernel(CJob*, CJobBuffer* inputs, int32_t, CJobBuffer* outputs, int32_t)
{
    Answers a = answer(*static_cast<const CRuleDict*>(inputs[0].data),
                       *static_cast<const CAppealEntity*>(inputs[1].data),
                       *static_cast<const CLBWEntity*>(inputs[2].data));
    for (int i = 0; i < 3; ++i)
        a.bufferSizes[i] = inputs[i].size;
    memcpy(outputs[0].data, &a, sizeof a);
}

paJobType g_ballRecordsJobType(&ballRecordsKernel, "testBallRecords_job_");

struct alignas(16) Block {
    unsigned char bytes[16];
};

// One ball's three records, and their copies in 16-byte aligned buffers of
// the fetch sizes, the tails zero.
struct Ball {
    CRuleDict rules;
    CAppealEntity appeal;
    CLBWEntity lbw;
    std::vector<Block> rulesCopy = std::vector<Block>(CRuleDict::kFetchSize / 16);
    std::vector<Block> appealCopy = std::vector<Block>(CAppealEntity::kFetchSize / 16);
    std::vector<Block> lbwCopy = std::vector<Block>(CLBWEntity::kFetchSize / 16);
    Answers out;

    explicit Ball(int n)
    {
        rules.set("strikerId", CRuleValue::number(n % 11));
        rules.set("bowlerId", CRuleValue::number(11 + n % 11));
        rules.set("keeperId", CRuleValue::number(n % 2 ? -1 : 20));
        rules.set("outId", CRuleValue::number(n % 3 ? 3.9 : 1e12));
        rules.set("fieldingSide", CRuleValue::number(1 + n % 2));
        rules.set("strikerEnd", CRuleValue::number(n % 2 ? -1.0 : 1.0));
        rules.set("ballIsDead", CRuleValue::boolean(n % 4 == 0));
        rules.set("fieldingActive", CRuleValue::number(0));
        for (int k = 0; k < n % 20; ++k)
            rules.set(("filler" + std::to_string(k)).c_str(), CRuleValue::nil());
        CFallOfWicketInfo caught;
        caught.outType = kDismissalCaught;
        caught.priority = uint8_t(n % 7);
        caught.initialDecisionOut = true;
        caught.outId = uint8_t(n);
        appeal.addFallOfWicketInfo(caught);
        CFallOfWicketInfo lbwInfo = caught;
        lbwInfo.outType = kDismissalLBW;
        lbwInfo.priority = 5;
        lbwInfo.appealRequired = true;
        appeal.addFallOfWicketInfo(lbwInfo);
        appeal.appealMade = n % 2 == 0;
        lbw.predictedStumpHitPositionWithCracks = vec3(0.01f * float(n % 13), -0.05f, 0);
        lbw.predictedStumpHitPositionWithoutCracks = vec3(0.5f, 0.05f, 0);
        lbw.physicsHittingStumpsWithCracks = n % 3 != 0;
        lbw.physicsHittingStumpsWithoutCracks = true;
        lbw.firstCollisionRecorded = n % 5 == 0;
        memcpy(rulesCopy.data(), &rules, sizeof rules);
        memcpy(appealCopy.data(), &appeal, sizeof appeal);
        memcpy(lbwCopy.data(), &lbw, sizeof lbw);
        memset(&out, 0xEE, sizeof out);
    }
    void bind(CJob* job)
    {
        job->addInput(rulesCopy.data(), CRuleDict::kFetchSize);
        job->addInput(appealCopy.data(), CAppealEntity::kFetchSize);
        job->addInput(lbwCopy.data(), CLBWEntity::kFetchSize);
        job->addOutput(&out, int32_t(sizeof out));
    }
};

class BallRecordsJob : public ::testing::TestWithParam<int> {};

TEST_P(BallRecordsJob, CopiesReadOnWorkersAnswerAsTheRecordsDo)
{
    const CJobQueueConfig configs[2] = {{GetParam(), 0}, {1, 1}};
    std::unique_ptr<CJobManager> manager(new CJobManager(configs, 128, 64));
    paJobType::registerAll();
    const paJobType* type = paJobType::find("testBallRecords_job_");
    ASSERT_NE(type, nullptr);
    constexpr int kBalls = 40;
    std::vector<std::unique_ptr<Ball>> balls;
    std::vector<CJob*> jobs;
    for (int n = 0; n < kBalls; ++n) {
        balls.push_back(std::make_unique<Ball>(n));
        CJob* job = manager->createJob();
        job->setType(type);
        balls.back()->bind(job);
        jobs.push_back(job);
        manager->getDefaultJobQueue(0)->pushJob(job, n % 4);
    }
    for (CJob* job : jobs) {
        ASSERT_TRUE(tvtest::waitUntil([&] { return job->getState() == CJob::kDone; })) << "a job never ran";
        manager->deleteJob(job);
    }
    for (int n = 0; n < kBalls; ++n) {
        const Ball& ball = *balls[n];
        Answers expected = answer(ball.rules, ball.appeal, ball.lbw);
        expected.bufferSizes[0] = 1552;
        expected.bufferSizes[1] = 240;
        expected.bufferSizes[2] = 96;
        EXPECT_EQ(memcmp(&ball.out, &expected, sizeof expected), 0) << "ball " << n;
    }
    // Spot checks of the direct answers the copies matched.
    const Answers first = answer(balls[0]->rules, balls[0]->appeal, balls[0]->lbw);
    EXPECT_EQ(first.ids[3], 20);
    EXPECT_EQ(first.ids[4], 128) << "beyond 32 bits is no id";
    EXPECT_EQ(first.idFound[1], 0);
    EXPECT_EQ(first.fow.outType, kDismissalLBW) << "appeal made: the higher priority";
    EXPECT_TRUE(first.fieldingActive) << "a number reads as a true flag";
}

INSTANTIATE_TEST_SUITE_P(Workers, BallRecordsJob, ::testing::Values(1, 2, 4));

} // namespace
