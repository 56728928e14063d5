// The bridge's natives of the table `native`, the value adapters and the
// string table class.
#include "engine/core/time/CTimer.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paHash.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaNatives.h"
#include "platform/sys/clock.h"
#include "platform/sys/shell_testing.h"
#include "tests/support/lua_host.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tvtest::LuaHostFixture;

// Whether text[from, from + n) are hex digits of the given case.
bool isHex(const std::string& text, size_t from, size_t n, bool upper)
{
    // The length is tested first so the loop can't index past the end. Characters after the range
    // are not looked at, so callers compare the total size as well.
    if (text.size() < from + n)
        return false;
    for (size_t i = from; i < from + n; ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        const bool letter = upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f');
        if (!digit && !letter)
            return false;
    }
    return true;
}

// A host whose global `native` holds the bridge's natives and Time.
class LuaNatives : public LuaHostFixture {
protected:
    void SetUp() override
    {
        // The scripts are written before the host is created over the app folder; the package and
        // file tests load them by name.
        writeScript("app/hello.lua", "return 'hello'");
        writeScript("app/notes.txt", "some notes");
        createHost({"app"});
        lua_newtable(L);
        // lua_setglobal pops its operand, so a copy goes to the global and the table itself stays
        // on the stack for the scope that the registrations below write through.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "native");
        paLuaTableScope scope(L);
        luaRegisterUtilityNatives(scope);
        luaRegisterTime(scope);
        luaRegisterVec2(scope);
        luaRunClassRegistration(scope, g_vec3Registration);
        luaRunClassRegistration(scope, g_CTimerRegistration);
        luaRunClassRegistration(scope, g_luaDebugNativesRegistration);
        luaRunClassRegistration(scope, g_CStringTableU16Registration);
        luaRegisterValueAdapters(scope);
    }

    // Runs code that must succeed.
    void ok(const std::string& code)
    {
        // back() on an empty vector is undefined, so a failure without a report prints just the
        // code.
        EXPECT_TRUE(run(code)) << code << "\n" << (listener.reports.empty() ? "" : listener.reports.back());
    }
    // The first result of an expression, as text.
    std::string eval(const std::string& expression)
    {
        // The chunk is the expression behind a return, so an expression that yields several
        // results is cut to its first by the single result asked for below, and one that yields
        // none gives nil.
        const std::string code = "return " + expression;
        EXPECT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "=eval"), 0);
        if (!paLuaHost::protectedCall(L, 0, 1))
            return "<error>";
        // nil is sorted out first because luaL_checkstring raises on it, and this runs outside the
        // protected call. Numbers convert to text, but booleans and tables would raise too, so
        // those go through evalBool. The text is copied before the pop, while the Lua string is
        // still referenced from the stack.
        std::string text = lua_isnil(L, -1) ? "nil" : luaL_checkstring(L, -1);
        lua_settop(L, -2);
        return text;
    }
    // tostring needs at least one argument, so a call that returns nothing ends as an error here;
    // such natives are tested through select('#', ...) instead.
    std::string evalBool(const std::string& expression) { return eval("tostring(" + expression + ")"); }
    // Each expression's first result through tostring, against the text expected.
    void expectAnswers(std::initializer_list<std::pair<std::string, const char*>> cases)
    {
        for (const auto& [expression, expected] : cases)
            EXPECT_EQ(evalBool(expression), expected) << expression;
    }
};

TEST_F(LuaNatives, CheckIsInteger)
{
    // The accepted range is that of a signed 32-bit integer: 2^31 - 1 = 2147483647 passes, 2^31
    // does not, and -2^31 is the lowest value allowed. Strings count when Lua can convert them,
    // surrounding spaces included. NaN, infinity and fractions are refused, while -0.0 equals zero
    // and passes.
    const std::pair<const char*, const char*> cases[] = {
        {"3", "true"},          {"2.5", "false"},       {"'7'", "true"},       {"{}", "false"},
        {"2^40", "false"},      {"-2^31", "true"},      {"2^31", "false"},     {"2^31 - 1", "true"},
        {"0/0", "false"},       {"1/0", "false"},       {"'abc'", "false"},    {"nil", "false"},
        {"-0.0", "true"},       {"'  12  '", "true"},
    };
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ(evalBool(std::string("native.checkIsInteger(") + argument + ")"), expected) << argument;
}

