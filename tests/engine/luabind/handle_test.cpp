// Object handles from native code: tables, lifetimes, release, bound tables.
#include "lua_test_support.h"

#include <vector>

class LuaHandle : public LuaFixture {};

TEST_F(LuaHandle, WeakObjectCollectedStrongKept)
{
    const int destroyed = CTestHandle::s_destroyed;
    CTestHandle* h = new CTestHandle();
    EXPECT_EQ(h->table(), paLuaObjectHandle::kWeakTable);
    h->push(L);
    lua_settop(L, 0);
    h->setTable(paLuaObjectHandle::kStrongTable);
    fullGc();
    EXPECT_EQ(CTestHandle::s_destroyed, destroyed);
    // the value survived in the strong table: the same userdata comes back
    h->push(L);
    lua_setglobal(L, "kept");
    h->push(L);
    lua_getglobal(L, "kept");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    ok("kept = nil");
    h->setTable(paLuaObjectHandle::kWeakTable);
    fullGc();
    EXPECT_EQ(CTestHandle::s_destroyed, destroyed + 1);
}

TEST_F(LuaHandle, ReleaseAnswersWhetherTheObjectHasAValue)
{
    CTestHandle* neverPushed = new CTestHandle();
    EXPECT_TRUE(neverPushed->release());
    neverPushed->destroy();

    const int destroyed = CTestHandle::s_destroyed;
    CTestHandle* pushed = new CTestHandle();
    pushed->hold(); // strong while held
    pushed->push(L);
    lua_settop(L, 0);
    fullGc();
    EXPECT_EQ(CTestHandle::s_destroyed, destroyed);
    pushed->drop(); // release answers false: the collector deletes it
    EXPECT_EQ(CTestHandle::s_destroyed, destroyed);
    fullGc();
    EXPECT_EQ(CTestHandle::s_destroyed, destroyed + 1);

    // held and dropped without ever being pushed: destroyed at once
    CTestHandle* quiet = new CTestHandle();
    quiet->hold();
    quiet->drop();
    EXPECT_EQ(CTestHandle::s_destroyed, destroyed + 2);
}

TEST_F(LuaHandle, PlainHandleIsNeverCollected)
{
    const int live = CTestPlainHandle::s_live;
    CTestPlainHandle* h = new CTestPlainHandle();
    h->push(L);
    lua_settop(L, 0);
    fullGc();
    EXPECT_EQ(CTestPlainHandle::s_live, live + 1);
    EXPECT_EQ(luaSharedSlotsInUse(), 1);
    delete h;
    EXPECT_EQ(luaSharedSlotsInUse(), 0);
    EXPECT_EQ(luaSharedSlotsPeak(), 1);
}

TEST_F(LuaHandle, ObjectBoundToATable)
{
    CTestPlainHandle* h = new CTestPlainHandle();
    ok("bound = { extra = 5 }");
    lua_getglobal(L, "bound");
    paLuaTable view(L, -1);
    h->bindToTable(view, &g_CTestPlainHandleClassInfo);
    lua_settop(L, 0);
    h->push(L);
    lua_getglobal(L, "bound");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(luaToClassInstance(L, &g_CTestPlainHandleClassInfo, -1), h);
    lua_settop(L, 0);
    ok("assert(native.CTestPlainHandle.ping(bound) == 8)");
    delete h;
    ok("assert(bound.extra == 5)");
    EXPECT_NE(fails("native.CTestPlainHandle.ping(bound)").find("CTestPlainHandle expected"), std::string::npos);
}

TEST_F(LuaHandle, AdoptedValueFromAConstructor)
{
    // A Lua-constructed object: the new userdata on top becomes its value.
    CTestPlainHandle* h = new CTestPlainHandle();
    newPointerUserdata(L, h, &g_CTestPlainHandleClassInfo, 0);
    paLuaObjectHandle::adoptTopCallback(L, &g_CTestPlainHandleClassInfo, h);
    EXPECT_EQ(lua_gettop(L), 1);
    h->push(L);
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    lua_settop(L, 0);
    delete h;
}

