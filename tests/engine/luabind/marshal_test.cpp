// Marshalling helpers, views and references from native code.
#include "lua_test_support.h"

#include "platform/sys/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/lua_run.h"

#include <cstring>

class LuaMarshal : public LuaFixture {
protected:
    // Runs `reader` as a C function over the given Lua arguments.
    template <class F>
    void withArguments(const char* arguments, F reader)
    {
        static F* s_reader;
        s_reader = &reader;
        lua_pushcfunction(L, [](lua_State* S) {
            (*s_reader)(S);
            return 0;
        });
        lua_setglobal(L, "reader");
        ok(std::string("reader(") + arguments + ")");
    }
};

TEST_F(LuaMarshal, Ids)
{
    struct Case {
        const char* argument;
        uint8_t expected;
    };
    const Case cases[] = {{"nil", 128}, {"", 128}, {"-1", 128}, {"-5", 128}, {"0", 0},
                          {"127", 127}, {"128", 128}, {"300", 44}, {"255", 255}};
    for (const Case& c : cases) {
        uint8_t id = 1;
        withArguments(c.argument, [&](lua_State* S) { luaToId(S, 1, id); });
        EXPECT_EQ(id, c.expected) << c.argument;
    }
    uint8_t none = kLuaNoId;
    luaPushId(L, &none);
    EXPECT_TRUE(lua_isnil(L, -1));
    uint8_t seven = 7;
    luaPushId(L, &seven);
    EXPECT_EQ(lua_tointeger(L, -1), 7);
}

TEST_F(LuaMarshal, IndicesAndOptionals)
{
    int32_t index = -9;
    withArguments("1", [&](lua_State* S) { luaToIndex(S, 1, index); });
    EXPECT_EQ(index, 0);
    int32_t zero = 0;
    luaPushIndex(L, &zero);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    paLuaOptional<int32_t> absent;
    luaPushOptionalIndex(L, absent);
    EXPECT_TRUE(lua_isnil(L, -1));
    paLuaOptional<int32_t> present{4, true};
    luaPushOptionalIndex(L, present);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_settop(L, 0);

    paLuaOptional<int32_t> oi{9, true};
    paLuaOptional<float> on{9, true};
    paLuaOptional<int32_t> ox{9, true};
    paLuaOptional<paLuaFunction> of;
    paLuaOptional<const char*> os;
    paLuaOptional<const char*> onum;
    paLuaOptional<const char*> otab;
    paLuaOptional<paString> ois{paString::fromCString("old"), true};
    withArguments("nil, 2.5, 3, print, 'text', 12, {}, nil", [&](lua_State* S) {
        luaToOptionalInt(S, 1, oi);
        luaToOptionalNumber(S, 2, on);
        luaToOptionalIndex(S, 3, ox);
        luaToOptionalFunction(S, 4, of);
        luaToOptionalString(S, 5, os);
        luaToOptionalString(S, 6, onum);
        EXPECT_STREQ(onum.value, "12");
        luaToOptionalString(S, 7, otab);
        luaToOptionalInternedString(S, 8, ois);
        EXPECT_TRUE(of.present && of.value.index() == 4);
        EXPECT_STREQ(os.value, "text");
    });
    EXPECT_FALSE(oi.present);
    EXPECT_EQ(oi.value, 0);
    EXPECT_TRUE(on.present);
    EXPECT_EQ(on.value, 2.5f);
    EXPECT_TRUE(ox.present);
    EXPECT_EQ(ox.value, 2);
    EXPECT_TRUE(otab.present);
    EXPECT_EQ(otab.value, nullptr);
    EXPECT_FALSE(ois.present);
    EXPECT_TRUE(ois.value.equals(""));

    paLuaOptional<paString> text{paString::fromCString("hi"), true};
    luaPushOptionalString(L, text);
    EXPECT_STREQ(lua_tostring(L, -1), "hi");
    text.present = false;
    luaPushOptionalString(L, text);
    EXPECT_TRUE(lua_isnil(L, -1));
    paLuaOptional<float> number{1.5f, true};
    luaPushOptionalNumber(L, number);
    EXPECT_EQ(lua_tonumber(L, -1), 1.5);
}

