#pragma once
// A whole random appearance from the catalogue. The draws run in one fixed
// order, so one generator state, catalogue and unlock mask give one record;
// the mask restricts only the model draws. A template over the generator so
// that tests record the bounds asked for.
#include "game/characters/appearance/CCricketCharacterAssetMap.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "game/characters/appearance/paCharacterOptionRandom.h"

#include <cstdint>
#include <cstring>

// Fields it does not choose (chin, tache, chops, the lens sliders, the
// preset indices, the version) keep their values.
template <class R>
void randomizeCharacterVisualConfig(CCricketCharacterVisualConfig& config, const CCricketCharacterAssetMap& catalogue,
                                    R& random, uint32_t mask)
{
    namespace pr = paCharacterRandom;
    using Map = CCricketCharacterAssetMap;
    const auto& cat = catalogue.modelCategories;
    CCricketCharacterVisualConfigCommon& common = config.common;

    // The colours follow a user ethnicity: a built-in type's colours are
    // drawn as the third group's, while its own index is drawn again.
    common.ethnicity = pr::plainIndex(cat[Map::kEthnicity], random, mask);
    if (common.ethnicity >= CCricketCharacterVisualConfig::kFirstBuiltInEthnicity)
        common.ethnicity = 3;
    const int32_t e = common.ethnicity;
    common.ethnicity = pr::plainIndex(cat[Map::kEthnicity], random, mask);

    common.beard.option = pr::optionalIndex(cat[Map::kBeards], random, mask);
    pr::colours(common.beard.colours, 3, cat[Map::kBeards], random, e);
    pr::hairIndex(common.hair, cat[Map::kHair], random, mask);
    pr::colours(common.hair.colours, 3, cat[Map::kHair], random, e);
    pr::optionalItem(common.hat, cat[Map::kHats], random, mask, e);
    pr::optionalItem(common.helmet, cat[Map::kHelmets], random, mask, e);
    pr::optionalItem(common.armGuards, cat[Map::kArms], random, mask, e);
    pr::plainItem(common.shoes, cat[Map::kShoes], random, mask, e);
    pr::plainItem(common.sweatbands, cat[Map::kSweatbands], random, mask, e);

    // One build for the limbs, trunk and neck, lankiness its mirror.
    CCricketCharacterVisualConfigBodyShape& body = common.bodyShape;
    const uint8_t build = uint8_t(128 + random.nextIntBelow(128));
    for (uint8_t* slider : {&body.upperArms, &body.lowerArms, &body.lowerLegs, &body.upperLegs, &body.chest,
                            &body.shoulders, &body.gut, &body.neckWidth, &body.neckLength})
        *slider = build;
    float lank = 1.0f - float(build) * 0.003921569f;
    lank = lank < 0.0f ? 0.0f : (lank > 1.0f ? 1.0f : lank);
    body.lankiness = characterSliderFromNumber(lank);
    for (uint8_t* slider : {&body.hands, &body.head, &body.foreheadLength, &body.foreheadWidth})
        *slider = uint8_t(77 + random.nextIntBelow(102));

    // Only the weights that have a rule are drawn; the rest are cleared.
    int32_t rules = catalogue.blendShapeRuleTable ? catalogue.blendShapeRuleTable->getCount() : 0;
    rules = rules < CCCHeadBlendShapes::kCount ? rules : CCCHeadBlendShapes::kCount;
    for (int32_t i = 0; i < CCCHeadBlendShapes::kCount; ++i)
        config.headBlendShapes.weights[i] = i < rules ? uint8_t(64 + random.nextIntBelow(128)) : 0;

    CCricketCharacterVisualConfigBattingKit& batting = config.battingKit;
    pr::plainItem(batting.bat, cat[Map::kBats], random, mask, e);
    pr::plainItem(batting.pads, cat[Map::kBattingPads], random, mask, e);
    pr::plainItem(batting.gloves, cat[Map::kBattingGloves], random, mask, e);
    pr::optionalItem(batting.eyewear, cat[Map::kEyewear], random, mask, e);
    CCricketCharacterVisualConfigFieldingKit& fielding = config.fieldingKit;
    pr::plainItem(fielding.pads, cat[Map::kKeepingPads], random, mask, e);
    pr::plainItem(fielding.gloves, cat[Map::kKeepingGloves], random, mask, e);
    pr::optionalItem(fielding.eyewear, cat[Map::kEyewear], random, mask, e);

    config.bowlerOptions.bits = uint8_t(random.nextIntBelow(2));
    config.fielderOptions.bits = uint8_t(random.nextIntBelow(2));
    config.keeperOptions.bits = uint8_t(random.nextIntBelow(2));
    config.batterOptions.bits = 0;

    uint8_t team = 0;
    for (int32_t i = 0; i < 8; ++i)
        team = uint8_t(team | (random.nextIntBelow(2) << i));
    config.useTeamColour.bits = team;
    config.useTeamModel.bits = team;

    // An empty sponsor list gives sponsor 0 without a draw.
    config.sponsorshipOptions.bat = uint8_t(catalogue.batSponsors.randomIndex(random));
    config.sponsorshipOptions.equipment = uint8_t(catalogue.gearSponsors.randomIndex(random));

    CCricketCharacterSkinOptions& skin = config.skinOptions;
    std::memset(static_cast<void*>(&skin), 0, sizeof skin); // every byte 0, not the defaults
    auto count = [&random](uint8_t n) { return n > 0 ? uint8_t(random.nextIntBelow(n)) : uint8_t(0); };
    auto swatchColour = [&random, e](uint8_t& out, const CCricketCharacterColourSwatch& swatch) {
        if (swatch.colourCount() > 0)
            out = pr::colour(swatch, random, true, e);
    };
    skin.eyebrowShape = count(catalogue.eyebrowShapeCount);
    skin.zincPattern = count(catalogue.zincPatternCount);
    swatchColour(skin.irisColour, catalogue.irisSwatch);
    swatchColour(skin.bodyhairColour, catalogue.bodyHairSwatch);
    swatchColour(skin.skinTone, catalogue.skinSwatches[0]);
    swatchColour(skin.zincColour, catalogue.zincSwatch);
    skin.baseVariation = count(catalogue.baseVariationCount);

    // A preset colours hair, beard and brows alike, whatever its ethnicity
    // mask; a catalogue without presets leaves the drawn colours.
    const auto& presets = catalogue.hairPresets.presets;
    if (presets.getCount() > 0) {
        const CCricketCharacterHairPresetEntry& p = presets[random.nextIntBelow(presets.getCount())];
        for (uint8_t* colours : {common.hair.colours, common.beard.colours}) {
            colours[0] = p.root;
            colours[1] = p.mid;
            colours[2] = p.tip;
        }
        skin.bodyhairColour = p.brow;
    }
}
