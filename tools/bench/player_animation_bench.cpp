// Player animations against their aims, in one run: 22 players (a 24-node
// skeleton, a looping walk with two foot plants and an upper-body wave each)
// updated, their events dispatched to a Lua listener, and their networks
// kicked and synchronised through a group on 4 workers, at most 1.5 ms wall
// a frame; the same kernels with the networks run by oneTBB's parallel_for
// (the peer), the group at most 1.3x the peer; and one pose query
// (getJointPosAt of a walk frame under a wave) at most 50 us. The steps and
// dispatch alone show how much of a frame the networks take.
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/animation/commands/CBodyAnimationControllerSet.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/paAnimationClasses.h"
#include "engine/animation/player/CAnimationPose.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "tests/support/lua_bridge_state.h"
#include "tools/bench/anim_bench_players.h"
#include "tools/bench/ratio_reporter.h"
#include "tools/blobpack/animblob.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The number 22 is also spelled out in the text printRatios prints, so a change here has to be
// made there too.
constexpr int32_t kPlayers = 22;
// Counts the root: benchSkeleton makes worldroot plus joint1 to joint23.
constexpr int32_t kNodes = 24;
constexpr float kStep = 1.0f / 30.0f;

// Builds the skeleton and both clips in memory. The clip names "walk" and "wave", the class
// "upper" and the joint names are looked up again as plain strings in Bench and BM_PoseQuery, so a
// rename has to reach them all.
animblob::Set benchSkeleton()
{
    animblob::Set description;
    for (int32_t n = 0; n < kNodes; ++n)
        description.nodes.push_back({n == 0 ? std::string("worldroot") : "joint" + std::to_string(n),
                                     uint16_t(n < kNodes - 1 ? 7 : 1)});
    // A fixed seed repeats the same curves on each run. Draws are taken clip by clip and node by
    // node, so an added node or clip shifts the values of those after it.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const char* name : {"walk", "wave"}) {
        animblob::Clip clip;
        clip.name = name;
        clip.duration = 1.0f;
        clip.sampleRate = 30;
        // Both ends of the clip carry a key: 1 second at 30 samples has 30 intervals and so 31
        // keys. The foot plants at 10 and 25 lie inside that range.
        clip.keyCount = 31;
        clip.metadata.looping = true;
        clip.metadata.loopCount = 1; // with 0 a body command plays its clip once
        if (std::string(name) == "walk")
            clip.metadata.events = {{"footplant", 10}, {"footplant", 25}};
        else
            clip.metadata.jointClass = "upper";
        for (const animblob::Node& node : description.nodes) {
            const float a = unit(random), b = unit(random);
            clip.channels.push_back(animbench::rotationChannel(node.name, clip.keyCount, a, b));
            // The root alone also moves. Its z is k / 30, so key 15 lies at 0.5 and key 30 at 1.0,
            // one unit forward per loop, while x stays constant at a tenth of the rotation's first
            // draw.
            if (node.name == "worldroot") {
                animblob::Channel move;
                move.node = node.name;
                move.kind = animblob::Translation;
                move.format = 4;
                move.range = 4.0f;
                for (uint16_t k = 0; k < clip.keyCount; ++k)
                    move.values.push_back({0.1f * a, 0.9f, float(k) / 30.0f, 0});
                clip.channels.push_back(move);
            }
        }
        description.clips.push_back(clip);
    }
    return description;
}

// One fixture serves all the benchmarks. Players, clock and Lua state carry over from one
// benchmark to the next, so a benchmark starts wherever the last one left the walks. The buffer
// given to loadSet is a member and lives as long as the set.
struct Bench {
    std::vector<uint8_t> bytes;
    CAnimationSet* set = nullptr;
    CAnimationProvider provider;
    CJointClassSet classes;
    CBodyAnimationControllerSet* controllers = nullptr;
    std::unique_ptr<CJobManager> jobs;
    std::unique_ptr<CAnimationNetworkInstanceGroup> group;
    std::vector<std::unique_ptr<CPlayerAnimation>> players;
    CPlayerAnimation query; // kept for the pose's queries, in no group
    CAnimationPose pose;
    lua_State* L = nullptr;
    Time now{0};
    int64_t events = 0;

