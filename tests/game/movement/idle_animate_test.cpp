// The processes on either side of idle selection over real player
// animations: what an idle's body command is started with (timing, rate,
// loops, channel values), when it is not started again, how the channel
// pair follows it, letting go; the sequence functions' say in the selection
// context; emotions started on the emotion channel.
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/fielding/roles/CFieldingEventRecords.h"
#include "game/movement/idles/CEmotionProcesses.h"
#include "game/movement/idles/CIdleAnimateProcess.h"
#include "game/movement/sequences/CActionSequence.h"
#include "game/movement/sequences/CSequencePoint.h"
#include "tests/game/movement/idle_pools.h"
#include "tests/game/movement/sequence_fixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

using idletest::idleSec;
using idletest::IdlePool;

// Drives the idle, selection-context and emotion processes over pools filled by hand, with real
// animation players behind them, and inspects the commands that result. choose writes a player's
// idle and guid, update runs the idle process at a given time, command finds what the state holds
// for a player, and stepPlayers lets a queued command start to play. A guid unlike the one
// remembered marks a new choice, so the tests change it to ask for a start. What lasts between
// idle updates lives in the pools and in state, since that update is a static call.
constexpr int32_t kPlayers = 4;
// Stands for a value the update must leave alone; the check replaces it with the one read from a
// fresh command.
constexpr float kUntouched = -99.0f;

// Four players (ids 0 to 3) with every record the animate process reads,
// a service whose group "rest" holds fidget (id 0: 4 s, three loops) and
// stretch (id 1: 2 s, looping with no loop count), and a hold time of 1 s.
class IdleAnimateScene : public movetest::SequenceScene {
protected:
    // fidget carries a loop count and stretch just the looping flag, because the process turns
    // these two forms into different loop settings.
    std::vector<animblob::Clip> extraClips() const override
    {
        animblob::Clip fidget = animtest::clip("fidget", 4.0f);
        fidget.metadata.loopCount = 3;
        fidget.metadata.looping = true;
        animblob::Clip stretch = animtest::clip("stretch", 2.0f);
        stretch.metadata.looping = true;
        animblob::Clip smile = animtest::clip("smile", 1.0f);
        return {fidget, stretch, smile};
    }
    void SetUp() override
    {
        SequenceScene::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the lines below would go on with a scene half built.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(tvtest::runLua(L, "players = {} for i = 0, 3 do players[i] = newPlayer('p' .. i) end"), "");
        for (int32_t i = 0; i < kPlayers; ++i) {
            const uint8_t id = manager.allocateId(i);
            ids.insertSorted(id, manager);
            animations.add(id, manager, player(id).getRecord());
            animates.add(id, manager);
            channels.add(id, manager);
            selections.add(id, manager).shouldIdle = 1;
        }
        const CIdleService::AnimSpec rest[] = {{"fidget", 1.0f, 0, nullptr}, {"stretch", 1.0f, 0, nullptr}};
        ASSERT_TRUE(service.addGroup("rest", nullptr, 0, false, 0, rest, 2));
        // The cases name idles by number, so this pins the numbering: the first animation added
        // has id 0.
        ASSERT_STREQ(service.getIdleAnimName(0), "fidget");
        config.idleSelectionHoldTime = 1.0f;
    }

    CPlayerAnimation& player(uint8_t id)
    {
        lua_getglobal(L, "players");
        lua_rawgeti(L, -1, id);
        auto* animation = static_cast<CPlayerAnimation*>(luaToClassInstance(L, &g_CPlayerAnimationClassInfo, -1));
        // Two values were pushed, the table and its element, so both are popped. The reference
        // stays valid because the table still holds the object.
        lua_settop(L, -3);
        return *animation;
    }
    // The player's local context now plays idle `idleId` as choice `guid`.
    void choose(uint8_t id, uint8_t idleId, uint64_t guid, double start, double end)
    {
        // A second choice for a player overwrites its record in place; adding is for a player that
        // has none yet.
        CLocalIdleContext& local = locals.at(id) ? *locals.at(id) : locals.add(id, manager);
        local.idleId = idleId;
        local.guid = CGuid(guid);
        local.startTime = idleSec(start);
        local.endTime = idleSec(end);
        local.isAnimationActive = 1;
    }
    CIdleAnimateProcess::Inputs inputs()
    {
        CIdleAnimateProcess::Inputs in;
        in.config = &config;
        in.idleCommands = idleCommands.pool();
        in.animations = animations.pool();
        in.channels = channels.pool();
        in.animates = animates.pool();
        in.selections = selections.pool();
        in.locals = locals.pool();
        in.service = &service;
        return in;
    }
    void update(double now) { CIdleAnimateProcess::update(L, inputs(), ids, manager, *state, idleSec(now)); }
    // The command the state holds for the player's idle, or null.
    CBodyCommand* command(uint8_t id)
    {
        // The state finds the command by a key made from the player's id. The result is null as
        // soon as the process lets go, even if the player is still playing the command.
        const CGameEntityReference* reference = state->findReference(CIdleAnimateProcess::commandKey(id));
        return reference ? static_cast<CBodyCommand*>(reference->object) : nullptr;
    }
    void stepPlayers(double now)
    {
        lua_pushnumber(L, now);
        lua_setglobal(L, "stepAt");
        ASSERT_EQ(tvtest::runLua(L, "for i = 0, 3 do players[i]:update(1 / 30, Time.FromSeconds(stepAt)) end"), "");
    }

