#pragma once
// A character's appearance: ethnicity, hair, build, face, colours and the kit
// worn batting and fielding, as one 236-byte record of small indices,
// swatch colours, bit sets and 0-255 sliders. What an index means is the
// asset catalogue's business; the record holds choices only. Players and
// umpires hold it by value and it travels byte for byte inside them, so it
// is plain bytes at fixed offsets with no pointer and no implicit padding.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// An optional index byte holding this is none.
inline constexpr uint8_t kCharacterOptionNone = 255;

// A slider byte as scripts see it (byte / 255) and as they write it:
// trunc(v * 255 + 0.5), clamped to 0-255 (a NaN stores 0).
double characterSliderToNumber(uint8_t stored);
uint8_t characterSliderFromNumber(double value);

// A kit item: which model, which variant of it, a swatch colour per material.
// For the hat, helmet, arm guards and eyewear the option is an optional index.
struct CCricketCharacterModelOption {
    uint8_t option = 0;
    uint8_t variant = 0;
    uint8_t colours[4] = {};
};

struct CCricketCharacterBeardOption {
    uint8_t option = kCharacterOptionNone;
    uint8_t colours[3] = {};
};

// The hair's entry is 16 bits, little-endian whatever the host: 0 is none and
// a stored v is entry v - 1.
struct CCricketCharacterHairOption {
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kMaxEntry = 65534;

    uint8_t stored[2] = {};
    uint8_t colours[3] = {};

    uint16_t storedValue() const { return static_cast<uint16_t>(stored[0] | (stored[1] << 8)); }
    void setStoredValue(uint16_t value)
    {
        stored[0] = static_cast<uint8_t>(value & 0xff);
        stored[1] = static_cast<uint8_t>(value >> 8);
    }
    // kNone, or the 0-based entry.
    int32_t entry() const { return static_cast<int32_t>(storedValue()) - 1; }
    // kNone (or any negative entry) stores none; entries clamp to kMaxEntry.
    void setEntry(int32_t entry)
    {
        setStoredValue(static_cast<uint16_t>(entry < 0 ? 0 : (entry > kMaxEntry ? kMaxEntry : entry) + 1));
    }
};

// Which preset governs a set of colours; the colours it governs are fixed by
// which preset it is (hair or beard), so a copy needs no fixing up.
struct CCricketCharacterHairPreset {
    uint8_t index = kCharacterOptionNone;
};

// Bit per kit item: set means the team's model (or colours) replace the
// player's own.
struct CCCVCOverrideOpt {
    enum : uint8_t {
        kHat = 1u << 0,
        kHelmet = 1u << 1,
        kBattingPads = 1u << 2,
        kBattingGloves = 1u << 3,
        kArmGuards = 1u << 4,
        kKeepingPads = 1u << 5,
        kKeepingGloves = 1u << 6,
        kShoes = 1u << 7,
    };
    uint8_t bits = 0xff;
};

struct CCricketCharacterVisualConfigBodyShape {
    uint8_t upperArms = 0;
    uint8_t lowerArms = 0;
    uint8_t lowerLegs = 0;
    uint8_t upperLegs = 0;
    uint8_t chest = 0;
    uint8_t shoulders = 0;
    uint8_t gut = 0;
    uint8_t neckWidth = 0;
    uint8_t neckLength = 0;
    uint8_t lankiness = 0;
    uint8_t head = 0;
    uint8_t hands = 0;
    uint8_t foreheadLength = 0;
    uint8_t foreheadWidth = 0;
};

struct CCricketCharacterVisualConfigCommon {
    uint8_t ethnicity = 0;
    CCricketCharacterBeardOption beard;
    uint8_t reserved5 = 0;
    CCricketCharacterHairOption hair;
    uint8_t reserved11 = 0;
    CCricketCharacterModelOption shoes;
    CCricketCharacterModelOption hat{kCharacterOptionNone};
    CCricketCharacterModelOption helmet{kCharacterOptionNone};
    CCricketCharacterModelOption armGuards{kCharacterOptionNone};
    CCricketCharacterModelOption sweatbands;
    uint8_t chin = kCharacterOptionNone;
    uint8_t tache = kCharacterOptionNone;
    uint8_t chops = kCharacterOptionNone;
    uint8_t version = 0;
    CCricketCharacterHairPreset hairPreset;
    CCricketCharacterHairPreset beardPreset;
    uint8_t reserved48[16] = {};
    CCricketCharacterVisualConfigBodyShape bodyShape;
    uint8_t reserved78[2] = {};
};

struct CCricketCharacterVisualConfigBattingKit {
    CCricketCharacterModelOption bat;
    CCricketCharacterModelOption pads;
    CCricketCharacterModelOption gloves;
    CCricketCharacterModelOption eyewear{kCharacterOptionNone};
    uint8_t lensTransparency = 128;
};

struct CCricketCharacterVisualConfigFieldingKit {
    CCricketCharacterModelOption pads;
    CCricketCharacterModelOption gloves;
    CCricketCharacterModelOption eyewear{kCharacterOptionNone};
    uint8_t lensTransparency = 128;
};

