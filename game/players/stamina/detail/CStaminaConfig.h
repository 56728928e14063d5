#pragma once
// How stamina is simulated: the recovery and drain rates by fitness, the
// floor per difficulty, when a gait is looked at again, and the registry of
// the stamina functions by name (built by the constructor, not visible to
// scripts). A value the scripts own; it is not part of game state.
#include "engine/core/math/geometry/CRange.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/modifiers/CDifficultyModifier.h"

#include <cstdint>
#include <type_traits>

// The stamina functions. Hold returns its start value unchanged.
enum class EStaminaFunction : int32_t { None = -1, Recovery = 0, Hold = 1, RunDrain = 2, SprintDrain = 3 };
constexpr int32_t kStaminaFunctionCount = 4;

// Names of at most 15 characters (the record's fixed field keeps its
// terminating zero).
constexpr int32_t kStaminaFunctionNameBytes = 16;

// A name-to-function map and a function-to-name map, at most 8 entries.
struct CStaminaFunctionRegistry {
    static constexpr int32_t kCapacity = 8;
    struct Entry {
        char name[kStaminaFunctionNameBytes];
        EStaminaFunction function;
    };
    Entry entries[kCapacity] = {};
    int32_t count = 0;
    // The entry naming each function (-1: none); a later registration wins.
    int32_t nameOf[kStaminaFunctionCount] = {-1, -1, -1, -1};

    // A ninth entry, or a name of 16 characters or more, stops the program.
    void add(const char* name, EStaminaFunction function);
    // The function of a name, compared up to its 16 bytes; None when absent.
    EStaminaFunction find(const char* name, int32_t length) const;
    // The registered name of a function, or null.
    const char* nameOfFunction(EStaminaFunction function) const;
};

struct CStaminaConfig {
    bool enabled = true;
    CStaminaFunctionRegistry registry;
    CRange fitnessToRecoveryRate;   // percent per second: min at aerobic fitness 0, max at 1
    CRange recoveryInversion;       // factor: min at stamina 0, max at stamina 1
    float minimumStamina[kDifficultyLevelCount] = {}; // ORDER: CDifficultyLevel
    CRange sprintDrainRate;         // percent per second by anaerobic fitness
    CRange runDrainRate;
    float change_rate_time = 0.0f;  // seconds a new function stays in force
    float max_time_bracket = 0.0f;  // the longest recovery step, seconds
    float speed_epsilon = 0.0f;     // metres per second taken off the ground speed
    bool recovery_when_idle = false;

    // enabled, and the registry of the five names: "recoveryFn", "nilFn",
    // "runDrainFn", "sprintDrainFn", "instantDrainFn" ("nilFn" and
    // "instantDrainFn" name the hold function, whose name is the latter).
    CStaminaConfig();

    // Whether a name is one the constructor registers (what every machine's
    // configuration knows): names that requests may carry.
    static bool isRegisteredName(const char* name, int32_t length);
};

static_assert(std::is_trivially_copyable_v<CStaminaConfig>, "a value class");

PA_LUA_VALUE_CLASS(CStaminaConfig, g_CStaminaConfigClassInfo);
// Binds "CStaminaConfig": every field but the registry a property;
// minimumStamina reads as a new table keyed by the CDifficultyLevel
// enumerators and is assigned from one with all six; max_time_bracket must
// be above 0.
extern int32_t g_CStaminaConfigRegistration;
void luaRegisterCStaminaConfig(paLuaTableScope& scope);
