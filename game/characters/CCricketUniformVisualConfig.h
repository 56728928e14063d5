#pragma once
// A team kit's appearance: the kit items the side supplies, shirt and pants
// with their variants, the four uniform colours, sponsor, lettering and a
// few toggles, as one 67-byte record that clubs, match clubs and the match
// state copy and save as raw bytes. Every index points into the character
// asset catalogue. The side's identity shown with it (emblem and sponsor)
// is a record of its own.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/characters/appearance/CCricketCharacterAssetMap.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "game/characters/appearance/CCricketCharacterColourSwatch.h"
#include "game/characters/appearance/CCricketCharacterModelSlotMap.h"
#include "game/characters/appearance/CCricketCharacterModelVariantOption.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The shirt's or the pants' item and variant; their colours are the
// uniform's.
struct CCricketUniformItemOption {
    uint8_t option = 0;
    uint8_t variant = 0;
};

struct CCricketCharacterVisualConfigTogglesOpt {
    enum : uint8_t { kNoSponsor = 1u << 0, kNoEmblem = 1u << 1, kBoxedSponsor = 1u << 2 };
    uint8_t bits = 0;
};

struct CCricketCharacterVisualConfigLetterinOpt {
    enum : uint8_t {
        kNameAbove = 1u << 0,
        kHasPlayerName = 1u << 1,
        kHasNumber = 1u << 2,
        kShowLeadingZero = 1u << 3,
        kNumberHasKeyline = 1u << 4,
        kHasTeamName = 1u << 5,
    };
    uint8_t bits = 0;
};

// N material indices into the catalogue's uniform colours, with their random
// choice (no ethnicity: 255).
template <int32_t N> struct CCricketUniformMaterials {
    static constexpr int32_t kMaterialCount = N;
    static constexpr int32_t kNoEthnicity = 255;
    uint8_t materials[N] = {};

    // Each channel in order, when the swatch has colours.
    template <class R>
    void randomizeColour(const CCricketCharacterColourSwatch& swatch, R& random, bool restricted, int32_t ethnicity)
    {
        if (swatch.colourCount() == 0)
            return;
        for (int32_t k = 0; k < N; ++k)
            materials[k] = uint8_t(swatch.randomColourIndex(random, ethnicity, restricted));
    }
    // One channel; callers pass a swatch with colours (an empty one gives 0).
    template <class R>
    void randomizeIndexedColour(const CCricketCharacterColourSwatch& swatch, int32_t k, R& random, bool restricted,
                                int32_t ethnicity)
    {
        materials[k] = uint8_t(swatch.randomColourIndex(random, ethnicity, restricted));
    }
};
struct CCricketUniformColour : CCricketUniformMaterials<4> {
};
struct CCricketLetteringColour : CCricketUniformMaterials<2> {
};

struct CCricketUniformVisualConfig {
    static constexpr int32_t kSize = 67;
    static constexpr uint8_t kCurrentVersion = 3;
    // The shirt item flag that asks for high-waisted pants.
    static constexpr uint32_t kHighWaistTop = kSlotItemNoEyewear;

    CCricketCharacterModelOption hat{kCharacterOptionNone};
    CCricketCharacterModelOption helmet{kCharacterOptionNone};
    CCricketCharacterModelOption battingPads;
    CCricketCharacterModelOption battingGloves;
    CCricketCharacterModelOption armGuards{kCharacterOptionNone};
    CCricketCharacterModelOption keepingPads;
    CCricketCharacterModelOption keepingGloves;
    CCricketCharacterModelOption shoes;
    CCricketUniformItemOption top;
    uint8_t umpireTop = 0;
    CCricketUniformItemOption pants;
    uint8_t umpirePants = 0;
    CCricketCharacterModelVariantOption sponsor;
    // Bit set: the side provides that kit item.
    CCCVCOverrideOpt providesKit{0};
    CCricketCharacterVisualConfigTogglesOpt toggles;
    CCricketUniformColour uniformColour;
    CCricketCharacterVisualConfigLetterinOpt lettering;
    CCricketLetteringColour nameLetteringColour;
    CCricketLetteringColour numberLetteringColour;
    uint8_t version = 0;

