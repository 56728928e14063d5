// The character visual's life: category names, which configurations count
// as a change, the update gate that takes a model from the pool and gives
// it back, streaming and loaded states, device resets and dispose.
#include "engine/render/device/paDeviceResetListener.h"
#include "tests/game/charrender/character_visual_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using tvtest::VisualFixture;
using V = CBrenvaskCharacterVisual;

// Adds nothing to the shared fixture and only gives these tests a suite name of their own. They
// drive one visual, or several on the same manager, through configure(), setWantLoaded() and
// frame(), and read its flags, model and decorations after each step.
class CharVisual : public VisualFixture {};

TEST_F(CharVisual, CategoryNamesAreCaseBlindAndPreviewsCarryTheirSleeves)
{
    struct Row {
        const char* name;
        bool known;
        int32_t category;
        int32_t sleeve;
    };
    // "UMPIRE" and "wy_helmet" are there for the spelling. The preview names share category 13 and
    // differ only in the sleeve, from 0 to 4; the names before and after them give sleeve 0.
    const Row rows[] = {
        {"Batter", true, 1, 0},
        {"UMPIRE", true, 5, 0},
        {"wy_helmet", true, 7, 0},
        {"WY_PreviewShortsleeve", true, 13, 0},
        {"WY_PreviewLongsleeve", true, 13, 1},
        {"WY_PreviewShortsleeveVest", true, 13, 2},
        {"WY_PreviewLongsleeveVest", true, 13, 3},
        {"WY_PreviewJumper", true, 13, 4},
        {"WY_Appearance", true, 14, 0},
        {"goalkeeper", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Row& row : rows) {
        // No row expects -7, so an output the lookup forgets to write shows up as a mismatch. For
        // unknown names the outputs are not looked at.
        int32_t category = -7, sleeve = -7;
        EXPECT_EQ(V::lookUpCategory(row.name, &category, &sleeve), row.known) << row.name;
        if (row.known) {
            EXPECT_EQ(category, row.category) << row.name;
            EXPECT_EQ(sleeve, row.sleeve) << row.name;
        }
    }
}

TEST_F(CharVisual, ScriptsSetConfigByNameAndAnUnknownNameIsALuaError)
{
    luaPushObjectPointer(L, &g_CBrenvaskCharacterVisualClassInfo, visual.get());
    lua_setglobal(L, "visual");
    // The script makes one good call and then one with an unknown name and ownKit false. The
    // checks that follow still find the jumper preview, sleeve 4 and the own kit, so the failed
    // call must leave the visual as it was.
    ASSERT_EQ(tvtest::runLua(L, R"(
        local function set(name, ownKit)
            visual:setConfig(CCricketCharacterVisualConfig(), CCricketUniformVisualConfig(), name,
                             CCricketPlayerExtraConfig(), true, CCricketUniformTeamIdentityConfig(), ownKit)
        end
        set("WY_PreviewJumper", true)
        local ok, err = pcall(set, "goalkeeper", false)
        assert(not ok and err:find("goalkeeper", 1, true), tostring(err))
    )"),
              "");
    EXPECT_EQ(visual->category(), kVisualPreview);
    EXPECT_EQ(visual->sleeveVariant(), 4);
    EXPECT_EQ(visual->kitMode(), V::kKitOwn);
    // The script leaves out the optional last argument, and the two shadow bits then read 2.
    EXPECT_EQ((visual->flags() & V::kShadowFlagsMask) >> V::kShadowFlagsShift, 2u);
}

TEST_F(CharVisual, ApplyConfigAcceptsOnlyAChange)
{
    ASSERT_TRUE(configure(*visual, kVisualFielder));
    EXPECT_TRUE(visual->hasFlag(V::kRebuildPending) && visual->hasFlag(V::kWantNewBodyShape));
    EXPECT_TRUE(visual->isVisible());
    // A repeat must be refused, or a caller that sets the configuration each frame would have the
    // figure rebuilt each time.
    EXPECT_FALSE(configure(*visual, kVisualFielder)) << "the same arguments again";

    struct Row {
        const char* what;
        std::function<bool(V&)> apply;
        bool accepted;
    };
    // Makes a call that repeats the configured arguments except for what the row changes: edit
    // alters copies of the four structures, and the other parameters default to the values
    // configure() uses. The row "nothing" proves that these defaults match; if they drifted apart,
    // every other row would pass for the wrong reason.
    auto with = [&](std::function<void(CCricketCharacterVisualConfig&, CCricketUniformVisualConfig&,
                                       CCricketPlayerExtraConfig&, CCricketUniformTeamIdentityConfig&)>
                        edit,
                    int32_t category = kVisualFielder, bool rightHanded = true, int32_t kit = V::kKitNormal,
                    int32_t sleeve = 0, bool sleeveGiven = true, int32_t shadow = 2) {
        // Copies its captures because the arguments of with() are gone by the time a row calls it.
        // The configurations are fixture members reached through this, so they are read at the
        // time of the call.
        return [=, this](V& v) {
            CCricketCharacterVisualConfig c = config;
            CCricketUniformVisualConfig u = uniform;
            CCricketPlayerExtraConfig x = extra;
            CCricketUniformTeamIdentityConfig t = identity;
            edit(c, u, x, t);
            return v.applyConfig(c, u, x, t, category, rightHanded, kit, sleeve, sleeveGiven, shadow);
        };
    };
    auto none = [](auto&, auto&, auto&, auto&) {};
    const Row rows[] = {
        {"nothing", with(none), false},
        {"a configuration byte", with([](auto& c, auto&, auto&, auto&) { c.skinOptions.lips = 9; }), true},
        {"a reserved configuration byte", with([](auto& c, auto&, auto&, auto&) { c.reserved234[1] = 1; }), true},
        {"a uniform byte", with([](auto&, auto& u, auto&, auto&) { u.version = 1; }), true},
        {"the shirt number", with([](auto&, auto&, auto& x, auto&) { x.shirtNumber = 7; }), true},
        {"the player's name", with([](auto&, auto&, auto& x, auto&) { x.shirtPlayerName = paString::fromCString("Ng"); }),
         true},
        {"the emblem", with([](auto&, auto&, auto&, auto& t) { t.emblem = paString::fromCString("c_xx"); }), true},
        {"the category", with(none, kVisualBowler), true},
        {"the hand", with(none, kVisualFielder, false), true},
        {"the kit mode", with(none, kVisualFielder, true, V::kKitHelmet), true},
        {"the sleeve", with(none, kVisualFielder, true, V::kKitNormal, 3), true},
        {"the shadow flags", with(none, kVisualFielder, true, V::kKitNormal, 0, true, 3), true},
    };
    for (const Row& row : rows) {
        // Each row gets a visual of its own, as an accepted change would become the state the next
        // row is compared with.
        V fresh(manager.get(), &catalogue, &skeleton, nullptr);
        ASSERT_TRUE(configure(fresh, kVisualFielder));
        // Puts the flags as they stand after a finished build. configure() has just raised
        // kRebuildPending, so without this a refused call could not be told from an accepted one.
        fresh.setFlag(V::kRebuildPending, false);
        fresh.setFlag(V::kBuilt, true);
        EXPECT_EQ(row.apply(fresh), row.accepted) << row.what;
        EXPECT_EQ(fresh.hasFlag(V::kRebuildPending), row.accepted) << row.what;
        EXPECT_EQ(fresh.hasFlag(V::kBuilt), !row.accepted) << row.what << ": a change is built again";
    }

    // Without a given sleeve either way, the sleeve number does not count.
    V drawn(manager.get(), &catalogue, &skeleton, nullptr);
    // The two calls differ only in the sleeve, 1 and then 4, with the given flag false both times.
    // The row "the sleeve" above shows the opposite: with the flag true, a new number is accepted.
    ASSERT_TRUE(drawn.applyConfig(config, uniform, extra, identity, kVisualFielder, true, 0, 1, false, 2));
    EXPECT_FALSE(drawn.applyConfig(config, uniform, extra, identity, kVisualFielder, true, 0, 4, false, 2));
}

TEST_F(CharVisual, HeightScaleHasAFloorAndIsCopiedEvenWithoutAChange)
{
    // Below the floor: 0.1 comes out as 0.2, while the 1.25 further down passes unaltered.
    extra.heightScale = 0.1f;
    ASSERT_TRUE(configure(*visual, kVisualBatter));
    EXPECT_EQ(visual->heightScale(), 0.2f);
    CCricketPlayerExtraConfig taller = extra;
    taller.heightScale = 1.25f;
    EXPECT_TRUE(visual->setExtraConfig(taller));
    EXPECT_EQ(visual->heightScale(), 1.25f);
    // The same structure a second time is no change, just as with applyConfig().
    EXPECT_FALSE(visual->setExtraConfig(taller));
}

TEST_F(CharVisual, UpdateTakesAModelRequestsItsComponentsAndGivesItBack)
{
    ASSERT_TRUE(configure(*visual, kVisualFielder));
    // Being configured is not enough to take a model from the pool; the visual has to be wanted
    // too.
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(visual->characterModel(), nullptr) << "not wanted yet";
    EXPECT_FALSE(visual->isBeingStreamed());

    visual->setWantLoaded(true);
    // One update does all of this: it takes a model, hands it the skeleton, requests the
    // components and moves the flags from pending to built.
    ASSERT_EQ(frame(), "");
    CCharacterModel* model = visual->characterModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->skeleton, &skeleton);
    EXPECT_TRUE(visual->hasFlag(V::kBuilt));
    EXPECT_FALSE(visual->hasFlag(V::kRebuildPending));
    EXPECT_NE(visual->hatJoint(), -1) << "the skeleton was bound on the first loaded update";
    // The catalogue's files are not in the packages: every request fails,
    // the model turns idle and the visual counts as loaded.
    ASSERT_TRUE(frameUntilLoaded(*visual));
    // The material keeps its model path although the request failed, so a path says what was asked
    // for and not that it loaded.
    EXPECT_GT(visual->getComponentMaterial(4).modelPath.length(), 0);

    visual->setWantLoaded(false);
    // Giving the model back also takes one update. It must clear the materials and decorations
    // too, or the next figure could start with those of the last.
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(visual->characterModel(), nullptr);
    for (int32_t i = 0; i < V::kComponents; ++i)
        EXPECT_EQ(visual->getComponentMaterial(i).modelPath.length(), 0) << i;
    for (int32_t d = 0; d < V::kDecorations; ++d)
        EXPECT_EQ(visual->decoration(V::Decoration(d)), nullptr) << d;
}

