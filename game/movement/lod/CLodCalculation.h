#pragma once
// The level of detail of each object on the field, from its size on screen:
// the reference height over its distance from the camera, against the
// configuration's thresholds (largest first). No hysteresis: each update
// decides afresh.
#include "engine/core/math/paVector.h"
#include "game/movement/lod/CLodModel.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdManager;

struct CLodCalculationConfig {
    static constexpr int32_t kCapacity = 5;

    // False (nothing changes) when all five thresholds are in use.
    bool add(float threshold);
    void clear() { count = 0; }

    int32_t count = 0;
    int32_t capacity = kCapacity;
    float thresholds[kCapacity] = {};
    int32_t minimum = 0;
};

// An object's chosen level, with a link the scripts keep beside it.
struct CLodIndex {
    int32_t index = 0;
    uint32_t reserved = 0;
    CLodModelRecord tmp;
};
static_assert(sizeof(CLodIndex) == 16, "CLodIndex is a 16-byte fetch record");

class CLodCalculationProcess {
public:
    enum Slot : int32_t {
        kPositionInfoPool,
        kPredictedPosPool,
        kCutsceneTransformPool,
        kScalePool,
        kLodIndexPool,
        kSlotCount,
    };
    static constexpr float kReferenceHeight = 1.8f;

    explicit CLodCalculationProcess(const CIdManager&);
    CLodCalculationProcess(const CLodCalculationProcess&) = delete;
    CLodCalculationProcess& operator=(const CLodCalculationProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void update(lua_State* L, const CIdList& ids, const vec3& camera, float fovDegrees);

    // The level of a projected size (before the minimum).
    static int32_t levelOf(const CLodCalculationConfig& config, float size);

    CLodCalculationConfig config;

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CLodCalculationConfig, g_CLodCalculationConfigClassInfo);
PA_LUA_VALUE_CLASS(CLodIndex, g_CLodIndexClassInfo);
PA_LUA_CLASS(CLodCalculationProcess, g_CLodCalculationProcessClassInfo);

extern int32_t g_CLodIndexRegistration;
void luaRegisterCLodIndex(paLuaTableScope& scope);
// Binds CLodCalculationConfig and CLodCalculationProcess.
extern int32_t g_CLodCalculationProcessRegistration;
void luaRegisterCLodCalculationProcess(paLuaTableScope& scope);