    CIdManager manager;
    CIdList ids;
    CIdleSelectionConfig config;
    CIdleService service;
    IdlePool<CIdleAnimationCommand> idleCommands;
    IdlePool<CPlayerAnimationRecord> animations;
    IdlePool<CIdleAnimateChannels> channels;
    IdlePool<CIdleAnimateContext> animates;
    IdlePool<CIdleSelectionContext> selections;
    // Stays empty after SetUp: a player has no local context until choose gives it one, and some
    // tests depend on that gap.
    IdlePool<CLocalIdleContext> locals;
};

TEST_F(IdleAnimateScene, ANewChoiceStartsATimedCommand)
{
    // One update at 12 s; each player's context and channel values differ.
    const struct {
        const char* what;
        uint8_t idleId;
        double start, end;
        double commandStart;
        float rate;
        uint8_t loopCount, looping;
        const char* handedness;
        float float13;
    } cases[] = {
        // kUntouched: as a new command of the clip has it.
        {"starting 1 s ahead: from its start at rate 1", 0, 13, 17, 13, 1.0f, 1, 1, "left", 1.0f},
        {"2 s late out of 4: rate 2 held to 1.5", 1, 10, 14, 12, 1.5f, 0, 0, "right", 0.0f},
        {"1 s late out of 4: rate 4/3", 0, 11, 15, 12, 4.0f / 3.0f, 1, 1, nullptr, kUntouched},
        {"after its end: from now at rate 1", 1, 8, 10, 12, 1.0f, 0, 0, "sideways", kUntouched},
    };
    for (uint8_t id = 0; id < kPlayers; ++id) {
        choose(id, cases[id].idleId, 100 + id, cases[id].start, cases[id].end);
        CIdleAnimateChannels& c = *channels.at(id);
        c.channelVectorA = vec3{1.0f + id, 2, 3};
        c.hasChannelVectorA = id != 3;
        c.channelVectorB = vec3{4, 5, 6.0f + id};
        c.hasChannelVectorB = true;
        c.idleTargetPosition = vec2{7, 8};
        c.hasIdleTargetPosition = id == 0;
        // The pair starts non-zero and marked as synced, so that the reset made by a new command
        // is visible below.
        c.controllerPair = vec2{9, 9};
        c.isControllerPairSynced = 1;
        if (cases[id].handedness) {
            c.handedness = paPermanentNames::idOf(cases[id].handedness);
            c.hasHandedness = 1;
        }
    }
    update(12);
    // A command made from the same clip as player 3's, but not filled by the process, gives the
    // values that untouched channels have. It is dropped without being queued.
    CBodyCommand* fresh = player(3).createBodyCommand("stretch");
    const float fresh7 = bodyCommandChannelFloat(*fresh, 7), fresh9 = bodyCommandChannelFloat(*fresh, 9);
    const float fresh13 = bodyCommandChannelFloat(*fresh, 13);
    fresh->drop();
    // Player 3's vector A has x = 1 + 3 = 4 but is flagged as not set; were the fresh value 4 as
    // well, a wrong copy could not be told apart.
    ASSERT_NE(fresh7, 4.0f);
    for (uint8_t id = 0; id < kPlayers; ++id) {
        SCOPED_TRACE(cases[id].what);
        const CBodyCommand* c = command(id);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->getAnim(), service.getIdleAnimName(cases[id].idleId));
        EXPECT_EQ(c->params.startTime, idleSec(cases[id].commandStart));
        EXPECT_FLOAT_EQ(c->params.playrate, cases[id].rate);
        EXPECT_EQ(c->params.loopCount, cases[id].loopCount) << "a loop count becomes one endless loop";
        EXPECT_EQ(c->params.looping, cases[id].looping);
        // Channel floats 7 to 9 hold vector A, 10 to 12 vector B and 13 the handedness; the checks
        // take the first and last of a vector.
        EXPECT_EQ(bodyCommandChannelFloat(*c, 7), id == 3 ? fresh7 : 1.0f + id) << "vector A only when set";
        EXPECT_EQ(bodyCommandChannelFloat(*c, 9), id == 3 ? fresh9 : 3.0f);
        EXPECT_EQ(bodyCommandChannelFloat(*c, 10), 4.0f);
        EXPECT_EQ(bodyCommandChannelFloat(*c, 12), 6.0f + id);
        EXPECT_EQ(bodyCommandChannelFloat(*c, 13), cases[id].float13 == kUntouched ? fresh13 : cases[id].float13)
            << "left 1, right 0, anything else untouched";
        // FLT_MAX in poseOffset.x is what a command without a target position has.
        EXPECT_EQ(c->params.poseOffset.x, id == 0 ? 7.0f : FLT_MAX);
        EXPECT_EQ(animates.at(id)->guid, CGuid(100 + id));
        EXPECT_EQ(channels.at(id)->isControllerPairSynced, 0);
        EXPECT_EQ(channels.at(id)->controllerPair.x, 0.0f);
        EXPECT_EQ(idleCommands.at(id)->command, cases[id].idleId);
        EXPECT_EQ(idleCommands.at(id)->time, idleSec(12));
    }
    // Queued on each player's body channel.
    EXPECT_EQ(player(1).getInstance()->getBody().getPendingCount(), 1);
}

