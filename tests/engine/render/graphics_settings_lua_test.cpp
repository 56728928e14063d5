// What scripts see of the graphics settings: the choice fields by name, the
// clamps, the resolution calls and the refusal of what cannot be done, then
// the hostile sweep over the three classes.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/display/CResolutionChangeNotifier.h"
#include "tests/support/env.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Stands in for the window side of a resolution change. It logs each size it is offered and
// answers with a flag the test can flip, so one object serves for both refusal and acceptance.
class Notifier : public CResolutionChangeNotifier {
public:
    bool onResolutionChanged(int32_t width, int32_t height) override
    {
        calls.push_back({width, height});
        return accept;
    }
    // Starting at false makes the first script's request a refused one. Resolutions sets it to
    // true later to take the accepting path.
    bool accept = false;
    std::vector<std::pair<int32_t, int32_t>> calls;
};

// A lua_CFunction is a plain function pointer and cannot capture the fixture, so the maker
// functions find the current test's objects through these two globals. They own nothing: SetUp
// points them at the fixture's members before the makers are registered, and they must not be used
// after TearDown.
CGraphicsSettings* s_settings;
Notifier* s_notifier;

int pushSettings(lua_State* L) { return luaPushObjectPointer(L, &g_CGraphicsSettingsClassInfo, s_settings); }
int pushNotifier(lua_State* L)
{
    return luaPushObjectPointer(L, &g_CResolutionChangeNotifierClassInfo, s_notifier);
}

class GraphicsSettingsLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCGraphicsSettings(scope);
        luaRegisterCResolutionChangeNotifier(scope);
    }
    void SetUp() override
    {
        // The title fixes the stored config path, so it has to be set before the settings object
        // is built, because the constructor reads and writes that file. HOME already points at the
        // temp folder here, since the fixture's members are constructed before SetUp runs.
        CGraphicsSettings::setConfigIniTitle("Tervalon");
        // Reading the flag also clears it, which drops anything an earlier test in the same
        // process left behind.
        CGraphicsSettings::takeStartedWithInvalidResolution();
        settings = std::make_unique<CGraphicsSettings>(false);
        s_settings = settings.get();
        s_notifier = &notifier;
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        const std::pair<const char*, lua_CFunction> makers[] = {{"makeSettings", pushSettings},
                                                               {"makeNotifier", pushNotifier}};
        for (const auto& [name, function] : makers) {
            lua_pushcfunction(L, function);
            lua_setglobal(L, name);
        }
        // These names are assigned without local, so they stay globals of the state and every
        // later script of the test can use them.
        ASSERT_EQ(tvtest::runLua(L, "settings = makeSettings() notifier = makeNotifier() "
                                    "CResolution = native.CResolution CGraphicsSettings = native.CGraphicsSettings"),
                  "");
    }
    void TearDown() override
    {
        // The objects outlive the state, as the application's do.
        LuaStateTest::TearDown();
        // The destructor saves config.ini, so it has to run here while the temp home and the
        // changed HOME are still in place. Both are fixture members and go away only after
        // TearDown.
        settings.reset();
    }

    // The order of declaration matters: homeEnv takes its value from home, and members are
    // destroyed in reverse, so HOME is put back before the folder is removed.
    tvtest::TempDir home{"tv_settings_lua"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
    std::unique_ptr<CGraphicsSettings> settings;
    Notifier notifier;
};

TEST_F(GraphicsSettingsLua, ChoiceFieldsCrossAsNames)
{
    // Names are matched without regard to case. "FULL" is the value already stored, 2, so the high
    // preset stays. "Reduced" stores 1 and turns the configuration to custom.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = settings
        assert(s.crowd == "full" and s.grass == "high" and s.shadows == "soft" and s.ao == "on")
        assert(s.characters == "high" and s.antialiasing == "fxaa" and s.configuration == "high")
        assert(s.vsync == "on") -- 0 waits for the retrace
        s.vsync = "on"
        assert(s.configuration == "high", "an unchanged value keeps the preset")
        s.crowd = "FULL"
        assert(s.crowd == "full" and s.configuration == "high")
        s.crowd = "Reduced"
        assert(s.crowd == "reduced" and s.configuration == "custom")
        s.crowd = "lots"
        assert(s.crowd == "off", "an unknown name stores the first value")
        s.vsync = "sometimes"
        assert(s.vsync == "off")
    )lua"),
              "");
    EXPECT_EQ(settings->crowd, 0);
    // The stored number runs against the name: vsync "off" is 1 and "on" is 0. The unknown name
    // "sometimes" fell back to the first name in the table, "off", hence 1.
    EXPECT_EQ(settings->vsync, 1);
    // A value outside the table reads as the table's first name.
    settings->shadows = 9;
    EXPECT_EQ(tvtest::evalLua(L, "settings.shadows"), "off");
}

TEST_F(GraphicsSettingsLua, ConfigurationAppliesPresets)
{
    // Assigning a configuration name applies that preset at once and clears borderless. "custom"
    // clears borderless too but leaves the quality fields alone, so crowd stays "off" and shadows
    // keep medium's "on". The unknown "ultra" falls to the first name, "low", and that preset is
    // applied in full.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = settings
        s.borderless = true
        s.configuration = "MEDIUM"
        assert(s.configuration == "medium" and s.shadows == "on" and s.crowd == "full" and not s.borderless)
        s.crowd = "off"
        s.borderless = true
        s.configuration = "custom"
        assert(s.configuration == "custom" and s.crowd == "off" and s.shadows == "on" and not s.borderless)
        s.configuration = "ultra"
        assert(s.configuration == "low" and s.shadows == "off" and s.dof == 0 and s.decals == 1)
    )lua"),
              "");
}

