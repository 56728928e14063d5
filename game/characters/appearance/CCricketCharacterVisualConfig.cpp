#include "game/characters/appearance/CCricketCharacterVisualConfig.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigRandom.h"

#include <atomic>
#include <cmath>

namespace {
// Set by editor tools; read wherever a record's editability is asked.
std::atomic<bool> s_builtInTypesEditable{false};
} // namespace

double characterSliderToNumber(uint8_t stored) { return static_cast<double>(stored) / 255.0; }

uint8_t characterSliderFromNumber(double value)
{
    const double scaled = std::trunc(value * 255.0 + 0.5);
    if (!(scaled > 0.0)) {
        return 0;
    }
    return scaled >= 255.0 ? 255 : static_cast<uint8_t>(scaled);
}

bool CCricketCharacterVisualConfig::areBuiltInTypesEditable()
{
    return s_builtInTypesEditable.load(std::memory_order_relaxed);
}

void CCricketCharacterVisualConfig::setBuiltInTypesEditable(bool editable)
{
    s_builtInTypesEditable.store(editable, std::memory_order_relaxed);
}

namespace
{
// The mask crosses as a signed number: EVERYTHING_UNLOCKED is -1.
void configRandomize(CCricketCharacterVisualConfig& config, const CCricketCharacterAssetMap& catalogue, Random& random,
                     int32_t mask)
{
    randomizeCharacterVisualConfig(config, catalogue, random, uint32_t(mask));
}
} // namespace

paLuaClassInfo g_CCricketCharacterVisualConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketCharacterVisualConfig, g_CCricketCharacterVisualConfigRegistration);

void luaRegisterCCricketCharacterVisualConfig(paLuaTableScope& scope)
{
    luaBeginClass<CCricketCharacterVisualConfig>(scope, "CCricketCharacterVisualConfig")
        .ownedConstructor<>()
        .method({"copy", "set"}, &CCricketCharacterVisualConfig::set)
        .method("randomize", &configRandomize)
        .function("areBuiltInTypesEditable", &CCricketCharacterVisualConfig::areBuiltInTypesEditable)
        .function("setBuiltInTypesEditable", &CCricketCharacterVisualConfig::setBuiltInTypesEditable);
}
