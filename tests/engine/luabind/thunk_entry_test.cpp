// Builder entries: closures whose upvalue names interned thunk data, which
// the class's __index and __newindex run directly once they know the address
// is one of the bridge's entries; anything else in the accessor tables is
// called as an ordinary function.
#include "lua_test_support.h"

#include "engine/luabind/detail/paLuaPointerCacheMap.h"

#include <memory>

namespace {

class ThunkEntries : public LuaFixture {
protected:
    // The thunk data behind the builder entry `path` (a Lua expression), or null.
    const paLuaThunkData* dataOf(const char* path)
    {
        EXPECT_EQ(run(std::string("thunkProbe = ") + path), "");
        lua_getglobal(L, "thunkProbe");
        const paLuaThunkData* data = nullptr;
        if (lua_getupvalue(L, -1, 1)) {
            data = luaThunkDataAt(lua_touserdata(L, -1));
            lua_settop(L, -2);
        }
        lua_settop(L, -2);
        return data;
    }
};

TEST_F(ThunkEntries, MethodsGettersAndSettersNameInternedData)
{
    for (const char* path : {"native.CTestBase.add", "native.CTestBase.__propget.value",
                             "native.CTestBase.__propset.value", "native.CTestBase.__propget.count",
                             "native.CTestArray.__arrayget"}) {
        SCOPED_TRACE(path);
        const paLuaThunkData* data = dataOf(path);
        ASSERT_NE(data, nullptr);
        EXPECT_NE(data->direct, nullptr);
    }
    // The same member bound twice on the same class is one entry.
    EXPECT_EQ(dataOf("native.CTestBase.getValue"), dataOf("native.CTestBase.__propget.value"));
    EXPECT_NE(dataOf("native.CTestBase.getValue"), dataOf("native.CTestBase.setValue"));
    // A derived class's copied accessors keep their base's entry.
    EXPECT_EQ(dataOf("native.CTestDerived.__propget.value"), dataOf("native.CTestBase.__propget.value"));
}

// Only the exact start of an interned entry is taken: any other address is
// never read as thunk data.
TEST_F(ThunkEntries, OtherAddressesAreNotEntries)
{
    const paLuaThunkData* data = dataOf("native.CTestBase.add");
    ASSERT_NE(data, nullptr);
    const paLuaThunkData local = *data;
    const auto heap = std::make_unique<paLuaThunkData>(*data);
    const char* bytes = reinterpret_cast<const char*>(data);
    for (const void* address : {static_cast<const void*>(nullptr), static_cast<const void*>(&local),
                                static_cast<const void*>(heap.get()), static_cast<const void*>(bytes + 8),
                                static_cast<const void*>(bytes - 1), static_cast<const void*>(&g_CTestBaseClassInfo)})
        EXPECT_EQ(luaThunkDataAt(address), nullptr) << address;
}

// Lua functions in the accessor tables, with upvalues or without, are called
// as before; an entry moved to another class still checks its own class.
TEST_F(ThunkEntries, ScriptAccessorsRunAsFunctionsAndMovedEntriesCheckSelf)
{
    ok(R"lua(
        local B = native.CTestBase
        local k, seen = 41, nil
        B.__propget.answer = function(self) return k + 1 end
        B.__propset.answer = function(self, v) seen = v + k end
        B.__propget.plain = function(self) return "plain" end
        local o = B.create(5)
        assert(o.answer == 42 and o.plain == "plain")
        o.answer = 1
        assert(seen == 42)
        assert(o.value == 5)
        o.value = 7
        assert(o:getValue() == 7 and o.fixed == 7)
        B.destroy(o)
    )lua");
    for (const char* use : {"local x = other.stolen", "other.stolen = 1", "local x = other:stolenMethod()"}) {
        SCOPED_TRACE(use);
        const std::string error = fails(std::string(R"lua(
            local B, O = native.CTestBase, native.CTestBag
            O.__propget.stolen = B.__propget.value
            O.__propset.stolen = B.__propset.value
            O.stolenMethod = B.getValue
            other = native.CTestBag()
        )lua") + use);
        EXPECT_NE(error.find("CTestBase expected"), std::string::npos) << error;
    }
}

// Entries with a C function of their own are known from that function alone,
// as the same data their upvalue names; free functions are entries without a
// class; C functions of anything else are no entry.
TEST_F(ThunkEntries, PooledFunctionsNameTheirEntries)
{
    const auto pooledDataOf = [this](const char* path) {
        EXPECT_EQ(run(std::string("thunkProbe = ") + path), "");
        lua_getglobal(L, "thunkProbe");
        const paLuaThunkData* data = luaPooledThunkData(lua_tocfunction(L, -1));
        lua_settop(L, -2);
        return data;
    };
    for (const char* path : {"native.CTestBase.add", "native.CTestBase.__propget.value",
                             "native.CTestBase.__propset.value", "native.CTestArray.__arrayset",
                             "native.CTestBase.create", "native.test.stringAndNumber"}) {
        SCOPED_TRACE(path);
        const paLuaThunkData* data = pooledDataOf(path);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data, dataOf(path));
    }
    EXPECT_EQ(pooledDataOf("native.CTestBase.add")->info, &g_CTestBaseClassInfo);
    EXPECT_EQ(pooledDataOf("native.CTestBase.create")->info, nullptr);
    EXPECT_EQ(pooledDataOf("print"), nullptr);
    EXPECT_EQ(pooledDataOf("native.CTestBase.__index"), nullptr);
    EXPECT_EQ(pooledDataOf("function() end"), nullptr);
    EXPECT_EQ(luaPooledThunkData(nullptr), nullptr);
}

// A free function a script puts in an accessor table is called with what
// the metamethod gives it, as any function there is: the setter gets
// (instance, value), never the key.
TEST_F(ThunkEntries, FreeFunctionsInAccessorTablesAreCalledAsFunctions)
{
    ok(R"lua(
        local B = native.CTestBase
        -- refSlot(any value, number)
        B.__propget.slotted = native.test.refSlot
        B.__propset.slotted = native.test.refSlot
        B.__propget.live = native.test.baseLive
        local o = B.create(5)
        expectError(function() local x = o.slotted end, "got no value")
        o.slotted = 3
        expectError(function() o.slotted = "three" end, "bad argument #2")
        assert(o.live == native.test.baseLive())
        B.destroy(o)
    )lua");
}

// Keys that may be numbers reach the array setter exactly when Lua reads
// them as numbers; every other key is a property's (CTestArray has one
// named "1", which the array setter takes first).
TEST_F(ThunkEntries, NumericKeysReachTheArraySetterFirst)
{
    ok(R"lua(
        local a = native.test.getArray()
        local A = native.CTestArray
        local seen
        local arraySet = A.__arrayset
        A.__arrayset = function(self, i, v) seen = i end
        A.__propset.inferred = function(self, v) seen = "inferred" end
        A.__propset.nanny = function(self, v) seen = "nanny" end
        A.__propset._1 = function(self, v) seen = "_1" end
        for _, key in ipairs({1, 2.5, "1", " 2", "-3", "+4", ".5", "0x10", "inf", "-Inf", "nan", "NaN", "1e3",
                              "inferred", "nanny", "_1", "value", "Zed", "", "x1", "	7"}) do
            seen = nil
            local ok = pcall(function() a[key] = 0 end)
            if tonumber(key) then
                assert(ok and seen == key, "array setter missed " .. tostring(key))
            elseif key == "inferred" or key == "nanny" or key == "_1" then
                assert(ok and seen == key, "property setter missed " .. key)
            else
                assert(not ok and seen == nil, "key taken " .. key)
            end
        end
        A.__arrayset = arraySet
        a["1"] = 7
        assert(a[1] == 7, "the array setter comes before the property named 1")
    )lua");
}

// The per-object counts beside the cache: an object with no entry is known
// to have none; one with entries, until the last of them goes.
TEST(LuaPointerCacheMap, CountsEntriesPerObject)
{
    const auto map = std::make_unique<paLuaPointerCacheMap>();
    map->reset();
    int objects[3];
    const paLuaClassInfo* a = &g_CTestBaseClassInfo;
    const paLuaClassInfo* b = &g_CTestOtherClassInfo;
    for (const int& object : objects)
        EXPECT_FALSE(map->mayHold(&object));
    map->findOrAdd(a, &objects[0]);
    map->findOrAdd(b, &objects[0]); // the same address as another class
    map->findOrAdd(a, &objects[0]); // found, not added again
    map->findOrAdd(a, &objects[1]);
    EXPECT_TRUE(map->mayHold(&objects[0]));
    EXPECT_TRUE(map->mayHold(&objects[1]));
    EXPECT_EQ(map->count(), 3);
    map->erase(map->find(a, &objects[0]));
    EXPECT_TRUE(map->mayHold(&objects[0]));
    map->erase(map->find(b, &objects[0]));
    EXPECT_FALSE(map->mayHold(&objects[0]));
    EXPECT_TRUE(map->mayHold(&objects[1]));
    map->reset();
    EXPECT_FALSE(map->mayHold(&objects[1]));
}

// Objects a script made are finalised whether or not native code pushed
// them back; only a push takes a cache slot, and each gives it back. A push
// gives the object's own userdata, which the value native code handed out
// keeps alive.
TEST_F(ThunkEntries, ScriptMadeObjectsDieWithOrWithoutANativePush)
{
    const int before = luaRefSlotsInUse();
    ok("bags = {} for i = 1, 64 do bags[i] = native.CTestBag() bags[i]:add(i) end");
    EXPECT_EQ(luaRefSlotsInUse(), before) << "no slot before a native push";
    lua_getglobal(L, "bags");
    for (int i : {3, 40}) {
        lua_rawgeti(L, -1, i);
        luaPushObjectPointer(L, &g_CTestBagClassInfo, luaToClassInstance(L, &g_CTestBagClassInfo, -1));
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_setglobal(L, i == 3 ? "alias3" : "alias40");
        lua_settop(L, -2);
    }
    lua_settop(L, 0);
    ok("assert(alias3:bounds() == 3 and select(2, alias40:bounds()) == 40)");
    ok("bags = nil");
    fullGc();
    EXPECT_EQ(luaRefSlotsInUse(), before + 2);
    ok("alias3:add(1) assert(alias3:bounds() == 1 and select(2, alias3:bounds()) == 3)");
    ok("alias3 = nil alias40 = nil");
    fullGc();
    EXPECT_EQ(luaRefSlotsInUse(), before);
}

// Enough live script-made objects that many find both their slots in the
// script-made table taken and enter the cache at once. Either way a native
// push of any of them gives its own userdata, and every slot comes back.
TEST_F(ThunkEntries, CrowdedScriptMadeObjectsPushBackAsThemselves)
{
    const int before = luaRefSlotsInUse();
    constexpr int kMade = kLuaScriptMadeSlots * 5 / 8;
    constexpr int kStride = 7; // the pushes' slots and the overflow's stay within the cache
    ok("bags = {} for i = 1, " + std::to_string(kMade) + " do bags[i] = native.CTestBag() end");
    const int overflow = luaRefSlotsInUse() - before;
    EXPECT_GT(overflow, 0) << "some entered the cache at once";
    lua_getglobal(L, "bags");
    for (int i = 1; i <= kMade; i += kStride) {
        lua_rawgeti(L, -1, i);
        luaPushObjectPointer(L, &g_CTestBagClassInfo, luaToClassInstance(L, &g_CTestBagClassInfo, -1));
        ASSERT_TRUE(lua_rawequal(L, -1, -2)) << "object " << i;
        // Again, now from the cache.
        luaPushObjectPointer(L, &g_CTestBagClassInfo, luaToClassInstance(L, &g_CTestBagClassInfo, -1));
        ASSERT_TRUE(lua_rawequal(L, -1, -2)) << "object " << i << ", pushed again";
        lua_settop(L, -4);
    }
    lua_settop(L, 0);
    ok("bags = nil");
    fullGc();
    EXPECT_EQ(luaRefSlotsInUse(), before);
    ok("again = native.CTestBag()");
    EXPECT_EQ(luaRefSlotsInUse(), before) << "the table's slots are free again";
    ok("again = nil");
    fullGc();
}

} // namespace