TEST_F(LuaNatives, GeneratedGuidsAreDistinctLowerCaseHex)
{
    const std::string a = eval("native.generateGUID()");
    const std::string b = eval("native.generateGUID()");
    EXPECT_NE(a, b);
    for (const std::string& guid : {a, b})
        EXPECT_TRUE(guid.size() == 32 && isHex(guid, 0, 32, false)) << guid;

    // Even when the counter stands still between two calls.
    plat::setPerfCounter([]() -> int64_t { return 0x1234; });
    // With the counter fixed at one value, the difference between these two has to come from
    // something other than the time.
    const std::string c = eval("native.generateGUID()");
    const std::string d = eval("native.generateGUID()");
    // Dropped before the check, so the fixed counter does not stay installed after this test.
    plat::setPerfCounter(nullptr);
    EXPECT_NE(c, d);
}

TEST_F(LuaNatives, SimpleAnswers)
{
    // select('#', ...) counts results, so "0" means the native returns nothing at all, which a
    // plain nil could not show.
    expectAnswers({
        {"native.getPlatformString()", "win32"},
        {"native.isRetail()", "true"},
        {"native.enableLogging()", "false"},
        {"native.metricsEnabled()", "false"},
        {"select('#', native.rawprint('x'))", "0"},
        {"select('#', native.printLuaCallstack())", "0"},
    });
    // The arguments don't reach the result: the table is empty (next gives nil), and a string, a
    // negative number or a table as argument raises nothing.
    ok("local t = native.createTable(4, 'x'); assert(type(t) == 'table' and next(t) == nil)");
    ok("assert(type(native.createTable(-5, {})) == 'table')");
}

TEST_F(LuaNatives, VerifyRaisesTheArgumentError)
{
    ok("native.verifyFloat(1.5)");
    // pcall gives false and then the message, and select(2, ...) picks the message. The string
    // '1.5' is refused although Lua could convert it, so the check is on the type and not on
    // convertibility.
    EXPECT_NE(eval("select(2, pcall(native.verifyFloat, '1.5'))").find("number expected"), std::string::npos);
    ok("native.verifyVec(native.vec3(1, 2, 3)); native.verifyVec2(native.vec2(1, 2))");
    EXPECT_NE(eval("select(2, pcall(native.verifyVec, 1))").find("vec3 expected"), std::string::npos);
    // A vec2 is a bound value too, so this shows that the class is compared and not merely that
    // the argument is a userdata.
    EXPECT_NE(eval("select(2, pcall(native.verifyVec, native.vec2(1, 2)))").find("vec3 expected"), std::string::npos);
    EXPECT_NE(eval("select(2, pcall(native.verifyVec2, {}))").find("vec2 expected"), std::string::npos);
}

TEST_F(LuaNatives, UserdataInfoOnlyForBoundValues)
{
    const std::string info = eval("native.getUserdataInfo(native.Time.FromSeconds(1))");
    // "Time UD:<16 hex> cInst:<16 hex> classInfo:<16 hex>"
    EXPECT_TRUE(info.size() == 8 + 16 + 7 + 16 + 11 + 16 && info.rfind("Time UD:", 0) == 0 && isHex(info, 8, 16, true) &&
                info.compare(24, 7, " cInst:") == 0 && isHex(info, 31, 16, true) &&
                info.compare(47, 11, " classInfo:") == 0 && isHex(info, 58, 16, true))
        << info;
    EXPECT_EQ(eval("native.getUserdataInfo({})"), "nil");
    EXPECT_EQ(eval("native.getUserdataInfo(io.stdout)"), "nil") << "a userdata of another library";
}

