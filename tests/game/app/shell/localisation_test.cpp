// The language and favourite-team rules, the number formats, and the Lua
// functions over the string table.
#include "tests/game/app/app_lua_support.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedString.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/shell/paLocalisation.h"
#include "platform/sys/locale.h"
#include "tests/support/env.h"
#include "tools/blobpack/stringtable.h"

#include <string>

namespace {

// Checks the text rules for temperatures, speeds, language and favourite team, first by calling
// the C++ functions from tables of cases and then through the functions scripts see. The language
// tests steer the choice with environment variables, set for one scope at a time. The Lua tests
// load a string table, start the app's scripts and run asserts in them. The string table outlives
// a single test, so the fixture releases it on the way out.
#define DEG "\xC2\xB0"

// whole asks for a whole number of degrees; without it one decimal is kept. metric selects Celsius
// and otherwise the value is converted to Fahrenheit.
struct TemperatureCase {
    double celsius;
    bool metric;
    bool whole;
    const char* text;
};
// DEG stands as a literal of its own because a hex escape takes every hex digit after it, so a C
// written directly behind \xB0 would be read as part of the escape. Among the values, -0.4 must
// give "0" without a minus sign, and 1e30 must print all 31 digits of the nearest double.
const TemperatureCase kTemperatures[] = {
    {21.26, true, false, "21.3" DEG "C"},
    {21.0, false, true, "70" DEG "F"}, // 69.8 rounded
    {21.0, false, false, "69.8" DEG "F"},
    {-3.6, true, true, "-4" DEG "C"},   // half away from zero below zero too
    {-3.2, true, true, "-3" DEG "C"},
    {-3.5, true, true, "-4" DEG "C"},
    {2.5, true, true, "3" DEG "C"},
    {-0.4, true, true, "0" DEG "C"},
    {-20.0, false, true, "-4" DEG "F"}, // -4.0 exactly
    {-3.6, true, false, "-3.6" DEG "C"},
    {1e30, true, true, "1000000000000000019884624838656" DEG "C"},
};

// Shows the expected text when a case fails, in place of the raw bytes of the struct.
void PrintTo(const TemperatureCase& c, std::ostream* os) { *os << c.text; }

class Formatting : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P(Formatting, Temperature)
{
    const TemperatureCase& c = GetParam();
    paFixedString260 text;
    formatTemperature(&text, c.celsius, c.metric, c.whole);
    EXPECT_STREQ(text.c_str(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Temperatures, Formatting, ::testing::ValuesIn(kTemperatures),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The number for display and the text are rounded differently: 100 km/h is 62.13 as a number but
// "62.1" in the text. Metric values pass through unchanged, and space decides only whether a blank
// stands before the unit.
TEST(Formatting, Speeds)
{
    const struct {
        double kph;
        bool metric, space;
        const char* text;
        double display;
    } cases[] = {
        {100.0, false, true, "62.1 MPH", 62.13},
        {100.0, true, false, "100.0KPH", 100.0},
        {140.5, true, true, "140.5 KPH", 140.5},
        {0.0, false, false, "0.0MPH", 0.0},
    };
    for (const auto& c : cases) {
        paFixedString260 text;
        formatSpeed(&text, c.kph, c.metric, c.space);
        EXPECT_STREQ(text.c_str(), c.text);
        EXPECT_DOUBLE_EQ(getDisplaySpeed(c.kph, c.metric), c.display) << c.text;
    }
}

TEST(Language, TheOptionDecidesWhenPresent)
{
    const struct {
        const char* option; // null: absent
        const char* locale; // TV_LOCALE
        const char* lang;
        const char* language;
    } cases[] = {
        {"en", "system", "fr_FR.UTF-8", "en"},
        {"EN", nullptr, nullptr, "fr"}, // only exactly "en" is English
        {"de", nullptr, nullptr, "fr"},
        {"", nullptr, nullptr, "fr"},
        {nullptr, nullptr, "fr_FR.UTF-8", "en"}, // headless ignores the locale
        {nullptr, "system", "fr_FR.UTF-8", "fr"},
        {nullptr, "system", "en_GB.UTF-8", "en"},
    };
    // LC_MESSAGES takes precedence over LANG, so it is removed to let the case's LANG decide. The
    // variables are set anew on every pass and put back at its end.
    for (const auto& c : cases) {
        tvtest::ScopedEnv mode("TV_LOCALE", c.locale);
        tvtest::ScopedEnv messages("LC_MESSAGES", nullptr);
        tvtest::ScopedEnv lang("LANG", c.lang);
        paCommandLine options;
        // A null option is never set at all, which keeps "absent" apart from an option that is
        // present with some other value.
        if (c.option)
            options.setOption("language", c.option);
        EXPECT_STREQ(chooseLanguage(&options), c.language) << (c.option ? c.option : "(no option)");
    }
    tvtest::ScopedEnv mode("TV_LOCALE", nullptr);
    // Null options are allowed and count as no option given.
    EXPECT_STREQ(chooseLanguage(nullptr), "en");
}

TEST(Language, FocusTeamByCountry)
{
    // The last two rows show that the country with code 12 and the catch-all kGeoOther both lead
    // to Australia.
    const std::pair<int32_t, const char*> cases[] = {
        {242, "ENGLAND"}, {209, "SOUTH AFRICA"}, {113, "INDIA"}, {183, "NEW ZEALAND"},
        {12, "AUSTRALIA"}, {plat::kGeoOther, "AUSTRALIA"},
    };
    for (const auto& [geo, team] : cases)
        EXPECT_STREQ(chooseFocusTeam(geo), team) << geo;
}

// ---- Lua ---------------------------------------------------------------------------------------

class LocalisationLua : public AppLuaFixture {
protected:
    // The table is released before the base tears down, so that its strings don't carry over into
    // the next test.
    void TearDown() override
    {
        releaseStringTable();
        AppLuaFixture::TearDown();
    }
};

TEST_F(LocalisationLua, ScriptsReachTheTableAndTheFormats)
{
    // "Title" appears twice on purpose: the later entry wins, so scripts read "Tervalon 2".
    const std::vector<uint8_t> image =
        blobpack::encodeStringTable({{"Title", "Tervalon"}, {"Greeting", "G'day"}, {"Title", "Tervalon 2"}});
    ASSERT_TRUE(addStringTableImage(image.data(), image.size()));
    start({"app"}, TV_APP_TEST_SCRIPTS);
    // Localise gives a missing key back as its own text and accepts a number by its text form,
    // while a table or no argument is an error. A nil for the whole flag counts as false, so -3.6
    // keeps its decimal. The escapes \194\176 are the same two bytes as DEG, written in decimal.
    // The value 1e308 has over 300 digits, so its text must be cut to at most 260 characters.
    EXPECT_TRUE(run(R"lua(
        local n = native
        assert(n.Localise("Title") == "Tervalon 2", n.Localise("Title"))
        assert(n.Localise("Greeting") == "G'day")
        assert(n.Localise("Missing.Key") == "Missing.Key")
        assert(n.Localise(42) == "42")
        assert(n.FormatTemperature(21.26, true) == "21.3\194\176C")
        assert(n.FormatTemperature(21, false, true) == "70\194\176F")
        assert(n.FormatTemperature(-3.6, true, true) == "-4\194\176C")
        assert(n.FormatTemperature(-3.6, true, nil) == "-3.6\194\176C")
        assert(n.FormatSpeed(100, false, true) == "62.1 MPH")
        assert(n.FormatSpeed(100, true, false) == "100.0KPH")
        assert(math.abs(n.GetDisplaySpeed(100, false) - 62.13) < 1e-9)
        assert(n.GetDisplaySpeed(100, true) == 100)
        assert(n.DumpUntranslatedStrings() == nil)
        assert(n.getLanguage() == "en")
        assert(n.focusTeam == "AUSTRALIA")
        -- Bad arguments are Lua errors.
        assert(not pcall(n.Localise))
        assert(not pcall(n.Localise, {}))
        assert(not pcall(n.FormatTemperature, "warm", true))
        assert(not pcall(n.FormatSpeed))
        assert(not pcall(n.GetDisplaySpeed, nil, true))
        assert(n.FormatTemperature(0/0, true, true):find("nan"))
        assert(#n.FormatTemperature(1e308, true) <= 260)
    )lua")) << (listener.reports.empty() ? "" : listener.reports[0]);
}

// The two answers come from different sources: the option "EN" isn't exactly "en" and so gives
// French, while the country in LANG gives New Zealand.
TEST_F(LocalisationLua, LanguageAndTeamAreFixedAtRegistration)
{
    tvtest::ScopedEnv mode("TV_LOCALE", "system");
    tvtest::ScopedEnv messages("LC_MESSAGES", nullptr);
    tvtest::ScopedEnv lang("LANG", "en_NZ.UTF-8");
    paCommandLine options;
    options.setOption("language", "EN");
    start({"app"}, TV_APP_TEST_SCRIPTS, &options);
    // LANG changes only after start(), so a team worked out at the time of the call would no
    // longer be New Zealand's. The ScopedEnv above still restores LANG when the test ends.
    setenv("LANG", "en_GB.UTF-8", 1);
    EXPECT_TRUE(run(R"lua(
        assert(native.getLanguage() == "fr", native.getLanguage())
        assert(native.focusTeam == "NEW ZEALAND", native.focusTeam)
    )lua")) << (listener.reports.empty() ? "" : listener.reports[0]);
}

} // namespace

// The files after this one in its unity batch see its macros.
#undef DEG
