#pragma once
// The field's wear from the players' ground contacts: each step the
// transfer turns every listed player's impact results into a stamp in the
// pitch-wear map where the spine met the ground, and wear of the grid under
// the player where feet, hands or the spine did. Main thread only; run
// after the impact detection's wait.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CDegradationTile;
class CIdList;
class CIdManager;
struct CImpactDetectionResults;

struct CFieldDegradationConfig {
    vec4 uniformFactor = vec4(1.0f, 1.0f, 1.0f, 1.0f);
    vec4 bodyFactor = vec4(1.0f, 1.0f, 1.0f, 1.0f);
    float bodyImpactMinRadius = 0.3f;
    float bodyImpactMaxRadius = 0.4f;
    vec4 degradationRatio = vec4(1.0f, 1.0f, 0.0f, 0.0f); // the scripts'
};

// One player's amounts: the stamp's strength and the grid's wear.
struct CFieldWearAmounts {
    float uniform = 0.0f;
    float body = 0.0f;
};
CFieldWearAmounts fieldWearAmounts(const CFieldDegradationConfig& config, const CImpactDetectionResults& results);
// The stamp's size for a draw n of 0 to 32767: between the two radii.
float fieldWearStampSize(const CFieldDegradationConfig& config, int32_t n);

class CFieldDegradationTransferProcess {
public:
    enum Slot : int32_t {
        kResultsPool,
        kPositionPool,
        kSlotCount,
    };

    explicit CFieldDegradationTransferProcess(const CIdManager&);
    CFieldDegradationTransferProcess(const CFieldDegradationTransferProcess&) = delete;
    CFieldDegradationTransferProcess& operator=(const CFieldDegradationTransferProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

    // Players missing from either pool are passed over.
    void update(lua_State* L, const CIdList& ids, CDegradationTile* tile);

    CFieldDegradationConfig config;

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CFieldDegradationConfig, g_CFieldDegradationConfigClassInfo);
PA_LUA_CLASS(CFieldDegradationTransferProcess, g_CFieldDegradationTransferProcessClassInfo);

extern int32_t g_CFieldDegradationTransferProcessRegistration;
void luaRegisterCFieldDegradationTransferProcess(paLuaTableScope& scope);
