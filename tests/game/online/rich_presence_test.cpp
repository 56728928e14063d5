// Rich presence: templates split into text, context and property parts; the
// "status" text goes out at most once every 15 seconds (an injected frame
// clock: the seconds each update is given), only after something it shows
// changed, and reaches the stand-in's folder.
#include "engine/luabind/paLuaBind.h"
#include "game/online/steam/CRichPresenceController.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"
#include "tests/game/online/online_test_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace steam = plat::steam;
using Part = CRichPresenceController::Part;

CRichPresenceConfig config(const char* batting = "Batting {c2} at {p1A}")
{
    CRichPresenceConfig c;
    // Each entry is a string id, a language and a text. Id 1 exists in two languages, so a lookup
    // by id alone could pick the wrong one.
    c.strings = {{1, "english", batting},
                 {2, "english", "In the menus"},
                 {3, "english", "Mumbai"},
                 {4, "english", "Leeds"},
                 {5, "english", "a custom team"},
                 {6, "english", "Plain text"},
                 {1, "french", "Au bâton {c2}"}};
    // Each presence has a name, a value and the id of its template string: "plain" has value 3 and
    // shows string 6, "Plain text".
    c.presences = {{"batting", 1, 1}, {"menus", 2, 2}, {"plain", 3, 6}};
    c.properties = {{"score", 0x1A, 0}};
    // A context has a name, an id and a list of values, each with its own number and string id.
    // Setting "ground" to "leeds" selects value 1 and shows string 4, "Leeds". A context that was
    // never set holds value 0, which is "mumbai" for the ground and "sunny" for the weather.
    c.contexts = {{"ground", 2, 0, {{"customteam", 9, 5}, {"leeds", 1, 4}, {"mumbai", 0, 3}}},
                  {"weather", 0xC, 0, {{"sunny", 0, 3}}}};
    return c;
}

class RichPresence : public onlinetest::SteamTest {
protected:
    void SetUp() override
    {
        onlinetest::SteamTest::SetUp();
        steam::testing::setFolder(folder.path().c_str());
        controller.init("english", config(), false);
    }
    // Frames of `seconds` until `total` seconds have passed.
    void run(float total, float seconds = 0.5f)
    {
        // Time advances in whole frames: run(14.5f) makes 29 updates of 0.5 s. Half seconds are
        // exact in a float, so the count does not drift.
        for (float t = 0; t < total; t += seconds)
            controller.update(seconds);
    }
    std::string status() const { return steam::testing::richPresence("status"); }
    tvtest::TempDir folder{"tv_presence"};
    CRichPresenceController controller;
};

} // namespace

TEST_F(RichPresence, ATemplateSplitsIntoFiveParts)
{
    const std::vector<Part>* parts = controller.parts("batting");
    ASSERT_NE(parts, nullptr);
    ASSERT_EQ(parts->size(), 5u);
    EXPECT_EQ((*parts)[0].kind, Part::kText);
    EXPECT_EQ((*parts)[0].text, "Batting ");
    EXPECT_EQ((*parts)[1].kind, Part::kContext);
    EXPECT_EQ((*parts)[2].kind, Part::kText);
    EXPECT_EQ((*parts)[2].text, " at ");
    EXPECT_EQ((*parts)[3].kind, Part::kProperty);
    // The template ends in a token, and the text after the last token is kept as a part even when
    // it is empty.
    EXPECT_EQ((*parts)[4].kind, Part::kText);
    EXPECT_EQ((*parts)[4].text, "");
}

