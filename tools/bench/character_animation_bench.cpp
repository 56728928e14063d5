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
//   and root motion, at most 1.5 times the bare sampling of its layers;
// - contact selection: one axis over 16 samples at most 5 us, two axes over
//   9 samples at most 30 us with the kept triangulation (and the time with
//   a new one each selection, beside it);
// - locomotion sequences: an accurate and a cheap appendMotion, and
//   getPositionAtTime over 48 records, each at most 0.5 us;
// - motion queries: one plan into a cheap sequence at most 10 us mean, into
//   an accurate one at most 25 us, p95 at most twice the mean; a fielding
//   batch (22 players x 20 targets, cheap) at most 5 ms on one thread, no
//   heap allocation. No open planner exists: the batch is set beside the
//   closed-form timeToReach over the same players and targets.
// - "movement": 22 players' movement controller steps and their states'
//   play, at most 0.3 ms a step with no heap allocation once the states are
//   pooled;
// - "step": the character animation processes of one simulation step that
//   have landed (the movement controller, then the players' animation and
//   their records) for 22 players, at most 1.5 ms on one thread.
// - "idles": 22 idling players drawing from a group of 20 animations with 3
//   flavour groups: the selection, the request process and the idle
//   animation at most 0.2 ms a step (the players' own update, the same in
//   both, is the floor row beside it and is taken off), with no heap
//   allocation in the selection after its first step.
// - "replay record": the player animation replay's record of 22 players
//   (snapshots, roots, IK blocks), at most 0.1 ms a frame and 240 bytes a
//   player; "replay playback": its playFrame between two such records, at
//   most 2 ms a frame;
// - "look-at": both look-at processes for 22 players with no actions (the
//   ball rule), at most 20 us a frame, the script's call included.
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyAnimationControllerSet.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/controllers/CScriptedBodyControllers.h"
#include "engine/animation/controllers/CStrafeBodyAnimationControllers.h"
#include "engine/animation/contact/CContactBlender.h"
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/motion/paMotionQuery.h"
#include "engine/animation/paAnimationClasses.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/core/text/paHash.h"
#include "game/characters/locomotion/CLocomotionSequence.h"
#include "game/characters/records/CIKTargetInfo.h"
#include "game/fielding/capability/paTimeToReach.h"
#include "game/sim/locomotion/CMotionQuery.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tests/game/characters/locomotion_fixture.h"
#include "engine/animation/motion/CAnimUnitsContainer.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/CMovementController.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/movement/animation/CMovementControllerUpdateProcess.h"
#include "game/movement/animation/CPlayerAnimationProcess.h"
#include "game/movement/animation/CLookAtProcesses.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCharacterSkeleton.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/replay/CPlayerAnimationReplaySystem.h"
#include "engine/animation/player/CAnimationSnapshot.h"
#include "game/characters/records/CLookAtTarget.h"
#include "game/movement/idles/CIdleContext.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/movement/CMovementCommand.h"
#include "game/sim/movement/CMovementCommandContext.h"
#include "game/sim/movement/CMovementIntent.h"
#include "game/fielding/roles/CFieldingEventRecords.h"
#include "game/movement/idles/CIdleAnimateProcess.h"
#include "game/movement/idles/CIdleContextRequests.h"
#include "game/sim/state/CGameEntityManager.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "tests/game/movement/idle_pools.h"
#include "tests/support/actor_models.h"
#include "tests/support/lua_bridge_state.h"
#include "tools/bench/allocation_counter.h"
#include "tools/bench/anim_bench_players.h"
#include "tools/bench/ratio_reporter.h"
#include "tools/blobpack/animblob.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times the per-frame animation work of 22 players in separate rows, then prints the results
// beside their aims. The fixtures are built on first use, kept for the whole run and shared: the
// movement and idle fixtures take clips from the main bench, and the replay and look-at fixture
// stands on the movement one. Players, clocks and commands therefore carry over from row to row
// instead of starting afresh. Rows that report allocations compare a global counter before and
// after their loop, several of them after a warm-up step. The floor rows repeat part of the work
// on the same data, and the summary divides by them or subtracts them.
constexpr int32_t kPlayers = 22;
constexpr float kStep = 1.0f / 30.0f;
// The idle group's 20 animations, then 5 for each of its 3 flavour groups.
constexpr int32_t kIdleClips = 20 + 3 * 5;

// The clips and the idle groups both take their names from here, so the two lists agree: "idle_0"
// to "idle_34".
std::string idleName(int32_t i) { return "idle_" + std::to_string(i); }

