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
#include "game/characters/appearance/paCharacterOptionRandom.h"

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

template <class R>
void CCricketUniformVisualConfig::randomize(const CCricketCharacterAssetMap& catalogue, R& random, uint32_t mask)
{
    using Map = CCricketCharacterAssetMap;
    uniformColour.randomizeColour(catalogue.uniformColourSwatch, random, true, CCricketUniformColour::kNoEthnicity);
    uint8_t provided = 0;
    for (int32_t i = 0; i < 8; ++i)
        provided = uint8_t(provided | (random.nextIntBelow(2) << i));
    providesKit.bits = provided;
    namespace pr = paCharacterRandom;
    const int32_t e = pr::kNoEthnicity;
    pr::plainModel(top.option, top.variant, catalogue.modelCategories[Map::kUniformTop], random, mask);
    pr::plainModel(pants.option, pants.variant, catalogue.modelCategories[Map::kPants], random, mask);
    pr::optionalItem(hat, catalogue.modelCategories[Map::kHats], random, mask, e);
    pr::optionalItem(helmet, catalogue.modelCategories[Map::kHelmets], random, mask, e);
    pr::plainItem(battingGloves, catalogue.modelCategories[Map::kBattingGloves], random, mask, e);
    pr::plainItem(battingPads, catalogue.modelCategories[Map::kBattingPads], random, mask, e);
    pr::optionalItem(armGuards, catalogue.modelCategories[Map::kArms], random, mask, e);
    pr::plainItem(keepingGloves, catalogue.modelCategories[Map::kKeepingGloves], random, mask, e);
    pr::plainItem(shoes, catalogue.modelCategories[Map::kShoes], random, mask, e);
}
