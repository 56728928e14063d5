// Ball predictions and their rings, measured by hand (never by ctest), in
// one run:
//   - a 6 s horizon at 240 Hz (1,440 steps of the ball alone) in the delivery
//     scene (ground, 6 stumps, 4 bails, 20 player capsules) beside Bullet
//     3.24's btDiscreteDynamicsWorld stepping one CCD sphere among the same
//     shapes, all static. Aims: at most 1 ms for the horizon on one core and
//     at most 0.5x Bullet's time;
//   - ring queries (getPos3At, findHeightWindows, a cursor walk) by two
//     reader threads while one writer extends and drops the ring, beside the
//     same queries on a std::vector of samples searched with
//     std::upper_bound. Aim: at most 1x.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/paFrame.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "game/physics/ball/CBallPrediction.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsState.h"
#include "tools/bench/bench_pitch_params.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kR = 0.036f, kMass = 0.16f;
constexpr int64_t kT0 = 1000000;
constexpr int64_t kHorizon = 6000000;

double since(Clock::time_point start) { return std::chrono::duration<double, std::micro>(Clock::now() - start).count(); }

// ---- the horizon ------------------------------------------------------------------------

double timeProject(int32_t* samples)
{
    CIdManager ids;
    CPhysicsScene scene(&ids);
    const CPhysicsSceneParams p = benchPitchParams();
    scene.setParams(p);
    scene.createBallPhysicsObject(2.0f * kR, kMass, 0.5f, 0.5f);
    for (int32_t end = 0; end < 2; ++end) {
        const float z = end ? 10.06f : -10.06f;
        for (int32_t k = 0; k < 3; ++k)
            scene.createStump(128, end, k, vec2(float(k - 1) * 0.1143f, z), nullptr, 0.711f, 0.2f, 0.018f, 0.3f, 0.5f);
        for (int32_t b = 0; b < 2; ++b)
            scene.createBail(end, b, vec2(float(b) * 0.11f - 0.055f, z), nullptr, 0.72f, 0.008f, 0.11f, 0.02f, 0.3f);
    }
    std::vector<paCollisionShape*> players;
    for (int i = 0; i < 20; ++i) {
        const float a = float(i) * 0.314159f;
        frame place;
        place.t = vec3(25.0f * std::cos(a), 0.9f, 25.0f * std::sin(a));
        paCollisionShape* c = CPhysicsScene::createCollisionCapsule(place, 1.8f, 0.3f, CPhysicsEnum_Player);
        scene.getWorld()->addStaticShape(c);
        players.push_back(c);
    }
    CPhysicsState s;
    scene.writeToPhysicsState(&s);
    s.time = Time{kT0};
    s.ball().position = vec3(0.1f, 2.2f, -8.5f);
    s.ball().linearVelocity = vec3(0.3f, -3.0f, 33.0f);
    s.ball().angularVelocity = vec3(-30.0f, 0.0f, 0.0f);
    s.ballState.enableDrag = 1;
    s.ballState.friction = 0.5f;
    s.ballState.restitution = 0.5f;
    s.ballState.disposalType = 3;
    CBallTrajectory* ring = CBallTrajectory::create(2048);
    const auto start = Clock::now();
    CBallPrediction::simulateImmediate(&scene, 240, s, Time{kT0 + kHorizon}, nullptr, false, ring, false);
    const double us = since(start);
    *samples = ring->sampleCount();
    CBallTrajectory::destroy(ring);
    for (paCollisionShape* c : players) {
        scene.getWorld()->removeStaticShape(c);
        shapeDecRef(c);
    }
    return us;
}

