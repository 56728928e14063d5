/*
 * Fills id pools with records whose values are away from rest, runs the wipe functions on them and
 * checks what is reset, what is kept and which references the game state gives back. Pool<T>
 * supplies free-standing pools, while MovementState supplies the movement queues and contexts. In
 * the reference tests a command is held once by the test and once more through the state, so a use
 * count of 1 after the wipe shows that the state's share is gone. The last test covers a different
 * pool operation, setting the visibility of the models named by an id set.
 */
#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CMovementController.h"
#include "game/fielding/control/CPlayerCommittedCollect.h"
#include "game/movement/idles/CIdleContext.h"
#include "game/movement/turning/CIdleCommand.h"
#include "game/movement/requests/CMovementRequest.h"
#include "game/movement/requests/detail/CPoolWipeHandler.h"
#include "game/movement/sequences/CActionSequence.h"
#include "game/sim/actions/CActionContext.h"
#include "game/sim/actions/CActionName.h"
#include "tests/game/movement/movement_state_fixture.h"
#include "tests/support/actor_models.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

using movetest::MovementState;
using movetest::sec;

// An id pool of T records outside any state, holding the given ids.
template <class T>
struct Pool {
    std::vector<uint8_t> storage;
    CIdManager manager;

    // Makes room for eight records and copies value in once per id. The eight counts records and
    // does not bound the ids: id 9 is used below.
    explicit Pool(std::initializer_list<uint8_t> ids, const T& value = T())
        : storage(size_t(CIdPool::totalSize(8, int32_t(sizeof(T)))) + 16)
    {
        ::new (pool()) CIdPool(8, int32_t(sizeof(T)));
        for (uint8_t id : ids)
            ::new (pool()->insert(id, &manager)) T(value);
    }
    // Rounds the start up to a multiple of 16, which the 16 spare bytes of storage allow for:
    // 0x1008 + 15 is 0x1017, and clearing the low four bits gives 0x1010.
    CIdPool* pool() { return reinterpret_cast<CIdPool*>((uintptr_t(storage.data()) + 15) & ~uintptr_t(15)); }
    T* at(uint8_t id) { return static_cast<T*>(pool()->find(id)); }
};

TEST(PoolWipe, PlayerAnimationCounterWrapsBackAfter256Wipes)
{
    CGameEntityManager state;
    CPlayerAnimationRecord start;
    start.wipeCounter = 7;
    start.generation = 3; // names an object that is gone
    Pool<CPlayerAnimationRecord> animations({2, 9}, start);
    CPoolWipeHandler::wipePlayerAnimationPool(*animations.pool(), state);
    EXPECT_EQ(animations.at(2)->wipeCounter, 8);
    EXPECT_EQ(animations.at(2)->generation, 3u) << "the record keeps naming its object";
    // One wipe has already run, so the loop adds 255 more: 7 + 256 = 263, which leaves 7 in a
    // counter that wraps at 256.
    for (int i = 1; i < 256; ++i)
        CPoolWipeHandler::wipePlayerAnimationPool(*animations.pool(), state);
    EXPECT_EQ(animations.at(2)->wipeCounter, 7);
    EXPECT_EQ(animations.at(9)->wipeCounter, 7);
}

