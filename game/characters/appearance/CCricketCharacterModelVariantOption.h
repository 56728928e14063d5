#pragma once
// One chosen variant or sponsor (0-based), as a configuration stores it.
// Scripts reach it only as a view of its byte inside a record.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CCricketCharacterModelVariationMap;
class paCricketCharacterSponsorMap;

struct CCricketCharacterModelVariantOption {
    uint8_t value = 0;

    // A draw below the map's count; 0 without drawing when it has none.
    template <class R> void randomizeVariant(uint8_t variationCount, R& random)
    {
        value = variationCount > 0 ? uint8_t(random.nextIntBelow(variationCount)) : 0;
    }
};

PA_LUA_CLASS(CCricketCharacterModelVariantOption, g_CCricketCharacterModelVariantOptionClassInfo);
extern int32_t g_CCricketCharacterModelVariantOptionRegistration;
// "CCricketCharacterModelVariantOption": value (1-based), the random variant
// and sponsor choices, and the sponsor's name and texture path.
void luaRegisterCCricketCharacterModelVariantOption(paLuaTableScope& scope);
