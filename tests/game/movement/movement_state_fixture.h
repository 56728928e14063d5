/*
 * Builds a small but real game state and hands out typed access to its records. The constructor
 * allocates the named pools and the queue config inside the state, then fills one slot per player.
 * Tests move a player with place, queue commands through queue, or call intentOf, which gathers
 * the records into a step and runs the command on it. The destructor empties the queues before it
 * deletes the state.
 */
#pragma once
// A game state with the per-player pools the movement commands and their
// requests use ("movementCommandQueuePool", "movementCommandQueueConfig",
// positions, velocities and command contexts) for players 0 to 3 (or as many as asked), and the
// step record computeIntent reads for one of them.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/characters/CMovementConfig.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/movement/CMovementCommand.h"
#include "game/sim/movement/CMovementCommandContext.h"
#include "game/sim/movement/CMovementCommandQueue.h"
#include "game/sim/movement/CMovementCommandQueueConfig.h"
#include "game/sim/movement/CMovementIntent.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace movetest {

// Rounds because a decimal such as 0.1 has no exact double and cutting could lose a microsecond;
// sec(2.5) is 2500000.
inline Time sec(double seconds) { return Time{int64_t(std::llround(seconds * 1e6))}; }

struct MovementState {
    static constexpr uint8_t kPlayers = 4;

    uint8_t players;
    CGameEntityManager* state = new CGameEntityManager();
    CIdManager ids;
    // Offsets from state->data(), not pointers: pool() works out the address at each use, so none
    // is kept across a later allocate.
    uint32_t queues, positions, velocities, contexts;
    CMovementConfig movementConfig;
    CMovementAttributes attributes{};
    CAttachmentInfo attachment;
    vec3 ball{};

    explicit MovementState(uint8_t playerCount = kPlayers) : players(playerCount)
    {
        queues = addPool<CMovementCommandQueue>(CMovementCommandQueue::kPoolName);
        positions = addPool<CPositionInfo>("positionInfoPool");
        velocities = addPool<CVelocityInfo>("velocityInfoPool");
        contexts = addPool<CMovementCommandContext>("movementCommandContextPool");
        const uint32_t at = state->allocate(sizeof(CMovementCommandQueueConfig), "movementCommandQueueConfig");
        state->recordBuilt(at, &g_CMovementCommandQueueConfigClassInfo, sizeof(CMovementCommandQueueConfig));
        // Long enough that starts a few seconds apart stay within the window; a test that wants
        // pruning lowers it.
        config()->validityDelay = 1000.0f;
        // insert returns raw memory, so each record is constructed in place. Players begin at the
        // origin, at rest, facing (0, 1).
        for (uint8_t id = 0; id < players; ++id) {
            ::new (pool(queues)->insert(id, &ids)) CMovementCommandQueue();
            ::new (pool(positions)->insert(id, &ids)) CPositionInfo{{0.0f, 0.0f}, {0.0f, 1.0f}};
            ::new (pool(velocities)->insert(id, &ids)) CVelocityInfo{{0.0f, 0.0f}};
            ::new (pool(contexts)->insert(id, &ids)) CMovementCommandContext();
        }
        attributes.maxSpeed = 8.0f;
    }
    ~MovementState()
    {
        // The queues release their commands through the state, so this must come before the
        // delete.
        for (uint8_t id = 0; id < players; ++id)
            queue(id)->clear(*state);
        delete state;
    }

    template <class T>
    uint32_t addPool(const char* name)
    {
        // The size covers the pool and a slot for each player, so ids 0 to players - 1 fill it.
        const int32_t size = CIdPool::totalSize(players, int32_t(sizeof(T)));
        const uint32_t offset = state->allocate(uint32_t(size), name);
        ::new (state->data() + offset) CIdPool(players, int32_t(sizeof(T)));
        return offset;
    }
    CIdPool* pool(uint32_t offset) const { return reinterpret_cast<CIdPool*>(state->data() + offset); }
    CMovementCommandQueue* queue(uint8_t id) const
    {
        return static_cast<CMovementCommandQueue*>(pool(queues)->find(id));
    }
    CMovementCommandQueueConfig* config() const { return CMovementCommandQueueConfig::find(*state); }
    CMovementCommandContext* context(uint8_t id) const
    {
        return static_cast<CMovementCommandContext*>(pool(contexts)->find(id));
    }
    // Replaces both records whole: leaving out facing or velocity resets it to the default. The id
    // must be one of the fixture's players.
    void place(uint8_t id, vec2 position, vec2 facing = {0.0f, 1.0f}, vec2 velocity = {})
    {
        *static_cast<CPositionInfo*>(pool(positions)->find(id)) = CPositionInfo{position, facing};
        *static_cast<CVelocityInfo*>(pool(velocities)->find(id)) = CVelocityInfo{velocity};
    }
    // The step points into this fixture and its state, so it must not outlive them; the ball
    // position is copied.
    CMovementCommandStep step(uint8_t id, Time now) const
    {
        CMovementCommandStep s;
        s.playerId = id;
        s.positionInfoPool = pool(positions);
        s.velocityInfoPool = pool(velocities);
        s.attachmentInfo = &attachment;
        s.movementAttributes = &attributes;
        s.movementConfig = &movementConfig;
        s.ballPosition = ball;
        s.state = state;
        s.now = now;
        s.context = context(id);
        return s;
    }
    // The intent the command gives player id at now, from the defaults.
    CMovementIntent intentOf(CMovementCommand& command, uint8_t id, Time now) const
    {
        // The intent is new for each call, but the player's context stays in the state, so what a
        // command writes there carries over to the next call.
        CMovementIntent intent;
        command.computeIntent(step(id, now), &intent);
        return intent;
    }
};

} // namespace movetest