    // The provider, the joint weights and the controllers are filled in before start() hands them
    // to a player, so new setup that players depend on belongs above the loop.
    Bench()
    {
        PSceneLibrary::initialise(PSceneLibrarySettings{});
        createAnimationScratch(kAnimationScratchBytes);
        const animblob::Set description = benchSkeleton();
        bytes = animblob::writeSet(description);
        set = animbench::loadSet(bytes, "player bench", &provider);
        classes.registerJointClass(set, "upper");
        // Joints 8 to 23 get full weight in "upper", 16 of the 24 nodes. BM_PoseQuery asks for
        // joint12, which is among them.
        for (int32_t n = 8; n < kNodes; ++n)
            classes.setJointWeight(set, "upper", ("joint" + std::to_string(n)).c_str(), 1.0f);
        controllers = new CBodyAnimationControllerSet();
        // The peer runs on four threads. Changing the worker counts here without changing the peer
        // would make the printed ratio compare different amounts of hardware.
        const CJobQueueConfig queues[CJobManager::kQueueCount] = {{1, 0}, {4, 1}};
        jobs = std::make_unique<CJobManager>(queues, 1024, 256);
        group = std::make_unique<CAnimationNetworkInstanceGroup>(jobs.get());

        // The listeners' state: the bridge and the animation classes.
        L = tvtest::openLuaState(luaRegisterVec2, luaRegisterVec3, luaRegisterQuat, luaRegisterTime,
                                 luaRunAllClassRegistrations, luaRegisterAnimationClasses);
        // The chunk resets the global counter and returns the listener, which luaL_dostring leaves
        // on top of the stack, where lua_gettop finds its index. The listener looks plants up by
        // name at each call, so a benchmark can zero the counter without registering again.
        luaL_dostring(L, "plants = 0 return function() plants = plants + 1 end");
        const int listener = lua_gettop(L);

        // Each registration reads the listener at the same stack index, so the stack may be
        // cleared only after this loop.
        for (int32_t i = 0; i < kPlayers; ++i) {
            players.push_back(std::make_unique<CPlayerAnimation>());
            start(*players.back(), description, i);
            players.back()->getListeners().addEventListener(L, listener, "plant");
            group->addInstance(players.back()->getInstance()->getNetworkInstance());
        }
        // Index 22 follows the last player's 21, which gives the query its own names, position and
        // walk offset.
        start(query, description, kPlayers);
        pose.setPlayerAnimation(&query);
        lua_settop(L, 0);
    }

    void start(CPlayerAnimation& a, const animblob::Set& description, int32_t i)
    {
        const CNode node = CNode::of(animbench::chainedScene(description, "player" + std::to_string(i)));
        a.initialise(paString::fromCString(("p" + std::to_string(i)).c_str()), node, vec2(float(i), 0.0f),
                     vec2(0.0f, 1.0f), &provider, nullptr, nullptr, controllers, &classes, 1.0f);
        CBodyCommand* walk = a.createBodyCommand("walk");
        // Offsets differ from player to player, so the foot plants do not all fall in the same
        // frame. The modulo changes nothing until there are more than 30 players.
        walk->params.offset = float(i % 30);
        a.playOrQueueBodyCommand(walk, false);
        a.getInstance()->getBlend().execute(a.createBlendCommand("wave")); // the channel's reference stays
    }

    // Every player's step, then its events at the step's end.
    void updateAndDispatch()
    {
        // updateInstance needs somewhere to write its results; each player overwrites them and
        // nothing here reads them.
        vec2 position, facing, velocity;
        bool valid = false;
        for (auto& a : players)
            a->updateInstance(kStep, now, &position, &facing, &velocity, &valid, nullptr, nullptr);
        // The clock moves once per frame, after all players have stepped. Each one therefore steps
        // from the same start time and dispatches at the same end time: in the first frame, 0 and
        // then 1/30 s.
        Time step{0};
        Time::fromSecondsChecked(double(kStep), &step);
        now = Time::add(now, step);
        for (auto& a : players) {
            // The player must land at index 1 and the nil at index 2, the positions passed to
            // dispatchAnimationEvents. That needs an empty stack on entry, which the lua_settop at
            // the end of each pass restores.
            luaPushObjectPointer(L, &g_CPlayerAnimationClassInfo, a.get());
            lua_pushnil(L);
            a->dispatchAnimationEvents(L, 1, 2, now);
            lua_settop(L, 0);
        }
    }
};

// The first benchmark to call this builds the fixture before its timing loop, so setup is not
// measured. The object is never deleted, so no teardown runs at exit.
Bench& bench()
{
    static Bench* b = new Bench();
    return *b;
}

