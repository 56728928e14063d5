// Trajectory rings read by jobs while one writer extends them: a writer of
// samples whose every field is tied to its time (with 1 ms replacements, drops
// and wraps of a small ring) never shows a reader a torn or rewritten sample
// or falling times; and readers of a ring a prediction task fills give the
// same answers on 1, 2 and 4 workers as a reader of the finished ring.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paQuat.h"
#include "engine/physics/paCollisionShape.h"
#include "game/physics/ball/CBallPredictionTask.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "tests/game/physics/trajectory_ring.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsState.h"
#include "tests/support/wait.h"
#include "tests/game/physics/test_pitch_params.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {


std::unique_ptr<CJobManager> makeManager(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    return std::unique_ptr<CJobManager>(new CJobManager(configs, 64, 16));
}

// What a reader job does, behind its one parameter word.
struct ReaderWork {
    virtual void run() = 0;
    std::atomic<bool> finished{false};

protected:
    ~ReaderWork() = default;
};

void readerKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    auto* work = reinterpret_cast<ReaderWork*>(job->getParam(0));
    work->run();
    work->finished.store(true, std::memory_order_release);
}
paJobType s_readerType(&readerKernel, "paTrajectoryReaderTest_job_");

// Pushes one job per reader as a job list; the caller waits on `finished`.
CJobList* pushReaders(CJobManager& manager, const std::vector<ReaderWork*>& readers)
{
    CJobList* list = manager.createJobList(int32_t(readers.size()), "trajectory readers");
    for (size_t i = 0; i < readers.size(); ++i)
        list->getJob(int32_t(i))->setTypeWithParam(&s_readerType, reinterpret_cast<paJobWord>(readers[i]));
    manager.getDefaultJobQueue(0)->pushJobList(list, 0);
    return list;
}

bool allFinished(const std::vector<ReaderWork*>& readers)
{
    for (ReaderWork* r : readers)
        if (!r->finished.load(std::memory_order_acquire))
            return false;
    return true;
}

// ---- a writer whose samples carry their time everywhere ----------------------------------

// Every field is a function of the sample's time: x and z are linear in it,
// so any interpolation between two true samples lands on the line too.
vec3 positionAt(int64_t t) { return vec3(float(double(t) * 1e-6), float(t % 977) * 0.001f, float(double(t) * 2e-6)); }
CGuid idAt(int64_t t) { return CGuid(uint64_t(t) * 3u + 1u); }
quat orientationAt(int64_t t) { return quat::fromAxisRot(vec3(0.0f, 1.0f, 0.0f), float(t % 6283) * 0.001f); }
uint32_t flagsAt(int64_t t) { return uint32_t(t >> 10) & 0xFu; }

struct CheckingReader final : ReaderWork {
    const CBallTrajectory* ring = nullptr;
    const std::atomic<bool>* writerDone = nullptr;
    uint32_t seed = 1;
    int64_t reads = 0;
    int64_t faults = 0;

    uint32_t next()
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
    void run() override
    {
        for (int round = 0; round < 200000 && !(round > 2000 && writerDone->load(std::memory_order_acquire)); ++round) {
            const int32_t tail = ring->tailIndex();
            const int32_t head = ring->headIndex();
            if (head - tail < 2)
                continue;
            const int32_t i = tail + int32_t(next() % uint32_t(head - tail - 1));
            CBallTrajectorySample a, b;
            if (!ring->readSample(i, &a) || !ring->readSample(i + 1, &b))
                continue;
            ++reads;
            for (const CBallTrajectorySample* s : {&a, &b}) {
                const int64_t t = s->time.microseconds;
                const vec3 p = positionAt(t);
                faults += s->position.x != p.x || s->position.y != p.y || s->position.z != p.z;
                faults += s->disposalId.value != idAt(t).value;
                faults += s->orientation != packQuaternion(orientationAt(t));
                faults += s->flags != flagsAt(t);
            }
            faults += !(a.time.microseconds < b.time.microseconds);
            // Between two samples the position stays on the line.
            const int64_t mid = a.time.microseconds + (b.time.microseconds - a.time.microseconds) / 2;
            vec3 q;
            if (ring->pos3At(Time{mid}, &q))
                faults += std::fabs(q.z - 2.0f * q.x) > 1e-4f * (1.0f + std::fabs(q.z));
        }
    }
};