TEST_F(LuaNatives, MethodProxyShowsTheNativeFunction)
{
    char expected[64];
    snprintf(expected, sizeof expected, "fn: 0x%016llX",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&Time::fromSeconds)));
    // Time::fromSeconds can be converted to an address, so the whole text is compared: 16
    // upper-case digits, padded with zeros.
    EXPECT_EQ(eval("native.methodProxyToString(native.Time.FromSeconds)"), expected);
    const std::string method = eval("native.methodProxyToString(native.CTimer.getElapsed)");
    // Here just the shape is checked: the 6 characters of "fn: 0x" and 16 digits make 22.
    EXPECT_TRUE(method.size() == 22 && method.rfind("fn: 0x", 0) == 0 && isHex(method, 6, 16, true)) << method;
}

TEST_F(LuaNatives, ExitToOSSetsTheQuitFlag)
{
    // Cleared first so that a flag left set earlier can't make the test pass, and cleared again at
    // the end because the flag lives outside the fixture.
    paSetQuitFlag(false);
    ok("native.exitToOS()");
    EXPECT_TRUE(paGetQuitFlag());
    paSetQuitFlag(false);
}

TEST_F(LuaNatives, PackagesAndFilesThroughTheHostsSources)
{
    // Dots in a name stand for folders: app.hello finds app/hello.lua, and app.notes.txt finds
    // app/notes.txt with its extension kept. loadPackage returns the loaded chunk, hence the extra
    // call. For a missing package, true as second argument gives no results, while false gives the
    // message as the second result.
    expectAnswers({
        {"native.loadPackage('app.hello')()", "hello"},
        {"select('#', native.loadPackage('nope.x', true))", "0"},
        {"select(2, native.loadPackage('nope.x', false))", "Could not open package nope.x"},
        {"native.loadFile('app.notes.txt')", "some notes"},
        {"select(2, native.loadFile('app.none.txt'))", "Could not read file app.none.txt"},
    });
    // The native answers with a number of rounds, expected between 1 and 8; std::stoi throws if
    // the text isn't a number.
    const std::string rounds = eval("native.fullGc()");
    EXPECT_GE(std::stoi(rounds), 1);
    EXPECT_LE(std::stoi(rounds), 8);
}

TEST_F(LuaNatives, ShellOpensOnlyAndNeverRunsOtherOperations)
{
    // Writing this file also creates the docs folder, which the missing-file case below depends
    // on.
    writeScript("docs/readme.txt", "x");
    const std::string file = dir / "docs/readme.txt";
    // It has to exist before the first shellExecute, since the check at the end reads the openings
    // from it.
    plat::testing::ShellRecord record;
    // The path is pasted into a quoted Lua string, so it must hold no single quote or backslash.
    ok("native.shellExecute('open', '" + file + "')");
    ok("native.shellExecute(nil, '" + file + "')");
    // Neither print nor runas raises an error, but neither leaves an entry in the record.
    ok("native.shellExecute('print', '" + file + "')");
    ok("native.shellExecute('runas', '" + file + "')");
    // A missing file in an existing folder opens the folder.
    ok("native.shellExecute('open', '" + (dir / "docs/missing.txt") + "')");
    // Five calls give three entries in call order: the file for 'open', the file for nil, and the
    // folder for the missing file.
    EXPECT_EQ(record.opened(), (std::vector<std::string>{file, file, dir / "docs"}));
}

