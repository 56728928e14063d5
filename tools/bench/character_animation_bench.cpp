// The character animation's per-frame work against its aims, in one run (no
// packaged peer does this work, so the floors are our own bare calls):
// - "process": 22 players' steps with their events dispatched to a Lua
//   listener, then each player's scan of three playing clips of 8 events and
//   its records, at most 0.2 ms a step with no heap allocation (the networks
//   are player_animation_bench's row, not counted here);
// - "locomotion controllers": 22 strafe commands of two layers, selection,
//   cross-fade, root motion and drive velocity, at most 0.1 ms a frame and
//   1.5 times the bare clip sampling of the same layers, no heap allocation;
// - "scripted controllers": a batting command of three layers, selection
//   and root motion, at most 1.5 times the bare sampling of its layers.
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyAnimationControllerSet.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/commands/CScriptedBodyControllers.h"
#include "engine/animation/commands/CStrafeBodyAnimationControllers.h"
#include "engine/animation/paAnimationClasses.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "game/characters/records/CIKTargetInfo.h"
#include "game/movement/animation/CPlayerAnimationProcess.h"
#include "tests/support/lua_bridge_state.h"
#include "tools/bench/allocation_counter.h"
#include "tools/bench/anim_bench_players.h"
#include "tools/bench/ratio_reporter.h"
#include "tools/blobpack/animblob.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPlayers = 22;
constexpr float kStep = 1.0f / 30.0f;

// A clip whose root walks along z at speed with 8 events: the ball and bat
// joints, the feet stuck and freed, and four others.
animblob::Clip walkingClip(const std::string& name, float duration, float speed)
{
    animblob::Clip clip;
    clip.name = name;
    clip.duration = duration;
    clip.sampleRate = 30;
    clip.keyCount = uint16_t(duration * 30.0f + 1.5f);
    clip.metadata.looping = true;
    clip.metadata.loopCount = 1;
    clip.metadata.events = {{"balljoint_right", 2}, {"stickleftfoot", 4},   {"footplant", 8},
                            {"batjoint_low", 10},   {"unstickleftfoot", 14}, {"stickrightfoot", 18},
                            {"footplant", 22},      {"unstickrightfoot", 26}};
    animblob::Channel move;
    move.node = "worldroot";
    move.kind = animblob::Translation;
    move.format = 16;
    for (uint16_t k = 0; k < clip.keyCount; ++k)
        move.values.push_back({0.0f, 0.9f, speed * float(k) / 30.0f, 0.0f});
    clip.channels.push_back(move);
    clip.channels.push_back(animbench::rotationChannel("joint1", clip.keyCount, 0.3f, -0.2f));
    // The anim drive: the root's whole movement.
    clip.referenceB = {0.0f, 0.0f, speed * duration};
    return clip;
}

struct Bench {
    animblob::Set description;
    std::vector<uint8_t> bytes;
    CAnimationSet* set = nullptr;
    CAnimationProvider provider;
    CBodyAnimationControllerSet* controllers = nullptr;
    std::vector<std::unique_ptr<CPlayerAnimation>> players;
    lua_State* L = nullptr;
    Time now{0};
    CIKTargetInfo records[kPlayers];
    CPlayerAnimationProcess::PlayingClip playing[kPlayers][3];
    CStrafeBodyAnimationController* strafe = nullptr;
    CBattingBodyAnimationController* batting = nullptr;
    struct Command {
        CBodyCommandParams params;
        CBodyCommandChannels channels;
    };
    Command strafing[kPlayers];
    Command batter;

