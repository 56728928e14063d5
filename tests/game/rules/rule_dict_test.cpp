// The rule dictionary: names kept in byte order, tagged values and the typed
// readers the simulation uses, the limits a script meets as Lua errors, and
// the game state's "ruleEntity".
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/format/CRuleDict.h"
#include "game/rules/format/detail/CRuleStateContext.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/ids/CGuid.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

CRuleValue text(const char* s)
{
    CRuleValue v = CRuleValue::nil();
    EXPECT_TRUE(CRuleValue::string(s, strlen(s), &v));
    return v;
}

TEST(RuleDict, NamesStayInByteOrderAndASecondSetReplaces)
{
    CRuleDict dict;
    ASSERT_EQ(dict.set("strikerId", CRuleValue::number(1)), CRuleDict::SetResult::Stored);
    ASSERT_EQ(dict.set("bowlerId", CRuleValue::number(7)), CRuleDict::SetResult::Stored);
    ASSERT_EQ(dict.set("outId", CRuleValue::number(2)), CRuleDict::SetResult::Stored);
    ASSERT_EQ(dict.size(), 3);
    EXPECT_STREQ(dict.nameAt(0), "bowlerId");
    EXPECT_STREQ(dict.nameAt(1), "outId");
    EXPECT_STREQ(dict.nameAt(2), "strikerId");
    dict.set("outId", CRuleValue::number(9));
    EXPECT_EQ(dict.size(), 3);
    uint8_t id = 0;
    ASSERT_TRUE(dict.getId("outId", &id));
    EXPECT_EQ(id, 9);
    ASSERT_TRUE(dict.getId("strikerId", &id));
    EXPECT_EQ(id, 1) << "the values moved with their names";
    // Upper case sorts before lower case, as bytes do.
    dict.set("Z", CRuleValue::boolean(true));
    EXPECT_STREQ(dict.nameAt(0), "Z");
    bool found = true;
    EXPECT_EQ(dict.findEntry("a", &found), 1);
    EXPECT_FALSE(found);
    EXPECT_EQ(CRuleDict().findEntry("x", &found), 0);
    EXPECT_FALSE(found);
}

struct ReadCase {
    const char* what;
    CRuleValue stored;
    bool present;
    bool boolean;    // getBool
    bool intFound;   // getInt, getFloat and getId
    int32_t integer;
    uint8_t id;
};