TEST(PoolWipe, RecordsReturnToRest)
{
    CGameEntityManager state;
    CPlayerCommittedCollect committed;
    committed.interceptTime = sec(12);
    Pool<CPlayerCommittedCollect> collects({1, 4}, committed);
    CPoolWipeHandler::wipePlayerCommittedCollectPool(*collects.pool(), state);
    // Earlier than every time of play.
    EXPECT_EQ(collects.at(4)->interceptTime.microseconds, -(int64_t(1) << 62));
    // The rest time is half the lowest int64_t, so it lies below this bound and still leaves room
    // to subtract a time of ordinary size without overflow.
    EXPECT_TRUE(collects.at(1)->interceptTime < Time{-(int64_t(1) << 61)});

    CSequenceState sequence;
    sequence.index[0] = 200;
    sequence.index[2] = 2;
    Pool<CSequenceState> sequences({0}, sequence);
    CPoolWipeHandler::wipeSequenceStatePool(*sequences.pool(), state);
    for (uint8_t index : sequences.at(0)->index)
        EXPECT_EQ(index, 0);

    CActionName named;
    strcpy(named.name, "bowl");
    Pool<CActionName> names({3}, named);
    CPoolWipeHandler::wipeActionNamePool(*names.pool(), state);
    // A zero first byte makes the name read as an empty C string; the bytes after it are not
    // checked.
    EXPECT_EQ(names.at(3)->name[0], '\0');

    CIdleAnimateChannels channels;
    channels.channelVectorA = vec3{0, 0.5f, 0};
    channels.hasChannelVectorA = 1;
    Pool<CIdleAnimateChannels> animate({5}, channels);
    CPoolWipeHandler::wipeIdleAnimateChannelsPool(*animate.pool(), state);
    EXPECT_EQ(animate.at(5)->channelVectorA.y, 0.0f);
    EXPECT_FALSE(animate.at(5)->hasChannelVectorA);

    CIdleContext idle;
    idle.idleGroupName.set("batting");
    idle.idleId = 3;
    idle.guid = CGuid(77);
    idle.isAnimationActive = 1;
    Pool<CIdleContext> idles({2}, idle);
    CPoolWipeHandler::wipeIdleContextPool(*idles.pool(), state);
    EXPECT_TRUE(idles.at(2)->idleGroupName.empty());
    EXPECT_TRUE(idles.at(2)->guid.isZero());
    EXPECT_EQ(idles.at(2)->isAnimationActive, 0);
    EXPECT_EQ(idles.at(2)->idleId, 3) << "the idle id and history stay";

    // An empty pool, and a pool of records of another size, are left alone.
    Pool<CPlayerAnimationRecord> empty({});
    CPoolWipeHandler::wipePlayerAnimationPool(*empty.pool(), state);
    EXPECT_EQ(empty.pool()->count, 0);
    CPoolWipeHandler::wipeSequenceStatePool(*collects.pool(), state);
    EXPECT_EQ(collects.at(4)->interceptTime.microseconds, -(int64_t(1) << 62));
}

TEST(PoolWipe, HeldReferencesAreReleased)
{
    MovementState machine;
    CGameEntityManager& state = *machine.state;
    CIdleCommand* action = new CIdleCommand();
    CIdleCommand* animation = new CIdleCommand();
    CIdleCommand* queued = new CIdleCommand();
    // This hold belongs to the test. It keeps the commands alive after the state lets go of them,
    // so that useCount() can still be read.
    for (CIdleCommand* object : {action, animation, queued})
        object->hold();
    // The records below name these commands in three ways: guid 11 in an action context, the plain
    // number 12 in commandRef, and guid 13 in the first point of a sequence's queue 2. Each wipe
    // gets the state as well, because the records hold only the name and the state holds the
    // reference.
    state.addReference(CGuid(11), action, action, nullptr);
    state.addReference(CGuid(12), animation, animation, nullptr);
    state.addReference(CGuid(13), queued, queued, nullptr);
    CActionContext context;
    context.guid = CGuid(11);
    Pool<CActionContext> actions({6}, context);
    CIdleAnimateContext animate;
    animate.commandRef = 12;
    Pool<CIdleAnimateContext> animates({6}, animate);
    CActionSequence sequence;
    sequence.queues[2].count = 1;
    sequence.queues[2].points[0].function = CGuid(13);
    Pool<CActionSequence> sequences({6}, sequence);

    CPoolWipeHandler::wipeActionContextPool(*actions.pool(), state);
    CPoolWipeHandler::wipeIdleAnimateContextPool(*animates.pool(), state);
    CPoolWipeHandler::wipeActionSequencePool(*sequences.pool(), state);
    EXPECT_TRUE(actions.at(6)->guid.isZero());
    EXPECT_EQ(animates.at(6)->commandRef, 0u);
    EXPECT_EQ(sequences.at(6)->queues[2].count, 0);
    EXPECT_EQ(state.referenceCount(), 0);
    for (CIdleCommand* object : {action, animation, queued}) {
        EXPECT_EQ(object->useCount(), 1);
        // Gives back the test's own hold, the one left after the wipe.
        object->drop();
    }
}

