#pragma once
// Which set of stumps has been hit: one byte per CStump value (0 or 1), the
// first set when None is marked. A fetch record in game state.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/running/CStump.h"

#include <cstdint>
#include <type_traits>

struct CStumpsEntity {
    static constexpr int32_t kFetchSize = 3;

    uint8_t hit[kStumpCount] = {};

    void reset() { *this = CStumpsEntity(); }
    // stump must be a CStump value.
    void setStumpsHit(CStump stump) { hit[stump] = 1; }
    bool getStrikerEndState() const { return hit[kStump_StrikerEnd] != 0; }
    bool getNonStrikerEndState() const { return hit[kStump_NonStrikerEnd] != 0; }
};

static_assert(sizeof(CStumpsEntity) == CStumpsEntity::kFetchSize && std::is_trivially_copyable_v<CStumpsEntity>,
              "stumps entity layout");

PA_LUA_VALUE_CLASS(CStumpsEntity, g_CStumpsEntityClassInfo);
extern int32_t g_CStumpsEntityRegistration;
void luaRegisterCStumpsEntity(paLuaTableScope& scope);
