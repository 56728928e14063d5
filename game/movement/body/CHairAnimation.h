#pragma once
// The players' hair jiggles: one point per player follows the world
// position of an animated parent joint on a spring, no further than a
// maximum offset and no faster than a maximum speed. One job
// "paHairAnimationProcess_job_" on queue 1 steps every listed player; wait
// hands each offset (jiggle point minus parent) to the hair shader.
#include "engine/asset/scene/CNode.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/math/paVector.h"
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

struct CHairAnimationState {
    vec4 parentPosition;
    vec4 parentMotion;
    vec4 jigglePosition;
    vec4 jiggleVelocity;
    CNode animatedParent;
    int32_t reset = 1; // a reset is pending
    uint8_t reserved[12] = {};

    // One step towards the parent's world position p.
    struct Parameters;
    void step(const Parameters& parameters, const vec3& p);
};
static_assert(sizeof(CHairAnimationState) == 96, "a hair state keeps its 96 bytes");

// The job's parameter block, fixed values but dt.
struct CHairAnimationState::Parameters {
    float restLength = 0.0f;
    float stiffness = 10.0f;
    float dampingBase = 20.0f;
    float maximumOffset = 0.1f;
    float maximumSpeed = 1.0f;
    float dt = 0.0f;
    uint32_t unused[2] = {};
};
static_assert(sizeof(CHairAnimationState::Parameters) == 32, "the hair parameters are 32 bytes");

// The player's hair shader parameter.
struct CHairShaders {
    paShaderParameterRef jiggleJointOffset;
};

class CHairAnimationProcess {
public:
    enum Slot : int32_t {
        kStatePool,
        kShadersPool,
        kSlotCount,
    };

    explicit CHairAnimationProcess(const CIdManager&);
    // Waits for a pending job.
    ~CHairAnimationProcess();
    CHairAnimationProcess(const CHairAnimationProcess&) = delete;
    CHairAnimationProcess& operator=(const CHairAnimationProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

    // Keeps the listed ids that have a live shader parameter and a state
    // whose parent lies in the scene's transform cache (the others stay as
    // they are). One job on
    // queue 1 (a pending one is waited for first); jobsIndex: the manager's
    // stack slot, held while the job is pending.
    void kick(lua_State* L, const CIdList& ids, float dt, CJobManager* jobs, int jobsIndex, CGameScene* scene);
    // Blocks until the job is done (running nothing else meanwhile), then
    // writes each kept player's offset into his hair shader parameter.
    void wait(lua_State* L);
    bool isPending() const { return m_batch.isPending(); }

    const CIdList& getKickedIds() { return m_batch.ids(); }
    CHairAnimationState::Parameters parameters;

private:
    paProcessSlotValues<kSlotCount> m_values;
    paJointJob m_batch;
};

extern paJobType g_hairAnimationJobType;

PA_LUA_VALUE_CLASS(CHairAnimationState, g_CHairAnimationStateClassInfo);
PA_LUA_VALUE_CLASS(CHairShaders, g_CHairShadersClassInfo);
PA_LUA_CLASS(CHairAnimationProcess, g_CHairAnimationProcessClassInfo);

extern int32_t g_CHairAnimationProcessRegistration;
void luaRegisterCHairAnimationProcess(paLuaTableScope& scope);
