/*
 * Binds a single stored byte to Lua as a chosen variant or sponsor. The byte does not record which
 * of the two it is, so the script passes the matching variation or sponsor map with each call that
 * draws or looks up a choice.
 */
#include "game/characters/appearance/CCricketCharacterModelVariantOption.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CCricketCharacterModelSlotMap.h"
#include "game/characters/appearance/paCricketCharacterSponsorMap.h"

paLuaClassInfo g_CCricketCharacterModelVariantOptionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketCharacterModelVariantOption, g_CCricketCharacterModelVariantOptionRegistration);

namespace
{

using Option = CCricketCharacterModelVariantOption;

// The value crosses 1-based and must fit its byte.
paLuaIndex optionValue(const Option& option) { return {option.value}; }
// Script values 1 to 256 become 0 to 255. Others raise an error instead of wrapping, unlike the
// variant setter of the model options, which keeps the low eight bits.
void setOptionValue(Option& option, lua_State* L, paLuaIndex value)
{
    if (value.value < 0 || value.value > 255)
        luaL_error(L, "a variant is from 1 to 256, not %d", int(value.value + 1));
    option.value = uint8_t(value.value);
}
// The trailing arguments are part of the scripts' call and change nothing.
void optionRandomizeVariant(Option& option, const CCricketCharacterModelVariationMap& map, Random& random, int32_t,
                            paLuaIndex)
{
    option.randomizeVariant(map.variationCount, random);
}
// The index belongs to the map given here, so later name and file lookups need that same map to
// make sense.
void optionRandomizeSponsorVariant(Option& option, const paCricketCharacterSponsorMap& map, Random& random, int32_t)
{
    option.value = uint8_t(map.randomIndex(random));
}
// The sponsor map is an argument, the option a byte of a record.
const char* optionSponsorName(const Option& option, const paCricketCharacterSponsorMap& map)
{
    return map.getName(option.value);
}
paLuaPushed optionSponsorFile(const Option& option, lua_State* L, const paCricketCharacterSponsorMap& map,
                              paLuaOptional<const char*> suffix)
{
    // A missing suffix is passed on as a null pointer.
    map.pushExpanded(L, option.value, suffix.present ? suffix.value : nullptr);
    // Tells the binding that one value was left on the stack.
    return {1};
}

} // namespace

// No constructor is bound, so scripts obtain the object from a member of a record and write
// straight into that record.
void luaRegisterCCricketCharacterModelVariantOption(paLuaTableScope& scope)
{
    luaBeginClass<Option>(scope, "CCricketCharacterModelVariantOption")
        .property("value", &optionValue, &setOptionValue)
        .method("randomizeVariant", &optionRandomizeVariant)
        .method("randomizeSponsorVariant", &optionRandomizeSponsorVariant)
        .method("getSponsorName", &optionSponsorName)
        .method("getSponsorFile", &optionSponsorFile);
}
