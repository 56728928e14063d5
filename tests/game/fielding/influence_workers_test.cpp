// The influence job over 20 steps, two maps of two matches each updated by
// its own job, on 1, 2 and 4 workers: the same bytes as on this thread
// (each worker blurs in its own scratch map). Then the shot angles of eight
// strikes judged on those maps each step over six steps, likewise.
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paElementary.h"
#include "tests/game/fielding/shot_angle_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kInfluenceSteps = 20;
constexpr int32_t kInfluenceWorlds = 4;

// Worlds of different map sizes; each step the fielders move and the clock
// runs 0.1 s, so every other step updates.
struct InfluenceRuns {
    std::vector<std::unique_ptr<fieldingtest::InfluenceWorld>> worlds;
    InfluenceRuns()
    {
        for (int32_t i = 0; i < kInfluenceWorlds; ++i)
            worlds.push_back(std::make_unique<fieldingtest::InfluenceWorld>(11, 32 + 16 * i, 1 + i % 3));
    }
    void step(int32_t s)
    {
        for (auto& w : worlds) {
            w->flightStep(s);
            w->clock.time = Time::fromSeconds(0.3 + 0.1 * s);
        }
    }
    void carry(std::vector<uint8_t>* bytes)
    {
        for (auto& w : worlds) {
            const int32_t n = int32_t(w->previous->recordSize());
            fieldingtest::appendBytes(bytes, w->out, n);
            memcpy(w->previous, w->out, size_t(n));
        }
    }
};

std::vector<uint8_t> influenceInline()
{
    InfluenceRuns r;
    std::vector<uint8_t> bytes;
    for (int32_t s = 0; s < kInfluenceSteps; ++s) {
        r.step(s);
        for (auto& w : r.worlds)
            w->run();
        r.carry(&bytes);
    }
    return bytes;
}

std::vector<uint8_t> influenceOnWorkers(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    paJobType::registerAll();
    InfluenceRuns r;
    std::vector<uint8_t> bytes;
    fieldingtest::FieldingJobBatch jobs{manager, {}};
    for (int32_t s = 0; s < kInfluenceSteps; ++s) {
        r.step(s);
        for (auto& w : r.worlds)
            w->bind(jobs.add(&g_fielderInfluenceMapJobType));
        if (!jobs.run())
            return {};
        r.carry(&bytes);
    }
    return bytes;
}

class InfluenceWorkers : public ::testing::TestWithParam<int> {};

TEST_P(InfluenceWorkers, TheSameBytesAsOnThisThread)
{
    const std::vector<uint8_t> expected = influenceInline();
    const std::vector<uint8_t> threaded = influenceOnWorkers(GetParam());
    ASSERT_EQ(expected.size(), threaded.size());
    EXPECT_TRUE(expected == threaded) << "the maps differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, InfluenceWorkers, ::testing::Values(1, 2, 4));

// Worlds of different map sizes whose maps the influence job keeps; each
// step eight open strikes from different origins are judged on the map the
// step before left.
constexpr int32_t kShotAngleSteps = 6;

struct ShotAngleRuns {
    std::vector<std::unique_ptr<fieldingtest::ShotAngleWorld>> worlds;
    ShotAngleRuns()
    {
        for (int32_t i = 0; i < kInfluenceWorlds; ++i)
            worlds.push_back(std::make_unique<fieldingtest::ShotAngleWorld>(32 + 16 * i, 1 + i % 3));
    }
    void step(int32_t s)
    {
        for (auto& w : worlds) {
            w->flightStep(s);
            w->clock.time = Time::fromSeconds(0.3 + 0.1 * s);
            w->previousStrikes.strikes.clear();
            for (int32_t k = 0; k < 8; ++k) {
                const float a = 0.7f * float(k + s);
                w->strike(vec2(float(k) - 4.0f, float(s % 5)), vec2(paSin(a), paCos(a)),
                          vec2(paCos(a), -paSin(a)));
            }
        }
    }
    // The influence maps become next step's; the strikes are the result.
    void carry(std::vector<uint8_t>* bytes, bool strikes)
    {
        for (auto& w : worlds) {
            if (strikes) {
                fieldingtest::appendBytes(bytes, &w->strikes, CBattingKnowledge::kFetchSize);
                continue;
            }
            const int32_t n = int32_t(w->previous->recordSize());
            memcpy(w->previous, w->out, size_t(n));
        }
    }
};

std::vector<uint8_t> shotAnglesInline()
{
    ShotAngleRuns r;
    std::vector<uint8_t> bytes;
    for (int32_t s = 0; s < kShotAngleSteps; ++s) {
        r.step(s);
        for (auto& w : r.worlds)
            w->run();
        r.carry(&bytes, false);
        for (auto& w : r.worlds)
            w->runStrikes(g_influenceMapShotAngleJobType);
        r.carry(&bytes, true);
    }
    return bytes;
}

std::vector<uint8_t> shotAnglesOnWorkers(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    paJobType::registerAll();
    ShotAngleRuns r;
    std::vector<uint8_t> bytes;
    fieldingtest::FieldingJobBatch jobs{manager, {}};
    for (int32_t s = 0; s < kShotAngleSteps; ++s) {
        r.step(s);
        for (auto& w : r.worlds)
            w->bind(jobs.add(&g_fielderInfluenceMapJobType));
        if (!jobs.run())
            return {};
        r.carry(&bytes, false);
        for (auto& w : r.worlds)
            w->bindStrikes(jobs.add(&g_influenceMapShotAngleJobType));
        if (!jobs.run())
            return {};
        r.carry(&bytes, true);
    }
    return bytes;
}

class ShotAngleWorkers : public ::testing::TestWithParam<int> {};

TEST_P(ShotAngleWorkers, TheSameBytesAsOnThisThread)
{
    const std::vector<uint8_t> expected = shotAnglesInline();
    const std::vector<uint8_t> threaded = shotAnglesOnWorkers(GetParam());
    ASSERT_EQ(expected.size(), threaded.size());
    EXPECT_TRUE(expected == threaded) << "the strikes differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, ShotAngleWorkers, ::testing::Values(1, 2, 4));

} // namespace