TEST_F(LuaNatives, CallstackTextHasRewrittenPositions)
{
    // No tail calls: they would leave no caller's frame to show.
    const std::string code = "local function f()\n  local s = native.getLuaCallstack()\n  return s\nend\nlocal s = f()\nreturn s";
    // The leading @ marks the chunk name as a file name, so Lua shows it as app\stack.lua in
    // positions.
    ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "@app\\stack.lua"), 0);
    ASSERT_TRUE(paLuaHost::protectedCall(L, 0, 1));
    const std::string stack = lua_tostring(L, -1);
    lua_settop(L, 0);
    EXPECT_NE(stack.find("stack traceback:"), std::string::npos) << stack;
    EXPECT_NE(stack.find("app\\stack.lua(2): "), std::string::npos) << stack;
    // Called from native code with no Lua function running: empty.
    lua_getglobal(L, "native");
    lua_getfield(L, -1, "getLuaCallstack");
    // The call takes the function and leaves its result on top, above the table. The result must
    // be an empty string; nil would read as a null pointer and fail the comparison.
    lua_call(L, 0, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_settop(L, 0);
}

TEST_F(LuaNatives, ClearDebugHookLeavesNoHook)
{
    // A hook is installed first, so that the null found afterwards proves a removal. The count of
    // 0 has no effect without LUA_MASKCOUNT.
    lua_sethook(L, [](lua_State*, lua_Debug*) {}, LUA_MASKLINE, 0);
    ASSERT_NE(lua_gethook(L), nullptr);
    luaClearDebugHook(L);
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_EQ(lua_gethookmask(L), 0);
}

// ---- Value adapters -----------------------------------------------------------------------

TEST_F(LuaNatives, ValueAdaptersRoundTrip)
{
    struct Case {
        paLuaClassInfo* info;
        const char* name;
        int32_t size;
    };
    // CMoniker takes the size of a pointer, the others four bytes.
    const Case cases[] = {
        {&g_CMonikerClassInfo, "CMoniker", int32_t(sizeof(void*))},
        {&g_CLuaObjectRefClassInfo, "CLuaObjectRef", 4},
        {&g_CIntClassInfo, "CInt", 4},
        {&g_CFloatClassInfo, "CFloat", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.info->valueSize, c.size) << c.name;
        EXPECT_EQ(c.info->construct, nullptr) << c.name;
        EXPECT_EQ(eval(std::string("type(native.") + c.name + ")"), "table") << c.name;
        // tostring yields a string even for nil, so the expression goes on to look up __call. The
        // class table must therefore have a metatable, or the indexing raises and eval gives
        // "<error>", and that metatable must have no __call.
        EXPECT_EQ(eval(std::string("tostring(getmetatable(native.") + c.name + ") and getmetatable(native." + c.name +
                       ").__call)"),
                  "nil")
            << "no constructor: " << c.name;
    }

    // One raw buffer serves the four adapters in turn. Default construction prepares it, check
    // reads a stack value into it, and push puts the held value back on the stack.
    alignas(16) unsigned char value[16];
    lua_pushinteger(L, 7);
    g_CIntClassInfo.defaultConstruct(L, value);
    g_CIntClassInfo.check(L, &g_CIntClassInfo, -1, value);
    g_CIntClassInfo.push(L, &g_CIntClassInfo, value);
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    lua_settop(L, 0);

    lua_pushnumber(L, 0.1);
    g_CFloatClassInfo.check(L, &g_CFloatClassInfo, -1, value);
    g_CFloatClassInfo.push(L, &g_CFloatClassInfo, value);
    // 0.1 has no exact binary form: narrowed to float and widened again it is about 0.1000000015,
    // so comparing with the double 0.1 would fail.
    EXPECT_EQ(lua_tonumber(L, -1), double(0.1f)) << "single precision";
    lua_settop(L, 0);

    lua_newtable(L);
    g_CLuaObjectRefClassInfo.defaultConstruct(L, value);
    // -1 is the state with no table referenced; release has to bring the value back to it.
    EXPECT_EQ(reinterpret_cast<paLuaRef*>(value)->ref(), -1);
    g_CLuaObjectRefClassInfo.check(L, &g_CLuaObjectRefClassInfo, 1, value);
    g_CLuaObjectRefClassInfo.push(L, &g_CLuaObjectRefClassInfo, value);
    // The original is at index 1 and the pushed value at index 2, which relies on the stack being
    // cleared before. Raw equality of tables is identity, so a copy would fail.
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    g_CLuaObjectRefClassInfo.release(&g_CLuaObjectRefClassInfo, value);
    EXPECT_EQ(reinterpret_cast<paLuaRef*>(value)->ref(), -1);
    lua_settop(L, 0);

    lua_pushliteral(L, "moniker");
    // The buffer still holds what the previous adapter left, so it is constructed anew before
    // check writes a string into it.
    g_CMonikerClassInfo.defaultConstruct(L, value);
    g_CMonikerClassInfo.check(L, &g_CMonikerClassInfo, 1, value);
    const paString& moniker = *reinterpret_cast<const paString*>(value);
    EXPECT_TRUE(moniker.record()->isPermanent());
    g_CMonikerClassInfo.push(L, &g_CMonikerClassInfo, value);
    EXPECT_STREQ(lua_tostring(L, -1), "moniker");
    // nil is accepted and replaces the string already held with a null one; it raises no error.
    lua_pushnil(L);
    g_CMonikerClassInfo.check(L, &g_CMonikerClassInfo, -1, value);
    EXPECT_TRUE(reinterpret_cast<const paString*>(value)->isNull());
    lua_settop(L, 0);
}

