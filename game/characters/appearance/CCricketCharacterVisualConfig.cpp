/*
 * Binds the character appearance record to Lua and converts its slider bytes to and from numbers.
 * Most script objects here are typed views of bytes inside a record, so a write through one
 * changes the record itself. Templates take the view's tag type and pick at compile time, from its
 * shape and traits, where the option, variant and colour bytes lie and which methods scripts see.
 * Random draws take the catalogue or one of its swatches, and write their result into the viewed
 * bytes. Objects handed out from the catalogue are plain pointers that keep the catalogue alive.
 * The registration function at the end runs the registrations it depends on, then binds the parts,
 * then the whole record.
 */
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigRandom.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigViews.h"
#include "game/characters/appearance/CCricketCharacterModelVariantOption.h"
#include "game/characters/appearance/CCricketPlayerExtraConfig.h"
#include "game/characters/appearance/paCharacterOptionRandom.h"

#include <atomic>
#include <cmath>
#include <type_traits>

namespace {
// Set by editor tools; read wherever a record's editability is asked.
std::atomic<bool> s_builtInTypesEditable{false};
} // namespace

// Spreads the byte evenly over 0 to 1: 0 gives 0.0, 51 gives 0.2 and 255 gives 1.0.
double characterSliderToNumber(uint8_t stored) { return static_cast<double>(stored) / 255.0; }

// Rounds to the nearest byte by adding one half and cutting the fraction: 0.5 gives 127.5 + 0.5 =
// 128. A byte turned into a number by characterSliderToNumber comes back as the same byte.
uint8_t characterSliderFromNumber(double value)
{
    const double scaled = std::trunc(value * 255.0 + 0.5);
    // Written as a negated comparison so that NaN, which fails each comparison, ends up as 0
    // together with the values at or below zero.
    if (!(scaled > 0.0)) {
        return 0;
    }
    // The upper limit is tested before the cast because converting a double that does not fit the
    // byte is undefined. A value of 1.2 scales to 306 and is stored as 255.
    return scaled >= 255.0 ? 255 : static_cast<uint8_t>(scaled);
}

bool CCricketCharacterVisualConfig::areBuiltInTypesEditable()
{
    // Relaxed order is enough because the flag stands alone: no other data is published through
    // it.
    return s_builtInTypesEditable.load(std::memory_order_relaxed);
}

// Changes one setting shared by the whole process, not a property of a record.
void CCricketCharacterVisualConfig::setBuiltInTypesEditable(bool editable)
{
    s_builtInTypesEditable.store(editable, std::memory_order_relaxed);
}

