// The rules of dress: which component files a category, kit mode and
// configuration ask for, what the face and sleeve flags become, the head's
// blend-shape weights, and what a rebuild of an unchanged figure requests.
#include "engine/render/device/paDeviceResetListener.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "tests/game/charrender/character_visual_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

using tvtest::VisualFixture;
using V = CBrenvaskCharacterVisual;
using Slots = std::map<int32_t, std::string>;

// Adds one helper to the fixture: build() takes a visual from configuration to loaded and returns
// its paths as plain strings, so a whole outfit is compared in one EXPECT_EQ. It reads the
// fixture's config, uniform and identity, which a test edits before calling it.
class CharVisualBuild : public VisualFixture {
protected:
    // Builds a fresh visual (the fixture's configuration) and lets its
    // requests finish; the components with a model, as
    // "model | texture pack | texture".
    Slots build(V& v, int32_t category, int32_t kitMode, int32_t sleeve)
    {
        // The configuration goes in before loading is wanted, so the first update already knows
        // which components to ask for.
        EXPECT_TRUE(configure(v, category, kitMode, sleeve));
        v.setWantLoaded(true);
        EXPECT_TRUE(frameUntilLoaded(v));
        Slots slots;
        for (int32_t i = 0; i < V::kComponents; ++i) {
            const CCharacterComponentMaterial& m = v.getComponentMaterial(i);
            // An empty model path means the slot has nothing to wear. Skipping it keeps the map to
            // worn slots, so a stray component shows up as an extra key.
            if (m.modelPath.length() > 0)
                slots[i] = std::string(m.modelPath.c_str()) + " | " + m.texturePath.c_str() + " | " +
                           m.patternPath.c_str();
        }
        return slots;
    }
};

// The trailing separator stays although there is no pattern path, because build() writes both
// separators for each slot it lists.
const std::string kHead = "characters/heads/base/base | eth/e0/e0 | ";
const std::string kArms = "characters/arms/default/default | eth/e0/e0 | ";
const std::string kTop = "tops/t1_01/t1_01 | tops/t1_01/t1_01 | tops/t1_01/pattern_00_col";
const std::string kPants = "pants/low/low | pants/low/low | ";
const std::string kPaddedPants = "pants/pad/low/low | pants/pad/low/low | ";
const std::string kShoes = "shoes/boot/boot | shoes/boot/boot | ";

// Builds the expected string for an item whose model and texture pack share one path and which has
// no pattern. item("bpads", "pad0", "rh") gives "bpads/rh/pad0/pad0 | bpads/rh/pad0/pad0 | ";
// without `sub` the middle folder drops out, as in "hats/cap/cap".
std::string item(const std::string& folder, const std::string& name, const char* sub = nullptr)
{
    const std::string path = folder + "/" + (sub ? std::string(sub) + "/" : "") + name + "/" + name;
    return path + " | " + path + " | ";
}