TEST_F(CharVisual, ADecorationThatNeverLoadsKeepsTheGateClosed)
{
    identity.emblem = paString::fromCString("c_missing"); // not in the packages
    ASSERT_TRUE(configure(*visual, kVisualFielder));
    visual->setWantLoaded(true);
    // The loaded state follows the model alone, so it can be reached while a decoration is still
    // pending.
    ASSERT_TRUE(frameUntilLoaded(*visual)) << "loaded: the model is idle";
    ASSERT_EQ(frame(), "") << "the decorations that loaded swap in";
    ASSERT_NE(visual->pendingDecoration(V::kEmblem), nullptr);
    EXPECT_EQ(visual->decoration(V::kEmblem), nullptr);
    EXPECT_NE(visual->decoration(V::kTeamSponsor), nullptr) << "the others swapped in";

    visual->setWantLoaded(false);
    // Several updates, to show that the model is held for as long as the emblem is pending and is
    // not just given back late.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(frame(), "");
    EXPECT_NE(visual->characterModel(), nullptr) << "the gate stays closed";

    identity.emblem = paString::fromCString("c_hv");
    ASSERT_TRUE(configure(*visual, kVisualFielder));
    // A valid emblem alone is not relied on here: unload() drops what is pending, and the next
    // update can then give the model back.
    visual->unload(); // what a script's new figure does before asking again
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(visual->characterModel(), nullptr);
}