// A clip whose root walks along z at speed with 8 events: the ball and bat
// joints, the feet stuck and freed, and four others.
animblob::Clip walkingClip(const std::string& name, float duration, float speed)
{
    animblob::Clip clip;
    clip.name = name;
    clip.duration = duration;
    clip.sampleRate = 30;
    // One key more than the number of intervals, with 0.5 added so that the cast rounds. A clip of
    // 1.1 s gives 33 + 1.5 = 34.5, so 34 keys, the last at 33 / 30 = 1.1 s.
    clip.keyCount = uint16_t(duration * 30.0f + 1.5f);
    clip.metadata.looping = true;
    clip.metadata.loopCount = 1;
    // Every clip carries these same eight events, so a player's scan of three clips goes through
    // 24. "footplant" comes twice in a clip and is the event the Lua listener is registered for.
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

// The data shared by the process, controller and idle rows. The Lua state holds the address of the
// provider member, and the players are given that address too, so the object must stay where it
// was built and must not be copied.
struct Bench {
    animblob::Set description;
    std::vector<uint8_t> bytes;
    CAnimationSet* set = nullptr;
    CAnimationProvider provider;
    CBodyAnimationControllerSet* controllers = nullptr;
    std::vector<std::unique_ptr<CPlayerAnimation>> players;
    lua_State* L = nullptr;
    // The players' clock. Both processStep and IdleBench::updatePlayers advance it, so it keeps
    // rising across the rows that use these players.
    Time now{0};
    CIKTargetInfo records[kPlayers];
    // The clips handed to the event scan. processStep moves their times by hand; they are not read
    // back from the players' own animation.
    CPlayerAnimationProcess::PlayingClip playing[kPlayers][3];
    CStrafeBodyAnimationController* strafe = nullptr;
    CBattingBodyAnimationController* batting = nullptr;
    // One controller command outside any player. The play state in channels carries the chosen
    // clips and their weights from one frame to the next, so reusing a Command continues its
    // cross-fade.
    struct Command {
        CBodyCommandParams params;
        CBodyCommandChannels channels;
    };
    Command strafing[kPlayers];
    Command batter;

    // The order matters: the scene library and the scratch memory come first, then the clips go
    // into the provider, then the script builds controllers that name those clips, and last the
    // players and commands use the results.
    Bench()
    {
        PSceneLibrary::initialise(PSceneLibrarySettings{});
        createAnimationScratch(kAnimationScratchBytes);
        description.nodes = {{"worldroot", 7}, {"joint1", 1}, {"joint2", 1}};
        const char* names[] = {"walk_f", "walk_r", "walk_l", "run_f", "run_r", "bat1", "bat2", "bat3"};
        // Paired with names by position. The durations grow by 0.1 s with the index, from 1.0 s
        // for "walk_f" to 1.7 s for "bat3", so layers blended together differ in length.
        const float speeds[] = {1.5f, 1.5f, 1.5f, 4.0f, 4.0f, 0.2f, 0.3f, 0.4f};
        for (int32_t i = 0; i < 8; ++i)
            description.clips.push_back(walkingClip(names[i], 1.0f + 0.1f * float(i), speeds[i]));
        // Idles of 1 to 3 s standing still.
        for (int32_t i = 0; i < kIdleClips; ++i)
            description.clips.push_back(walkingClip(idleName(i), 1.0f + 0.05f * float(i), 0.0f));
        bytes = animblob::writeSet(description);
        set = animbench::loadSet(bytes, "character bench", &provider);
        controllers = new CBodyAnimationControllerSet();

        // The registrations have to be in place before the script below runs, because it reaches
        // the classes through the native table.
        L = tvtest::openLuaState(luaRegisterVec2, luaRegisterVec3, luaRegisterQuat, luaRegisterTime,
                                 luaRunAllClassRegistrations, luaRegisterAnimationClasses,
                                 luaRegisterCIdManager, luaRegisterCIdListBase, luaRegisterBitMasks);
        luaPushObjectPointer(L, &g_CAnimationProviderClassInfo, &provider);
        lua_setglobal(L, "provider");
        // The script's global named controllers is a second set that the batting controller is
        // built with. The players get the C++ member of the same name, so a change to one does not
        // reach the other.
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
        // These raw pointers refer to objects held by the Lua globals "strafe" and "bat". Later
        // scripts run in the same state and must leave those globals alone for as long as the rows
        // use the pointers.
        lua_getglobal(L, "strafe");
        strafe = static_cast<CStrafeBodyAnimationController*>(
            luaToClassInstance(L, &g_CStrafeBodyAnimationControllerClassInfo, -1));
        lua_getglobal(L, "bat");
        batting = static_cast<CBattingBodyAnimationController*>(
            luaToClassInstance(L, &g_CBattingBodyAnimationControllerClassInfo, -1));
        lua_getglobal(L, "listener");
        // An absolute index, valid for the whole player loop because the stack is cleared only
        // after it.
        const int listener = lua_gettop(L);

        for (int32_t i = 0; i < kPlayers; ++i) {
            players.push_back(std::make_unique<CPlayerAnimation>());
            CPlayerAnimation& a = *players.back();
            const CNode node = CNode::of(animbench::chainedScene(description, "character" + std::to_string(i)));
            a.initialise(paString::fromCString(("c" + std::to_string(i)).c_str()), node, vec2(float(i), 0.0f),
                         vec2(0.0f, 1.0f), &provider, nullptr, nullptr, controllers, nullptr, 1.0f);
            CBodyCommand* walk = a.createBodyCommand("walk_f");
            // Offsets 0 to 21 put the 22 players at different points of the walk, so their
            // footsteps do not all fall in the same step.
            walk->params.offset = float(i % 30);
            a.playOrQueueBodyCommand(walk, false);
            a.getListeners().addEventListener(L, listener, "footplant");
            // The start times are staggered by player and clip. Player 9's third clip starts at
            // 0.9 + 0.4 = 1.3 s, which the first processStep wraps to 0 because it lies past 1 s.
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
            // Two selections follow each other with no advance between them, and the second turns
            // the drive direction by 45 degrees, one step of angleGranularity. The clip chosen
            // first is then still fading out when the second comes in, which gives the two layers.
            configure(*strafe, k, "{speed = 2, animDriveDirection = vec2(1, 0)}");
            strafe->updateAnimations(provider, k.params, k.params, k.channels, k.channels.play);
            configure(*strafe, k, "{speed = 2, animDriveDirection = vec2(0.7071, 0.7071)}");
            strafe->updateAnimations(provider, k.params, k.params, k.channels, k.channels.play);
        }
        batter.params.animdriveRate = 1.0f;
        batter.params.playrate = 1.0f;
        batter.channels.poseDirection = {0.0f, 1.0f};
        // The weights add up to 1 and the indices 1 to 3 cover the three animations added to the
        // batting controller, so the batter samples all of them.
        configure(*batting, batter, "{blendWeights = vec3(0.2, 0.3, 0.5), blendIndices = vec3(1, 2, 3)}");
        lua_settop(L, 0);
    }

    // Puts the table text in a small chunk that makes vec2 and vec3 local and returns the table,
    // then lets the controller read it from the top of the stack. A table that fails to run ends
    // the program. The whole stack is cleared on the way out, so callers must not keep values on
    // it.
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
        // Scratch outputs that each player overwrites. Nothing here reads them: the row needs the
        // work done, not the result.
        vec2 position, facing, velocity;
        bool valid = false;
        for (auto& a : players)
            a->updateInstance(kStep, now, &position, &facing, &velocity, &valid, nullptr, nullptr);
        // Time holds whole microseconds, so a step is about 33333 of them. The players have
        // already been stepped with the old time when the clock moves; the events are then
        // dispatched up to the new one.
        Time step{0};
        Time::fromSecondsChecked(double(kStep), &step);
        now = Time::add(now, step);
        for (int32_t i = 0; i < kPlayers; ++i) {
            CPlayerAnimation& a = *players[size_t(i)];
            // The player sits at stack index 1 and nil at index 2, which are the two indices
            // passed to the dispatch. Clearing the stack after each player keeps it from growing
            // over the run.
            luaPushObjectPointer(L, &g_CPlayerAnimationClassInfo, &a);
            lua_pushnil(L);
            a.dispatchAnimationEvents(L, 1, 2, now);
            lua_settop(L, 0);
            // Wraps at 1 s whatever the clip's length, and goes back to exactly 0 without carrying
            // the remainder: 0.98 + 0.033 is past 1, so the next time is 0.
            for (auto& clip : playing[i])
                clip.time = clip.time + kStep > 1.0f ? 0.0f : clip.time + kStep;
            // The scan's result drives the feet in the record, while the hands are copied from the
            // player's current command.
            const CPlayerAnimationProcess::EventScan scan = CPlayerAnimationProcess::scanEvents(playing[i], 3);
            CPlayerAnimationProcess::copyHandTargets(L, a.getInstance()->getBody().getCurrentCommand(), records[i]);
            CPlayerAnimationProcess::updateFeet(scan, records[i]);
        }
    }

    // One frame of a controller's command: selection, cross-fade, root
    // motion and velocity; the motion is returned so nothing is elided.
    vec2 frame(CBodyAnimationController& c, Command& k)
    {
        // Selection comes first, because the later calls work on the clips it leaves in the play
        // state. The fraction is read after advance, so the root motion is taken from where the
        // command now stands.
        c.updateAnimations(provider, k.params, k.params, k.channels, k.channels.play);
        c.advance(kStep, k.params, k.channels, k.channels.play);
        const float from = k.channels.play.fraction;
        // Stops at the clip's end instead of running over it: from 0.98 the interval is 0.98 to 1,
        // not 1.013.
        const float to = from + kStep > 1.0f ? 1.0f : from + kStep;
        const vec2 motion = c.getMotion(provider, "worldroot", from, to, k.params, k.channels, k.channels.play);
        c.updateVelocity(k.params, k.channels, k.channels.play);
        return motion;
    }

    // The floor: the bare sampling of the command's layers at both fractions.
    vec3 floor(const Command& k)
    {
        // Takes two samples a layer, so a command with two layers costs four evaluations and one
        // with three costs six. Empty slots and clips without a "worldroot" translation are
        // skipped. The samples are summed and returned so that the compiler has to keep them.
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
    // Built by whichever row asks first, before that row's timed loop, and never deleted. Raw
    // pointers into it therefore stay good until the program ends.
    static Bench* b = new Bench();
    return *b;
}

void BM_Process(benchmark::State& state)
{
    Bench& b = bench();
    // One step ahead of the counter, so buffers that grow on first use are not charged to the
    // loop.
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
    // A command whose second slot is empty keeps its single layer. The controller row and its
    // floor both call this, so the two sides of the ratio deal with the same number of layers.
    if (k.channels.play.contextHandles[1] >= 0) {
        k.channels.play.contextWeights[0] = 0.5f;
        k.channels.play.contextCount = 2;
    }
}

void BM_LocomotionControllers(benchmark::State& state)
{
    Bench& b = bench();
    // Counted once before the loop. With two layers in every command it reads 44; a lower figure
    // means that some selections did not cross-fade and the row does less work than its aim
    // assumes.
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
    // Samples the very commands the controller row works on. After that row it finds the clips and
    // fractions it left, and when run alone it finds those set by the constructor.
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
    // The command persists over the iterations and has no keepTwoLayers call: its layers come from
    // the blend table given to it in the constructor.
    Bench& b = bench();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.frame(*b.batting, b.batter));
}
BENCHMARK(BM_BattingController)->Unit(benchmark::kMicrosecond);

void BM_BattingFloor(benchmark::State& state)
{
    // Reads the same batter without changing it, so the floor covers the layers the controller row
    // selected.
    Bench& b = bench();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.floor(b.batter));
}
BENCHMARK(BM_BattingFloor)->Unit(benchmark::kMicrosecond);

// Contact blenders with samples placed by hand, as the controller's
// finalize leaves them.
struct Contact {
    // The blenders are reference counted. The constructor takes one hold on each and nothing
    // releases it, so they last as long as the program. The provider stays empty, because the
    // samples are given directly and not gathered from clips.
    COneAxisContactBlender* one;
    CTwoAxisContactBlender* two;
    CAnimationProvider provider;
    CBodyCommandParams params;