// ---- CStringTableU16 ------------------------------------------------------------------------

// Builds a table block from the strings, hashing each with FNV-1a unless a
// hash is given.
std::vector<uint8_t> stringTable(const std::vector<std::string>& strings, std::vector<uint32_t> hashes = {})
{
    // Hashes passed in are used as they are, and there must be at least one for each string, since
    // the loop below indexes both vectors together.
    if (hashes.empty())
        for (const std::string& s : strings)
            hashes.push_back(fnv1aHash(s.c_str()));
    const size_t n = strings.size();
    // The layout is a 32-bit count, n 32-bit hashes, n 16-bit offsets, then the strings with their
    // terminators. For {"one", "two"} the strings start at 4 + 6 * 2 = 16, the second lies at 20,
    // and the block is 24 bytes long.
    std::vector<uint8_t> block(4 + 6 * n);
    const int32_t count = int32_t(n);
    memcpy(block.data(), &count, 4);
    for (size_t i = 0; i < n; ++i) {
        memcpy(block.data() + 4 + 4 * i, &hashes[i], 4);
        // The offset counts from the start of the block and is taken before the string is
        // appended. It has 16 bits, so a string must start below 65536. The insert may move the
        // storage, so data() is asked for again at each write.
        const uint16_t offset = uint16_t(block.size());
        memcpy(block.data() + 4 + 4 * n + 2 * i, &offset, 2);
        block.insert(block.end(), strings[i].begin(), strings[i].end());
        block.push_back(0);
    }
    return block;
}

TEST(StringTableU16, CollidingHashesNeverGiveTheOtherEntry)
{
    // A known FNV-1a collision.
    ASSERT_EQ(fnv1aHash("costarring"), fnv1aHash("liquid"));
    const std::vector<uint8_t> block = stringTable({"alpha", "costarring", "beta"});
    const CStringTableU16* table = CStringTableU16::fromBlock(block.data(), int32_t(block.size()));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getCount(), 3);
    EXPECT_EQ(table->find("costarring"), 1);
    // The hash matches entry 1 but the text does not, so find has to compare the strings as well.
    EXPECT_EQ(table->find("liquid"), -1);
    EXPECT_EQ(table->find("alpha"), 0);
    EXPECT_STREQ(table->get(2), "beta");
    // The valid indexes are 0 to 2; one past the end and a negative index both give null.
    EXPECT_EQ(table->get(3), nullptr);
    EXPECT_EQ(table->get(-1), nullptr);

    const std::vector<uint8_t> both = stringTable({"liquid", "costarring"});
    const CStringTableU16* second = CStringTableU16::fromBlock(both.data(), int32_t(both.size()));
    ASSERT_NE(second, nullptr);
    // Both entries have the same hash, so the search must go on past the first match, whose text
    // differs.
    EXPECT_EQ(second->find("costarring"), 1);
    EXPECT_EQ(second->find("liquid"), 0);
}

