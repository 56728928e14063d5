// Builder entries: closures whose upvalue names interned thunk data, which
// the class's __index and __newindex run directly once they know the address
// is one of the bridge's entries; anything else in the accessor tables is
// called as an ordinary function.
#include "lua_test_support.h"

#include "engine/luabind/paLuaPointerCacheMap.h"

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
// them back; the userdata of one pushed back dies with its owner.
TEST_F(ThunkEntries, ScriptMadeObjectsDieWithOrWithoutANativePush)
{
    ok("bags = {} for i = 1, 64 do bags[i] = native.CTestBag() bags[i]:add(i) end");
    lua_getglobal(L, "bags");
    for (int i : {3, 40}) {
        lua_rawgeti(L, -1, i);
        luaPushObjectPointer(L, &g_CTestBagClassInfo, luaToClassInstance(L, &g_CTestBagClassInfo, -1));
        lua_setglobal(L, i == 3 ? "alias3" : "alias40");
        lua_settop(L, -2);
    }
    lua_settop(L, 0);
    ok("assert(alias3:bounds() == 3 and select(2, alias40:bounds()) == 40)");
    const int cached = luaRefSlotsInUse();
    ok("bags = nil");
    fullGc();
    EXPECT_EQ(luaRefSlotsInUse(), cached - 2);
    ok("expectError(function() alias3:add(1) end, 'CTestBag used after it was collected or disposed')");
    ok("expectError(function() alias40:add(1) end, 'CTestBag used after it was collected or disposed')");
}

} // namespace
