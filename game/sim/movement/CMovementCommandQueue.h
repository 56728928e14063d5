#pragma once
// One player's movement commands with their start times, one per player id
// in the game-state pool "movementCommandQueuePool". The queue holds guids
// only: the commands live in the state's reference map under them. A plain
// fixed record that works in place and allocates nothing.
//
// Destroying a queue releases nothing: the movement pools' wipe releases
// the references when it clears every queue.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

class CGameEntityManager;
class CMovementCommand;
struct CMovementCommandQueueConfig;

// The guids a push dropped, for the caller to release from the state.
struct CMovementCommandReleased {
    int32_t count = 0;
    CGuid guids[6];
};

struct CMovementCommandQueue {
    static constexpr int32_t kCapacity = 6;
    static constexpr const char* kPoolName = "movementCommandQueuePool";

    struct Entry {
        Time startTime;
        CGuid guid;
    };

    int32_t count = 0;
    int32_t capacity = kCapacity;
    uint64_t reserved = 0;
    Entry entries[kCapacity] = {};

    // Appends {startTime, guid} after the last entry (the queue does not
    // sort), first dropping all but the newest of the leading entries that
    // started at least the validity delay before startTime, then, in a full
    // queue, the entry at index count / 2 + 1. Dropped guids go to released.
    void push(CGuid guid, Time startTime, const CMovementCommandQueueConfig& config,
              CMovementCommandReleased* released);
    // The index of the newest entry that started at or before t, or -1.
    int32_t activeIndex(Time t) const;
    CGuid getActive(Time t) const
    {
        const int32_t index = activeIndex(t);
        return index < 0 ? CGuid() : entries[index].guid;
    }
    // The command active at t as the state holds it, or null.
    CMovementCommand* getActiveMovementCommand(Time t, const CGameEntityManager& state) const;
    // Keeps only the entry active at the later of the config's wipeTime and
    // now minus its validity delay, and releases every other guid's reference
    // in the state. False (nothing changed) when the state has no
    // "movementCommandQueueConfig".
    bool clearPending(Time now, CGameEntityManager& state);
    // Empties the queue, newest first, releasing every guid's reference.
    void clear(CGameEntityManager& state);
    // The newest entry's command's answer; false for an empty queue, a zero
    // guid or a guid the state holds no command for.
    bool isAtTarget(const vec2& position, Time time, const CGameEntityManager& state) const;
    // The first entry (oldest first) with exactly the guid, as the state
    // holds it; null when none, or when the state holds no command for it.
    CMovementCommand* getMovementCommandByGuid(CGuid guid, const CGameEntityManager& state) const;

private:
    void removeAt(int32_t index);
    // Keeps the entry at the index (none for -1) as the only one and
    // releases every other guid's reference, newest first.
    void keepOnly(int32_t kept, CGameEntityManager& state);
};

static_assert(sizeof(CMovementCommandQueue::Entry) == 16 && sizeof(CMovementCommandQueue) == 112,
              "CMovementCommandQueue is 112 bytes");

PA_LUA_VALUE_CLASS(CMovementCommandQueue, g_CMovementCommandQueueClassInfo);
extern int32_t g_CMovementCommandQueueRegistration;
void luaRegisterCMovementCommandQueue(paLuaTableScope& scope);