    Contact()
        : one(new COneAxisContactBlender(15, paString::fromCString("hand"), paString::fromCString("hand"), 0)),
          two(new CTwoAxisContactBlender(15, paString::fromCString("hand"), paString::fromCString("hand"), 0, 2))
    {
        one->hold();
        two->hold();
        params.animdriveRate = 1.0f;
        // x runs from -0.8 to 0.7 in steps of 0.1, while z changes a little, between 0.5 and 0.52,
        // so the points do not lie exactly on one line.
        for (int32_t i = 0; i < 16; ++i) {
            CBlendSample s;
            s.animationIndex = i;
            s.jointPosition = {-0.8f + 0.1f * float(i), 1.0f, 0.5f + 0.01f * float(i % 3)};
            one->appendSample(0, s);
        }
        // A grid of three by three: x is -0.4, 0 or 0.4 and z starts from 0.2, 0.5 or 0.8, with
        // 0.01 added for odd numbers. Sample 4 is the middle one, at x = 0 and z = 0.5, and is the
        // one the uncached row moves.
        for (int32_t i = 0; i < 9; ++i) {
            CBlendSample s;
            s.animationIndex = i;
            s.jointPosition = {-0.4f + 0.4f * float(i % 3), 1.0f, 0.2f + 0.3f * float(i / 3) + 0.01f * float(i % 2)};
            two->appendSample(0, s);
        }
    }
};

Contact& contact()
{
    static Contact* c = new Contact();
    return *c;
}

void BM_ContactOneAxis16(benchmark::State& state)
{
    Contact& c = contact();
    // Sweeps the target over about 100 positions, so the time is not that of one lucky spot. The
    // highest x used is below 0.614, which stays inside the samples' range of -0.8 to 0.7.
    float x = -0.7f;
    for (auto _ : state) {
        // A new play state and a new result for every selection, so nothing chosen before can
        // shorten the next one. Their construction is part of the measured time.
        CBodyCommandPlayState play;
        CContactSelection out;
        c.one->selectSamples(c.provider, out, {0.0f, 0.0f}, {0.0f, 1.0f}, {x, 1.0f, 0.5f}, 0, c.params, play,
                             {0.0f, 0.0f, 0.0f});
        benchmark::DoNotOptimize(out);
        x = x > 0.6f ? -0.7f : x + 0.013f;
    }
}
BENCHMARK(BM_ContactOneAxis16)->Unit(benchmark::kMicrosecond);

void BM_ContactTwoAxis9(benchmark::State& state)
{
    Contact& c = contact();
    // The target moves between -0.3 and about 0.31 at z = 0.6, inside the grid. The samples
    // themselves stay still, which is what lets the blender go on using one triangulation.
    float x = -0.3f;
    for (auto _ : state) {
        CBodyCommandPlayState play;
        CContactSelection out;
        c.two->selectSamples(c.provider, out, {0.0f, 0.0f}, {0.0f, 1.0f}, {x, 1.0f, 0.6f}, 0, c.params, play,
                             {0.0f, 0.0f, 0.0f});
        benchmark::DoNotOptimize(out);
        x = x > 0.3f ? -0.3f : x + 0.011f;
    }
}
BENCHMARK(BM_ContactTwoAxis9)->Unit(benchmark::kMicrosecond);

// The same with the points moved every selection: triangulated each time.
void BM_ContactTwoAxis9Uncached(benchmark::State& state)
{
    Contact& c = contact();
    // Holds a sign, not a height. The middle sample's x goes 0.05, -0.05, 0.05 and so on, so it
    // differs from the previous selection each time and a kept triangulation no longer fits.
    float y = 1.0f;
    for (auto _ : state) {
        CBodyCommandPlayState play;
        CContactSelection out;
        c.two->getSample(0, 4).jointPosition.x = y * 0.05f; // the middle point moves within its cell
        c.two->selectSamples(c.provider, out, {0.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, 1.0f, 0.6f}, 0, c.params, play,
                             {0.0f, 0.0f, 0.0f});
        benchmark::DoNotOptimize(out);
        y = -y;
    }
    // The blender is shared with the row that measures the kept triangulation, so the middle
    // sample goes back to the place the constructor gave it.
    c.two->getSample(0, 4).jointPosition.x = 0.0f;
}
BENCHMARK(BM_ContactTwoAxis9Uncached)->Unit(benchmark::kMicrosecond);

// A looping run, a start and a step, one second each, moving straight on.
struct Locomotion {
    // candidates points at entries in the same object, and the motion set is made from bytes. A
    // copy would still point into the original, so the rows share the one instance.
    std::vector<uint8_t> bytes;
    const CMotionSet* motions = nullptr;
    CAnimUnitEntry entries[3] = {};
    CMotionQueryEntry candidates[3] = {};
    CLocomotionSequenceAccurate full;

    Locomotion()
    {
        // The distance doubles as the exit speed because a motion is 30 frames, or one second,
        // long: the run covers 3 m and leaves at 3 m/s.
        auto motion = [](const char* clip, float metres, uint8_t exitFrame, uint8_t flags) {
            animblob::Motion m;
            m.clip = clip;
            m.endMovementZ = metres;
            m.outVelocityZ = metres;
            m.endFacing = 32768;
            m.frames = 30;
            m.exitFrame = exitFrame;
            m.flags = flags;
            return m;
        };
        bytes = animblob::writeMotionSet({motion("run", 3.0f, 0, 0x80), motion("start", 1.0f, 24, 0),
                                          motion("step", 1.0f, 0, 0)});
        motions = CMotionSet::fromBlob(bytes.data(), uint32_t(bytes.size()));
        const char* names[3] = {"run", "start", "step"};
        for (int32_t i = 0; i < 3; ++i) {
            // The motion index is the place in the list given to writeMotionSet, so names must
            // keep that list's order. The hash is taken from the same name, which ties the entry
            // to its clip.
            entries[i].clipHash = fnv1aHashLower(names[i]);
            entries[i].motionIndex = int16_t(i);
            candidates[i].entry = &entries[i];
            candidates[i].motion = motions ? motions->getMotion(i) : nullptr;
        }
        // One context runs through the whole fill, so each append starts from where the previous
        // one ended. The requests go round run, start and step at half a second each until the
        // sequence is at its capacity.
        CMotionStateContext k = start();
        for (int32_t i = 0; i < CLocomotionSequenceAccurate::kCapacity; ++i)
            full.appendMotion(k, motions, 1.0f, request(i % 3, 0.5f));
    }
    static CMotionStateContext start()
    {
        CMotionStateContext k;
        k.facing = vec2(0, 1);
        // Both budgets are far above what a row's two appends ask for, which is 1.0 + 0.8 = 1.8 s.
        k.distanceBudget = 1000.0f;
        k.timeBudget = 1000.0f;
        return k;
    }
    CLocomotionMotionRequest request(int32_t m, float duration) const
    {
        CLocomotionMotionRequest r;
        // Points into this object's candidates, so m must be 0 to 2 and the request must not
        // outlive the fixture.
        r.candidate = &candidates[m];
        r.duration = duration;
        r.mode = CLocomotionMotionRequest::kFollowPhase;
        // The direction below has length 1, since 0.36 + 0.64 = 1, and is turned away from the
        // start's facing of (0, 1).
        r.direction = vec2(0.6f, 0.8f);
        r.state = kMotionState_Moving;
        return r;
    }
};

Locomotion& locomotion()
{
    static Locomotion* l = new Locomotion();
    return *l;
}

// Two appends into a new sequence (the second runs the overlap, the phase
// and the budget cut); the row reports one append, half the iteration.
template <class Sequence>
void appendRow(benchmark::State& state)
{
    Locomotion& l = locomotion();
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        // The sequence and the context are made anew inside the timed loop. If they were kept, the
        // sequence would fill up and the later appends would take another path than the first two.
        Sequence sequence;
        CMotionStateContext k = Locomotion::start();
        sequence.appendMotion(k, l.motions, 1.0f, l.request(0, 1.0f));
        benchmark::DoNotOptimize(sequence.appendMotion(k, l.motions, 1.0f, l.request(1, 0.8f)));
    }
    state.counters["allocations"] = double(g_allocations.load() - before) / double(state.iterations());
}
void BM_AppendMotionAccurate(benchmark::State& state) { appendRow<CLocomotionSequenceAccurate>(state); }
void BM_AppendMotionCheap(benchmark::State& state) { appendRow<CLocomotionSequenceCheap>(state); }
BENCHMARK(BM_AppendMotionAccurate);
BENCHMARK(BM_AppendMotionCheap);

void BM_PositionAtTime48(benchmark::State& state)
{
    Locomotion& l = locomotion();
    // The end of the last record bounds the query times, so the sweep covers the whole sequence
    // and then starts again.
    const CLocomotionAnimation& last = l.full.getAnimation(l.full.getCount() - 1);
    const int64_t end = last.endTime.microseconds;
    int64_t at = 0;
    CLocomotionPosition out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(l.full.getPositionAtTime(Time{at}, l.motions, 1.0f, &out));
        // Steps of 97531 us put about five queries in half a second, at uneven offsets, so the
        // lookup is timed over early and late records alike.
        at = at + 97531 > end ? 0 : at + 97531;
    }
    state.counters["records"] = double(l.full.getCount());
}
BENCHMARK(BM_PositionAtTime48);

// ---- motion queries