TEST_F(RichPresence, TemplatesAndTokens)
{
    // Empty text before or between tokens makes no part, but the closing text always does. Unknown
    // tokens vanish and leave the text around them, so "Nothing {c99} {q77} {}" becomes "Nothing
    // ", " ", " " and "". A brace that is never closed still counts as a token up to the end of
    // the string.
    const struct {
        const char* text;
        std::vector<int32_t> kinds;
        const char* shown; // with ground "leeds" and score 7
    } cases[] = {
        {"No braces at all", {Part::kText}, "No braces at all"},
        {"{c2}{p1A}", {Part::kContext, Part::kProperty, Part::kText}, "Leeds7"},
        {"Weather {c12}", {Part::kText, Part::kContext, Part::kText}, "Weather Mumbai"}, // contextId 0xC
        {"Nothing {c99} {q77} {}", {Part::kText, Part::kText, Part::kText, Part::kText}, "Nothing   "},
        {"Open {c2", {Part::kText, Part::kContext, Part::kText}, "Open Leeds"},
    };
    for (const auto& c : cases) {
        CRichPresenceController rp;
        // A disabled controller still splits its templates, so it serves for checking the parts.
        // It builds no text, so the shown string comes from the enabled controller below.
        rp.init("english", config(c.text), true);
        const std::vector<Part>* parts = rp.parts("batting");
        ASSERT_NE(parts, nullptr);
        std::vector<int32_t> kinds;
        for (const Part& p : *parts)
            kinds.push_back(p.kind);
        EXPECT_EQ(kinds, c.kinds) << c.text;
        controller.init("english", config(c.text), false);
        controller.setPresenceState(0, "batting");
        controller.setContext(0, "ground", "leeds");
        controller.setProperty(0, "score", 7);
        // In the {c12} row the weather was never set, so its value is 0, "sunny", whose string 3
        // reads "Mumbai".
        EXPECT_EQ(controller.buildText(), c.shown) << c.text;
    }
}

TEST_F(RichPresence, ContextIdsReadAsHexadecimal)
{
    // The 0x prefix is optional and the digits are hexadecimal either way: "12" is 1 * 16 + 2 =
    // 18. Text without a valid number gives -1.
    EXPECT_EQ(CRichPresenceController::readHexId("C"), 12);
    EXPECT_EQ(CRichPresenceController::readHexId("0xC"), 12);
    EXPECT_EQ(CRichPresenceController::readHexId("12"), 18);
    EXPECT_EQ(CRichPresenceController::readHexId("7"), 7);
    EXPECT_EQ(CRichPresenceController::readHexId(""), -1);
    EXPECT_EQ(CRichPresenceController::readHexId("zz"), -1);
    // A contextId written 12 is eighteen: {c12} does not name it.
    CRichPresenceConfig c = config("{c12}");
    c.contexts[1].contextId = 18;
    CRichPresenceController rp;
    rp.init("english", c, true);
    // The number in a {c} token is decimal, so {c12} asks for id 12, and the contexts now have ids
    // 2 and 18. The token is dropped and only the empty closing text remains.
    ASSERT_EQ(rp.parts("batting")->size(), 1u);
}

TEST_F(RichPresence, TheFirstTextGoesOutAfterFifteenSeconds)
{
    controller.setPresenceStateForAll("menus");
    // This stops at 14.5 s, just short of the limit. The next run ends at 15.5 s, and the text
    // must have gone out by then.
    run(14.5f);
    EXPECT_EQ(status(), "");
    run(1.0f);
    EXPECT_EQ(status(), "In the menus");
    EXPECT_EQ(steam::testing::richPresenceSets(), 1);
    char id[32];
    // The user's folder is named by the Steam id as 16 hexadecimal digits, padded with zeros.
    snprintf(id, sizeof id, "%016llx", (unsigned long long)steam::user()->steamId());
    EXPECT_EQ(tvtest::readText(folder / (std::string("users/") + id + "/richpresence.txt")), "status=In the menus\n");
}

