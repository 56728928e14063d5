/*
 * Upgrades a saved appearance record in place by running a table of step functions, starting at
 * the entry its version number selects. Steps reach head weights by blend shape name through the
 * rule table, and other fields directly. The steps build on each other: the eye spacing rescaled
 * by the first is shifted again by the face-shape step, so their order matters. The eye-spacing
 * range is shared state that has to be set before a conversion uses it.
 */
#include "game/characters/appearance/CCricketCharacterVisualConfigConversion.h"

#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "game/characters/appearance/CBlendShapeRuleTable.h"

#include <lua.hpp>

#include <cmath>

namespace
{

// Set from the catalogue's data on the main thread, before any load.
float s_eyeSpacingMinimum = 0.0f;
float s_eyeSpacingMaximum = 1.0f;

// Truncates toward zero and limits to 0 to 255, so callers that want rounding add 0.5 first.
uint8_t clampToByte(float value)
{
    const float t = std::trunc(value);
    // Written as a negated test so that NaN also gives 0 instead of reaching the cast.
    if (!(t > 0.0f))
        return 0;
    return t >= 255.0f ? 255 : uint8_t(t);
}

// The head byte of the named blend shape. The rule table is expected to
// hold the name (a missing one resolves to rule 0); a rule past the record's
// bytes has none, and the step leaves it.
uint8_t* headWeight(CCricketCharacterVisualConfig& config, const char* name)
{
    const int32_t i = CBlendShapeRuleTable::instance().indexOf(paString::fromCString(name));
    return i < CCCHeadBlendShapes::kCount ? &config.headBlendShapes.weights[i] : nullptr;
}

void stepEyeSpacing(CCricketCharacterVisualConfig& config)
{
    if (uint8_t* w = headWeight(config, "eye_spacing")) {
        // With a range of 0.25 to 0.75, byte 0 becomes 64 (64.25 truncated) and byte 255 becomes
        // 191 (191.75 truncated).
        const float scaled = float(*w) / 255.0f * (s_eyeSpacingMaximum - s_eyeSpacingMinimum) + s_eyeSpacingMinimum;
        *w = clampToByte(scaled * 255.0f + 0.5f);
    }
}

// The old palettes' entries in the new ones. A hair or beard colour past
// the 15 old entries takes the last.
constexpr uint8_t kHairColour1[15] = {0, 1, 2, 2, 2, 3, 67, 131, 131, 135, 34, 37, 38, 5, 8};
constexpr uint8_t kHairColour2[15] = {1, 2, 68, 68, 70, 74, 110, 121, 125, 158, 164, 168, 175, 17, 27};
constexpr uint8_t kHairColour3[15] = {0, 1, 67, 41, 73, 115, 137, 151, 152, 29, 175, 189, 190, 24, 27};
constexpr uint8_t kSkinHairColour[9] = {0, 1, 1, 64, 104, 32, 167, 17, 0};

template <size_t N> void remap(uint8_t& colour, const uint8_t (&table)[N])
{
    // For the nine-entry skin hair table the last entry is 0, so a byte of 9 or more becomes 0.
    colour = table[colour < N ? colour : N - 1];
}

void stepColours(CCricketCharacterVisualConfig& config)
{
    // Colour slot k has its own table, shared by hair and beard: an old 6 becomes 67 in slot 0 but
    // 110 in slot 1. The mapping must run once only, since a second pass would take that 67 as
    // past the end and give 8.
    const uint8_t* const tables[3] = {kHairColour1, kHairColour2, kHairColour3};
    for (int32_t k = 0; k < 3; ++k) {
        const uint8_t* table = tables[k];
        uint8_t& hair = config.common.hair.colours[k];
        uint8_t& beard = config.common.beard.colours[k];
        hair = table[hair < 15 ? hair : 14];
        beard = table[beard < 15 ? beard : 14];
    }
    remap(config.skinOptions.bodyhairColour, kSkinHairColour);
    remap(config.skinOptions.eyebrowColour, kSkinHairColour);
    remap(config.skinOptions.stubbleColour, kSkinHairColour);
}

// Each part starts as none, so the split below sets only the parts an old value had.
struct CFacialHair {
    uint8_t beard = kCharacterOptionNone;
    uint8_t chin = kCharacterOptionNone;
    uint8_t tache = kCharacterOptionNone;
    uint8_t chops = kCharacterOptionNone;
};

// Rows s + 3t, s + 3t + 1 and s + 3t + 2 of a block are tache t alone, with
// chops 1 and with chops 0.
CFacialHair tachePattern(int32_t offset, uint8_t chin)
{
    CFacialHair f;
    f.chin = chin;
    f.tache = uint8_t(offset / 3);
    // Offset 7, for example, is tache 2 with remainder 1, so chops 1. Remainder 0 leaves chops at
    // none, which differs from chops 0.
    const int32_t kind = offset % 3;
    if (kind > 0)
        f.chops = kind == 1 ? 1 : 0;
    return f;
}

// What one old beard value, which chose every kind of facial hair, becomes.
CFacialHair splitOldBeard(int32_t b)
{
    CFacialHair f;
    // The tests run in ascending order and each relies on the ones before it for its lower bound.
    // A value above 130, 255 included, matches no branch and leaves all four parts none.
    if (b <= 2) {
        f.beard = uint8_t(b);
    } else if (b <= 5) {
        constexpr uint8_t chins[3] = {0, 0, 2}, taches[3] = {9, 10, 10};
        f.chin = chins[b - 3];
        f.tache = taches[b - 3];
    } else if (b <= 11) {
        f.chin = uint8_t(b - 6);
    } else if (b <= 14) {
        // Old 12 to 14 become chins 11 to 13.
        f.chin = uint8_t(11 + b - 12);
    } else if (b <= 16) {
        f.chin = uint8_t(7 + b - 15);
    } else if (b == 17) {
        f.chin = 10;
    } else if (b == 18) {
        f.chops = 1;
    } else if (b == 19) {
        f.chops = 0;
    } else if (b <= 37) {
        f = tachePattern(b - 20, kCharacterOptionNone);
        if (b == 24) {
            // The pattern gave tache 1 with chops 1 here; the reset drops the chops before the
            // chin and tache are set.
            f = {};
            f.chin = 14;
            f.tache = 7;
        }
    } else if (b <= 55) {
        f = tachePattern(b - 38, 9);
        // The pattern gives chops 0 at offset 14; this value takes chops 1, so 51 and 52 convert
        // alike.
        if (b == 52)
            f.chops = 1;
    } else if (b <= 73) {
        f = tachePattern(b - 56, 8);
    } else if (b <= 91) {
        // Old values 86 to 88 are the tache 4 rows of this block, and they take chin 15 instead of
        // 4.
        f = tachePattern(b - 74, b >= 86 && b <= 88 ? 15 : 4);
    } else if (b <= 109) {
        f = tachePattern(b - 92, 10);
    } else if (b <= 124) {
        // Tache 4 is left out of this block: its last rows are tache 5.
        f = tachePattern(b - 110, 5);
        if (f.tache == 4)
            f.tache = 5;
    } else if (b <= 128) {
        constexpr uint8_t taches[4] = {0, 1, 3, 5};
        f.chin = 12;
        f.tache = taches[b - 125];
    } else if (b == 129) {
        f.beard = 3;
    } else if (b == 130) {
        f.chops = 2;
    }
    return f;
}

void stepFacialHair(CCricketCharacterVisualConfig& config)
{
    // The old value is split into a separate copy before the beard option, which it came from, is
    // overwritten.
    const CFacialHair f = splitOldBeard(config.common.beard.option);
    config.common.beard.option = f.beard;
    config.common.chin = f.chin;
    config.common.tache = f.tache;
    config.common.chops = f.chops;
    config.headBlendShapes.weights[62] = 128;
    config.headBlendShapes.weights[63] = 255;
}

void stepHair(CCricketCharacterVisualConfig& config)
{
    const uint16_t h = config.common.hair.storedValue();
    // None moves from 255 to 0, so real styles shift up by one: 0 becomes 1 and 254 becomes 255.
    // 0xffff is kept because adding one would wrap it to 0, which now means none.
    config.common.hair.setStoredValue(h == 255 ? 0 : h == 0xffff ? 0xffff : uint16_t(h + 1));
}

void stepTeamOverrides(CCricketCharacterVisualConfig& config)
{
    // Both sets are assigned whole, so earlier bits are lost; hats 2 and 6 to 8 then clear the hat
    // bit in each.
    config.useTeamModel.bits = 0xff;
    config.useTeamColour.bits = 0xff;
    const uint8_t hat = config.common.hat.option;
    if (hat == 2 || (hat >= 6 && hat <= 8)) {
        config.useTeamModel.bits &= uint8_t(~CCCVCOverrideOpt::kHat);
        config.useTeamColour.bits &= uint8_t(~CCCVCOverrideOpt::kHat);
    }
}

struct CFaceShift {
    const char* weight;
    int32_t percent;
};
// The count must match the rows listed, as unused places hold a null name that the loop must not
// reach.
struct CEthnicityFace {
    int32_t count;
    CFaceShift shifts[8];
};
// Per ethnicity, applied in the order listed.
constexpr CEthnicityFace kEthnicityFaces[7] = {
    {6,
     {{"eye_size", -38},
      {"eye_spacing", 11},
      {"mouth_width", 22},
      {"top_lip_fullness", 50},
      {"bottom_lip_fullness", 50},
      {"tip_width", 29}}},
    {5, {{"eye_size", -50}, {"eye_spacing", 9}, {"massatter_width", 14}, {"head_width", -22}, {"head_length", 15}}},
    {5,
     {{"eye_size", -50},
      {"eye_spacing", 22},
      {"bottom_lip_fullness", 25},
      {"bottom_lip_outer_width", 30},
      {"corners", -20}}},
    {8,
     {{"head_length", 21},
      {"mandible_width", 18},
      {"nose_length", 32},
      {"eye_size", -40},
      {"eye_spacing", 16},
      {"mouth_height", -35},
      {"mouth_width", 30},
      {"ear_length", 25}}},
    {3, {{"eye_size", -50}, {"eye_spacing", 22}, {"top_lip_fullness", -25}}},
    {2, {{"eye_size", -35}, {"eye_spacing", 20}}},
    {2, {{"eye_size", -50}, {"eye_spacing", 22}}},
};

void stepFaceShape(CCricketCharacterVisualConfig& config)
{
    const uint8_t ethnicity = config.common.ethnicity;
    // Ethnicities from 7 up have no row, so their faces stay unchanged.
    if (ethnicity >= 7)
        return;
    // A percentage is a share of the whole slider, not of the current value: eye_size 128 at -38
    // becomes 31, and 50 drops below zero and is limited to 0.
    const CEthnicityFace& face = kEthnicityFaces[ethnicity];
    for (int32_t i = 0; i < face.count; ++i)
        if (uint8_t* w = headWeight(config, face.shifts[i].weight))
            *w = clampToByte((float(*w) / 255.0f + float(face.shifts[i].percent) / 100.0f) * 255.0f);
}

void tintLens(const CCricketCharacterModelOption& eyewear, uint8_t& lens)
{
    // For these eyewear options the byte is scaled to 0.4 of itself, so 255 becomes 102; for
    // others it is kept.
    if (eyewear.option == 4 || (eyewear.option >= 6 && eyewear.option <= 16))
        lens = clampToByte(float(lens) / 255.0f * 0.4f * 255.0f + 0.5f);
}

void stepLensTint(CCricketCharacterVisualConfig& config)
{
    tintLens(config.fieldingKit.eyewear, config.fieldingKit.lensTransparency);
    tintLens(config.battingKit.eyewear, config.battingKit.lensTransparency);
}

// Step k takes version k - 1 to k. ORDER: versions.
void (*const kSteps[])(CCricketCharacterVisualConfig&) = {
    stepEyeSpacing, stepColours, stepFacialHair, stepHair, stepTeamOverrides, stepFaceShape, stepLensTint,
};
// Keeps the table as long as the version count, so the conversion loop cannot index past its end.
static_assert(sizeof(kSteps) / sizeof(kSteps[0]) == CCricketCharacterVisualConfig::kCurrentVersion);

float requiredNumber(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    // Testing the exact type refuses numeric strings, which lua_isnumber would accept. luaL_error
    // does not return, so the pop is needed only on the success path.
    if (lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "patch0: \"%s\" must be a number, not a %s", key, luaL_typename(L, -1));
    const float value = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

} // namespace

void convertVisualConfig(CCricketCharacterVisualConfig& config)
{
    // The version is raised in the record after each step, so a second call does nothing. A record
    // at version 4 runs the team override, face shape and lens tint steps only.
    while (config.common.version < CCricketCharacterVisualConfig::kCurrentVersion) {
        kSteps[config.common.version](config);
        ++config.common.version;
    }
}

void setEyeSpacingRange(float minimum, float maximum)
{
    s_eyeSpacingMinimum = minimum;
    s_eyeSpacingMaximum = maximum;
}

void setEyeSpacingRange(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TTABLE);
    const float minimum = requiredNumber(L, index, "eyeSpacingMinimumBecomes");
    const float maximum = requiredNumber(L, index, "eyeSpacingMaximumBecomes");
    setEyeSpacingRange(minimum, maximum);
}
