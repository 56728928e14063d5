// luaPushSortedKeys: one order for equal tables whatever their history or
// state, numbers before strings, bad keys refused or skipped, the stack kept.
#include "engine/luabind/paLuaSortedKeys.h"
#include "engine/luabind/paLuaTable.h"
#include "tests/support/lua_key_orders.h"
#include "tests/support/lua_run.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace {

// Keys that collide and chain in a hash part of 16 or more slots.
const char* const kSortedKeysEntries = "{{'spine', 1}, {'head', 2}, {'leftarm', 3}, {'rightarm', 4}, {'lefthand', 5},"
                                       " {'righthand', 6}, {'leftleg', 7}, {'rightleg', 8}, {'hips', 9},"
                                       " {'neck', 10}, {'left', 11}, {'lefthandle', 12}, {3, 13}, {-1.5, 14},"
                                       " {100, 15}, {'', 16}}";

// The sorted keys of the global `t`, joined by ",".
std::string sortedKeysOf(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "t");
    const int32_t count = luaPushSortedKeys(L, -1);
    EXPECT_EQ(lua_gettop(L), top + 2);
    std::string joined;
    for (int32_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        lua_getglobal(L, "tostring");
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        joined += std::string(i > 1 ? "," : "") + lua_tostring(L, -1);
        lua_settop(L, -2);
    }
    lua_settop(L, top);
    return joined;
}

struct SortedKeysState {
    lua_State* L = luaL_newstate();
    SortedKeysState() { luaL_openlibs(L); }
    ~SortedKeysState() { lua_close(L); }
};

TEST(LuaSortedKeys, EqualTablesGiveOneOrderWhateverTheirHistoryAndState)
{
    SortedKeysState a, b;
    for (lua_State* L : {a.L, b.L})
        ASSERT_EQ(tvtest::runLua(L, tvtest::kLuaKeyOrderHelpers), "");
    ASSERT_EQ(tvtest::runLua(a.L, std::string("t = keyOrderBuild(") + kSortedKeysEntries + ")"), "");
    ASSERT_EQ(tvtest::runLua(b.L, std::string("t = keyOrderScrambled(") + kSortedKeysEntries + ", [[" +
                                      tvtest::evalLua(a.L, "keyOrderRaw(t)") + "]])"),
              "");
    EXPECT_NE(tvtest::evalLua(a.L, "keyOrderRaw(t)"), tvtest::evalLua(b.L, "keyOrderRaw(t)"))
        << "the raw walks should differ, or the test shows nothing";
    const std::string sorted = sortedKeysOf(a.L);
    EXPECT_EQ(sorted, "-1.5,3,100,,head,hips,left,leftarm,lefthand,lefthandle,leftleg,neck,rightarm,righthand,"
                      "rightleg,spine");
    EXPECT_EQ(sortedKeysOf(b.L), sorted);
}

TEST(LuaSortedKeys, OtherKeysFailOrAreSkipped)
{
    SortedKeysState s;
    lua_State* L = s.L;
    ASSERT_EQ(tvtest::runLua(L, "t = {b = 1, a = 2, [true] = 3, [print] = 4}"), "");
    lua_getglobal(L, "t");
    const char* badType = nullptr;
    EXPECT_EQ(luaPushSortedKeys(L, 1, &badType), kLuaKeysBadType);
    EXPECT_EQ(lua_gettop(L), 1) << "nothing pushed";
    ASSERT_NE(badType, nullptr);
    EXPECT_TRUE(std::string(badType) == "boolean" || std::string(badType) == "function") << badType;
    EXPECT_EQ(luaPushSortedKeys(L, 1, nullptr, paLuaOtherKeys::kSkip), 2);
    lua_rawgeti(L, -1, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "a");
    lua_settop(L, 0);
    ASSERT_EQ(tvtest::runLua(L, "t = {}"), "");
    lua_getglobal(L, "t");
    EXPECT_EQ(luaPushSortedKeys(L, -1), 0);
    EXPECT_EQ(lua_objlen(L, -1), 0u);
    EXPECT_EQ(lua_gettop(L), 2);
}

// A key that holds a zero byte sorts by all its bytes, after its prefix.
TEST(LuaSortedKeys, StringsSortByTheirBytes)
{
    SortedKeysState s;
    ASSERT_EQ(tvtest::runLua(s.L, "t = {['a\\0b'] = 1, ['a'] = 2, ['a\\0'] = 3, ['B'] = 4, ['\\200'] = 5}"), "");
    lua_getglobal(s.L, "t");
    ASSERT_EQ(luaPushSortedKeys(s.L, -1), 5);
    size_t lengths[5];
    std::string keys[5];
    for (int i = 0; i < 5; ++i) {
        lua_rawgeti(s.L, -1, i + 1);
        const char* chars = lua_tolstring(s.L, -1, &lengths[i]);
        keys[i].assign(chars, lengths[i]);
        lua_settop(s.L, -2);
    }
    EXPECT_EQ(keys[0], "B");
    EXPECT_EQ(keys[1], "a");
    EXPECT_EQ(keys[2], std::string("a\0", 2));
    EXPECT_EQ(keys[3], std::string("a\0b", 3));
    EXPECT_EQ(keys[4], "\xC8") << "bytes compare unsigned";
}

// paLuaTable::applyProperties runs the setters in key order, so a setter that
// depends on another sees the same thing on every machine.
TEST(LuaSortedKeys, ApplyPropertiesRunsTheSettersInKeyOrder)
{
    SortedKeysState a, b;
    std::string logs[2], raws[2];
    int run = 0;
    for (lua_State* L : {a.L, b.L}) {
        ASSERT_EQ(tvtest::runLua(L, tvtest::kLuaKeyOrderHelpers), "");
        ASSERT_EQ(tvtest::runLua(L, std::string("log = ''\n"
                                                "local function set(name) return function(o, v) log = log .. name .. v end end\n"
                                                "class = {__propset = {}}\n"
                                                "local entries = {}\n"
                                                "for i, name in ipairs({'scale', 'speed', 'spin', 'seam', 'swing', 'pace', 'line',\n"
                                                "                       'length', 'height', 'width', 'drift', 'dip'}) do\n"
                                                "  class.__propset[name] = set(name) entries[i] = {name, i} end\n"
                                                "entries[#entries + 1] = {'unset', 0}\n"
                                                "props = ") +
                                        (run == 0 ? "keyOrderBuild(entries)"
                                                  : "keyOrderScrambled(entries, [[" + raws[0] + "]])")),
                  "");
        lua_getglobal(L, "props");
        const paLuaTable props(L, -1);
        lua_newtable(L); // the object
        lua_getglobal(L, "class");
        props.applyProperties();
        EXPECT_EQ(lua_gettop(L), 1);
        lua_settop(L, 0);
        logs[run] = tvtest::evalLua(L, "log");
        raws[run] = tvtest::evalLua(L, "keyOrderRaw(props)");
        ++run;
    }
    EXPECT_NE(raws[0], raws[1]) << "the raw walks should differ, or the test shows nothing";
    EXPECT_EQ(logs[0], "dip12drift11height9length8line7pace6scale1seam4speed2spin3swing5width10");
    EXPECT_EQ(logs[1], logs[0]);
}

} // namespace
