// The registration list: base-first, once-only, whatever the list order.
#include "lua_test_support.h"

#include <string>
#include <vector>

namespace {
std::vector<std::string> g_log;
int32_t g_regDerived = -1;
int32_t g_regBase = -1;
int32_t g_regSelf = -1;

void registerDerived(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_regBase);
    g_log.push_back("derived");
}

void registerBase(paLuaTableScope&) { g_log.push_back("base"); }

void registerSelf(paLuaTableScope& scope)
{
    g_log.push_back("self");
    luaRunClassRegistration(scope, g_regSelf); // reaching its own index again does not recurse
}

// Appended in this order by static initialisation: the derived class first.
paLuaRegistration s_derived(registerDerived, &g_regDerived);
paLuaRegistration s_base(registerBase, &g_regBase);
paLuaRegistration s_self(registerSelf, &g_regSelf);

paLuaClassInfo g_neverRegistered;
}

class LuaRegistration : public LuaFixture {};

TEST_F(LuaRegistration, BaseRunsFirstAndEachRunsOnce)
{
    ASSERT_LT(g_regDerived, g_regBase);
    g_log.clear(); // each new state runs the list afresh
    paLuaTableScope scope(L);
    lua_newtable(L);
    paLuaTableScope ns(L);
    luaRunAllClassRegistrations(ns);
    luaRunClassRegistration(ns, g_regDerived);
    luaRunClassRegistration(ns, g_regBase);
    luaRunClassRegistration(ns, -1);
    luaRunClassRegistration(ns, kLuaMaxClassRegistrations + 5);
    EXPECT_EQ(g_log, (std::vector<std::string>{"base", "derived", "self"}));
    // The bridge's own LargeInt registration is on the list too.
    EXPECT_GE(g_LargeIntRegistration, 0);
    EXPECT_GE(luaGetClassRegistrationCount(), 4);
}

TEST(LuaRegistrationDescriptor, NeverRegisteredIsZero)
{
    const paLuaClassInfo& d = g_neverRegistered;
    EXPECT_EQ(d.name, nullptr);
    EXPECT_EQ(d.classId, 0);
    EXPECT_EQ(d.ancestorCount, 0);
    // Check and push stop through the fatal path rather than call null.
    EXPECT_EQ(d.check, &luaCheckUnregistered);
    EXPECT_EQ(d.push, &luaPushUnregistered);
    EXPECT_FALSE(luaIsClassRegistered(d));
    EXPECT_EQ(d.instanceSize, nullptr);
    EXPECT_EQ(d.newStorage, nullptr);
    EXPECT_EQ(d.construct, nullptr);
    EXPECT_EQ(d.afterConstruct, nullptr);
    EXPECT_EQ(d.release, nullptr);
    EXPECT_EQ(d.defaultConstruct, nullptr);
    EXPECT_EQ(d.valueSize, 0);
    EXPECT_EQ(d.elementClass, nullptr);
    EXPECT_EQ(d.nativeVtable, nullptr);
}

TEST_F(LuaRegistration, ScopeHelpers)
{
    lua_newtable(L);
    {
        paLuaTableScope scope(L);
        scope.setFunction([](lua_State* S) { return lua_pushinteger(S, 3), 1; }, "three");
        lua_pushinteger(L, 40);
        scope.setClosure([](lua_State* S) { return lua_pushvalue(S, lua_upvalueindex(1)), 1; }, "forty", 1);
        {
            paLuaTableScope sub = scope.openSubTable("sub");
            lua_pushinteger(L, 1);
            luaRawSetFieldFromTop(L, -2, "one");
        }
        paLuaTableScope again = scope.openSubTable("sub"); // the same table, not a new one
        lua_getfield(L, -1, "one");
        EXPECT_EQ(lua_tointeger(L, -1), 1);
        lua_settop(L, -2);
        lua_pushvalue(L, -2);
        lua_setglobal(L, "ns");
    }
    EXPECT_EQ(lua_gettop(L), 0);
    ok("assert(ns.three() == 3 and ns.forty() == 40 and ns.sub.one == 1)");
}
