#include "game/players/stamina/detail/CStaminaConfig.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/players/records/paBlockView.h"

#include <cmath>
#include <cstring>

void CStaminaFunctionRegistry::add(const char* name, EStaminaFunction function)
{
    const size_t length = strnlen(name, kStaminaFunctionNameBytes);
    if (length >= size_t(kStaminaFunctionNameBytes))
        paFatal("stamina function registry: the name \"%s\" is longer than %d characters", name,
                kStaminaFunctionNameBytes - 1);
    if (count >= kCapacity)
        paFatal("stamina function registry: no room for a %dth function \"%s\"", count + 1, name);
    Entry& entry = entries[count];
    memset(entry.name, 0, sizeof entry.name);
    memcpy(entry.name, name, length);
    entry.function = function;
    nameOf[int32_t(function)] = count;
    ++count;
}

EStaminaFunction CStaminaFunctionRegistry::find(const char* name, int32_t length) const
{
    if (length < 0 || length >= kStaminaFunctionNameBytes)
        return EStaminaFunction::None;
    for (int32_t i = 0; i < count && i < kCapacity; ++i) {
        const Entry& entry = entries[i];
        if (strnlen(entry.name, sizeof entry.name) == size_t(length) && memcmp(entry.name, name, size_t(length)) == 0)
            return entry.function;
    }
    return EStaminaFunction::None;
}

const char* CStaminaFunctionRegistry::nameOfFunction(EStaminaFunction function) const
{
    const int32_t f = int32_t(function);
    if (f < 0 || f >= kStaminaFunctionCount)
        return nullptr;
    const int32_t index = nameOf[f];
    return index >= 0 && index < count && index < kCapacity ? entries[index].name : nullptr;
}

CStaminaConfig::CStaminaConfig()
{
    registry.add("recoveryFn", EStaminaFunction::Recovery);
    registry.add("nilFn", EStaminaFunction::Hold);
    registry.add("runDrainFn", EStaminaFunction::RunDrain);
    registry.add("sprintDrainFn", EStaminaFunction::SprintDrain);
    registry.add("instantDrainFn", EStaminaFunction::Hold);
}

bool CStaminaConfig::isRegisteredName(const char* name, int32_t length)
{
    static const CStaminaConfig standard;
    return standard.registry.find(name, length) != EStaminaFunction::None;
}

// ---------------------------------------------------------------- Lua class "CStaminaConfig"

paLuaClassInfo g_CStaminaConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStaminaConfig, g_CStaminaConfigRegistration);

namespace {

using StaminaConfig = CStaminaConfig;

paLuaTable getMinimumStamina(const CStaminaConfig& config, lua_State* L)
{
    paLuaTable table;
    paLuaTable::create(table, L, 0, kDifficultyLevelCount);
    for (int32_t i = 0; i < kDifficultyLevelCount; ++i) {
        luaPushValue(L, CDifficultyLevel(i));
        lua_pushnumber(L, config.minimumStamina[i]);
        lua_settable(L, table.index());
    }
    return table;
}

// All six are read before any is stored, so a table that lacks one changes
// nothing.
void setMinimumStamina(CStaminaConfig&, lua_State* L, paLuaTable table)
{
    float read[kDifficultyLevelCount];
    luaReadEnumKeyedNumbers(L, table.index(), &g_CDifficultyLevelClassInfo, kDifficultyLevelNames,
                            kDifficultyLevelCount, "CStaminaConfig: minimumStamina", read);
    // Reading the table may run script code (its metamethods) that moved or
    // ended the record (a view into a game-state block): find self again.
    CStaminaConfig& config = *static_cast<CStaminaConfig*>(luaCheckSelf(L, &g_CStaminaConfigClassInfo, 1));
    memcpy(config.minimumStamina, read, sizeof read);
}

float getMaxTimeBracket(const CStaminaConfig& config) { return config.max_time_bracket; }

// Recovery advances in steps of at most this many seconds: 0 or less would
// never advance.
void setMaxTimeBracket(CStaminaConfig& config, lua_State* L, float seconds)
{
    if (!(seconds > 0.0f) || !std::isfinite(seconds))
        luaL_error(L, "CStaminaConfig: max_time_bracket must be a number of seconds above 0, not %f", double(seconds));
    config.max_time_bracket = seconds;
}

} // namespace

void luaRegisterCStaminaConfig(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CDifficultyModifierRegistration);
    luaBeginValueClass<CStaminaConfig>(scope, "CStaminaConfig", 0, luaConstructValue<CStaminaConfig>)
        .field("enabled", &StaminaConfig::enabled)
        PA_BLOCK_PROPERTY(StaminaConfig, fitnessToRecoveryRate, CRange)
        PA_BLOCK_PROPERTY(StaminaConfig, recoveryInversion, CRange)
        .property("minimumStamina", &getMinimumStamina, &setMinimumStamina)
        PA_BLOCK_PROPERTY(StaminaConfig, sprintDrainRate, CRange)
        PA_BLOCK_PROPERTY(StaminaConfig, runDrainRate, CRange)
        .field("change_rate_time", &StaminaConfig::change_rate_time)
        .property("max_time_bracket", &getMaxTimeBracket, &setMaxTimeBracket)
        .field("speed_epsilon", &StaminaConfig::speed_epsilon)
        .field("recovery_when_idle", &StaminaConfig::recovery_when_idle);
}