namespace
{
using Config = CCricketCharacterVisualConfig;
using AssetMap = CCricketCharacterAssetMap;
using Swatch = CCricketCharacterColourSwatch;
using Shape = CModelOptionShape;
namespace pr = paCharacterRandom;

// The mask crosses as a signed number: EVERYTHING_UNLOCKED is -1.
void configRandomize(Config& config, const AssetMap& catalogue, Random& random, int32_t mask)
{
    randomizeCharacterVisualConfig(config, catalogue, random, uint32_t(mask));
}

// Something of the catalogue (argument 2) pushed as a view that keeps the
// catalogue alive, not the record asking.
paLuaPushed pushCatalogueObject(lua_State* L, const void* object, const paLuaClassInfo* info)
{
    // The userdata holds only the address of something inside the catalogue, so the next line must
    // tie it to its owner.
    newPointerUserdata(L, object, info, 0);
    // Argument 1 is the object the method was called on. A function that uses this helper must
    // therefore take the catalogue as its first script argument, or the wrong object is kept
    // alive.
    luaKeepOwnerAlive(L, 2);
    return {1};
}

// A material number a script gives, checked against the class's count.
int32_t checkedMaterial(lua_State* L, paLuaIndex m, int32_t count)
{
    // The result can index the colour bytes directly. For a count of 3, a script's 3 arrives as 2
    // and passes, while 4 arrives as 3 and raises; the message adds 1 to give back the script's
    // number.
    if (m.value < 0 || m.value >= count)
        luaL_error(L, "material %d is outside 1 to %d", int(m.value + 1), int(count));
    return m.value;
}

// ---- model options ----------------------------------------------------------------

template <class Tag> constexpr Shape kShapeOf = CModelOptionTraits<Tag>::kShape;
// The shapes that store colour bytes next to the option. It decides whether the material methods
// are bound and whether randomize draws colours.
template <class Tag> constexpr bool kWithMaterials = kShapeOf<Tag> == Shape::kModel ||
                                                     kShapeOf<Tag> == Shape::kOptionalModel ||
                                                     kShapeOf<Tag> == Shape::kBeard || kShapeOf<Tag> == Shape::kHair;
// Beard and hair hold three colours and the other coloured shapes four. The 0 belongs to shapes
// without colour bytes, for which the material methods are not bound.
template <class Tag> constexpr int32_t kMaterialsOf =
    kShapeOf<Tag> == Shape::kBeard || kShapeOf<Tag> == Shape::kHair ? 3 : (kWithMaterials<Tag> ? 4 : 0);
// The shapes whose option byte may hold kCharacterOptionNone. Hair can be none as well but is left
// out, because it stores that as 0 in a wider field and is handled in branches of its own.
template <class Tag>
constexpr bool kOptional = kShapeOf<Tag> == Shape::kOptionalByte || kShapeOf<Tag> == Shape::kOptionalModel ||
                           kShapeOf<Tag> == Shape::kBeard;

// Every shape but the hair keeps its option in its first byte, the variant
// (when it has one) in its second.
template <class Tag> uint8_t& optionByte(Tag& view) { return view.first; }
// Meaningful only for kinds that have a variant; registerModelOption leaves the variant members
// off the others, whose second byte may serve another purpose.
template <class Tag> uint8_t& variantByte(Tag& view) { return viewedBytes(view)[1]; }
// The colours sit in a different struct for beard, hair and the remaining shapes, so the view is
// read as the struct of its shape. The last branch also takes shapes without colours, so callers
// must keep to tags with kWithMaterials.
template <class Tag> uint8_t* materialBytes(Tag& view)
{
    if constexpr (kShapeOf<Tag> == Shape::kBeard)
        return viewedField<CCricketCharacterBeardOption>(view).colours;
    else if constexpr (kShapeOf<Tag> == Shape::kHair)
        return viewedField<CCricketCharacterHairOption>(view).colours;
    else
        return viewedField<CCricketCharacterModelOption>(view).colours;
}
// The category is fixed by the tag's traits at compile time. The result refers into the catalogue
// and lives no longer than it.
template <class Tag> const CCricketCharacterModelSlotMap& categoryOf(const AssetMap& catalogue)
{
    return catalogue.modelCategories[CModelOptionTraits<Tag>::kCategory];
}
// The catalogue item the option holds; -1 for none.
template <class Tag> int32_t chosenItem(Tag& view)
{
    if constexpr (kShapeOf<Tag> == Shape::kHair)
        return viewedField<CCricketCharacterHairOption>(view).entry();
    else if constexpr (kOptional<Tag>)
        return optionByte(view) == kCharacterOptionNone ? -1 : optionByte(view);
    else
        return optionByte(view);
}

// Plain kinds have no value for none, so for them the optional is filled in each case; the others
// answer empty when nothing is chosen.
template <class Tag> paLuaOptional<paLuaIndex> optionOf(Tag& view)
{
    const int32_t item = chosenItem(view);
    if (item < 0)
        return {};
    return {{item}, true};
}
// A written index keeps its low bits; nil (optional shapes only) is none.
template <class Tag> void setOption(Tag& view, paLuaOptional<paLuaIndex> value)
{
    // Hair stores the index plus one in 16 bits and keeps 0 for none. A script's 5 arrives as 4
    // and is stored as 5, and nil is stored as 0.
    if constexpr (kShapeOf<Tag> == Shape::kHair) {
        viewedField<CCricketCharacterHairOption>(view).setStoredValue(
            value.present ? uint16_t((value.value.value + 1) & 0xffff) : 0);
    } else {
        // Only the low eight bits are kept, with no error: a script's 257 arrives as 256 and is
        // stored as 0.
        optionByte(view) = value.present ? uint8_t(value.value.value & 0xff) : kCharacterOptionNone;
    }
}
// Takes a plain index instead of an optional one, because these kinds have no way to store a
// missing model.
template <class Tag> void setPlainOption(Tag& view, paLuaIndex value)
{
    optionByte(view) = uint8_t(value.value & 0xff);
}
template <class Tag> paLuaIndex variantOf(Tag& view) { return {variantByte(view)}; }
// Wraps to a byte and does not compare the value with the number of variants the chosen item has.
template <class Tag> void setVariant(Tag& view, paLuaIndex value) { variantByte(view) = uint8_t(value.value & 0xff); }

// The view serves only to select the tag; the answer is the same for each record that uses this
// catalogue.
template <class Tag> paLuaPushed optionMap(Tag&, lua_State* L, const AssetMap& catalogue)
{
    return pushCatalogueObject(L, &categoryOf<Tag>(catalogue), &g_CCricketCharacterModelSlotMapClassInfo);
}

// The model and, for kinds with one, the variant of the drawn item.
template <class Tag> void drawModel(Tag& view, const AssetMap& catalogue, Random& random, uint32_t mask)
{
    const CCricketCharacterModelSlotMap& map = categoryOf<Tag>(catalogue);
    // Hair is passed as a whole field because its index is wider than the byte that the other
    // branches write.
    if constexpr (kShapeOf<Tag> == Shape::kHair) {
        // The hair draw writes its field itself, so nothing is assigned here.
        pr::hairIndex(viewedField<CCricketCharacterHairOption>(view), map, random, mask);
    } else if constexpr (kOptional<Tag>) {
        // The option and variant bytes go to one call because the range of the variant depends on
        // the item just drawn.
        if constexpr (CModelOptionTraits<Tag>::kHasVariant)
            pr::optionalModel(optionByte(view), variantByte(view), map, random, mask);
        else
            optionByte(view) = pr::optionalIndex(map, random, mask);
    } else {
        // Plain kinds use separate draw functions, since their byte has no way to say that nothing
        // is worn.
        if constexpr (CModelOptionTraits<Tag>::kHasVariant)
            pr::plainModel(optionByte(view), variantByte(view), map, random, mask);
        else
            optionByte(view) = pr::plainIndex(map, random, mask);
    }
}
// The ethnicity is part of the call even where the draw ignores it.
template <class Tag>
void optionRandomizeModel(Tag& view, const AssetMap& catalogue, Random& random, int32_t mask, paLuaIndex)
{
    // Leaves the colour bytes as they are; optionRandomize is the call that draws them too.
    drawModel(view, catalogue, random, uint32_t(mask));
}
// Draws the model first and the colours after it from the same generator, so changing the order
// changes the look that a given seed produces.
template <class Tag>
void optionRandomize(Tag& view, const AssetMap& catalogue, Random& random, int32_t mask, paLuaIndex ethnicity)
{
    drawModel(view, catalogue, random, uint32_t(mask));
    // The ethnicity matters from here on: it is handed to the colour draw but not to the model
    // draw.
    if constexpr (kWithMaterials<Tag>)
        pr::colours(materialBytes(view), kMaterialsOf<Tag>, categoryOf<Tag>(catalogue), random, ethnicity.value);
}
template <class Tag>
void optionRandomizeVariant(Tag& view, const CCricketCharacterModelVariationMap& map, Random& random, int32_t,
                            paLuaIndex)
{
    // A count of 4 gives 0 to 3. A count of 0 stores 0 and takes nothing from the generator, the
    // same rule as in CCricketCharacterModelVariantOption.
    variantByte(view) = map.variationCount > 0 ? uint8_t(random.nextIntBelow(map.variationCount)) : 0;
}

// The number depends on the tag alone, but a script property needs a function that takes the view.
template <class Tag> int32_t optionMaterialCount(Tag&) { return kMaterialsOf<Tag>; }
template <class Tag> paLuaIndex optionMaterial(Tag& view, lua_State* L, paLuaIndex m)
{
    // The byte is an index into the material's swatch, not a colour, and it reaches the script
    // 1-based.
    return {materialBytes(view)[checkedMaterial(L, m, kMaterialsOf<Tag>)]};
}
template <class Tag> void setOptionMaterial(Tag& view, lua_State* L, paLuaIndex m, paLuaIndex colour)
{
    // The material number is checked, while the colour is only cut to a byte: a script's 300
    // arrives as 299 and is stored as 43. The swatch is not at hand here to compare with.
    materialBytes(view)[checkedMaterial(L, m, kMaterialsOf<Tag>)] = uint8_t(colour.value & 0xff);
}
template <class Tag> bool optionColoursFixed(Tag& view, const AssetMap& catalogue)
{
    const int32_t item = chosenItem(view);
    // With nothing chosen there is no item to ask about, so the answer is false.
    return item >= 0 && categoryOf<Tag>(catalogue).isFixedColours(item);
}
// A category without swatches has none to give: a script's error.
template <class Tag> paLuaPushed optionMaterialSwatch(Tag&, lua_State* L, const AssetMap& catalogue, paLuaIndex m)
{
    const CCricketCharacterModelSlotMap& map = categoryOf<Tag>(catalogue);
    if (map.swatchCount <= 0)
        luaL_error(L, "the category \"%s\" has no colour swatch", map.getBasePath());
    // Clamps where checkedMaterial would raise, because a kind can have four colour bytes while
    // its category has three swatches. With three, a script's 4 arrives as 3 and gets the last
    // one, index 2.
    const int32_t k = m.value < 0 ? 0 : (m.value < map.swatchCount ? m.value : map.swatchCount - 1);
    return pushCatalogueObject(L, &map.colourSwatches[k], &g_CCricketCharacterColourSwatchClassInfo);
}
// Redraws one colour and leaves the others. The script supplies the swatch, so this works without
// the catalogue.
template <class Tag>
void optionRandomizeIndexedColour(Tag& view, lua_State* L, const Swatch& swatch, paLuaIndex m, Random& random,
                                  int32_t, bool restricted, paLuaIndex ethnicity)
{
    materialBytes(view)[checkedMaterial(L, m, kMaterialsOf<Tag>)] =
        pr::colour(swatch, random, restricted, ethnicity.value);
}

// Binds one option kind under the given name. The branches are settled at compile time, so a
// member that a shape lacks is not bound at all and its template is not instantiated for that tag.
template <class Tag> void registerModelOption(paLuaTableScope& scope, const char* name)
{
    auto c = luaBeginClass<Tag>(scope, name);

    // The getter is shared, but these kinds get the setter that accepts nil for none.
    if constexpr (kOptional<Tag> || kShapeOf<Tag> == Shape::kHair)
        c.property("option", &optionOf<Tag>, &setOption<Tag>);
    else
        c.property("option", &optionOf<Tag>, &setPlainOption<Tag>);
    c.method("getOptionMap", &optionMap<Tag>).method("randomizeModel", &optionRandomizeModel<Tag>);
    if constexpr (CModelOptionTraits<Tag>::kHasVariant)
        c.property("variant", &variantOf<Tag>, &setVariant<Tag>);
    // A plain byte has nothing to draw but its model, so randomizeModel is enough. Shapes such as
    // kOptionalByte do get this method, though without colours it draws the same as
    // randomizeModel.
    if constexpr (kShapeOf<Tag> != Shape::kPlainByte)
        c.method("randomize", &optionRandomize<Tag>);
    // Goes by shape and not by kHasVariant, so an optional kind with a variant gets the property
    // above but not this method.
    if constexpr (kShapeOf<Tag> == Shape::kModel || kShapeOf<Tag> == Shape::kUniformItem)
        c.method("randomizeVariant", &optionRandomizeVariant<Tag>);
    // Keeps materialBytes from being used on a shape that has no colour bytes.
    if constexpr (kWithMaterials<Tag>)
        c.method("getMaterial", &optionMaterial<Tag>)
            .method("setMaterial", &setOptionMaterial<Tag>)
            .property("materialCount", &optionMaterialCount<Tag>)
            .method("isColoursFixed", &optionColoursFixed<Tag>)
            .method("getMaterialSwatch", &optionMaterialSwatch<Tag>)
            .method("randomizeIndexedColour", &optionRandomizeIndexedColour<Tag>);
}

// ---- colours ----------------------------------------------------------------------

template <class Tag> constexpr int32_t kColourCount = std::is_same_v<Tag, CCCCompressionGearColour> ? 3 : 1;

// Finds the catalogue swatch a colour byte refers to. For four of the five tags the type alone or
// the record decides, and m matters just for the compression gear. The reference points into the
// catalogue, so pushCatalogueObject can hand it out.
template <class Tag> const Swatch& colourSwatch(lua_State* L, Tag& view, const AssetMap& catalogue, int32_t m)
{
    if constexpr (std::is_same_v<Tag, CCCSkinTone>) {
        // The view covers the skin tone byte alone, so the ethnicity is fetched by going back to
        // the record around it. A skin tone view must therefore lie inside a complete record.
        const int32_t group = recordOfSkinTone(view).common.ethnicity;
        // The ethnicity is 0-based in the record; the message adds 1 to match what scripts see.
        if (group >= AssetMap::kSkinGroupCount)
            luaL_error(L, "ethnicity %d has no skin swatch", group + 1);
        return catalogue.skinSwatches[group];
    } else if constexpr (std::is_same_v<Tag, CCCIrisColour>) {
        return catalogue.irisSwatch;
    } else if constexpr (std::is_same_v<Tag, CCCZincColour>) {
        return catalogue.zincSwatch;
    } else if constexpr (std::is_same_v<Tag, CCCBodyhairColour>) {
        return catalogue.bodyHairSwatch;
    } else {
        // Three materials share two swatches: the first uses the primary one, the second and third
        // the secondary one. The number is not checked, so others also get the secondary swatch.
        return m == 0 ? catalogue.compressionGearPrimarySwatch : catalogue.compressionGearSecondarySwatch;
    }
}
template <class Tag> paLuaPushed colourMaterialSwatch(Tag& view, lua_State* L, const AssetMap& catalogue, paLuaIndex m)
{
    const Swatch& swatch = colourSwatch(L, view, catalogue, m.value);
    return pushCatalogueObject(L, &swatch, &g_CCricketCharacterColourSwatchClassInfo);
}
template <class Tag> paLuaIndex colourMaterial(Tag& view, lua_State* L, paLuaIndex m)
{
    // A colour view is nothing but colour bytes, so the material number is the byte's offset.
    return {viewedBytes(view)[checkedMaterial(L, m, kColourCount<Tag>)]};
}
template <class Tag> void setColourMaterial(Tag& view, lua_State* L, paLuaIndex m, paLuaIndex colour)
{
    // Stores the low eight bits of the 0-based colour, as setOptionMaterial does.
    viewedBytes(view)[checkedMaterial(L, m, kColourCount<Tag>)] = uint8_t(colour.value & 0xff);
}
template <class Tag> int32_t colourMaterialCount(Tag&) { return kColourCount<Tag>; }
// The compression gear draws its three colours from the one swatch given.
template <class Tag>
void colourRandomize(Tag& view, const Swatch& swatch, Random& random, int32_t, bool restricted, paLuaIndex ethnicity)
{
    // An empty swatch has nothing to choose from, so the colours stay as they were and the
    // generator is not used.
    if (swatch.colourCount() == 0)
        return;
    // Each byte gets a draw of its own, so the three gear colours may differ.
    for (int32_t k = 0; k < kColourCount<Tag>; ++k)
        viewedBytes(view)[k] = pr::colour(swatch, random, restricted, ethnicity.value);
}
// Redraws one byte, which for tags other than the compression gear is the whole view and leaves 1
// as the sole valid material number.
template <class Tag>
void colourRandomizeIndexed(Tag& view, lua_State* L, const Swatch& swatch, paLuaIndex m, Random& random, int32_t,
                            bool restricted, paLuaIndex ethnicity)
{
    viewedBytes(view)[checkedMaterial(L, m, kColourCount<Tag>)] = pr::colour(swatch, random, restricted, ethnicity.value);
}
// The five colour types share this one set of methods; they differ in their number of bytes and in
// how colourSwatch finds the swatch.
template <class Tag> void registerColour(paLuaTableScope& scope, const char* name)
{
    luaBeginClass<Tag>(scope, name)
        .method("getMaterialSwatch", &colourMaterialSwatch<Tag>)
        .method("getMaterial", &colourMaterial<Tag>)
        .method("setMaterial", &setColourMaterial<Tag>)
        .property("materialCount", &colourMaterialCount<Tag>)
        .method("randomizeColour", &colourRandomize<Tag>)
        .method("randomizeIndexedColour", &colourRandomizeIndexed<Tag>);
}

// ---- sliders, head weights, presets -------------------------------------------------

using Slider = CCricketCharacterSliderOption;
double sliderValue(Slider& slider) { return characterSliderToNumber(slider.first); }
// Numbers outside 0 to 1 are stored as the nearest end, without an error.
void setSliderValue(Slider& slider, double value) { slider.first = characterSliderFromNumber(value); }
// Turns the limits into bytes before drawing, so the result is one of the steps a slider can
// store. Limits 0.2 and 0.4 become 51 and 102.
void sliderRandomizeMinMax(Slider& slider, lua_State* L, const AssetMap&, Random& random, int32_t, double lowest,
                           double highest)
{
    const int32_t lo = characterSliderFromNumber(lowest);
    const int32_t hi = characterSliderFromNumber(highest);
    // Compares the rounded bytes, so limits that differ by less than a step may pass in the wrong
    // order. When both round to the same byte, that byte is the result.
    if (lo > hi)
        luaL_error(L, "the lowest value %f is above the highest %f", lowest, highest);
    // The 1 makes the highest value reachable: for 51 and 102 the draw is below 52, giving 51 to
    // 102. It also keeps the bound above zero when the limits are equal.
    slider.first = uint8_t(lo + random.nextIntBelow(hi - lo + 1));
}

// Answers a slider view of the weight's own byte, so setting its value changes the head shape in
// the record.
paLuaView<Slider> morphByIndex(CCCHeadBlendShapes& weights, lua_State* L, paLuaIndex i)
{
    if (i.value < 0 || i.value >= CCCHeadBlendShapes::kCount)
        luaL_error(L, "morph %d is outside 1 to %d", int(i.value + 1), int(CCCHeadBlendShapes::kCount));
    return {viewOf<Slider>(weights.weights[i.value])};
}
// Names are interned, so the first rule of the same record is the one.
paLuaOptional<paLuaView<Slider>> morphByName(CCCHeadBlendShapes& weights, paString name,
                                             const CBlendShapeRuleTable& rules)
{
    // Rules and weights are paired by position, rule i with weight i, so the search stops at the
    // shorter of the two.
    const int32_t n = rules.getCount() < CCCHeadBlendShapes::kCount ? rules.getCount() : CCCHeadBlendShapes::kCount;
    for (int32_t i = 0; i < n; ++i)
        if (rules.getRule(i).name == name)
            return {{viewOf<Slider>(weights.weights[i])}, true};
    // An unknown name gives an empty optional, whereas morphByIndex raises for a bad number.
    return {};
}

using Preset = CCricketCharacterHairPreset;
// A preset of none reads as the first.
paLuaIndex presetOf(Preset& preset) { return {preset.index == kCharacterOptionNone ? 0 : preset.index}; }
// Keeps the low eight bits and does not look at how many presets the catalogue has; presetEntry
// deals with an index that is too large.
void setPreset(Preset& preset, paLuaIndex i) { preset.index = uint8_t(i.value & 0xff); }
const CCricketCharacterHairPresetEntry& presetEntry(lua_State* L, const AssetMap& catalogue, uint8_t index)
{
    const auto& presets = catalogue.hairPresets.presets;
    // Must come before the lookup, as a remainder by zero is undefined.
    if (presets.getCount() == 0)
        luaL_error(L, "the catalogue has no hair presets");
    // Wraps an index beyond the catalogue's presets: with 10 of them, a stored 13 reads entry 3.
    return presets[index % presets.getCount()];
}
paLuaIndex presetValue(Preset& preset, lua_State* L, const AssetMap& catalogue, paLuaIndex component)
{
    const CCricketCharacterHairPresetEntry& p = presetEntry(L, catalogue, preset.index);
    // A script's 1, 2 and 3 select root, mid and tip; other numbers give the brow without an
    // error.
    switch (component.value) {
    case 0: return {p.root};
    case 1: return {p.mid};
    case 2: return {p.tip};
    default: return {p.brow};
    }
}
paLuaPushed presetSwatch(Preset&, lua_State* L, const AssetMap& catalogue)
{
    return pushCatalogueObject(L, &catalogue.hairPresets.baseColours, &g_CCricketCharacterColourSwatchClassInfo);
}
// Among the presets that suit the ethnicity when any does, else among all.
void presetRandomize(Preset& preset, lua_State* L, const AssetMap& catalogue, Random& random, int32_t,
                     paLuaIndex ethnicity)
{
    const auto& presets = catalogue.hairPresets.presets;
    // The draw further down needs a bound above zero, so an empty list is refused first.
    if (presets.getCount() == 0)
        luaL_error(L, "the catalogue has no hair presets");
    const int32_t e = ethnicity.value;
    // Bit e of the mask marks ethnicity e, so a mask of 00000101 suits 0 and 2. The range test
    // keeps the shift within the mask's eight bits; an ethnicity outside it suits no preset and
    // leads to the draw among them all.
    auto suits = [e](const CCricketCharacterHairPresetEntry& p) {
        return e >= 0 && e < 8 && ((p.ethnicityMask >> e) & 1) != 0;
    };
    // Counting the matches first allows one draw to settle the choice without building a list of
    // them.
    int32_t matching = 0;
    for (const CCricketCharacterHairPresetEntry& p : presets)
        matching += suits(p) ? 1 : 0;
    if (matching == 0) {
        preset.index = uint8_t(random.nextIntBelow(presets.getCount()));
        return;
    }
    // The draw is a position among the matching presets, not an index into the whole list.
    int32_t d = random.nextIntBelow(matching);
    // Counts d down over the matches until it is 0. With matches at 1, 4 and 6 and d = 2, entries
    // 1 and 4 use it up and 6 is stored. The test of suits comes first, so presets that do not
    // match leave d alone.
    for (int32_t i = 0; i < presets.getCount(); ++i)
        if (suits(presets[i]) && d-- == 0) {
            preset.index = uint8_t(i);
            return;
        }
}

// ---- parts of the record -------------------------------------------------------------

template <class Tag, auto M, class C> paLuaView<Tag> partView(C& part) { return {viewOf<Tag>(part.*M)}; }

using Common = CCricketCharacterVisualConfigCommon;
using BattingKit = CCricketCharacterVisualConfigBattingKit;
using FieldingKit = CCricketCharacterVisualConfigFieldingKit;
using Body = CCricketCharacterVisualConfigBodyShape;
using Skin = CCricketCharacterSkinOptions;
using Override = CCCVCOverrideOpt;
using Keeper = CCricketCharacterVisualConfigKeeperOptions;
using Sponsorship = CCricketCharacterSponsorshipOption;
using Variant = CCricketCharacterModelVariantOption;

paLuaPushed batSponsorMap(Sponsorship&, lua_State* L, const AssetMap& catalogue)
{
    return pushCatalogueObject(L, &catalogue.batSponsors, &g_paCricketCharacterSponsorMapClassInfo);
}
paLuaPushed gearSponsorMap(Sponsorship&, lua_State* L, const AssetMap& catalogue)
{
    return pushCatalogueObject(L, &catalogue.gearSponsors, &g_paCricketCharacterSponsorMapClassInfo);
}
// Wraps a bare count of the catalogue in the type that randomizeVariant takes, so a script can
// draw a skin choice just like a model variant. The result is a copy and needs no owner kept
// alive.
template <uint8_t AssetMap::*Count> CCricketCharacterModelVariationMap countMap(Skin&, const AssetMap& catalogue)
{
    return {catalogue.*Count};
}

} // namespace

