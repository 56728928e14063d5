// The influence job over 20 steps, two maps of two matches each updated by
// its own job, on 1, 2 and 4 workers: the same bytes as on this thread
// (each worker blurs in its own scratch map). Then over six steps the shot
// angles of eight strikes judged each step on the maps the step left,
// likewise.
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paElementary.h"
#include "tests/game/fielding/shot_angle_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kInfluenceSteps = 20;
constexpr int32_t kShotAngleSteps = 6;
constexpr int32_t kInfluenceWorlds = 4;

using PlacingWorld = fieldingtest::ShotAngleWorld;

// Worlds of different map sizes with eleven fielders a side; each step the
// fielders move and the clock runs 0.1 s, so every other step updates; with
// strikes, eight open strikes from different origins each step.
struct PlacingRuns {
    bool strikes;
    std::vector<std::unique_ptr<PlacingWorld>> worlds;
    explicit PlacingRuns(bool withStrikes) : strikes(withStrikes)
    {
        for (int32_t i = 0; i < kInfluenceWorlds; ++i)
            worlds.push_back(std::make_unique<PlacingWorld>(32 + 16 * i, 1 + i % 3, 11));
    }
    void step(int32_t s)
    {
        for (auto& w : worlds) {
            w->flightStep(s);
            w->clock.time = Time::fromSeconds(0.3 + 0.1 * s);
            w->previousStrikes.strikes.clear();
            for (int32_t k = 0; strikes && k < 8; ++k) {
                const float a = 0.7f * float(k + s);
                w->strike(vec2(float(k) - 4.0f, float(s % 5)), vec2(paSin(a), paCos(a)), vec2(paCos(a), -paSin(a)));
            }
        }
    }
    // One job of the type a world on this thread, or all of them on the
    // manager's workers.
    template <class Bind>
    bool stage(CJobManager* manager, const paJobType& type, Bind bind)
    {
        if (!manager) {
            for (auto& w : worlds)
                fieldingtest::runCapabilityKernel(type, [&](CJob* job) { bind(*w, job); });
            return true;
        }
        fieldingtest::FieldingJobBatch jobs{*manager, {}};
        for (auto& w : worlds)
            bind(*w, jobs.add(&type));
        return jobs.run();
    }
};

// The maps after each step, and with strikes the strikes judged on them.
std::vector<uint8_t> placingBytes(int32_t workers, int32_t steps, bool strikes)
{
    std::unique_ptr<CJobManager> manager;
    if (workers > 0) {
        const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
        manager = std::make_unique<CJobManager>(configs, 512, 256);
        paJobType::registerAll();
    }
    PlacingRuns r(strikes);
    std::vector<uint8_t> bytes;
    for (int32_t s = 0; s < steps; ++s) {
        r.step(s);
        if (!r.stage(manager.get(), g_fielderInfluenceMapJobType, [](PlacingWorld& w, CJob* job) { w.bind(job); }))
            return {};
        for (auto& w : r.worlds) {
            const int32_t n = int32_t(w->previous->recordSize());
            fieldingtest::appendBytes(&bytes, w->out, n);
            memcpy(w->previous, w->out, size_t(n));
        }
        if (!strikes)
            continue;
        if (!r.stage(manager.get(), g_influenceMapShotAngleJobType, [](PlacingWorld& w, CJob* job) { w.bindStrikes(job); }))
            return {};
        for (auto& w : r.worlds)
            fieldingtest::appendBytes(&bytes, &w->strikes, CBattingKnowledge::kFetchSize);
    }
    return bytes;
}

class InfluenceWorkers : public ::testing::TestWithParam<int> {};

TEST_P(InfluenceWorkers, TheSameBytesAsOnThisThread)
{
    const std::vector<uint8_t> expected = placingBytes(0, kInfluenceSteps, false);
    const std::vector<uint8_t> threaded = placingBytes(GetParam(), kInfluenceSteps, false);
    ASSERT_EQ(expected.size(), threaded.size());
    EXPECT_TRUE(expected == threaded) << "the maps differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, InfluenceWorkers, ::testing::Values(1, 2, 4));

class ShotAngleWorkers : public ::testing::TestWithParam<int> {};

TEST_P(ShotAngleWorkers, TheSameBytesAsOnThisThread)
{
    const std::vector<uint8_t> expected = placingBytes(0, kShotAngleSteps, true);
    const std::vector<uint8_t> threaded = placingBytes(GetParam(), kShotAngleSteps, true);
    ASSERT_EQ(expected.size(), threaded.size());
    EXPECT_TRUE(expected == threaded) << "the maps or strikes differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, ShotAngleWorkers, ::testing::Values(1, 2, 4));

} // namespace
