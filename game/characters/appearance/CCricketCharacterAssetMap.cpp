/*
 * Builds the catalogue of character models, colours, sponsors and hair presets from a Lua table
 * and exposes it to scripts. An append checks the required tables first, then merges the optional
 * parts one by one; small helpers push a table, read it and pop it again. Order matters near the
 * end: hair presets take their colours from the hair category's swatches, so the categories come
 * before them. The blend shape rules live in the program's single table, so constructing or
 * loading any catalogue changes them for all.
 */
#include "game/characters/appearance/CCricketCharacterAssetMap.h"

#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigConversion.h"
#include "game/characters/appearance/paAppearanceTableRead.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace
{

constexpr const char* kCatalogueWhat = "character catalogue";

// ORDER: CCricketCharacterAssetMap::Category.
constexpr const char* kCategoryNames[CCricketCharacterAssetMap::kCategoryCount] = {
    "ethnicity", "shoes",      "pants",       "uniformtop",    "bats",          "hats",       "helmets",
    "eyewear",   "arms",       "battingPads", "keepingPads",   "battingGloves", "keepingGloves", "hair",
    "beards",    "sweatbands", "chinhair",    "moustache",     "sideburns",     "umpirePants", "umpireTops",
};
// Matched to the names above by position, like the category index itself: entry 5 is true for
// "hats", entry 4 false for "bats".
constexpr bool kCategoryNilable[CCricketCharacterAssetMap::kCategoryCount] = {
    false, false, false, false, false, true, true, true, true, false, false,
    false, false, true,  true,  false, true, true, true, false, false,
};
// A name's position is the slot index handed to scripts, from 0 for "head" to 16 for "shadow".
constexpr const char* kGeometrySlotNames[CCricketCharacterAssetMap::kGeometrySlotCount] = {
    "head",     "arms",     "hair",      "facialHair", "uniformtop",  "pants",       "shoes",       "legProps", "faceProp",
    "headProp", "batProp",  "handsProp", "armsProp",   "facialHair1", "facialHair2", "facialHair3", "shadow",
};
// ORDER: the records' ethnicities.
constexpr const char* kSkinGroupNames[CCricketCharacterAssetMap::kSkinGroupCount] = {
    "african", "asian", "caribbean", "caucasian", "indian", "islander", "pakistani", "tier1"};
// These are both the keys looked up in "adjustStrength" and, by position, the indices into
// faceDetailStrengths.
constexpr const char* kFaceDetailNames[CCricketCharacterAssetMap::kFaceDetailCount] = {
    "Age",         "Cheeks",      "Chin",     "Crowsfeet", "Dimples", "Forehead", "Frown",
    "Nasolabial",  "Orbicularis", "Periorbital", "Philtrum", "Bristles", "Freckles", "Pimples",
    "Pitts",       "Ruddy",       "Scar",     "Lips",      "Eyelashes"};

// Far above any skin palette; a bound on what a list may hold.
constexpr int32_t kMaxValidRandom = CCricketCharacterColourSwatch::kMaxColours;
constexpr int32_t kMaxMultipliers = 4096;
constexpr int32_t kMaxPresets = 65536;

// Linear search that ignores case. The array length is deduced, so a table can grow without a
// change here; a null name counts as not found.
template <size_t N> int32_t indexOfName(const char* const (&names)[N], const char* name)
{
    if (!name)
        return CCricketCharacterAssetMap::kNotFound;
    for (size_t i = 0; i < N; ++i)
        if (stringsEqualNoCase(names[i], name))
            return int32_t(i);
    return CCricketCharacterAssetMap::kNotFound;
}

// On success the table stays on the stack for the caller to use and drop.
void requireTable(lua_State* L, int table, const char* key)
{
    if (!paAppearanceRead::pushTable(L, table, key, kCatalogueWhat))
        luaL_error(L, "%s: \"%s\" is required", kCatalogueWhat, key);
}

// The optional count table's "count", limited to 1-255.
bool readCount(lua_State* L, int data, const char* key, uint8_t& out)
{
    // An absent table leaves `out` as it was, so a later append without it keeps the earlier
    // count.
    if (!paAppearanceRead::pushTable(L, data, key, kCatalogueWhat))
        return false;
    lua_getfield(L, -1, "count");
    if (lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "%s: \"%s\" needs the number \"count\", not a %s", kCatalogueWhat, key, luaL_typename(L, -1));
    const lua_Number count = lua_tonumber(L, -1);
    lua_pop(L, 2);
    // Written as a negated test so that a NaN also ends up as 1. Limits come before the
    // conversion: 0 gives 1, 3.7 gives 3 and 300 gives 255.
    out = !(count >= 1) ? 1 : count >= 255 ? 255 : uint8_t(count);
    return true;
}

// The swatch table named `key` in "colourSwatches" (or `fallback` when it
// has none) appended to `swatch`.
void readSwatch(lua_State* L, int swatches, const char* key, CCricketCharacterColourSwatch& swatch,
                const char* fallback = nullptr)
{
    // The fallback is tried only when the first key has no table. With neither present, the swatch
    // stays unchanged.
    if (!paAppearanceRead::pushTable(L, swatches, key, kCatalogueWhat) &&
        !(fallback && paAppearanceRead::pushTable(L, swatches, fallback, kCatalogueWhat)))
        return;
    swatch.append(L, lua_gettop(L));
    lua_pop(L, 1);
}

// "<group>_adjustment": an array of {multiplier = vec4} and the number
// "base"; an empty array changes nothing.
void readAdjustment(lua_State* L, int swatches, const char* key, CCricketCharacterSkinAdjustment& adjustment)
{
    if (!paAppearanceRead::pushTable(L, swatches, key, kCatalogueWhat))
        return;
    const int table = lua_gettop(L);
    const int32_t n = paAppearanceRead::arrayLength(L, table, kMaxMultipliers, key);
    // Returns before "base" is demanded, so an empty list needs no base.
    if (n == 0) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, table, "base");
    if (lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "%s: \"%s\" needs the number \"base\", not a %s", kCatalogueWhat, key, luaL_typename(L, -1));
    const float base = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    // This walk only checks, so a bad entry raises its error before the old multipliers are
    // cleared.
    for (int32_t j = 1; j <= n; ++j) {
        lua_rawgeti(L, table, j);
        if (!lua_istable(L, -1))
            luaL_error(L, "%s: \"%s\" entry %d must be a table, not a %s", kCatalogueWhat, key, int(j), luaL_typename(L, -1));
        lua_getfield(L, -1, "multiplier");
        if (!luaToClassInstance(L, &g_vec4ClassInfo, -1))
            luaL_error(L, "%s: \"%s\" entry %d needs the vec4 \"multiplier\", not a %s", kCatalogueWhat, key, int(j),
                       luaL_typename(L, -1));
        lua_pop(L, 2);
    }
    // Room for all n entries is reserved up front, which is why the pushBack below is used without
    // a null check.
    if (!adjustment.multipliers.setCapacity(n))
        luaL_error(L, "%s: out of memory for \"%s\"", kCatalogueWhat, key);
    // A given list replaces the earlier multipliers; it does not extend them.
    adjustment.multipliers.clear();
    for (int32_t j = 1; j <= n; ++j) {
        lua_rawgeti(L, table, j);
        lua_getfield(L, -1, "multiplier");
        *adjustment.multipliers.pushBack() = *static_cast<const vec4*>(luaToClassInstance(L, &g_vec4ClassInfo, -1));
        lua_pop(L, 2);
    }
    adjustment.base = base;
    lua_pop(L, 1);
}

