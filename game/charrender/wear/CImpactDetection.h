#pragma once
// Which of six body joints (both feet, both hands, lower and upper spine)
// touch the ground each step, and how hard. One job
// "paImpactDetectionProcess_job_" per player compares each joint's world
// position with where it was when it last moved and writes a results
// record; the field-wear transfer and the player degradation read them.
//
// The job list is built once and pushed by every kick until it is marked
// dirty. The jobs write the players' pool elements in place, so a kick also
// rebuilds the list when any kept player's elements are no longer where the
// list was built (a pool replaced, or an id inserted before it): a script
// that forgets markJoblistDirty gets a rebuild, never a write into a stale
// element. The nodes are resolved to transform slots at every kick, on the
// main thread; a player one of whose joints is not in the scene's transform
// cache that step runs a job that does nothing.
#include "engine/asset/scene/CNode.h"
#include "engine/luabind/paLuaAssignedRecord.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGameScene;
class CIdList;
class CIdManager;
class CIdPool;
class CJob;
class CJobList;
class CJobManager;
class PTransformCache;
class paJobType;

struct CImpactDetectionConfig {
    float footJointRadius = 0.2f;
    float handJointRadius = 0.2f;
    float spineJointRadius = 0.5f;
    float frontBias = 1.0f;
    float deltaTime = 0.0f;  // written by kick
    uint8_t wipePending = 0; // written by kick
    uint8_t reserved[11] = {};
};
static_assert(sizeof(CImpactDetectionConfig) == 32, "the impact configuration is the job's 32-byte input");

// The joints in job order.
struct CImpactDetectionNodeFetch {
    CNode footL, footR, handL, handR, spineB, spineT;
};

struct CImpactDetectionResults {
    float footL = 0.0f, footR = 0.0f, handL = 0.0f, handR = 0.0f;
    float spineLeft = 0.0f, spineRight = 0.0f, spineFront = 0.0f;
    float reserved = 0.0f;
};
static_assert(sizeof(CImpactDetectionResults) == 32, "an impact results record is 32 bytes");

struct CImpactDetectionState {
    float stored[6][4] = {}; // x, y, z, unused: where each joint last moved
    uint32_t wasReset = 1;   // the next run only records positions
    uint8_t reserved[60] = {};
};
static_assert(sizeof(CImpactDetectionState) == 160, "an impact state is 160 bytes");

// What the job reads of the transform cache, taken at kick.
struct alignas(8) paImpactTransforms {
    const float* worldMatrices = nullptr; // 16 floats per slot
    int32_t slotCount = 0;
    int32_t reserved = 0;

    void fill(const PTransformCache* cache);
    // The slot's world matrix, or null outside the cache.
    const float* world(int32_t slot) const;
};
static_assert(sizeof(paImpactTransforms) == 16, "the transform record is 16 bytes");

// One player's six joint slots, resolved at kick (the job's stand-in for the
// player's node references, which only the main thread may resolve).
struct paImpactJointSlots {
    int32_t slots[6] = {-1, -1, -1, -1, -1, -1};
    int32_t reserved[2] = {};
};
static_assert(sizeof(paImpactJointSlots) == 32, "the joint slots are 32 bytes");

// One player's step: state in, results and state out (in and out may be
// the same record).
void impactDetectionStep(const CImpactDetectionConfig& config, const paImpactJointSlots& slots,
                         const CImpactDetectionState& in, const paImpactTransforms& transforms,
                         CImpactDetectionResults* results, CImpactDetectionState* out);

class CImpactDetectionProcess {
public:
    enum Slot : int32_t {
        kResultsPool,
        kFetchPool,
        kStatePool,
        kSlotCount,
    };
    static constexpr int32_t kJobParam = 6;

    explicit CImpactDetectionProcess(const CIdManager&);
    // Waits for a pending kick and deletes the job list.
    ~CImpactDetectionProcess();
    CImpactDetectionProcess(const CImpactDetectionProcess&) = delete;
    CImpactDetectionProcess& operator=(const CImpactDetectionProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

    // The configuration the jobs read: the process's own, or a script's.
    paLuaAssignedRecord<CImpactDetectionConfig>& config() { return m_config; }

    // One job per id of ids whose six node references are all set; the
    // manager's Lua value at jobsIndex is held while the list lives.
    void buildJobList(lua_State* L, CJobManager* jobs, int jobsIndex, const CIdList& ids);
    // Pushes the list under a tag of queue 1 (rebuilding it first when
    // dirty, stale or of another manager). A pending kick is waited for.
    void kick(lua_State* L, const CIdList& ids, float dt, CJobManager* jobs, int jobsIndex, CGameScene* scene);
    // Until the last kick's jobs have run, running queue-1 jobs meanwhile;
    // nothing without a pending kick.
    void wait();
    void onPreWipe() { m_wipe = true; }
    void markJoblistDirty() { m_dirty = true; }

    bool isDirty() const { return m_dirty; }
    int32_t keptCount() const { return m_keptCount; }
    int32_t buildCount() const { return m_builds; }

private:
    // Whether every kept player's elements are still where the list was
    // built.
    bool listIsCurrent(lua_State* L, CJobManager* jobs) const;
    void deleteJobList();

    paProcessSlotValues<kSlotCount> m_values;
    paLuaAssignedRecord<CImpactDetectionConfig> m_config;
    bool m_dirty = true;
    bool m_wipe = true;
    CJobManager* m_jobs = nullptr; // lifetime: held by m_jobsValue while the list lives
    paLuaRef m_jobsValue;
    CJobList* m_list = nullptr; // lifetime: m_jobs's, deleted through it before m_jobsValue goes
    CJob* m_release = nullptr;  // lifetime: m_jobs's record from kick to wait
    paImpactTransforms m_transforms;
    int32_t m_builds = 0;
    int32_t m_keptCount = 0;
    // Per kept player, in job order: the id, its resolved slots and the
    // elements its job was given.
    uint8_t m_kept[128] = {};
    paImpactJointSlots m_slots[128];
    // Compared with the pools at each kick, never read through outside the
    // jobs that kick pushes after the comparison.
    const void* m_fetchAt[128] = {};   // lifetime: checked against the held pools at each kick
    const void* m_stateAt[128] = {};   // lifetime: checked against the held pools at each kick
    const void* m_resultsAt[128] = {}; // lifetime: checked against the held pools at each kick
};

extern paJobType g_impactDetectionJobType;

PA_LUA_CLASS(CImpactDetectionConfig, g_CImpactDetectionConfigClassInfo);
PA_LUA_VALUE_CLASS(CImpactDetectionNodeFetch, g_CImpactDetectionNodeFetchClassInfo);
PA_LUA_VALUE_CLASS(CImpactDetectionResults, g_CImpactDetectionResultsClassInfo);
PA_LUA_VALUE_CLASS(CImpactDetectionState, g_CImpactDetectionStateClassInfo);
PA_LUA_CLASS(CImpactDetectionProcess, g_CImpactDetectionProcessClassInfo);

extern int32_t g_CImpactDetectionProcessRegistration;
void luaRegisterCImpactDetectionProcess(paLuaTableScope& scope);
