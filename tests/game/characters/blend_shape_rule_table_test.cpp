// The blend-shape rule table: loading, lookups by interned name, and the
// loader's errors, which leave the table as it was.
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CBlendShapeRuleTable.h"
#include "tests/game/characters/appearance_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace tvtest;

// Exercises the blend-shape rule table through Lua. A test hands rule text to load(), which stores
// it as rulesData, fetches it back and runs the loader in a protected call, so a Lua error comes
// back as text and success as "". The table is a single shared instance, which is why it is
// emptied after every test. The tests then read counts, indices and weights, or look at the table
// from a script.
class BlendShapeRuleTable : public AppearanceTest
{
protected:
    void TearDown() override
    {
        table().clear();
        AppearanceTest::TearDown();
    }
    static CBlendShapeRuleTable& table() { return CBlendShapeRuleTable::instance(); }
    std::string load(const std::string& rules)
    {
        setData("rulesData", rules);
        return tvtest::runProtected(L, [&] { table().loadFromLua(L, fetch("rulesData")); });
    }
};

TEST_F(BlendShapeRuleTable, LoadsInOrderAndFindsNamesByIdentity)
{
    ASSERT_EQ(load(R"({{"eye_size", {-1, 1}}, {"eye_spacing", {0, 0.5}}, {"eye_size", {2, 3}}})"), "");
    ASSERT_EQ(table().getCount(), 3);
    struct Case {
        const char* name;
        int32_t index;
        const char* why;
    };
    // Index 0 has two meanings: the first rule, or no match. "nose_length" and "Eye_Size" both get
    // 0 although neither is in the list, so a caller can't detect a missing name from the result.
    const Case cases[] = {
        {"eye_size", 0, "the first of two rules with the name"},
        {"eye_spacing", 1, "a later rule"},
        {"nose_length", 0, "a name no rule has gives the first rule"},
        {"Eye_Size", 0, "names are not folded: another text is another name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table().indexOf(paString::fromCString(c.name)), c.index) << c.name << ": " << c.why;
    EXPECT_STREQ(table().getRule(1).name.c_str(), "eye_spacing");
    EXPECT_EQ(table().getStartWeight(0), -1.0f);
    EXPECT_EQ(table().getEndWeight(1), 0.5f);
    EXPECT_EQ(table().getStartWeight(2), 2.0f);

    // A second load replaces the rules rather than adding to them.
    ASSERT_EQ(load(R"({{"mouth_width", {0, 1}}})"), "");
    EXPECT_EQ(table().getCount(), 1);
    EXPECT_EQ(table().indexOf(paString::fromCString("mouth_width")), 0);
    table().clear();
    EXPECT_EQ(table().getCount(), 0);
    EXPECT_EQ(table().indexOf(paString::fromCString("mouth_width")), 0) << "an empty table answers 0 as well";
}

TEST_F(BlendShapeRuleTable, MalformedRulesAreLuaErrorsThatLeaveTheTable)
{
    // A known rule goes in first, so a failed load that cleared or partly filled the table would
    // show.
    ASSERT_EQ(load(R"({{"kept", {0, 1}}})"), "");
    struct Case {
        const char* rules;
        const char* error;
    };
    // The second case has a valid "a" before the bad entry: reading it must not put it in the
    // table. Entry numbers in the messages count from 1, as Lua does.
    const Case cases[] = {
        {R"("eye")", "table expected"},
        {R"({{"a", {0, 1}}, "b"})", "entry 2 must be a table {name, {start, end}}, not a string"},
        {R"({{{}, {0, 1}}})", "entry 1's name must be a string, not a table"},
        {R"({{"a", 3}})", "entry 1's weights must be a table {start, end}, not a number"},
        {R"({{"a", {0}}})", "entry 1's start and end weights must be numbers"},
        {R"({{"a", {"x", 1}}})", "entry 1's start and end weights must be numbers"},
        {R"((function() local t = {} for i = 1, 257 do t[i] = {"s" .. i, {0, 1}} end return t end)())",
         "257 entries, at most 256 allowed"},
    };
    for (const Case& c : cases) {
        const std::string error = load(c.rules);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.rules << " gave: " << error;
        ASSERT_EQ(table().getCount(), 1) << c.rules;
        EXPECT_STREQ(table().getRule(0).name.c_str(), "kept");
    }
    // The full capacity loads.
    EXPECT_EQ(load(R"((function() local t = {} for i = 1, 256 do t[i] = {"s" .. i, {0, 1}} end return t end)())"),
              "");
    EXPECT_EQ(table().getCount(), 256);
    // Names count from 1 and indices from 0, so "s256" sits in the last place, 255.
    EXPECT_EQ(table().indexOf(paString::fromCString("s256")), 255);
}

TEST_F(BlendShapeRuleTable, ScriptsSeeTheCount)
{
    ASSERT_EQ(load(R"({{"a", {0, 1}}, {"b", {0, 1}}})"), "");
    luaPushValue<CBlendShapeRuleTable*>(L, &table());
    lua_setglobal(L, "rules");
    // A failed assert in the script comes back as error text, so "" means both held: the count
    // reads as 2 and assigning to it raises an error.
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(rules.count == 2)
        local ok, err = pcall(function() rules.count = 3 end)
        assert(not ok, "count is read-only")
    )"),
              "");
}

} // namespace
