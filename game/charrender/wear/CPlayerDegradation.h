#pragma once
// The players' dirt: each player's kit (uniform) and left and right body
// carry a four-channel value that rises where his body met the ground and
// drifts with time, and the character shaders read it through three shader
// parameters. The transfer turns the impact results into targets and moves
// the current values towards them at a limited rate; the upload writes the
// current values into the parameters. Main thread only; the transfer runs
// after the impact detection's wait.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/movement/body/paShaderParameterRef.h"
#include "game/replay/CReplaySystem.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdManager;
struct CImpactDetectionResults;

struct CPlayerDegradationConfig {
    static constexpr float kMostBelowOne = 0.99999988f; // the second-largest float below 1

    vec4 bodyTimeIncrement = vec4(-0.001f, -0.05f, -0.2f, 0.005f);
    vec4 uniformTimeIncrement = vec4(-0.2f, -0.2f, -0.2f, 0.005f);
    vec4 startingValue = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    vec4 maxValue = vec4(kMostBelowOne, kMostBelowOne, kMostBelowOne, kMostBelowOne);
    vec4 maxApplicationPerSecond = vec4(1.0f, 1.0f, 1.0f, 1.0f);
    vec4 bodyImpactIncrement = vec4(1.0f, 1.0f, 1.0f, 0.0f);
    vec4 uniformImpactIncrement = vec4(1.0f, 1.0f, 1.0f, 0.0f);
    vec4 sweatChannel = vec4(0.0f, 0.0f, 0.0f, 1.0f); // the scripts'
    vec4 bodyLDebug = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    vec4 bodyRDebug = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    vec4 uniformDebug = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    bool enabled = true; // the scripts'
    bool resetAll = false;
    bool debugValues = false;
};

struct CPlayerDegradationState {
    vec4 uniformDegradation;
    vec4 bodyDegradationL;
    vec4 bodyDegradationR;
    vec4 uniformDegradationTarget;
    vec4 bodyDegradationLTarget;
    vec4 bodyDegradationRTarget;
};
static_assert(sizeof(CPlayerDegradationState) == 96, "a degradation state is 96 bytes");

// The three parameters a player's shaders read.
struct CPlayerDegradationShaders {
    paShaderParameterRef uniformMask;
    paShaderParameterRef bodyMaskL;
    paShaderParameterRef bodyMaskR;
};

// One player's step of dt seconds from his contacts (none: no contact).
void playerDegradationStep(const CPlayerDegradationConfig& config, const CImpactDetectionResults* results, float dt,
                           CPlayerDegradationState* state);

class CPlayerDegradationTransferProcess {
public:
    enum Slot : int32_t {
        kResultsPool,
        kStatePool,
        kDerivedAttributesPool,
        kSlotCount,
    };

    explicit CPlayerDegradationTransferProcess(const CIdManager&);
    CPlayerDegradationTransferProcess(const CPlayerDegradationTransferProcess&) = delete;
    CPlayerDegradationTransferProcess& operator=(const CPlayerDegradationTransferProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

    // Players without a state or results are passed over.
    void update(lua_State* L, const CIdList& ids, float dt);

    CPlayerDegradationConfig config;

private:
    paProcessSlotValues<kSlotCount> m_values;
};

class CPlayerDegradationUploadProcess {
public:
    enum Slot : int32_t {
        kStatePool,
        kShadersPool,
        kSlotCount,
    };

    explicit CPlayerDegradationUploadProcess(const CIdManager&);
    CPlayerDegradationUploadProcess(const CPlayerDegradationUploadProcess&) = delete;
    CPlayerDegradationUploadProcess& operator=(const CPlayerDegradationUploadProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

    // Every listed player (index negative) or the one at that 0-based place
    // of the list (past its end: a Lua error). Players without a state or a
    // shader record are passed over.
    void update(lua_State* L, const CIdList& ids, int64_t index);
    void updateReplay(lua_State* L, const CIdList& ids) { update(L, ids, -1); }

private:
    paProcessSlotValues<kSlotCount> m_values;
};

// A replay records nothing of the dirt: a replay shows the states as they
// are, uploaded by updateReplay.
class CPlayerDegradationReplaySystem : public CReplaySystem {
public:
    using CReplaySystem::CReplaySystem;
    CReplayHeld playerDegradationStatePool;
};

class CPlayerDegradationReplaySystemPlaybackInstance : public CReplaySystemPlaybackInstance {
public:
    using CReplaySystemPlaybackInstance::CReplaySystemPlaybackInstance;
    CReplayHeld playerDegradationStatePool;
};

PA_LUA_CLASS(CPlayerDegradationConfig, g_CPlayerDegradationConfigClassInfo);
PA_LUA_VALUE_CLASS(CPlayerDegradationState, g_CPlayerDegradationStateClassInfo);
PA_LUA_VALUE_CLASS(CPlayerDegradationShaders, g_CPlayerDegradationShadersClassInfo);
PA_LUA_CLASS(CPlayerDegradationTransferProcess, g_CPlayerDegradationTransferProcessClassInfo);
PA_LUA_CLASS(CPlayerDegradationUploadProcess, g_CPlayerDegradationUploadProcessClassInfo);
PA_LUA_CLASS(CPlayerDegradationReplaySystem, g_CPlayerDegradationReplaySystemClassInfo);
PA_LUA_CLASS(CPlayerDegradationReplaySystemPlaybackInstance,
             g_CPlayerDegradationReplaySystemPlaybackInstanceClassInfo);

extern int32_t g_CPlayerDegradationRegistration;
void luaRegisterCPlayerDegradation(paLuaTableScope& scope);