TEST_F(GraphicsSettingsLua, NumbersAndPlainFields)
{
    // Gamma is held to 0..1, with NaN stored as 0, while a value of the wrong type raises an error
    // and is not converted. fullscreen and resolution can be read but not assigned.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = settings
        assert(near(s.gamma, 0.5))
        for _, case in ipairs({{1.5, 1}, {-1, 0}, {0.25, 0.25}, {0 / 0, 0}, {1e308, 1}, {-1e308, 0}}) do
            s.gamma = case[1]
            assert(near(s.gamma, case[2]), tostring(case[1]))
        end
        expectError(function() s.gamma = "bright" end)
        -- Plain integer fields: no range check, no custom preset.
        s.dof = 7
        s.fog = -4
        assert(s.dof == 7 and s.fog == -4 and s.configuration == "high")
        s.borderless = true
        assert(s.borderless == true)
        assert(s.fullscreen == true)
        expectError(function() s.fullscreen = false end)
        expectError(function() s.resolution = CResolution() end)
        expectError(function() s.crowd = {} end)
        assert(s:anisotropy() == 16 and s:glossyCharacter() and s:reflectiveEnvironment())
        s.characterReflection = 0
        assert(not s:glossyCharacter())
    )lua"),
              "");
    EXPECT_EQ(settings->fog, -4);
}

TEST_F(GraphicsSettingsLua, Resolutions)
{
    // Script indices start at 1. Anything below 1 is an error and anything past the end gives the
    // last mode. The 2 ^ 40 cases check that the range is tested on the full number: cut to 32
    // bits it would be 0 and wrongly count as below 1.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = settings
        assert(s.resolution.display == "1280x720")
        local count = s:getAvailableResolutionCount()
        assert(count == 6, count)
        assert(s:getAvailableResolution(1).display == "1280x720")
        assert(s:getAvailableResolution(2).display == "1920x1080")
        assert(s:getAvailableResolution(count + 100) == s:getAvailableResolution(count), "past the end: the last")
        expectError(function() s:getAvailableResolution(0) end, "below 1")
        expectError(function() s:getAvailableResolution(-2 ^ 40) end, "below 1")
        assert(s:getAvailableResolution(2 ^ 40) == s:getAvailableResolution(count))
        expectError(function() s:getAvailableResolution("x") end)
        local blank = CResolution()
        assert(blank.display == "" and blank == CResolution() and blank ~= s.resolution)
        assert(s:startedWithInvalidResolution() == false)
        -- Refused: the notifier is asked to put the old size back.
        assert(s:setResolution(s:getAvailableResolution(2), notifier) == false)
        assert(s.resolution.display == "1280x720")
        assert(s:setResolution(s:getAvailableResolution(2), nil) == true)
        assert(s.resolution == s:getAvailableResolution(2) and s.resolution.display == "1920x1080")
        expectError(function() s:setResolution("1920x1080") end)
        expectError(function() s:setResolution(s.resolution, s) end)
    )lua"),
              "");
    // Both entries come from the one refused request: the new size, then the old one to go back
    // to. The call with nil succeeded without asking anybody, and the calls that raised errors
    // left no trace.
    const std::vector<std::pair<int32_t, int32_t>> calls = {{1920, 1080}, {1280, 720}};
    EXPECT_EQ(notifier.calls, calls);
    EXPECT_EQ(settings->width, 1920);
    notifier.accept = true;
    EXPECT_EQ(tvtest::runLua(L, "assert(settings:setResolution(settings:getAvailableResolution(3), notifier))"), "");
    EXPECT_EQ(settings->width, 1600);
}

TEST_F(GraphicsSettingsLua, SaveLoadAndShaderRegistration)
{
    // The saved "off" replaces the later "reduced" on load, and the configuration is custom
    // because crowd differs from the high preset's value. Registration checks each element of both
    // lists, while an empty database list is accepted and does nothing.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = settings
        s.crowd = "off"
        s:save()
        s.crowd = "reduced"
        s:load()
        assert(s.crowd == "off" and s.configuration == "custom")
        s:registerMipSharpenShaders({}, {"DiffuseMap"})
        expectError(function() s:registerMipSharpenShaders({{}}, {"DiffuseMap"}) end, "not a CDatabase")
        expectError(function() s:registerMipSharpenShaders({}, {"a", 3}) end, "not a string")
        expectError(function() s:registerMipSharpenShaders(nil, {}) end)
        expectError(function() CGraphicsSettings() end)
    )lua"),
              "");
    // The one call that succeeded had no databases to search, and the refused ones must not leave
    // partial entries behind.
    EXPECT_EQ(settings->getMipSharpenRegistry().getCount(), 0);
}

TEST_F(GraphicsSettingsLua, HostileSweep)
{
    // CResolution needs no maker because a script can construct it directly. The settings class
    // refuses construction from Lua, so the sweep gets its instance from makeSettings. The closing
    // assertion requires a live entry in the report for all three classes.
    EXPECT_EQ(tvtest::runHostileSweep(L, R"lua(
        local classes = {
            CGraphicsSettings = native.CGraphicsSettings,
            CResolution = native.CResolution,
            CResolutionChangeNotifier = native.CResolutionChangeNotifier,
        }
        report = hostileSweep(classes, {
            makers = {CGraphicsSettings = makeSettings, CResolutionChangeNotifier = makeNotifier},
        })
        assert(report.live.CGraphicsSettings and report.live.CResolution and report.live.CResolutionChangeNotifier)
    )lua"),
              "");
}

} // namespace
