// Core classes bound to Lua, from native code: what collection releases,
// owned construction that fails, and the two-string method call.
#include "lua_test_support.h"

#include "engine/core/malloc/paHeap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/text/paString.h"

#include <string>

namespace {

int32_t stringRecords() { return paStringPool::instance()->getRecordCount(); }

// An object class whose constructor takes an integer; counts its lives.
struct CProbe {
    explicit CProbe(int32_t v) : value(v) { ++s_live; }
    ~CProbe() { --s_live; }
    int32_t get() const { return value; }
    int32_t value;
    static int s_live;
};
int CProbe::s_live = 0;

struct TwoStrings {
    std::string first, second;
    int calls = 0;
    static void record(void* object, const paString& a, const paString& b)
    {
        TwoStrings* self = static_cast<TwoStrings*>(object);
        self->first = a.c_str();
        self->second = b.c_str();
        ++self->calls;
    }
};
TwoStrings s_target;

int callTwoStrings(lua_State* L)
{
    luaCallMethodWithTwoStrings(L, &s_target, &TwoStrings::record);
    return 0;
}

} // namespace

PA_LUA_CLASS(CProbe, g_CProbeClassInfo);
paLuaClassInfo g_CProbeClassInfo;

class LuaCoreClasses : public LuaFixture {};

TEST_F(LuaCoreClasses, RingBufferIsFreedByDisposeAndByCollection)
{
    constexpr int kSize = 8 << 20;
    paHeap* heap = paGetGlobalHeap();
    const int32_t before = heap->getUsedBytes();
    lua_pushinteger(L, kSize);
    lua_setglobal(L, "size");
    ok("ring = native.CRingBuffer(size)");
    EXPECT_GE(heap->getUsedBytes(), before + kSize);
    ok("ring = nil");
    fullGc();
    EXPECT_LT(heap->getUsedBytes(), before + kSize);

    ok("ring = native.CRingBuffer(size)");
    EXPECT_GE(heap->getUsedBytes(), before + kSize);
    ok("ring:dispose()");
    EXPECT_LT(heap->getUsedBytes(), before + kSize);
    ok("ring = nil");
    fullGc(); // the collection after dispose frees nothing twice
}

TEST_F(LuaCoreClasses, StringListReleasesItsStringsWhenCollected)
{
    const int32_t before = stringRecords();
    ok(R"(
        local list = native.CStringList(3)
        list:add("core-classes-one")
        list:add("core-classes-two")
        list:add("core-classes-three")
        list:remove("core-classes-two")
    )");
    // Lua keeps its own copies of the texts; the list holds the two interned ones.
    EXPECT_EQ(stringRecords(), before + 2);
    fullGc();
    EXPECT_EQ(stringRecords(), before);
}

TEST_F(LuaCoreClasses, OwnedInstanceIsDestroyedOnlyWhenConstructed)
{
    lua_getglobal(L, "native");
    {
        paLuaTableScope ns(L);
        luaBeginClass<CProbe>(ns, "CProbe").ownedConstructor<int32_t>().method("get", &CProbe::get);
    }
    ASSERT_EQ(lua_gettop(L), 0);
    CProbe::s_live = 0;
    ok("local p = native.CProbe(41); assert(p:get() == 41)");
    fails("local p = native.CProbe('not a number')");
    fails("local p = native.CProbe()");
    EXPECT_EQ(CProbe::s_live, 1);
    fullGc();
    EXPECT_EQ(CProbe::s_live, 0); // one destruction, for the one object made
}

TEST_F(LuaCoreClasses, TwoStringMethodReadsArgumentsTwoAndThree)
{
    lua_register(L, "callTwo", callTwoStrings);
    s_target = TwoStrings();
    const int32_t before = stringRecords();
    ok("callTwo(nil, 'core-classes-left', 'core-classes-right')");
    EXPECT_EQ(s_target.calls, 1);
    EXPECT_EQ(s_target.first, "core-classes-left");
    EXPECT_EQ(s_target.second, "core-classes-right");
    EXPECT_EQ(stringRecords(), before); // both released after the call
    // A bad second string raises before the first is interned.
    EXPECT_NE(fails("callTwo(nil, 'core-classes-kept', {})").find("string expected, got table"), std::string::npos);
    EXPECT_EQ(s_target.calls, 1);
    EXPECT_EQ(stringRecords(), before);
}

TEST_F(LuaCoreClasses, FrameTextIsCutToTheFixedString)
{
    frame f = frame::fromQuatPos(quat(3e38f, 3e38f, 3e38f, 3e38f), vec3(3e38f, 3e38f, 3e38f));
    const paString text = frame::toString(f);
    EXPECT_EQ(text.length(), 259);
    EXPECT_EQ(std::string(text.c_str()).substr(0, 4), "[q: ");
}

// Sizes a script gives that are negative or that no allocation should be
// asked for raise Lua errors, as does a new string for a full CStringList;
// the native classes keep their fatal stops for native callers.
TEST_F(LuaCoreClasses, ScriptSizesOutsideTheirRangeRaiseLuaErrors)
{
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"native.CDataBuffer(-16)", "size -16 is outside 0 to 67108864"},
        {"native.CDataBuffer(2^40)", "is outside 0 to 67108864"},
        {"native.CDataBuffer(0/0)", "is outside 0 to"},
        {"native.CDataBuffer('x')", "number expected"},
        {"native.CRingBuffer(2^30)", "size 1073741824 is outside 0 to 67108864"},
        {"native.CRingBuffer(-1)", "size -1 is outside"},
        {"native.CStringList(-3)", "size -3 is outside 0 to 2097152"},
        {"native.CStringList(2^31)", "is outside 0 to 2097152"},
        {"local l = native.CStringList(0); l:add('a')", "CStringList is full (0 strings)"},
        {"local l = native.CStringList(2); l:add('a'); l:add('b'); l:add('a'); l:add('c')",
         "CStringList is full (2 strings)"},
        {"local l = native.CStringList(4); l:reserve(-5)", "size -5 is outside"},
        {"local l = native.CStringList(2); l:add('a'); l:reserve(0); l:add('a'); l:add('b')",
         "CStringList is full (1 strings)"},
    };
    for (const Case& c : cases) {
        const std::string error = fails(c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << " -> " << error;
    }
    // Within range all is as before.
    ok(R"lua(
        assert(native.CDataBuffer(0).size == 0)
        native.CRingBuffer(0):dispose()
        local l = native.CStringList(1)
        l:add('a'); l:add('a')
        l:reserve(3); l:add('b'); l:add('c')
        assert(#l.debugDict == 3)
    )lua");
}
