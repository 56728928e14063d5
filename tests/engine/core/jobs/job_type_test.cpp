#include "engine/core/jobs/paJob.h"

#include <gtest/gtest.h>

namespace {

void kernelA(CJob*, CJobBuffer*, int32_t, CJobBuffer*, int32_t) {}
void kernelB(CJob*, CJobBuffer*, int32_t, CJobBuffer*, int32_t) {}
void kernelC(CJob*, CJobBuffer*, int32_t, CJobBuffer*, int32_t) {}

// Registered in this order during static initialisation.
paJobType g_first(&kernelA, "testTwice_job_");
paJobType g_second(&kernelB, "testTwice_job_");
paJobType g_single(&kernelC, "testSingle_job_");

TEST(JobType, FoundByNameAfterRegistration)
{
    paJobType::registerAll();
    const paJobType* single = paJobType::find("testSingle_job_");
    ASSERT_EQ(single, &g_single);
    EXPECT_EQ(single->entry, &kernelC);
    // The engine's own kernel is there too.
    const paJobType* raise = paJobType::find("paJobRaiseSignal_job_");
    ASSERT_NE(raise, nullptr);
    EXPECT_STREQ(raise->name, "paJobRaiseSignal_job_");
    // Names are whole and case-sensitive.
    EXPECT_EQ(paJobType::find("testSingle_job"), nullptr);
    EXPECT_EQ(paJobType::find("TESTSINGLE_JOB_"), nullptr);
    EXPECT_EQ(paJobType::find("neverRegistered_job_"), nullptr);
    EXPECT_EQ(paJobType::find(""), nullptr);
}

TEST(JobType, NameRegisteredTwiceKeepsTheLaterType)
{
    paJobType::registerAll();
    EXPECT_EQ(paJobType::find("testTwice_job_"), &g_second);
    // Building again changes nothing.
    paJobType::registerAll();
    EXPECT_EQ(paJobType::find("testTwice_job_"), &g_second);
    EXPECT_EQ(paJobType::find("testSingle_job_"), &g_single);
}

// A bound job runs the type's kernel: the raise-signal kernel clears the word
// that its output points at only when parameter 0 is positive.
TEST(JobType, RaiseSignalKernelClearsItsWordOnlyWhenAsked)
{
    paJobType::registerAll();
    const paJobType* raise = paJobType::find("paJobRaiseSignal_job_");
    ASSERT_NE(raise, nullptr);
    struct Case {
        paJobWord param;
        int32_t expected;
    };
    for (Case c : {Case{1, 0}, Case{5, 0}, Case{0, 1}, Case{-1, 1}}) {
        SCOPED_TRACE(c.param);
        int32_t word = 1;
        CJob job;
        job.reset();
        job.setTypeWithParam(raise, c.param);
        ASSERT_EQ(job.addOutput(&word, 4), 0);
        job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount);
        EXPECT_EQ(word, c.expected);
    }
}

} // namespace