    Bench()
    {
        PSceneLibrary::initialise(PSceneLibrarySettings{});
        createAnimationScratch(kAnimationScratchBytes);
        description.nodes = {{"worldroot", 7}, {"joint1", 1}, {"joint2", 1}};
        const char* names[] = {"walk_f", "walk_r", "walk_l", "run_f", "run_r", "bat1", "bat2", "bat3"};
        const float speeds[] = {1.5f, 1.5f, 1.5f, 4.0f, 4.0f, 0.2f, 0.3f, 0.4f};
        for (int32_t i = 0; i < 8; ++i)
            description.clips.push_back(walkingClip(names[i], 1.0f + 0.1f * float(i), speeds[i]));
        bytes = animblob::writeSet(description);
        set = animbench::loadSet(bytes, "character bench", &provider);
        controllers = new CBodyAnimationControllerSet();

        L = tvtest::openLuaState(luaRegisterVec2, luaRegisterVec3, luaRegisterQuat, luaRegisterTime,
                                 luaRunAllClassRegistrations, luaRegisterAnimationClasses);
        luaPushObjectPointer(L, &g_CAnimationProviderClassInfo, &provider);
        lua_setglobal(L, "provider");
        if (luaL_dostring(L, R"lua(
            local N = native
            local gaits = {gaits = {"walk", "run"}}
            strafe = N.CStrafeBodyAnimationController.construct("strafe", provider, nil,
                {animDriveNodeName = "worldroot", angleGranularity = 45})
            strafe:addAnimation("walk_f", {gait = "walk"}, gaits)
            strafe:addAnimation("walk_r", {gait = "walk", angle = -90}, gaits)
            strafe:addAnimation("walk_l", {gait = "walk", angle = 90}, gaits)
            strafe:addAnimation("run_f", {gait = "run"}, gaits)
            strafe:addAnimation("run_r", {gait = "run", angle = -90}, gaits)
            controllers = N.CBodyAnimationControllerSet()
            bat = N.CBattingBodyAnimationController.construct("bat", provider, controllers, {})
            bat:addAnimation("bat1")
            bat:addAnimation("bat2")
            bat:addAnimation("bat3")
            listener = function() end
        )lua") != 0)
            std::fprintf(stderr, "bench script: %s\n", lua_tostring(L, -1));
        lua_getglobal(L, "strafe");
        strafe = static_cast<CStrafeBodyAnimationController*>(
            luaToClassInstance(L, &g_CStrafeBodyAnimationControllerClassInfo, -1));
        lua_getglobal(L, "bat");
        batting = static_cast<CBattingBodyAnimationController*>(
            luaToClassInstance(L, &g_CBattingBodyAnimationControllerClassInfo, -1));
        lua_getglobal(L, "listener");
        const int listener = lua_gettop(L);

        for (int32_t i = 0; i < kPlayers; ++i) {
            players.push_back(std::make_unique<CPlayerAnimation>());
            CPlayerAnimation& a = *players.back();
            const CNode node = CNode::of(animbench::chainedScene(description, "character" + std::to_string(i)));
            a.initialise(paString::fromCString(("c" + std::to_string(i)).c_str()), node, vec2(float(i), 0.0f),
                         vec2(0.0f, 1.0f), &provider, nullptr, nullptr, controllers, nullptr, 1.0f);
            CBodyCommand* walk = a.createBodyCommand("walk_f");
            walk->params.offset = float(i % 30);
            a.playOrQueueBodyCommand(walk, false);
            a.getListeners().addEventListener(L, listener, "footplant");
            for (int32_t c = 0; c < 3; ++c)
                playing[i][c] = {provider.getAnimationByName(names[c]), 0.1f * float(i % 10) + 0.2f * float(c)};
        }
        lua_settop(L, 0);
        for (int32_t i = 0; i < kPlayers; ++i) {

            // A strafe command (speed 2, turning through the buckets) of two layers.
            Command& k = strafing[i];
            k.params.animdriveRate = 1.0f;
            k.params.playrate = 1.0f;
            k.params.poseDirection = {0.0f, 1.0f};
            k.channels.poseDirection = {0.0f, 1.0f};
            configure(*strafe, k, "{speed = 2, animDriveDirection = vec2(1, 0)}");
            strafe->updateAnimations(provider, k.params, k.params, k.channels, k.channels.play);
            configure(*strafe, k, "{speed = 2, animDriveDirection = vec2(0.7071, 0.7071)}");
            strafe->updateAnimations(provider, k.params, k.params, k.channels, k.channels.play);
        }
        batter.params.animdriveRate = 1.0f;
        batter.params.playrate = 1.0f;
        batter.channels.poseDirection = {0.0f, 1.0f};
        configure(*batting, batter, "{blendWeights = vec3(0.2, 0.3, 0.5), blendIndices = vec3(1, 2, 3)}");
        lua_settop(L, 0);
    }

    void configure(CBodyAnimationController& c, Command& k, const char* table)
    {
        if (luaL_dostring(L, (std::string("local vec2, vec3 = native.vec2, native.vec3 return ") + table).c_str()) !=
            0) {
            std::fprintf(stderr, "bench table %s: %s\n", table, lua_tostring(L, -1));
            std::exit(1);
        }
        c.initCommand(k.params, k.channels, L, lua_gettop(L));
        lua_settop(L, 0);
    }

    // The process's step for every player: the step and its events, then
    // the scan of the clips playing and the records.
    void processStep()
    {
        vec2 position, facing, velocity;
        bool valid = false;
        for (auto& a : players)
            a->updateInstance(kStep, now, &position, &facing, &velocity, &valid, nullptr, nullptr);
        Time step{0};
        Time::fromSecondsChecked(double(kStep), &step);
        now = Time::add(now, step);
        for (int32_t i = 0; i < kPlayers; ++i) {
            CPlayerAnimation& a = *players[size_t(i)];
            luaPushObjectPointer(L, &g_CPlayerAnimationClassInfo, &a);
            lua_pushnil(L);
            a.dispatchAnimationEvents(L, 1, 2, now);
            lua_settop(L, 0);
            for (auto& clip : playing[i])
                clip.time = clip.time + kStep > 1.0f ? 0.0f : clip.time + kStep;
            const CPlayerAnimationProcess::EventScan scan = CPlayerAnimationProcess::scanEvents(playing[i], 3);
            CPlayerAnimationProcess::copyHandTargets(a.getInstance()->getBody().getCurrentCommand(), records[i]);
            CPlayerAnimationProcess::updateFeet(scan, records[i]);
        }
    }

    // One frame of a controller's command: selection, cross-fade, root
    // motion and velocity; the motion is returned so nothing is elided.
    vec2 frame(CBodyAnimationController& c, Command& k)
    {
        c.updateAnimations(provider, k.params, k.params, k.channels, k.channels.play);
        c.advance(kStep, k.params, k.channels, k.channels.play);
        const float from = k.channels.play.fraction;
        const float to = from + kStep > 1.0f ? 1.0f : from + kStep;
        const vec2 motion = c.getMotion(provider, "worldroot", from, to, k.params, k.channels, k.channels.play);
        c.updateVelocity(k.params, k.channels, k.channels.play);
        return motion;
    }

    // The floor: the bare sampling of the command's layers at both fractions.
    vec3 floor(const Command& k)
    {
        vec3 sum{0.0f, 0.0f, 0.0f};
        for (int32_t i = 0; i < CBodyCommandPlayState::kContextCount; ++i) {
            const CAnimation* clip = k.channels.play.contextHandles[i] >= 0
                                         ? provider.getAnimationByHandle(k.channels.play.contextHandles[i])
                                         : nullptr;
            const int32_t id = clip ? clip->findTranslationChannelId("worldroot") : -1;
            if (id < 0)
                continue;
            const float duration = clip->getDuration();
            sum = sum + clip->evaluateTranslation(id, k.channels.play.fraction * duration);
            sum = sum + clip->evaluateTranslation(id, (k.channels.play.fraction + kStep) * duration);
        }
        return sum;
    }
};

Bench& bench()
{
    static Bench* b = new Bench();
    return *b;
}

void BM_Process(benchmark::State& state)
{
    Bench& b = bench();
    b.processStep();
    const int64_t before = g_allocations.load();
    for (auto _ : state)
        b.processStep();
    state.counters["allocations/step"] =
        benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_Process)->Unit(benchmark::kMicrosecond);

// The cross-fade would leave one layer after a few frames: each frame
// starts half way through it, so every command keeps its two layers.
void keepTwoLayers(Bench::Command& k)
{
    if (k.channels.play.contextHandles[1] >= 0) {
        k.channels.play.contextWeights[0] = 0.5f;
        k.channels.play.contextCount = 2;
    }
}

void BM_LocomotionControllers(benchmark::State& state)
{
    Bench& b = bench();
    int64_t layers = 0;
    for (auto& k : b.strafing)
        layers += k.channels.play.contextHandles[1] >= 0 ? 2 : 1;
    state.counters["layers"] = double(layers);
    const int64_t before = g_allocations.load();
    for (auto _ : state)
        for (auto& k : b.strafing) {
            keepTwoLayers(k);
            benchmark::DoNotOptimize(b.frame(*b.strafe, k));
        }
    state.counters["allocations/frame"] =
        benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_LocomotionControllers)->Unit(benchmark::kMicrosecond);

void BM_LocomotionFloor(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state)
        for (auto& k : b.strafing) {
            keepTwoLayers(k);
            benchmark::DoNotOptimize(b.floor(k));
        }
}
BENCHMARK(BM_LocomotionFloor)->Unit(benchmark::kMicrosecond);

