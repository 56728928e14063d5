#pragma once
// The classes scripts edit an appearance through: each is a view on bytes
// of a record (or, for the shirt, pants and umpire kit, of a uniform) that
// writes them in place. Several classes view fields of one shape (every kit
// item is a model option), so each class has a tag type of its own: a view
// object is a pointer to the field's bytes under its class's tag, and only
// the field's own type ever reads them.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/characters/appearance/CCricketCharacterAssetMap.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"

#include <cstdint>

// The field bytes a view designates, read as their own type.
template <class Field, class Tag> Field& viewedField(Tag& view) { return *reinterpret_cast<Field*>(&view); }
template <class Tag, class Field> Tag* viewOf(Field& field) { return reinterpret_cast<Tag*>(&field); }
// The designated bytes one by one (an option's variant after its index, the
// compression gear's three colours): the tag's own member spans only the first.
template <class Tag> uint8_t* viewedBytes(Tag& view) { return reinterpret_cast<uint8_t*>(&view); }

// How a model option stores its choice.
enum class CModelOptionShape : uint8_t {
    kPlainByte,     // an index byte, item 0 when none was drawn
    kOptionalByte,  // an index byte, 255 for none
    kModel,         // a kit item: option, variant, four colours
    kOptionalModel, // the same, the option 255 for none
    kUniformItem,   // a uniform's option and variant bytes
    kBeard,         // an optional index and three colours
    kHair,          // the 16-bit hair index (0 none) and three colours
};

#define TV_MODEL_OPTION_TAG(Suffix) \
    struct CCricketCharacterModelOption##Suffix { uint8_t first; }
TV_MODEL_OPTION_TAG(Ethnicity);
TV_MODEL_OPTION_TAG(Shoes);
TV_MODEL_OPTION_TAG(Pants);
TV_MODEL_OPTION_TAG(Shirt);
TV_MODEL_OPTION_TAG(Bats);
TV_MODEL_OPTION_TAG(Hats);
TV_MODEL_OPTION_TAG(Helmet);
TV_MODEL_OPTION_TAG(Eyewear);
TV_MODEL_OPTION_TAG(Arms);
TV_MODEL_OPTION_TAG(BattingPads);
TV_MODEL_OPTION_TAG(KeepingPads);
TV_MODEL_OPTION_TAG(BattingGloves);
TV_MODEL_OPTION_TAG(KeepingGloves);
TV_MODEL_OPTION_TAG(Hair);
TV_MODEL_OPTION_TAG(Beard);
TV_MODEL_OPTION_TAG(Sweatbands);
TV_MODEL_OPTION_TAG(Hair_Chin);
TV_MODEL_OPTION_TAG(Hair_Tache);
TV_MODEL_OPTION_TAG(Hair_Chops);
TV_MODEL_OPTION_TAG(UmpirePants);
TV_MODEL_OPTION_TAG(UmpireTop);
#undef TV_MODEL_OPTION_TAG

// A model option class's category, field shape and what it carries.
template <class Tag> struct CModelOptionTraits;
#define TV_MODEL_OPTION_TRAITS(Suffix, Category, Shape, Variant)                                 \
    template <> struct CModelOptionTraits<CCricketCharacterModelOption##Suffix> {                \
        static constexpr int32_t kCategory = CCricketCharacterAssetMap::Category;                \
        static constexpr CModelOptionShape kShape = CModelOptionShape::Shape;                    \
        static constexpr bool kHasVariant = Variant;                                             \
    }
TV_MODEL_OPTION_TRAITS(Ethnicity, kEthnicity, kPlainByte, false);
TV_MODEL_OPTION_TRAITS(Shoes, kShoes, kModel, true);
TV_MODEL_OPTION_TRAITS(Pants, kPants, kUniformItem, true);
TV_MODEL_OPTION_TRAITS(Shirt, kUniformTop, kUniformItem, true);
TV_MODEL_OPTION_TRAITS(Bats, kBats, kModel, true);
TV_MODEL_OPTION_TRAITS(Hats, kHats, kOptionalModel, true);
TV_MODEL_OPTION_TRAITS(Helmet, kHelmets, kOptionalModel, true);
TV_MODEL_OPTION_TRAITS(Eyewear, kEyewear, kOptionalModel, true);
TV_MODEL_OPTION_TRAITS(Arms, kArms, kOptionalModel, true);
TV_MODEL_OPTION_TRAITS(BattingPads, kBattingPads, kModel, true);
TV_MODEL_OPTION_TRAITS(KeepingPads, kKeepingPads, kModel, true);
TV_MODEL_OPTION_TRAITS(BattingGloves, kBattingGloves, kModel, true);
TV_MODEL_OPTION_TRAITS(KeepingGloves, kKeepingGloves, kModel, true);
TV_MODEL_OPTION_TRAITS(Hair, kHair, kHair, false);
TV_MODEL_OPTION_TRAITS(Beard, kBeards, kBeard, false);
TV_MODEL_OPTION_TRAITS(Sweatbands, kSweatbands, kModel, true);
TV_MODEL_OPTION_TRAITS(Hair_Chin, kChinHair, kOptionalByte, false);
TV_MODEL_OPTION_TRAITS(Hair_Tache, kMoustache, kOptionalByte, false);
TV_MODEL_OPTION_TRAITS(Hair_Chops, kSideburns, kOptionalByte, false);
TV_MODEL_OPTION_TRAITS(UmpirePants, kUmpirePants, kPlainByte, false);
TV_MODEL_OPTION_TRAITS(UmpireTop, kUmpireTops, kPlainByte, false);
#undef TV_MODEL_OPTION_TRAITS