double timeBullet()
{
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.8f, 0));
    std::vector<btCollisionShape*> shapes;
    std::vector<btRigidBody*> bodies;
    std::vector<btMotionState*> motions;
    auto add = [&](btCollisionShape* shape, float mass, const btVector3& at) {
        shapes.push_back(shape);
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        auto* motion = new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), at));
        motions.push_back(motion);
        auto* body = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(mass, motion, shape, inertia));
        world.addRigidBody(body);
        bodies.push_back(body);
        return body;
    };
    // Everything but the ball is static, as a prediction sees it.
    add(new btStaticPlaneShape(btVector3(0, 1, 0), 0), 0.0f, btVector3(0, 0, 0));
    for (int end = 0; end < 2; ++end) {
        const float z = end ? 10.06f : -10.06f;
        for (int k = 0; k < 3; ++k)
            add(new btCapsuleShape(0.018f, 0.875f), 0.0f, btVector3(float(k - 1) * 0.1143f, 0.35f, z));
        for (int b = 0; b < 2; ++b)
            add(new btCapsuleShapeX(0.008f, 0.094f), 0.0f, btVector3(float(b) * 0.11f - 0.055f, 0.72f, z));
    }
    for (int i = 0; i < 20; ++i) {
        const float a = float(i) * 0.314159f;
        add(new btCapsuleShape(0.3f, 1.2f), 0.0f, btVector3(25.0f * std::cos(a), 0.9f, 25.0f * std::sin(a)));
    }
    btRigidBody* ball = add(new btSphereShape(kR), kMass, btVector3(0.1f, 2.2f, -8.5f));
    ball->setLinearVelocity(btVector3(0.3f, -3.0f, 33.0f));
    ball->setAngularVelocity(btVector3(-30.0f, 0.0f, 0.0f));
    ball->setCcdMotionThreshold(kR);
    ball->setCcdSweptSphereRadius(kR * 0.9f);
    ball->setActivationState(DISABLE_DEACTIVATION);
    const auto start = Clock::now();
    for (int step = 0; step < 1440; ++step)
        world.stepSimulation(1.0f / 240.0f, 1, 1.0f / 240.0f);
    const double us = since(start);
    for (btRigidBody* b : bodies) {
        world.removeRigidBody(b);
        delete b;
    }
    for (btMotionState* m : motions)
        delete m;
    for (btCollisionShape* s : shapes)
        delete s;
    return us;
}

void horizon()
{
    double ours = 1e30, theirs = 1e30;
    int32_t samples = 0;
    for (int round = 0; round < 20; ++round) {
        ours = std::min(ours, timeProject(&samples));
        theirs = std::min(theirs, timeBullet());
    }
    std::printf("a 6 s horizon at 240 Hz, 1440 steps (best of 20; %d samples)\n", samples);
    std::printf("%10s %12s %12s\n", "", "horizon us", "per step us");
    std::printf("%10s %12.1f %12.3f\n", "project", ours, ours / 1440.0);
    std::printf("%10s %12.1f %12.3f\n", "bullet", theirs, theirs / 1440.0);
    std::printf("aims: at most 1000 us (%s), ratio %.2f at most 0.5 (%s)\n", ours <= 1000.0 ? "met" : "missed",
                ours / theirs, ours <= 0.5 * theirs ? "met" : "missed");
}

// ---- ring queries -----------------------------------------------------------------------

constexpr int32_t kCapacity = 512;
constexpr int64_t kSpacing = 4166;
constexpr int kQueries = 200000;

vec3 flight(int64_t t)
{
    const float s = float(double(t % 3000000) * 1e-6);
    return vec3(0.5f * s, std::fabs(3.0f * std::sin(3.0f * s)), 20.0f * s);
}

struct Sample {
    int64_t time;
    vec3 position;
};

// The peer: a sorted vector of whole samples.
struct VectorPeer {
    std::vector<Sample> samples;

    bool pos3At(int64_t t, vec3* out) const
    {
        auto it = std::upper_bound(samples.begin(), samples.end(), t,
                                   [](int64_t v, const Sample& s) { return v < s.time; });
        if (it == samples.begin())
            return false;
        const Sample& a = *(it - 1);
        if (it == samples.end()) {
            if (a.time != t)
                return false;
            *out = a.position;
            return true;
        }
        const float f = float(double(t - a.time) * 1e-6) / float(double(it->time - a.time) * 1e-6);
        *out = a.position + (it->position - a.position) * f;
        return true;
    }
    int32_t windows(int64_t t0, int64_t t1, float lo, float hi, CHeightWindow* out, int32_t capacity) const
    {
        auto first = std::upper_bound(samples.begin(), samples.end(), t0,
                                      [](int64_t v, const Sample& s) { return v < s.time; });
        auto last = std::upper_bound(samples.begin(), samples.end(), t1,
                                     [](int64_t v, const Sample& s) { return v < s.time; });
        if (first != samples.begin())
            --first;
        if (last == samples.end())
            --last;
        int32_t n = 0;
        auto cls = [&](float h) { return h < lo ? 0 : (h > hi ? 2 : 1); };
        int prev = cls(first->position.y);
        int64_t enter = first->time;
        for (auto it = first + 1; it <= last; ++it) {
            const int c = cls(it->position.y);
            if (c == prev)
                continue;
            const Sample& a = *(it - 1);
            auto at = [&](float bound) {
                const float f = (bound - a.position.y) / (it->position.y - a.position.y);
                return a.time + int64_t(double(f) * double(it->time - a.time));
            };
            if (prev != 1 && c == 1)
                enter = at(prev == 0 ? lo : hi);
            else if (prev == 1 && n < capacity)
                out[n++] = {Time{enter}, Time{at(c == 0 ? lo : hi)}};
            else if (n < capacity)
                out[n++] = {Time{at(prev == 0 ? lo : hi)}, Time{at(prev == 0 ? hi : lo)}};
            prev = c;
        }
        if (prev == 1 && n < capacity)
            out[n++] = {Time{enter}, Time{last->time}};
        return n;
    }
    // A walk of ten 25 ms steps from t.
    vec3 walk(int64_t t) const
    {
        auto it = std::upper_bound(samples.begin(), samples.end(), t,
                                   [](int64_t v, const Sample& s) { return v < s.time; });
        vec3 sum = vec3::Zero();
        for (int k = 1; k <= 10; ++k) {
            const int64_t at = t + k * 25000;
            while (it != samples.end() && it->time < at)
                ++it;
            if (it == samples.end() || it == samples.begin())
                break;
            const Sample& a = *(it - 1);
            const float f = float(double(at - a.time) * 1e-6) / float(double(it->time - a.time) * 1e-6);
            sum = sum + a.position + (it->position - a.position) * f;
        }
        return sum;
    }
};

