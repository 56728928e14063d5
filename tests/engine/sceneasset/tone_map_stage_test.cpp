// The tone-map stage: filter selection and names, the look-up texture each
// stored record carries, filter loading once, and that every texture
// reference it took goes back exactly once.
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/sceneasset/frame/CToneMapStage.h"
#include "tests/engine/sceneasset/post_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tests the tone-map stage through the filter it selects, the stack of settings records it keeps,
// and the look-up texture written into the top record. The default texture is there from
// construction, while the other filters have theirs only after loadFilters, so most tests load
// before they select. Reference counts are read on the textures themselves to show that loading
// takes each reference once and dispose gives it back once. The last test drives the same stage
// from Lua.
paString clutKey(const char* text) { return paString::fromCString(text); }

class ToneMapStage : public PostGpuTest {
protected:
    // A member, so it outlives the stages, which are locals of the tests and keep reading it
    // through a pointer.
    CGraphicsSettings graphics{true};
};

TEST_F(ToneMapStage, FiltersAreSelectedByNameIgnoringCase)
{
    CToneMapStage stage(&graphics, textures, "textures/tint_fx/default.texture");
    stage.loadFilters();
    CTexture2* const defaultClut = stage.clut();
    ASSERT_NE(defaultClut, nullptr);
    struct Case {
        const char* written;
        int32_t index;
        const char* read;
    };
    // Each row expecting -1 follows one that selected a real filter, so falling back to the
    // default is a visible change. "sepiax" shows that the whole name has to match, not just its
    // beginning.
    const Case cases[] = {
        {"SEPIA", 0, "sepia"},   {"default", -1, "default"}, {"Filter5", 3, "filter5"},
        {"none", -1, "default"}, {"filter2", 1, "filter2"},  {"sepiax", -1, "default"},
    };
    for (const Case& c : cases) {
        stage.selectFilter(c.written);
        EXPECT_EQ(stage.filterIndex(), c.index) << c.written;
        EXPECT_STREQ(stage.filterName(), c.read) << c.written;
        EXPECT_EQ(stage.currentSettings().clut, stage.clut()) << c.written << ": the top takes the selection";
        if (c.index < 0)
            EXPECT_EQ(stage.clut(), defaultClut) << c.written;
        else
            EXPECT_NE(stage.clut(), defaultClut) << c.written;
    }
    // These positions are one higher than filterIndex: "default" is -1 there but 0 here, and
    // "sepia" is 0 there but 1 here. There is no "filter4", so "filter5" has index 3.
    const char* const names[] = {"default", "sepia", "filter2", "filter3", "filter5"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(CToneMapStage::filterNameAt(i), names[i]);
    EXPECT_EQ(CToneMapStage::filterNameAt(-1), nullptr);
    EXPECT_EQ(CToneMapStage::filterNameAt(5), nullptr);
}

TEST_F(ToneMapStage, ARecordKeepsItsTextureUntilItIsTheTopAgain)
{
    CToneMapStage stage(&graphics, textures, "textures/tint_fx/default.texture");
    CTexture2* const defaultClut = stage.clut();
    stage.loadFilters();
    stage.selectFilter("sepia");
    CTexture2* const sepia = stage.clut();
    ASSERT_NE(sepia, defaultClut);
    CToneMapSettings script; // a record from a script carries none
    // The stack is now "default", "a", "b", and all three records carry sepia, because a pushed
    // record receives the stage's current texture.
    stage.pushSettings(script, clutKey("a"));
    stage.pushSettings(script, clutKey("b"));
    // Only the top record, "b", is rewritten; the two below keep sepia.
    stage.selectFilter("default");
    EXPECT_EQ(stage.currentSettings().clut, defaultClut);
    ASSERT_NE(stage.settings.peek(clutKey("a")), nullptr);
    EXPECT_EQ(stage.settings.peek(clutKey("a"))->clut, sepia) << "below the top it keeps the filter";
    // This makes "a" the top, and its sepia is replaced by the current default texture.
    stage.removeSettings(clutKey("b"));
    EXPECT_EQ(stage.currentSettings().clut, defaultClut) << "a removal rewrites the new top";
    // The replacement record carries no texture of its own, so the stage has to fill it in.
    stage.replaceTopmostSettings(script);
    EXPECT_EQ(stage.currentSettings().clut, defaultClut);
    EXPECT_EQ(stage.settings.peek(clutKey("default"))->clut, sepia) << "it was the top when sepia was selected";
}

TEST_F(ToneMapStage, SelectingBeforeLoadingLeavesNoTextureAndLoadingHappensOnce)
{
    CToneMapStage stage(&graphics, textures, "textures/tint_fx/default.texture");
    EXPECT_FALSE(stage.areFiltersLoaded());
    // The selection is accepted before loading, but there is no texture for it yet, so the top
    // record gets null as well.
    stage.selectFilter("sepia");
    EXPECT_EQ(stage.clut(), nullptr);
    EXPECT_EQ(stage.currentSettings().clut, nullptr);
    stage.loadFilters();
    stage.selectFilter("sepia");
    CTexture2* const sepia = stage.clut();
    ASSERT_NE(sepia, nullptr);
    // Taken after the first load, so any reference taken by a second load would raise it.
    const int32_t references = sepia->getRefCount();
    stage.loadFilters();
    stage.selectFilter("sepia");
    EXPECT_EQ(stage.clut(), sepia);
    EXPECT_EQ(sepia->getRefCount(), references) << "a second load takes nothing";
}

TEST_F(ToneMapStage, EveryReferenceGoesBackOnceAndRecordsLoseTheirTexture)
{
    // The test holds its own reference to each texture, which keeps both alive and their counts
    // readable after the stage has let go.
    CTexture2* const probe = textures->load("textures/tint_fx/sepia.texture");
    CTexture2* const defaultProbe = textures->load("textures/tint_fx/default.texture");
    const int32_t sepiaBefore = probe->getRefCount(), defaultBefore = defaultProbe->getRefCount();
    {
        CToneMapStage stage(&graphics, textures, "textures/tint_fx/default.texture");
        stage.loadFilters();
        stage.selectFilter("sepia");
        stage.pushSettings(CToneMapSettings{}, clutKey("held"));
        // Two records carry sepia by now, yet the count rose by only one: the stage owns the
        // reference and the records just hold pointers. That is why dispose has to clear them in
        // every record, not only in the top one.
        EXPECT_EQ(probe->getRefCount(), sepiaBefore + 1);
        EXPECT_EQ(defaultProbe->getRefCount(), defaultBefore + 1);
        stage.dispose();
        EXPECT_EQ(probe->getRefCount(), sepiaBefore);
        EXPECT_EQ(defaultProbe->getRefCount(), defaultBefore);
        EXPECT_EQ(stage.currentSettings().clut, nullptr);
        EXPECT_EQ(stage.settings.peek(clutKey("default"))->clut, nullptr) << "no record names a released texture";
    } // the destructor gives back nothing twice
    EXPECT_EQ(probe->getRefCount(), sepiaBefore);
    EXPECT_EQ(defaultProbe->getRefCount(), defaultBefore);
    probe->unload();
    defaultProbe->unload();
}

TEST_F(ToneMapStage, FilmGrainFollowsTheGraphicsSetting)
{
    CToneMapStage stage(&graphics, textures, "textures/tint_fx/default.texture");
    // The setting is changed after construction, so the stage must read it on each call. Only 1
    // turns the grain on; 2 does not.
    for (int32_t value : {0, 1, 2}) {
        graphics.filmgrain = value;
        EXPECT_EQ(stage.isFilmGrainEnabled(), value == 1) << value;
    }
}

TEST_F(ToneMapStage, ScriptsUseTheStageAndMeetClearErrors)
{
    lua_State* L = sceneLuaState();
    luaPushObjectPointer(L, &g_CTextureManagerClassInfo, textures);
    lua_setglobal(L, "textures");
    luaPushObjectPointer(L, &g_CGraphicsSettingsClassInfo, &graphics);
    lua_setglobal(L, "graphics");
    // Runs without loadFilters, so after "SEPIA" only the name is checked; the default filter does
    // have a texture. Pushing a record with white 3 hides the first one, and removing it brings
    // back the default of 2.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local r = native.CToneMapSettings()
        assert(math.abs(r.A - 0.22) < 1e-6 and r.white == 2 and r.filmic == 1 and r.delay == 30)
        assert(r.maxLum == 8 and r.hdrCompression == 6 and r.debugDraw == false)
        local s = native.CToneMapStage(graphics, textures, "textures/tint_fx/default.texture")
        assert(s.areFiltersLoaded and not s:areFiltersLoaded())
        assert(s:getFilterCount() == 5 and s:getFilterName(0) == "default" and s:getFilterName(4) == "filter5")
        assert(s:getFilterName(5) == nil and s:getFilterName(-1) == nil)
        s.filter = "SEPIA"
        assert(s.filter == "sepia")
        s.filter = "none"
        assert(s.filter == "default" and s.clut ~= nil)
        r.white = 3
        s:pushSettings(r, "replay")
        assert(s.currentSettings.white == 3)
        s:removeSettings("replay")
        assert(s.currentSettings.white == 2)
        s:dispose()
        assert(s.clut == nil)
    )lua"),
              "");
    // runLua answers with the error text, empty on success, so these two lines expect an error:
    // one for a missing graphics object, one for a settings record of the wrong type.
    EXPECT_NE(tvtest::runLua(L, "native.CToneMapStage(nil, textures, 'x')"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CToneMapStage(graphics, textures, 'x'):pushSettings(native.CFogSettings(), 'a')"),
              "");
    // Collecting here finalizes leftover stages while the texture manager and graphics settings
    // they point to still exist.
    EXPECT_EQ(tvtest::runLua(L, "textures = nil graphics = nil collectgarbage()"), "");
}

} // namespace