TEST_F(CharVisual, AnEmptyPoolLeavesTheVisualWaitingForAModel)
{
    for (int i = 0; i < 3; ++i) {
        extraVisuals.push_back(std::make_unique<V>(manager.get(), &catalogue, &skeleton, nullptr));
        // Refers to the visual itself, not to its slot in the vector, so it stays valid when the
        // vector grows.
        V& v = *extraVisuals.back();
        ASSERT_TRUE(configure(v, kVisualFielder));
        v.setWantLoaded(true);
        ASSERT_EQ(frame(v), "");
    }
    EXPECT_NE(extraVisuals[1]->characterModel(), nullptr);
    V& third = *extraVisuals[2];
    EXPECT_EQ(third.characterModel(), nullptr) << "the pool holds two models";
    // Running out of models is a state and not an error: the update succeeds, marks the visual and
    // leaves kBuilt clear, so a later update tries again.
    EXPECT_TRUE(third.hasFlag(V::kNoModelAvailable));
    EXPECT_FALSE(third.hasFlag(V::kBuilt));

    extraVisuals[0]->setWantLoaded(false);
    // Both visuals are updated in each turn, the first to give its model back and the third to ask
    // again. It may take more than one turn, so the loop allows ten and stops as soon as the third
    // has a model.
    for (int i = 0; i < 10 && !third.characterModel(); ++i) {
        ASSERT_EQ(frame(*extraVisuals[0]), "");
        ASSERT_EQ(frame(third), "");
    }
    EXPECT_NE(third.characterModel(), nullptr) << "a model given back is taken at a later update";
}

TEST_F(CharVisual, UnfinishedMapsResetsAndDispose)
{
    EXPECT_FALSE(visual->isDisposed());
    EXPECT_FALSE(visual->isBeingStreamed());
    // Clears the flag by hand to stand in for a map still being made. It is set again below, so
    // that the kick is judged with finished maps.
    visual->setFlag(V::kNormalMapDone, false);
    EXPECT_TRUE(visual->isBeingStreamed()) << "an unfinished map streams even when nobody wants the visual";
    EXPECT_FALSE(visual->areDynamicMapsDone());
    visual->setFlag(V::kNormalMapDone, true);

    // Without a texture source the maps are not needed: a kick only marks it.
    visual->kickMapsNow(config, uniform);
    EXPECT_TRUE(visual->hasFlag(V::kMapsKickedExternally));
    EXPECT_TRUE(visual->areDynamicMapsDone());

    ASSERT_TRUE(configure(*visual, kVisualBowler));
    visual->setWantLoaded(true);
    // Loading first matters: it uses up the pending rebuild from configure(), so the flag found
    // after the reset comes from the reset.
    ASSERT_TRUE(frameUntilLoaded(*visual));
    notifyDeviceLost();
    notifyDeviceReset();
    EXPECT_TRUE(visual->hasFlag(V::kRebuildPending)) << "a reset asks for every component again";

    // Disposes while a model is held and a rebuild is pending, the harder case: the model has to
    // go back at once, without waiting for an update.
    visual->dispose();
    EXPECT_TRUE(visual->isDisposed());
    EXPECT_EQ(visual->characterModel(), nullptr);
    ASSERT_EQ(frame(), "") << "a disposed visual updates without its buffers";
}

} // namespace
