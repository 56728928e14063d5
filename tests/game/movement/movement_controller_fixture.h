/*
 * Builds a complete one-player world in SetUp and drives the movement controller through it one
 * step at a time. The virtual scene functions supply clips, units, motions, nodes and a Lua
 * script; SetUp packs them into blobs, opens a Lua state and creates the player animation there.
 * stepOf() then gathers pointers to the fixture's own records, so what a step writes through them
 * can be read straight back from the members. The Lua state, the two blobs and the held command
 * depend on one another, so TearDown takes them apart in a fixed order. RunningScene keeps this
 * machinery and swaps only the data and some configuration.
 */
#pragma once
// One player for the movement controller's tests: a player animation on a
// small skeleton whose clips are named after the movement units (so the
// default controller plays each unit's clip), a unit set and a motion set,
// a movement configuration and attributes with round numbers, the player's
// records, and a command that hands the controller whatever intent the test
// sets. step() runs one controller step.
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/commands/paControllerLayers.h"
#include "engine/animation/motion/CAnimUnitsContainer.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/CMovementController.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/movement/animation/CMovementControllerUpdateProcess.h"
#include "game/movement/animation/CMovementStates.h"
#include "game/movement/idles/CIdleContext.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/movement/CMovementCommand.h"
#include "game/sim/movement/CMovementCommandContext.h"
#include "game/sim/movement/CMovementIntent.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/engine/animation/player_script_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tools/blobpack/animblob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace movetest {

// Hands the controller the intent the test holds.
class IntentCommand final : public CMovementCommand {
public:
    // Ignores the step it is given and copies the held intent whole, so whatever a test last wrote
    // through intent() is what the next call returns, with no history between steps.
    void computeIntent(const CMovementCommandStep&, CMovementIntent* out) override { *out = intent; }
    paString instanceName() const override { return paString::fromCString("TestIntent"); }
    paString factoryName() const override { return paString::fromCString("kuTestIntent"); }
    int32_t typeId() const override { return -1; }

    CMovementIntent intent;
};

// A pool of one T for player 0.
template <class T>
struct OnePool {
    // Raw storage obtained with 16-byte alignment. The default deleter of unique_ptr would use the
    // unaligned delete[], so the destructor has to take the pointer out and free it with the same
    // alignment it was allocated with.
    std::unique_ptr<uint8_t[]> bytes;
    CIdManager ids;
    // Builds the pool object in place at the front of the block, then copies the value into the
    // slot that insert() returns for id 0. The pool and the value live in the same allocation, so
    // both vanish together.
    explicit OnePool(const T& value = T())
    {
        // Asks the pool for the byte count, because the block must hold the CIdPool object itself
        // as well as room for one T.
        const int32_t size = CIdPool::totalSize(1, int32_t(sizeof(T)));
        bytes.reset(new (std::align_val_t(16)) uint8_t[size_t(size)]);
        ::new (bytes.get()) CIdPool(1, int32_t(sizeof(T)));
        // The id has to be allocated before the insert below, which is handed this manager along
        // with the id.
        ids.allocateId(0);
        ::new (pool()->insert(0, &ids)) T(value);
    }
    // Only gives the storage back: neither the pool's nor T's destructor runs here. T should
    // therefore be a plain record that owns nothing.
    ~OnePool() { ::operator delete[](bytes.release(), std::align_val_t(16)); }
    // Valid because the constructor placed the CIdPool at the first byte of the block.
    CIdPool* pool() { return reinterpret_cast<CIdPool*>(bytes.get()); }
    // Dereferences without a check, relying on the constructor having inserted id 0 and on nobody
    // removing it through pool().
    T& at() { return *static_cast<T*>(pool()->find(0)); }
};

// Time counts whole microseconds here. Rounding instead of truncating keeps fractions closest to
// their true value: 2.0 / 30 becomes 66667, where a plain cast would give 66666.
inline Time seconds(double s) { return Time{int64_t(std::llround(s * 1e6))}; }

class ControllerScene : public animtest::NetworkScene {
protected:
    // Indexes into sceneUnits(), in the same order. configure() numbers its references in that
    // order too, so a unit added or moved has to change in all three places.
    enum Unit : int32_t {
        kMove, kAdjustMove, kStrafe, kTurn, kAdjustStrafe, kStartFaceL, kStartFaceR, kIdleTurnL, kIdleTurnR,
        kStrafeTurnBFL, kStrafeTurnBFR, kStrafeTurnFBL, kStrafeTurnFBR, kNoClip, kUnitCount
    };

