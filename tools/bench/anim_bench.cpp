// Clip sampling and provider registration against their aims: a format-6
// rotation sample (four decodes and squad) at most 300 ns; the squad and
// Catmull-Rom interpolation at most 1.2x glm's on the same decoded keys
// (rows built when glm is installed, `scripts/deps.sh --bench`); registering
// a set of 1,000 clips over 150 nodes at most 20 ms; 10,000 interpolations
// on a 9-point blend space at most 1 ms (no packaged peer fits: blend spaces
// hold at most 100 points and are built once).
#include "engine/animation/blending/CDelaunayBlender.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/paClipInterpolation.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/text/paString.h"
#include "tools/blobpack/animblob.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if TV_HAVE_GLM
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/spline.hpp>
#include <glm/gtx/quaternion.hpp>
#endif

namespace {

// Times clip sampling, key interpolation, set registration and blend-space lookup with Google
// Benchmark. The clips are described as animblob data, written to bytes and loaded by makeSet; two
// function-local static sets hold the results, each built on first use, which comes before the
// timed loop. The squad and Catmull-Rom rows, with and without glm, all start from the same four
// decoded keys, so their times can be compared directly. The random engines have fixed seeds, so a
// build measures the same data on every run.
struct SetDeleter {
    void operator()(CAnimationSet* set) const { set->destroy(); }
};
using SetPtr = std::unique_ptr<CAnimationSet, SetDeleter>;

SetPtr makeSet(const animblob::Set& description)
{
    const std::vector<uint8_t> bytes = animblob::writeSet(description);
    SetPtr set(static_cast<CAnimationSet*>(CAnimationSet::create(paString::fromCString("bench"))));
    if (set->acceptBlob(bytes.data(), uint32_t(bytes.size())))
        set->initialiseFromBlob(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    return set;
}

// Four draws from -1..1 are scaled to length 1. The points fill a cube, so the directions are not
// spread evenly over all rotations, which does not matter for timing. Each call advances the
// caller's engine, so an added or moved call changes all the keys that follow.
std::array<float, 4> randomUnitQuat(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    float q[4] = {unit(random), unit(random), unit(random), unit(random)};
    const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return {q[0] / l, q[1] / l, q[2] / l, q[3] / l};
}

// One clip of a format-6 rotation and a format-6 translation, 31 keys.
SetPtr& samplingSet()
{
    static SetPtr set = [] {
        std::mt19937 random(7);
        animblob::Clip clip;
        clip.name = "sample";
        // 31 keys over 1 second make 30 intervals of 1/30 s. DecodedKeys depends on this spacing
        // to land on keys.
        clip.keyCount = 31;
        clip.duration = 1.0f;
        animblob::Channel turn, move;
        turn.node = move.node = "root";
        turn.kind = animblob::Rotation;
        move.kind = animblob::Translation;
        turn.format = move.format = 6;
        move.range = 4.0f;
        std::array<float, 4> q = randomUnitQuat(random);
        for (int k = 0; k < clip.keyCount; ++k) {
            // Neighbouring keys a few degrees apart, as a motion's are.
            const std::array<float, 4> d = randomUnitQuat(random);
            // With q at length 1, adding 0.05 of a unit quaternion swings it by at most about 0.05
            // rad in four dimensions, which is a turn of about 0.1 rad or 5.7 degrees. Only the
            // stored copy is normalised below; q itself carries on with whatever length it has
            // reached.
            for (int i = 0; i < 4; ++i)
                q[size_t(i)] += 0.05f * d[size_t(i)];
            const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            turn.values.push_back({q[0] / l, q[1] / l, q[2] / l, q[3] / l});
            move.values.push_back({0.1f * float(k), 0.0f, 0.02f * float(k), 0.0f});
        }
        // The order sets the channel ids: the rotation is 0 and the translation is 1, the numbers
        // passed to evaluateRotation and evaluateTranslation in the benchmarks.
        clip.channels = {turn, move};
        animblob::Set description;
        description.nodes = {{"root", 3}};
        description.clips = {clip};
        return makeSet(description);
    }();
    return set;
}

// Samples channel `id` at times stepping through the clip.
template <class Sample>
void sampleThroughTheClip(benchmark::State& state, Sample sample)
{
    const CAnimation* clip = samplingSet()->getAnimationByIndex(0);
    float t = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sample(clip, t));
        // A step of 0.0137 s is about 0.41 of a key interval, so samples fall at varied places
        // between keys. Subtracting 1 instead of resetting keeps the remainder: after 73 steps t
        // is about 1.0001 and goes on from 0.0001, so the next pass takes slightly different
        // times.
        t += 0.0137f;
        if (t > 1.0f)
            t -= 1.0f;
    }
}