TEST_F(IdleAnimateScene, AnUnchangedChoiceOnlyKeepsTheChannelPairInStep)
{
    choose(0, 0, 100, 10, 14);
    update(10);
    CBodyCommand* first = command(0);
    ASSERT_NE(first, nullptr);
    stepPlayers(10);
    ASSERT_TRUE(first->isPlaying());
    // Channels 2 and 3 carry the controller pair. They get values unlike the record's zeros to
    // show which side is copied to which.
    setBodyCommandChannelFloat(*first, 2, 0.25f);
    setBodyCommandChannelFloat(*first, 3, -0.5f);

    update(10.1);
    EXPECT_EQ(command(0), first) << "nothing new is played";
    EXPECT_EQ(player(0).getInstance()->getBody().getPendingCount(), 0);
    // The flag was 0 after the start, so this update copied the command's pair to the record and
    // set it; from then on the copy goes the other way. Without that first pass the record's zeros
    // would overwrite the command's pair.
    EXPECT_EQ(channels.at(0)->isControllerPairSynced, 1) << "the pair is taken from the command";
    EXPECT_EQ(channels.at(0)->controllerPair.x, 0.25f);
    EXPECT_EQ(channels.at(0)->controllerPair.y, -0.5f);

    channels.at(0)->controllerPair = vec2{3, 4};
    update(10.2);
    EXPECT_EQ(bodyCommandChannelFloat(*first, 2), 3.0f) << "then the command follows the pair";
    EXPECT_EQ(bodyCommandChannelFloat(*first, 3), 4.0f);
}

