#pragma once
// The players' eyes wander: a small drift that jumps at random intervals,
// is pulled back towards rest and kept within a radius, added to the eye
// joint's own animated offset. One job "paEyeAnimationProcess_job_" on
// queue 1 steps every listed player; uploadToGpu hands each offset to the
// player's eye shader parameter.
//
// The drift is visual only: each process draws from a generator of its own
// (seeded from the clock, or set by a test), never from one shared with
// other threads.
#include "engine/asset/scene/CNode.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/math/paVector.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaTable.h"
#include "game/movement/body/paJointJob.h"
#include "game/movement/body/paShaderParameterRef.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGameScene;
class CIdManager;
class CJob;
class CJobManager;
class paJobType;

// The job's parameter block: the step's dt first, then the tuning.
struct CEyeAnimationConfig {
    float dt = 0.0f;
    float div = 1.1f;
    float driftX = 0.04f;
    float driftY = 0.03f;
    float grav = 0.3f;
    float extent = 0.2f;
    float exaggerateAnimated = 1.0f;
    float autoStrength = 1.0f;
    float animStrength = 1.0f;
};
static_assert(sizeof(CEyeAnimationConfig) == 36, "the eye job's parameter block is 36 bytes");

struct CEyeAnimationState {
    float timer = 0.0f;
    float interval = 0.0f;
    float driftWeight = 1.0f;
    float animatedWeight = 1.0f;
    vec4 drift;
    vec4 animated;
    vec4 output;

    // A timer and interval drawn from [0, 4] seconds, so players jump at
    // different times.
    static CEyeAnimationState started(Random& random);
    // The eyes back to rest: drift and animated cleared.
    void onReset();
    // One step: the eye joint's local matrix (16 floats, rows) and the draws.
    void step(const CEyeAnimationConfig& config, const float localMatrix[16], Random& random);
};
static_assert(sizeof(CEyeAnimationState) == 64, "CEyeAnimationState is a 64-byte fetch record");

struct CEyeAnimationNodeFetch {
    CNode eyeJoint;
};

// The player's eye shader parameter.
struct CEyeAnimationShaders {
    paShaderParameterRef parameter;
};

class CEyeAnimationProcess {
public:
    enum Slot : int32_t {
        kNodeFetchPool,
        kStatePool,
        kShadersPool,
        kSlotCount,
    };

    explicit CEyeAnimationProcess(const CIdManager&);
    // Waits for a pending job.
    ~CEyeAnimationProcess();
    CEyeAnimationProcess(const CEyeAnimationProcess&) = delete;
    CEyeAnimationProcess& operator=(const CEyeAnimationProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

    // Keeps the listed ids that have a state, a joint in the scene's
    // transform cache and a live shader parameter; pushes one job on queue 1 (a
    // pending one is waited for first). jobsIndex: the manager's stack slot,
    // held while the job is pending.
    void kick(lua_State* L, const CIdList& ids, float dt, CJobManager* jobs, int jobsIndex, CGameScene* scene);
    // Helps run queue 1 until the job is done; nothing without one.
    void wait();
    // Each kept player's output into his eye shader parameter (after wait).
    void uploadToGpu(lua_State* L);
    bool isPending() const { return m_batch.isPending(); }

    CEyeAnimationConfig config;
    Random random = Random::fromClock();
    const CIdList& getKickedIds() { return m_batch.ids(); }

private:
    paProcessSlotValues<kSlotCount> m_values;
    paJointJob m_batch;
};

extern paJobType g_eyeAnimationJobType;

PA_LUA_CLASS(CEyeAnimationConfig, g_CEyeAnimationConfigClassInfo);
PA_LUA_VALUE_CLASS(CEyeAnimationState, g_CEyeAnimationStateClassInfo);
PA_LUA_VALUE_CLASS(CEyeAnimationNodeFetch, g_CEyeAnimationNodeFetchClassInfo);
PA_LUA_VALUE_CLASS(CEyeAnimationShaders, g_CEyeAnimationShadersClassInfo);
PA_LUA_CLASS(CEyeAnimationProcess, g_CEyeAnimationProcessClassInfo);

extern int32_t g_CEyeAnimationProcessRegistration;
void luaRegisterCEyeAnimationProcess(paLuaTableScope& scope);