    void set(const CCricketUniformVisualConfig& other) { *this = other; }
    void markCurrentVersion() { version = kCurrentVersion; }
    // Brings a loaded record of an older catalogue to the current version.
    void upgrade();
    // The masked pants map that fits the top: high-waisted pants under a top
    // flagged for them.
    const CCricketCharacterMaskedModelSlotMap& getPantsSlotMap(const CCricketCharacterAssetMap& catalogue) const;
    // Channel k's colour from the catalogue's uniform colours, wrapping.
    vec4 getUniformColour(const CCricketCharacterAssetMap& catalogue, int32_t k) const;

    // A random uniform under the unlock mask; the fields and draws in a
    // fixed order, so one seed gives one uniform.
    template <class R> void randomize(const CCricketCharacterAssetMap& catalogue, R& random, uint32_t mask);
};

static_assert(std::is_trivially_copyable_v<CCricketUniformVisualConfig>);
static_assert(sizeof(CCricketUniformVisualConfig) == 67, "a uniform is 67 bytes of the records that hold it");
static_assert(alignof(CCricketUniformVisualConfig) == 1, "its holders place it at any byte");
static_assert(offsetof(CCricketUniformVisualConfig, shoes) == 42 && offsetof(CCricketUniformVisualConfig, top) == 48 &&
              offsetof(CCricketUniformVisualConfig, umpireTop) == 50 &&
              offsetof(CCricketUniformVisualConfig, pants) == 51 &&
              offsetof(CCricketUniformVisualConfig, umpirePants) == 53 &&
              offsetof(CCricketUniformVisualConfig, sponsor) == 54 &&
              offsetof(CCricketUniformVisualConfig, providesKit) == 55 &&
              offsetof(CCricketUniformVisualConfig, toggles) == 56 &&
              offsetof(CCricketUniformVisualConfig, uniformColour) == 57 &&
              offsetof(CCricketUniformVisualConfig, lettering) == 61 &&
              offsetof(CCricketUniformVisualConfig, nameLetteringColour) == 62 &&
              offsetof(CCricketUniformVisualConfig, numberLetteringColour) == 64 &&
              offsetof(CCricketUniformVisualConfig, version) == 66);

// The side's identity shown with its uniform. Owns its emblem key.
struct CCricketUniformTeamIdentityConfigTogglesOpt {
    uint8_t bits = 0;
};
struct CCricketUniformTeamIdentityConfig {
    paString emblem = paString::fromCString("c_hv");
    CCricketCharacterModelVariantOption sponsor;
    CCricketUniformTeamIdentityConfigTogglesOpt options;
};

PA_LUA_CLASS(CCricketUniformVisualConfig, g_CCricketUniformVisualConfigClassInfo);
PA_LUA_CLASS(CCricketUniformColour, g_CCricketUniformColourClassInfo);
PA_LUA_CLASS(CCricketLetteringColour, g_CCricketLetteringColourClassInfo);
PA_LUA_CLASS(CCricketCharacterVisualConfigTogglesOpt, g_CCricketCharacterVisualConfigTogglesOptClassInfo);
PA_LUA_CLASS(CCricketCharacterVisualConfigLetterinOpt, g_CCricketCharacterVisualConfigLetterinOptClassInfo);
PA_LUA_CLASS(CCricketUniformTeamIdentityConfig, g_CCricketUniformTeamIdentityConfigClassInfo);
PA_LUA_VALUE_CLASS(CCricketUniformTeamIdentityConfigTogglesOpt, g_CCricketUniformTeamIdentityConfigTogglesOptClassInfo);
extern int32_t g_CCricketUniformVisualConfigRegistration;
// "CCricketUniformVisualConfig": constructible, with set(other), the views
// of its colours, toggles and lettering, getPantsSlotMap and randomize; the
// colour classes (views only) with their material access and random
// choices; the toggle and lettering bit classes; and the constructible
// "CCricketUniformTeamIdentityConfig".
void luaRegisterCCricketUniformVisualConfig(paLuaTableScope& scope);