tvtest::LocomotionPlannerFixture& plannerFixture()
{
    // Shared by the planner rows and the closed-form row, so both work from the same attributes,
    // config and motions.
    static auto* f = new tvtest::LocomotionPlannerFixture();
    return *f;
}

// Player p's start and target t of the batch: spread over a field, moving.
CMotionStateContext batchStart(int32_t p)
{
    // Worked through for p = 13: the position is (1 * 9 - 25, 2 * 11 - 20) = (-16, 2), the facing
    // is turned by 481 % 360 = 121 degrees, and the speed is 13 % 4 = 1 along that facing. Players
    // whose number divides by 4 start at rest.
    CMotionStateContext k = tvtest::LocomotionPlannerFixture::standing(float(p % 4));
    k.position = vec2(float(p % 6) * 9.0f - 25.0f, float(p / 6) * 11.0f - 20.0f);
    k.facing = rotateByAngle2(vec2(0, 1), float(p * 37 % 360));
    k.velocity = k.facing * float(p % 4);
    return k;
}
// A grid of five by four for t from 0 to 19. Target 7 lies at (2 * 7 - 14, 1 * 9 - 13) = (0, -4).
vec2 batchTarget(int32_t t) { return vec2(float(t % 5) * 7.0f - 14.0f, float(t / 5) * 9.0f - 13.0f); }

double planOnce(const CMotionStateContext& start, vec2 target, CLocomotionSequence& sequence, float queryTime)
{
    tvtest::LocomotionPlannerFixture& f = plannerFixture();
    CMotionStateContext out;
    CMotionQueryArgs a = f.query(&out, &start, target, &sequence);
    // A query time of 0 leaves the fixture's own value in place, so the caller overrides it only
    // with a positive number.
    if (queryTime > 0.0f)
        a.queryTime = queryTime;
    runMotionQuery(a);
    // The plan itself goes into the caller's sequence. The returned seconds give the caller a
    // value to keep alive, so the query cannot be optimised away.
    return Time::toSeconds(out.time);
}

// One query to a standing target 12 m away at an angle; the p95 of the
// single-query times goes out beside the mean.
template <class Sequence>
void queryRow(benchmark::State& state)
{
    const int64_t before = g_allocations.load();
    std::vector<double> times;
    // Room is taken up front so that push_back does not allocate inside the loop. After 65536
    // queries the rest still run and count towards the row's own time, but not towards the mean
    // and p95.
    times.reserve(1 << 16);
    int32_t i = 0;
    auto sequence = std::make_unique<Sequence>();
    for (auto _ : state) {
        // The start and target numbers advance together, so the pairs repeat after 220 queries,
        // the least common multiple of 22 and 20. The start is worked out before the clock is
        // read; emptying the sequence falls inside the measured span.
        const CMotionStateContext start = batchStart(i % 22);
        const auto t0 = std::chrono::steady_clock::now();
        *sequence = Sequence();
        benchmark::DoNotOptimize(planOnce(start, batchTarget(i % 20), *sequence, 0.0f));
        const auto t1 = std::chrono::steady_clock::now();
        if (times.size() < times.capacity())
            times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        ++i;
    }
    state.counters["allocations"] = double(g_allocations.load() - before) / double(state.iterations());
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double t : times)
            sum += t;
        state.counters["mean_us"] = sum / double(times.size());
        // The index stays below the size for any count: 200 times give element 190, and a single
        // time gives element 0.
        state.counters["p95_us"] = times[times.size() * 95 / 100];
    }
}
void BM_MotionQueryCheap(benchmark::State& state) { queryRow<CLocomotionSequenceCheap>(state); }
void BM_MotionQueryAccurate(benchmark::State& state) { queryRow<CLocomotionSequenceAccurate>(state); }
BENCHMARK(BM_MotionQueryCheap);
BENCHMARK(BM_MotionQueryAccurate);

// 22 players x 20 targets through the planner (cheap, 3 s query time) and
// through the closed form, one thread.
void BM_FieldingBatchPlanner(benchmark::State& state)
{
    const int64_t before = g_allocations.load();
    // One sequence takes the plans of the whole batch. An iteration is 22 * 20 = 440 queries, and
    // the start is worked out once for each player, not once for each target.
    CLocomotionSequenceCheap sequence;
    for (auto _ : state)
        for (int32_t p = 0; p < 22; ++p) {
            const CMotionStateContext start = batchStart(p);
            for (int32_t t = 0; t < 20; ++t)
                benchmark::DoNotOptimize(planOnce(start, batchTarget(t), sequence, 3.0f));
        }
    state.counters["allocations"] = double(g_allocations.load() - before) / double(state.iterations());
}
void BM_FieldingBatchClosedForm(benchmark::State& state)
{
    tvtest::LocomotionPlannerFixture& f = plannerFixture();
    // Given to every player as a default-made state; the records differ from player to player.
    CMovementStateContext moving;
    int32_t counter = 0;
    for (auto _ : state)
        for (int32_t p = 0; p < 22; ++p) {
            const CMotionStateContext start = batchStart(p);
            const CPositionInfo position{start.position, start.facing};
            const CVelocityInfo velocity{start.velocity};
            // The player view holds only addresses of the records above, which live until the
            // inner loop is over. Starts and targets come from the same functions as in the
            // planner row, which makes the two times comparable.
            const paTimeToReachPlayer player{&position, &velocity, &f.attributes, &f.config, &moving, f.motions,
                                             f.animUnits, 1.0f};
            for (int32_t t = 0; t < 20; ++t)
                benchmark::DoNotOptimize(timeToReach(player, batchTarget(t), vec2(0, 1), vec2(0, 0), 3.0f,
                                                     kTimeToReachNever, 3.0f, &counter));
        }
}
BENCHMARK(BM_FieldingBatchPlanner);
BENCHMARK(BM_FieldingBatchClosedForm);
// ---------------------------------------------------------------- movement

// Hands the controller the intent the bench sets: running on, the facing
// swinging 20 degrees either way so the moving state turns and leans.
class BenchIntentCommand final : public CMovementCommand {
public:
    // Copies the public intent as it stands and takes nothing from the step, so controllerStep
    // must write the intent before it runs the controller.
    void computeIntent(const CMovementCommandStep&, CMovementIntent* out) override { *out = intent; }
    paString instanceName() const override { return paString::makePermanent("BenchIntent"); }
    paString factoryName() const override { return paString::makePermanent("kuBenchIntent"); }
    int32_t typeId() const override { return -1; }
    CMovementIntent intent;
};

// Every player shares one config, one set of attributes and one attachment, while whatever a
// controller carries from step to step sits in arrays indexed by player. That same index is the
// player's id in both pools.
struct Movement {
    CIBlob* units = nullptr;
    std::vector<std::unique_ptr<CPlayerAnimation>> players;
    CIdManager ids;
    // These buffers hold the two pools. Resizing either one after makePool would leave its pool
    // pointer, and the pool addresses handed to the controllers, pointing at freed memory.
    std::vector<uint8_t> positionBytes, velocityBytes;
    CMovementConfig config;
    CMovementAttributes attributes{};
    CAttachmentInfo attachment;
    BenchIntentCommand* commands[kPlayers] = {};
    CMovementController controllers[kPlayers];
    CMovementCommandContext contexts[kPlayers];
    CMovementStateContext stateContexts[kPlayers];
    CIdleSelectionContext selections[kPlayers];
    CIdleAnimateChannels channels[kPlayers];
    vec2 facings[kPlayers], velocities[kPlayers];
    // Only step advances this clock; controllerStep reads it.
    Time now{Time::fromSeconds(1.0)};
    int32_t frame = 0;

    template <class T>
    CIdPool* makePool(std::vector<uint8_t>& bytes, const T& value)
    {
        bytes.assign(size_t(CIdPool::totalSize(kPlayers, int32_t(sizeof(T)))) + 16, 0);
        // Moves the pool up to the next multiple of 16: a buffer at an address ending in 8 is
        // shifted by 8, and one already aligned by (16 - 0) % 16 = 0. The 16 spare bytes allocated
        // above cover the largest shift.
        auto* pool = ::new (bytes.data() + (16 - reinterpret_cast<uintptr_t>(bytes.data()) % 16) % 16)
            CIdPool(kPlayers, int32_t(sizeof(T)));
        // Constructs a copy of value in the slot for each id. The ids have to be allocated
        // beforehand, since insert is given the id manager.
        for (int32_t i = 0; i < kPlayers; ++i)
            ::new (pool->insert(uint8_t(i), &ids)) T(value);
        return pool;
    }
    CIdPool* positions = nullptr;
    CIdPool* velocityPool = nullptr;

