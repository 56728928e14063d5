/*
 * Upgrades stored uniform records, looks up catalogue data for them and exposes them to Lua.
 * upgrade takes a record through its versions in turn, renumbering variants on the way. Script
 * calls go through small adapters that convert or check arguments before they reach the record.
 * Results that point into the catalogue keep the catalogue alive, while item views look into the
 * uniform itself. Registration runs the supporting classes first and then binds the uniform and
 * the team identity.
 */
#include "game/characters/CCricketUniformVisualConfig.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigViews.h"

namespace
{

// The top's variants of older catalogues, for the two tops whose variant
// lists were reordered.
uint8_t upgradedTopVariant(uint8_t top, uint8_t v)
{
    // For top 0 the ranges form a permutation of 0 to 22: 1-9 become 14-22, 10-17 become 1-8,
    // 18-21 become 10-13, 22 becomes 9 and 0 stays. No two old variants end up on the same new
    // one, and values above 22 pass unchanged.
    if (top == 0) {
        if (v >= 1 && v <= 9)
            return uint8_t(v + 13);
        if (v >= 10 && v <= 17)
            return uint8_t(v - 9);
        if (v >= 18 && v <= 21)
            return uint8_t(v - 8);
        return v == 22 ? 9 : v;
    }
    // For top 6 the permutation covers 0 to 23: 0 and 23 swap, 9-21 move up by one, 22 drops to 9,
    // and 1-8 stay. An old 12 is therefore 13 now.
    if (top == 6) {
        if (v == 0)
            return 23;
        if (v >= 9 && v <= 21)
            return uint8_t(v + 1);
        if (v == 22)
            return 9;
        return v == 23 ? 0 : v;
    }
    return v;
}

} // namespace

void CCricketUniformVisualConfig::upgrade()
{
    // Version 0 needs no change to its data and simply joins the chain at 1.
    if (version == 0)
        version = 1;
    // The steps are separate ifs, not alternatives, so a record at version 1 runs this one and the
    // next in a single call. The variant mapping is not idempotent: for top 0, 10 becomes 1, and a
    // second pass would make that 14. Raising the version right after it is what keeps it from
    // being applied twice.
    if (version == 1) {
        top.variant = upgradedTopVariant(top.option, top.variant);
        version = 2;
    }
    if (version == 2) {
        // Pants 5 get variant 9 whatever they held before; other pants keep theirs.
        if (pants.option == 5)
            pants.variant = 9;
        version = 3;
    }
}

const CCricketCharacterMaskedModelSlotMap&
CCricketUniformVisualConfig::getPantsSlotMap(const CCricketCharacterAssetMap& catalogue) const
{
    // The flag belongs to the shirt's catalogue entry, so the choice of pants map follows
    // top.option alone; neither the top's variant nor the pants' own option matters.
    const uint32_t flags = catalogue.modelCategories[CCricketCharacterAssetMap::kUniformTop].getItemFlags(top.option);
    return (flags & kHighWaistTop) != 0 ? catalogue.highWaistPants : catalogue.lowWaistPants;
}

vec4 CCricketUniformVisualConfig::getUniformColour(const CCricketCharacterAssetMap& catalogue, int32_t k) const
{
    // k selects one of the four material channels and must be 0 to 3, as the array is read without
    // a check. The byte found there is the index into the swatch.
    return catalogue.uniformColourSwatch.getColour(uniformColour.materials[k]);
}

paLuaClassInfo g_CCricketUniformVisualConfigClassInfo;
paLuaClassInfo g_CCricketUniformColourClassInfo;
paLuaClassInfo g_CCricketLetteringColourClassInfo;
paLuaClassInfo g_CCricketCharacterVisualConfigTogglesOptClassInfo;
paLuaClassInfo g_CCricketCharacterVisualConfigLetterinOptClassInfo;
paLuaClassInfo g_CCricketUniformTeamIdentityConfigClassInfo;
paLuaClassInfo g_CCricketUniformTeamIdentityConfigTogglesOptClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketUniformVisualConfig, g_CCricketUniformVisualConfigRegistration);

