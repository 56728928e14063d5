#pragma once
// A stumping or run-out appeal: whether one can be made, the end as text,
// the fielders of the run out, and whether it is in doubt or out.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CStumpingEntity {
    uint8_t available = 1;
    char stumpEnum[16] = {}; // fixed name: the end
    uint8_t runOutPrimaryId = 128;
    uint8_t runOutSecondaryId = 128;
    uint8_t isDoubt = 0;
    uint8_t isOut = 0;

    void reset() { *this = CStumpingEntity(); }
};

static_assert(sizeof(CStumpingEntity) == 21 && offsetof(CStumpingEntity, runOutPrimaryId) == 17 &&
                  std::is_trivially_copyable_v<CStumpingEntity>,
              "stumping entity layout");

PA_LUA_VALUE_CLASS(CStumpingEntity, g_CStumpingEntityClassInfo);
extern int32_t g_CStumpingEntityRegistration;
void luaRegisterCStumpingEntity(paLuaTableScope& scope);