struct QueryTimes {
    double pos3;
    double windows;
    double walk;
    double answered; // the share of position queries that had an answer
};

// ns per query of one reader, at times 100 to 300 samples before the newest
// (which `newest` reads each time: a writer moves it on).
template <class Newest, class Pos, class Win, class Walk>
QueryTimes timeQueriesOnce(Newest newest, Pos pos3, Win windows, Walk walk, float* sink)
{
    uint32_t seed = 12345;
    int64_t latest = newest();
    int calls = 0;
    auto next = [&] {
        // A job knows its times; the newest is looked at now and then.
        if (++calls % 256 == 0)
            latest = newest();
        seed = seed * 1664525u + 1013904223u;
        return latest - 300 * kSpacing + int64_t(seed >> 8) % (200 * kSpacing);
    };
    QueryTimes q{};
    int answered = 0;
    auto start = Clock::now();
    for (int i = 0; i < kQueries; ++i) {
        vec3 p;
        if (pos3(next(), &p)) {
            *sink += p.x;
            ++answered;
        }
    }
    q.pos3 = since(start) * 1000.0 / kQueries;
    q.answered = double(answered) / kQueries;
    start = Clock::now();
    CHeightWindow w[8];
    for (int i = 0; i < kQueries / 10; ++i) {
        const int64_t t = next();
        *sink += float(windows(t, t + 250000, 0.5f, 1.5f, w, 8));
    }
    q.windows = since(start) * 1000.0 / (kQueries / 10);
    start = Clock::now();
    for (int i = 0; i < kQueries / 10; ++i)
        *sink += walk(next()).x;
    q.walk = since(start) * 1000.0 / (kQueries / 10);
    return q;
}

// The best of several rounds of each kind: the machine is shared.
template <class Newest, class Pos, class Win, class Walk>
QueryTimes timeQueries(Newest newest, Pos pos3, Win windows, Walk walk, float* sink)
{
    QueryTimes best{1e30, 1e30, 1e30, 1.0};
    for (int round = 0; round < 7; ++round) {
        const QueryTimes q = timeQueriesOnce(newest, pos3, windows, walk, sink);
        best = {std::min(best.pos3, q.pos3), std::min(best.windows, q.windows), std::min(best.walk, q.walk),
                std::min(best.answered, q.answered)};
    }
    return best;
}