// Each row starts from default configurations, applies its edit, loads a new visual and compares
// the complete slot map and four flags. Option numbers in the edits are the guids in
// kCatalogueEdits, so changing an item there changes what a row expects.
TEST_F(CharVisualBuild, DressTable)
{
    using Config = CCricketCharacterVisualConfig;
    using Uniform = CCricketUniformVisualConfig;
    // `expected` holds the whole outfit and not just the slot the row is about, so a side effect
    // on another component fails the row as well.
    struct Row {
        const char* what;
        int32_t category;
        int32_t kitMode;
        int32_t sleeve;
        std::function<void(Config&, Uniform&)> edit;
        Slots expected;
        bool faceProtected;
        bool eyewear;
        bool headwear;
        bool longSleeves;
    };
    auto none = [](Config&, Uniform&) {};
    const Slots fielder = {{0, kHead}, {1, kArms}, {4, kTop}, {5, kPants}, {6, kShoes}};
    // Lays `more` over a copy of `base`: a slot in both takes the new value, a new slot is added.
    // The batter's {5, kPaddedPants} replaces the fielder's trousers, while {7, ...} adds pads. It
    // can't remove a slot.
    auto plus = [](Slots base, Slots more) {
        for (auto& [k, v] : more)
            base[k] = v;
        return base;
    };
    const Slots batter = plus(fielder, {{5, kPaddedPants},
                                        {7, item("bpads", "pad0", "rh")},
                                        {10, "bats/willow/willow | bats/willow/willow | bats/willow/pattern_00_col"},
                                        {11, item("bgloves", "glove0", "rh")}});
    // The flags don't simply mirror the slots. The sun hat fills slot 9 yet leaves the headwear
    // flag false, and the umpire's coat sets long sleeves although sleeve 0 was asked for. A
    // refused item leaves its slot empty: the bowler's floppy hat, lacking bowlerCanWear, gives
    // the plain fielder's outfit.
    const Row rows[] = {
        {"a fielder without a hat is face-protected", kVisualFielder, 0, 0, none, fielder, true, false, false, false},
        {"a fielder's cap", kVisualFielder, 0, 0, [](Config& c, Uniform&) { c.common.hat.option = 0; },
         plus(fielder, {{9, item("hats", "cap")}}), true, false, true, false},
        {"a sun hat shows the face and leaves the hair", kVisualFielder, 0, 0,
         [](Config& c, Uniform&) { c.common.hat.option = 2; }, plus(fielder, {{9, item("hats", "sunhat_HB")}}), false,
         false, false, false},
        {"a bowler may not wear a floppy hat", kVisualBowler, 0, 0, [](Config& c, Uniform&) { c.common.hat.option = 1; },
         fielder, true, false, false, false},
        {"a bowler may wear a cap", kVisualBowler, 0, 0, [](Config& c, Uniform&) { c.common.hat.option = 0; },
         plus(fielder, {{9, item("hats", "cap")}}), true, false, true, false},
        {"a batter's kit", kVisualBatter, 0, 0, none, batter, true, false, false, false},
        {"a visor keeps the shades off", kVisualBatter, 0, 0,
         [](Config& c, Uniform&) {
             // Helmet 1 is the visor, which has noEyewear. The shades are chosen too, but slot 8
             // stays empty and the eyewear flag stays false.
             c.common.helmet.option = 1;
             c.battingKit.eyewear.option = 0;
         },
         plus(batter, {{9, item("helmets", "visor")}}), true, false, true, false},
        {"an open helmet shows the face and the shades", kVisualBatter, 0, 0,
         [](Config& c, Uniform&) {
             // Helmet 0 is the open one: it has doesNotProtectFace and no noEyewear, so the shades
             // reach slot 8 and the face counts as unprotected.
             c.common.helmet.option = 0;
             c.battingKit.eyewear.option = 0;
         },
         plus(batter, {{9, item("helmets", "open")}, {8, item("eyewear", "shades")}}), false, true, true, false},
        {"the team's hat when the uniform provides one", kVisualFielder, 0, 0,
         [](Config& c, Uniform& u) {
             // The player picks floppy (1) and the uniform cap (0). With the kHat bit set the
             // uniform's choice wins, so slot 9 holds the cap.
             c.common.hat.option = 1;
             u.hat.option = 0;
             u.providesKit.bits = CCCVCOverrideOpt::kHat;
         },
         plus(fielder, {{9, item("hats", "cap")}}), true, false, true, false},
        {"own kit: the player's hat whatever the uniform", kVisualFielder, V::kKitOwn, 0,
         [](Config& c, Uniform& u) {
             // The same choices and the same bit as the row before; kKitOwn alone turns the result
             // from the cap to the floppy hat.
             c.common.hat.option = 1;
             u.hat.option = 0;
             u.providesKit.bits = CCCVCOverrideOpt::kHat;
         },
         plus(fielder, {{9, item("hats", "floppy")}}), true, false, true, false},
        {"helmet mode without a helmet falls back to the hat", kVisualFielder, V::kKitHelmet, 0,
         [](Config& c, Uniform&) { c.common.hat.option = 0; }, plus(fielder, {{9, item("hats", "cap")}}), true, false,
         true, false},
        {"helmet mode takes the helmet", kVisualFielder, V::kKitHelmet, 0,
         [](Config& c, Uniform&) {
             // Both are set, so the row shows that the helmet wins slot 9 over the cap in this
             // mode, and that face protection follows the helmet worn.
             c.common.hat.option = 0;
             c.common.helmet.option = 0;
         },
         plus(fielder, {{9, item("helmets", "open")}}), false, false, true, false},
        {"a beard leaves out chin hair and tache", kVisualFielder, 0, 0,
         [](Config& c, Uniform&) {
             // All three are chosen, but only slot 3 is expected; 13 and 14 must stay empty while
             // a beard is worn.
             c.common.beard.option = 0;
             c.common.chin = 0;
             c.common.tache = 0;
         },
         plus(fielder, {{3, item("beards", "full")}}), true, false, false, false},
        {"without a beard chin hair and tache are built", kVisualFielder, 0, 0,
         [](Config& c, Uniform&) {
             c.common.chin = 0;
             c.common.tache = 0;
         },
         plus(fielder, {{13, item("tache", "walrus")}, {14, item("chin", "goatee")}}), true, false, false, false},
        {"sleeve 3 takes the fourth model with the third's pattern", kVisualFielder, 0, 3, none,
         plus(fielder, {{4, "tops/t1_04/t1_04 | tops/t1_04/t1_04 | tops/t1_03/pattern_00_col"}}), true, false, false,
         true},
        {"an umpire's coat and slacks", kVisualUmpire, 0, 0, none,
         plus(fielder, {{4, item("utops", "coat")}, {5, item("upants", "slacks")}}), true, false, false, true},
        {"a preview has no headwear and shows the face", kVisualPreview, 0, 4, none,
         plus(fielder, {{4, "tops/t1_05/t1_05 | tops/t1_05/t1_05 | tops/t1_05/pattern_00_col"}}), false, false, false,
         true},
    };
    for (const Row& row : rows) {
        // The configurations are fixture members shared by all rows, so they are reset here;
        // otherwise one row's hat or providesKit bit would carry into the next.
        config = CCricketCharacterVisualConfig();
        uniform = CCricketUniformVisualConfig();
        row.edit(config, uniform);
        extraVisuals.push_back(std::make_unique<V>(manager.get(), &catalogue, &skeleton, nullptr));
        V& v = *extraVisuals.back();
        EXPECT_EQ(build(v, row.category, row.kitMode, row.sleeve), row.expected) << row.what;
        EXPECT_EQ(v.hasFlag(V::kFaceProtected), row.faceProtected) << row.what;
        EXPECT_EQ(v.hasFlag(V::kWearsEyewear), row.eyewear) << row.what;
        EXPECT_EQ(v.hasFlag(V::kWearsHeadwear), row.headwear) << row.what;
        EXPECT_EQ(v.hasFlag(V::kLongSleeves), row.longSleeves) << row.what;
        // One frame after loading is no longer wanted the visual must have let go of its model, so
        // it is destroyed without holding one and the next row starts with nothing outstanding.
        v.setWantLoaded(false);
        ASSERT_EQ(frame(v), "");
        ASSERT_EQ(v.characterModel(), nullptr) << row.what;
        // Destroys the visual that `v` refers to, so nothing may use `v` after this.
        extraVisuals.clear();
    }
}

