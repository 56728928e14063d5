#pragma once
// The random choices of one appearance option, shared by the option views,
// the whole-record randomisation and the uniform's: the item of a category
// stored in the option's shape, the item's variant and the materials'
// colours. Templates over the generator, one draw per number, so tests can
// record the bounds asked for.
#include "game/characters/appearance/CCricketCharacterColourSwatch.h"
#include "game/characters/appearance/CCricketCharacterModelSlotMap.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"

#include <cstdint>

namespace paCharacterRandom
{

// Ethnicities from here on select no ethnicity-specific colour.
inline constexpr int32_t kNoEthnicity = 255;

// One colour of a swatch (its ethnicity colours first, then its range).
template <class R>
uint8_t colour(const CCricketCharacterColourSwatch& swatch, R& random, bool restricted, int32_t ethnicity)
{
    return uint8_t(swatch.randomColourIndex(random, ethnicity, restricted));
}

// `count` material colours from the category's swatches: material k takes
// swatch min(k, last); without swatches every colour is 0, and a swatch
// without colours leaves its material.
template <class R>
void colours(uint8_t* out, int32_t count, const CCricketCharacterModelSlotMap& map, R& random, int32_t ethnicity)
{
    for (int32_t k = 0; k < count; ++k) {
        if (map.swatchCount <= 0) {
            out[k] = 0;
            continue;
        }
        const int32_t last = (map.swatchCount < count ? map.swatchCount : count) - 1;
        const CCricketCharacterColourSwatch& swatch = map.colourSwatches[k < last ? k : last];
        if (swatch.colourCount() > 0)
            out[k] = colour(swatch, random, true, ethnicity);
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

// A plain index: the item, worn or not.
template <class R> uint8_t plainIndex(const CCricketCharacterModelSlotMap& map, R& random, uint32_t mask)
{
    return uint8_t(map.randomItem(random, mask).index);
}

// An optional index: none (255) when the draw chose none.
template <class R> uint8_t optionalIndex(const CCricketCharacterModelSlotMap& map, R& random, uint32_t mask)
{
    const CSlotMapPick pick = map.randomItem(random, mask);
    return pick.present ? uint8_t(pick.index) : kCharacterOptionNone;
}

// A hair index: the item plus 1, or 0 for none.
template <class R>
void hairIndex(CCricketCharacterHairOption& hair, const CCricketCharacterModelSlotMap& map, R& random, uint32_t mask)
{
    const CSlotMapPick pick = map.randomItem(random, mask);
    hair.setEntry(pick.present ? pick.index : CCricketCharacterHairOption::kNone);
}

// A kit item every player wears, and its variant.
template <class R>
void plainModel(uint8_t& option, uint8_t& variantOut, const CCricketCharacterModelSlotMap& map, R& random,
                uint32_t mask)
{
    option = plainIndex(map, random, mask);
    variant(variantOut, map, option, random);
}

// A kit item that may be none; a variant only for a worn one.
template <class R>
void optionalModel(uint8_t& option, uint8_t& variantOut, const CCricketCharacterModelSlotMap& map, R& random,
                   uint32_t mask)
{
    option = optionalIndex(map, random, mask);
    if (option != kCharacterOptionNone)
        variant(variantOut, map, option, random);
}

// The whole kit item: model, variant, then four colours (drawn for a hat of
// none too).
template <class R>
void plainItem(CCricketCharacterModelOption& option, const CCricketCharacterModelSlotMap& map, R& random,
               uint32_t mask, int32_t ethnicity)
{
    plainModel(option.option, option.variant, map, random, mask);
    colours(option.colours, 4, map, random, ethnicity);
}
template <class R>
void optionalItem(CCricketCharacterModelOption& option, const CCricketCharacterModelSlotMap& map, R& random,
                  uint32_t mask, int32_t ethnicity)
{
    optionalModel(option.option, option.variant, map, random, mask);
    colours(option.colours, 4, map, random, ethnicity);
}

} // namespace paCharacterRandom