PA_LUA_REGISTRATION(luaRegisterCCricketCharacterVisualConfig, g_CCricketCharacterVisualConfigRegistration);
// One class record for each script type bound below. A new option or colour type needs its own
// here as well as a line in the registration function.
paLuaClassInfo g_CCricketCharacterVisualConfigClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionEthnicityClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionShoesClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionPantsClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionShirtClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionBatsClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionHatsClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionHelmetClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionEyewearClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionArmsClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionBattingPadsClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionKeepingPadsClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionBattingGlovesClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionKeepingGlovesClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionHairClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionBeardClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionSweatbandsClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionHair_ChinClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionHair_TacheClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionHair_ChopsClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionUmpirePantsClassInfo;
paLuaClassInfo g_CCricketCharacterModelOptionUmpireTopClassInfo;
paLuaClassInfo g_CCricketCharacterSliderOptionClassInfo;
paLuaClassInfo g_CCCVCSkinOptionsClassInfo;
paLuaClassInfo g_CCCSkinToneClassInfo;
paLuaClassInfo g_CCCIrisColourClassInfo;
paLuaClassInfo g_CCCZincColourClassInfo;
paLuaClassInfo g_CCCBodyhairColourClassInfo;
paLuaClassInfo g_CCCCompressionGearColourClassInfo;
paLuaClassInfo g_CCricketCharacterVisualConfigCommonClassInfo;
paLuaClassInfo g_CCricketCharacterVisualConfigBattingKitClassInfo;
paLuaClassInfo g_CCricketCharacterVisualConfigFieldingKitClassInfo;
paLuaClassInfo g_CCricketCharacterVisualConfigBodyShapeClassInfo;
paLuaClassInfo g_CCricketCharacterVisualConfigKeeperOptionsClassInfo;
paLuaClassInfo g_CCricketCharacterVisualConfigBowlerOptionsClassInfo;
paLuaClassInfo g_CCricketCharacterVisualConfigBatterOptionsClassInfo;
paLuaClassInfo g_CCricketCharacterVisualConfigFielderOptionsClassInfo;
paLuaClassInfo g_CCCVCOverrideOptClassInfo;
paLuaClassInfo g_CCricketCharacterSkinOptionsClassInfo;
paLuaClassInfo g_CCricketCharacterSponsorshipOptionClassInfo;
paLuaClassInfo g_CCCHeadBlendShapesClassInfo;
paLuaClassInfo g_CCricketCharacterHairPresetClassInfo;