// "<group>_validrandom": 1-based palette positions, stored 0-based.
void readValidRandom(lua_State* L, int swatches, const char* key, paGrowArray<int32_t>& list)
{
    if (!paAppearanceRead::pushTable(L, swatches, key, kCatalogueWhat))
        return;
    const int table = lua_gettop(L);
    const int32_t n = paAppearanceRead::arrayLength(L, table, kMaxValidRandom, key);
    for (int32_t j = 1; j <= n; ++j) {
        lua_rawgeti(L, table, j);
        const lua_Number v = lua_tonumber(L, -1);
        // Comparing with the floor rejects fractions and NaN, and the upper bound rejects
        // infinity. The type test is needed as well, because lua_tonumber would convert a numeric
        // string.
        if (lua_type(L, -1) != LUA_TNUMBER || !(v == std::floor(v) && v >= 1 && v <= kMaxValidRandom))
            luaL_error(L, "%s: \"%s\" entry %d must be a palette position from 1 to %d", kCatalogueWhat, key, int(j),
                       int(kMaxValidRandom));
        lua_pop(L, 1);
    }
    // Asks for at least one slot even when the list is empty. Unlike an empty adjustment, an empty
    // list here does take effect: it clears the earlier positions.
    if (!list.setCapacity(n > 0 ? n : 1))
        luaL_error(L, "%s: out of memory for \"%s\"", kCatalogueWhat, key);
    list.clear();
    // Second walk, after every entry has passed: position 1 is stored as 0.
    for (int32_t j = 1; j <= n; ++j) {
        lua_rawgeti(L, table, j);
        *list.pushBack() = int32_t(lua_tonumber(L, -1)) - 1;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void readSponsors(lua_State* L, int data, const char* key, paCricketCharacterSponsorMap& map)
{
    if (!paAppearanceRead::pushTable(L, data, key, kCatalogueWhat))
        return;
    map.append(L, lua_gettop(L));
    lua_pop(L, 1);
}

// A preset's 1-based palette position, stored 0-based in a byte.
bool readPosition(lua_State* L, int preset, const char* key, uint8_t& out)
{
    // The range 1 to 256 becomes 0 to 255, which fills a byte exactly. When the reader returns
    // false, `out` is untouched, so a caller can set a default beforehand.
    lua_Integer value = 0;
    if (!paAppearanceRead::integer(L, preset, key, 1, 256, "hair preset", value))
        return false;
    out = uint8_t(value - 1);
    return true;
}

// A preset colour in bytes: the swatch's rendering colour of the entry, per
// channel truncate((zero + range * entry / 255) * 255). A swatch that is
// missing or empty gives black.
CSwatchEntry presetColour(const CCricketCharacterColourSwatch* swatch, int32_t i)
{
    if (!swatch || swatch->colourCount() == 0)
        return {0, 0, 0};
    // Positions past the end wrap around: with 10 colours, entry 12 takes colour 2. The empty
    // palette was ruled out above, so the remainder is defined.
    const CSwatchEntry& e = swatch->palette[i % swatch->colourCount()];
    const auto channel = [](float zero, float range, uint8_t v) {
        // With zero 0.2, range 0.5 and byte 51, the channel is 0.2 + 0.5 * 0.2 = 0.3, times 255 is
        // 76.5, cut to 76.
        const float t = std::trunc((zero + range * (float(v) / 255.0f)) * 255.0f);
        // Limits the value before the cast, since converting a float outside the byte's range is
        // undefined in C++. The negated test sends NaN to 0.
        return uint8_t(!(t > 0.0f) ? 0 : t >= 255.0f ? 255 : t);
    };
    return {channel(swatch->zero.x, swatch->range.x, e.r), channel(swatch->zero.y, swatch->range.y, e.g),
            channel(swatch->zero.z, swatch->range.z, e.b)};
}

} // namespace

CCricketCharacterAssetMap::CCricketCharacterAssetMap()
{
    // The table is shared by the whole program, so a new catalogue starts by emptying the rules of
    // any earlier one.
    blendShapeRuleTable->clear();
    for (int32_t i = 0; i < kCategoryCount; ++i)
        modelCategories[i].nilable = kCategoryNilable[i];
    // Full strength is the default; append overwrites just the details the data names.
    for (float& strength : faceDetailStrengths)
        strength = 1.0f;
    hairPresets.baseColours.secondary = &hairPresets.tipColours;
}

void CCricketCharacterAssetMap::linkSecondarySwatches()
{
    // The links point at members of this same catalogue, so they hold only while it stays at its
    // address. Copying the object's bytes elsewhere would leave them aimed at the old one.
    irisSwatch.secondary = &pigmentSwatch;
    bodyHairSwatch.secondary = &bodyHairHighlightSwatch;
    hairPresets.baseColours.secondary = &hairPresets.tipColours;
}

void CCricketCharacterAssetMap::readHairPresets(lua_State* L, int list)
{
    const int32_t n = paAppearanceRead::arrayLength(L, list, kMaxPresets, "hairPresets");
    // Scratch space owned by Lua: if a preset below raises an error, the collector frees it, where
    // a C++ buffer would leak as the error unwinds. All presets are read here first, so a bad one
    // adds nothing to the catalogue's lists.
    CCricketCharacterHairPresetEntry* entries =
        static_cast<CCricketCharacterHairPresetEntry*>(lua_newuserdata(L, size_t(n > 0 ? n : 1) * sizeof *entries));
    for (int32_t j = 1; j <= n; ++j) {
        lua_rawgeti(L, list, j);
        const int preset = lua_gettop(L);
        if (!lua_istable(L, preset))
            luaL_error(L, "%s: hair preset %d must be a table, not a %s", kCatalogueWhat, int(j), luaL_typename(L, preset));
        CCricketCharacterHairPresetEntry& e = entries[j - 1];
        // All three positions are required, while "brow" is optional and keeps the 0 set below
        // when absent.
        if (!readPosition(L, preset, "root", e.root) || !readPosition(L, preset, "mid", e.mid) ||
            !readPosition(L, preset, "tip", e.tip))
            luaL_error(L, "%s: hair preset %d needs \"root\", \"mid\" and \"tip\"", kCatalogueWhat, int(j));
        e.brow = 0;
        readPosition(L, preset, "brow", e.brow);
        // Starts with every ethnicity allowed, and only an explicit false takes one away. A false
        // for ethnicity 2 clears the bit of value 4; a missing key changes nothing.
        e.ethnicityMask = CCricketCharacterColourSwatch::kEveryEthnicity;
        for (int32_t k = 0; k < CCricketCharacterColourSwatch::kEthnicityCount; ++k) {
            bool allowed = true;
            if (paAppearanceRead::boolean(L, preset, CCricketCharacterColourSwatch::kEthnicityNames[k], "hair preset",
                                          allowed) &&
                !allowed)
                e.ethnicityMask = uint8_t(e.ethnicityMask & ~(1u << k));
        }
        lua_pop(L, 1);
    }
    // New presets are added after the existing ones. All three lists are given room before any of
    // them grows, so they stay in step and preset i keeps its base and tip colours at the same
    // position.
    const int32_t total = hairPresets.presets.getCount() + n;
    if (!hairPresets.presets.setCapacity(total) || !hairPresets.baseColours.palette.setCapacity(total) ||
        !hairPresets.tipColours.palette.setCapacity(total))
        luaL_error(L, "%s: out of memory for %d hair presets", kCatalogueWhat, int(total));
    // The base colour comes from the hair category's swatch 1 at the preset's "mid" position, the
    // tip colour from swatch 2 at "tip". The "root" position is stored but gets no colour list
    // here.
    const CCricketCharacterModelSlotMap& hair = modelCategories[kHair];
    for (int32_t j = 0; j < n; ++j) {
        *hairPresets.presets.pushBack() = entries[j];
        *hairPresets.baseColours.palette.pushBack() = presetColour(hair.swatch(1), entries[j].mid);
        *hairPresets.tipColours.palette.pushBack() = presetColour(hair.swatch(2), entries[j].tip);
    }
    // Drops only the scratch buffer; the preset list itself goes when append restores the stack.
    lua_pop(L, 1);
}

// Merges one data table into the catalogue and may be called repeatedly. Swatches, hair presets
// and sponsors build on what is there, while multipliers, valid random positions and blend shape
// rules are replaced when given.
void CCricketCharacterAssetMap::append(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TTABLE);
    const int top = lua_gettop(L);
    // The required tables and numbers first, so that their lack changes nothing.
    requireTable(L, index, "patch0");
    const int patch = lua_gettop(L);
    requireTable(L, index, "adjustStrength");
    const int strengths = lua_gettop(L);
    requireTable(L, index, "colourSwatches");
    const int swatches = lua_gettop(L);
    // Strengths are gathered aside so that a wrong type in the last one leaves the earlier ones
    // unapplied.
    float strength[kFaceDetailCount];
    bool given[kFaceDetailCount];
    for (int32_t i = 0; i < kFaceDetailCount; ++i) {
        lua_getfield(L, strengths, kFaceDetailNames[i]);
        given[i] = !lua_isnil(L, -1);
        if (given[i] && lua_type(L, -1) != LUA_TNUMBER)
            luaL_error(L, "%s: \"adjustStrength\" \"%s\" must be a number, not a %s", kCatalogueWhat, kFaceDetailNames[i],
                       luaL_typename(L, -1));
        // An absent field reads as 0 here, but its `given` flag keeps that 0 from being used.
        strength[i] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }

    // Changes to the catalogue begin here. An error raised further down leaves the parts already
    // read in place.
    setEyeSpacingRange(L, patch);
    for (int32_t i = 0; i < kFaceDetailCount; ++i)
        if (given[i])
            faceDetailStrengths[i] = strength[i];
    dimplesTypeCount = 2;
    periorbitalTypeCount = 2;
    // Each count is optional, so the result is ignored; a missing table keeps the present value.
    readCount(L, index, "baseVariations", baseVariationCount);
    readCount(L, index, "zinc_pattern", zincPatternCount);
    readCount(L, index, "eyebrow_shapes", eyebrowShapeCount);
    readCount(L, index, "stubble_shapes", stubbleShapeCount);
    readSwatch(L, swatches, "zinc", zincSwatch);
    // The longest key, such as "caribbean_validrandom", takes 21 characters and the terminator, so
    // nothing is cut off.
    char key[32];
    // One index ties a group's swatch, adjustment and valid random positions together.
    for (int32_t g = 0; g < kSkinGroupCount; ++g) {
        readSwatch(L, swatches, kSkinGroupNames[g], skinSwatches[g]);
        std::snprintf(key, sizeof key, "%s_adjustment", kSkinGroupNames[g]);
        readAdjustment(L, swatches, key, skinAdjustments[g]);
        std::snprintf(key, sizeof key, "%s_validrandom", kSkinGroupNames[g]);
        readValidRandom(L, swatches, key, validRandomSkinColours[g]);
    }
    readSwatch(L, swatches, "compressionGearPrimary", compressionGearPrimarySwatch);
    readSwatch(L, swatches, "compressionGearSecondary", compressionGearSecondarySwatch);
    readSwatch(L, swatches, "bodyhairColours", bodyHairSwatch);
    // Highlights fall back to the plain body hair colours, and pigment below to the iris colours,
    // so older entries under the first key still serve both.
    readSwatch(L, swatches, "bodyhairHighlights", bodyHairHighlightSwatch, "bodyhairColours");
    readSwatch(L, swatches, "iris", irisSwatch);
    readSwatch(L, swatches, "pigment", pigmentSwatch, "iris");
    readSponsors(L, index, "gear_sponsor", gearSponsors);
    readSponsors(L, index, "uniform_sponsor", uniformSponsors);
    readSponsors(L, index, "bat_sponsor", batSponsors);
    // Each category also receives the colour swatches table, so the swatches must still be on the
    // stack here. Categories missing from the data are skipped.
    for (int32_t i = 0; i < kCategoryCount; ++i) {
        if (!paAppearanceRead::pushTable(L, index, kCategoryNames[i], kCatalogueWhat))
            continue;
        modelCategories[i].append(L, lua_gettop(L), swatches);
        lua_pop(L, 1);
    }
    readSwatch(L, swatches, "uniformColours", uniformColourSwatch);
    // Replaces the program-wide rules rather than adding to them; without this table they stay as
    // they are.
    if (paAppearanceRead::pushTable(L, index, "blendShapes", kCatalogueWhat)) {
        blendShapeRuleTable->loadFromLua(L, lua_gettop(L));
        lua_pop(L, 1);
    }
    // Has to follow the categories: the preset colours are computed once, here, from the hair
    // swatches, and a swatch still empty would turn them black.
    if (paAppearanceRead::pushTable(L, swatches, "hairPresets", kCatalogueWhat))
        readHairPresets(L, lua_gettop(L));
    linkSecondarySwatches();
    // Removes the three required tables and the preset list in one step.
    lua_settop(L, top);
}