// Runs the fixture's own visual through two builds with the same configuration: the first must
// request whole components, the second, after a device reset, only new blend shapes for the head
// and hair.
TEST_F(CharVisualBuild, RequestsCarryShadowFlagsAndHeadWeightsAndAnUnchangedRebuildOnlyReblends)
{
    // The head's files are real: it is read and built.
    const tvtest::ComponentFiles head = tvtest::makeComponent(1, {});
    // These names are the head's model path from kHead with the two file endings; the description
    // and the vertex data must come from the same makeComponent() result to fit together.
    blobs.add("characters/heads/base/base.modelcomponent", {head.description, {}, 0});
    blobs.add("characters/heads/base/base.vbo", {charpack::writeIndexPart(head.indices), head.vertices, 0});
    // Picks a hair style so that slot 2 is requested; it is the second component besides the head
    // that carries weights.
    config.common.hair.setEntry(1);
    ASSERT_TRUE(configure(*visual, kVisualFielder));
    visual->setWantLoaded(true);
    // Not pumped, so the manager hasn't worked through its queue and the requests can still be
    // inspected below.
    ASSERT_EQ(frame(*visual, false), "");
    std::map<int32_t, std::string> requests;
    for (int32_t i = 0; i < manager->queueLength(); ++i) {
        const paCharacterComponentRequest& r = manager->request(i);
        EXPECT_FALSE(r.blendShapesOnly) << r.component;
        requests[r.component] = std::to_string(r.shadowFlags) + (r.blendWeights ? " weights" : "");
        // Compared by address: the request points at the visual's own weights and not at a copy,
        // so those must stay alive while the request is queued.
        if (r.blendWeights)
            EXPECT_EQ(r.blendWeights, &visual->morphWeights());
        EXPECT_EQ(r.listener, visual.get());
    }
    // Each value is the shadow flags followed by " weights" if the request has any. Hair is the
    // one component here with flags 0.
    const std::map<int32_t, std::string> expected = {
        {0, "2 weights"}, {1, "2"}, {2, "0 weights"}, {4, "2"}, {5, "2"}, {6, "2"}};
    EXPECT_EQ(requests, expected);
    ASSERT_TRUE(frameUntilLoaded(*visual));
    ASSERT_TRUE(visual->characterModel()->isComponentLoaded(0));
    EXPECT_GT(visual->shaderBindingCount(), 0) << "the head's instances reported in";
    // The count after the first load is the baseline; an equal count at the end proves that the
    // rebuild read no file.
    const int reads = blobs.requests();
    ASSERT_GT(reads, 0);

    // A reset asks again: the same files, so no component is read again.
    notifyDeviceReset();
    // The reset only marks the visual. The requests are made by its next update, which also clears
    // the mark.
    ASSERT_TRUE(visual->hasFlag(V::kRebuildPending));
    ASSERT_EQ(frame(*visual, false), "");
    EXPECT_FALSE(visual->hasFlag(V::kRebuildPending));
    for (int32_t i = 0; i < manager->queueLength(); ++i) {
        const paCharacterComponentRequest& r = manager->request(i);
        EXPECT_TRUE(r.blendShapesOnly) << r.component;
        EXPECT_TRUE(r.component == 0 || r.component == 2) << r.component;
    }
    ASSERT_TRUE(frameUntilLoaded(*visual));
    EXPECT_EQ(blobs.requests(), reads);
    EXPECT_TRUE(visual->characterModel()->isComponentLoaded(0));
}