class TrajectoryReaders : public ::testing::TestWithParam<int32_t> {};

TEST_P(TrajectoryReaders, NeverSeeATornOrRewrittenSample)
{
    const int32_t workers = GetParam();
    std::unique_ptr<CJobManager> manager = makeManager(workers);
    // Small, so the writer laps it many times while the readers read.
    Ring ring(CBallTrajectory::create(64));
    std::atomic<bool> writerDone{false};
    std::vector<std::unique_ptr<CheckingReader>> readers;
    std::vector<ReaderWork*> work;
    for (int32_t i = 0; i < workers + 1; ++i) {
        readers.push_back(std::make_unique<CheckingReader>());
        readers.back()->ring = ring.get();
        readers.back()->writerDone = &writerDone;
        readers.back()->seed = uint32_t(17 + i);
        work.push_back(readers.back().get());
    }
    CJobList* list = pushReaders(*manager, work);
    int64_t t = 0;
    uint32_t gap = 12345;
    int64_t appended = 0;
    const auto deadline = std::chrono::steady_clock::now() + tvtest::kDeadline;
    while (!allFinished(work) && std::chrono::steady_clock::now() < deadline) {
        for (int k = 0; k < 50; ++k) {
            gap = gap * 1103515245u + 12345u;
            // From 0.3 to 3 ms: a third of the appends replace the pending sample.
            t += 300 + int64_t((gap >> 8) % 2700);
            appended += ring->appendSample(Time{t}, positionAt(t), orientationAt(t), idAt(t), flagsAt(t));
            if (ring->isFullForWriter())
                ring->dropSamplesBefore(Time{t - 20000});
        }
        ring->publishPendingSample();
        std::this_thread::yield();
    }
    writerDone.store(true, std::memory_order_release);
    ASSERT_TRUE(tvtest::waitUntil([&] { return allFinished(work); })) << "a reader never finished";
    manager->deleteJobList(list);
    int64_t reads = 0;
    for (const auto& r : readers) {
        EXPECT_EQ(r->faults, 0);
        reads += r->reads;
    }
    EXPECT_GT(reads, 0);
    EXPECT_GT(appended, 1000);
}

INSTANTIATE_TEST_SUITE_P(Workers, TrajectoryReaders, ::testing::Values(1, 2, 4));

// ---- readers of a ring a prediction fills ------------------------------------------------

constexpr int64_t kJobsT0 = 1000000;
constexpr int kQueries = 24;

// One reader's questions and answers, folded into a hash.
struct QueryReader final : ReaderWork {
    const CBallTrajectory* ring = nullptr;
    int32_t first = 0;
    int32_t count = 0;
    uint64_t hash = 1469598103934665603ull;

    void fold(const void* bytes, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(bytes);
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ b[i]) * 1099511628211ull;
    }
    static int64_t queryTime(int32_t q) { return kJobsT0 + 40000 + int64_t(q) * 83000; }
    void answer(int32_t q)
    {
        const Time t{queryTime(q)};
        const Time t1{t.microseconds + 250000};
        vec3 p{};
        const bool has = ring->pos3At(t, &p);
        fold(&has, 1);
        fold(&p, sizeof p);
        CHeightWindow windows[4] = {};
        int32_t n = 0;
        const int32_t last = ring->findHeightWindows(t, t1, 0.3f, 1.2f, windows, 4, &n);
        fold(&last, sizeof last);
        fold(&n, sizeof n);
        fold(windows, sizeof(CHeightWindow) * size_t(n));
        CBallTrajectoryCursor c;
        ring->initCursor(&c, t);
        for (int k = 1; k <= 10 && c.valid; ++k) {
            CBallTrajectory::advanceCursor(&c, Time{t.microseconds + k * 25000});
            const vec3 cp = CBallTrajectory::cursorPosition(c);
            const vec2 cv = CBallTrajectory::cursorGroundVelocity(c);
            fold(&c.valid, 1);
            fold(&cp, sizeof cp);
            fold(&cv, sizeof cv);
        }
    }
    void run() override
    {
        for (int32_t q = first; q < first + count; ++q) {
            // Everything a query reads is published once a sample lies after
            // its window; published samples never change.
            const int64_t needed = queryTime(q) + 250000;
            const auto deadline = std::chrono::steady_clock::now() + tvtest::kDeadline;
            while ((ring->isEmpty() || ring->headTime().microseconds <= needed) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            answer(q);
        }
    }
};

