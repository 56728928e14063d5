#pragma once
// The players' shirt wrinkles: one value per player between -1 and 1 that
// the character shader blends a wrinkle map by. A damped spring per player
// is pushed by changes of the angles between the spine and the lines from
// the lower spine to each knee, and by a spine term of 0 or pi. One job
// "paWrinkleMapProcess_job_" steps every listed player from the world
// matrices of four joints; uploadToGpu writes the values into the players'
// shader parameters. The joints are resolved to transform slots at kick,
// on the main thread.
#include "engine/asset/scene/CNode.h"
#include "engine/core/ids/CIdList.h"
#include "engine/luabind/paLuaAssignedRecord.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/charrender/wear/CImpactDetection.h"
#include "game/movement/body/paShaderParameterRef.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGameScene;
class CIdManager;
class CJob;
class CJobManager;
class paJobType;

struct CWrinkleMapConfig {
    float deltaTime = 0.0f; // written by kick
    float damping = 0.6f;   // of a velocity after one second
    float elasticity = 0.4f; // of the value after one second
    uint8_t reserved[8] = {};
    float legAngleInfluence = 5.0f;
    float spineInfluence = 5.0f;
    float maxForce = 10.0f;
};
static_assert(sizeof(CWrinkleMapConfig) == 32, "the wrinkle configuration is the job's 32-byte input");

struct CWrinkleMapNodeFetch {
    CNode spineB, spineT, kneeL, kneeR;
};

struct CWrinkleMapState {
    float previousAngles[3] = {}; // left leg, right leg, spine
    float velocities[3] = {};
    float value = 0.0f;
    uint8_t reset = 0;
    uint8_t reserved[3] = {};
};
static_assert(sizeof(CWrinkleMapState) == 32, "a wrinkle state is 32 bytes");

struct CWrinkleMapShaders {
    paShaderParameterRef parameter;
};

// Each listed id's four joint slots in gather order (lower spine, upper
// spine, left knee, right knee); -1: not in the cache this step.
struct paWrinkleJointSlots {
    int32_t slots[128][4];
};

// One player's spring from the four world matrices (16 floats each, in
// gather order).
void wrinkleMapStep(const CWrinkleMapConfig& config, const float* const matrices[4], CWrinkleMapState* state);

class CWrinkleMapProcess {
public:
    enum Slot : int32_t {
        kFetchPool,
        kStatePool,
        kShadersPool,
        kSlotCount,
    };

    explicit CWrinkleMapProcess(const CIdManager&);
    // Waits for a pending job.
    ~CWrinkleMapProcess();
    CWrinkleMapProcess(const CWrinkleMapProcess&) = delete;
    CWrinkleMapProcess& operator=(const CWrinkleMapProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

    // The configuration the jobs read: the process's own, or a script's.
    paLuaAssignedRecord<CWrinkleMapConfig>& config() { return m_config; }

    // One job on queue 1 over the listed ids (their list is in its
    // manager's order); nothing for an empty list. A pending job is waited
    // for first; the manager's value at jobsIndex is held until wait.
    void kick(lua_State* L, const CIdList& ids, float dt, CJobManager* jobs, int jobsIndex, CGameScene* scene);
    // Until the job has run, running queue-1 jobs meanwhile; nothing
    // without one.
    void wait();
    // Each kicked player's value, within -1 to 1, into his parameter; a
    // player without a state or a live parameter is passed over.
    void uploadToGpu(lua_State* L);
    bool isPending() const { return m_job != nullptr; }

private:
    paProcessSlotValues<kSlotCount> m_values;
    paLuaAssignedRecord<CWrinkleMapConfig> m_config;
    CIdList m_ids;
    paImpactTransforms m_transforms;
    paWrinkleJointSlots m_slots;
    CJob* m_job = nullptr; // lifetime: m_jobs's record from kick to wait
    CJobManager* m_jobs = nullptr; // lifetime: held by m_jobsValue while the job is pending
    paLuaRef m_jobsValue;
};

extern paJobType g_wrinkleMapJobType;

PA_LUA_CLASS(CWrinkleMapConfig, g_CWrinkleMapConfigClassInfo);
PA_LUA_VALUE_CLASS(CWrinkleMapNodeFetch, g_CWrinkleMapNodeFetchClassInfo);
PA_LUA_VALUE_CLASS(CWrinkleMapState, g_CWrinkleMapStateClassInfo);
PA_LUA_VALUE_CLASS(CWrinkleMapShaders, g_CWrinkleMapShadersClassInfo);
PA_LUA_CLASS(CWrinkleMapProcess, g_CWrinkleMapProcessClassInfo);

extern int32_t g_CWrinkleMapProcessRegistration;
void luaRegisterCWrinkleMapProcess(paLuaTableScope& scope);