namespace
{
using Uniform = CCricketUniformVisualConfig;
using Toggles = CCricketCharacterVisualConfigTogglesOpt;
using Lettering = CCricketCharacterVisualConfigLetterinOpt;
using Identity = CCricketUniformTeamIdentityConfig;

// The catalogue's maps and swatches are pushed as views that keep the
// catalogue (argument 2) alive, not the record asking.
paLuaPushed uniformPantsSlotMap(const Uniform& uniform, lua_State* L, const CCricketCharacterAssetMap& catalogue)
{
    // The pointer leads straight into the catalogue, not to a copy, so it is valid only as long as
    // the catalogue exists.
    newPointerUserdata(L, &uniform.getPantsSlotMap(catalogue), &g_CCricketCharacterMaskedModelSlotMapClassInfo, 0);
    luaKeepOwnerAlive(L, 2);
    return {1};
}
void uniformRandomize(Uniform& uniform, const CCricketCharacterAssetMap& catalogue, Random& random, int32_t mask)
{
    // Lua hands the mask over as a signed number; the cast keeps its bit pattern, so -1 becomes a
    // mask with all 32 bits set.
    uniform.randomize(catalogue, random, uint32_t(mask));
}

// A kit item as the option class of its category, viewing the uniform.
template <class Tag, auto M> paLuaView<Tag> uniformItem(Uniform& uniform) { return {viewOf<Tag>(uniform.*M)}; }

// The object is taken only to fit the property's signature; the count comes from the type, 4 for
// uniform colours and 2 for lettering.
template <class C> int32_t materialCount(const C&) { return C::kMaterialCount; }
template <class C> int32_t checkedChannel(lua_State* L, paLuaIndex channel)
{
    // channel.value counts from zero, while the message adds one to speak in the script's
    // numbering. A script's channel 5 on a uniform colour arrives as 4, fails the test against 4
    // and is reported as outside 1 to 4. luaL_error does not return, so the return below sees
    // valid channels only.
    if (channel.value < 0 || channel.value >= C::kMaterialCount)
        luaL_error(L, "material channel %d is outside 1 to %d", int(channel.value + 1), int(C::kMaterialCount));
    return channel.value;
}
template <class C> paLuaPushed materialSwatch(const C&, lua_State* L, const CCricketCharacterAssetMap& catalogue)
{
    // Uniform and lettering colours share this one swatch, which is why the colour object goes
    // unused.
    newPointerUserdata(L, &catalogue.uniformColourSwatch, &g_CCricketCharacterColourSwatchClassInfo, 0);
    luaKeepOwnerAlive(L, 2);
    return {1};
}
template <class C> paLuaIndex getMaterial(const C& colour, lua_State* L, paLuaIndex channel)
{
    // Wrapped as paLuaIndex again, so the stored zero-based byte leaves through the same type that
    // setMaterial accepts.
    return {colour.materials[checkedChannel<C>(L, channel)]};
}
template <class C> void setMaterial(C& colour, lua_State* L, paLuaIndex channel, paLuaIndex value)
{
    // Only the channel is range-checked. The value is cut to its low byte, so a zero-based 256 is
    // stored as 0, and it is not compared with the swatch's colour count.
    colour.materials[checkedChannel<C>(L, channel)] = uint8_t(value.value & 0xff);
}
template <class C>
void randomizeColour(C& colour, const CCricketCharacterColourSwatch& swatch, Random& random, int32_t, bool restricted,
                     paLuaIndex ethnicity)
{
    // The unnamed int32_t holds a place in the script's argument list and is ignored. Arguments
    // after it would shift if it were removed.
    colour.randomizeColour(swatch, random, restricted, ethnicity.value);
}
template <class C>
void randomizeIndexedColour(C& colour, lua_State* L, const CCricketCharacterColourSwatch& swatch, paLuaIndex channel,
                            Random& random, int32_t, bool restricted, paLuaIndex ethnicity)
{
    // The channel is checked here because randomizeIndexedColour writes materials[k] without a
    // test of its own.
    colour.randomizeIndexedColour(swatch, checkedChannel<C>(L, channel), random, restricted, ethnicity.value);
}
template <class C> void registerMaterials(paLuaTableScope& scope, const char* name)
{
    // One template binds both colour classes, so a method added here appears on uniform and
    // lettering colours alike.
    luaBeginClass<C>(scope, name)
        .method("getMaterialSwatch", &materialSwatch<C>)
        .method("getMaterial", &getMaterial<C>)
        .method("setMaterial", &setMaterial<C>)
        .property("materialCount", &materialCount<C>)
        .method("randomizeColour", &randomizeColour<C>)
        .method("randomizeIndexedColour", &randomizeIndexedColour<C>);
}

const char* identityEmblem(const Identity& identity) { return identity.emblem.c_str(); }
// The setter builds a new paString from the script's text, so the identity does not depend on
// Lua's own buffer afterwards.
void setIdentityEmblem(Identity& identity, const char* emblem) { identity.emblem = paString::fromCString(emblem); }
// Returned by value: a script that receives the options holds a copy, and changing it leaves the
// identity as it was.
CCricketUniformTeamIdentityConfigTogglesOpt identityOptions(const Identity& identity) { return identity.options; }
} // namespace

