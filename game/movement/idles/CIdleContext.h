#pragma once
// The idle records: what the scripts ask of the idle selection per player
// (CIdleSelectionContext) and its tuning (CIdleSelectionConfig); a player's
// idle choice (CIdleContext, replicated in the game state's
// "idleContextPool") and its local copy (CLocalIdleContext); the request
// parameters the selection leaves for the request process; the idle
// animation's command and channel values; a player's emotion.
//
// Every record is plain bytes: pools of them sit in blocks copied byte for
// byte, are hashed and travel, so names are fixed texts (group names 48
// bytes, 47 at most, compared byte for byte) or permanent name ids, and the
// idle animation's command lives in the game state's reference map under a
// guid the record holds.
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

class CGameEntityManager;
class CIdManager;

// A group name as every idle record holds it: zero-padded, 47 bytes at most.
struct CIdleGroupName {
    static constexpr int32_t kWidth = 48;
    static constexpr int32_t kMaxLength = kWidth - 1;

    char text[kWidth] = {};

    // Written whole, or refused (false, unchanged) when longer than 47 bytes.
    bool set(const char* name, size_t length);
    bool set(const char* name) { return set(name, std::strlen(name)); }
    void clear() { std::memset(text, 0, sizeof text); }
    size_t length() const;
    bool empty() const { return text[0] == 0; }
    bool operator==(const CIdleGroupName& other) const { return std::memcmp(text, other.text, kWidth) == 0; }
    bool operator!=(const CIdleGroupName& other) const { return !(*this == other); }
};

// Tuning the scripts set whole; zero until they do.
struct CIdleSelectionConfig {
    float minimumScore = 0;
    float idleSelectionLeadTime = 0;
    float idleSelectionHoldTime = 0;
    float idleWaneTime = 0;
    float nearbyIdleWeight = 0;
    float recentHistoryWeight = 0; // held for the scripts
    float baseWeight = 0;
    int32_t maxLoopCount = 0;
};

// Whether a player should idle and from which group; the scripts clear it.
struct CIdleSelectionContext {
    CIdleGroupName idleGroupName;
    uint8_t shouldIdle = 0;
    uint8_t reserved[7] = {};

    void clear()
    {
        idleGroupName.clear();
        shouldIdle = 0;
    }
};

// A time plus a span that stops at the ends of the range instead of wrapping
// (start times come from peers).
Time saturatingIdleTime(Time base, int64_t microseconds);

// The idle duration range: 0 to 60 s by 0.001 s (59,999 steps); the wire
// codes a step in range 60,000.
uint64_t quantiseIdleDuration(float seconds);
float dequantiseIdleDuration(uint64_t step);
constexpr uint64_t kIdleDurationValues = 60000;

struct CIdleContextRequestParams {
    CIdleGroupName idleGroupName;
    Time startTime{0};
    uint64_t quantizedDuration = 0;
    CGuid guid;
    int32_t randomSeed = 0;
    uint8_t idleId = 0;
    uint8_t isFlavour = 0;
    uint8_t reserved[2] = {};
};

struct CCancelIdleContextRequestParams {
    CGuid cancelledGuid;
    CGuid newGuid;
};

struct CIdleContext {
    static constexpr int32_t kHistoryCapacity = 16;
    static constexpr uint8_t kNoIdle = 255;

    CIdleGroupName idleGroupName;
    Time startTime{0};
    Time endTime{0};
    CGuid guid;
    int32_t randomSeed = 0;
    uint8_t idleId = kNoIdle;
    uint8_t recentCount = 0;
    uint8_t recentCapacity = kHistoryCapacity;
    uint8_t isFlavour = 0;
    uint8_t isAnimationActive = 0;
    uint8_t reserved[7] = {};
    uint8_t recentIdleIds[kHistoryCapacity] = {}; // oldest first

    // onWipe and clear: no group, no end, no guid, inactive; the rest stays.
    void clear();
    void apply(const CIdleContextRequestParams& params);
    void cancel(const CGuid& newGuid);
};

struct CLocalIdleContext : CIdleContext {
    CGuid confirmedGuid;
    uint8_t isPredicted = 0;
    uint8_t reservedLocal[7] = {};