struct CCricketCharacterVisualConfigKeeperOptions {
    enum : uint8_t { kNoHelmet = 1u << 0 };
    uint8_t bits = 0;
};
struct CCricketCharacterVisualConfigFielderOptions {
    uint8_t bits = 0;
};
struct CCricketCharacterVisualConfigBowlerOptions {
    uint8_t bits = 0;
};
struct CCricketCharacterVisualConfigBatterOptions {
    uint8_t bits = 0;
};

// Weight i belongs to rule i of the blend-shape rule table.
struct CCCHeadBlendShapes {
    static constexpr int32_t kCount = 64;
    uint8_t weights[kCount] = {};

    constexpr CCCHeadBlendShapes()
    {
        weights[62] = 128;
        weights[63] = 255;
    }
};

struct CCricketCharacterSponsorshipOption {
    uint8_t bat = 0;
    uint8_t equipment = 0;
};

struct CCricketCharacterSkinOptions {
    enum : uint8_t { kCompressionGear = 1u << 0 };

    uint8_t skinTone = 0;
    uint8_t baseVariation = 0;
    uint8_t zincPattern = 0;
    uint8_t zincColour = 0;
    uint8_t skinOptions = 0;
    uint8_t compressionGearColour[3] = {};
    uint8_t bodyhairColour = 0;
    uint8_t eyebrowColour = 0;
    uint8_t stubbleColour = 0;
    uint8_t eyebrowShape = 0;
    uint8_t eyebrowHeight = 127;
    uint8_t bodyhairOpacity = 255;
    uint8_t stubbleOpacity = 0;
    uint8_t stubbleShape = 0;
    uint8_t irisColour = 0;
    uint8_t age = 0;
    uint8_t cheeks = 0;
    uint8_t chin = 0;
    uint8_t crowsfeet = 0;
    uint8_t dimples = 0;
    uint8_t dimplesType = 0;
    uint8_t forehead = 0;
    uint8_t frown = 0;
    uint8_t nasolabial = 0;
    uint8_t orbicularis = 0;
    uint8_t periorbitalType = 0;
    uint8_t periorbital = 0;
    uint8_t philtrum = 0;
    uint8_t freckles = 0;
    uint8_t ruddy = 0;
    uint8_t pimples = 0;
    uint8_t pitts = 0;
    uint8_t bristles = 0;
    uint8_t scar = 0;
    uint8_t eyelashes = 0;
    uint8_t lips = 0;
};

// The sliders the defaults leave open (build and face details) start at 0,
// as a loaded record does before its fields are read.
struct CCricketCharacterVisualConfig {
    static constexpr int32_t kSize = 236;
    static constexpr uint8_t kCurrentVersion = 7;
    // Ethnicities from here on are built-in character types, not for users.
    static constexpr uint8_t kFirstBuiltInEthnicity = 7;

    CCricketCharacterVisualConfigCommon common;
    CCricketCharacterVisualConfigBattingKit battingKit;
    CCricketCharacterVisualConfigFieldingKit fieldingKit;
    CCricketCharacterVisualConfigKeeperOptions keeperOptions;
    CCricketCharacterVisualConfigFielderOptions fielderOptions;
    CCricketCharacterVisualConfigBowlerOptions bowlerOptions;
    CCricketCharacterVisualConfigBatterOptions batterOptions;
    CCCVCOverrideOpt useTeamModel;
    CCCVCOverrideOpt useTeamColour;
    CCCHeadBlendShapes headBlendShapes;
    CCricketCharacterSponsorshipOption sponsorshipOptions;
    CCricketCharacterSkinOptions skinOptions;
    uint8_t reserved234[2] = {};

    void markCurrentVersion() { common.version = kCurrentVersion; }
    // Every field takes the other's; the presets govern this record's colours.
    void set(const CCricketCharacterVisualConfig& other) { *this = other; }

    // The three hair colours the hair preset governs, and the beard's.
    uint8_t* hairPresetColours() { return common.hair.colours; }
    uint8_t* beardPresetColours() { return common.beard.colours; }

    static bool areBuiltInTypesEditable();
    static void setBuiltInTypesEditable(bool editable);
    bool isVisualConfigEditable() const
    {
        return areBuiltInTypesEditable() || common.ethnicity < kFirstBuiltInEthnicity;
    }
};

static_assert(std::is_trivially_copyable_v<CCricketCharacterVisualConfig>);
static_assert(sizeof(CCricketCharacterVisualConfig) == 236, "a character visual is 236 bytes of its holders");
static_assert(alignof(CCricketCharacterVisualConfig) == 1, "its holders place it at any byte");
static_assert(sizeof(CCricketCharacterModelOption) == 6 && sizeof(CCricketCharacterBeardOption) == 4 &&
              sizeof(CCricketCharacterHairOption) == 5);
static_assert(sizeof(CCricketCharacterVisualConfigCommon) == 80 && sizeof(CCricketCharacterVisualConfigBattingKit) == 25 &&
              sizeof(CCricketCharacterVisualConfigFieldingKit) == 19 && sizeof(CCricketCharacterSkinOptions) == 38);
