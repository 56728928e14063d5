/*
 * These tests check a single job record on its own, with no manager, queue or worker. They cover
 * how inputs and outputs are counted and refused, how parameter words are set and read, what a
 * reset clears, and when a wait on the job's state returns. Each test starts from a freshly reset
 * job and reads the record's public fields after the calls. Refused buffers come back as -1, while
 * a bad parameter index or count ends the process, so the last test needs child processes.
 */
#include "engine/core/jobs/paJob.h"
#include "platform/sys/atomic.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Never run here: the tests only compare its address with the job's entry.
void noKernel(CJob*, CJobBuffer*, int32_t, CJobBuffer*, int32_t) {}
paJobType g_recordTestType(&noKernel, "testRecord_job_");

CJob makeResetJob()
{
    CJob job;
    job.reset();
    return job;
}

// ceil(p / 16384) with p the size padded up to a multiple of 16.
TEST(JobRecord, InputBlockCounting)
{
    struct Case {
        int32_t size;
        int32_t blocks;
    };
    // The sizes sit on both sides of each step. For example, 16385 pads to 16400 and needs 2
    // blocks, and 524289 pads to 524304 and needs 33, one more than a job can hold.
    const Case cases[] = {
        {0, 0},     {1, 1},         {16, 1},        {16368, 1},     {16369, 1}, // pads to 16384
        {16384, 1}, {16385, 2},     {32768, 2},     {32769, 3},     {524288, 32},
        {524289, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(CJob::countInputBlocks(c.size), c.blocks);
        CJob job = makeResetJob();
        // The count itself has no upper limit; only adding the input applies it, so the oversized
        // case must be counted as 33 and still be refused.
        if (c.blocks <= CJob::kMaxInputBlocks) {
            EXPECT_EQ(job.addInput(nullptr, c.size), 0);
            EXPECT_EQ(job.inputBlocks, c.blocks);
        } else {
            EXPECT_EQ(job.addInput(nullptr, c.size), -1);
            EXPECT_EQ(job.inputBlocks, 0);
        }
    }
}

// Each step adds one input and expects its index or -1; a refused input
// leaves the job as it was.
TEST(JobRecord, InputLimitsReturnMinusOneAndChangeNothing)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> steps; // {size, expected result}
    };
    // In the second case 16385 bytes take 2 blocks and the next input takes 30, which makes 32.
    // One more byte would need a 33rd block, but an empty input needs none and still gets index 2.
    std::vector<Case> cases = {
        {"one input of 512 KB fills the budget", {{524288, 0}, {1, -1}, {16, -1}, {0, 1}}},
        {"2 + 30 blocks fill it", {{16385, 0}, {30 * 16384, 1}, {1, -1}, {0, 2}}},
        {"negative size", {{-16, -1}, {16, 0}}},
    };
    Case thirtyTwo{"thirty-two inputs of 16 KB", {}};
    for (int i = 0; i < 32; ++i)
        thirtyTwo.steps.push_back({16384, i});
    thirtyTwo.steps.push_back({1, -1});
    thirtyTwo.steps.push_back({16384, -1});
    cases.push_back(thirtyTwo);
    // Slots run out separately from blocks: 32 empty inputs use no block at all, yet the 33rd is
    // refused.
    Case slots{"empty inputs use up the 32 slots", {}};
    for (int i = 0; i < 32; ++i)
        slots.steps.push_back({0, i});
    slots.steps.push_back({0, -1});
    cases.push_back(slots);

    // Only its address matters; the sizes claimed for it go far beyond one int, so nothing may
    // read through the pointer.
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJob job = makeResetJob();
        int step = 0;
        for (auto [size, expected] : c.steps) {
            SCOPED_TRACE(step++);
            const uint8_t countBefore = job.inputCount;
            const uint8_t blocksBefore = job.inputBlocks;
            // Stops the test on a mismatch, because the checks below use the expected result as an
            // index.
            ASSERT_EQ(job.addInput(&marker, size), expected);
            if (expected < 0) {
                EXPECT_EQ(job.inputCount, countBefore);
                EXPECT_EQ(job.inputBlocks, blocksBefore);
            } else {
                EXPECT_EQ(job.inputCount, expected + 1);
                EXPECT_EQ(job.inputs[expected].size, size);
                EXPECT_EQ(job.inputs[expected].data, &marker);
            }
        }
    }
}

TEST(JobRecord, FifthOutputReturnsMinusOne)
{
    CJob job = makeResetJob();
    int data[5];
    // Sizes run 4, 8, 12, 16, so a refused fifth output of size 4 would show if it overwrote the
    // last slot.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(job.addOutput(&data[i], 4 * (i + 1)), i);
    EXPECT_EQ(job.addOutput(&data[4], 4), -1);
    EXPECT_EQ(job.outputCount, 4);
    EXPECT_EQ(job.outputs[3].data, &data[3]);
    EXPECT_EQ(job.outputs[3].size, 16);
}