TEST_F(LuaHandle, ValuesReplacedWhileTheirFinalisersArePending)
{
    // Scripts drop many weak objects; the collector clears the weak table
    // before it runs their finalisers. Pushing an object in between must give
    // a usable value, and the old value's finaliser must not delete it.
    constexpr int kCount = 300;
    const int destroyed = CTestHandle::s_destroyed;
    std::vector<CTestHandle*> handles;
    bool dead[kCount] = {};
    for (int i = 0; i < kCount; ++i) {
        handles.push_back(new CTestHandle());
        handles.back()->deadFlag = &dead[i];
        handles.back()->push(L);
        lua_settop(L, 0);
    }
    int steps = 0;
    while (CTestHandle::s_destroyed == destroyed && steps < 100000) {
        lua_gc(L, LUA_GCSTEP, 0);
        ++steps;
    }
    const int gone = CTestHandle::s_destroyed - destroyed;
    ASSERT_GT(gone, 0);
    ASSERT_LT(gone, kCount) << "finalisers must still be pending for this test";
    // Allocations below run further finalisers as they go; the objects not
    // yet deleted when reached are pushed and kept.
    bool kept[kCount] = {};
    int keptCount = 0;
    lua_createtable(L, kCount, 0);
    for (int i = 0; i < kCount; ++i) {
        if (dead[i])
            continue;
        handles[i]->push(L);
        ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
        ASSERT_EQ(luaToClassInstance(L, &g_CTestHandleClassInfo, -1), handles[i]);
        lua_rawseti(L, -2, i + 1);
        kept[i] = true;
        ++keptCount;
    }
    ASSERT_GT(keptCount, 0);
    fullGc(); // every pending finaliser runs now
    for (int i = 0; i < kCount; ++i) {
        if (!kept[i])
            continue;
        ASSERT_FALSE(dead[i]) << i;
        handles[i]->push(L);
        lua_rawgeti(L, 1, i + 1);
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_settop(L, 1);
    }
    EXPECT_EQ(CTestHandle::s_destroyed - destroyed, kCount - keptCount);
    lua_settop(L, 0);
    fullGc();
    EXPECT_EQ(CTestHandle::s_destroyed - destroyed, kCount);
    EXPECT_EQ(luaSharedSlotsInUse(), 0);
}

TEST_F(LuaHandle, SlotsExhaustedIsALuaError)
{
    // The handles stay strong: the state's close finds them in their slots.
    alignas(CTestPlainHandle) static unsigned char storage[paLuaObjectHandle::kSlotCount + 1][sizeof(CTestPlainHandle)];
    lua_pushcfunction(L, [](lua_State* S) {
        for (int i = 0; i <= paLuaObjectHandle::kSlotCount; ++i) {
            CTestPlainHandle* h = new (storage[i]) CTestPlainHandle();
            h->push(S);
            lua_settop(S, 0);
        }
        return 0;
    });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("Lua handle slots are exhausted"), std::string::npos);
}

TEST_F(LuaHandle, DestroyKillsAnAdoptedValueWithoutTheHandleCollector)
{
    // A value whose metatable has no handle __gc: the destructor still finds
    // it through its slot and kills it.
    CTestPlainHandle* h = new CTestPlainHandle();
    void** words = static_cast<void**>(lua_newuserdata(L, 2 * sizeof(void*)));
    words[0] = h;
    words[1] = &g_CTestPlainHandleClassInfo;
    h->adoptTop(L);
    lua_setglobal(L, "adopted");
    ok("assert(native.CTestPlainHandle.ping(adopted) == 8)");
    delete h;
    EXPECT_EQ(words[0], nullptr);
    EXPECT_NE(fails("native.CTestPlainHandle.ping(adopted)").find("CTestPlainHandle used after it was collected"),
              std::string::npos);
}