TEST_F(LuaMarshal, Strings)
{
    paString text;
    paString permanent = paString::fromCString("x");
    paString permanentNil = paString::fromCString("y");
    char fixed[64];
    char fixedLong[64];
    memset(fixed, 'z', sizeof(fixed));
    withArguments("'a\\0b', 'perm', nil, 'name', string.rep('q', 70)", [&](lua_State* S) {
        luaToString(S, 1, text);
        luaToPermanentString(S, 2, permanent);
        luaToPermanentString(S, 3, permanentNil);
        luaToFixedString64(S, 4, fixed);
        luaToFixedString64(S, 5, fixedLong);
    });
    EXPECT_EQ(text.length(), 3);
    EXPECT_EQ(memcmp(text.c_str(), "a\0b", 3), 0);
    EXPECT_TRUE(permanent.record()->isPermanent());
    EXPECT_TRUE(permanentNil.isNull());
    EXPECT_EQ(memcmp(fixed, "name", 4), 0);
    for (int i = 4; i < 64; ++i)
        EXPECT_EQ(fixed[i], 0) << i;
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(fixedLong[i], 'q') << i;
    luaPushString(L, text);
    size_t length = 0;
    const char* pushed = lua_tolstring(L, -1, &length);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(memcmp(pushed, "a\0b", 3), 0);
    luaPushString(L, permanent); // the permanent bit is not part of the length
    EXPECT_EQ(lua_objlen(L, -1), 4u);
    paString null = paString::fromRecord(nullptr);
    luaPushStringOrNil(L, null);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_NE(fails("reader = nil; native.test.stringLength({})").find("string expected, got table"),
              std::string::npos);
}

TEST_F(LuaMarshal, References)
{
    paLuaRef none;
    EXPECT_TRUE(none.isNone());
    lua_pushnil(L);
    paLuaRef toNil(L, -1);
    EXPECT_EQ(toNil.ref(), -1);
    toNil.push(L);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);

    lua_pushstring(L, "kept");
    paLuaRef ref(L, 1);
    lua_settop(L, 0);
    EXPECT_TRUE(ref.isValid());
    fullGc();
    luaReturnRef(L, ref);
    EXPECT_STREQ(lua_tostring(L, -1), "kept");
    paLuaRef copy;
    copy.copyFrom(ref);
    EXPECT_NE(copy.ref(), ref.ref());
    ref.release();
    EXPECT_TRUE(ref.isNone());
    ref.release(); // releasing none does nothing
    copy.push(L);
    EXPECT_STREQ(lua_tostring(L, -1), "kept");
    lua_pushinteger(L, 5);
    luaToRef(L, -1, copy);
    copy.push(L);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    copy.copyFrom(none);
    EXPECT_TRUE(copy.isNone()) << "copying none releases what was held";
    lua_State* const current = currentLuaState;
    currentLuaState = nullptr;
    copy.copyFrom(none); // none onto none needs no state
    currentLuaState = current;
    EXPECT_TRUE(copy.isNone());
}

TEST_F(LuaMarshal, TableViews)
{
    ok("cfg = { flag = false, on = 1, count = 12, name = 'n', scale = 0.5, vec = native.CTestVec(1, 2, 3) }");
    lua_getglobal(L, "cfg");
    paLuaTable t(L, -1);
    EXPECT_EQ(t.index(), 1);
    bool b = true;
    EXPECT_TRUE(t.getBool("flag", b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(t.getBool("on", b));
    EXPECT_TRUE(b);
    b = true;
    EXPECT_FALSE(t.getBool("absent", b));
    EXPECT_TRUE(b);
    t.getBoolOr("absent", b, false);
    EXPECT_FALSE(b);
    int32_t count = 0;
    float scale = 0;
    paString name;
    CTestVec vec{};
    t.getRequiredField("count", count, "no count");
    t.getRequiredField("scale", scale, "no scale");
    t.getRequiredField("name", name, "no name");
    t.getRequiredField("vec", &g_CTestVecClassInfo, &vec, "no vec");
    EXPECT_EQ(count, 12);
    EXPECT_EQ(scale, 0.5f);
    EXPECT_TRUE(name.equals("n"));
    EXPECT_EQ(vec.z, 3.0f);
    EXPECT_EQ(lua_gettop(L), 1);
    {
        // A table comes from a script: a missing field is its Lua error, logged first.
        tvtest::LogCapture log;
        const std::string error = tvtest::runProtected(L, [&] {
            lua_getglobal(L, "cfg");
            paLuaTable(L, lua_gettop(L)).getRequiredField("missing", count, "player %d has no %s", 3, "missing");
        });
        EXPECT_EQ(error, "player 3 has no missing");
        EXPECT_TRUE(log.has("engine/luabind/paLuaTable", "player 3 has no missing"));
        EXPECT_EQ(count, 12);
    }

    // applyProperties: setters for the keys that have them, others ignored
    CTestBase object(0);
    ok("props = { value = 42, count = 7, unknown = 1 }");
    lua_settop(L, 0);
    lua_getglobal(L, "props");
    paLuaTable props(L, 1);
    luaPushObjectPointer(L, &g_CTestBaseClassInfo, &object);
    luaPushClassMetatable(&g_CTestBaseClassInfo, L);
    props.applyProperties();
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(object.m_value, 42);
    EXPECT_EQ(object.m_count, 7);
    lua_settop(L, 0);

    // a private environment reads globals and keeps its own writes
    paLuaTable env;
    paLuaTable::createEnvironment(env, L);
    ASSERT_EQ(luaL_loadstring(L, "mine = print ~= nil; return mine"), 0);
    env.push();
    lua_setfenv(L, -2);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_getglobal(L, "mine");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);

    lua_pushcfunction(L, [](lua_State* S) {
        paLuaTable view(S, 1);
        return 0;
    });
    lua_pushinteger(L, 3);
    EXPECT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("table expected, got number"), std::string::npos);
}

