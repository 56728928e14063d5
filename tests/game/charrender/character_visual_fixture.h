/*
 * Brings up what a character visual needs to run without the application, and drives it frame by
 * frame. SetUp builds from the bottom up: rig and jobs, then the model pool and manager, then the
 * skeleton, the Lua state with the catalogue, the textures and at last the visual, which borrows
 * most of these by pointer. A test edits the configuration members, hands them over with
 * configure(), asks for loading and calls frame() or frameUntilLoaded(). TearDown takes things
 * apart in an order that keeps borrowed objects alive until their users are gone.
 */
#pragma once
// A character visual over the model fixture's scene: a pool of 17-component
// models, a character manager reading the fake blob source, a skeleton from
// a rig with the joints the visual looks for, the test catalogue read by a
// bridge state with every class, and loadable decoration textures.
#include "engine/asset/base/CAssetLoadMonitor.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CBlendShapeRuleTable.h"
#include "game/characters/appearance/CCricketCharacterAssetMap.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigConversion.h"
#include "game/characters/appearance/CCricketPlayerExtraConfig.h"
#include "game/charrender/manager/paCharacterManager.h"
#include "game/charrender/model/CCharacterModelPool.h"
#include "game/charrender/visual/CBrenvaskCharacterVisual.h"
#include "tests/game/charrender/character_model_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/texture_files.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

namespace tvtest {

// The configuration members are plain shared state: configure() passes whatever they hold at that
// moment, so a test that builds several visuals must reset or overwrite them itself.
class VisualFixture : public ModelFixture {
protected:
    using V = CBrenvaskCharacterVisual;

