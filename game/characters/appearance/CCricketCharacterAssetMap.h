#pragma once
// The character asset catalogue: what every index of an appearance record
// means. Per model category its items, folder, flags, variants and swatches;
// the skin, eye, body-hair, zinc, compression-gear and uniform swatches; the
// sponsor lists; the hair presets; the face details' strengths and counts;
// and the program's blend-shape rules. It reads no file: scripts hand it
// their data as one Lua table per `append`.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/characters/appearance/CBlendShapeRuleTable.h"
#include "game/characters/appearance/CCricketCharacterColourSwatch.h"
#include "game/characters/appearance/CCricketCharacterModelSlotMap.h"
#include "game/characters/appearance/paCricketCharacterSponsorMap.h"

#include <cstdint>

struct lua_State;

// Per skin group: colour multipliers and a base the skin maps use.
struct CCricketCharacterSkinAdjustment {
    paGrowArray<vec4> multipliers{-1};
    float base = 0.0f;

    CCricketCharacterSkinAdjustment() { *multipliers.pushBack() = vec4{1.0f, 1.0f, 1.0f, 1.0f}; }
    // Entry min(i, count - 1), entry 0 below.
    vec4 multiplier(int32_t i) const
    {
        const int32_t last = multipliers.getCount() - 1;
        return multipliers[i > last ? (last < 0 ? 0 : last) : (i < 0 ? 0 : i)];
    }
};

// 0-based palette positions in the hair category's swatches.
struct CCricketCharacterHairPresetEntry {
    uint8_t root;
    uint8_t mid;
    uint8_t tip;
    uint8_t brow;
    uint8_t ethnicityMask;
};

// Each preset's mid and tip colours, already in bytes, at the preset's
// position in the two palettes.
struct CCricketCharacterHairPresetTable {
    CCricketCharacterColourSwatch baseColours;
    CCricketCharacterColourSwatch tipColours;
    paGrowArray<CCricketCharacterHairPresetEntry> presets{-1};
};

class CCricketCharacterAssetMap
{
public:
    // ORDER: the category names of the .cpp.
    enum Category : int32_t {
        kEthnicity,
        kShoes,
        kPants,
        kUniformTop,
        kBats,
        kHats,
        kHelmets,
        kEyewear,
        kArms,
        kBattingPads,
        kKeepingPads,
        kBattingGloves,
        kKeepingGloves,
        kHair,
        kBeards,
        kSweatbands,
        kChinHair,
        kMoustache,
        kSideburns,
        kUmpirePants,
        kUmpireTops,
        kCategoryCount
    };
    static constexpr int32_t kGeometrySlotCount = 17;
    // Skin groups are the records' ethnicities; the last is the built-in type.
    static constexpr int32_t kSkinGroupCount = 8;
    static constexpr int32_t kFaceDetailCount = 19;
    static constexpr int32_t kNotFound = 2147483647;
    static constexpr uint8_t kHighWaistFlag = kSlotItemNoEyewear;
    static constexpr uint8_t kLowWaistFlag = kSlotItemDoesNotProtectFace;

    CCricketCharacterModelSlotMap modelCategories[kCategoryCount];
    CCricketCharacterColourSwatch uniformColourSwatch;
    CBlendShapeRuleTable* blendShapeRuleTable = &CBlendShapeRuleTable::instance();
    paCricketCharacterSponsorMap batSponsors;
    paCricketCharacterSponsorMap gearSponsors;
    paCricketCharacterSponsorMap uniformSponsors;
    CCricketCharacterMaskedModelSlotMap lowWaistPants{&modelCategories[kPants], kLowWaistFlag};
    CCricketCharacterMaskedModelSlotMap highWaistPants{&modelCategories[kPants], kHighWaistFlag};
    uint8_t dimplesTypeCount = 0;
    uint8_t periorbitalTypeCount = 0;
    uint8_t zincPatternCount = 0;
    uint8_t eyebrowShapeCount = 0;
    uint8_t stubbleShapeCount = 0;
    CCricketCharacterColourSwatch compressionGearPrimarySwatch;
    CCricketCharacterColourSwatch compressionGearSecondarySwatch;
    CCricketCharacterColourSwatch zincSwatch;
    CCricketCharacterColourSwatch bodyHairSwatch;
    CCricketCharacterColourSwatch bodyHairHighlightSwatch;
    CCricketCharacterHairPresetTable hairPresets;
    CCricketCharacterColourSwatch irisSwatch;
    CCricketCharacterColourSwatch pigmentSwatch;
    uint8_t baseVariationCount = 0;
    CCricketCharacterColourSwatch skinSwatches[kSkinGroupCount];
    CCricketCharacterSkinAdjustment skinAdjustments[kSkinGroupCount];
    paGrowArray<int32_t> validRandomSkinColours[kSkinGroupCount];
    // Age, Cheeks, Chin, Crowsfeet, Dimples, Forehead, Frown, Nasolabial,
    // Orbicularis, Periorbital, Philtrum, Bristles, Freckles, Pimples, Pitts,
    // Ruddy, Scar, Lips, Eyelashes.
    float faceDetailStrengths[kFaceDetailCount];

    // Empty, and the program's blend-shape rules cleared.
    CCricketCharacterAssetMap();
    CCricketCharacterAssetMap(const CCricketCharacterAssetMap&) = delete;
    CCricketCharacterAssetMap& operator=(const CCricketCharacterAssetMap&) = delete;

    // Reads a catalogue data table (at `index`, absolute) into the catalogue:
    // lists grow, counts and strengths are replaced. A malformed table is a
    // Lua error naming the key; the required keys are checked before
    // anything changes, each part's table before that part changes.
    void append(lua_State* L, int index);
    // Starts again from empty, then appends. Views handed out stay valid.
    void hackyReload(lua_State* L, int index);

    // Case-insensitive; kNotFound for another name.
    static int32_t getModelCategoryIndex(const char* name);
    static int32_t getGeometrySlotIndex(const char* name);

    const char* getCategoryFolder(int32_t category) const { return modelCategories[category].getBasePath(); }
    // Item min(i, count - 1) of the category; "" when it has none.
    const char* getItemName(int32_t category, int32_t i) const { return modelCategories[category].getFileName(i); }
    vec4 getUniformColour(int32_t i) const { return uniformColourSwatch.getColour(i); }

private:
    void linkSecondarySwatches();
    void readHairPresets(lua_State* L, int list);
};

PA_LUA_CLASS(CCricketCharacterAssetMap, g_CCricketCharacterAssetMapClassInfo);
extern int32_t g_CCricketCharacterAssetMapRegistration;
// "CCricketCharacterAssetMap"(): append, hackyReload, the category and slot
// index functions, getModelCategoryMap, getUniformColour, the rule table and
// sponsor maps as read-only properties, and EVERYTHING_UNLOCKED.
void luaRegisterCCricketCharacterAssetMap(paLuaTableScope& scope);