TEST_F(LuaMarshal, FunctionViews)
{
    ok("function twice(x) return 2 * x end function broken() error('boom') end");
    lua_getglobal(L, "twice");
    paLuaFunction f(L, -1);
    f.push();
    lua_pushinteger(L, 21);
    f.call(1, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 42);
    lua_settop(L, 0);
    lua_getglobal(L, "broken");
    paLuaFunction g(L, 1);
    g.push();
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.pcall(0, 0), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("boom"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    lua_getglobal(L, "twice");
    paLuaFunction h(L, 1);
    h.push();
    lua_pushinteger(L, 2);
    EXPECT_EQ(h.pcall(1, 1), L);
    EXPECT_EQ(lua_tointeger(L, -1), 4);
}

TEST_F(LuaMarshal, ZeroInitialisersAndStateHolder)
{
    int64_t eight = -1;
    currentLuaState = nullptr;
    zeroInit8BytesAndSetLuaState(L, nullptr, &eight, 0);
    EXPECT_EQ(eight, 0);
    EXPECT_EQ(currentLuaState, L);
    int32_t word = 0;
    minusOneInit4Bytes(nullptr, &word);
    EXPECT_EQ(word, -1);
    lua_State* holder = nullptr;
    currentLuaState = nullptr;
    initLuaStateHolder(&holder, L);
    EXPECT_EQ(currentLuaState, L);
    currentLuaState = nullptr;
    EXPECT_EQ(getLuaStateFromHolder(&holder), L);
    EXPECT_EQ(currentLuaState, L);
}

TEST_F(LuaMarshal, Int64Helpers)
{
    const uint32_t words[2] = {0x89ABCDEFu, 0x01234567u};
    EXPECT_EQ(getInt64Value(words), 0x0123456789ABCDEFll);
    uint32_t copy[2];
    copyInt64Value(copy, words);
    EXPECT_TRUE(equalInt64Value(copy, words));
    copy[1] ^= 1;
    EXPECT_FALSE(equalInt64Value(copy, words));
}

TEST_F(LuaMarshal, EnumeratorPushOfUnknownValueIsNil)
{
    int32_t unknown = 3;
    luaPushEnumerator(L, &g_ETestColourClassInfo, &unknown);
    EXPECT_TRUE(lua_isnil(L, -1));
    int32_t blue = Blue;
    luaPushEnumerator(L, &g_ETestColourClassInfo, &blue);
    ok("blue = native.ETestColour.Blue");
    lua_getglobal(L, "blue");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
}

namespace {
int64_t g_fakeCounter = 0;
int64_t fakeCounter() { return g_fakeCounter; }
}

TEST_F(LuaMarshal, TimerReportsSecondsSinceConstruction)
{
    plat::setPerfCounter(fakeCounter);
    g_fakeCounter = 123456789;
    ok("timer = native.CTimer()");
    g_fakeCounter += 25000000; // 2.5 s of 100 ns ticks
    ok("elapsed = timer:getElapsed()");
    lua_getglobal(L, "elapsed");
    EXPECT_EQ(lua_tonumber(L, -1), double(float(2500000) * 0.001f * 0.001f));
    plat::setPerfCounter(nullptr);
}