// Gives the catalogue its own blend-shape rules, then checks the final weights by name for three
// heads. A rule's pair is the output range for a slider byte from 0 to 255.
TEST_F(CharVisualBuild, HeadWeightsFollowEthnicityRulesEarsAndForehead)
{
    struct Row {
        const char* what;
        uint8_t ethnicity;
        uint8_t eyeSpacing;
        bool noEarHelmet;
        std::map<std::string, float> expected;
    };
    // Lua counts from 1, so item_setup[1] is the open helmet with guid 0, the one chosen below as
    // option 0. Changing `data` has no effect on the catalogue until the reload that follows.
    ASSERT_EQ(tvtest::runLua(L, R"(
        data.blendShapes = {{"neutral", {0, 1}}, {"eye_spacing", {-1, 1}}, {"ear_angle", {0.5, 1}}}
        data.helmets.item_setup[1].noEarAngleMorph = true
    )"),
              "");
    ASSERT_EQ(tvtest::runProtected(L, [&] {
                  // The comma expression pushes `data` first and then yields its stack index, so
                  // the table is on the stack when the call starts; the pop afterwards balances
                  // it.
                  catalogue.hackyReload(L, (lua_getglobal(L, "data"), lua_gettop(L)));
                  lua_pop(L, 1);
              }),
              "");
    // eye_spacing maps 0..255 to -1..1, so 255 gives 1 and 128 gives about 0.0039, which is small
    // but still expected. ear_angle maps slider 0 to the low end of its range, 0.5, and vanishes
    // altogether under a helmet with noEarAngleMorph. Ethnicity 7 skips the rules and the cranium
    // weights.
    const Row rows[] = {
        {"a built-in head has its morph alone", 7, 255, false, {{"tier1_morph", 1.0f}}},
        {"rules past the start, forehead sliders at 0", 0, 255, false,
         {{"african_morph", 1.0f}, {"eye_spacing", 1.0f}, {"ear_angle", 0.5f}, {"cranium_width", -1.0f},
          {"cranium_length", -1.0f}}},
        {"a weight near 0 is left out; a helmet may drop the ears", 3, 128, true,
         {{"caucasian_morph", 1.0f}, {"eye_spacing", 128 * 0.003921569f * 2 - 1}, {"cranium_width", -1.0f},
          {"cranium_length", -1.0f}}},
    };
    for (const Row& row : rows) {
        config = CCricketCharacterVisualConfig();
        config.common.ethnicity = row.ethnicity;
        // The index is the rule's position in blendShapes counted from 0: 1 is eye_spacing and 2
        // is ear_angle.
        config.headBlendShapes.weights[1] = row.eyeSpacing;
        config.headBlendShapes.weights[2] = 0;
        if (row.noEarHelmet)
            config.common.helmet.option = 0;
        extraVisuals.push_back(std::make_unique<V>(manager.get(), &catalogue, &skeleton, nullptr));
        V& v = *extraVisuals.back();
        // A batter is used because that category puts the chosen helmet on without asking for
        // helmet mode.
        ASSERT_TRUE(configure(v, kVisualBatter));
        v.setWantLoaded(true);
        ASSERT_TRUE(frameUntilLoaded(v));
        std::map<std::string, float> weights;
        for (const paBlendShapeWeightSlot& slot : v.morphWeights())
            weights[slot.key.c_str()] = slot.value;
        // The size is checked before the lookups below, since operator[] adds a missing name with
        // weight 0 and would change the count.
        ASSERT_EQ(weights.size(), row.expected.size()) << row.what;
        for (const auto& [name, w] : row.expected)
            EXPECT_NEAR(weights[name], w, 1e-5f) << row.what << ": " << name;
        v.setWantLoaded(false);
        ASSERT_EQ(frame(v), "");
        extraVisuals.clear();
    }
}

} // namespace