void BM_PlayersThroughTheGroup(benchmark::State& state)
{
    Bench& b = bench();
    // The library may call this function several times while it settles on an iteration count, and
    // the other benchmarks dispatch too. Without the reset their plants would be divided by this
    // run's iterations alone.
    luaL_dostring(b.L, "plants = 0");
    for (auto _ : state) {
        b.updateAndDispatch();
        // The kick must be followed by the sync within the same iteration, so that the measured
        // time includes the workers' part and the next step does not touch networks still being
        // processed.
        b.group->kickInstanceProcessing();
        b.group->syncInstanceProcessing();
    }
    lua_getglobal(b.L, "plants");
    // If every plant reaches Lua, 22 players with 2 plants per 30-step loop give about 44 / 30 =
    // 1.47. A value near 0 means the listener is not being called.
    state.counters["plants_per_frame"] = lua_tonumber(b.L, -1) / double(state.iterations());
    lua_settop(b.L, 0);
    state.counters["skipped"] = b.group->getSkippedCount();
}
// Wall time is needed because much of the work happens on other threads. UseRealTime also adds the
// "/real_time" suffix that printRatios searches for.
BENCHMARK(BM_PlayersThroughTheGroup)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The peer: the same steps and dispatch, the same programs and kernels, run
// by oneTBB's parallel_for on four threads instead of the job queue.
void BM_PlayersThroughTbb(benchmark::State& state)
{
    Bench& b = bench();
    // Borrowed pointers to the same networks the group holds; the players keep ownership.
    // Collecting them and building the peer stay outside the timed loop.
    std::vector<CAnimationNetworkInstance*> networks;
    for (auto& a : b.players)
        networks.push_back(a->getInstance()->getNetworkInstance());
    animbench::TbbPeer peer(std::move(networks));
    for (auto _ : state) {
        b.updateAndDispatch();
        peer.run();
    }
}
BENCHMARK(BM_PlayersThroughTbb)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The part both share: every player's step and dispatch, no network.
void BM_PlayersStepAndDispatchOnly(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state)
        b.updateAndDispatch();
}
BENCHMARK(BM_PlayersStepAndDispatchOnly)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PoseQuery(benchmark::State& state)
{
    Bench& b = bench();
    CJointPose out{};
    // Steps through 0, 1.5, 3 and so on to 28.5, then back to 0: 20 frames, half of them between
    // two keys and all inside the walk. The wave stays at frame 3.
    float frame = 0.0f;
    for (auto _ : state) {
        b.pose.getJointPosAt(b.jobs.get(), "joint12", "walk", frame, "wave", 3.0f, false, 1.0f, &out);
        benchmark::DoNotOptimize(out);
        frame = frame < 28.0f ? frame + 1.5f : 0.0f;
    }
    // A query that answers the origin found nothing to evaluate.
    state.counters["joint_distance"] = std::sqrt(out.position.x * out.position.x +
                                                 out.position.y * out.position.y + out.position.z * out.position.z);
}
BENCHMARK(BM_PoseQuery)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A line is printed only if the runs it needs took place, so a filtered run prints fewer. The
// names must match the registered functions exactly, or their lines vanish without an error. The
// aims are only printed, not enforced.
void printRatios(const RatioReporter& runs)
{
    const char* ours = "BM_PlayersThroughTheGroup/real_time";
    const char* peer = "BM_PlayersThroughTbb/real_time";
    const char* query = "BM_PoseQuery/real_time";
    const char* shared = "BM_PlayersStepAndDispatchOnly/real_time";
    if (runs.has(ours))
        printf("\n22 players a frame through the group: %.1f us wall (aim <= 1500)\n", runs.realTime(ours));
    if (runs.has(ours) && runs.has(peer))
        printf("group / oneTBB parallel_for, same run: %.2f (aim <= 1.30)\n",
               runs.realTime(ours) / runs.realTime(peer));
    // Shared work pulls the ratio above towards 1. With 200 us shared, 900 us for the group and
    // 800 us for the peer, it reads 1.13, while the networks alone compare as 700 to 600, or 1.17.
    if (runs.has(ours) && runs.has(peer) && runs.has(shared))
        printf("without the steps and dispatch both share (%.1f us): group %.1f us, oneTBB %.1f us\n",
               runs.realTime(shared), runs.realTime(ours) - runs.realTime(shared),
               runs.realTime(peer) - runs.realTime(shared));
    if (runs.has(query))
        printf("one getJointPosAt query: %.1f us wall (aim <= 50)\n", runs.realTime(query));
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