    Movement()
    {
        Bench& b = bench();
        std::vector<animblob::Unit> list;
        // The order of this list gives the units their indices 0, 1 and 2, which the config below
        // refers to by number.
        for (const char* clip : {"walk_f", "walk_r", "walk_l"}) {
            animblob::UnitEntry e;
            e.clip = clip;
            list.push_back({clip, {e}});
        }
        const std::vector<uint8_t> bytes = animblob::writeUnits(list);
        units = CAnimUnitsContainer::create(paString::fromCString("movement bench units"));
        units->acceptBlob(bytes.data(), uint32_t(bytes.size()));
        units->initialiseFromBlob(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        for (int32_t i = 0; i < kPlayers; ++i)
            ids.allocateId(0);
        positions = makePool(positionBytes, CPositionInfo{{0.0f, 0.0f}, {0.0f, 1.0f}});
        velocityPool = makePool(velocityBytes, CVelocityInfo{{0.0f, 4.0f}});
        // "walk_f" serves both moving states, and the two side walks serve the left and right
        // starts.
        config.animUnits.Move.animUnitIndex = config.animUnits.AdjustMove.animUnitIndex = 0;
        config.animUnits.StartFace_L.animUnitIndex = 1;
        config.animUnits.StartFace_R.animUnitIndex = 2;
        config.alterVelocityDistanceThreshold = 1.0f;
        config.lean_turn_rate = 90.0f;
        config.lean_blendin_time = config.lean_blendout_time = 0.3f;
        config.turnrate_speed_bracket = config.turnrange_speed_bracket = {1.0f, 2.0f, 4.0f, 6.0f};
        // A base of 4 goes into every quantity first, and the loops after it overwrite the turn
        // ranges with 90 and the turn rates with 360. Run in the other order, the base would wipe
        // those out.
        for (float& v : attributes.values)
            v = 4.0f;
        for (int32_t q : {paMovementQuantities::kIdleTurnrange, paMovementQuantities::kWalkTurnrange,
                          paMovementQuantities::kJogTurnrange, paMovementQuantities::kRunTurnrange,
                          paMovementQuantities::kSprintTurnrange})
            attributes.values[q] = 90.0f;
        for (int32_t q : {paMovementQuantities::kIdleTurnrate, paMovementQuantities::kWalkTurnrate,
                          paMovementQuantities::kJogTurnrate, paMovementQuantities::kRunTurnrate,
                          paMovementQuantities::kSprintTurnrate})
            attributes.values[q] = 360.0f;
        attributes.maxSpeed = 8.0f;
        for (int32_t i = 0; i < kPlayers; ++i) {
            players.push_back(std::make_unique<CPlayerAnimation>());
            CPlayerAnimation& a = *players.back();
            // A second set of 22 players, with scenes of their own made from the main bench's
            // description and its provider. Stepping them leaves the players of the process row
            // untouched.
            const CNode node = CNode::of(animbench::chainedScene(b.description, "mover" + std::to_string(i)));
            a.initialise(paString::fromCString(("m" + std::to_string(i)).c_str()), node, vec2(float(i), 0.0f),
                         vec2(0.0f, 1.0f), &b.provider, nullptr, static_cast<CAnimUnitsContainer*>(units),
                         b.controllers, nullptr, 1.0f);
            // Created raw and held once, with no release anywhere, so the commands live as long as
            // the fixture. The array keeps the derived type, which gives controllerStep access to
            // the intent.
            commands[i] = new BenchIntentCommand();
            commands[i]->hold();
            commands[i]->intent.facing = {0.0f, 1.0f};
            // The same 4 along z as the velocity record, so the intent and the recorded movement
            // agree at the first step.
            commands[i]->intent.velocity = {0.0f, 4.0f};
            *static_cast<CVelocityInfo*>(velocityPool->find(uint8_t(i))) = CVelocityInfo{{0.0f, 4.0f}};
        }
    }

    // The controller's step and the state's play for every player.
    void controllerStep()
    {
        // Rises by 2/3 of a degree a step, from -20 at frame 0 to about 19.3 at frame 59, and
        // returns to -20 at frame 60.
        const float swing = float(frame % 60 - 30) * (20.0f / 30.0f);
        ++frame;
        for (int32_t i = 0; i < kPlayers; ++i) {
            commands[i]->intent.facing = rotateByAngle2({0.0f, 1.0f}, swing);
            // Taken from the new facing, so the player is asked to run at 4 straight ahead while
            // that direction turns.
            commands[i]->intent.velocity = commands[i]->intent.facing * 4.0f;
            CMovementControllerStep c;
            // The recorded position stands in for a prediction. In the full step it is what the
            // animation wrote in the previous step.
            c.predictedPosition = static_cast<CPositionInfo*>(positions->find(uint8_t(i)))->position;
            c.id = uint8_t(i);
            c.command = commands[i];
            // The same guid for a player at every step, and a different one for each player.
            c.guid = CGuid(uint64_t(100 + i));
            c.attributes = &attributes;
            c.config = &config;
            c.positionInfoPool = positions;
            c.velocityInfoPool = velocityPool;
            c.attachment = &attachment;
            c.animation = players[size_t(i)].get();
            c.dt = kStep;
            c.now = now;
            c.commandContext = &contexts[i];
            c.stateContext = &stateContexts[i];
            c.idleSelection = &selections[i];
            c.idleChannels = &channels[i];
            c.desiredFacing = &facings[i];
            c.desiredVelocity = &velocities[i];
            updateMovementController(controllers[i], c);
            // A controller may have no state after its update, and then there is nothing to play.
            if (CMovementState* s = controllers[i].state())
                s->play(*players[size_t(i)], false);
        }
    }

    // The step's processes that have landed: the movement, then each
    // player's animation with his position and velocity records.
    void step()
    {
        // The controller reads the records the last step left, then the animation moves and
        // replaces them. Both see the same time because the clock moves at the end. When the
        // animation reports no valid velocity, the record keeps its old one.
        controllerStep();
        vec2 position, facing, velocity;
        bool valid = false;
        for (int32_t i = 0; i < kPlayers; ++i) {
            players[size_t(i)]->updateInstance(kStep, now, &position, &facing, &velocity, &valid, nullptr, nullptr);
            static_cast<CPositionInfo*>(positions->find(uint8_t(i)))->set(position, facing);
            if (valid)
                static_cast<CVelocityInfo*>(velocityPool->find(uint8_t(i)))->velocity = velocity;
        }
        now = Time::add(now, Time::fromSeconds(double(kStep)));
    }
};

Movement& movement()
{
    static Movement* m = new Movement();
    return *m;
}

void BM_Movement(benchmark::State& state)
{
    Movement& m = movement();
    m.step(); // the states are made and pooled
    // Read after the warm-up step. The loop then calls controllerStep alone, so the records and
    // the clock stand still while the wanted facing goes on swinging.
    const int64_t before = g_allocations.load();
    for (auto _ : state)
        m.controllerStep();
    state.counters["allocations/step"] =
        benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_Movement)->Unit(benchmark::kMicrosecond);

void BM_Step(benchmark::State& state)
{
    Movement& m = movement();
    // A first full step outside the loop, so that making the states is not timed even when this
    // row runs by itself.
    m.step();
    for (auto _ : state)
        m.step();
}
BENCHMARK(BM_Step)->Unit(benchmark::kMicrosecond);
// Idles over the bench's 22 players: every one should idle from "stand"
// (20 animations; flavours "hat", "shades" and "both" of 5 each, offered by
// the players' appearance), choices predicted by their own machine.
struct IdleBench {
    // The selection side: groups, positions, models and the players that should idle. The pools
    // declared after it serve the animation side, and step joins the two.
    idletest::SelectionWorld world{kPlayers};
    idletest::IdlePool<CIdleAnimationCommand> idleCommands;
    idletest::IdlePool<CPlayerAnimationRecord> animations;
    idletest::IdlePool<CIdleAnimateChannels> channels;
    idletest::IdlePool<CIdleAnimateContext> animates;
    // The players' actors, whose visuals' appearance offers the flavours.
    tvtest::ScopedActor actors[kPlayers];
    CGameEntityManager state;
    CRequestList out;
    // The idles play on the main bench's players and use its clock, so they go on from wherever
    // the process row left them.
    Bench& b;
    int64_t selectionAllocations = 0;