void ringQueries()
{
    CBallTrajectory* ring = CBallTrajectory::create(kCapacity);
    // A full ring to start from; the writer then moves it on as a prediction
    // does each frame: a few samples in a burst, the oldest dropped, then a
    // pause (a millisecond here, a frame in the game).
    int64_t t = 0;
    for (int32_t i = 0; i < kCapacity; ++i, t += kSpacing)
        ring->appendSample(Time{t}, flight(t), quat::identity(), CGuid(1), 0);
    ring->publishPendingSample();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        int64_t w = t;
        while (!stop.load(std::memory_order_relaxed)) {
            ring->dropSamplesBefore(Time{w - (kCapacity - 8) * kSpacing});
            for (int k = 0; k < 4; ++k, w += kSpacing)
                ring->appendSample(Time{w}, flight(w), quat::identity(), CGuid(1), 0);
            ring->publishPendingSample();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QueryTimes ours[2];
    float sinks[2] = {};
    std::thread readers[2];
    for (int r = 0; r < 2; ++r)
        readers[r] = std::thread([&, r] {
            ours[r] = timeQueries(
                [&] { return ring->headTime().microseconds; }, [&](int64_t q, vec3* p) { return ring->pos3At(Time{q}, p); },
                [&](int64_t a, int64_t b, float lo, float hi, CHeightWindow* w, int32_t n) {
                    int32_t count = 0;
                    ring->findHeightWindows(Time{a}, Time{b}, lo, hi, w, n, &count);
                    return count;
                },
                [&](int64_t q) {
                    CBallTrajectoryCursor c;
                    ring->initCursor(&c, Time{q});
                    vec3 sum = vec3::Zero();
                    for (int k = 1; k <= 10 && c.valid; ++k) {
                        CBallTrajectory::advanceCursor(&c, Time{q + k * 25000});
                        sum = sum + CBallTrajectory::cursorPosition(c);
                    }
                    return sum;
                },
                &sinks[r]);
        });
    for (std::thread& r : readers)
        r.join();
    stop.store(true);
    writer.join();
    // The same reader alone, with the writer still: the cost of the ring itself.
    float soloSink = 0.0f;
    const QueryTimes solo = timeQueries(
        [&] { return ring->headTime().microseconds; }, [&](int64_t q, vec3* p) { return ring->pos3At(Time{q}, p); },
        [&](int64_t a, int64_t b, float lo, float hi, CHeightWindow* w, int32_t n) {
            int32_t count = 0;
            ring->findHeightWindows(Time{a}, Time{b}, lo, hi, w, n, &count);
            return count;
        },
        [&](int64_t q) {
            CBallTrajectoryCursor c;
            ring->initCursor(&c, Time{q});
            vec3 sum = vec3::Zero();
            for (int k = 1; k <= 10 && c.valid; ++k) {
                CBallTrajectory::advanceCursor(&c, Time{q + k * 25000});
                sum = sum + CBallTrajectory::cursorPosition(c);
            }
            return sum;
        },
        &soloSink);
    CBallTrajectory::destroy(ring);

    VectorPeer peer;
    for (int64_t s = t - kCapacity * kSpacing; s < t; s += kSpacing)
        peer.samples.push_back({s, flight(s)});
    float sink = 0.0f;
    const int64_t last = peer.samples.back().time;
    const QueryTimes theirs = timeQueries(
        [&] { return last; }, [&](int64_t q, vec3* p) { return peer.pos3At(q, p); },
        [&](int64_t a, int64_t b, float lo, float hi, CHeightWindow* w, int32_t n) { return peer.windows(a, b, lo, hi, w, n); },
        [&](int64_t q) { return peer.walk(q); }, &sink);

    std::printf("\nring queries, ns per query: two readers while one writer appends and drops, beside a vector\n");
    std::printf("%20s %10s %10s %10s %10s\n", "", "getPos3At", "windows", "cursor", "answered");
    for (int r = 0; r < 2; ++r)
        std::printf("%20s %10.1f %10.1f %10.1f %9.0f%%\n", r ? "project reader 2" : "project reader 1", ours[r].pos3,
                    ours[r].windows, ours[r].walk, 100.0 * ours[r].answered);
    std::printf("%20s %10.1f %10.1f %10.1f %9.0f%%\n", "project, no writer", solo.pos3, solo.windows, solo.walk,
                100.0 * solo.answered);
    std::printf("%20s %10.1f %10.1f %10.1f %9.0f%%\n", "vector upper_bound", theirs.pos3, theirs.windows, theirs.walk,
                100.0 * theirs.answered);
    const double worst = std::max({std::max(ours[0].pos3, ours[1].pos3) / theirs.pos3,
                                   std::max(ours[0].windows, ours[1].windows) / theirs.windows,
                                   std::max(ours[0].walk, ours[1].walk) / theirs.walk});
    std::printf("worst ratio %.2f (aim: at most 1) [%g]\n", worst, double(sinks[0] + sinks[1] + sink + soloSink) * 0.0);
}

} // namespace

int main()
{
    collisionShapesInitialise(128);
    horizon();
    ringQueries();
    collisionShapesFinalise();
    return 0;
}
