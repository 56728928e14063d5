#include "game/metagame/records/paVisualLayouts.h"

#include "game/characters/CCricketUniformVisualConfig.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"

namespace {

// One-byte fields at an offset, and a kit slot: model at o, variation at
// o + 1 and four materials at o + 2 to o + 5, declared model, materials,
// variation.
constexpr paSchemaField visualLayoutByte(const char* name, int32_t offset)
{
    return paSavedField<paFieldCoding::Byte, 1>(name, size_t(offset), 0);
}
#define TV_LAYOUT_BYTE(name, offset) visualLayoutByte(name, (offset))
#define TV_LAYOUT_MATS1(name, offset) TV_LAYOUT_BYTE(name "_mat0", (offset))
#define TV_LAYOUT_MATS2(name, offset) TV_LAYOUT_MATS1(name, offset), TV_LAYOUT_BYTE(name "_mat1", (offset) + 1)
#define TV_LAYOUT_MATS3(name, offset) TV_LAYOUT_MATS2(name, offset), TV_LAYOUT_BYTE(name "_mat2", (offset) + 2)
#define TV_LAYOUT_MATS4(name, offset) TV_LAYOUT_MATS3(name, offset), TV_LAYOUT_BYTE(name "_mat3", (offset) + 3)
#define TV_LAYOUT_KIT(name, offset)                                                                            \
    TV_LAYOUT_BYTE(name "_mdl", (offset)), TV_LAYOUT_MATS4(name, (offset) + 2), TV_LAYOUT_BYTE(name "_var", (offset) + 1)
#define TV_LAYOUT_MORPH(i) TV_LAYOUT_BYTE("headBlendShapes.morph" #i "_sli", 130 + (i))
#define TV_LAYOUT_MORPH8(a, b, c, d, e, f, g, h)                                                               \
    TV_LAYOUT_MORPH(a), TV_LAYOUT_MORPH(b), TV_LAYOUT_MORPH(c), TV_LAYOUT_MORPH(d), TV_LAYOUT_MORPH(e),        \
        TV_LAYOUT_MORPH(f), TV_LAYOUT_MORPH(g), TV_LAYOUT_MORPH(h)

// ORDER: the saved declaration order (it sets the data area's layout).
constexpr paSchemaField kCharacterVisualLayout[] = {
    // "common", record bytes 0-79.
    TV_LAYOUT_BYTE("common.version_sli", 45),
    TV_LAYOUT_BYTE("common.ethnicity_mdl", 0),
    TV_LAYOUT_BYTE("common.beard_mdl", 1),
    TV_LAYOUT_MATS3("common.beard", 2),
    TV_LAYOUT_BYTE("common.tache_mdl", 43),
    TV_LAYOUT_BYTE("common.chops_mdl", 44),
    TV_LAYOUT_BYTE("common.chin_mdl", 42),
    paSavedField<paFieldCoding::Be16, 2>("common.hair_mdl", 6, 0),
    TV_LAYOUT_MATS3("common.hair", 8),
    TV_LAYOUT_KIT("common.shoes", 12),
    TV_LAYOUT_KIT("common.hat", 18),
    TV_LAYOUT_KIT("common.helmet", 24),
    TV_LAYOUT_KIT("common.armGuards", 30),
    TV_LAYOUT_KIT("common.sweatbands", 36),
    TV_LAYOUT_BYTE("common.bodyShape.upperArms_sli", 64 + 0),
    TV_LAYOUT_BYTE("common.bodyShape.lowerArms_sli", 64 + 1),
    TV_LAYOUT_BYTE("common.bodyShape.lowerLegs_sli", 64 + 2),
    TV_LAYOUT_BYTE("common.bodyShape.upperLegs_sli", 64 + 3),
    TV_LAYOUT_BYTE("common.bodyShape.chest_sli", 64 + 4),
    TV_LAYOUT_BYTE("common.bodyShape.shoulders_sli", 64 + 5),
    TV_LAYOUT_BYTE("common.bodyShape.gut_sli", 64 + 6),
    TV_LAYOUT_BYTE("common.bodyShape.neckWidth_sli", 64 + 7),
    TV_LAYOUT_BYTE("common.bodyShape.neckLength_sli", 64 + 8),
    TV_LAYOUT_BYTE("common.bodyShape.lankiness_sli", 64 + 9),
    TV_LAYOUT_BYTE("common.bodyShape.hands_sli", 64 + 11),
    TV_LAYOUT_BYTE("common.bodyShape.head_sli", 64 + 10),
    TV_LAYOUT_BYTE("common.bodyShape.foreheadLength_sli", 64 + 12),
    TV_LAYOUT_BYTE("common.bodyShape.foreheadWidth_sli", 64 + 13),
    // "battingKit", record bytes 80-104.
    TV_LAYOUT_KIT("battingKit.bat", 80 + 0),
    TV_LAYOUT_KIT("battingKit.pads", 80 + 6),
    TV_LAYOUT_KIT("battingKit.gloves", 80 + 12),
    TV_LAYOUT_KIT("battingKit.eyewear", 80 + 18),
    TV_LAYOUT_BYTE("battingKit.lenst_sli", 80 + 24),
    // "fieldingKit", record bytes 105-123.
    TV_LAYOUT_KIT("fieldingKit.pads", 105 + 0),
    TV_LAYOUT_KIT("fieldingKit.gloves", 105 + 6),
    TV_LAYOUT_KIT("fieldingKit.eyewear", 105 + 12),
    TV_LAYOUT_BYTE("fieldingKit.lenst_sli", 105 + 18),
    TV_LAYOUT_BYTE("keeperOpt_opt", 124),
    TV_LAYOUT_BYTE("fielderOpt_opt", 125),
    TV_LAYOUT_BYTE("bowlerOpt_opt", 126),
    TV_LAYOUT_BYTE("batterOpt_opt", 127),
    // "headBlendShapes", record bytes 130-193.
    TV_LAYOUT_MORPH8(0, 1, 2, 3, 4, 5, 6, 7),
    TV_LAYOUT_MORPH8(8, 9, 10, 11, 12, 13, 14, 15),
    TV_LAYOUT_MORPH8(16, 17, 18, 19, 20, 21, 22, 23),
    TV_LAYOUT_MORPH8(24, 25, 26, 27, 28, 29, 30, 31),
    TV_LAYOUT_MORPH8(32, 33, 34, 35, 36, 37, 38, 39),
    TV_LAYOUT_MORPH8(40, 41, 42, 43, 44, 45, 46, 47),
    TV_LAYOUT_MORPH8(48, 49, 50, 51, 52, 53, 54, 55),
    TV_LAYOUT_MORPH8(56, 57, 58, 59, 60, 61, 62, 63),
    // "sponsorship", record bytes 194-195.
    TV_LAYOUT_BYTE("sponsorship.batSponsor_var", 194 + 0),
    TV_LAYOUT_BYTE("sponsorship.equipmentSponsor_var", 194 + 1),
    // "skinOptions", record bytes 196-233.
    TV_LAYOUT_BYTE("skinOptions.skinOpt_opt", 196 + 4),
    TV_LAYOUT_MATS3("skinOptions.cgearCol", 196 + 5),
    TV_LAYOUT_MATS1("skinOptions.skinTone", 196 + 0),
    TV_LAYOUT_BYTE("skinOptions.baseVariation_var", 196 + 1),
    TV_LAYOUT_BYTE("skinOptions.zincPattern_var", 196 + 2),
    TV_LAYOUT_MATS1("skinOptions.zincCol", 196 + 3),
    TV_LAYOUT_MATS1("skinOptions.bodyHair", 196 + 8),
    TV_LAYOUT_BYTE("skinOptions.eyebrowShape_var", 196 + 11),
    TV_LAYOUT_BYTE("skinOptions.eyebrowHeight_sli", 196 + 12),
    TV_LAYOUT_MATS1("skinOptions.eyebrowColour", 196 + 9),
    TV_LAYOUT_BYTE("skinOptions.bodyhairOpacity_sli", 196 + 13),
    TV_LAYOUT_BYTE("skinOptions.stubbleOpacity_sli", 196 + 14),
    TV_LAYOUT_MATS1("skinOptions.stubbleColour", 196 + 10),
    TV_LAYOUT_BYTE("skinOptions.stubbleShape_var", 196 + 15),
    TV_LAYOUT_MATS1("skinOptions.irisColour", 196 + 16),
    TV_LAYOUT_BYTE("skinOptions.age_sli", 196 + 17),
    TV_LAYOUT_BYTE("skinOptions.cheeks_sli", 196 + 18),
    TV_LAYOUT_BYTE("skinOptions.chin_sli", 196 + 19),
    TV_LAYOUT_BYTE("skinOptions.crowsfeet_sli", 196 + 20),
    TV_LAYOUT_BYTE("skinOptions.dimples_sli", 196 + 21),
    TV_LAYOUT_BYTE("skinOptions.dimplesType_var", 196 + 22),
    TV_LAYOUT_BYTE("skinOptions.forehead_sli", 196 + 23),
    TV_LAYOUT_BYTE("skinOptions.frown_sli", 196 + 24),
    TV_LAYOUT_BYTE("skinOptions.nasolabial_sli", 196 + 25),
    TV_LAYOUT_BYTE("skinOptions.orbicularis_sli", 196 + 26),
    TV_LAYOUT_BYTE("skinOptions.periorbital_sli", 196 + 28),
    TV_LAYOUT_BYTE("skinOptions.periorbitalType_var", 196 + 27),
    TV_LAYOUT_BYTE("skinOptions.philtrum_sli", 196 + 29),
    TV_LAYOUT_BYTE("skinOptions.bristles_sli", 196 + 34),
    TV_LAYOUT_BYTE("skinOptions.freckles_sli", 196 + 30),
    TV_LAYOUT_BYTE("skinOptions.pimples_sli", 196 + 32),
    TV_LAYOUT_BYTE("skinOptions.pitts_sli", 196 + 33),
    TV_LAYOUT_BYTE("skinOptions.ruddy_sli", 196 + 31),
    TV_LAYOUT_BYTE("skinOptions.scar_sli", 196 + 35),
    TV_LAYOUT_BYTE("skinOptions.lips_sli", 196 + 37),
    TV_LAYOUT_BYTE("skinOptions.eyelashes_sli", 196 + 36),
    TV_LAYOUT_BYTE("useTeamModel_opt", 128),
    TV_LAYOUT_BYTE("useTeamColour_opt", 129),
};
static_assert(std::size(kCharacterVisualLayout) == 211, "the character appearance saves 211 fields");

constexpr paSchemaField kUniformVisualLayout[] = {
    TV_LAYOUT_BYTE("version_sli", 66),
    TV_LAYOUT_KIT("helmet", 6),
    TV_LAYOUT_KIT("hat", 0),
    TV_LAYOUT_KIT("battingPads", 12),
    TV_LAYOUT_KIT("battingGloves", 18),
    TV_LAYOUT_KIT("armGuards", 24),
    TV_LAYOUT_KIT("keepingPads", 30),
    TV_LAYOUT_KIT("keepingGloves", 36),
    TV_LAYOUT_KIT("shoes", 42),
    TV_LAYOUT_BYTE("top_mdl", 48),
    TV_LAYOUT_BYTE("top_var", 49),
    TV_LAYOUT_BYTE("pants_mdl", 51),
    TV_LAYOUT_BYTE("pants_var", 52),
    TV_LAYOUT_BYTE("sponsor_var", 54),
    TV_LAYOUT_BYTE("overrides_opt", 55),
    TV_LAYOUT_BYTE("toggles_opt", 56),
    TV_LAYOUT_MATS4("uniformColour", 57),
    TV_LAYOUT_BYTE("lettering_opt", 61),
    TV_LAYOUT_MATS2("nameColours", 62),
    TV_LAYOUT_MATS2("numberColours", 64),
};
static_assert(std::size(kUniformVisualLayout) == 65, "a uniform saves 65 fields");

#undef TV_LAYOUT_MORPH8
#undef TV_LAYOUT_MORPH
#undef TV_LAYOUT_KIT
#undef TV_LAYOUT_MATS4
#undef TV_LAYOUT_MATS3
#undef TV_LAYOUT_MATS2
#undef TV_LAYOUT_MATS1
#undef TV_LAYOUT_BYTE

} // namespace

std::span<const paSchemaField> characterVisualLayout()
{
    return kCharacterVisualLayout;
}

std::span<const paSchemaField> uniformVisualLayout()
{
    return kUniformVisualLayout;
}