    explicit IdleBench(Bench& bench) : b(bench)
    {
        // Owns the text that the specs point to by c_str, so it has to live until the last
        // addGroup call.
        std::vector<std::string> names;
        for (int32_t i = 0; i < kIdleClips; ++i)
            names.push_back(idleName(i));
        auto specs = [&](int32_t first, int32_t count) {
            std::vector<CIdleService::AnimSpec> out;
            // The two numbers vary with the clip so that the choices are not all alike: clip 6
            // gets 1 + 2 = 3 and 1 + 0 = 1.
            for (int32_t i = first; i < first + count; ++i)
                out.push_back({names[size_t(i)].c_str(), 1.0f + float(i % 4), 1 + i % 3, nullptr});
            return out;
        };
        const char* flavours[] = {"hat", "shades", "both"};
        // In the same order as the flavour names; "both" carries the headgear and sunglasses bits
        // together.
        const uint16_t flags[] = {uint16_t(1u << kIdleFlavour_Headgear), uint16_t(1u << kIdleFlavour_Sunglasses),
                                  uint16_t((1u << kIdleFlavour_Headgear) | (1u << kIdleFlavour_Sunglasses))};
        // These groups go in before "stand", which lists them by name. Group f takes clips 20 + 5f
        // onwards, so "both" has 30 to 34, the last five in the set.
        for (int32_t f = 0; f < 3; ++f) {
            const auto anims = specs(20 + 5 * f, 5);
            world.service.addGroup(flavours[f], nullptr, 0, true, flags[f], anims.data(), 5);
        }
        const auto stand = specs(0, 20);
        world.service.addGroup("stand", flavours, 3, false, 0, stand.data(), 20);
        world.withModels = true;
        world.provider = &b.provider;
        // The appearance is mixed: of 22 players, 8 have headgear (every third) and 6 have
        // sunglasses (every fourth). Players 0 and 12 have both, and 10 have neither. The
        // positions form a grid six wide and 3 apart, so player 13 stands at (3, 6).
        for (int32_t i = 0; i < kPlayers; ++i) {
            const uint8_t id = uint8_t(i);
            world.authority.insert(id);
            world.positions.at(id)->position = vec2{float(i % 6) * 3.0f, float(i / 6) * 3.0f};
            tvtest::giveStubVisual(actors[i].record, "",
                                   (i % 3 == 0 ? CActorModel::kHeadgearBit : 0u) |
                                       (i % 4 == 0 ? CActorModel::kSunglassesBit : 0u));
            *world.models.at(id) = actors[i].record;
            world.idle(id, "stand");
            // The record belongs to the bench's player of the same number, which is how an idle
            // chosen for an id reaches that player's animation.
            animations.add(id, world.manager, b.players[size_t(i)]->getRecord());
            channels.add(id, world.manager);
            animates.add(id, world.manager);
        }
    }
    // The three processes once; the players' update is the caller's.
    void step()
    {
        // Only the selection lies between the two counter reads. What the request and animation
        // processes allocate shows up in the row's overall figure instead.
        const int64_t before = g_allocations.load();
        world.update(b.now);
        selectionAllocations += g_allocations.load() - before;
        // Runs after the selection, on the cancel and request pools of the same world. The list it
        // writes is emptied straight away, so requests do not pile up from step to step.
        CIdleRequestProcess::update(world.cancels.pool(), world.requests.pool(), out);
        out.clear();
        // The choices pass from the selection to the animation through the world's selection and
        // local pools, so both processes must be given the same ones.
        CIdleAnimateProcess::Inputs a;
        a.config = &world.config;
        a.idleCommands = idleCommands.pool();
        a.animations = animations.pool();
        a.channels = channels.pool();
        a.animates = animates.pool();
        a.selections = world.selections.pool();
        a.locals = world.locals.pool();
        a.service = &world.service;
        CIdleAnimateProcess::update(nullptr, a, world.ids, world.manager, state, b.now);
    }
    void updatePlayers()
    {
        vec2 position, facing, velocity;
        bool valid = false;
        for (auto& a : b.players)
            a->updateInstance(kStep, b.now, &position, &facing, &velocity, &valid, nullptr, nullptr);
        // Moves the shared clock. Without this, the next selection would see the same time again
        // and no idle would come to its end.
        Time step{0};
        Time::fromSecondsChecked(double(kStep), &step);
        b.now = Time::add(b.now, step);
    }
};

IdleBench& idleBench()
{
    static IdleBench* i = new IdleBench(bench());
    return *i;
}

void BM_Idles(benchmark::State& state)
{
    IdleBench& i = idleBench();
    i.step();
    i.updatePlayers();
    // Must follow the warm-up, because the fixture's total also includes whatever that first step
    // allocated.
    i.selectionAllocations = 0;
    int64_t starts = 0;
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        // The advance of the guid sequence across the step is reported as the number of choices.
        // The players' update lies outside the two readings, so it cannot add to it.
        const uint64_t guidsBefore = i.world.guids.currentSequenceIndex();
        i.step();
        starts += int64_t(i.world.guids.currentSequenceIndex() - guidsBefore);
        i.updatePlayers();
    }
    const double n = double(state.iterations());
    state.counters["allocations/step"] = benchmark::Counter(double(g_allocations.load() - before) / n);
    state.counters["selection allocations/step"] = benchmark::Counter(double(i.selectionAllocations) / n);
    state.counters["choices/step"] = benchmark::Counter(double(starts) / n);
}
BENCHMARK(BM_Idles)->Unit(benchmark::kMicrosecond);

// The floor: the same players' update alone.
void BM_IdlePlayers(benchmark::State& state)
{
    IdleBench& i = idleBench();
    // Runs on the players as the idle row left them, without the three processes, and still moves
    // the clock.
    for (auto _ : state)
        i.updatePlayers();
}
BENCHMARK(BM_IdlePlayers)->Unit(benchmark::kMicrosecond);

// The replay and the heads over the movement's 22 players (their states
// play anim units, which the snapshots carry): pools made by the script as
// the game makes them, the players' records in them, a ten-joint skeleton
// for the IK blocks' joint names.
// script as the game makes them, the players' records in them, a ten-joint
// skeleton for the IK blocks' joint names.
struct Heads {
    // Two fixtures meet here: the animated players come from the movement fixture, and the Lua
    // state from the main bench.
    Movement& m;
    Bench& b;
    CGameEntityManager state;
    CPlayerAnimationReplaySystem* recorder = nullptr;
    CPlayerAnimationReplaySystemPlaybackInstance* playback = nullptr;
    CIdList* list = nullptr;
    // Two finished records, taken once in the constructor and replayed by every playback
    // iteration.
    std::vector<uint8_t> records[2];
    int lookAtStep = LUA_NOREF;