TEST_F(RichPresence, TwoChangesWithinFifteenSecondsMakeOneSendOfTheLater)
{
    controller.setPresenceState(0, "menus");
    run(16.0f);
    ASSERT_EQ(steam::testing::richPresenceSets(), 1);
    controller.setPresenceState(0, "batting");
    controller.setContext(0, "ground", "mumbai");
    // Counted from the start, the runs end at 16, 21, 30.5 and 32 s. The second send must still be
    // waiting at 30.5 s and be out by 32 s, with the state that is current then: "batting" is
    // never sent.
    run(5.0f);
    controller.setPresenceState(0, "plain");
    run(9.5f);
    EXPECT_EQ(steam::testing::richPresenceSets(), 1) << "sent before 15 s had passed";
    run(1.5f);
    EXPECT_EQ(steam::testing::richPresenceSets(), 2);
    EXPECT_EQ(status(), "Plain text");
    // Nothing changed since: nothing more is sent.
    run(40.0f);
    EXPECT_EQ(steam::testing::richPresenceSets(), 2);
    // The same state again still counts as a change.
    controller.setPresenceState(0, "plain");
    // Setting the state marks the text as changed even when nothing differs. The last send is more
    // than 15 s old, so this one leaves within the second.
    run(1.0f);
    EXPECT_EQ(steam::testing::richPresenceSets(), 3);
}

TEST_F(RichPresence, AContextTheStateDoesNotUseSendsNothing)
{
    controller.setPresenceState(0, "menus");
    run(16.0f);
    ASSERT_EQ(steam::testing::richPresenceSets(), 1);
    controller.setContext(0, "ground", "leeds");
    controller.setProperty(0, "score", 5);
    // The "menus" template has no tokens, so neither value can alter what it shows, and the text
    // is not marked for sending.
    EXPECT_FALSE(controller.isDirty());
    run(20.0f);
    EXPECT_EQ(steam::testing::richPresenceSets(), 1);
    // The values were stored: the state that shows them has them.
    controller.setPresenceState(0, "batting");
    EXPECT_EQ(controller.buildText(), "Batting Leeds at 5");
}

TEST_F(RichPresence, CustomClubSelectsTheCustomTeamValue)
{
    controller.setPresenceState(0, "batting");
    for (const char* name : {"customClub", "mycustomClub7", "customClub_12"}) {
        // The ground is put back to "leeds" before each name, so a name that is ignored would show
        // "Leeds" and fail instead of passing on the previous result.
        controller.setContext(0, "ground", "leeds");
        controller.setContext(0, "ground", name);
        // Any name that contains "customClub" selects the "customteam" value, whose string 5 is "a
        // custom team". The score was never set and shows as 0.
        EXPECT_EQ(controller.buildText(), "Batting a custom team at 0") << name;
    }
    // trySetContext makes no such replacement: the fallback is taken.
    controller.trySetContext(0, "ground", "customClub", "leeds");
    EXPECT_EQ(controller.buildText(), "Batting Leeds at 0");
    // The first name is declared this time, so the fallback "leeds" is not used.
    controller.trySetContext(0, "ground", "mumbai", "leeds");
    EXPECT_EQ(controller.buildText(), "Batting Mumbai at 0");
}

TEST_F(RichPresence, UndeclaredNamesChangeNothing)
{
    controller.setPresenceState(0, "batting");
    controller.setContext(0, "ground", "leeds");
    // Each call below names something the configuration does not declare, or passes null. All of
    // them must leave the state, the ground and the score as they were.
    controller.setPresenceState(0, "no such state");
    controller.setContext(0, "no such context", "leeds");
    controller.setContext(0, "ground", "no such value");
    controller.trySetContext(0, "ground", "nope", "nope either");
    controller.setProperty(0, "no such property", 3);
    controller.setContext(0, "ground", nullptr);
    EXPECT_EQ(controller.buildText(), "Batting Leeds at 0");
    // A language without the text shows it empty.
    CRichPresenceController german;
    german.init("german", config(), true);
    EXPECT_EQ(german.buildText(), "");
}