namespace {

// Checks which textures the sponsor and emblem decorations end up with once loading has settled. A
// decoration that must not show is expected to be the clear texture, not null.
TEST_F(CharVisualBuild, DecorationsFollowTheUniformsTogglesAndTheEmblem)
{
    using Toggles = CCricketCharacterVisualConfigTogglesOpt;
    struct Row {
        const char* what;
        int32_t category;
        uint8_t toggles;
        const char* emblem;
        const char* teamSponsor;
        const char* emblemTexture;
    };
    // An emblem name becomes a path under characters/emblems. An empty name, or one that is itself
    // a path, gives the clear texture and leaves the sponsor as it was.
    const Row rows[] = {
        {"the team's sponsor, dark", kVisualFielder, 0, "c_hv", "sponsors/kit/bank_dark.texture",
         "characters/emblems/c_hv.texture"},
        {"a boxed sponsor is light", kVisualFielder, Toggles::kBoxedSponsor, "c_hv", "sponsors/kit/bank_light.texture",
         "characters/emblems/c_hv.texture"},
        {"no sponsor, no emblem", kVisualFielder, Toggles::kNoSponsor | Toggles::kNoEmblem, "c_hv",
         "textures/clear.texture", "textures/clear.texture"},
        {"an empty emblem", kVisualFielder, 0, "", "sponsors/kit/bank_dark.texture", "textures/clear.texture"},
        {"an emblem that is a path", kVisualFielder, 0, "../../secrets", "sponsors/kit/bank_dark.texture",
         "textures/clear.texture"},
        {"an umpire wears neither", kVisualUmpire, 0, "c_hv", "textures/clear.texture", "textures/clear.texture"},
    };
    for (const Row& row : rows) {
        // Only these two settings differ between rows, and both are overwritten every time, so no
        // reset of the configurations is needed here.
        uniform.toggles.bits = row.toggles;
        identity.emblem = paString::fromCString(row.emblem);
        extraVisuals.push_back(std::make_unique<V>(manager.get(), &catalogue, &skeleton, nullptr));
        V& v = *extraVisuals.back();
        build(v, row.category, 0, 0);
        ASSERT_EQ(frame(v), "") << "the last decorations swap in";
        for (const auto& [which, path] : {std::pair{V::kTeamSponsor, row.teamSponsor}, {V::kEmblem, row.emblemTexture}}) {
            // Loading the same path again is expected to return the same texture object, so
            // comparing pointers is enough. The unload gives back the reference this load took.
            CTexture2* expected = textures->load(path);
            EXPECT_EQ(v.decoration(which), expected) << row.what << ": " << path;
            expected->unload();
        }
        v.setWantLoaded(false);
        ASSERT_EQ(frame(v), "");
        extraVisuals.clear();
    }
}

} // namespace