    explicit Heads(Movement& movement) : m(movement), b(bench())
    {
        lua_State* L = b.L;
        luaPushObjectHandle(L, &state);
        lua_setglobal(L, "state");
        lua_createtable(L, kPlayers, 0);
        for (int32_t i = 0; i < kPlayers; ++i) {
            luaPushObjectPointer(L, &g_CPlayerAnimationClassInfo, m.players[size_t(i)].get());
            // Filled from index 0, not Lua's usual 1, so the script can look up players[id] with
            // the same id as in the pools.
            lua_rawseti(L, -2, i);
        }
        lua_setglobal(L, "players");
        // Runs in the main bench's Lua state, so its globals must not reuse names such as "strafe"
        // or "bat". Its n is written out as 22 and has to follow kPlayers. On the ring, id 11 has
        // a = pi: it stands at (0, -2) and, being odd, faces (0, -1), away from the ball at z =
        // 10.
        if (luaL_dostring(L, R"lua(
            local N = native
            local n = 22
            for _, T in ipairs({N.CActionContext, N.CPositionInfo, N.CScaleInfo, N.vec3, N.CLookAtTarget,
                                N.CPlayerAnimationRecord, N.CIKTargetInfo, N.CActorModel}) do
                N.InitIdPoolType(T)
            end
            ids = N.CIdManager()
            for _ = 1, n do ids:allocateId(0) end
            list = N.CIdList(ids)
            for i = 0, n - 1 do list:insert(i) end
            local at = N.CGameEntityManager.allocFromGameState(N.CIdPool[N.CActionContext], n, state,
                                                               "actionContextPool")
            local members = {}
            N.CGameEntityManager.decorate(members, state, N.CIdPool[N.CActionContext], nil, "actionContextPool", at)
            local contexts = members.actionContextPool(state)
            positions = N.CIdPool[N.CPositionInfo](n)
            local scales = N.CIdPool[N.CScaleInfo](n)
            local mePoints = N.CIdPool[N.vec3](n)
            targets = N.CIdPool[N.CLookAtTarget](n)
            animations = N.CIdPool[N.CPlayerAnimationRecord](n)
            iks = N.CIdPool[N.CIKTargetInfo](n)
            models = N.CIdPool[N.CActorModel](n)
            for id = 0, n - 1 do
                contexts:insert(id, N.CActionContext(), ids)
                local p = N.CPositionInfo()
                -- A ring round the ball at (0, 1, 10), every other one facing away.
                local a = id * 2 * math.pi / n
                p.position = N.vec2(12 * math.sin(a), 10 + 12 * math.cos(a))
                p.facing = N.vec2(-math.sin(a), -math.cos(a)) * (id % 2 == 0 and 1 or -1)
                positions:insert(id, p, ids)
                local s = N.CScaleInfo()
                s.scale = 1 + (id % 5) * 0.02
                scales:insert(id, s, ids)
                mePoints:insert(id, N.vec3(0, 0, 0), ids)
                targets:insert(id, N.CLookAtTarget(), ids)
                animations:insert(id, players[id].record, ids)
                iks:insert(id, N.CIKTargetInfo(), ids)
                models:insert(id, N.CActorModel(), ids)
            end
            objects = N.CGameObjectManager()
            ball = N.CBallObject()
            ball:resetTo3(N.vec3(0, 1, 10))
            local mePos = N.CLookAtMePosProcess(ids)
            mePos.positionInfoPool, mePos.scalePool, mePos.lookAtMePosPool = positions, scales, mePoints
            local lookAt = N.CLookAtTargetProcess(ids)
            lookAt.lookAtMePosPool, lookAt.lookAtTargetPool = mePoints, targets
            local now = N.Time.FromSeconds(5)
            lookAtStep = function()
                mePos:update(list)
                lookAt:update(list, ids, state, objects, nil, animations, positions, ball, now, {})
            end
            local ring = N.CReplayRingBuffer()
            recorder = N.CPlayerAnimationReplaySystem(ring, "animation")
            playback = N.CPlayerAnimationReplaySystemPlaybackInstance(ring, "animation")
            for _, s in ipairs({recorder, playback}) do
                s.playerAnimationPool = animations
                s.positionInfoPool = positions
                s.ikTargetInfoPool = iks
                s.actorModelPool = models
            end
        )lua") != 0) {
            std::fprintf(stderr, "heads script: %s\n", lua_tostring(L, -1));
            // The pointers fetched below all come from the script's globals, so there is nothing
            // to go on with after a failure.
            std::exit(1);
        }
        recorder = global<CPlayerAnimationReplaySystem>(&g_CPlayerAnimationReplaySystemClassInfo, "recorder");
        playback = global<CPlayerAnimationReplaySystemPlaybackInstance>(
            &g_CPlayerAnimationReplaySystemPlaybackInstanceClassInfo, "playback");
        list = global<CIdList>(&g_CIdListClassInfo, "list");
        lua_getglobal(L, "lookAtStep");
        // luaL_ref pops the function and gives a registry number, so the stack can be cleared and
        // the row can fetch the function without a lookup by name.
        lookAtStep = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_settop(L, 0);
        const char* joints[] = {"pelvis", "spine", "chest", "neck", "head", "arm_l", "hand_l", "arm_r", "hand_r",
                                "foot_l"};
        for (int32_t i = 0; i < kPlayers; ++i) {
            CCharacterSkeleton& skeleton = *record<CActorModel>("models", uint8_t(i))->body()->ownSkeleton();
            // Parents are named by index and come before their children. The pelvis has none, the
            // hands 6 and 8 hang from the arms 5 and 7, and the rest hang from the pelvis.
            for (int32_t j = 0; j < 10; ++j)
                skeleton.addJoint(joints[j], j == 0 ? -1 : (j == 6 || j == 8) ? j - 1 : 0);
            // Both hands reaching for joints, one with a position too.
            CIKTargetInfo* ik = record<CIKTargetInfo>("iks", uint8_t(i));
            // The next player round the ring, so player 21 reaches for player 0.
            ik->leftHand.targetId = uint8_t((i + 1) % kPlayers);
            ik->leftHand.targetJointName = paPermanentNames::idOf("hand_r");
            ik->leftHand.referenceAJointName = paPermanentNames::idOf("arm_l");
            ik->leftHand.targetPositionPresent = 1;
            ik->leftHand.targetPosition = {float(i), 1.0f, 2.0f};
            ik->rightHand.targetJointName = paPermanentNames::idOf("chest");
        }
        recorder->beginRecording(list, 0);
        playback->beginPlayback(list);
        // Two records a frame apart for the playback, once the movement
        // states play their units.
        for (int32_t i = 0; i < 10; ++i)
            m.step();
        // The step and the root move after the first record make the second one differ from it,
        // which gives the playback something to blend. The same happens after the second, so the
        // live players end one frame ahead of both.
        for (auto& r : records) {
            r = take();
            m.step();
            moveRoots();
        }
        // What the rows carry: the first record's active units and sources,
        // and how many players the ball rule gives a target.
        CReplayRecordReader reader(records[0].data(), int32_t(records[0].size()));
        // Three single bytes come before the first player's snapshot and have to be read past.
        reader.readU8();
        reader.readU8();
        reader.readU8();
        // The snapshots are read one after another with the same reader, so a failed read leaves
        // it at an unknown place and ends the count there.
        for (int32_t i = 0; i < kPlayers; ++i) {
            CAnimationSnapshot s;
            if (!paPlayerAnimationReplay::readSnapshot(reader, &s))
                break;
            for (const CAnimUnitSnapshot& u : s.animUnits) {
                // A source counts only when its unit is active as well, so leftovers in an idle
                // unit do not raise the figure.
                activeUnits += u.isActive() ? 1 : 0;
                for (const CDataSourceSnapshot& d : u.dataSource)
                    activeSources += u.isActive() && d.isActive() ? 1 : 0;
            }
        }
        // The ceiling: a snapshot with every unit, source and layer in use.
        CAnimationSnapshot full;
        for (CAnimUnitSnapshot& u : full.animUnits) {
            u = {};
            u.uniqueId = 1;
            u.weight = 0.5f;
            u.blendOrder = 1;
            for (CDataSourceSnapshot& d : u.dataSource)
                d = {1, 1.0f, 0.5f, 0.5f, 1};
        }
        full.blendAnimWeight = full.emotionAnimWeight = 0.5f;
        for (int32_t k = 0; k < CAnimationSnapshot::kLayerSourceCount; ++k)
            full.blendAnims[k] = full.emotionAnim[k] = {1, 1.0f, 0.5f, 0.5f, 1};
        // Written only to learn the size: the bytes are dropped and the writer's count is kept for
        // the record row.
        std::vector<uint8_t> scratch(1024);
        CReplayRecordWriter writer(scratch.data(), int32_t(scratch.size()));
        paPlayerAnimationReplay::writeSnapshot(writer, full);
        fullSnapshotBytes = writer.used;
        // The targets are default-made until the look-at step has run, so it runs once here before
        // they are counted. A player counts as having one when the x of its target is below 1e30.
        lua_rawgeti(L, LUA_REGISTRYINDEX, lookAtStep);
        lua_call(L, 0, 0);
        for (int32_t i = 0; i < kPlayers; ++i)
            targets += record<CLookAtTarget>("targets", uint8_t(i))->pos.x < 1e30f ? 1 : 0;
    }
    // Declared after the constructor, yet set to 0 before its body runs, so the additions made
    // there are kept.
    int32_t fullSnapshotBytes = 0;
    int32_t activeUnits = 0;
    int32_t activeSources = 0;
    int32_t targets = 0;

    template <class T>
    T* global(const paLuaClassInfo* info, const char* name)
    {
        // Pushes the global, reads the object's address and pops it again, leaving the stack as it
        // was. The pointer is good for as long as the global goes on holding the object.
        lua_getglobal(b.L, name);
        T* t = static_cast<T*>(luaToClassInstance(b.L, info, -1));
        lua_settop(b.L, -2);
        return t;
    }
    template <class T>
    T* record(const char* pool, uint8_t id)
    {
        lua_getglobal(b.L, pool);
        // The class is taken from the userdata itself, because pools of different element types
        // have different classes. Nothing compares T with the pool, so the caller has to name the
        // matching type.
        auto* p = static_cast<CIdPool*>(luaToClassInstance(b.L, luaUserdataClass(b.L, -1), -1));
        lua_settop(b.L, -2);
        return static_cast<T*>(p->find(id));
    }
    void moveRoots()
    {
        // Moves every root 0.1 along its facing, in the script's pool only. The movement fixture
        // keeps its positions in a pool of its own.
        for (int32_t i = 0; i < kPlayers; ++i) {
            CPositionInfo* p = record<CPositionInfo>("positions", uint8_t(i));
            p->set(p->position + p->facing * 0.1f, p->facing);
        }
    }
    // One record of the 22 players; its bytes.
    std::vector<uint8_t> take()
    {
        // Starts at the largest size a record may have and is cut to what was written, so a reader
        // given the size stops at the record's end.
        std::vector<uint8_t> bytes(paReplayFrame::kMaxRecordBytes);
        CReplayRecordWriter writer(bytes.data(), int32_t(bytes.size()));
        recorder->record(writer, 0);
        bytes.resize(size_t(writer.used));
        return bytes;
    }
};