    // The scene's clips, units and motions, and a script that leaves the
    // player's controller set in the global "controllers".
    virtual std::vector<animblob::Clip> sceneClips() const
    {
        // The names are matched by the entries in sceneUnits(), so spelling and case count: the
        // idle turn clips are lower case although their units are called IdleTurn_L and
        // IdleTurn_R.
        const char* const clipNames[] = {"Move", "AdjustMove", "Strafe", "Turn", "AdjustStrafe", "StartFace_L",
                                         "StartFace_R", "StrafeTurn_BackToForward_L", "StrafeTurn_BackToForward_R",
                                         "StrafeTurn_ForwardToBack_L", "StrafeTurn_ForwardToBack_R",
                                         "AnimU_StrafeStart", "AnimU_WalkStop_L", "AnimU_WalkStop_R",
                                         "idleturn_l", "idleturn_r_left", "idleturn_r_right"};
        std::vector<animblob::Clip> clips;
        for (const char* name : clipNames) {
            // The walk lands its left foot at frame 5 and its right at 20.
            animblob::Clip c = std::string(name) == "Move"
                                   ? animtest::clip(name, 1.0f, {{"leftfoot", 5}, {"rightfoot", 20}})
                                   : animtest::clip(name, 1.0f);
            // Only the walk cycles; the other clips run for one second and end, as starts, stops
            // and turns do.
            c.metadata.looping = std::string(name) == "Move";
            clips.push_back(c);
        }
        return clips;
    }
    // The key is a signed turn angle, negative to the left and positive to the right, with 0 for
    // units that do not turn. The motion is a position in sceneMotions(), and -1 points at none of
    // them.
    static animblob::UnitEntry unitEntry(const char* clip, int16_t key, int16_t motion)
    {
        animblob::UnitEntry e;
        e.clip = clip;
        e.keyValue = key;
        e.motionIndex = motion;
        return e;
    }
    // One number serves as both the speed at the end and the distance covered. With 30 frames, one
    // second at 30 per second, the two agree: 3.0 means 3 units travelled at 3 units per second.
    static animblob::Motion motionOf(const char* clip, uint8_t flags, float out)
    {
        animblob::Motion m;
        m.clip = clip;
        m.flags = flags;
        m.frames = 30;
        m.outVelocityZ = out;
        m.endMovementZ = out;
        return m;
    }
    // A unit's position in this list is its index, so the StrafeTurn units stay in place with no
    // entries instead of being left out. Removing them would move NoClip from 13 to 9 and leave
    // the configured indexes 9 to 12 pointing elsewhere.
    virtual std::vector<animblob::Unit> sceneUnits() const
    {
        const auto entry = &unitEntry;
        return {
            {"Move", {entry("Move", 0, 4)}},
            {"AdjustMove", {entry("AdjustMove", 0, 4)}},
            {"Strafe", {entry("Strafe", 0, -1)}},
            {"Turn", {entry("Turn", 0, -1)}},
            {"AdjustStrafe", {entry("AdjustStrafe", 0, -1)}},
            {"StartFace_L", {entry("StartFace_L", -90, 0), entry("StartFace_L", -180, 0)}},
            {"StartFace_R", {entry("StartFace_R", 90, 0), entry("StartFace_R", 180, 0)}},
            {"IdleTurn_L", {entry("idleturn_l", -90, 3)}},
            {"IdleTurn_R", {entry("idleturn_r_left", 90, 1), entry("idleturn_r_right", 90, 2)}},
            {"StrafeTurn_BackToForward_L", {}},
            {"StrafeTurn_BackToForward_R", {}},
            {"StrafeTurn_ForwardToBack_L", {}},
            {"StrafeTurn_ForwardToBack_R", {}},
            {"NoClip", {}},
        };
    }
    // Hand bits: idleturn_r_left for the left hand (0), idleturn_r_right
    // for the right (1); the left turn only for the left hand.
    virtual std::vector<animblob::Motion> sceneMotions() const
    {
        // The order gives the indexes used by sceneUnits(): StartFace_R is 0, the idle turns are 1
        // to 3 and Move is 4. All four StartFace entries, left and right, share motion 0.
        return {motionOf("StartFace_R", 0, 1.0f), motionOf("idleturn_r_left", 0, 0.0f),
                motionOf("idleturn_r_right", 1, 0.0f), motionOf("idleturn_l", 0, 0.0f),
                motionOf("Move", 0x80, 3.0f)};
    }
    virtual std::vector<animblob::Node> sceneNodes() const { return {{"root", 7}, {"spine", 1}, {"head", 1}}; }
    // An empty set leaves every unit to the default controller. An override must still assign the
    // global "controllers", since the player's initialise call in SetUp reads it.
    virtual const char* controllerScript() const { return "controllers = CBodyAnimationControllerSet()"; }

