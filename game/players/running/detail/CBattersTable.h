#pragma once
// Both batters' approach to the crease and the threshold the running scripts
// compare them with. All zero when new.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/running/detail/CBatterTable.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CBattersTable {
    CBatterTable striker;
    CBatterTable nonStriker;
    float approachThreshold = 0.0f;
    uint8_t reserved[4] = {};
};

static_assert(sizeof(CBattersTable) == 184 && offsetof(CBattersTable, nonStriker) == 88 &&
                  offsetof(CBattersTable, approachThreshold) == 176 && std::is_trivially_copyable_v<CBattersTable>,
              "batters table layout");

PA_LUA_VALUE_CLASS(CBattersTable, g_CBattersTableClassInfo);
extern int32_t g_CBattersTableRegistration;
void luaRegisterCBattersTable(paLuaTableScope& scope);
