#pragma once
// A character's appearance (build, face, colours, kit options) as one
// 236-byte record that players and umpires hold and save as raw bytes. Its
// fields, version and upgrade belong to the character appearance; until
// they are built the record is its bytes alone.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CCricketCharacterVisualConfig {
    static constexpr int32_t kSize = 236;

    uint8_t bytes[kSize] = {};

    void set(const CCricketCharacterVisualConfig& other) { *this = other; }
};
static_assert(sizeof(CCricketCharacterVisualConfig) == 236, "a character visual is 236 bytes of its holders");

PA_LUA_CLASS(CCricketCharacterVisualConfig, g_CCricketCharacterVisualConfigClassInfo);
extern int32_t g_CCricketCharacterVisualConfigRegistration;
// "CCricketCharacterVisualConfig": constructible, with set(other).
void luaRegisterCCricketCharacterVisualConfig(paLuaTableScope& scope);
