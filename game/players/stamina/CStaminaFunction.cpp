#include "game/players/stamina/CStaminaFunction.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/stamina/detail/paStamina.h"

#include <cstring>

void CStaminaFunction::setName(const char* name, size_t length)
{
    if (length > size_t(kStaminaFunctionNameBytes - 1))
        length = size_t(kStaminaFunctionNameBytes - 1);
    memset(fn, 0, sizeof fn);
    memcpy(fn, name, length);
}

int32_t CStaminaFunction::nameLength() const { return int32_t(strnlen(fn, sizeof fn - 1)); }

// ---------------------------------------------------------------- Lua class "CStaminaFunction"

float CStaminaFunction::calculateStamina(const CStaminaFunction* record, const CStaminaConfig& config,
                                         const CAttributes& attributes, Time now, CDifficultyLevel difficulty,
                                         float rate)
{
    return ::calculateStamina(record, config, attributes, now, difficulty, rate);
}

paLuaClassInfo g_CStaminaFunctionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStaminaFunction, g_CStaminaFunctionRegistration);

namespace {

using F = CStaminaFunction;

paString staminaFunctionGetName(const CStaminaFunction& record) { return paString::fromChars(record.fn, record.nameLength()); }
void staminaFunctionSetName(CStaminaFunction& record, paString name) { record.setName(name.c_str(), size_t(name.length())); }

float calculate(const CStaminaFunction& record, const CStaminaConfig& config, const CAttributes& attributes, Time now,
                CDifficultyLevel difficulty, float rate)
{
    return calculateStamina(&record, config, attributes, now, difficulty, rate);
}

float calculateRest(paLuaOptional<CStaminaFunction> record, const CStaminaConfig& config,
                    const CAttributes& attributes, Time now, CDifficultyLevel difficulty, float rate, float rest)
{
    return stamina_calculateRest(record.present ? &record.value : nullptr, config, attributes, now, difficulty, rate,
                                 rest);
}

} // namespace

void luaRegisterCStaminaFunction(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CStaminaConfigRegistration);
    luaRunClassRegistration(scope, g_CAttributesRegistration);
    luaBeginValueClass<CStaminaFunction>(scope, "CStaminaFunction")
        .property("fn", &staminaFunctionGetName, &staminaFunctionSetName)
        .field("max", &F::max)
        .field("base", &F::base)
        .field("issueTime", &F::issueTime)
        .method("calculateStamina", &calculate);
    luaAddFunction(scope, "stamina_calculateRest", &calculateRest);
}
