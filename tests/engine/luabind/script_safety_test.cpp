// What a hostile script can reach of the bridge itself: finalisers called by
// hand and values that are not the bridge's own objects passed where one is
// expected. Each must end in a Lua error or nothing, never in native memory.
#include "lua_test_support.h"

namespace {

class ScriptSafety : public LuaFixture {};

struct FinaliserCase {
    const char* what;
    const char* make; // an expression giving a fresh object
    const char* use;  // a statement using `o`
    const char* className;
};

const FinaliserCase kFinaliserCases[] = {
    {"owned, with a buffer", "native.CDataBuffer(16)", "return o.size", "CDataBuffer"},
    {"owned string list", "native.CStringList(4)", "o:add('x')", "CStringList"},
    {"owned ring buffer", "native.CRingBuffer(8)", "o:dispose()", "CRingBuffer"},
    {"owned, plain bytes", "native.CTestBag()", "o:add(1)", "CTestBag"},
    {"native object pushed", "native.test.getArray()", "return o[1]", "CTestArray"},
    {"weak handle", "native.CTestHandle()", "return o:ping()", "CTestHandle"},
    {"strong handle", "native.test.newPlainHandle()", "return o:ping()", "CTestPlainHandle"},
};

// A script that takes a finaliser from the metatable may call it as often as
// it likes and with anything: the object is finalised once, and using it
// afterwards is a Lua error that names its class.
TEST_F(ScriptSafety, FinalisersCalledByScriptsRunOnceAndKillTheObject)
{
    for (const FinaliserCase& c : kFinaliserCases) {
        SCOPED_TRACE(c.what);
        // `other` is of another class than o, so o's finaliser leaves it alone.
        ok(std::string("local o = ") + c.make + R"lua(
            local otherIsBag = getmetatable(o) ~= native.CTestBag
            local other = otherIsBag and native.CTestBag() or native.CDataBuffer(4)
            local gc = getmetatable(o).__gc
            gc(o)
            gc(o)
            local err = expectError(function() )lua" +
           c.use + R"lua( end, ")lua" + c.className + R"lua(")
            assert(err:find("collected or disposed", 1, true), err)
            gc(o)
            -- Anything else handed to the finaliser is left alone.
            gc(native.CTestBase.__classinfo)
            gc(newproxy(true))
            gc({})
            gc(nil)
            gc(other)
            if otherIsBag then other:add(2) else assert(other.size == 4) end
        )lua");
        fullGc();
        ok("collectgarbage('collect')");
    }
    // The strong handle is still the native side's: it is destroyed there.
    ok("native.test.destroyPlainHandle(native.test.lastPlain())");
}

// A pushed object that a finaliser killed is pushed afresh and works.
TEST_F(ScriptSafety, ObjectPushedAgainAfterItsUserdataWasFinalised)
{
    ok(R"lua(
        local a = native.test.getArray()
        getmetatable(a).__gc(a)
        local b = native.test.getArray()
        assert(rawequal(a, b) == false and b[1] == 10)
    )lua");
}

// Native code that pushes an object a script's userdata owns gets that
// userdata, never a second one into memory the owner frees: holding it
// keeps the object, and finalising it by hand ends every use of it.
TEST_F(ScriptSafety, PointerToOwnedObjectIsItsOwner)
{
    struct Case {
        const char* drop;
        const char* after;
    };
    const Case cases[] = {
        {"bag = nil; collectgarbage('collect')", "alias:add(2) assert(tostring(alias) == '<1><2>')"},
        {"getmetatable(bag).__gc(bag)",
         "expectError(function() alias:add(2) end, 'CTestBag used after it was collected or disposed')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop);
        ok("bag = native.CTestBag()");
        lua_getglobal(L, "bag");
        luaPushObjectPointer(L, &g_CTestBagClassInfo, luaToClassInstance(L, &g_CTestBagClassInfo, -1));
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_setglobal(L, "alias");
        lua_settop(L, 0);
        ok("alias:add(1)");
        ok(c.drop);
        ok(c.after);
        ok("alias = nil");
        fullGc();
    }
}

// A script that holds more native objects than the bridge's tables have
// slots gets a Lua error, and the slots serve again once it lets go.
TEST_F(ScriptSafety, HoldingTooManyObjectsIsALuaError)
{
    struct Case {
        const char* make;
        int slots;
        const char* message;
    };
    const Case cases[] = {
        {"native.CTestHandle()", paLuaObjectHandle::kSlotCount, "Lua handle slots are exhausted"},
        {"native.CTestBase.create(i)", kLuaPointerCacheSlots, "Lua pointer cache is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        ok(std::string("held = {} local ok, err = pcall(function() for i = 1, ") + std::to_string(c.slots + 1) +
           " do held[i] = " + c.make + " end end) assert(not ok, 'no error') assert(err:find('" + c.message +
           "', 1, true), err)");
        ok("held = nil collectgarbage('collect') local i = 1 assert(" + std::string(c.make) + ")");
    }
}

// Values a script can get hold of that are not the bridge's objects of the
// class: each is refused with a Lua error naming what was expected.
TEST_F(ScriptSafety, ClassChecksAcceptOnlyTheBridgesOwnUserdata)
{
    struct Case {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        // the class table's descriptor as self, reading and writing through it
        {"native.CTestBase.getValue(native.CTestBase.__classinfo)", "CTestBase"},
        {"native.CTestBase.setValue(native.CTestBase.__classinfo, 5)", "CTestBase"},
        {"native.CTestBase.__propset.value(native.CTestOther.__classinfo, 5)", "CTestBase"},
        {"native.CTestBase.__propget.count(native.CTestDerived.__classinfo)", "CTestBase"},
        {"native.CTestBase.__newindex(native.CTestBase.__classinfo, 'count', 1)", "CTestBase"},
        {"native.CTestBag.add(native.CTestBag.__classinfo, 1)", "CTestBag"},
        {"native.CDataBuffer.__propget.size(native.CDataBuffer.__classinfo)", "CDataBuffer"},
        {"native.CStringList.add(native.CStringList.__classinfo, 'x')", "CStringList"},
        {"native.CRingBuffer.dispose(native.CRingBuffer.__classinfo)", "CRingBuffer"},
        // as an object argument and a value argument
        {"native.test.weightOf(native.CTestOther.__classinfo)", "CTestOther"},
        {"native.test.vecSum(native.CTestVec.__classinfo)", "CTestVec"},
        {"native.test.baseAsBase({__cinstance = native.CTestDerived.__classinfo})", "CTestDerived"},
        // a block smaller than the bridge's words
        {"native.CTestBase.getValue(newproxy())", "CTestBase"},
        {"native.test.weightOf(newproxy(true))", "CTestOther"},
        {"native.CTestBag.add(io.stdout, 1)", "CTestBag"},
        // another class's object
        {"native.CTestBag.add(native.CDataBuffer(4), 1)", "CTestBag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ok(std::string("expectError(function() return ") + c.call + " end, '" + c.expected + "')");
    }
    // Equality between foreign blocks compares identity only.
    ok(R"lua(
        local eq = getmetatable(native.CTestBag()).__eq
        assert(eq(newproxy(), newproxy()) == false)
        local p = newproxy()
        assert(eq(p, p) == true)
    )lua");
}

// A class declared from Lua takes only a real class table as its base, and a
// chain deeper than a descriptor holds is a Lua error.
// A class's constructor metamethod called by hand gives its instance the
// metatable it is called with: anything but a table is refused before an
// instance exists.
TEST_F(ScriptSafety, ConstructorMetamethodTakesOnlyTablesAsTheClass)
{
    for (const char* className : {"CTestBag", "CTestVec", "CDataBuffer", "CStringList"}) {
        SCOPED_TRACE(className);
        ok(std::string("local construct = getmetatable(native.") + className + R"lua().__call
            for _, class in ipairs({string.rep("a", 8), 1.2345678901234567, true, construct, newproxy(true)}) do
                expectError(function() construct(class, 4) end, "bad argument #1 to 'construct' (a class table expected)")
            end
            assert(getmetatable(construct({}, 4)) ~= nil)
            collectgarbage()
        )lua");
        fullGc();
    }
}

// The metamethods of classes written in Lua look their keys up in the tables
// they are made over: anything else is refused when they are made.
TEST_F(ScriptSafety, LuaClassMetamethodsAreMadeOverTablesOnly)
{
    ok(R"lua(
        local n = native
        for _, bad in ipairs({string.rep("a", 9), 1.2345678901234567, true, print}) do
            expectError(function() n.pushMetaIndexLua(bad, {}) end, "table expected")
            expectError(function() n.pushMetaIndexLua({}, bad) end, "table expected")
            expectError(function() n.pushMetaNewIndexLua(bad) end, "table expected")
        end
        local index = n.pushMetaIndexLua({answer = 42}, {})
        assert(index({}, "answer") == 42)
    )lua");
}

TEST_F(ScriptSafety, ClassesDeclaredFromLuaCheckTheirBase)
{
    ok(R"lua(
        local make = native.createClassMetatable
        expectError(function() make("Fake", {__classinfo = native.CDataBuffer(64)}) end, "class table")
        expectError(function() make("Fake", {__classinfo = 12}) end, "class table")
        expectError(function() make("Fake", {}) end, "class table")
        local base = make("A")
        for i = 1, 3 do base = make("A" .. i, base) end
        expectError(function() make("TooDeep", base) end, "ancestors")
        assert(make("FromNative", native.CTestDerived).__base == native.CTestDerived)
    )lua");
}

} // namespace
