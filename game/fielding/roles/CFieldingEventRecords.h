#pragma once
// Small records of what happened in a ball and what a player is about to do:
// catches and drops, appeals, committed misses, where a behaviour started,
// whom to encourage, who chases an overthrow, and a player's idle animation
// command. The fielding scripts create, fill, copy and reset them; some live
// in pools bound to knowledge jobs. LargeNegativeTime stands for no time.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

enum ECatchResult : int32_t {
    kCatchResult_None = 0,
    kCatchResult_Collected = 1,
    kCatchResult_Caught = 2,
    kCatchResult_CaughtAndDisposed = 3,
    kCatchResult_Dropped = 4,
    kCatchResultCount = 5,
};

// Construction and reset zero every byte, so a reset record names player 0.
struct CCatchBallEntity {
    static constexpr int32_t kFetchSize = 32;

    uint8_t playerId;
    uint8_t gap0[3];
    float timeInPossession; // seconds
    Time catchBallTime;
    int32_t result; // ECatchResult
    uint8_t reserved[12];

    CCatchBallEntity() { reset(); }
    void reset() { memset(static_cast<void*>(this), 0, sizeof *this); }
};

struct CDropBallEntity {
    static constexpr int32_t kFetchSize = 48;

    CGuid dropDisposalId; // the disposal the drop made
    CGuid reactionGuid;   // the reaction played for it
    CGuid disposalId;     // the disposal in which the ball was dropped
    uint8_t playerId;
    uint8_t gap0[7];
    Time dropTime;
    int32_t randomSeed;
    bool droppedOnFull; // before the ball touched the ground
    uint8_t reserved[3];

    CDropBallEntity() { reset(); }
    void reset() { memset(static_cast<void*>(this), 0, sizeof *this); }
};

struct CPlayerAppeal {
    Time appealTime{Time::kLargeNegativeTime};
};

// A fielder's decision to let the ball go: when the miss animation starts,
// when the ball passes and when the action ends.
struct CPlayerCommittedMiss {
    Time startTime{Time::kLargeNegativeTime};
    Time missTime{Time::kLargeNegativeTime};
    Time endTime{Time::kLargeNegativeTime};

    void reset() { *this = CPlayerCommittedMiss(); }
};

struct CBehaviourStartInfo {
    static constexpr int32_t kFetchSize = 16;

    vec2 m_position = vec2(0.0f, 0.0f);
    vec2 m_facing = vec2(0.0f, 0.0f);

    CBehaviourStartInfo() = default;
    CBehaviourStartInfo(vec2 position, vec2 facing) : m_position(position), m_facing(facing) {}
};

// Whom the others encourage after a dot ball and after a good return.
struct CEncourageEntity {
    static constexpr int32_t kFetchSize = 16;

    uint8_t dotBallId = 128;
    uint8_t goodReturnId = 128;
    uint8_t reserved[14] = {};

    void reset()
    {
        dotBallId = 128;
        goodReturnId = 128;
    }
};

// The fielder chosen to chase an overthrow, and its disposal.
struct COverthrowEntity {
    static constexpr int32_t kFetchSize = 16;

    uint8_t chosenOne = 128;
    uint8_t reserved[7] = {};
    CGuid disposalId;

    void clear()
    {
        chosenOne = 128;
        disposalId = CGuid();
    }
};

// One player's idle animation command, kept in the idle animation process's
// pool "playerIdleCommands", which reads its time and command.
struct CIdleAnimationCommand {
    Time time{0};
    uint32_t command = 0;
    uint8_t reserved[4] = {};

    void clear() { command = 0; }
};

static_assert(offsetof(CCatchBallEntity, catchBallTime) == 8 && offsetof(CCatchBallEntity, result) == 16 &&
                  sizeof(CCatchBallEntity) == CCatchBallEntity::kFetchSize &&
                  offsetof(CDropBallEntity, playerId) == 24 && offsetof(CDropBallEntity, dropTime) == 32 &&
                  sizeof(CDropBallEntity) == CDropBallEntity::kFetchSize &&
                  sizeof(CBehaviourStartInfo) == CBehaviourStartInfo::kFetchSize &&
                  sizeof(CEncourageEntity) == CEncourageEntity::kFetchSize &&
                  sizeof(COverthrowEntity) == COverthrowEntity::kFetchSize && sizeof(CIdleAnimationCommand) == 16 &&
                  std::is_trivially_copyable_v<CCatchBallEntity> && std::is_trivially_copyable_v<CDropBallEntity> &&
                  std::is_trivially_copyable_v<CEncourageEntity> && std::is_trivially_copyable_v<COverthrowEntity>,
              "fielding event record layouts");

PA_LUA_VALUE_CLASS(ECatchResult, g_ECatchResultClassInfo);
PA_LUA_VALUE_CLASS(CCatchBallEntity, g_CCatchBallEntityClassInfo);
PA_LUA_VALUE_CLASS(CDropBallEntity, g_CDropBallEntityClassInfo);
PA_LUA_VALUE_CLASS(CPlayerAppeal, g_CPlayerAppealClassInfo);
PA_LUA_VALUE_CLASS(CPlayerCommittedMiss, g_CPlayerCommittedMissClassInfo);
PA_LUA_VALUE_CLASS(CBehaviourStartInfo, g_CBehaviourStartInfoClassInfo);
PA_LUA_VALUE_CLASS(CEncourageEntity, g_CEncourageEntityClassInfo);
PA_LUA_VALUE_CLASS(COverthrowEntity, g_COverthrowEntityClassInfo);
PA_LUA_VALUE_CLASS(CIdleAnimationCommand, g_CIdleAnimationCommandClassInfo);
extern int32_t g_CFieldingEventRecordsRegistration;
// "ECatchResult" and the eight records, each with its fields read and
// written (player ids nil for 128, GUIDs nil when zero), copy, reset or clear
// and getFetchSize where the record has them.
void luaRegisterCFieldingEventRecords(paLuaTableScope& scope);