// The whole family, in the order scripts have always found it.
void luaRegisterCCricketCharacterVisualConfig(paLuaTableScope& scope)
{
    // What its members hand back and take.
    luaRunClassRegistration(scope, g_CCricketCharacterAssetMapRegistration);
    // getOptionMap hands out slot maps and the getMaterialSwatch methods hand out swatches, so
    // both classes are registered before the members that return them.
    luaRunClassRegistration(scope, g_CCricketCharacterModelSlotMapRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterColourSwatchRegistration);
    // getSliderOption takes a rule table as its argument.
    luaRunClassRegistration(scope, g_CBlendShapeRuleTableRegistration);
    // Used by the sponsorship option, which returns these maps, and by the variant option, which
    // takes one for its sponsor calls.
    luaRunClassRegistration(scope, g_paCricketCharacterSponsorMapRegistration);
    // The type behind members such as dimplesType and bat, which are bound with partView below.
    luaRunClassRegistration(scope, g_CCricketCharacterModelVariantOptionRegistration);
    luaRegisterCCricketPlayerExtraConfig(scope);
    // Eight switches, one for each kind of gear, stored as bits of a single member.
    luaBeginClass<Override>(scope, "CCCVCOverrideOpt")
        .flagBit<&Override::bits, Override::kHat>("hat")
        .flagBit<&Override::bits, Override::kHelmet>("helmet")
        .flagBit<&Override::bits, Override::kBattingGloves>("battingGloves")
        .flagBit<&Override::bits, Override::kBattingPads>("battingPads")
        .flagBit<&Override::bits, Override::kKeepingGloves>("keepingGloves")
        .flagBit<&Override::bits, Override::kKeepingPads>("keepingPads")
        .flagBit<&Override::bits, Override::kArmGuards>("armGuards")
        .flagBit<&Override::bits, Override::kShoes>("shoes");
    // These properties have no setter of their own: a script reads the member as a view and writes
    // through that, so assigning 0.5 to the value of cheeks stores 128 in the record. Members
    // bound as Variant hold a 0-based choice, and the get...Map methods beside them give the
    // number of choices.
    luaBeginClass<Skin>(scope, "CCricketCharacterSkinOptions")
        .property("age", &partView<Slider, &Skin::age, Skin>)
        .property("cheeks", &partView<Slider, &Skin::cheeks, Skin>)
        .property("chin", &partView<Slider, &Skin::chin, Skin>)
        .property("crowsfeet", &partView<Slider, &Skin::crowsfeet, Skin>)
        .property("dimples", &partView<Slider, &Skin::dimples, Skin>)
        .property("dimplesType", &partView<Variant, &Skin::dimplesType, Skin>)
        .property("forehead", &partView<Slider, &Skin::forehead, Skin>)
        .property("frown", &partView<Slider, &Skin::frown, Skin>)
        .property("nasolabial", &partView<Slider, &Skin::nasolabial, Skin>)
        .property("orbicularis", &partView<Slider, &Skin::orbicularis, Skin>)
        .property("periorbital", &partView<Slider, &Skin::periorbital, Skin>)
        .property("periorbitalType", &partView<Variant, &Skin::periorbitalType, Skin>)
        .property("philtrum", &partView<Slider, &Skin::philtrum, Skin>)
        .property("freckles", &partView<Slider, &Skin::freckles, Skin>)
        .property("ruddy", &partView<Slider, &Skin::ruddy, Skin>)
        .property("bristles", &partView<Slider, &Skin::bristles, Skin>)
        .property("pimples", &partView<Slider, &Skin::pimples, Skin>)
        .property("pitts", &partView<Slider, &Skin::pitts, Skin>)
        .property("scar", &partView<Slider, &Skin::scar, Skin>)
        .property("eyelashes", &partView<Slider, &Skin::eyelashes, Skin>)
        .property("lips", &partView<Slider, &Skin::lips, Skin>)
        .property("stubbleShape", &partView<Variant, &Skin::stubbleShape, Skin>)
        .method("getStubbleShapeMap", &countMap<&AssetMap::stubbleShapeCount>)
        .method("getPeriorbitalTypeMap", &countMap<&AssetMap::periorbitalTypeCount>)
        .method("getDimplesTypeMap", &countMap<&AssetMap::dimplesTypeCount>)
        .property("zincPattern", &partView<Variant, &Skin::zincPattern, Skin>)
        .method("getZincPatternMap", &countMap<&AssetMap::zincPatternCount>)
        .property("eyebrowShape", &partView<Variant, &Skin::eyebrowShape, Skin>)
        .method("getEyebrowShapeMap", &countMap<&AssetMap::eyebrowShapeCount>)
        .property("eyebrowHeight", &partView<Slider, &Skin::eyebrowHeight, Skin>)
        .property("irisColour", &partView<CCCIrisColour, &Skin::irisColour, Skin>)
        .property("skinTone", &partView<CCCSkinTone, &Skin::skinTone, Skin>)
        .property("baseVariation", &partView<Variant, &Skin::baseVariation, Skin>)
        .method("getBaseVariationMap", &countMap<&AssetMap::baseVariationCount>)
        .property("zincColour", &partView<CCCZincColour, &Skin::zincColour, Skin>)
        .property("skinOptions", &partView<CCCVCSkinOptions, &Skin::skinOptions, Skin>)
        .property("compressionGearColour", &partView<CCCCompressionGearColour, &Skin::compressionGearColour, Skin>)
        .property("bodyhairColour", &partView<CCCBodyhairColour, &Skin::bodyhairColour, Skin>)
        .property("stubbleColour", &partView<CCCBodyhairColour, &Skin::stubbleColour, Skin>)
        .property("eyebrowColour", &partView<CCCBodyhairColour, &Skin::eyebrowColour, Skin>)
        .property("stubbleOpacity", &partView<Slider, &Skin::stubbleOpacity, Skin>)
        .property("bodyhairOpacity", &partView<Slider, &Skin::bodyhairOpacity, Skin>);
    // The two bytes index different sponsor lists, bat into batSponsors and equipment into
    // gearSponsors, so a byte must be looked up in the map from its own getter.
    luaBeginClass<Sponsorship>(scope, "CCricketCharacterSponsorshipOption")
        .property("bat", &partView<Variant, &Sponsorship::bat, Sponsorship>)
        .property("equipment", &partView<Variant, &Sponsorship::equipment, Sponsorship>)
        .method("getBatSponsorMap", &batSponsorMap)
        .method("getEquipmentSponsorMap", &gearSponsorMap);
    // In these calls the tag selects the category, shape and methods, and the string is only the
    // name that scripts see, so the two have to be kept matching by hand.
    registerModelOption<CCricketCharacterModelOptionShirt>(scope, "CCricketCharacterModelOptionShirt");
    registerModelOption<CCricketCharacterModelOptionUmpireTop>(scope, "CCricketCharacterModelOptionUmpireTop");
    registerModelOption<CCricketCharacterModelOptionPants>(scope, "CCricketCharacterModelOptionPants");
    registerModelOption<CCricketCharacterModelOptionUmpirePants>(scope, "CCricketCharacterModelOptionUmpirePants");
    registerModelOption<CCricketCharacterModelOptionShoes>(scope, "CCricketCharacterModelOptionShoes");
    registerModelOption<CCricketCharacterModelOptionBats>(scope, "CCricketCharacterModelOptionBats");
    registerModelOption<CCricketCharacterModelOptionArms>(scope, "CCricketCharacterModelOptionArms");
    registerModelOption<CCricketCharacterModelOptionSweatbands>(scope, "CCricketCharacterModelOptionSweatbands");
    registerModelOption<CCricketCharacterModelOptionKeepingPads>(scope, "CCricketCharacterModelOptionKeepingPads");
    registerModelOption<CCricketCharacterModelOptionBattingPads>(scope, "CCricketCharacterModelOptionBattingPads");
    registerModelOption<CCricketCharacterModelOptionBattingGloves>(scope, "CCricketCharacterModelOptionBattingGloves");
    registerModelOption<CCricketCharacterModelOptionHats>(scope, "CCricketCharacterModelOptionHats");
    registerModelOption<CCricketCharacterModelOptionHelmet>(scope, "CCricketCharacterModelOptionHelmet");
    registerModelOption<CCricketCharacterModelOptionEyewear>(scope, "CCricketCharacterModelOptionEyewear");
    registerModelOption<CCricketCharacterModelOptionKeepingGloves>(scope, "CCricketCharacterModelOptionKeepingGloves");
    registerModelOption<CCricketCharacterModelOptionHair>(scope, "CCricketCharacterModelOptionHair");
    registerModelOption<CCricketCharacterModelOptionBeard>(scope, "CCricketCharacterModelOptionBeard");
    registerModelOption<CCricketCharacterModelOptionHair_Chin>(scope, "CCricketCharacterModelOptionHair_Chin");
    registerModelOption<CCricketCharacterModelOptionHair_Tache>(scope, "CCricketCharacterModelOptionHair_Tache");
    registerModelOption<CCricketCharacterModelOptionHair_Chops>(scope, "CCricketCharacterModelOptionHair_Chops");
    // Ethnicity is chosen like a model, and its byte also selects the skin swatch in colourSwatch.
    registerModelOption<CCricketCharacterModelOptionEthnicity>(scope, "CCricketCharacterModelOptionEthnicity");
    // The members here are sliders, so they read and write as numbers from 0 to 1 over one byte
    // each.
    luaBeginClass<Body>(scope, "CCricketCharacterVisualConfigBodyShape")
        .property("upperArms", &partView<Slider, &Body::upperArms, Body>)
        .property("lowerArms", &partView<Slider, &Body::lowerArms, Body>)
        .property("lowerLegs", &partView<Slider, &Body::lowerLegs, Body>)
        .property("upperLegs", &partView<Slider, &Body::upperLegs, Body>)
        .property("chest", &partView<Slider, &Body::chest, Body>)
        .property("shoulders", &partView<Slider, &Body::shoulders, Body>)
        .property("gut", &partView<Slider, &Body::gut, Body>)
        .property("neckWidth", &partView<Slider, &Body::neckWidth, Body>)
        .property("neckLength", &partView<Slider, &Body::neckLength, Body>)
        .property("lankiness", &partView<Slider, &Body::lankiness, Body>)
        .property("hands", &partView<Slider, &Body::hands, Body>)
        .property("head", &partView<Slider, &Body::head, Body>)
        .property("foreheadLength", &partView<Slider, &Body::foreheadLength, Body>)
        .property("foreheadWidth", &partView<Slider, &Body::foreheadWidth, Body>);
    // The preset property is bound with a getter alone, and writes go through setPreset.
    // getMaterial is the same function as preset.
    luaBeginClass<Preset>(scope, "CCricketCharacterHairPreset")
        .property("preset", &presetOf)
        .method("getMaterial", &presetOf)
        .method("setPreset", &setPreset)
        .method("getPresetValue", &presetValue)
        .method("getMaterialSwatch", &presetSwatch)
        .method("randomize", &presetRandomize);
    // partView gives a stored member the tag type whose methods a script should see. The hair and
    // beard presets and the body shape are bound as their own types, so they need no such
    // conversion.
    luaBeginClass<Common>(scope, "CCricketCharacterVisualConfigCommon")
        .property("ethnicity", &partView<CCricketCharacterModelOptionEthnicity, &Common::ethnicity, Common>)
        .property("beard", &partView<CCricketCharacterModelOptionBeard, &Common::beard, Common>)
        .property("chin", &partView<CCricketCharacterModelOptionHair_Chin, &Common::chin, Common>)
        .property("tache", &partView<CCricketCharacterModelOptionHair_Tache, &Common::tache, Common>)
        .property("chops", &partView<CCricketCharacterModelOptionHair_Chops, &Common::chops, Common>)
        .readOnlyView<&Common::beardPreset>("beardPreset")
        .property("hair", &partView<CCricketCharacterModelOptionHair, &Common::hair, Common>)
        .readOnlyView<&Common::hairPreset>("hairPreset")
        .property("shoes", &partView<CCricketCharacterModelOptionShoes, &Common::shoes, Common>)
        .property("hat", &partView<CCricketCharacterModelOptionHats, &Common::hat, Common>)
        .property("helmet", &partView<CCricketCharacterModelOptionHelmet, &Common::helmet, Common>)
        .property("armGuards", &partView<CCricketCharacterModelOptionArms, &Common::armGuards, Common>)
        .property("sweatbands", &partView<CCricketCharacterModelOptionSweatbands, &Common::sweatbands, Common>)
        .readOnlyView<&Common::bodyShape>("bodyShape");
    luaBeginClass<BattingKit>(scope, "CCricketCharacterVisualConfigBattingKit")
        .property("bat", &partView<CCricketCharacterModelOptionBats, &BattingKit::bat, BattingKit>)
        .property("pads", &partView<CCricketCharacterModelOptionBattingPads, &BattingKit::pads, BattingKit>)
        .property("gloves", &partView<CCricketCharacterModelOptionBattingGloves, &BattingKit::gloves, BattingKit>)
        .property("eyewear", &partView<CCricketCharacterModelOptionEyewear, &BattingKit::eyewear, BattingKit>)
        .property("lensTransparency", &partView<Slider, &BattingKit::lensTransparency, BattingKit>);
    // Laid out like the batting kit, but its pads and gloves use the keeping tags and so their own
    // categories. The eyewear tag is the same in both, which means both kits choose from one
    // eyewear category.
    luaBeginClass<FieldingKit>(scope, "CCricketCharacterVisualConfigFieldingKit")
        .property("pads", &partView<CCricketCharacterModelOptionKeepingPads, &FieldingKit::pads, FieldingKit>)
        .property("gloves", &partView<CCricketCharacterModelOptionKeepingGloves, &FieldingKit::gloves, FieldingKit>)
        .property("eyewear", &partView<CCricketCharacterModelOptionEyewear, &FieldingKit::eyewear, FieldingKit>)
        .property("lensTransparency", &partView<Slider, &FieldingKit::lensTransparency, FieldingKit>);
    // Has no members for scripts; it is registered so that the record's bowlerOptions view has a
    // class. The batter and fielder options below are the same.
    luaBeginClass<CCricketCharacterVisualConfigBowlerOptions>(scope, "CCricketCharacterVisualConfigBowlerOptions");
    luaBeginClass<Keeper>(scope, "CCricketCharacterVisualConfigKeeperOptions")
        .flagBit<&Keeper::bits, Keeper::kNoHelmet>("noHelmet");
    // The bit's value is declared with the skin options, while the byte it is tested in is the
    // first one of this view.
    luaBeginClass<CCCVCSkinOptions>(scope, "CCCVCSkinOptions")
        .flagBit<&CCCVCSkinOptions::first, Skin::kCompressionGear>("compressiongear");
    luaBeginClass<CCricketCharacterVisualConfigBatterOptions>(scope, "CCricketCharacterVisualConfigBatterOptions");
    luaBeginClass<CCricketCharacterVisualConfigFielderOptions>(scope, "CCricketCharacterVisualConfigFielderOptions");
    luaBeginClass<Slider>(scope, "CCricketCharacterSliderOption")
        .property("value", &sliderValue, &setSliderValue)
        .method("randomizeMinMax", &sliderRandomizeMinMax);
    // Two ways to the same weights: by number, which raises when out of range, or by a rule's
    // name, which may find nothing.
    luaBeginClass<CCCHeadBlendShapes>(scope, "CCCHeadBlendShapes")
        .method("getMorphByIndex", &morphByIndex)
        .method("getSliderOption", &morphByName);
    registerColour<CCCCompressionGearColour>(scope, "CCCCompressionGearColour");
    registerColour<CCCZincColour>(scope, "CCCZincColour");
    registerColour<CCCIrisColour>(scope, "CCCIrisColour");
    // Also the type of stubbleColour and eyebrowColour, so body hair, stubble and eyebrows all
    // take their colours from the body hair swatch.
    registerColour<CCCBodyhairColour>(scope, "CCCBodyhairColour");
    registerColour<CCCSkinTone>(scope, "CCCSkinTone");
    // Bound last, after the classes of its parts. Scripts can construct this record themselves,
    // and its members come back as views into it. "copy" and "set" are two names for the same
    // call, and the two editability functions belong to the class because they concern no single
    // record.
    luaBeginClass<Config>(scope, "CCricketCharacterVisualConfig")
        .ownedConstructor<>()
        .poolByCopy()
        .method({"copy", "set"}, &Config::set)
        .function("areBuiltInTypesEditable", &Config::areBuiltInTypesEditable)
        .function("setBuiltInTypesEditable", &Config::setBuiltInTypesEditable)
        .method("randomize", &configRandomize)
        .readOnlyView<&Config::common>("common")
        .readOnlyView<&Config::fieldingKit>("fieldingKit")
        .readOnlyView<&Config::battingKit>("battingKit")
        .readOnlyView<&Config::keeperOptions>("keeperOptions")
        .readOnlyView<&Config::batterOptions>("batterOptions")
        .readOnlyView<&Config::useTeamColour>("useTeamColour")
        .readOnlyView<&Config::useTeamModel>("useTeamModel")
        .readOnlyView<&Config::fielderOptions>("fielderOptions")
        .readOnlyView<&Config::bowlerOptions>("bowlerOptions")
        .readOnlyView<&Config::sponsorshipOptions>("sponsorshipOptions")
        .readOnlyView<&Config::headBlendShapes>("headBlendShapes")
        .readOnlyView<&Config::skinOptions>("skinOptions");
}