    // Predicted: remembers the guid the replicated context still carries.
    void apply(const CIdleContextRequestParams& params, bool predicted);
    void cancel(const CGuid& newGuid, bool predicted);
    // Takes every field of the replicated context; no longer predicted.
    void takeReplicated(const CIdleContext& replicated);

private:
    void setPredicted(bool predicted);
};

// The idle animation of a player: the guid its body command is held under in
// the game state's reference map (0 none), and the local idle context's guid
// that the command plays.
struct CIdleAnimateContext {
    uint64_t commandRef = 0;
    CGuid guid;

    // Drops the state's reference on the command first.
    void clear(CGameEntityManager& state);
};

// Values an idle's body command is shaped with (see CIdleAnimateProcess).
struct CIdleAnimateChannels {
    vec2 idleTargetPosition{0, 0};
    vec2 controllerPair{0, 0};
    vec3 channelVectorA{0, 0, 0};
    vec3 channelVectorB{0, 0, 0};
    uint32_t handedness = 0; // permanent name id, 0 none
    bool hasIdleTargetPosition = false;
    uint8_t isControllerPairSynced = 0;
    bool hasChannelVectorA = false;
    bool hasChannelVectorB = false;
    uint8_t hasHandedness = 0;
    uint8_t reserved[3] = {};

    void clear() { *this = CIdleAnimateChannels(); }
};

// A player's emotion: a group name of the emotion service.
struct CEmotionContext {
    CIdleGroupName emotion;
};

static_assert(std::is_trivially_copyable_v<CIdleContext> && std::is_trivially_copyable_v<CLocalIdleContext> &&
                  std::is_trivially_copyable_v<CIdleContextRequestParams> &&
                  std::is_trivially_copyable_v<CIdleAnimateContext> &&
                  std::is_trivially_copyable_v<CIdleAnimateChannels> &&
                  std::is_trivially_copyable_v<CIdleSelectionContext> && std::is_trivially_copyable_v<CEmotionContext>,
              "idle records are copied as bytes");
static_assert(sizeof(CIdleContext) == 104 && sizeof(CLocalIdleContext) == 120 && sizeof(CIdleAnimateContext) == 16,
              "idle record layouts");

// The id's record in the pool, inserted as T() when missing; null for no
// pool, a pool of other records, id 128 or a full pool (the player is then
// skipped).
template <class T>
T* acquireIdleRecord(CIdPool* pool, uint8_t id, const CIdManager* manager)
{
    if (!pool || pool->elementSize != int32_t(sizeof(T)) || id >= 128)
        return nullptr;
    if (T* record = findPoolRecord<T>(pool, id))
        return record;
    if (pool->count >= pool->capacity || !manager)
        return nullptr;
    return ::new (pool->insert(id, manager)) T();
}

// A script's name for a group: the Lua error when it is longer than 47 bytes.
void luaSetIdleGroupName(lua_State* L, CIdleGroupName& field, const char* name, const char* what);

PA_LUA_VALUE_CLASS(CIdleSelectionConfig, g_CIdleSelectionConfigClassInfo);
PA_LUA_VALUE_CLASS(CIdleSelectionContext, g_CIdleSelectionContextClassInfo);
PA_LUA_VALUE_CLASS(CIdleContext, g_CIdleContextClassInfo);
PA_LUA_VALUE_CLASS(CLocalIdleContext, g_CLocalIdleContextClassInfo);
PA_LUA_VALUE_CLASS(CIdleContextRequestParams, g_CIdleContextRequestParamsClassInfo);
PA_LUA_VALUE_CLASS(CCancelIdleContextRequestParams, g_CCancelIdleContextRequestParamsClassInfo);
PA_LUA_VALUE_CLASS(CIdleAnimateContext, g_CIdleAnimateContextClassInfo);
PA_LUA_VALUE_CLASS(CIdleAnimateChannels, g_CIdleAnimateChannelsClassInfo);
PA_LUA_VALUE_CLASS(CEmotionContext, g_CEmotionContextClassInfo);
// Binds the records above.
extern int32_t g_CIdleContextRegistration;
void luaRegisterCIdleContext(paLuaTableScope& scope);