TEST_F(IdleAnimateScene, TheSameIdleIsNotStartedAgainWithinTheHoldTime)
{
    // The hold of 1 s counts from the start at 10 s and includes its end: 11 - 10 is not above 1,
    // so the idle is held, while 11.5 - 10 = 1.5 lets it start again. A different idle does not
    // wait.
    const struct {
        const char* what;
        uint8_t idleId;
        double at;
        bool restarted;
    } cases[] = {
        {"the same idle 0.5 s later", 0, 10.5, false},
        {"the same idle 1 s later (the hold's end)", 0, 11, false},
        {"the same idle 1.5 s later", 0, 11.5, true},
        {"another idle 0.5 s later", 1, 10.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        choose(1, 0, 100, 10, 14);
        update(10);
        CBodyCommand* first = command(1);
        ASSERT_NE(first, nullptr);
        // A deferred choice replaces the context with a new guid.
        choose(1, c.idleId, 200, c.at, c.at + 4);
        update(c.at);
        EXPECT_EQ(command(1) != first, c.restarted);
        EXPECT_EQ(animates.at(1)->guid, CGuid(c.restarted ? 200 : 100));
        // Another guid, so the next case starts afresh.
        choose(1, 1, 300, 20, 24);
        // Leaves idle 1 as the last one started. The next case begins with idle 0, a different
        // idle, so the hold does not stop it although the clock goes back from 20 s to 10 s.
        update(20);
    }
}

TEST_F(IdleAnimateScene, APlayerWhoStopsIdlingLetsGoAtOnce)
{
    choose(2, 1, 100, 10, 12);
    channels.at(2)->channelVectorB = vec3{1, 2, 3};
    channels.at(2)->hasChannelVectorB = true;
    update(10);
    ASSERT_NE(command(2), nullptr);
    const int32_t held = state->referenceCount();
    stepPlayers(10);

    selections.at(2)->shouldIdle = 0;
    update(10.1);
    EXPECT_EQ(command(2), nullptr) << "the state's reference goes";
    EXPECT_EQ(state->referenceCount(), held - 1);
    EXPECT_EQ(animates.at(2)->commandRef, 0u);
    EXPECT_FALSE(channels.at(2)->hasChannelVectorB) << "the channels return to the constructed state";
    // The body channel keeps the command in play after the state has given up its reference, so
    // the clip runs on.
    EXPECT_STREQ(player(2).getInstance()->getBody().getCurrentCommand()->getAnim(), "stretch")
        << "the command is not stopped";
}

TEST_F(IdleAnimateScene, UnknownIdlesAndMissingRecordsStartNothing)
{
    choose(0, 200, 100, 10, 12); // an id the service never handed out
    choose(1, 0, 101, 10, 12);
    channels.pool()->removeAt(1, channels.pool()->positionOf(1));
    choose(3, 0, 103, 10, 12);
    selections.at(3)->shouldIdle = 0;
    update(10);
    EXPECT_EQ(command(0), nullptr);
    // Taking the guid of an unknown idle keeps later updates from treating the same choice as new.
    EXPECT_EQ(animates.at(0)->guid, CGuid(100)) << "the guid is still taken";
    EXPECT_EQ(command(1), nullptr) << "a player without channels is skipped";
    EXPECT_EQ(animates.at(1)->guid, CGuid());
    EXPECT_EQ(command(2), nullptr) << "a player without a local context is in neither list";
    EXPECT_EQ(command(3), nullptr);
    EXPECT_EQ(player(0).getInstance()->getBody().getPendingCount(), 0);
}

TEST_F(IdleAnimateScene, SequenceFunctionsFillTheSelectionContextAndChannels)
{
    // The arguments of shaped are the group, target position, controller pair, vector A, vector B
    // and handedness, as the checks below show; the nil leaves vector B unset.
    ASSERT_EQ(tvtest::runLua(L, R"(
        plain = CSequenceFunctionAnimateIdle("rest")
        shaped = CSequenceFunctionAnimateIdle("lean", vec2(1, 2), vec2(3, 4), vec3(5, 6, 7), nil, "left")
        moving = CSequenceFunctionAnimateMovement()
    )"),
              "");
    auto function = [&](const char* name) {
        lua_getglobal(L, name);
        auto* f = static_cast<CSequenceFunction*>(luaToClassInstance(L, &g_CSequenceFunctionClassInfo, -1));
        lua_settop(L, -2);
        return f;
    };
    IdlePool<CSequenceFunctionHandle> handles;
    // A pool of its own, as the fixture's selections already has a context for the four players.
    // Here just player 3 has one beforehand, with shouldIdle set, and the process must add the
    // others.
    IdlePool<CIdleSelectionContext> fresh;
    CSequenceFunctionHandle& first = handles.add(0, manager);
    ASSERT_TRUE(first.append(*state, 0, 1, function("plain"), {}));
    ASSERT_TRUE(first.append(*state, 0, 1, function("shaped"), {}));
    ASSERT_TRUE(handles.add(1, manager).append(*state, 1, 1, function("moving"), {}));
    fresh.add(3, manager).shouldIdle = 1;

    CUpdateIdleSelectionContextProcess::update(handles.pool(), fresh.pool(), channels.pool(), ids, manager, *state);
    ASSERT_EQ(fresh.count(), kPlayers) << "every listed player gets a selection context";
    EXPECT_STREQ(fresh.at(0)->idleGroupName.text, "lean") << "later functions have the last word";
    EXPECT_EQ(fresh.at(0)->shouldIdle, 1);
    const CIdleAnimateChannels& c = *channels.at(0);
    EXPECT_TRUE(c.hasIdleTargetPosition);
    EXPECT_EQ(c.idleTargetPosition.y, 2.0f);
    EXPECT_EQ(c.controllerPair.x, 3.0f);
    EXPECT_TRUE(c.hasChannelVectorA);
    EXPECT_EQ(c.channelVectorA.z, 7.0f);
    EXPECT_FALSE(c.hasChannelVectorB);
    EXPECT_EQ(c.handedness, paPermanentNames::idOf("left"));
    EXPECT_EQ(fresh.at(1)->shouldIdle, 0) << "a function that does not idle says nothing";
    EXPECT_EQ(fresh.at(2)->shouldIdle, 0);
    // Player 3 has no functions and the 1 was set before the update, so a caller that wants a
    // fresh answer must clear the flag first.
    EXPECT_EQ(fresh.at(3)->shouldIdle, 1) << "the process does not reset shouldIdle";
    // The manager's order, as the other processes insert.
    EXPECT_EQ(fresh.pool()->positionToId()[0], 0);
}

TEST_F(IdleAnimateScene, EmotionsStartABlendCommandOnTheEmotionChannel)
{
    // Emotions number their animations in a service of their own: idle id 0 means smile here, not
    // fidget.
    CIdleService emotions;
    const CIdleService::AnimSpec happy[] = {{"smile", 1.0f, 0, nullptr}};
    ASSERT_TRUE(emotions.addGroup("happy", nullptr, 0, false, 0, happy, 1));
    CEmotionAnimateProcess process(manager);
    const CBlendAnimationChannel& emotion = player(0).getInstance()->getEmotion();

    choose(0, 0, 100, 10, 11);
    process.update(L, locals.pool(), emotions, animations.pool(), ids);
    EXPECT_EQ(emotion.getQueueCount(), 1) << "a new guid starts the emotion";
    EXPECT_EQ(process.lastGuid(0), CGuid(100));
    EXPECT_EQ(player(0).getInstance()->getBody().getPendingCount(), 0) << "nothing on the body";
    // Stepping takes the command off the queue and makes it the active one, so a later count of 1
    // means a new start.
    stepPlayers(10);
    ASSERT_NE(emotion.getActivePrimary(), nullptr);
    EXPECT_STREQ(emotion.getActivePrimary()->getAnim(), "smile");

    process.update(L, locals.pool(), emotions, animations.pool(), ids);
    EXPECT_EQ(emotion.getQueueCount(), 0) << "an unchanged guid starts nothing";
    choose(0, 0, 101, 10, 11);
    locals.at(0)->isAnimationActive = 0;
    process.update(L, locals.pool(), emotions, animations.pool(), ids);
    EXPECT_EQ(emotion.getQueueCount(), 1) << "a new guid with the same idle starts it again, active or not";
    choose(1, 7, 102, 10, 11);
    process.update(L, locals.pool(), emotions, animations.pool(), ids);
    EXPECT_EQ(player(1).getInstance()->getEmotion().getQueueCount(), 0) << "an unknown idle starts nothing";
    // The guid is remembered even though nothing could be started, so the same choice does not
    // count as new again.
    EXPECT_EQ(process.lastGuid(1), CGuid(102));
}

TEST(EmotionAnimate, ItsOwnPoolHoldsEveryPlayer)
{
    CIdManager manager;
    CIdList ids;
    // The ids run from 0 to 127; a pool one record short would fail for the last one.
    for (int32_t i = 0; i < 128; ++i)
        ids.insertSorted(manager.allocateId(i), manager);
    IdlePool<CLocalIdleContext> locals;
    IdlePool<CPlayerAnimationRecord> animations;
    CIdleService service;
    CEmotionAnimateProcess process(manager);
    // A null Lua state will do as long as no command is started: there are no local contexts here,
    // and later the service still has no animations.
    process.update(nullptr, locals.pool(), service, animations.pool(), ids);
    CLocalIdleContext late;
    late.guid = CGuid(5);
    locals.add(127, manager, late);
    process.update(nullptr, locals.pool(), service, animations.pool(), ids);
    EXPECT_EQ(process.lastGuid(127), CGuid(5)) << "the 128th player has a record too";
    EXPECT_EQ(process.lastGuid(0), CGuid());
}

} // namespace
