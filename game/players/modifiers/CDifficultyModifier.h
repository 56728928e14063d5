#pragma once
// A team's difficulty modifier: per attribute, the fraction of the base
// value added (negative: taken away). Registered with the difficulty levels.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/attributes/paPlayerAttributeList.h"

#include <cstdint>
#include <type_traits>

enum CDifficultyLevel : int32_t {
    kDifficulty_easiest = 0,
    kDifficulty_easy = 1,
    kDifficulty_medium = 2,
    kDifficulty_hard = 3,
    kDifficulty_hardest = 4,
    kDifficulty_multiplayer = 5,
    kDifficultyLevelCount = 6,
};

// ORDER: CDifficultyLevel. The enumerators' names.
extern const char* const kDifficultyLevelNames[kDifficultyLevelCount];

struct CDifficultyModifier {
    float values[kAttributeCount] = {};
};

static_assert(sizeof(CDifficultyModifier) == 52 && std::is_trivially_copyable_v<CDifficultyModifier>);

PA_LUA_VALUE_CLASS(CDifficultyLevel, g_CDifficultyLevelClassInfo);
PA_LUA_VALUE_CLASS(CDifficultyModifier, g_CDifficultyModifierClassInfo);
// Binds "CDifficultyModifier" and the enum "CDifficultyLevel".
extern int32_t g_CDifficultyModifierRegistration;
void luaRegisterCDifficultyModifier(paLuaTableScope& scope);
