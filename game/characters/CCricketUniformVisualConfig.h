#pragma once
// A team kit's appearance: kit slots, sponsor, lettering and colours, as one
// 67-byte record that clubs, match clubs and the match state copy and save
// as raw bytes. Its fields, version and upgrade belong to the character
// appearance; until they are built the record is its bytes alone.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CCricketUniformVisualConfig {
    static constexpr int32_t kSize = 67;

    uint8_t bytes[kSize] = {};

    void set(const CCricketUniformVisualConfig& other) { *this = other; }
};
static_assert(sizeof(CCricketUniformVisualConfig) == 67, "a uniform is 67 bytes of the records that hold it");

PA_LUA_CLASS(CCricketUniformVisualConfig, g_CCricketUniformVisualConfigClassInfo);
extern int32_t g_CCricketUniformVisualConfigRegistration;
// "CCricketUniformVisualConfig": constructible, with set(other).
void luaRegisterCCricketUniformVisualConfig(paLuaTableScope& scope);