// The saved layout's offsets: the holders' bytes and the save tables rely on them.
static_assert(offsetof(CCricketCharacterVisualConfig, common) == 0 &&
              offsetof(CCricketCharacterVisualConfig, battingKit) == 80 &&
              offsetof(CCricketCharacterVisualConfig, fieldingKit) == 105 &&
              offsetof(CCricketCharacterVisualConfig, keeperOptions) == 124 &&
              offsetof(CCricketCharacterVisualConfig, fielderOptions) == 125 &&
              offsetof(CCricketCharacterVisualConfig, bowlerOptions) == 126 &&
              offsetof(CCricketCharacterVisualConfig, batterOptions) == 127 &&
              offsetof(CCricketCharacterVisualConfig, useTeamModel) == 128 &&
              offsetof(CCricketCharacterVisualConfig, useTeamColour) == 129 &&
              offsetof(CCricketCharacterVisualConfig, headBlendShapes) == 130 &&
              offsetof(CCricketCharacterVisualConfig, sponsorshipOptions) == 194 &&
              offsetof(CCricketCharacterVisualConfig, skinOptions) == 196);
static_assert(offsetof(CCricketCharacterVisualConfigCommon, ethnicity) == 0 &&
              offsetof(CCricketCharacterVisualConfigCommon, beard) == 1 &&
              offsetof(CCricketCharacterVisualConfigCommon, hair) == 6 &&
              offsetof(CCricketCharacterVisualConfigCommon, shoes) == 12 &&
              offsetof(CCricketCharacterVisualConfigCommon, hat) == 18 &&
              offsetof(CCricketCharacterVisualConfigCommon, helmet) == 24 &&
              offsetof(CCricketCharacterVisualConfigCommon, armGuards) == 30 &&
              offsetof(CCricketCharacterVisualConfigCommon, sweatbands) == 36 &&
              offsetof(CCricketCharacterVisualConfigCommon, chin) == 42 &&
              offsetof(CCricketCharacterVisualConfigCommon, tache) == 43 &&
              offsetof(CCricketCharacterVisualConfigCommon, chops) == 44 &&
              offsetof(CCricketCharacterVisualConfigCommon, version) == 45 &&
              offsetof(CCricketCharacterVisualConfigCommon, hairPreset) == 46 &&
              offsetof(CCricketCharacterVisualConfigCommon, beardPreset) == 47 &&
              offsetof(CCricketCharacterVisualConfigCommon, bodyShape) == 64);
static_assert(offsetof(CCricketCharacterVisualConfigBodyShape, head) == 10 &&
              offsetof(CCricketCharacterVisualConfigBodyShape, hands) == 11 &&
              offsetof(CCricketCharacterVisualConfigBodyShape, foreheadWidth) == 13);
static_assert(offsetof(CCricketCharacterVisualConfigBattingKit, pads) == 6 &&
              offsetof(CCricketCharacterVisualConfigBattingKit, gloves) == 12 &&
              offsetof(CCricketCharacterVisualConfigBattingKit, eyewear) == 18 &&
              offsetof(CCricketCharacterVisualConfigBattingKit, lensTransparency) == 24);
static_assert(offsetof(CCricketCharacterVisualConfigFieldingKit, gloves) == 6 &&
              offsetof(CCricketCharacterVisualConfigFieldingKit, eyewear) == 12 &&
              offsetof(CCricketCharacterVisualConfigFieldingKit, lensTransparency) == 18);
static_assert(offsetof(CCricketCharacterSkinOptions, skinOptions) == 4 &&
              offsetof(CCricketCharacterSkinOptions, compressionGearColour) == 5 &&
              offsetof(CCricketCharacterSkinOptions, bodyhairColour) == 8 &&
              offsetof(CCricketCharacterSkinOptions, eyebrowShape) == 11 &&
              offsetof(CCricketCharacterSkinOptions, irisColour) == 16 &&
              offsetof(CCricketCharacterSkinOptions, age) == 17 &&
              offsetof(CCricketCharacterSkinOptions, dimplesType) == 22 &&
              offsetof(CCricketCharacterSkinOptions, periorbitalType) == 27 &&
              offsetof(CCricketCharacterSkinOptions, periorbital) == 28 &&
              offsetof(CCricketCharacterSkinOptions, freckles) == 30 &&
              offsetof(CCricketCharacterSkinOptions, ruddy) == 31 &&
              offsetof(CCricketCharacterSkinOptions, scar) == 35 &&
              offsetof(CCricketCharacterSkinOptions, eyelashes) == 36 &&
              offsetof(CCricketCharacterSkinOptions, lips) == 37);

PA_LUA_CLASS(CCricketCharacterVisualConfig, g_CCricketCharacterVisualConfigClassInfo);
extern int32_t g_CCricketCharacterVisualConfigRegistration;
// The record's script family in its fixed order: the player's extra
// configuration, the views of CCricketCharacterVisualConfigViews.h, and last
// "CCricketCharacterVisualConfig": constructible, with copy / set(other),
// randomize, its part views and the class functions
// areBuiltInTypesEditable() and setBuiltInTypesEditable(flag).
void luaRegisterCCricketCharacterVisualConfig(paLuaTableScope& scope);
