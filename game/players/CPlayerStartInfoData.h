#pragma once
// Where the players and umpires start each ball. The match state holds one
// 852-byte record; the player simulation will give it its start infos. Until
// then it is only its bytes, and the match state's start-info methods say
// the start infos are not built.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

struct CPlayerStartInfoData {
    static constexpr int32_t kSize = 852;
    uint8_t bytes[kSize] = {};
};
static_assert(sizeof(CPlayerStartInfoData) == 852 && alignof(CPlayerStartInfoData) == 1 &&
                  std::is_trivially_copyable_v<CPlayerStartInfoData>,
              "the start-info data is 852 bytes of the match state's image");

PA_LUA_CLASS(CPlayerStartInfoData, g_CPlayerStartInfoDataClassInfo);
extern int32_t g_CPlayerStartInfoDataRegistration;
// "CPlayerStartInfoData" (no constructor, no members yet).
void luaRegisterCPlayerStartInfoData(paLuaTableScope& scope);