TEST(JobRecord, ReservedBuffersAreFilledLater)
{
    CJob job = makeResetJob();
    int a = 0, b = 0;
    EXPECT_EQ(job.reserveInput(100), 0);
    EXPECT_EQ(job.inputs[0].data, nullptr);
    EXPECT_EQ(job.setInput(0, &a), &a);
    EXPECT_EQ(job.inputs[0].data, &a);
    EXPECT_EQ(job.inputs[0].size, 100);
    EXPECT_EQ(job.reserveOutput(8), 0);
    EXPECT_EQ(job.outputs[0].data, nullptr);
    // Outputs are filled through the field itself, which leaves the count and the reserved size
    // alone.
    job.outputs[0].data = &b;
    EXPECT_EQ(job.outputCount, 1);
}

TEST(JobRecord, ResetClearsEverythingAndTypingSetsParameters)
{
    CJob job = makeResetJob();
    int x = 0;
    job.setTypeWith3Params(&g_recordTestType, 7, reinterpret_cast<paJobWord>(&x), -3);
    job.addInput(&x, 4);
    job.addOutput(&x, 4);
    // Set by hand, as no worker runs the job, so that the reset below has a state to clear.
    job.state = CJob::kDone;
    EXPECT_EQ(job.entry, &noKernel);
    EXPECT_STREQ(job.name, "testRecord_job_");
    EXPECT_EQ(job.paramCount, 3);
    EXPECT_EQ(job.getParam(0), 7);
    EXPECT_EQ(reinterpret_cast<int*>(job.getParam(1)), &x); // a whole pointer fits in a word
    EXPECT_EQ(job.getParam(2), -3);

    // Setting the type again drops the count to 0, so the next added words land at index 0 and 1.
    job.setType(&g_recordTestType);
    EXPECT_EQ(job.paramCount, 0);
    job.addParam(11);
    job.addParam(12);
    // Writing a word by index does not raise the count, which stays 2 although word 3 now holds
    // 99.
    job.setParam(3, 99);
    EXPECT_EQ(job.paramCount, 2);
    EXPECT_EQ(job.getParam(1), 12);
    EXPECT_EQ(job.getParam(3), 99);
    job.setTypeWithParam(&g_recordTestType, 5);
    EXPECT_EQ(job.paramCount, 1);
    EXPECT_EQ(job.getParam(0), 5);

    job.reset();
    EXPECT_EQ(job.state, CJob::kReset);
    EXPECT_EQ(job.entry, nullptr);
    EXPECT_EQ(job.name, nullptr);
    for (paJobWord p : job.params)
        EXPECT_EQ(p, 0);
    EXPECT_EQ(job.paramCount + job.inputCount + job.inputBlocks + job.outputCount, 0);
    EXPECT_EQ(job.inputs[0].data, nullptr);
    EXPECT_EQ(job.outputs[0].size, 0);
}

// A waiter on another thread: it reports when waitJob has returned.
struct Waiter {
    explicit Waiter(const CJob& job) : thread([this, &job] { job.waitJob(); returned = true; }) {}
    // Blocks until the wait returns. The waiter is declared after its job, so it is destroyed
    // first and the thread never outlives the record it reads.
    ~Waiter() { thread.join(); }
    // Must stay above the thread: members are initialised in declaration order, and the thread may
    // write this flag as soon as it starts.
    std::atomic<bool> returned{false};
    std::thread thread;
};

TEST(JobRecord, WaitReturnsAtOnceUnlessInFlight)
{
    for (CJob::State state : {CJob::kReset, CJob::kDone}) {
        SCOPED_TRACE(state);
        CJob job = makeResetJob();
        job.state = state;
        Waiter waiter(job);
        EXPECT_TRUE(tvtest::waitUntil([&] { return waiter.returned.load(); })) << "waited on a job not in flight";
        EXPECT_EQ(job.getState(), state);
    }
    CJob job = makeResetJob();
    job.state = CJob::kInFlight;
    Waiter waiter(job);
    EXPECT_TRUE(tvtest::holdsFor([&] { return !waiter.returned.load(); }, std::chrono::milliseconds(10)))
        << "returned while the job was in flight";
    // Atomic because the waiting thread may be reading the state now; the plain assignment above
    // came before that thread existed.
    plat::atomicStore(&job.state, int32_t(CJob::kDone));
    EXPECT_TRUE(tvtest::waitUntil([&] { return waiter.returned.load(); })) << "did not see the job finish";
}

TEST(JobRecordDeathTest, ParameterWordsBeyondFourStop)
{
    // This style runs the test afresh in a child process for each check, so the parent's job keeps
    // its four words throughout.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CJob job = makeResetJob();
    job.setType(&g_recordTestType);
    for (int i = 0; i < 4; ++i)
        job.addParam(i);
    EXPECT_EXIT(job.addParam(4), ::testing::ExitedWithCode(1), "fifth parameter");
    EXPECT_EXIT(job.setParam(4, 0), ::testing::ExitedWithCode(1), "out of range");
    EXPECT_EXIT(job.getParam(-1), ::testing::ExitedWithCode(1), "out of range");
    const paJobWord five[5] = {};
    EXPECT_EXIT(job.setTypeWithParams(&g_recordTestType, five, 5), ::testing::ExitedWithCode(1), "parameter words");
}

} // namespace
