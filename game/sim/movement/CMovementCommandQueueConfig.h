#pragma once
// The game-wide settings of the movement command queues: the game-state
// member "movementCommandQueueConfig".
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CGameEntityManager;

struct CMovementCommandQueueConfig {
    static constexpr const char* kMemberName = "movementCommandQueueConfig";

    // clearPending never looks back before it.
    Time wipeTime{};
    // How long, in seconds, a command stays in force for the queue's trimming.
    float validityDelay = 0;
    uint32_t reserved = 0;

    // validityDelay in microseconds, truncated; 0 for a delay that is not a
    // finite time (scripts cannot set one).
    int64_t delayMicroseconds() const;

    // The state's member of that name when it was built as this class, else null.
    static CMovementCommandQueueConfig* find(const CGameEntityManager& state);
};

static_assert(sizeof(CMovementCommandQueueConfig) == 16, "CMovementCommandQueueConfig is 16 bytes");

PA_LUA_VALUE_CLASS(CMovementCommandQueueConfig, g_CMovementCommandQueueConfigClassInfo);
extern int32_t g_CMovementCommandQueueConfigRegistration;
void luaRegisterCMovementCommandQueueConfig(paLuaTableScope& scope);
