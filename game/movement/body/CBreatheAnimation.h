#pragma once
// Breathing: a chest joint swells and relaxes through a bone-scaling layer.
// Each listed player's state advances its breath (or deflates a held one)
// and writes the offset into its layer; then every listed player's bone
// scaling is summed and written, at once (update) or by one
// "paBoneScalingApply_job_" job per player on queue 1 (kick, then wait).
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaAssignedRecord.h"
#include "engine/luabind/paLuaTable.h"
#include "game/movement/body/CBoneScaling.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CBoneScalingLayer;
class CIdList;
class CIdManager;
class CJob;
class CJobList;
class CJobManager;

struct CBreatheAnimationConfig {
    float relaxedRate = 1.0f;
    float exhaustedRate = 1.0f;
    float relaxedBreathAttribute = 0.0f;
    float exhaustedBreathAttribute = 0.0f;
    float deflateRate = 0.5f;
    vec3 relaxedExpandSize{0.0f, 0.0f, 0.125f};
    vec3 exhaustedExpandSize{0.0f, 0.0f, 0.125f};

    // clamp((attribute - relaxed) / (exhausted - relaxed), 0, 1); 0 when
    // the two attributes are equal.
    float heartrateOf(float attribute) const;
};

// One player's breath, in a pool by player id. The layer is named by its
// handle, so a layer deleted meanwhile is written no more.
struct CBreatheAnimationState {
    static constexpr int32_t kEveryJoint = -1;
    static constexpr int32_t kNoJoint = -2;

    uint32_t layerIndex = 0;
    uint32_t layerGeneration = 0; // 0: unbound
    int32_t joint = kEveryJoint;
    float heartrate = 0.0f;
    float phase = 0.0f;
    float expansion = 0.0f;
    uint8_t holdingBreath = 0;
    uint8_t enabled = 0;
    uint8_t reserved[6] = {};

    // Binds the layer and the joint's index ("All": every joint; a name the
    // layer does not know: none) and enables the state.
    void init(CBoneScalingLayer* layer, const paString& jointName);
    CBoneScalingLayer* getLayer() const;
    // One step: the joint scale to write ((0, 0, 0, 1) while disabled).
    vec4 advance(const CBreatheAnimationConfig& config, float dt);
};
static_assert(sizeof(CBreatheAnimationState) == 32, "CBreatheAnimationState is a 32-byte fetch record");

class CBreatheAnimationProcess {
public:
    enum Slot : int32_t {
        kBreatheStatePool,
        kBoneScalingPool,
        kSlotCount,
    };

    explicit CBreatheAnimationProcess(const CIdManager&);
    // Waits for a pending batch.
    ~CBreatheAnimationProcess();
    CBreatheAnimationProcess(const CBreatheAnimationProcess&) = delete;
    CBreatheAnimationProcess& operator=(const CBreatheAnimationProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    // The configuration the jobs read: the process's own, or a script's.
    paLuaAssignedRecord<CBreatheAnimationConfig>& config() { return m_config; }
    const CBreatheAnimationConfig& getConfig() const { return *m_config.get(); }

    void updateHeartrate(lua_State* L, const CIdList& ids, float value);
    void update(lua_State* L, const CIdList& ids, float dt);
    // The breathing step and the sums, then one job per listed player's bone
    // scaling under a tag of queue 1. A pending batch is waited for first.
    // jobsIndex: the manager's stack slot, held while the batch is pending.
    void kick(lua_State* L, const CIdList& ids, float dt, CJobManager* jobs, int jobsIndex);
    // Helps run queue 1 until the batch is done; nothing without one.
    void wait();
    bool isPending() const { return m_release != nullptr; }

private:
    void breathe(lua_State* L, const CIdList& ids, float dt);

    paProcessSlotValues<kSlotCount> m_values;
    paLuaAssignedRecord<CBreatheAnimationConfig> m_config;
    // The pending batch.
    CJobManager* m_jobs = nullptr; // lifetime: held by m_jobsValue while pending
    paLuaRef m_jobsValue;
    CJobList* m_list = nullptr;
    CJob* m_release = nullptr;
    CBoneScalingRecord m_kicked[128];
    int32_t m_kickedCount = 0;
};

PA_LUA_CLASS(CBreatheAnimationConfig, g_CBreatheAnimationConfigClassInfo);
PA_LUA_VALUE_CLASS(CBreatheAnimationState, g_CBreatheAnimationStateClassInfo);
PA_LUA_CLASS(CBreatheAnimationProcess, g_CBreatheAnimationProcessClassInfo);

// Binds the configuration, the state and the process.
extern int32_t g_CBreatheAnimationProcessRegistration;
void luaRegisterCBreatheAnimationProcess(paLuaTableScope& scope);