TEST(PoolWipe, MovementWipeReleasesEveryQueuedCommand)
{
    MovementState machine;
    std::vector<CMovementCommand*> commands;
    // Guids run on across the players, two each: player 0 gets 1 and 2, player 1 gets 3 and 4.
    // They start at 1 because a zero guid is what a wiped record holds.
    uint64_t guid = 1;
    for (uint8_t id = 0; id < MovementState::kPlayers; ++id)
        for (int i = 0; i < 2; ++i) {
            CIdleCommand* command = new CIdleCommand();
            command->hold();
            commands.push_back(command);
            CMovementRequest request(id, CGuid(guid++), command);
            StateRef ref;
            ref.gameState = machine.state;
            bool write = false;
            ASSERT_TRUE(request.accepts(sec(i), ref));
            request.apply(sec(i), ref, write);
        }
    machine.context(1)->latches = 7;
    // Guid 3 is also the guid of player 1's first request, so this context names a command that is
    // queued as well.
    machine.context(1)->guid = CGuid(3);
    // The controller pools lack player 3: its record is skipped.
    Pool<CMovementStateContext> stateContexts({0, 1, 2});
    Pool<CMovementController> controllers({0, 1, 2}, CMovementController{{5, 7}}); // a stale handle
    stateContexts.at(1)->stateNameHash = 9;
    stateContexts.at(1)->animation.motionIndex = 4;

    CPoolWipeHandler::wipeMovementPools(*machine.pool(machine.queues), *stateContexts.pool(), *controllers.pool(),
                                        *machine.pool(machine.contexts), *machine.state);
    EXPECT_EQ(machine.state->referenceCount(), 0);
    for (CMovementCommand* command : commands)
        EXPECT_EQ(command->useCount(), 1);
    for (uint8_t id = 0; id < MovementState::kPlayers; ++id)
        EXPECT_EQ(machine.queue(id)->count, 0);
    EXPECT_TRUE(controllers.at(1)->current == CMovementStateHandle());
    // Hashing no bytes with FNV yields the offset basis, so at rest the hash is this constant and
    // not 0; the motion index likewise rests at -1.
    EXPECT_EQ(stateContexts.at(1)->stateNameHash, kFnvOffsetBasis);
    EXPECT_EQ(stateContexts.at(1)->animation.motionIndex, -1);
    EXPECT_EQ(machine.context(1)->latches, 0);
    EXPECT_TRUE(machine.context(1)->guid.isZero());
    for (CMovementCommand* command : commands)
        command->drop();
}

TEST(PoolOperations, VisibilityReachesTheModelsOfTheSet)
{
    Pool<CActorModel> models({1, 2, 5});
    tvtest::ScopedActor actors[3];
    const uint8_t modelIds[3] = {1, 2, 5};
    for (int i = 0; i < 3; ++i) {
        tvtest::giveStubVisual(actors[i].record).visible = true;
        *models.at(modelIds[i]) = actors[i].record;
    }
    CIdSet ids;
    ids.insert(2);
    ids.insert(5);
    ids.insert(7); // not in the pool: skipped
    CPoolOperations::setActorModelVisibility(ids, *models.pool(), false);
    // Model 1 is in the pool but not in ids, so it must keep the visibility it started with.
    EXPECT_TRUE(models.at(1)->isVisible());
    EXPECT_FALSE(models.at(2)->isVisible());
    EXPECT_FALSE(models.at(5)->isVisible());
}

} // namespace