Heads& heads()
{
    static Heads* h = new Heads(movement());
    return *h;
}

void BM_ReplayRecord(benchmark::State& state)
{
    Heads& h = heads();
    // One buffer for the whole row. The new writer in each iteration starts again at its
    // beginning, so records overwrite each other and used holds the size of the last one.
    std::vector<uint8_t> bytes(paReplayFrame::kMaxRecordBytes);
    int32_t used = 0;
    for (auto _ : state) {
        CReplayRecordWriter writer(bytes.data(), int32_t(bytes.size()));
        h.recorder->record(writer, 0);
        used = writer.used;
        benchmark::DoNotOptimize(bytes.data());
    }
    // The whole record shared out over the players, so the bytes ahead of the first snapshot are
    // included.
    state.counters["bytes/player"] = benchmark::Counter(double(used) / double(kPlayers));
    state.counters["full snapshot bytes"] = benchmark::Counter(double(h.fullSnapshotBytes));
    state.counters["units/player"] = benchmark::Counter(double(h.activeUnits) / double(kPlayers));
    state.counters["sources/player"] = benchmark::Counter(double(h.activeSources) / double(kPlayers));
}
BENCHMARK(BM_ReplayRecord)->Unit(benchmark::kMicrosecond);

void BM_ReplayPlayback(benchmark::State& state)
{
    Heads& h = heads();
    int32_t frame = 0;
    for (auto _ : state) {
        // Reading moves a reader forward, so both are made anew for every frame; otherwise the
        // second frame would begin at the end of the records.
        CReplayRecordReader a(h.records[0].data(), int32_t(h.records[0].size()));
        CReplayRecordReader b(h.records[1].data(), int32_t(h.records[1].size()));
        // The blend goes through 0, 1/8 and so on to 7/8 and round again: frame 11 gives 3/8. It
        // never reaches 1, so the second record is not shown by itself.
        h.playback->playbackFrame(a, nullptr, b, nullptr, float(frame++ % 8) / 8.0f, 0);
    }
}
BENCHMARK(BM_ReplayPlayback)->Unit(benchmark::kMicrosecond);

void BM_LookAt(benchmark::State& state)
{
    Heads& h = heads();
    lua_State* L = h.b.L;
    state.counters["targets"] = benchmark::Counter(double(h.targets));
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, h.lookAtStep);
        // The call takes the function off the stack and asks for no results, so a good iteration
        // leaves the stack level. On an error the message is passed on before the stack is
        // cleared, and the loop has to be left by hand.
        if (lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_settop(L, 0);
            break;
        }
    }
}
BENCHMARK(BM_LookAt)->Unit(benchmark::kMicrosecond);

void printRatios(const RatioReporter& runs)
{
    // Each line depends on its rows having run, so a filtered run prints a shorter summary. Times
    // come in the row's own unit: microseconds where the row sets it, and nanoseconds otherwise,
    // which is why some lines divide and others do not.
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
    if (runs.has("BM_ContactOneAxis16"))
        std::printf("one-axis contact selection over 16 samples: %.2f us (aim <= 5)\n",
                    runs.cpuTime("BM_ContactOneAxis16"));
    if (runs.has("BM_ContactTwoAxis9"))
        std::printf("two-axis contact selection over 9 samples, kept triangulation: %.2f us (aim <= 30)\n",
                    runs.cpuTime("BM_ContactTwoAxis9"));
    if (runs.has("BM_ContactTwoAxis9Uncached"))
        std::printf("the same, triangulated each selection: %.2f us\n", runs.cpuTime("BM_ContactTwoAxis9Uncached"));
    // Divides by 1000 for microseconds and by 2 for the two appends in an iteration: 900 ns prints
    // as 0.450.
    for (const char* row : {"BM_AppendMotionAccurate", "BM_AppendMotionCheap"})
        if (runs.has(row))
            std::printf("%s, one append: %.3f us (aim <= 0.5)\n", row, runs.cpuTime(row) / 2000.0);
    if (runs.has("BM_PositionAtTime48"))
        std::printf("getPositionAtTime over 48 records: %.3f us (aim <= 0.5)\n",
                    runs.cpuTime("BM_PositionAtTime48") / 1000.0);
    // Uses the row's own mean and p95 counters, which are already in microseconds, instead of the
    // benchmark's time. The aim is picked from the row's name, 10 for the cheap sequence and 25
    // for the other.
    for (const char* row : {"BM_MotionQueryCheap", "BM_MotionQueryAccurate"})
        if (runs.has(row))
            std::printf("%s: mean %.2f us, p95 %.2f us (aims <= %s us, p95 <= 2 x mean), %.1f allocations (aim 0)\n",
                        row, runs.counter(row, "mean_us"), runs.counter(row, "p95_us"),
                        std::strstr(row, "Cheap") ? "10" : "25", runs.counter(row, "allocations"));
    // Nanoseconds to milliseconds: 4200000 prints as 4.20.
    if (runs.has("BM_FieldingBatchPlanner"))
        std::printf("fielding batch, 22 x 20 planned (cheap): %.2f ms (aim <= 5), %.1f allocations (aim 0)\n",
                    runs.cpuTime("BM_FieldingBatchPlanner") / 1e6, runs.counter("BM_FieldingBatchPlanner", "allocations"));
    // Neither row sets a unit, so both times are in nanoseconds and the quotient needs no scaling.
    if (runs.has("BM_FieldingBatchPlanner") && runs.has("BM_FieldingBatchClosedForm"))
        std::printf("fielding batch, planner / closed-form timeToReach, same run: %.1f\n",
                    runs.cpuTime("BM_FieldingBatchPlanner") / runs.cpuTime("BM_FieldingBatchClosedForm"));
    if (runs.has("BM_Movement"))
        std::printf("movement, 22 players' controller steps and plays: %.1f us (aim <= 300), %.1f allocations a step "
                    "(aim 0)\n",
                    runs.cpuTime("BM_Movement"), runs.counter("BM_Movement", "allocations/step"));
    if (runs.has("BM_Step"))
        std::printf("step, the landed processes for 22 players on one thread: %.1f us (aim <= 1500)\n",
                    runs.cpuTime("BM_Step"));
    if (runs.has("BM_Idles") && runs.has("BM_IdlePlayers")) {
        // Both rows update the same players, so the difference leaves the three idle processes:
        // 260 us less 110 us gives 150 us. It is a difference of two measurements and carries the
        // noise of both.
        const double idles = runs.cpuTime("BM_Idles") - runs.cpuTime("BM_IdlePlayers");
        std::printf("idles, 22 players a step (selection, requests, animation): %.1f us (aim <= 200), %.2f choices a "
                    "step, %.2f allocations a step in the selection (aim 0), %.2f in all\n",
                    idles, runs.counter("BM_Idles", "choices/step"),
                    runs.counter("BM_Idles", "selection allocations/step"),
                    runs.counter("BM_Idles", "allocations/step"));
        // The idle figure has the players' update taken off, while the process step still contains
        // it along with the events and records.
        if (runs.has(process))
            std::printf("idles / process step of the same 22 players, same run: %.2f\n",
                        idles / runs.cpuTime(process));
    }
    if (runs.has("BM_ReplayRecord"))
        std::printf("replay record, 22 players a frame: %.1f us (aim <= 100), %.1f bytes a player (aim <= 240; "
                    "%.1f units and %.1f sources a player)\n",
                    runs.cpuTime("BM_ReplayRecord"), runs.counter("BM_ReplayRecord", "bytes/player"),
                    runs.counter("BM_ReplayRecord", "units/player"), runs.counter("BM_ReplayRecord", "sources/player"));
    if (runs.has("BM_ReplayRecord"))
        std::printf("replay record, a snapshot with every unit, source and layer in use: %.0f bytes\n",
                    runs.counter("BM_ReplayRecord", "full snapshot bytes"));
    if (runs.has("BM_ReplayPlayback"))
        std::printf("replay playFrame, 22 players a frame: %.1f us (aim <= 2000)\n", runs.cpuTime("BM_ReplayPlayback"));
    if (runs.has("BM_LookAt"))
        std::printf("look-at processes, 22 players, no actions: %.2f us (aim <= 20), %.0f with a target\n",
                    runs.cpuTime("BM_LookAt"), runs.counter("BM_LookAt", "targets"));
    if (runs.has(bat) && runs.has(batFloor))
        std::printf("batting selection and root motion / bare sampling of its layers, same run: %.2f (aim <= 1.50)\n",
                    runs.cpuTime(bat) / runs.cpuTime(batFloor));
}

} // namespace

int main(int argc, char** argv)
{
    // The summary function is handed over here and gets the collected results of the rows that
    // ran.
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
