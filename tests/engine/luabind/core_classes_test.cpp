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

TEST_F(LuaCoreClasses, FullStringListStopsTheProgram)
{
    EXPECT_EXIT(
        {
            run(R"(
                local list = native.CStringList(2)
                list:add("a")
                list:add("b")
                list:add("a")
                list:add("c")
            )");
            exit(0);
        },
        ::testing::ExitedWithCode(1), "full fixed map");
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