TEST_F(RichPresence, ALongTextIsCutTo259Characters)
{
    // The temporary string lives until the end of the whole statement, so its characters are still
    // valid while init() runs.
    controller.init("english", config(std::string(300, 'x').c_str()), false);
    controller.setPresenceState(0, "batting");
    EXPECT_EQ(controller.buildText().size(), 259u);
    run(16.0f);
    // The cut to 259 characters still leaves more than Steam's 256, so the send fails, the status
    // stays empty and the text stays marked as changed.
    EXPECT_EQ(status(), "") << "Steam refuses values above 256 bytes";
    EXPECT_TRUE(controller.isDirty()) << "a refused text is sent again";
}

TEST_F(RichPresence, LoggedOffTheTextWaits)
{
    steam::testing::setLoggedOn(false);
    controller.setPresenceState(0, "menus");
    run(30.0f);
    EXPECT_EQ(steam::testing::richPresenceSets(), 0);
    steam::testing::setLoggedOn(true);
    // Time spent logged off counts towards the 15 s. After 30 s the wait is long over, so a single
    // frame after logging on is enough.
    run(0.5f);
    EXPECT_EQ(status(), "In the menus");
}

TEST_F(RichPresence, DisabledDoesNothing)
{
    CRichPresenceController rp;
    rp.init("english", config(), true);
    rp.setPresenceState(0, "menus");
    // 100 s is far beyond the 15 s limit, so it is the disabled flag that holds the text back and
    // not the timer.
    for (int i = 0; i < 100; ++i)
        rp.update(1.0f);
    EXPECT_FALSE(rp.isWatching());
    EXPECT_EQ(rp.buildText(), "");
    EXPECT_EQ(steam::testing::richPresenceSets(), 0);
}

namespace {

class RichPresenceLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CRichPresenceControllerRegistration);
    }
    void SetUp() override
    {
        steam::testing::reset();
        steam::init();
        tvtest::LuaStateTest::SetUp();
        luaPushValue<CRichPresenceController*>(L, controller.get());
        lua_setglobal(L, "presence");
    }
    // The Lua state is taken down before the controller is freed, because the "presence" global
    // points at it.
    void TearDown() override
    {
        tvtest::LuaStateTest::TearDown();
        controller.reset();
        steam::testing::reset();
    }
    std::unique_ptr<CRichPresenceController> controller = std::make_unique<CRichPresenceController>();
};

} // namespace

TEST_F(RichPresenceLua, ScriptsConfigureAndSwitch)
{
    // String ids may be numbers or text, as keys and as values: "1" and 2 are both found. The
    // property id "0x1A" is the one that {p1A} names. The pcalls at the end pass a number for a
    // table, text for a string's language table, and text for a number, and each must raise an
    // error.
    EXPECT_EQ(tvtest::runLua(L, R"(
        presence:init("english",
            { ["1"] = { english = "Batting {c2} at {p1A}" }, [2] = { english = "Leeds" } },
            { batting = { presenceValue = 1, stringId = "1" } },
            { score = { propertyId = "0x1A", stringId = "0" } },
            { ground = { contextId = 2, stringId = "0", values = { leeds = { value = 3, stringId = 2 } } } },
            { },
            false)
        presence:setPresenceState(1, "batting")
        presence:setContext(1, "ground", "leeds")
        presence:setProperty(1, "score", 42)
        presence:setGameType(1, "x")
        presence:setGameMode(1, "y")
        assert(not pcall(presence.init, presence, "english", {}, {}, {}, 5, {}, false))
        local ok, message = pcall(presence.init, presence, "english", { [1] = "not a table" }, {}, {}, {}, {}, false)
        assert(not ok and message:find("expected a table"), message)
        assert(not pcall(presence.setProperty, presence, 1, "score", "many"))
    )"), "");
    // The calls that failed in the script must not have disturbed the first configuration or the
    // values set on it.
    EXPECT_EQ(controller->buildText(), "Batting Leeds at 42");
}
