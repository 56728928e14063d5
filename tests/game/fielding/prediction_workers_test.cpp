// The fielder ball prediction of eight strikes, one job each writing its own
// strike of one record, run through the job system on 1, 2 and 4 workers:
// the record is the same bytes as the kernels called on this thread.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/prediction_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Computes the same eight predictions twice and compares the whole batting record byte for byte.
// Both sides start from a freshly built PredictionRun, so the inputs match and a difference comes
// from how the kernels were run. One side calls the kernel strike by strike on the calling thread,
// the other binds one job per strike and hands the batch to a job manager. The jobs hold raw
// pointers into the run, so it has to live until the batch has finished.
constexpr int32_t kPredictionStrikes = 8;

// Eight drives cut at different lengths, fielders near some of them.
struct PredictionRun {
    fieldingtest::PredictionWorld w;
    std::vector<Ring> rings;

    PredictionRun()
    {
        w.ring = fieldingtest::drivePart(2.5);
        w.addStrikes(kPredictionStrikes);
        // Strike 0 gets 40 samples over 0.6 s and strike 7 gets 96 over 2.35 s, within the 256
        // each ring is created with.
        for (int32_t i = 0; i < kPredictionStrikes; ++i)
            rings.push_back(fieldingtest::drivePart(0.6 + 0.25 * i, 40 + 8 * i));
        const fieldingtest::Drive d = fieldingtest::makeDrive();
        for (int32_t n = 0; n < 6; ++n) {
            const vec3 p = fieldingtest::drivePosition(d, 0.4 + 0.3 * n);
            // Fielder 3 stands exactly on the drive, at 1.3 s; the others are up to 4 m aside and
            // 3 m short to 2 m beyond.
            w.place(uint8_t(n), vec2(p.x + float(n % 3) * 2.0f, p.z - 3.0f + float(n)));
        }
    }
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out(sizeof(CBattingKnowledge));
        memcpy(out.data(), w.batting.get(), sizeof(CBattingKnowledge));
        return out;
    }
};

std::vector<uint8_t> predictionInline()
{
    PredictionRun r;
    for (int32_t i = 0; i < kPredictionStrikes; ++i)
        fieldingtest::runCapabilityKernel(g_fielderBallPredictionJobType, [&](CJob* job) {
            r.w.bind(job, i, nullptr, CBattingKnowledge::kFetchSize, r.rings[size_t(i)].get());
        });
    int32_t intercepted = 0;
    // Two records without an interception could also be equal, so this rules out a match that
    // proves nothing.
    for (int32_t i = 0; i < kPredictionStrikes; ++i)
        intercepted += r.w.batting->strikes.entries[i].timeUntilInterception < 8.0f ? 1 : 0;
    EXPECT_GT(intercepted, 1) << "fielders reach some strikes";
    return r.bytes();
}

std::vector<uint8_t> predictionOnWorkers(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    paJobType::registerAll();
    PredictionRun r;
    fieldingtest::FieldingJobBatch jobs{manager, {}};
    for (int32_t i = 0; i < kPredictionStrikes; ++i)
        r.w.bind(jobs.add(&g_fielderBallPredictionJobType), i, nullptr, CBattingKnowledge::kFetchSize, r.rings[size_t(i)].get());
    // An empty result fails the size check in the test, so a failed batch cannot pass as a match.
    if (!jobs.run())
        return {};
    return r.bytes();
}

class PredictionWorkers : public ::testing::TestWithParam<int> {};

TEST_P(PredictionWorkers, TheSameBytesAsOnThisThread)
{
    const std::vector<uint8_t> expected = predictionInline();
    const std::vector<uint8_t> threaded = predictionOnWorkers(GetParam());
    ASSERT_EQ(expected.size(), threaded.size());
    EXPECT_TRUE(expected == threaded) << "the strikes differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, PredictionWorkers, ::testing::Values(1, 2, 4));

} // namespace