// ---- randomisation ------------------------------------------------------------

namespace paUniformRandom
{

// The option's four colours from its category's swatches: channel k takes
// swatch min(k, count - 1); a category without swatches zeroes them, a
// swatch without colours leaves its channel.
template <class R>
void colours(CCricketCharacterModelOption& option, const CCricketCharacterModelSlotMap& map, R& random)
{
    for (int32_t k = 0; k < 4; ++k) {
        if (map.swatchCount == 0) {
            option.colours[k] = 0;
            continue;
        }
        const CCricketCharacterColourSwatch& swatch =
            map.colourSwatches[k < map.swatchCount ? k : map.swatchCount - 1];
        if (swatch.colourCount() > 0)
            option.colours[k] = uint8_t(swatch.randomColourIndex(random, 255, true));
    }
}

// The item's variant: a draw below its count when the category has variant
// counts (0 without drawing for a count of 0); left alone otherwise.
template <class R> void variant(uint8_t& out, const CCricketCharacterModelSlotMap& map, int32_t item, R& random)
{
    const uint8_t* count = map.getVariationMap(item);
    if (!count)
        return;
    out = *count > 0 ? uint8_t(random.nextIntBelow(*count)) : 0;
}

// An item every player wears: "none" stores item 0.
template <class R>
void plainItem(CCricketCharacterModelOption& option, const CCricketCharacterModelSlotMap& map, R& random,
               uint32_t mask)
{
    const CSlotMapPick pick = map.randomItem(random, mask);
    option.option = uint8_t(pick.index);
    variant(option.variant, map, pick.index, random);
    colours(option, map, random);
}

// An item that may be none (255).
template <class R>
void optionalItem(CCricketCharacterModelOption& option, const CCricketCharacterModelSlotMap& map, R& random,
                  uint32_t mask)
{
    const CSlotMapPick pick = map.randomItem(random, mask);
    if (pick.present) {
        option.option = uint8_t(pick.index);
        if (pick.index != 255)
            variant(option.variant, map, pick.index, random);
    } else {
        option.option = kCharacterOptionNone;
    }
    colours(option, map, random);
}

template <class R>
void shirtItem(CCricketUniformItemOption& option, const CCricketCharacterModelSlotMap& map, R& random, uint32_t mask)
{
    const CSlotMapPick pick = map.randomItem(random, mask);
    option.option = pick.present ? uint8_t(pick.index) : 0;
    variant(option.variant, map, option.option, random);
}

} // namespace paUniformRandom

template <class R>
void CCricketUniformVisualConfig::randomize(const CCricketCharacterAssetMap& catalogue, R& random, uint32_t mask)
{
    using Map = CCricketCharacterAssetMap;
    uniformColour.randomizeColour(catalogue.uniformColourSwatch, random, true, CCricketUniformColour::kNoEthnicity);
    uint8_t provided = 0;
    for (int32_t i = 0; i < 8; ++i)
        provided = uint8_t(provided | (random.nextIntBelow(2) << i));
    providesKit.bits = provided;
    paUniformRandom::shirtItem(top, catalogue.modelCategories[Map::kUniformTop], random, mask);
    paUniformRandom::shirtItem(pants, catalogue.modelCategories[Map::kPants], random, mask);
    paUniformRandom::optionalItem(hat, catalogue.modelCategories[Map::kHats], random, mask);
    paUniformRandom::optionalItem(helmet, catalogue.modelCategories[Map::kHelmets], random, mask);
    paUniformRandom::plainItem(battingGloves, catalogue.modelCategories[Map::kBattingGloves], random, mask);
    paUniformRandom::plainItem(battingPads, catalogue.modelCategories[Map::kBattingPads], random, mask);
    paUniformRandom::optionalItem(armGuards, catalogue.modelCategories[Map::kArms], random, mask);
    paUniformRandom::plainItem(keepingGloves, catalogue.modelCategories[Map::kKeepingGloves], random, mask);
    paUniformRandom::plainItem(shoes, catalogue.modelCategories[Map::kShoes], random, mask);
}
