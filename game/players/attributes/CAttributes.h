#pragma once
// A player's thirteen attributes normalised to [0, 1]: the base attributes
// made once from the stored bytes, and the current attributes that the
// attribute update makes from them each step. Pools of them live in game
// state, keyed by player id.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/attributes/paPlayerAttributeList.h"

#include <cstdint>
#include <type_traits>

struct CPlayerAttributes;

struct CAttributes {
    float values[kAttributeCount] = {};

    // Overwrites all thirteen: height over 160 to 210 cm, weight over 60 to
    // 150 kg, ratings over 0 to 99; each clamped to [0, 1].
    void initialiseFromPlayerAttributes(const CPlayerAttributes& stored);
};

static_assert(sizeof(CAttributes) == 52 && std::is_trivially_copyable_v<CAttributes>, "thirteen floats");

PA_LUA_VALUE_CLASS(CAttributes, g_CAttributesClassInfo);
// Binds "CAttributes" and runs CDerivedAttributes' registration.
extern int32_t g_CAttributesRegistration;
void luaRegisterCAttributes(paLuaTableScope& scope);