void BM_BattingController(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.frame(*b.batting, b.batter));
}
BENCHMARK(BM_BattingController)->Unit(benchmark::kMicrosecond);

void BM_BattingFloor(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.floor(b.batter));
}
BENCHMARK(BM_BattingFloor)->Unit(benchmark::kMicrosecond);

void printRatios(const RatioReporter& runs)
{
    const char* process = "BM_Process";
    const char* loco = "BM_LocomotionControllers";
    const char* locoFloor = "BM_LocomotionFloor";
    const char* bat = "BM_BattingController";
    const char* batFloor = "BM_BattingFloor";
    if (runs.has(process))
        std::printf("\nprocess, 22 players a step: %.1f us (aim <= 200), %.1f allocations a step (aim 0)\n",
                    runs.cpuTime(process), runs.counter(process, "allocations/step"));
    if (runs.has(loco))
        std::printf("locomotion controllers, 22 commands a frame: %.1f us (aim <= 100), %.1f allocations (aim 0)\n",
                    runs.cpuTime(loco), runs.counter(loco, "allocations/frame"));
    if (runs.has(loco) && runs.has(locoFloor))
        std::printf("locomotion controllers / bare sampling of their layers, same run: %.2f (aim <= 1.50)\n",
                    runs.cpuTime(loco) / runs.cpuTime(locoFloor));
    if (runs.has(bat) && runs.has(batFloor))
        std::printf("batting selection and root motion / bare sampling of its layers, same run: %.2f (aim <= 1.50)\n",
                    runs.cpuTime(bat) / runs.cpuTime(batFloor));
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