TEST(StringTableU16, BlocksThatDoNotHoldTheirLayoutAreRefused)
{
    const std::vector<uint8_t> good = stringTable({"one", "two"});
    ASSERT_NE(CStringTableU16::fromBlock(good.data(), int32_t(good.size())), nullptr);
    // With no strings the block is just the four bytes of a zero count. The temporary lives until
    // the end of the full expression, which covers the call.
    EXPECT_NE(CStringTableU16::fromBlock(stringTable({}).data(), 4), nullptr) << "an empty table";

    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        int32_t size;
    };
    std::vector<Case> cases;
    cases.push_back({"too short for the count", good, 3});
    // 23 of the 24 bytes: what is cut off is the terminator of "two".
    cases.push_back({"the last string unterminated", good, int32_t(good.size()) - 1});
    std::vector<uint8_t> bigCount = good;
    const int32_t big = 100000;
    memcpy(bigCount.data(), &big, 4);
    // 100000 entries would need 600004 bytes for the count, hashes and offsets alone.
    cases.push_back({"a count beyond the block", bigCount, int32_t(bigCount.size())});
    std::vector<uint8_t> negative = good;
    const int32_t minus = -1;
    memcpy(negative.data(), &minus, 4);
    cases.push_back({"a negative count", negative, int32_t(negative.size())});
    std::vector<uint8_t> outside = good;
    const uint16_t far = 60000;
    // 4 + 8 skips the count and two hashes, which is the offset of the first string; 60000 lies
    // far beyond the 24 bytes.
    memcpy(outside.data() + 4 + 8, &far, 2);
    cases.push_back({"an offset outside the block", outside, int32_t(outside.size())});
    std::vector<uint8_t> inTables = good;
    const uint16_t early = 2;
    // Two bytes further is the offset of the second string. The value 2 is inside the block but
    // points into the count, whereas strings can't start before 16.
    memcpy(inTables.data() + 4 + 8 + 2, &early, 2);
    cases.push_back({"an offset into the tables", inTables, int32_t(inTables.size())});
    for (Case& c : cases) {
        // Exactly the size given, so that a read past it meets the sanitizer.
        std::vector<uint8_t> exact(c.block.begin(), c.block.begin() + c.size);
        EXPECT_EQ(CStringTableU16::fromBlock(exact.data(), c.size), nullptr) << c.what;
    }
}

TEST_F(LuaNatives, StringTableFromLua)
{
    const std::vector<uint8_t> block = stringTable({"zero", "one"});
    const CStringTableU16* table = CStringTableU16::fromBlock(block.data(), int32_t(block.size()));
    ASSERT_NE(table, nullptr);
    luaPushObjectPointer(L, &g_CStringTableU16ClassInfo, table);
    lua_setglobal(L, "strings");
    // Indexes stay zero-based in Lua, so 1 is the second string.
    EXPECT_EQ(eval("strings:get(1)"), "one");
    // The null that get gives past the end arrives in Lua as nil, while a failed find below stays
    // the number -1.
    EXPECT_EQ(eval("strings:get(2)"), "nil");
    EXPECT_EQ(eval("tostring(strings:find('zero'))"), "0");
    EXPECT_EQ(eval("tostring(strings:find('two'))"), "-1");
    EXPECT_EQ(eval("tostring(strings:getCount())"), "2");
}

} // namespace
