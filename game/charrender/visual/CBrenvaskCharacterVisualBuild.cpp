// The rules of dress: from the stored appearance, uniform, identity and
// category, the 17 component materials, the decoration textures, the head's
// blend-shape weights and the face and sleeve flags, and a request to the
// character manager for every component whose files changed.
#include "engine/core/base/paLog.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/render/PRenderInterface.h"
#include "game/characters/CCharacterAssetPaths.h"
#include "game/characters/CCricketHeadLookAtState.h"
#include "game/characters/appearance/CBlendShapeRuleTable.h"
#include "game/characters/appearance/CCricketCharacterAssetMap.h"
#include "game/charrender/manager/paCharacterManager.h"
#include "game/charrender/model/CCharacterModelPool.h"
#include "game/charrender/visual/CBrenvaskCharacterVisual.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <strings.h>

namespace {

using Map = CCricketCharacterAssetMap;
using Material = CCharacterComponentMaterial;

// Turns a slider byte into a fraction, about 1/255, so 0 gives 0.0, 128 about 0.502 and 255 about
// 1.0.
constexpr float kSliderToUnit = 0.003921569f;
// Requested when a sponsor or emblem must not show, so the pending slot gets a load request of its
// own instead of a null texture.
constexpr const char* kClearDecoration = "textures/clear.texture";

// Indexed by ECharacterVisualCategory, so the order must match values 0 to 5. rebuild sends the
// higher categories to entry 0.
const char* const kFormatNames[] = {"generalpurpose", "batter", "bowler", "fielder", "keeper", "umpire"};
// Indexed by the appearance's ethnicity number; rebuildMorphWeights uses entry 0 for a number
// beyond the eight names.
const char* const kEthnicityMorphs[] = {"african_morph",  "asian_morph",    "caribbean_morph",   "caucasian_morph",
                                        "indian_morph",   "islander_morph", "pakistani_morph",   "tier1_morph"};

// How a member's option byte reads and how many colours it has.
enum class Option { kPlain, kOptional, kHair };

// The fixed traits of one item kind, which buildMember reads: the catalogue category, how "none"
// is treated, whether variants choose a pattern map, and the most swatches that may colour it.
struct Member {
    int32_t category;
    Option option;
    bool pattern;
    int32_t colours; // 0: none set here
};

// An item record as the family reads it: the option already decoded (-1:
// none), its variant byte and its material bytes.
struct Item {
    // Any negative value counts as none in buildMember, which then looks up no catalogue entry.
    int32_t option;
    uint8_t variant;
    // Borrowed, not copied: the bytes must outlive the buildMember call, and there must be one for
    // each swatch used, which is the smaller of the member's colour count and the category's
    // swatchCount.
    const uint8_t* materials;
};

// The none value is recognised for optional kinds alone. A plain kind passes the same byte on as
// an ordinary catalogue index, so a new item that can be absent must be declared kOptional.
Item itemOf(const CCricketCharacterModelOption& record, Option kind)
{
    const bool none = kind == Option::kOptional && record.option == kCharacterOptionNone;
    return {none ? -1 : record.option, record.variant, record.colours};
}

// A built material together with the catalogue flags of its item. The flags stay 0 for a none
// item, because no entry is read.
struct Built {
    Material material;
    uint32_t flags = 0;
};

// The pattern family: one rule for every kit and head item.
Built buildMember(const Map& map, const Member& member, const Item& item, const char* subFolder)
{
    // Starts with empty paths and the default red, green, blue and black. Each early return below
    // leaves whatever has not been set at those defaults.
    Built out;
    const CCricketCharacterModelSlotMap& slots = map.modelCategories[member.category];
    const bool none = item.option < 0;
    if (!none) {
        out.flags = slots.getItemFlags(item.option);
        char patternName[32] = "";
        if (member.pattern) {
            const uint8_t* variants = slots.getVariationMap(item.option);
            // The first byte of the variation map is the number of variants, and a null map means
            // none. The variant is clamped to the last one: with three variants, variant 7 becomes
            // 2 and names "pattern_02_col".
            const int32_t n = variants ? *variants : 0;
            if (n > 0)
                std::snprintf(patternName, sizeof patternName, "pattern_%02d_col",
                              item.variant < n - 1 ? int32_t(item.variant) : n - 1);
        }
        paString paths[3];
        // The paths come back in the order model, texture, pattern. An item without variants
        // passes a null pattern name, not the empty buffer.
        buildCharacterAssetPaths(paths, true, true, true, slots.getBasePath(), subFolder,
                                 slots.getFileName(item.option), patternName[0] ? patternName : nullptr);
        out.material.modelPath = paths[0];
        out.material.texturePath = paths[1];
        out.material.patternPath = paths[2];
    }
    // A none kit item keeps the blank colours; hair and beards still colour.
    const bool colours = member.colours > 0 && (!none || member.option != Option::kOptional ||
                                                member.category == Map::kBeards);
    // Members with a colour count of 0 leave here with default colours, and rebuild must fill them
    // in: trousers take the uniform's colours, and moustache, chin hair and sideburns take the
    // beard's.
    if (!colours)
        return out;
    // An item with fixed colours ignores the material bytes. The mark set here also tells the kit
    // chooser to keep these colours instead of mixing in the other candidate's.
    if (!none && (out.flags & kSlotItemFixedColours)) {
        for (int32_t j = 0; j < 4; ++j)
            out.material.colours[j] = slots.fixedColour(j);
        out.material.fixedColours = true;
        return out;
    }
    int32_t s = slots.swatchCount < member.colours ? slots.swatchCount : member.colours;
    // With no swatch to read, only the fourth colour is changed, to zero; the first three keep
    // their defaults. Returning here also keeps the index s - 1 below from going negative.
    if (s <= 0) {
        out.material.colours[3] = vec4{0, 0, 0, 0};
        return out;
    }
    for (int32_t j = 0; j < 4; ++j) {
        // Four colours are filled even from fewer swatches, by repeating the last swatch and its
        // byte. Three swatches give k = 0, 1, 2, 2, and a single one gives 0, 0, 0, 0.
        const int32_t k = j < s - 1 ? j : s - 1;
        out.material.colours[j] = slots.swatch(k)->getColour(item.materials[k]);
    }
    return out;
}

constexpr Member kShoes{Map::kShoes, Option::kPlain, true, 4};
constexpr Member kBat{Map::kBats, Option::kPlain, true, 4};
constexpr Member kHat{Map::kHats, Option::kOptional, true, 4};
constexpr Member kHelmet{Map::kHelmets, Option::kOptional, true, 4};
constexpr Member kEyewear{Map::kEyewear, Option::kOptional, true, 4};
constexpr Member kArmGuards{Map::kArms, Option::kOptional, true, 4};
constexpr Member kBattingPads{Map::kBattingPads, Option::kPlain, true, 4};
constexpr Member kKeepingPads{Map::kKeepingPads, Option::kPlain, true, 4};
constexpr Member kBattingGloves{Map::kBattingGloves, Option::kPlain, true, 4};
constexpr Member kKeepingGloves{Map::kKeepingGloves, Option::kPlain, true, 4};
// Hair has its own option kind so that it still gets its colours when there is no hair item; it
// has three colours and no pattern map.
constexpr Member kHair{Map::kHair, Option::kHair, false, 3};
constexpr Member kBeard{Map::kBeards, Option::kOptional, false, 3};
// The colour count is 0 because rebuild writes the uniform's colours over this material
// afterwards.
constexpr Member kPants{Map::kPants, Option::kPlain, true, 0};
// This and the next two members have no colours of their own. rebuild copies the beard's four
// colours into their slots.
constexpr Member kChinHair{Map::kChinHair, Option::kOptional, false, 0};
constexpr Member kTache{Map::kMoustache, Option::kOptional, false, 0};
constexpr Member kSideburns{Map::kSideburns, Option::kOptional, false, 0};

// Paths of item i of the category, model and texture only.
void modelAndTexture(Material& m, const Map& map, int32_t category, int32_t i)
{
    // No pattern is asked for, and the material's patternPath is left as it was.
    paString paths[3];
    const CCricketCharacterModelSlotMap& slots = map.modelCategories[category];
    buildCharacterAssetPaths(paths, true, true, false, slots.getBasePath(), nullptr, slots.getFileName(i), nullptr);
    m.modelPath = paths[0];
    m.texturePath = paths[1];
}

// Which blend weights and shadow flags a slot's requests carry.
bool passesBlendWeights(int32_t slot)
{
    // These are the head, hair, beard, moustache, chin hair and sideburns: the parts that must
    // deform with the head's blend shapes to keep fitting it.
    return slot == 0 || slot == 2 || slot == 3 || (slot >= 13 && slot <= 15);
}
bool passesShadowFlags(int32_t slot)
{
    // The remaining slots (hair, beard, eyewear, gloves and the three facial hair pieces) are
    // requested with shadow flags of 0. Slot 16 is listed although rebuild gives it no model.
    return slot == 0 || slot == 1 || (slot >= 4 && slot <= 7) || slot == 9 || slot == 10 || slot == 12 ||
           slot == 16;
}

bool samePaths(const Material& a, const Material& b)
{
    // Colours are left out on purpose of the comparison: a change of colour alone leads rebuild to
    // refresh shader parameters, not to request the files again.
    return a.modelPath == b.modelPath && a.texturePath == b.texturePath && a.patternPath == b.patternPath;
}

// Emblem keys come with shared club data: one that is not a plain key (a
// path that could leave the emblems' folder) shows no emblem.
bool isEmblemKey(const paString& key)
{
    if (key.length() == 0)
        return false;
    // Slashes, backslashes and dots all fall outside this set, so a key such as "../x" is refused
    // as a whole; nothing is stripped from it.
    for (const char* c = key.c_str(); *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_'))
            return false;
    return true;
}

// Adds the weight or overwrites one of the same name, so the last call wins. When the map is full
// the weight is logged and dropped, and the rest of the head is still built.
void setWeight(paBlendWeightMap& map, const paString& name, float weight)
{
    bool found = false;
    const int32_t index = map.insertStringKey(name, &found);
    if (index < 0) {
        paLogLine("CBrenvaskCharacterVisual: no room for the head weight \"%s\"", name.c_str());
        return;
    }
    map.slotAt(index).value = weight;
}

// Removing a name that is not in the map does nothing, so callers need not check first.
void removeWeight(paBlendWeightMap& map, const paString& name)
{
    bool found = false;
    const int32_t index = map.lookup(name, &found);
    if (found)
        map.eraseStringKeySlot(index);
}

} // namespace

// Builds the whole outfit in a local array, then compares it with the stored materials and sends
// requests for the differences. The catalogue and manager must not be null, and the category must
// already be 0 or more, since it indexes the format names. The early returns for a missing model
// come before kRebuildPending is cleared, so the rebuild stays due.
void CBrenvaskCharacterVisual::rebuild()
{
    const Map& map = *m_assetMap;
    // True from kVisualPlain upwards: plain figures, single kit pieces, previews and appearance
    // figures. For these the kit chooser takes the team's item wherever the uniform provides one,
    // without looking at the player's own choice to use it.
    const bool appearance = m_category >= kVisualPlain;
    const bool isBatter = m_category == kVisualBatter;
    const bool isKeeper = m_category == kVisualKeeper;
    const bool ownKit = m_kitMode == kKitOwn;
    // Batters, helmet figures and the helmet kit mode try a helmet first. Other categories below
    // kVisualPreview try a hat, so preview and appearance figures wear headwear only in helmet
    // mode.
    const bool helmetContext = m_kitMode == kKitHelmet || m_category == kVisualBatter || m_category == kVisualHelmet;
    const bool hatContext = !helmetContext && m_category < kVisualPreview;
    const bool showBattingPads = m_category == kVisualBatter || m_category == kVisualBattingPads;
    const bool showBattingGloves = m_category == kVisualBatter || m_category == kVisualBattingGloves;
    const bool showArmGuards = m_category == kVisualBatter || m_category == kVisualArmGuards;
    const bool showKeepingPads = m_category == kVisualKeeper || m_category == kVisualKeepingPads;
    const bool showKeepingGloves = m_category == kVisualKeeper || m_category == kVisualKeepingGloves;
    // The subfolder for arm guards, batting gloves and batting pads, which differ by hand. Keeping
    // gloves and pads are built without one.
    const char* hand = m_rightHanded ? "rh" : "lh";

    // 1. The model.
    CCharacterModelPool* pool = m_manager->getModelPool();
    // Categories without a format of their own take the general-purpose one.
    const char* format = m_category < int32_t(std::size(kFormatNames)) ? kFormatNames[m_category] : kFormatNames[0];
    // Only a visual that wants to be loaded may take a model from the pool. One that no longer
    // wants it but still holds a model carries on with that model.
    if (hasFlag(kWantLoaded)) {
        // A model of another format has to go back before a fitting one can be acquired. With a
        // single format in the pool any model will do, so the check is skipped.
        if (m_model && pool->formatCount() > 1 && strcasecmp(pool->formatOf(m_model), format) != 0)
            unload();
        if (!m_model) {
            m_model = pool->acquire(format);
            if (m_model)
                m_model->skeleton = m_skeleton;
        }
        // The pool had nothing to lend. The flag records this, and nothing of the outfit is
        // touched.
        if (!m_model) {
            m_flags |= kNoModelAvailable;
            return;
        }
    } else if (!m_model) {
        return;
    }

    // 2. Eye depth.
    if (map.blendShapeRuleTable)
        m_headLookAt->setEyeDepth(m_config, *map.blendShapeRuleTable);

    // 3. Render state.
    restoreRenderState(PRenderInterface::findById(1));

    // 4. Dynamic maps.
    if (!hasFlag(kMapsKickedExternally))
        startDynamicMaps();

    // 5. Decoration textures.
    paTextureManager* textures = m_manager->getTextureManager();
    // Loads the new texture before giving back the reference to the old one, so asking for the
    // same path again does not drop its last reference in between. A null or empty path leaves the
    // slot null.
    auto request = [&](Decoration which, const char* path) {
        CTexture2* texture = path && path[0] ? textures->load(path) : nullptr;
        CTexture2*& slot = m_pending[which];
        if (slot)
            slot->unload();
        slot = texture;
    };
    char path[paCricketCharacterSponsorMap::kPathSize];
    // An umpire gets clear team sponsor and emblem textures. The equipment and bat sponsor slots
    // are not requested in this branch and keep what was pending.
    if (m_category == kVisualUmpire) {
        request(kTeamSponsor, kClearDecoration);
        request(kEmblem, kClearDecoration);
    } else {
        map.gearSponsors.expand(m_config.sponsorshipOptions.equipment, "_light", path);
        request(kEquipmentSponsorLight, path);
        map.gearSponsors.expand(m_config.sponsorshipOptions.equipment, "_dark", path);
        request(kEquipmentSponsorDark, path);
        map.batSponsors.expand(m_config.sponsorshipOptions.bat, nullptr, path);
        request(kBatSponsor, path);
        const uint8_t toggles = m_uniform.toggles.bits;
        // The no-sponsor toggle wins over the boxed one, which merely chooses between the "_light"
        // and "_dark" textures.
        if (toggles & CCricketCharacterVisualConfigTogglesOpt::kNoSponsor) {
            request(kTeamSponsor, kClearDecoration);
        } else {
            const bool boxed = (toggles & CCricketCharacterVisualConfigTogglesOpt::kBoxedSponsor) != 0;
            map.uniformSponsors.expand(m_identity.sponsor.value, boxed ? "_light" : "_dark", path);
            request(kTeamSponsor, path);
        }
        if ((toggles & CCricketCharacterVisualConfigTogglesOpt::kNoEmblem) || !isEmblemKey(m_identity.emblem)) {
            request(kEmblem, kClearDecoration);
        } else {
            std::snprintf(path, sizeof path, "characters/emblems/%s.texture", m_identity.emblem.c_str());
            request(kEmblem, path);
        }
    }

    // 6. Materials.
    Material m[kComponents];
    // Only the texture path from this call lasts: the model path is replaced further down by the
    // base head that every ethnicity shares.
    modelAndTexture(m[0], map, Map::kEthnicity, m_config.common.ethnicity);
    const CCricketCharacterHairOption& hair = m_config.common.hair;
    m[2] = buildMember(map, kHair, {hair.entry(), 0, hair.colours}, nullptr).material;
    const CCricketCharacterBeardOption& beard = m_config.common.beard;
    m[3] = buildMember(map, kBeard, {beard.option == kCharacterOptionNone ? -1 : beard.option, 0, beard.colours},
                       nullptr)
               .material;
    // A full beard excludes the separate pieces. Moustache, chin hair and sideburns are built only
    // when the beard has no model, and otherwise their slots stay empty.
    if (m[3].modelPath.length() == 0) {
        // A filler for the material bytes; these members have a colour count of 0, so buildMember
        // returns before reading it.
        const uint8_t none[4] = {};
        auto facial = [&](const Member& member, uint8_t option) {
            return buildMember(map, member, {option == kCharacterOptionNone ? -1 : option, 0, none}, nullptr).material;
        };
        m[13] = facial(kTache, m_config.common.tache);
        m[14] = facial(kChinHair, m_config.common.chin);
        m[15] = facial(kSideburns, m_config.common.chops);
    }
    // Beard colours are set even when no beard is worn, so a moustache on its own still takes the
    // chosen beard colour.
    for (int32_t k = 13; k <= 15; ++k)
        for (int32_t j = 0; j < 4; ++j)
            m[k].colours[j] = m[3].colours[j];

    // The kit chooser: the uniform's item or the player's, and its colours.
    auto chooseKit = [&](int32_t kind, const Member& member, const CCricketCharacterModelOption& uniformItem,
                         const CCricketCharacterModelOption& playerItem, const char* subFolder, uint32_t* outFlags) {
        // Both candidates are built in full because shape and colours are chosen separately: a
        // player may wear his own shoes in the team's colours.
        const Built a = buildMember(map, member, itemOf(uniformItem, member.option), subFolder);
        const Built b = buildMember(map, member, itemOf(playerItem, member.option), subFolder);
        // The kind is a bit number shared by the three masks: 0 hat, 1 helmet, 2 batting pads, 3
        // batting gloves, 4 arm guards, 5 keeping pads, 6 keeping gloves, 7 shoes. A providesKit
        // of 0x81 thus provides a hat and shoes. Own-kit mode switches every bit off.
        const bool provided = !ownKit && (m_uniform.providesKit.bits >> kind & 1);
        const bool fromA = provided && (appearance || (m_config.useTeamModel.bits >> kind & 1));
        const Built& chosen = fromA ? a : b;
        Material result = chosen.material;
        if (!chosen.material.fixedColours) {
            const bool aHasModel = a.material.modelPath.length() > 0;
            // The team's colours count only if its item has a model, because a none item holds
            // just the default red, green, blue and black. Example: with the item provided, the
            // model bit clear and the colour bit set, the result has the player's paths and the
            // team's colours.
            const bool coloursFromA = provided && aHasModel && (appearance || (m_config.useTeamColour.bits >> kind & 1));
            for (int32_t j = 0; j < 4; ++j)
                result.colours[j] = (coloursFromA ? a : b).material.colours[j];
        }
        if (outFlags)
            *outFlags = chosen.flags;
        return result;
    };
    auto hasModel = [](const Material& material) { return material.modelPath.length() > 0; };

    m[6] = chooseKit(7, kShoes, m_uniform.shoes, m_config.common.shoes, nullptr, nullptr);

    // Umpires keep this value, which the sleeve step below counts as long sleeves.
    int32_t sleeveVariant = 1;
    if (m_category == kVisualUmpire) {
        paString paths[3];
        const CCricketCharacterModelSlotMap& tops = map.modelCategories[Map::kUmpireTops];
        buildCharacterAssetPaths(paths, true, true, true, tops.getBasePath(), nullptr,
                                 tops.getFileName(m_uniform.umpireTop), nullptr);
        m[4].modelPath = paths[0];
        m[4].texturePath = paths[1];
        m[4].patternPath = paths[2];
        const CCricketCharacterModelSlotMap& pants = map.modelCategories[Map::kUmpirePants];
        buildCharacterAssetPaths(paths, true, true, true, pants.getBasePath(), nullptr,
                                 pants.getFileName(m_uniform.umpirePants), nullptr);
        m[5].modelPath = paths[0];
        m[5].texturePath = paths[1];
        m[5].patternPath = paths[2];
    } else {
        if (m_sleeveVariantGiven) {
            sleeveVariant = m_sleeveVariant;
        } else {
            // A fixed-seed sequence per visual: the same draws on every machine.
            m_sleeveDraws = m_sleeveDraws * 1664525u + 1013904223u;
            // Gives a variant from 0 to 4 out of the upper 16 bits. Starting from 0, the first
            // state is 1013904223, whose upper half is 15470, so the first draw is variant 0. The
            // sequence moves on with each rebuild that has no given variant.
            sleeveVariant = int32_t((m_sleeveDraws >> 16) % 5u);
        }
        const CCricketCharacterModelSlotMap& tops = map.modelCategories[Map::kUniformTop];
        const int32_t t = m_uniform.top.option;
        char name[300];
        // File names count from one while variants count from zero, so variant 0 uses the file
        // ending in "_01".
        std::snprintf(name, sizeof name, "%s_%02d", tops.getFileName(t), sleeveVariant + 1);
        const uint8_t* variants = tops.getVariationMap(t);
        const int32_t n = variants ? *variants : 0;
        paString paths[3];
        if (n > 0) {
            const int32_t p = m_uniform.top.variant < n - 1 ? int32_t(m_uniform.top.variant) : n - 1;
            char pattern[32];
            std::snprintf(pattern, sizeof pattern, "pattern_%02d_col", p);
            // Variants 1 and 3 share the pattern map of the variant before them. Variant 1 takes
            // its model and texture from "_02" but its pattern from "_01"; variant 3 uses "_04"
            // and "_03". The second call asks for the pattern alone and relies on the first two
            // paths staying as the first call left them.
            if (sleeveVariant == 1 || sleeveVariant == 3) {
                buildCharacterAssetPaths(paths, true, true, false, tops.getBasePath(), nullptr, name, nullptr);
                char patternItem[300];
                std::snprintf(patternItem, sizeof patternItem, "%s_0%i", tops.getFileName(t), sleeveVariant);
                buildCharacterAssetPaths(paths, false, false, true, tops.getBasePath(), nullptr, patternItem, pattern);
            } else {
                buildCharacterAssetPaths(paths, true, true, true, tops.getBasePath(), nullptr, name, pattern);
            }
        } else {
            buildCharacterAssetPaths(paths, true, true, true, tops.getBasePath(), nullptr, name, nullptr);
        }
        m[4].modelPath = paths[0];
        m[4].texturePath = paths[1];
        m[4].patternPath = paths[2];
        // The uniform's trouser option is not a direct catalogue index; the masked map turns it
        // into one first. Batters and keepers take the version in the "pad" subfolder.
        const CCricketCharacterMaskedModelSlotMap& pantsMap = m_uniform.getPantsSlotMap(map);
        const uint8_t none[4] = {};
        m[5] = buildMember(map, kPants, {pantsMap.dataIndexOf(m_uniform.pants.option), m_uniform.pants.variant, none},
                           isBatter || isKeeper ? "pad" : nullptr)
                   .material;
    }
    // Runs after both branches, so umpires' clothes are coloured from the uniform too.
    for (int32_t j = 0; j < 4; ++j) {
        const vec4 colour = m_uniform.getUniformColour(map, j);
        m[4].colours[j] = colour;
        m[5].colours[j] = colour;
    }

    if (testFaceMode()) {
        m[0].patternPath = paString::fromCString("characters/skin/test_col");
    } else if (map.bodyHairSwatch.colourCount() > 0) {
        // The option wraps round the swatch, so with 6 colours option 14 gives entry 2; the check
        // above keeps the divisor from being 0. The same index reads the highlight swatch, so the
        // two swatches must have matching entries.
        const int32_t k = m_config.skinOptions.bodyhairColour % map.bodyHairSwatch.colourCount();
        m[0].colours[3] = map.bodyHairSwatch.getColour(k);
        m_shineColour = map.bodyHairHighlightSwatch.getColour(k);
    }
    m[1].modelPath = paString::fromCString("characters/arms/default/default");
    // The arms reuse the head's skin so that the two match. This must come after the head's
    // texture and pattern are settled and before the pattern is cleared below.
    m[1].texturePath = m[0].texturePath;
    m[1].patternPath = m[0].patternPath;
    // With a texture source the skin map is composed for this player, so neither head nor arms may
    // ask for a skin pattern file.
    if (m_textureSource) {
        m[0].patternPath = paString();
        m[1].patternPath = paString();
    }

    // Headwear.
    uint32_t f = kSlotItemDoesNotProtectFace;
    auto chooseHat = [&]() {
        m[9] = chooseKit(0, kHat, m_uniform.hat, m_config.common.hat, nullptr, &f);
        if (m_category == kVisualBowler && !(f & (kSlotItemBowlerCanWear | kSlotItemAlwaysWorn)))
            m[9] = Material();
    };
    // A helmet is preferred, but a figure without a helmet model falls back to the hat, and the
    // hat's flags then replace the helmet's.
    if (helmetContext) {
        m[9] = chooseKit(1, kHelmet, m_uniform.helmet, m_config.common.helmet, nullptr, &f);
        if (!hasModel(m[9]))
            chooseHat();
    } else if (hatContext) {
        chooseHat();
    }
    setFlag(kFaceProtected, !(f & kSlotItemDoesNotProtectFace));
    // The weights can be built only after the headwear is chosen, because its flags decide whether
    // the ear angle morph is left out.
    if (hasFlag(kMorphWeightsDirty))
        rebuildMorphWeights((f & kSlotItemNoEarAngleMorph) != 0);

    // Eyewear.
    m_flags &= ~kWearsEyewear;
    // Headwear can rule out eyewear altogether, and the flag is cleared beforehand because this
    // block may be skipped.
    if (!(f & kSlotItemNoEyewear) && m_category != kVisualAppearance) {
        if (!appearance || m_category == kVisualPreview) {
            // Only batters read the batting kit's eyewear; all others that reach this point,
            // umpires and previews included, use the fielding kit's.
            const bool batting = isBatter;
            const CCricketCharacterModelOption& eyewear =
                batting ? m_config.battingKit.eyewear : m_config.fieldingKit.eyewear;
            const uint8_t lens = batting ? m_config.battingKit.lensTransparency : m_config.fieldingKit.lensTransparency;
            m[8] = buildMember(map, kEyewear, itemOf(eyewear, Option::kOptional), nullptr).material;
            m[8].colours[0].w = 2.0f;
            m[8].colours[2].w = 2.0f;
            m[8].colours[3].w = 2.0f;
            // The second colour's alpha carries the lens setting, mapped to 0.2 to 0.999: byte 0
            // gives 0.2, 128 about 0.601 and 255 about 0.999.
            m[8].colours[1].w = float(lens) * kSliderToUnit * 0.799f + 0.2f;
        }
        setFlag(kWearsEyewear, hasModel(m[8]));
    }
    if (isBatter)
        m[10] = buildMember(map, kBat, itemOf(m_config.battingKit.bat, Option::kPlain), nullptr).material;
    if (showArmGuards)
        m[12] = chooseKit(4, kArmGuards, m_uniform.armGuards, m_config.common.armGuards, hand, nullptr);
    // Batting and keeping gloves share slot 11, as the two kinds of pads share slot 7 below. No
    // category shows both, so the order of the tests does not matter.
    if (showBattingGloves)
        m[11] = chooseKit(3, kBattingGloves, m_uniform.battingGloves, m_config.battingKit.gloves, hand, nullptr);
    else if (showKeepingGloves)
        m[11] = chooseKit(6, kKeepingGloves, m_uniform.keepingGloves, m_config.fieldingKit.gloves, nullptr, nullptr);
    if (showBattingPads)
        m[7] = chooseKit(2, kBattingPads, m_uniform.battingPads, m_config.battingKit.pads, hand, nullptr);
    else if (showKeepingPads)
        m[7] = chooseKit(5, kKeepingPads, m_uniform.keepingPads, m_config.fieldingKit.pads, nullptr, nullptr);
    // One setting indexes both swatches, so the iris and pigment entries must correspond.
    const int32_t iris = m_config.skinOptions.irisColour;
    m[0].colours[0] = map.irisSwatch.getColour(iris);
    m[0].colours[1] = map.pigmentSwatch.getColour(iris);
    // Replaces the ethnicity's model path set earlier. Heads share this mesh and differ through
    // their texture and the blend weights.
    m[0].modelPath = paString::fromCString("characters/heads/base/base");

    // 7. Sleeves.
    m_flags |= kArmJointsDirty;
    // Variants 0 and 2 are the ones not counted as long.
    setFlag(kLongSleeves, sleeveVariant == 1 || sleeveVariant == 3 || sleeveVariant == 4);

    // 8. Requests.
    const int32_t shadowFlags = int32_t((m_flags & kShadowFlagsMask) >> kShadowFlagsShift);
    for (int32_t i = 0; i < kComponents; ++i) {
        const int32_t slotShadow = passesShadowFlags(i) ? shadowFlags : 0;
        const paBlendWeightMap* weights = passesBlendWeights(i) ? &m_morphWeights : nullptr;
        // Compared before the stored material is overwritten. Equal paths are taken to mean that
        // the model already has the component, so whatever empties the model must also reset the
        // stored materials, or the component would not be requested again.
        const bool unchanged = samePaths(m_materials[i], m[i]);
        // Stored before the calls below, since the refresh gets only a slot number and instances
        // made for a request report back to this visual for their colours.
        m_materials[i] = m[i];
        if (unchanged) {
            refreshComponentParameters(i);
            // Unchanged files may still need new head weights, so these slots are requested again
            // with the last argument true, and the manager is updated at once. Slots without
            // weights need only the parameter refresh.
            if (weights && hasModel(m[i])) {
                m_manager->requestComponent(m_model, i, m[i].modelPath, m[i].texturePath, m[i].patternPath, this,
                                            slotShadow, weights, true);
                m_manager->update();
            }
        } else if (!hasModel(m[i])) {
            m_model->unloadComponent(i);
        } else {
            m_manager->requestComponent(m_model, i, m[i].modelPath, m[i].texturePath, m[i].patternPath, this,
                                        slotShadow, weights, false);
        }
    }

    // 9. Flags.
    setFlag(kWearsHeadwear, hasModel(m[9]) && !strcasestr(m[9].modelPath.c_str(), "_HB"));
    // Cleared only here, once every slot has been handled.
    m_flags &= ~kRebuildPending;
    m_flags |= kBuilt;
}

void CBrenvaskCharacterVisual::rebuildMorphWeights(bool noEarAngle)
{
    // Starting from an empty map matters because weights close to zero are not written below; an
    // old value would otherwise survive.
    m_morphWeights.clearStringKeys();
    const int32_t ethnicity = m_config.common.ethnicity;
    // Past the table a head takes the first ethnicity's morph.
    const int32_t morph = ethnicity < int32_t(std::size(kEthnicityMorphs)) ? ethnicity : 0;
    setWeight(m_morphWeights, paString::fromCString(kEthnicityMorphs[morph]), 1.0f);
    // This ethnicity takes its morph alone: the head and forehead sliders have no effect on it.
    if (ethnicity == CCricketCharacterVisualConfig::kFirstBuiltInEthnicity)
        return;
    if (const CBlendShapeRuleTable* rules = m_assetMap->blendShapeRuleTable) {
        // Limited by both the rule table and the stored slider array, so a longer table cannot
        // read past the weights.
        const int32_t count = rules->getCount() < CCCHeadBlendShapes::kCount ? rules->getCount()
                                                                              : CCCHeadBlendShapes::kCount;
        for (int32_t i = 0; i < count; ++i) {
            const CBlendShapeRule& rule = rules->getRule(i);
            // Slides from the rule's start to its end weight. With a range of -1 to 1, byte 0
            // gives -1, 128 about 0.004 and 255 gives 1.
            const float w = rule.startWeight + float(m_config.headBlendShapes.weights[i]) * kSliderToUnit *
                                                   (rule.endWeight - rule.startWeight);
            if (std::fabs(w) > 0.0001f)
                setWeight(m_morphWeights, rule.name, w);
        }
    }
    // Has to follow the loop, which may just have written this weight.
    if (noEarAngle)
        removeWeight(m_morphWeights, paString::fromCString("ear_angle"));
    const paString width = paString::fromCString("cranium_width");
    const paString length = paString::fromCString("cranium_length");
    // The forehead sliders own these two weights, so a value from the rule table is dropped first.
    removeWeight(m_morphWeights, width);
    removeWeight(m_morphWeights, length);
    const CCricketCharacterVisualConfigBodyShape& sliders = m_config.common.bodyShape;
    // Maps the byte to -1 to 1: 0 gives -1, 128 about 0.004 and 255 gives 1. Unlike the rule
    // weights, this one is stored even when it is close to zero.
    setWeight(m_morphWeights, width, float(sliders.foreheadWidth) * kSliderToUnit * 2.0f - 1.0f);
    setWeight(m_morphWeights, length, float(sliders.foreheadLength) * kSliderToUnit * 2.0f - 1.0f);
}