// One slider byte (byte / 255 to scripts).
struct CCricketCharacterSliderOption {
    uint8_t first;
};
// The skin options' bit set (compression gear).
struct CCCVCSkinOptions {
    uint8_t first;
};
// The colour classes: one colour byte each, three for the compression gear.
struct CCCSkinTone {
    uint8_t first;
};
struct CCCIrisColour {
    uint8_t first;
};
struct CCCZincColour {
    uint8_t first;
};
struct CCCBodyhairColour {
    uint8_t first;
};
struct CCCCompressionGearColour {
    uint8_t first;
};

// The record a skin-tone view belongs to: skin tones are only viewed in
// records, so its byte sits at a fixed place in one.
inline const CCricketCharacterVisualConfig& recordOfSkinTone(const CCCSkinTone& view)
{
    const uint8_t* byte = &view.first;
    return *reinterpret_cast<const CCricketCharacterVisualConfig*>(
        byte - offsetof(CCricketCharacterVisualConfig, skinOptions) - offsetof(CCricketCharacterSkinOptions, skinTone));
}

PA_LUA_CLASS(CCricketCharacterModelOptionEthnicity, g_CCricketCharacterModelOptionEthnicityClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionShoes, g_CCricketCharacterModelOptionShoesClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionPants, g_CCricketCharacterModelOptionPantsClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionShirt, g_CCricketCharacterModelOptionShirtClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionBats, g_CCricketCharacterModelOptionBatsClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionHats, g_CCricketCharacterModelOptionHatsClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionHelmet, g_CCricketCharacterModelOptionHelmetClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionEyewear, g_CCricketCharacterModelOptionEyewearClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionArms, g_CCricketCharacterModelOptionArmsClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionBattingPads, g_CCricketCharacterModelOptionBattingPadsClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionKeepingPads, g_CCricketCharacterModelOptionKeepingPadsClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionBattingGloves, g_CCricketCharacterModelOptionBattingGlovesClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionKeepingGloves, g_CCricketCharacterModelOptionKeepingGlovesClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionHair, g_CCricketCharacterModelOptionHairClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionBeard, g_CCricketCharacterModelOptionBeardClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionSweatbands, g_CCricketCharacterModelOptionSweatbandsClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionHair_Chin, g_CCricketCharacterModelOptionHair_ChinClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionHair_Tache, g_CCricketCharacterModelOptionHair_TacheClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionHair_Chops, g_CCricketCharacterModelOptionHair_ChopsClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionUmpirePants, g_CCricketCharacterModelOptionUmpirePantsClassInfo);
PA_LUA_CLASS(CCricketCharacterModelOptionUmpireTop, g_CCricketCharacterModelOptionUmpireTopClassInfo);
PA_LUA_CLASS(CCricketCharacterSliderOption, g_CCricketCharacterSliderOptionClassInfo);
PA_LUA_CLASS(CCCVCSkinOptions, g_CCCVCSkinOptionsClassInfo);
PA_LUA_CLASS(CCCSkinTone, g_CCCSkinToneClassInfo);
PA_LUA_CLASS(CCCIrisColour, g_CCCIrisColourClassInfo);
PA_LUA_CLASS(CCCZincColour, g_CCCZincColourClassInfo);
PA_LUA_CLASS(CCCBodyhairColour, g_CCCBodyhairColourClassInfo);
PA_LUA_CLASS(CCCCompressionGearColour, g_CCCCompressionGearColourClassInfo);
PA_LUA_CLASS(CCricketCharacterVisualConfigCommon, g_CCricketCharacterVisualConfigCommonClassInfo);
PA_LUA_CLASS(CCricketCharacterVisualConfigBattingKit, g_CCricketCharacterVisualConfigBattingKitClassInfo);
PA_LUA_CLASS(CCricketCharacterVisualConfigFieldingKit, g_CCricketCharacterVisualConfigFieldingKitClassInfo);
PA_LUA_CLASS(CCricketCharacterVisualConfigBodyShape, g_CCricketCharacterVisualConfigBodyShapeClassInfo);
PA_LUA_CLASS(CCricketCharacterVisualConfigKeeperOptions, g_CCricketCharacterVisualConfigKeeperOptionsClassInfo);
PA_LUA_CLASS(CCricketCharacterVisualConfigBowlerOptions, g_CCricketCharacterVisualConfigBowlerOptionsClassInfo);
PA_LUA_CLASS(CCricketCharacterVisualConfigBatterOptions, g_CCricketCharacterVisualConfigBatterOptionsClassInfo);
PA_LUA_CLASS(CCricketCharacterVisualConfigFielderOptions, g_CCricketCharacterVisualConfigFielderOptionsClassInfo);
PA_LUA_CLASS(CCCVCOverrideOpt, g_CCCVCOverrideOptClassInfo);
PA_LUA_CLASS(CCricketCharacterSkinOptions, g_CCricketCharacterSkinOptionsClassInfo);
PA_LUA_CLASS(CCricketCharacterSponsorshipOption, g_CCricketCharacterSponsorshipOptionClassInfo);
PA_LUA_CLASS(CCCHeadBlendShapes, g_CCCHeadBlendShapesClassInfo);
PA_LUA_CLASS(CCricketCharacterHairPreset, g_CCricketCharacterHairPresetClassInfo);