void CCricketCharacterAssetMap::hackyReload(lua_State* L, int index)
{
    // Rebuilt in place: the masked pants maps designate this catalogue's
    // pants again, and views scripts hold keep their addresses.
    this->~CCricketCharacterAssetMap();
    // The constructor also empties the shared blend shape rules, so after a reload they come only
    // from the new data.
    new (this) CCricketCharacterAssetMap();
    // Nothing of the old catalogue is left by now, so an error raised here leaves the new one only
    // partly filled.
    append(L, index);
}

int32_t CCricketCharacterAssetMap::getModelCategoryIndex(const char* name)
{
    return indexOfName(kCategoryNames, name);
}

int32_t CCricketCharacterAssetMap::getGeometrySlotIndex(const char* name)
{
    return indexOfName(kGeometrySlotNames, name);
}

paLuaClassInfo g_CCricketCharacterAssetMapClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketCharacterAssetMap, g_CCricketCharacterAssetMapRegistration);

namespace
{
using AssetMap = CCricketCharacterAssetMap;
// The readers take the table's stack slot; indices cross 1-based.
void mapAppend(AssetMap& map, lua_State* L, paLuaTable table) { map.append(L, table.index()); }
void mapReload(AssetMap& map, lua_State* L, paLuaTable table) { map.hackyReload(L, table.index()); }
// Views keep the catalogue alive while scripts hold them.
paLuaOptional<paLuaView<CCricketCharacterModelSlotMap>> mapCategory(AssetMap& map, const char* name)
{
    // An unknown name gives scripts an empty result instead of an error.
    const int32_t i = AssetMap::getModelCategoryIndex(name);
    if (i == AssetMap::kNotFound)
        return {};
    // The view points straight at the catalogue's own entry, so scripts see later appends through
    // it.
    return {{&map.modelCategories[i]}, true};
}
vec4 mapUniformColour(const AssetMap& map, paLuaIndex i) { return map.getUniformColour(i.value); }
paLuaView<CBlendShapeRuleTable> mapRules(AssetMap& map) { return {map.blendShapeRuleTable}; }
paLuaView<paCricketCharacterSponsorMap> mapBatSponsors(AssetMap& map) { return {&map.batSponsors}; }
paLuaView<paCricketCharacterSponsorMap> mapGearSponsors(AssetMap& map) { return {&map.gearSponsors}; }
paLuaView<paCricketCharacterSponsorMap> mapUniformSponsors(AssetMap& map) { return {&map.uniformSponsors}; }
} // namespace

void luaRegisterCCricketCharacterAssetMap(paLuaTableScope& scope)
{
    // Entries added with method act on a catalogue, while the two name lookups are plain functions
    // that need none. The four properties have getters only, handing out views of the catalogue's
    // parts.
    luaBeginClass<AssetMap>(scope, "CCricketCharacterAssetMap")
        .ownedConstructor<>()
        .method("append", &mapAppend)
        .method("hackyReload", &mapReload)
        .function("getModelCategoryIndex", &AssetMap::getModelCategoryIndex)
        .function("getGeometrySlotIndex", &AssetMap::getGeometrySlotIndex)
        .method("getModelCategoryMap", &mapCategory)
        .method("getUniformColour", &mapUniformColour)
        .property("blendShapeRuleTable", &mapRules)
        .property("batSponsors", &mapBatSponsors)
        .property("gearSponsors", &mapGearSponsors)
        .property("uniformSponsors", &mapUniformSponsors)
        .number("EVERYTHING_UNLOCKED", -1);
}