    void SetUp() override
    {
        // The scene functions are virtual and are called from SetUp, not from a constructor, so a
        // derived scene's overrides are already in effect here.
        animtest::NetworkScene::SetUp();
        loadSkeleton(animtest::set(sceneClips(), sceneNodes()));
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            animtest::registerAnimationScripting(scope);
            // The registration root's, not the list's.
            luaRegisterCIdManager(scope);
            luaRegisterCIdListBase(scope);
        });
        // The Lua helpers return the error text and an empty string on success, so comparing with
        // "" also prints the script's message when something fails.
        ASSERT_EQ(animtest::setPlayerScriptGlobals(L, provider.get(), set, root), "");
        const std::vector<animblob::Unit> units = sceneUnits();
        unitBlob = CAnimUnitsContainer::create(paString::fromCString("controller units"));
        std::vector<uint8_t> unitBytes = animblob::writeUnits(units);
        // The bytes are offered to acceptBlob first, and initialiseFromBlob is reached only if
        // they were accepted, because ASSERT_TRUE leaves SetUp on failure.
        ASSERT_TRUE(unitBlob->acceptBlob(unitBytes.data(), uint32_t(unitBytes.size())));
        unitBlob->initialiseFromBlob(unitBytes.data(), uint32_t(unitBytes.size()));
        motionBlob = CMotionSetContainer::create(paString::fromCString("controller motions"));
        std::vector<uint8_t> motionBytes = animblob::writeMotionSet(sceneMotions());
        ASSERT_TRUE(motionBlob->acceptBlob(motionBytes.data(), uint32_t(motionBytes.size())));
        motionBlob->initialiseFromBlob(motionBytes.data(), uint32_t(motionBytes.size()));
        // The blobs become globals because the player script below names them. They remain the
        // fixture's to destroy.
        luaPushObjectPointer(L, &g_CAnimUnitsContainerClassInfo, unitBlob);
        lua_setglobal(L, "unitBlob");
        luaPushObjectPointer(L, &g_CMotionSetContainerClassInfo, motionBlob);
        lua_setglobal(L, "motionBlob");
        // Has to run after the provider and the blobs are available to scripts and before the
        // player is created, which takes the finished controller set as an argument.
        ASSERT_EQ(tvtest::runLua(L, controllerScript()), "");
        // The player is a global, not a local, so that Lua keeps it alive for as long as the state
        // is open; the C++ side holds only a plain pointer. Its start position and facing equal
        // the initial value of the positions pool.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            player = CPlayerAnimation()
            local classes = CJointClassSet()
            player:initialise("mover", sceneNode, vec2(0, 0), vec2(0, 1), provider, motionBlob, unitBlob,
                              controllers, classes, 1.0)
        )lua"),
                  "");
        lua_getglobal(L, "player");
        animation = static_cast<CPlayerAnimation*>(luaToClassInstance(L, &g_CPlayerAnimationClassInfo, -1));
        // Clearing the stack is harmless to the pointer just read, since the global still refers
        // to the object.
        lua_settop(L, 0);
        ASSERT_NE(animation, nullptr);
        ASSERT_TRUE(animation->isInitialised());

        configure();
        command = new IntentCommand();
        // Balanced by drop() in TearDown. Without this hold, code that takes and releases its own
        // reference could end the command's life while the fixture still points at it.
        command->hold();
        command->intent.facing = {0.0f, 1.0f};
    }
    void TearDown() override
    {
        // The controller lets go of its state first, while the command, the player animation and
        // the Lua state it worked with still exist.
        controller.reset(stateContext);
        command->drop();
        // Closing the state ends the player, which was initialised with both blobs, so they may be
        // destroyed only afterwards. The base scene goes last.
        tvtest::closeLuaState(L);
        unitBlob->destroy();
        motionBlob->destroy();
        animtest::NetworkScene::TearDown();
    }

    void configure()
    {
        namespace Q = paMovementQuantities;
        CMovementConfig& c = config;
        c.stop_velocity = 0.5f;
        c.idle_velocity = 0.5f;
        c.freezeTime = 0.1f;
        c.minimumMovingToIdlingSwitchTime = 0.5f;
        c.minimumMovingToStrafingSwitchTime = 0.3f;
        c.alterVelocityDistanceThreshold = 1.0f;
        c.alterVelocityDistanceSlowdown = 2.0f;
        c.alterVelocityMinimumConvergenceTime = 0.5f;
        c.alterVelocityConvergenceTime = 1.0f;
        c.strafeFacingCosa = -0.5f;
        c.strafeMovedirCosa = 0.7f;
        c.strafeMinSpeed = 1.0f;
        // Ascending limits that split speeds into five ranges; maxSpeed is 8, above the last
        // limit, so each range can be reached. A speed of 3, for example, falls between 2 and 4.
        c.turnrate_speed_bracket = {1, 2, 4, 6};
        c.turnrange_speed_bracket = {1, 2, 4, 6};
        c.lean_turn_rate = 90.0f;
        c.lean_blendin_time = 0.5f;
        c.lean_blendout_time = 0.5f;
        c.adjustDistance = 1.0f;
        // The three idle turn angles lie apart, 20 below 45 below 60, so a test can pick an angle
        // between two of them, such as 30 or 50, and pass one threshold without the next.
        c.idleTurnImmediateAngle = 60.0f;
        c.idleTurnDelayedAngle = 20.0f;
        c.idleTurnDelay = 1.0f;
        c.idleTurnRestartAngle = 45.0f;
        c.idleTurnFaceRestartPercentage = 0.5f;
        c.idle_turn_on_spot_playrate = CRange(1.0f, 1.0f);
        c.startLayerMinimumAcceleration = 1.0f;
        c.startLayerDesiredSpeedThreshold = 0.5f;
        c.slowLayerMinimumDeceleration = 1.0f;
        c.slowLayerDesiredSpeedThreshold = 0.5f;
        c.decelerationThreshold = 1.0f;
        c.turn_playrate_lowurgency = 1.0f;
        c.start_face_playrate_lowurgency = 1.0f;
        c.strafe_start_playrate_lowurgency = 1.0f;
        CMovementAnimationUnits& u = c.animUnits;
        // The loop gives each reference its position here as the index, so the order must be that
        // of sceneUnits(). StartFace_R is the seventh and gets 6, the same as kStartFaceR.
        CAnimUnitRef* const refs[] = {&u.Move, &u.AdjustMove, &u.Strafe, &u.Turn, &u.AdjustStrafe,
                                      &u.StartFace_L, &u.StartFace_R, &u.IdleTurn_L, &u.IdleTurn_R,
                                      &u.StrafeTurn_BackToForward_L, &u.StrafeTurn_BackToForward_R,
                                      &u.StrafeTurn_ForwardToBack_L, &u.StrafeTurn_ForwardToBack_R};
        for (int32_t i = 0; i < int32_t(sizeof(refs) / sizeof(refs[0])); ++i)
            refs[i]->animUnitIndex = i;
        u.setIdle("stand");
        // Copied only once the indexes and the idle are set; done earlier, the copy would miss
        // them.
        c.deadBallAnimUnits = u;
        float* v = attributes.values;
        // Every quantity starts at 1 so that none is left at zero; the lines below then override
        // the ones that tests depend on.
        for (int32_t i = 0; i < paMovementQuantities::kCount; ++i)
            v[i] = 1.0f;
        // Each low speed quantity equals its ordinary partner, so the value is 4 whichever of the
        // two is chosen.
        v[Q::kAcceleration] = v[Q::kAccelerationLowspeed] = 4.0f;
        v[Q::kDeceleration] = v[Q::kDecelerationLowspeed] = 4.0f;
        v[Q::kStrafeAcceleration] = v[Q::kStrafeAccelerationLowspeed] = 4.0f;
        v[Q::kStrafeDeceleration] = v[Q::kStrafeDecelerationLowspeed] = 4.0f;
        v[Q::kStrafeSpeed] = 7.0f;
        // The same turn rate for every gait, like the common range of 90 below, keeps a change of
        // gait from altering how fast or how far the player may turn.
        for (int32_t q : {Q::kIdleTurnrate, Q::kWalkTurnrate, Q::kJogTurnrate, Q::kRunTurnrate, Q::kSprintTurnrate,
                          Q::kStrafeTurnrate})
            v[q] = 360.0f;
        for (int32_t q : {Q::kIdleTurnrange, Q::kWalkTurnrange, Q::kJogTurnrange, Q::kRunTurnrange, Q::kSprintTurnrange})
            v[q] = 90.0f;
        v[Q::kMaxTurnOutspeed] = 5.0f;
        v[Q::kLowspeedAccelerationThreshold] = 0.0f;
        v[Q::kStrafeLowspeedAccelerationThreshold] = 0.0f;
        attributes.maxSpeed = 8.0f;
        c.idle_turnrange_lowurgency = c.walk_turnrange_lowurgency = c.run_turnrange_lowurgency =
            c.sprint_turnrange_lowurgency = 90.0f;
    }

    // The player where he stands and how he moves now.
    void place(vec2 position, vec2 facing, vec2 velocity = {})
    {
        positions.at() = CPositionInfo{position, facing};
        velocities.at() = CVelocityInfo{velocity};
        predicted = position;
    }

    // The player's records for a step of the command under the guid.
    CMovementControllerStep stepOf(CMovementCommand* of, uint64_t guid, double dt)
    {
        // The records are passed by pointer to the fixture's members, apart from plain values such
        // as the predicted position, the time and the guid, which are fixed when the step is
        // built. Id 0 is the one id that OnePool holds.
        CMovementControllerStep c;
        c.predictedPosition = predicted;
        c.id = 0;
        c.command = of;
        c.guid = CGuid(guid);
        c.attributes = &attributes;
        c.config = &config;
        c.positionInfoPool = positions.pool();
        c.velocityInfoPool = velocities.pool();
        c.attachment = &attachment;
        c.animation = animation;
        c.lua = L;
        c.dt = float(dt);
        c.now = now;
        c.commandContext = &commandContext;
        c.stateContext = &stateContext;
        c.idleSelection = &idleSelection;
        c.idleChannels = &idleChannels;
        c.desiredFacing = &desiredFacing;
        c.desiredVelocity = &desiredVelocity;
        return c;
    }
    // Passes the same guid each time, so repeated calls present one continuing command; a test
    // that wants a new one uses stepOf() with another guid. The member now is not advanced here,
    // so a test that needs time to pass must move it itself.
    void step(double dt = 1.0 / 30.0) { updateMovementController(controller, stepOf(command, 7, dt)); }

    CMovementIntent& intent() { return command->intent; }
    CMovementState* current() const { return controller.state(); }
    std::string name() const { return current() ? current()->name().c_str() : ""; }
    // Gives NaN when there is no state or no body command. NaN equals nothing, so an equality or
    // nearness check on it fails instead of reading through a null pointer.
    static float value(const CMovementState* s, int32_t n)
    {
        return s && s->bodyCommand ? *paControllerLayers::channelValue(s->bodyCommand->channels, n) : NAN;
    }
    // The state's command as if it had played to the fraction.
    static void playTo(CMovementState* s, float fraction, CBodyCommandState state = kBodyCommand_Playing)
    {
        if (!s || !s->bodyCommand)
            return;
        s->bodyCommand->state = state;
        s->bodyCommand->channels.play.fraction = fraction;
        s->bodyCommand->channels.play.duration = 1.0f;
        s->bodyCommand->channels.play.playRate = 1.0f;
    }

    lua_State* L = nullptr;
    CIBlob* unitBlob = nullptr;
    CIBlob* motionBlob = nullptr;
    CPlayerAnimation* animation = nullptr; // lifetime: the Lua global "player"
    IntentCommand* command = nullptr;      // lifetime: held (hold/drop)
    CMovementConfig config;
    CMovementAttributes attributes{};
    CAttachmentInfo attachment;
    OnePool<CPositionInfo> positions{CPositionInfo{{0, 0}, {0, 1}}};
    OnePool<CVelocityInfo> velocities{CVelocityInfo{{0, 0}}};
    // Separate from the position record so that a test can make the two differ; place() sets them
    // equal again.
    vec2 predicted{};
    Time now = seconds(10.0);
    CMovementController controller;
    CMovementCommandContext commandContext;
    CMovementStateContext stateContext;
    CIdleSelectionContext idleSelection;
    CIdleAnimateChannels idleChannels;
    vec2 desiredFacing{}, desiredVelocity{};
};