void BM_SampleRotationFormat6(benchmark::State& state)
{
    sampleThroughTheClip(state, [](const CAnimation* clip, float t) { return clip->evaluateRotation(0, t); });
}
BENCHMARK(BM_SampleRotationFormat6);

void BM_SampleTranslationFormat6(benchmark::State& state)
{
    sampleThroughTheClip(state, [](const CAnimation* clip, float t) { return clip->evaluateTranslation(1, t); });
}
BENCHMARK(BM_SampleTranslationFormat6);

// The interpolation alone on decoded keys: four keys, u varying.
struct DecodedKeys {
    quat q[4];
    vec3 p[4];
    DecodedKeys()
    {
        const CAnimation* clip = samplingSet()->getAnimationByIndex(0);
        // The times 0, 1/30, 2/30 and 3/30 s are the first four keys of the sampling clip, so
        // these are neighbouring keys and not points between them.
        for (int i = 0; i < 4; ++i) {
            q[i] = clip->evaluateRotation(0, float(i) / 30.0f);
            p[i] = clip->evaluateTranslation(1, float(i) / 30.0f);
        }
    }
};

void BM_Squad_project(benchmark::State& state)
{
    const DecodedKeys keys;
    float u = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(squadKeys(u, keys.q[0], keys.q[1], keys.q[2], keys.q[3]));
        // u climbs from 0 in steps of 0.0371 to about 0.965, then starts again, so it stays below
        // 1. The other interpolation loops use the same sequence; change them together or the rows
        // stop being comparable.
        u = u > 0.95f ? 0.0f : u + 0.0371f;
    }
}
BENCHMARK(BM_Squad_project);

void BM_CatmullRom_project(benchmark::State& state)
{
    const DecodedKeys keys;
    float u = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(catmullRomVec3(u, keys.p[0], keys.p[1], keys.p[2], keys.p[3]));
        u = u > 0.95f ? 0.0f : u + 0.0371f;
    }
}
BENCHMARK(BM_CatmullRom_project);

#if TV_HAVE_GLM
// glm's quaternion constructor takes w first, while the keys are read here by name, so the order
// of the arguments matters.
glm::quat toGlm(const quat& q) { return glm::quat(q.w, q.x, q.y, q.z); }
glm::vec3 toGlm(const vec3& v) { return glm::vec3(v.x, v.y, v.z); }

void BM_Squad_glm(benchmark::State& state)
{
    const DecodedKeys keys;
    const glm::quat q[4] = {toGlm(keys.q[0]), toGlm(keys.q[1]), toGlm(keys.q[2]), toGlm(keys.q[3])};
    float u = 0.0f;
    for (auto _ : state) {
        // The inner control points are worked out inside the timed loop because squadKeys also
        // gets nothing but the four raw keys. Moving them out would leave glm with less work than
        // the row it is compared with.
        const glm::quat s1 = glm::intermediate(q[0], q[1], q[2]);
        const glm::quat s2 = glm::intermediate(q[1], q[2], q[3]);
        benchmark::DoNotOptimize(glm::squad(q[1], q[2], s1, s2, u));
        u = u > 0.95f ? 0.0f : u + 0.0371f;
    }
}
BENCHMARK(BM_Squad_glm);