class RuleDictReaders : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RuleDictReaders, ReadEachTagAsTheSimulationDoes)
{
    const ReadCase& c = GetParam();
    CRuleDict dict;
    if (c.present)
        dict.set("key", c.stored);
    EXPECT_EQ(dict.getBool("key"), c.boolean);
    int32_t i = -77;
    float f = -77;
    uint8_t id = 77;
    EXPECT_EQ(dict.getInt("key", &i), c.intFound);
    EXPECT_EQ(dict.getFloat("key", &f), c.intFound);
    EXPECT_EQ(dict.getId("key", &id), c.intFound);
    if (c.intFound) {
        EXPECT_EQ(i, c.integer);
        EXPECT_EQ(id, c.id);
    } else {
        EXPECT_EQ(i, -77) << "a miss leaves the output alone";
        EXPECT_EQ(f, -77);
        EXPECT_EQ(id, 77);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tags, RuleDictReaders,
    ::testing::Values(ReadCase{"absent", CRuleValue::nil(), false, false, false, 0, 0},
                      ReadCase{"nil entry", CRuleValue::nil(), true, true, false, 0, 0},
                      ReadCase{"false", CRuleValue::boolean(false), true, false, false, 0, 0},
                      ReadCase{"true", CRuleValue::boolean(true), true, true, false, 0, 0},
                      ReadCase{"number 0 is a true flag", CRuleValue::number(0), true, true, true, 0, 0},
                      ReadCase{"a string reads as absent", text("7"), true, true, false, 0, 0},
                      ReadCase{"minus one is no id", CRuleValue::number(-1), true, true, true, -1, 128},
                      ReadCase{"3.9 truncates", CRuleValue::number(3.9), true, true, true, 3, 3},
                      ReadCase{"-0.5 truncates to 0", CRuleValue::number(-0.5), true, true, true, 0, 0},
                      ReadCase{"300 keeps its low byte", CRuleValue::number(300), true, true, true, 300, 44},
                      ReadCase{"NaN is not found", CRuleValue::number(std::nan("")), true, true, false, 0, 0},
                      ReadCase{"infinity is not found", CRuleValue::number(INFINITY), true, true, false, 0, 0},
                      ReadCase{"beyond 32 bits saturates", CRuleValue::number(1e12), true, true, true, INT32_MAX,
                               128},
                      ReadCase{"far below saturates", CRuleValue::number(-1e12), true, true, true, INT32_MIN, 128}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return "Case" + std::to_string(info.index); });

TEST(RuleDict, BoolAndFloatReadersKeepTheirTags)
{
    CRuleDict dict;
    dict.set("ballIsDead", CRuleValue::boolean(true));
    dict.set("strikerEnd", CRuleValue::number(-2.5));
    bool flag = false;
    EXPECT_TRUE(dict.tryGetBool("ballIsDead", &flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(dict.tryGetBool("strikerEnd", &flag)) << "a number is not a bool";
    float f = 0;
    ASSERT_TRUE(dict.getFloat("strikerEnd", &f));
    EXPECT_EQ(f, -2.5f);
    EXPECT_EQ(dict.findValue("ballIsDead", CRuleValue::kNumber), nullptr);
    EXPECT_NE(dict.findValue("ballIsDead", CRuleValue::kBool), nullptr);
}

TEST(RuleDict, LimitsLeaveTheDictionaryUnchanged)
{
    CRuleDict dict;
    for (int i = 0; i < CRuleDict::kMaxEntries; ++i)
        ASSERT_EQ(dict.set(("k" + std::to_string(100 + i)).c_str(), CRuleValue::number(i)),
                  CRuleDict::SetResult::Stored);
    CRuleDict before;
    memcpy(&before, &dict, sizeof dict);
    EXPECT_EQ(dict.set("a33rd", CRuleValue::number(1)), CRuleDict::SetResult::Full);
    EXPECT_EQ(dict.set("k100", CRuleValue::number(-5)), CRuleDict::SetResult::Stored) << "replacing still works";
    dict.set("k100", CRuleValue::number(0));
    EXPECT_EQ(memcmp(&before, &dict, sizeof dict), 0);
    const std::string name32(32, 'n');
    EXPECT_EQ(CRuleDict().set(name32.c_str(), CRuleValue::nil()), CRuleDict::SetResult::NameTooLong);
    const std::string name31(31, 'n');
    CRuleDict fits;
    EXPECT_EQ(fits.set(name31.c_str(), CRuleValue::nil()), CRuleDict::SetResult::Stored);
    EXPECT_EQ(fits.nameAt(0)[31], 0);
    CRuleValue v;
    EXPECT_FALSE(CRuleValue::string("0123456789abcdef", 16, &v));
}

TEST(RuleDict, StringsFillFifteenBytesWithoutATerminator)
{
    CRuleDict dict;
    dict.set("fifteen", text("0123456789abcde"));
    dict.set("fourteen", text("0123456789abcd"));
    const CRuleValue* full = dict.findValue("fifteen", CRuleValue::kString);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(memcmp(full->bytes, "0123456789abcde", 15), 0);
    EXPECT_EQ(full->tag(), CRuleValue::kString) << "the 15th byte is the last of the payload";
    EXPECT_EQ(dict.findValue("fourteen", CRuleValue::kString)->bytes[14], 0);
}

TEST(RuleDict, TheGameStateMemberIsFoundOnlyWhenBuiltAsADictionary)
{
    CGameEntityManager* state = new CGameEntityManager();
    EXPECT_EQ(CRuleDict::findInGameState(*state), nullptr);
    state->allocate(2048, "ruleEntity");
    EXPECT_EQ(CRuleDict::findInGameState(*state), nullptr) << "bytes that were never built as a dictionary";
    delete state;
}

// ---- scripts

class RuleDictLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRegisterCGameEntityManager(scope);
        luaRegisterCRuleDict(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    }
};

TEST_F(RuleDictLua, SetGetIterAndTheDebugTable)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local d = native.CRuleDict()
        assert(native.CRuleDict.getFetchSize() == 1552)
        d:set("strikerId", 4)
        d:set("bowlerId", 7)
        d:set("outId", 2)
        d:set("outId", 3)
        d:set("ballIsDead", false)
        d:set("where", native.vec2(1.5, -2))
        d:set("nothing", nil)
        d:set("label", "0123456789abcde")
        local names = {}
        for name, value in d:iter() do names[#names + 1] = name .. "=" .. tostring(value) end
        local joined = table.concat(names, ",")
        assert(joined:find("^ballIsDead=false,bowlerId=7,label=0123456789abcde,nothing=nil,outId=3,", 1) == 1, joined)
        assert(joined:find(",strikerId=4,where=", 1, true), joined)
        assert(d:get("outId") == 3 and d:get("label") == "0123456789abcde")
        assert(d:get("nothing") == nil and select("#", d:get("nothing")) == 1)
        assert(select("#", d:get("absent")) == 0, "an absent name gives no result")
        local w = d:get("where")
        assert(w.x == 1.5 and w.y == -2)
        local t = d.debugDict
        assert(t.bowlerId == 7 and t.ballIsDead == false and t.label == "0123456789abcde")
        local other = native.CRuleDict()
        other:copy(d)
        assert(other:get("strikerId") == 4)
        other:reset()
        assert(select("#", other:get("strikerId")) == 0 and d:get("strikerId") == 4)
        other:dispose()
    )lua"),
              "");
}