// scripts/over_fielders.lua: running players moved by the controller's
// process, their records in a game state.
inline std::string fieldersScript() { return std::string(TV_TEST_SUPPORT_DIR "/../game/movement/scripts/over_fielders.lua"); }

// A clip whose root runs straight ahead (+z) at speed m/s, with that drive.
inline animblob::Clip aheadClip(const std::string& name, float duration, float speed, bool looping)
{
    // Keys are 1/30 second apart, so key k lies at k * speed / 30. At speed 5 key 30 is at z = 5,
    // which matches the referenceB of a one second clip; speed 0 leaves every key at the origin.
    animblob::Clip c = animtest::clip(name, duration);
    c.channels[0].node = "worldroot";
    for (uint16_t k = 0; k < c.keyCount; ++k)
        c.channels[0].values[k] = {0, 0, float(k) * speed / 30.0f, 0};
    c.referenceB = {0, 0, speed * duration};
    c.metadata.looping = looping;
    return c;
}

// The scene of a player who runs: a leaning run controller plays the Move
// unit through the states' channel values and the body channel's root
// motion moves him; the start and the stop are plain clips that stand still.
class RunningScene : public ControllerScene {
protected:
    // The root must be called worldroot here, as that is the node aheadClip() moves and the one
    // the lean controller's script names as its drive.
    std::vector<animblob::Node> sceneNodes() const override { return {{"worldroot", 7}, {"spine", 1}, {"head", 1}}; }
    std::vector<animblob::Clip> sceneClips() const override
    {
        return {aheadClip("walk", 1.0f, 2.0f, true), aheadClip("run", 1.0f, 5.0f, true),
                aheadClip("StartFace_L", 0.5f, 0.0f, false), aheadClip("StartFace_R", 0.5f, 0.0f, false),
                aheadClip("AnimU_WalkStop_L", 0.4f, 0.0f, false), aheadClip("AnimU_WalkStop_R", 0.4f, 0.0f, false)};
    }
    std::vector<animblob::Unit> sceneUnits() const override
    {
        // Only three units, so the indexes differ from the base scene's and SetUp has to assign
        // them anew.
        return {{"Move", {unitEntry("run", 0, -1)}},
                {"StartFace_L", {unitEntry("StartFace_L", 0, -1)}},
                {"StartFace_R", {unitEntry("StartFace_R", 0, -1)}}};
    }
    std::vector<animblob::Motion> sceneMotions() const override { return {motionOf("run", 0x80, 5.0f)}; }
    const char* controllerScript() const override
    {
        // Only "Move" gets a controller of its own; the start units are left to the default one.
        // The walk and the run are registered under separate gaits, and both names must match
        // clips from sceneClips().
        return R"lua(
            controllers = CBodyAnimationControllerSet()
            local lean = CMoveLeanBodyAnimationController.construct("Move", provider, nil,
                {animDriveNodeName = "worldroot", minPlayrate = 0.01, maxPlayrate = 4})
            lean:parseMetadata({loopCount = 1, looping = true}) -- a run cycles until it is replaced
            local gaits = {gaits = {"walk", "run"}, startGaits = {"start"}, slowGaits = {"slow"}}
            lean:addAnimation("walk", {gait = "walk"}, gaits)
            lean:addAnimation("run", {gait = "run"}, gaits)
            controllers:addBodyAnimationController("Move", lean)
        )lua";
    }
    void SetUp() override
    {
        ControllerScene::SetUp();
        CMovementAnimationUnits& u = config.animUnits;
        // Clears the base scene's indexes, which count a different list: Strafe was 2 there, and 2
        // is StartFace_R here. The reset also wipes the idle, so it is set again below.
        u = CMovementAnimationUnits();
        u.Move.animUnitIndex = u.AdjustMove.animUnitIndex = 0;
        u.StartFace_L.animUnitIndex = 1;
        u.StartFace_R.animUnitIndex = 2;
        u.setIdle("stand");
        config.stop_velocity = 1.0f;
        config.idle_velocity = 0.3f;
        config.freezeTime = 0.05f;
    }
};

} // namespace movetest