void BM_CatmullRom_glm(benchmark::State& state)
{
    const DecodedKeys keys;
    const glm::vec3 p[4] = {toGlm(keys.p[0]), toGlm(keys.p[1]), toGlm(keys.p[2]), toGlm(keys.p[3])};
    float u = 0.0f;
    for (auto _ : state) {
        // glm interpolates from p[1] to p[2]; the outer two points only shape the tangents.
        benchmark::DoNotOptimize(glm::catmullRom(p[0], p[1], p[2], p[3], u));
        u = u > 0.95f ? 0.0f : u + 0.0371f;
    }
}
BENCHMARK(BM_CatmullRom_glm);
#endif

// A set of 1,000 clips, each with about 100 channels over a 150-node skeleton.
SetPtr& registrationSet()
{
    static SetPtr set = [] {
        animblob::Set description;
        for (int n = 0; n < 150; ++n)
            description.nodes.push_back({"node" + std::to_string(n), uint16_t(n % 10 == 0 ? 7 : 1)});
        for (int c = 0; c < 1000; ++c) {
            animblob::Clip clip;
            clip.name = "clip" + std::to_string(c);
            clip.keyCount = 1;
            for (int n = 0; n < 100; ++n) {
                animblob::Channel channel;
                // 7 and 150 share no factor, so the 100 values of n give 100 different nodes and
                // no clip has two channels for one node. Clip 0 uses nodes 0, 7, 14 and so on,
                // wrapping to node 4 at n = 22; clip 1 starts at node 1.
                channel.node = "node" + std::to_string((n * 7 + c) % 150);
                channel.kind = animblob::Rotation;
                channel.format = 4;
                channel.values = {{0, 0, 0, 1}};
                clip.channels.push_back(channel);
            }
            description.clips.push_back(clip);
        }
        return makeSet(description);
    }();
    return set;
}

void BM_RegisterSet(benchmark::State& state)
{
    CAnimationSet* set = registrationSet().get();
    for (auto _ : state) {
        // The provider is new in each iteration, so the set is registered into an empty one every
        // time. Its construction and destruction both fall in the timed part, as does the lookup
        // of the last clip's name.
        CAnimationProvider provider;
        provider.addAnimationSet(set);
        benchmark::DoNotOptimize(provider.getAnimationHandle("clip999"));
        state.PauseTiming();
        // The shared set outlives this provider and is added to another in the next iteration, so
        // it is taken out first, with the clock stopped.
        provider.removeAnimationSet(set);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RegisterSet)->Unit(benchmark::kMillisecond);

// A jittered 3 x 3 grid; the queries cover it and a margin of 0.2 round it
// (about a quarter of them outside, pulled onto the nearest hull edge).
void BM_DelaunayInterpolate10000(benchmark::State& state)
{
    CDelaunayBlender blender;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    // Grid points are 1 apart and move by at most 0.2 on each axis, so neighbours stay at least
    // 0.6 apart and no two points coincide. Point 5, for example, lies near (2, 1).
    for (int i = 0; i < 9; ++i)
        blender.addPoint(float(i % 3) + jitter(random), float(i / 3) + jitter(random));
    if (!blender.build()) {
        state.SkipWithError("the blend space did not build");
        return;
    }
    std::uniform_real_distribution<float> where(-0.2f, 2.2f);
    std::vector<vec2> queries(10000);
    for (vec2& q : queries)
        q = vec2(where(random), where(random));
    // One iteration is the whole batch of 10,000 lookups, so the reported time is compared with
    // 1,000 us.
    for (auto _ : state) {
        float sum = 0.0f;
        for (const vec2& q : queries) {
            int32_t corners[3];
            float weights[3];
            // The weights start uninitialised and are read only when the result is not negative.
            // Adding them up gives the loop a result that DoNotOptimize can keep alive.
            if (blender.interpolate(q, 8, corners, weights) >= 0)
                sum += weights[0];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DelaunayInterpolate10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