void luaRegisterCCricketUniformVisualConfig(paLuaTableScope& scope)
{
    // What its members hand back and take.
    luaRunClassRegistration(scope, g_CCricketCharacterModelSlotMapRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterColourSwatchRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterModelVariantOptionRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterAssetMapRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterVisualConfigRegistration);
    registerMaterials<CCricketUniformColour>(scope, "CCricketUniformColour");
    registerMaterials<CCricketLetteringColour>(scope, "CCricketLetteringColour");
    // The three names are bits of one byte, so the enum values must stay in step with saved
    // records.
    luaBeginClass<Toggles>(scope, "CCricketCharacterVisualConfigTogglesOpt")
        .flagBit<&Toggles::bits, Toggles::kNoSponsor>("noSponsor")
        .flagBit<&Toggles::bits, Toggles::kNoEmblem>("noEmblem")
        .flagBit<&Toggles::bits, Toggles::kBoxedSponsor>("boxedSponsor");
    luaBeginClass<Lettering>(scope, "CCricketCharacterVisualConfigLetterinOpt")
        .flagBit<&Lettering::bits, Lettering::kNameAbove>("nameAbove")
        .flagBit<&Lettering::bits, Lettering::kHasPlayerName>("hasPlayerName")
        .flagBit<&Lettering::bits, Lettering::kHasNumber>("hasNumber")
        .flagBit<&Lettering::bits, Lettering::kShowLeadingZero>("showLeadingZero")
        .flagBit<&Lettering::bits, Lettering::kNumberHasKeyline>("numberHasKeyline")
        .flagBit<&Lettering::bits, Lettering::kHasTeamName>("hasTeamName");
    // The kit items share a few plain storage types, so the tag in each uniformItem decides which
    // option class a script sees. The tag and the member have to be paired correctly here.
    luaBeginClass<Uniform>(scope, "CCricketUniformVisualConfig")
        .ownedConstructor<>()
        .method("set", &Uniform::set)
        .readOnlyView<&Uniform::toggles>("toggles")
        .readOnlyView<&Uniform::uniformColour>("uniformColour")
        .readOnlyView<&Uniform::lettering>("lettering")
        .readOnlyView<&Uniform::nameLetteringColour>("nameLetteringColour")
        .readOnlyView<&Uniform::numberLetteringColour>("numberLetteringColour")
        .property("hat", &uniformItem<CCricketCharacterModelOptionHats, &Uniform::hat>)
        .property("helmet", &uniformItem<CCricketCharacterModelOptionHelmet, &Uniform::helmet>)
        .property("battingPads", &uniformItem<CCricketCharacterModelOptionBattingPads, &Uniform::battingPads>)
        .property("battingGloves", &uniformItem<CCricketCharacterModelOptionBattingGloves, &Uniform::battingGloves>)
        .property("armGuards", &uniformItem<CCricketCharacterModelOptionArms, &Uniform::armGuards>)
        .property("keepingPads", &uniformItem<CCricketCharacterModelOptionKeepingPads, &Uniform::keepingPads>)
        .property("keepingGloves", &uniformItem<CCricketCharacterModelOptionKeepingGloves, &Uniform::keepingGloves>)
        .property("shoes", &uniformItem<CCricketCharacterModelOptionShoes, &Uniform::shoes>)
        .property("top", &uniformItem<CCricketCharacterModelOptionShirt, &Uniform::top>)
        .property("umpireTop", &uniformItem<CCricketCharacterModelOptionUmpireTop, &Uniform::umpireTop>)
        .property("pants", &uniformItem<CCricketCharacterModelOptionPants, &Uniform::pants>)
        .property("umpirePants", &uniformItem<CCricketCharacterModelOptionUmpirePants, &Uniform::umpirePants>)
        .readOnlyView<&Uniform::sponsor>("sponsor")
        .readOnlyView<&Uniform::providesKit>("providesKit")
        .method("getPantsSlotMap", &uniformPantsSlotMap)
        .method("randomize", &uniformRandomize);
    // Bound ahead of the identity class, whose options property returns this type.
    luaBeginValueClass<CCricketUniformTeamIdentityConfigTogglesOpt>(scope,
                                                                     "CCricketUniformTeamIdentityConfigTogglesOpt");
    luaBeginClass<Identity>(scope, "CCricketUniformTeamIdentityConfig")
        .ownedConstructor<>()
        .property("emblem", &identityEmblem, &setIdentityEmblem)
        .readOnlyView<&Identity::sponsor>("sponsor")
        .property("options", &identityOptions);
}
