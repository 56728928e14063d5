#pragma once
// The appearance tests' state: a bridge state with every class, data tables
// handed to the readers as a script's call hands them, and a generator that
// records each bound it is asked to draw below.
#include "game/characters/appearance/CBlendShapeRuleTable.h"
#include "game/characters/appearance/CCricketCharacterColourSwatch.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigConversion.h"
#include "game/characters/appearance/CCricketCharacterModelSlotMap.h"
#include "game/characters/appearance/paCricketCharacterSponsorMap.h"
#include "tests/game/characters/characters_lua_fixture.h"
#include "tests/support/lua_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvtest
{

// Hands out scripted draws and records every bound asked for.
struct RecordingRandom {
    std::vector<int32_t> draws;
    std::vector<int32_t> bounds;
    int32_t nextIntBelow(int32_t n)
    {
        bounds.push_back(n);
        const int32_t draw = bounds.size() <= draws.size() ? draws[bounds.size() - 1] : 0;
        EXPECT_LT(draw, n) << "a scripted draw must fit its bound";
        return draw;
    }
};

class AppearanceTest : public tvtest::CharactersLuaTest
{
protected:
    // Evaluates `expression` into the global `name`.
    void setData(const char* name, const std::string& expression)
    {
        const std::string code = std::string(name) + " = " + expression;
        EXPECT_EQ(tvtest::runLua(L, code, "=data"), "");
    }
    // The global's value pushed: its index in the current frame (a protected
    // call's body has a frame of its own).
    int fetch(const char* name)
    {
        lua_getglobal(L, name);
        return lua_gettop(L);
    }
    // Reads a category table (and the catalogue's swatches): the error, or "".
    std::string appendCategory(CCricketCharacterModelSlotMap& map, const std::string& table,
                               const std::string& swatches = "", bool* read = nullptr)
    {
        setData("swatchData", swatches.empty() ? "nil" : swatches);
        setData("categoryData", table);
        bool wasRead = false;
        const std::string error = tvtest::runProtected(L, [&] {
            const int swatchIndex = swatches.empty() ? 0 : fetch("swatchData");
            wasRead = map.append(L, fetch("categoryData"), swatchIndex);
        });
        if (read)
            *read = wasRead;
        return error;
    }
    std::string appendSwatch(CCricketCharacterColourSwatch& swatch, const std::string& table)
    {
        setData("swatchData", table);
        return tvtest::runProtected(L, [&] { swatch.append(L, fetch("swatchData")); });
    }
    std::string appendSponsors(paCricketCharacterSponsorMap& map, const std::string& table)
    {
        setData("sponsorData", table);
        return tvtest::runProtected(L, [&] { map.append(L, fetch("sponsorData")); });
    }
};

inline std::vector<int32_t> uiOrderOf(const CCricketCharacterModelSlotMap& map)
{
    return {map.uiOrder.begin(), map.uiOrder.end()};
}

inline void expectColour(const vec4& c, float r, float g, float b, float a)
{
    EXPECT_NEAR(c.x, r, 1e-5f);
    EXPECT_NEAR(c.y, g, 1e-5f);
    EXPECT_NEAR(c.z, b, 1e-5f);
    EXPECT_NEAR(c.w, a, 1e-5f);
}

class SlotMap : public AppearanceTest
{
};
class ColourSwatch : public AppearanceTest
{
};
class SponsorMap : public AppearanceTest
{
};

// With the test catalogue's data function loaded; the process-wide rule
// table and eye-spacing range the catalogue's reading sets are reset after.
class CatalogueTest : public AppearanceTest
{
protected:
    void SetUp() override
    {
        AppearanceTest::SetUp();
        ASSERT_EQ(tvtest::runLuaFile(L, TV_TEST_SUPPORT_DIR "/../game/characters/scripts/catalogue_data.lua"), "");
    }
    void TearDown() override
    {
        CBlendShapeRuleTable::instance().clear();
        setEyeSpacingRange(0.0f, 1.0f);
        AppearanceTest::TearDown();
    }
};

} // namespace tvtest