class TrajectoryPrediction : public ::testing::Test {
protected:
    void SetUp() override
    {
        collisionShapesInitialise(64);
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        scene = new CPhysicsScene(&ids);
        CPhysicsSceneParams p = tvtest::evenPitchParams();
        scene->setParams(p);
        scene->createBallPhysicsObject(0.072f, 0.16f, 0.5f, 0.5f);
        scene->writeToPhysicsState(&seed);
        seed.time = Time{kJobsT0};
        seed.ball().position = vec3(0.0f, 2.0f, -8.0f);
        seed.ball().linearVelocity = vec3(0.3f, 4.0f, 22.0f);
        seed.ballState.enableDrag = 1;
        seed.ballState.disposalType = 3;
    }
    void TearDown() override
    {
        delete scene;
        collisionShapesFinalise();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    // Predicts into the ring in 5 ms frames, as the ball object moves the
    // horizon, while the readers (if any) run.
    void predict(CBallTrajectory* ring)
    {
        CBallPredictionTask task(240);
        task.initPhysicsState(seed, CGuid(5), ring, nullptr, CBallPredictionTask::DEFAULT_PREDICTION_MASK);
        scene->physicsProcess()->addTask(&task);
        for (int64_t h = kJobsT0; h <= kJobsT0 + 2600000; h += 5000) {
            task.setTargetHorizon(Time{h});
            scene->physicsProcess()->update();
        }
        CPhysicsProcess::removeTask(&task);
    }
    uint64_t answersOn(int32_t workers)
    {
        std::unique_ptr<CJobManager> manager = makeManager(workers);
        Ring ring(CBallTrajectory::create(1024));
        std::vector<std::unique_ptr<QueryReader>> readers;
        std::vector<ReaderWork*> work;
        for (int32_t i = 0; i < 4; ++i) {
            readers.push_back(std::make_unique<QueryReader>());
            readers.back()->ring = ring.get();
            readers.back()->first = i * (kQueries / 4);
            readers.back()->count = kQueries / 4;
            work.push_back(readers.back().get());
        }
        CJobList* list = pushReaders(*manager, work);
        predict(ring.get());
        EXPECT_TRUE(tvtest::waitUntil([&] { return allFinished(work); })) << "a reader never finished";
        manager->deleteJobList(list);
        uint64_t hash = 0;
        for (const auto& r : readers)
            hash = hash * 31u + r->hash;
        return hash;
    }

    CIdManager ids;
    CPhysicsScene* scene = nullptr;
    CPhysicsState seed;
    CPhysicsPoseDictionary positions, orientations;
};

TEST_F(TrajectoryPrediction, ReadersGiveTheSameAnswersOnEveryWorkerCount)
{
    // The answers of readers of the finished ring, on this thread.
    Ring finished(CBallTrajectory::create(1024));
    predict(finished.get());
    ASSERT_GT(QueryReader::queryTime(kQueries - 1) + 250000, kJobsT0);
    ASSERT_GT(finished->headTime().microseconds, QueryReader::queryTime(kQueries - 1) + 250000);
    uint64_t expected = 0;
    for (int32_t i = 0; i < 4; ++i) {
        QueryReader r;
        r.ring = finished.get();
        r.first = i * (kQueries / 4);
        r.count = kQueries / 4;
        r.run();
        expected = expected * 31u + r.hash;
    }
    for (int32_t workers : {1, 2, 4})
        EXPECT_EQ(answersOn(workers), expected) << workers << " workers";
}

} // namespace
