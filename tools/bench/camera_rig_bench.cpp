// The camera rigs' cost against their aims (no packaged peer fits): a rig
// update with all nine channels holding value sources (aim 2 us, and no
// allocation: the counter "allocations_per_update" must read 0), the same
// with two Lua sources (aim 20 us), and the cutscene obstruction test over
// 10 s (50 samples), 3 cuts, 4 actors and 22 candidates (aim 0.5 ms).
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/render/camera/CDynamicCamera.h"
#include "game/cameras/paObstructingView.h"
#include "game/sim/actions/CScaleInfo.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tests/support/lua_bridge_state.h"
#include "tools/blobpack/animblob.h"
#include "tools/bench/allocation_counter.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <new>
#include <vector>

namespace {

// Times three camera jobs: a rig update fed by plain values, a rig update whose two positions come
// from Lua functions, and the search for objects that obstruct a cutscene's view. The rows build
// their inputs before their timed loops, so set-up stays out of the figures. Both rig rows fill
// their channels through fillRig, which leaves the focal and camera positions alone when adapters
// supply them. The obstruction row builds clips and three record pools in memory, joins them by
// object id, and passes them to the query as raw pointers, so they must stay alive until its loop
// ends.
constexpr float kFrame = 1.0f / 30.0f;
// No Lua state and stack index 0: the entries fillRig adds hold values, so the update has no
// function to call.
const paCameraChannel<vec3>::Sources kNoSources{nullptr, 0};

// Every channel with a fade in progress (and the positions with a settled
// entry under it, unless scripts feed them), as a scripted camera holds them
// between cuts.
void fillRig(CDynamicCamera& rig, bool positions)
{
    if (positions) {
        rig.focal.add(paLuaRef(), vec3(1, 0, 2), 0.0f, false);
        rig.focal.add(paLuaRef(), vec3(3, 0, 4), 1000.0f, false);
        rig.position.add(paLuaRef(), vec3(30, 20, 30), 0.0f, false);
        rig.position.add(paLuaRef(), vec3(40, 25, 35), 1000.0f, false);
    }
    rig.up.add(paLuaRef(), vec3(0, 1, 0), 1000.0f, false);
    rig.minimumDistance.add(paLuaRef(), 2.0f, 1000.0f, false);
    rig.fov.add(paLuaRef(), 30.0f, 1000.0f, false);
    rig.nearPlane.add(paLuaRef(), 3.0f, 1000.0f, false);
    rig.farPlane.add(paLuaRef(), 500.0f, 1000.0f, false);
    rig.inertia.add(paLuaRef(), 0.5f, 1000.0f, false);
    rig.drag.add(paLuaRef(), 0.25f, 1000.0f, false);
}

void RigUpdateValueSources(benchmark::State& state)
{
    CDynamicCamera rig;
    fillRig(rig, true);
    // One update before the counter is read keeps first-use allocations out of the per-update
    // figure.
    rig.update(kNoSources, kFrame);
    const int64_t before = g_allocations.load();
    int64_t updates = 0;
    for (auto _ : state) {
        rig.update(kNoSources, kFrame);
        benchmark::DoNotOptimize(rig.dir);
        ++updates;
    }
    state.counters["allocations_per_update"] = double(g_allocations.load() - before) / double(updates);
}
BENCHMARK(RigUpdateValueSources);

void RigUpdateTwoLuaSources(benchmark::State& state)
{
    lua_State* L = tvtest::openLuaState(luaRegisterVec3, luaRegisterCDynamicCamera);
    if (luaL_dostring(L, "rig = native.CDynamicCamera()\n"
                         "local v = native.vec3\n"
                         "rig:setFocalPositionAdapter(function(r, dt) return v(1, 0, 2) end)\n"
                         "rig:setCameraPositionAdapter(function(r, dt) return v(30, 20, 30) end)\n") != 0) {
        // The message belongs to the Lua state, so it is handed over before the state closes.
        state.SkipWithError(lua_tostring(L, -1));
        tvtest::closeLuaState(L);
        return;
    }
    lua_getglobal(L, "rig");
    const int rigIndex = lua_gettop(L);
    // The Lua global keeps the rig referenced. Its stack slot must also stay in place through the
    // loop, because each update passes rigIndex.
    auto* rig = static_cast<CDynamicCamera*>(luaToClassInstance(L, &g_CDynamicCameraClassInfo, rigIndex));
    fillRig(*rig, false);
    for (auto _ : state) {
        rig->update({L, rigIndex}, kFrame);
        benchmark::DoNotOptimize(rig->dir);
    }
    // Checked after the loop: if the adapter's entry had been dropped or joined by another, the
    // row would have timed something other than a Lua source.
    if (rig->focal.entryCount() != 1 || !rig->focal.entry(0).source.isValid())
        state.SkipWithError("the focal source went");
    lua_settop(L, 0);
    tvtest::closeLuaState(L);
}
BENCHMARK(RigUpdateTwoLuaSources);

// Clips moving along x (two keys over 20 s), one per placement.
struct MovingClips {
    // clips points into bytes, so a copy of this struct would still refer to the first one's
    // buffer.
    std::vector<uint8_t> bytes;
    std::vector<const CAnimation*> clips;
    explicit MovingClips(int count)
    {
        animblob::Set set;
        set.nodes = {{"root", 3}};
        for (int i = 0; i < count; ++i) {
            animblob::Clip clip;
            clip.name = "move" + std::to_string(i);
            clip.duration = 20.0f;
            clip.sampleRate = 1;
            // Keys 0 to 20 at one a second span the 20 s, and x runs from -10 to 10. Clip i stays
            // at z = 7i, so clip 3 moves along z = 21.
            clip.keyCount = 21;
            animblob::Channel move;
            move.node = "root";
            move.kind = kChannelTranslation;
            for (int k = 0; k < 21; ++k)
                move.values.push_back({float(k) - 10.0f, 1.0f, float(i * 7), 0});
            clip.channels = {move};
            set.clips.push_back(clip);
        }
        animblob::SetLayout layout;
        bytes = animblob::writeSet(set, &layout);
        char error[256] = "";
        if (!CAnimationSet::validate(bytes.data(), uint32_t(bytes.size()), error, 256))
            std::fprintf(stderr, "camera_rig_bench: %s\n", error);
        for (uint32_t offset : layout.clips)
            clips.push_back(reinterpret_cast<const CAnimation*>(bytes.data() + offset));
    }
};

struct alignas(16) PoolBytes {
    std::vector<uint8_t> bytes;
    CIdPool* pool;
    PoolBytes(int32_t elementSize) : bytes(size_t(CIdPool::totalSize(32, elementSize)) + 16)
    {
        // Rounds up to a multiple of 16: an address ending in 8 moves on by 8. The 16 spare bytes
        // leave room for the shift.
        void* at = reinterpret_cast<void*>((uintptr_t(bytes.data()) + 15) & ~uintptr_t(15));
        pool = ::new (at) CIdPool(32, elementSize);
    }
};

void ObstructingView(benchmark::State& state)
{
    const MovingClips clips(8);
    CIdManager ids;
    PoolBytes positions(int32_t(sizeof(CPositionInfo)));
    PoolBytes velocities(int32_t(sizeof(CVelocityInfo)));
    PoolBytes scales(int32_t(sizeof(CScaleInfo)));
    paObstructionQuery q{};
    // Two rows of 11: id 13 gets -30 + 2 * 6 = -18 across and 45 along.
    for (uint8_t id = 0; id < 22; ++id) {
        ::new (positions.pool->insert(id, &ids)) CPositionInfo{{float(id % 11) * 6 - 30, float(id / 11) * 40 + 5}, {0, 1}};
        ::new (velocities.pool->insert(id, &ids)) CVelocityInfo{{0.5f, -0.25f}};
        ::new (scales.pool->insert(id, &ids)) CScaleInfo{1.0f};
        q.candidates.insert(id);
    }
    const frame identity = frame::fromQuatPos(quat(0, 0, 0, 1), vec3(0, 0, 0));
    paCameraCut cuts[3];
    // The eight clips are shared out without overlap: 0 to 2 for the cuts, 3 for the target, 4 to
    // 7 for the actors.
    for (int i = 0; i < 3; ++i)
        cuts[i] = {clips.clips[size_t(i)], clips.clips[size_t(i)]->findTranslationChannelId("root"), -1, i * 100};
    paCutsceneSampler actors[4];
    for (int i = 0; i < 4; ++i)
        actors[i] = {clips.clips[size_t(4 + i)], clips.clips[size_t(4 + i)]->findTranslationChannelId("root"), -1,
                     frame::fromQuatPos(quat(0, 0, 0, 1), vec3(float(i), 0, 20))};
    // Time counts microseconds, so this is 10 s.
    q.duration = Time{10000000};
    q.cameraBase = identity;
    q.translationScale = 1.0f;
    q.targetHeight = 180.0f;
    q.target = {clips.clips[3], clips.clips[3]->findTranslationChannelId("root"), -1, identity};
    q.positions = positions.pool;
    q.velocities = velocities.pool;
    q.scales = scales.pool;
    q.cuts = cuts;
    q.cutCount = 3;
    q.radius = 0.4f;
    q.actors = actors;
    q.actorCount = 4;
    for (auto _ : state)
        benchmark::DoNotOptimize(findObstructingObjects(q));
}
BENCHMARK(ObstructingView)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