    void SetUp() override
    {
        ModelFixture::SetUp();
        // The number after each name is the parent's position in this list, -1 for the root.
        // BatJoint's 7 is RightHand, so inserting a joint earlier means renumbering the later
        // parents.
        blobs.add("rigs/player.rig",
                  {writeRig({rigJoint("Hips", -1, 0, 1, 0), rigJoint("Spine", 0, 0, 0.5f, 0),
                             rigJoint("Head", 1, 0, 0.3f, 0), rigJoint("Head_HatJoint", 2, 0, 0.1f, 0),
                             rigJoint("Head_EyewearJoint", 2, 0, 0.05f, 0.1f), rigJoint("Head_HairJoint", 2, 0, 0.1f, 0),
                             rigJoint("LeftHand", 1, -0.4f, 0, 0), rigJoint("RightHand", 1, 0.4f, 0, 0),
                             rigJoint("BatJoint", 7, 0.1f, 0, 0)}),
                   {},
                   0});
        const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
        jobs = std::make_unique<CJobManager>(configs, 1024, 256);
        // One budget for each component, filled alike; createFormat() gets the same count, so the
        // two must stay in step.
        paComponentBudget budgets[V::kComponents];
        for (paComponentBudget& b : budgets)
            b = {2, 1};
        ASSERT_TRUE(pool.createFormat("generalpurpose", 2, budgets, V::kComponents, true));
        // The services are borrowed pointers. The jobs must exist before this line, and jobs and
        // pool must outlive the manager.
        manager = std::make_unique<paCharacterManager>(paCharacterManager::Services{
            &monitor, assets, &blobs, textures, jobs.get(), &settings, &pool, nullptr, nullptr});
        // load() only starts the work; the rig is ready after waitForAll(), which is why
        // isLoaded() is checked last.
        ASSERT_TRUE(skeleton.load(assets, PDatabase::find(rigs), "player"));
        assets->waitForAll(nullptr, nullptr);
        ASSERT_TRUE(skeleton.isLoaded());

        L = openLuaState(luaRegisterCJobManager, luaRunAllClassRegistrations, luaRegisterVec3, luaRegisterVec4);
        // Copies the native classes into the globals, so the scripts can name them without a
        // prefix. It has to run before the catalogue script and the edits.
        ASSERT_EQ(runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
        ASSERT_EQ(runLuaFile(L, TV_TEST_SUPPORT_DIR "/../game/characters/scripts/catalogue_data.lua"), "");
        // Calls catalogueData() from the script just run and leaves the edited result in the
        // global `data`, which is read next. It also sets the four tables that frame() passes to
        // update().
        ASSERT_EQ(runLua(L, kCatalogueEdits), "");
        ASSERT_EQ(runProtected(L, [&] {
                      lua_getglobal(L, "data");
                      catalogue.append(L, lua_gettop(L));
                      lua_pop(L, 1);
                  }),
                  "");
        // Header and image for each decoration path the tests expect to load, including the clear
        // texture used when nothing should show.
        for (const char* path : {"textures/clear.texture", "sponsors/gear/acme_light.texture",
                                 "sponsors/gear/acme_dark.texture", "sponsors/bat/willow.texture",
                                 "sponsors/kit/bank_dark.texture", "sponsors/kit/bank_light.texture",
                                 "characters/emblems/c_hv.texture"})
            addTexture(path);
        visual = std::make_unique<V>(manager.get(), &catalogue, &skeleton, nullptr);
    }
    // Visuals go before the manager they point to, and the manager before the pool and jobs it was
    // given. The base comes last because the asset and texture managers belong to it.
    void TearDown() override
    {
        closeLuaState(L); // the scripts' visuals go before what they borrow
        visual.reset();
        extraVisuals.clear();
        manager.reset();
        pool.dispose();
        jobs.reset();
        // The rule table and the eye spacing range are global and outlive the fixture, so values
        // read from one test's catalogue would otherwise leak into the next test.
        CBlendShapeRuleTable::instance().clear();
        setEyeSpacingRange(0.0f, 1.0f);
        ModelFixture::TearDown();
    }
    void addTexture(const std::string& path)
    {
        // The header record states the image's size, so it must be made from the same bytes that
        // are stored beside it.
        const std::vector<uint8_t> image = makeDds(2, 2);
        blobs.add(path, {makeHeaderRecord(path, uint32_t(image.size())), image, 0});
    }
    // One frame as the scripts run it: the visual's update with its four
    // tables, then (when pumping) the manager and the texture manager.
    std::string frame(V& v, bool pump = true)
    {
        const std::string error = runProtected(L, [&] {
            for (const char* name : {"bodyRules", "springSettings", "locators", "springs"})
                lua_getglobal(L, name);
            // The four tables were pushed in the order update() takes them, so they sit at top - 3
            // to top. On an empty stack that is 1 to 4, and the settop below brings it back to 0.
            const int top = lua_gettop(L);
            v.update(L, top - 3, top - 2, top - 1, top);
            lua_settop(L, top - 4);
        });
        // The manager goes first, so its work is done before the texture manager's turn in the
        // same frame. Without pumping, requests stay queued for a test to look at.
        if (pump) {
            manager->update();
            textures->update();
        }
        return error;
    }
    std::string frame() { return frame(*visual); }
    // Frames until the visual is loaded, at most `limit`; false when it never is.
    bool frameUntilLoaded(V& v, int limit = 50)
    {
        // At least one frame always runs, even for a visual that is already loaded, so a pending
        // rebuild gets its update. A Lua error ends the wait at once with false.
        for (int i = 0; i < limit; ++i) {
            if (!frame(v).empty())
                return false;
            if (v.isLoaded())
                return true;
        }
        return false;
    }
    // The global updateTextures(): what the application's frame does for
    // textures, for a script's loop.
    void publishUpdateTextures()
    {
        // The closure keeps the texture manager as a bare pointer in its upvalue; Lua doesn't own
        // it, so the function may only be called while the manager lives.
        lua_pushlightuserdata(L, textures);
        lua_pushcclosure(
            L,
            [](lua_State* state) {
                static_cast<paTextureManager*>(lua_touserdata(state, lua_upvalueindex(1)))->update();
                return 0;
            },
            1);
        lua_setglobal(L, "updateTextures");
    }
    bool configure(V& v, int32_t category, int32_t kitMode = V::kKitNormal, int32_t sleeve = 0)
    {
        return v.applyConfig(config, uniform, extra, identity, category, true, kitMode, sleeve, true, 2);
    }

    // Items with the flags the dress rules read; names say what they are.
    static constexpr const char* kCatalogueEdits = R"(
        data = catalogueData()
        data.ethnicity = {basePath = "eth", items = {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "tier"}}
        data.shoes = {basePath = "shoes", items = {"boot", "spike"}}
        data.bats = {basePath = "bats", item_setup = {{guid = 0, name = "willow", variants = 2}}}
        data.hats = {basePath = "hats", item_setup = {{guid = 0, name = "cap", bowlerCanWear = true},
            {guid = 1, name = "floppy"}, {guid = 2, name = "sunhat_HB", doesNotProtectFace = true}}}
        data.helmets = {basePath = "helmets", item_setup = {{guid = 0, name = "open", doesNotProtectFace = true},
            {guid = 1, name = "visor", noEyewear = true}}}
        data.eyewear = {basePath = "eyewear", items = {"shades"}}
        data.arms = {basePath = "arms", items = {"guard"}}
        data.battingPads = {basePath = "bpads", items = {"pad0", "pad1"}}
        data.keepingPads = {basePath = "kpads", items = {"kpad"}}
        data.battingGloves = {basePath = "bgloves", items = {"glove0", "glove1"}}
        data.keepingGloves = {basePath = "kgloves", items = {"kglove"}}
        data.beards = {basePath = "beards", items = {"full"}}
        data.chinhair = {basePath = "chin", items = {"goatee"}}
        data.moustache = {basePath = "tache", items = {"walrus"}}
        data.sideburns = {basePath = "chops", items = {"mutton"}}
        data.uniformtop = {basePath = "tops", item_setup = {{guid = 0, name = "t1", variants = 3}, {guid = 1, name = "t2"}}}
        data.umpireTops = {basePath = "utops", items = {"coat"}}
        data.umpirePants = {basePath = "upants", items = {"slacks"}}
        bodyRules = {}
        springSettings = {defaultMaxSpringDist = 1, defaultSpringStiffness = 1, defaultSpringDamping = 1}
        locators = {}
        springs = {}
    )";

    std::unique_ptr<CJobManager> jobs;
    CAssetLoadMonitor monitor;
    CCharacterModelPool pool;
    std::unique_ptr<paCharacterManager> manager;
    CCricketCharacterAssetMap catalogue;
    // Opened in SetUp and closed first in TearDown; a raw pointer, so nothing closes it
    // automatically.
    lua_State* L = nullptr;
    std::unique_ptr<V> visual;
    // Visuals a test makes for itself. Keeping them here and not in a local means TearDown still
    // destroys them in the right order when an ASSERT leaves the test early.
    std::vector<std::unique_ptr<V>> extraVisuals;
    CCricketCharacterVisualConfig config;
    CCricketUniformVisualConfig uniform;
    CCricketPlayerExtraConfig extra;
    CCricketUniformTeamIdentityConfig identity;
};

} // namespace tvtest