TEST_F(RuleDictLua, LimitsAndUnsupportedValuesAreErrorsThatChangeNothing)
{
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"d:set(string.rep('n', 32), 1)", "at most 31"},
        {"d:set('label', '0123456789abcdef')", "at most 15"},
        {"d:set('k', {})", "RuleDict value type"},
        {"d:set('k', function() end)", "RuleDict value type"},
        {"d:set('a\\0b', 1)", "zero byte"},
        {"for i = 1, 31 do d:set('n' .. i, i) end d:set('last', 1)", "at most 32 names"},
    };
    for (const Case& c : cases) {
        const std::string code = "d = native.CRuleDict() d:set('base', 1) " + std::string(c.code);
        const std::string error = tvtest::runLua(L, code);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
        EXPECT_EQ(tvtest::evalLua(L, "d:get('base')"), "1") << c.code;
        EXPECT_EQ(tvtest::evalLua(L, "select('#', d:get('k'))"), "0") << c.code;
    }
    EXPECT_EQ(tvtest::evalLua(L, "select('#', d:get('last'))"), "0");
}

TEST_F(RuleDictLua, AZeroGuidReadsNilAndTheGameStatesDictionaryIsNotTheScriptsToDispose)
{
    CRuleDict dict;
    dict.set("guid", CRuleValue::guid(CGuid()));
    dict.set("other", CRuleValue::guid(CGuid(0x123456)));
    luaPushValue<CRuleDict*>(L, &dict);
    lua_setglobal(L, "view");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(view:get("guid") == nil and select("#", view:get("guid")) == 1)
        assert(view:get("other") ~= nil)
        local ok, err = pcall(view.dispose, view)
        assert(not ok and err:find("cannot be disposed"), err)
    )lua"),
              "");
}

TEST(RuleDictGameState, NativeCodeFindsTheScriptsRuleEntity)
{
    tvtest::LuaState L(luaRegisterCGameEntityManager, luaRegisterCRuleDict);
    CGameEntityManager* state = new CGameEntityManager();
    luaPushObjectHandle(L, state);
    lua_setglobal(L, "state");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local offset = native.CGameEntityManager.allocFromGameState(native.CRuleDict, state, "ruleEntity")
        local rules = {}
        native.CGameEntityManager.decorate(rules, state, native.CRuleDict, nil, "dict", offset)
        local dict = state:getObject("ruleEntity")
        assert(dict == rules.dict(state))
        dict:set("strikerId", 5)
        dict:set("ballIsDead", true)
        local ok, err = pcall(dict.dispose, dict)
        assert(not ok and err:find("cannot be disposed"), err)
    )lua"),
              "");
    const CRuleDict* rules = CRuleDict::findInGameState(*state);
    ASSERT_NE(rules, nullptr);
    uint8_t striker = 0;
    EXPECT_TRUE(rules->getId("strikerId", &striker));
    EXPECT_EQ(striker, 5);
    EXPECT_TRUE(rules->getBool("ballIsDead"));
}

} // namespace

namespace {

class RuleStateLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCGameEntityManager(scope);
        luaRegisterCRuleStateContext(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        state = new CGameEntityManager();
        luaPushObjectHandle(L, state);
        lua_setglobal(L, "state");
        const CGuid guids[] = {CGuid(1u << 20), CGuid(2u << 20), CGuid()};
        const char* names[] = {"first", "second", "zero"};
        for (int i = 0; i < 3; ++i) {
            luaPushValue(L, guids[i]);
            lua_setglobal(L, names[i]);
        }
    }
    void TearDown() override
    {
        delete state;
        LuaStateTest::TearDown();
    }
    CGameEntityManager* state = nullptr;
};

TEST_F(RuleStateLua, HoldsOneTableAndAnswersNothingForAGuidTheStateDropped)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local context = native.CRuleStateContext()
        assert(context.guid == nil and select("#", context:getRuleState(state)) == 0)
        local rules = {__type_id = 4, over = 1}
        context:setRuleState(first, rules, state)
        assert(context.guid == first and context:getRuleState(state) == rules)
        local next = {__type_id = 4, over = 2}
        context:setRuleState(second, next, state)
        assert(context:getRuleState(state) == next)
        expectError(function() context:setRuleState(first, {}, state) end, "serialisable")
        expectError(function() context:setRuleState(zero, {__type_id = 4}, state) end, "zero guid")
        assert(context.guid == second)
        state:releaseReference(second)
        assert(select("#", context:getRuleState(state)) == 0, "the state no longer holds it")
        context:setRuleState(first, rules, state)
        context:clearRuleState(state)
        assert(context.guid == nil)
    )lua"),
              "");
    EXPECT_EQ(state->referenceCount(), 0);
}

} // namespace
