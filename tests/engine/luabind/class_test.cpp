// Class tables, instances, the pointer cache and type checks, from native code.
#include "lua_test_support.h"

#include <vector>

// Drives the Lua bridge through its C++ entry points on the fixture's state `L`, mixing direct
// stack calls with short scripts run by `ok` and `fails`. Most tests push native addresses, then
// read back the userdata, its class check or the count of pointer-cache slots in use. They share
// that cache and the global class infos, so many take the slot count first and compare against it.
// Clearing the stack before `fullGc` is what makes a pushed value collectable, so the order of
// those two calls matters throughout. Tests that expect a fatal stop run it in a child process
// through `EXPECT_EXIT`.
class LuaClass : public LuaFixture {
protected:
    void pushGlobalFunction(const char* chunk)
    {
        ASSERT_EQ(luaL_loadstring(L, chunk), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    }
};

TEST_F(LuaClass, SamePointerGivesSameUserdataUntilCollected)
{
    CTestBase object(3);
    // Counts are compared with this baseline, so slots already taken when the test starts do not
    // matter.
    const int slots = luaRefSlotsInUse();
    luaPushObjectPointer(L, &g_CTestBaseClassInfo, &object);
    luaPushObjectPointer(L, &g_CTestBaseClassInfo, &object);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // The second push found the first userdata, so two pushes cost one slot.
    EXPECT_EQ(luaRefSlotsInUse(), slots + 1);
    const void* first = lua_touserdata(L, -1);
    // The stack held the last strong references. The slot count can only drop after this if the
    // cache's own reference does not keep the userdata alive.
    lua_settop(L, 0);
    fullGc();
    EXPECT_EQ(luaRefSlotsInUse(), slots);
    luaPushObjectPointer(L, &g_CTestBaseClassInfo, &object);
    EXPECT_EQ(luaRefSlotsInUse(), slots + 1);
    (void)first;
    // null pushes nil
    luaPushObjectPointer(L, &g_CTestBaseClassInfo, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(LuaClass, ForgettingARangeKillsEveryViewInsideItOnly)
{
    // The stack is empty at this point, so `objects[0]` to `objects[2]` land at stack indices 1 to
    // 3, which the checks below use.
    CTestBase objects[3] = {CTestBase(1), CTestBase(2), CTestBase(3)};
    const int slots = luaRefSlotsInUse();
    for (CTestBase& object : objects)
        luaPushObjectPointer(L, &g_CTestBaseClassInfo, &object);
    EXPECT_EQ(luaRefSlotsInUse(), slots + 3);
    // The first two lie inside the range, the third just past it.
    luaForgetObjectPointersIn(&objects[0], sizeof(CTestBase) * 2);
    EXPECT_EQ(luaRefSlotsInUse(), slots + 1);
    // The first word of the userdata block is the object's address. Forgetting sets it to null
    // inside the userdata Lua still holds, so old references can no longer reach the memory.
    EXPECT_EQ(*static_cast<void* const*>(lua_touserdata(L, 1)), nullptr);
    EXPECT_EQ(*static_cast<void* const*>(lua_touserdata(L, 2)), nullptr);
    // The range is half open: `objects[2]` starts exactly at its end and must keep its address.
    EXPECT_EQ(*static_cast<void* const*>(lua_touserdata(L, 3)), &objects[2]);
    // A new push of a forgotten object makes a new userdata.
    luaPushObjectPointer(L, &g_CTestBaseClassInfo, &objects[0]);
    // Index 1 still holds the dead userdata. Reusing it would bring old script references back to
    // life.
    EXPECT_FALSE(lua_rawequal(L, 1, -1));
    lua_settop(L, 0);
    fullGc();
}

TEST_F(LuaClass, PushThroughBaseGivesMostDerivedClass)
{
    CTestDerived object(2);
    luaPushObjectPointer(L, &g_CTestBaseClassInfo, static_cast<CTestBase*>(&object));
    void* const* words = static_cast<void* const*>(lua_touserdata(L, -1));
    // The second word is the class info. It names the derived class although the push was made
    // with the base's info.
    EXPECT_EQ(words[1], &g_CTestDerivedClassInfo);
    lua_getmetatable(L, -1);
    luaPushClassMetatable(&g_CTestDerivedClassInfo, L);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // Keeps only the first userdata, at index 1, so that it is still alive for the next push to
    // find.
    lua_settop(L, 1);
    luaPushObjectPointer(L, &g_CTestDerivedClassInfo, &object);
    // Identity depends on the object, not on the class info it was pushed with.
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
}

TEST_F(LuaClass, UnboundVirtualTableIsFatal)
{
    // Overriding a virtual function gives this local class its own virtual table, which no class
    // info is registered for. The push has to stop there instead of passing the object off as a
    // `CTestBase`.
    struct Unbound : CTestBase {
        const char* describe() const override { return "unbound"; }
    };
    Unbound object;
    EXPECT_EXIT(luaPushObjectPointer(L, &g_CTestBaseClassInfo, &object), ::testing::ExitedWithCode(1),
                "not bound");
}

TEST_F(LuaClass, AncestorsAndPointerAdjustment)
{
    const paLuaClassInfo& d = g_CTestDerivedClassInfo;
    // An assertion, not an expectation, because the lines below index up to element 2.
    ASSERT_EQ(d.ancestorCount, 3);
    // the second base's ancestors first, then the primary base's, then itself
    EXPECT_EQ(d.ancestorIds[0], g_CTestOtherClassInfo.classId);
    EXPECT_EQ(d.ancestorIds[1], g_CTestBaseClassInfo.classId);
    EXPECT_EQ(d.ancestorIds[2], d.classId);
    EXPECT_EQ(d.ancestorOffsets[2], 0);

    CTestDerived object(1);
    luaPushObjectPointer(L, &g_CTestDerivedClassInfo, &object);
    EXPECT_EQ(luaToClassInstance(L, &g_CTestDerivedClassInfo, -1), &object);
    EXPECT_EQ(luaToClassInstance(L, &g_CTestBaseClassInfo, -1), static_cast<CTestBase*>(&object));
    EXPECT_EQ(luaToClassInstance(L, &g_CTestOtherClassInfo, -1), static_cast<CTestOther*>(&object));
    // Proves the second base sits at a non-zero offset. Without this, the `CTestOther` check above
    // could pass with no pointer adjustment at all.
    EXPECT_NE(static_cast<void*>(static_cast<CTestOther*>(&object)), static_cast<void*>(&object));
    EXPECT_EQ(luaToClassInstance(L, &g_CTestArrayClassInfo, -1), nullptr);

    CTestBase base(1);
    luaPushObjectPointer(L, &g_CTestBaseClassInfo, &base);
    // The check follows the object's real class upwards only: a plain base is not accepted as a
    // derived class, nor as that class's other base.
    EXPECT_EQ(luaToClassInstance(L, &g_CTestDerivedClassInfo, -1), nullptr);
    EXPECT_EQ(luaToClassInstance(L, &g_CTestOtherClassInfo, -1), nullptr);
}

TEST_F(LuaClass, OtherValueKinds)
{
    int dummy = 0;
    lua_pushlightuserdata(L, &dummy);
    EXPECT_EQ(luaToClassInstance(L, &g_CTestBaseClassInfo, -1), nullptr); // a bare address never passes
    lua_pushinteger(L, 4);
    EXPECT_EQ(luaToClassInstance(L, &g_CTestBaseClassInfo, -1), nullptr);
    lua_newtable(L);
    EXPECT_EQ(luaToClassInstance(L, &g_CTestBaseClassInfo, -1), nullptr);
    // a foreign userdata smaller than the bridge's two words
    lua_newuserdata(L, 4);
    EXPECT_EQ(luaToClassInstance(L, &g_CTestBaseClassInfo, -1), nullptr);
    lua_settop(L, 0);
    // `newproxy()` makes an empty userdata, which has no words to read. The whole message is
    // compared, including the script position and argument number.
    EXPECT_EQ(fails("local v = native.CTestBase.getValue(newproxy()) return v"),
              "test:1: bad argument #1 to 'getValue' (CTestBase expected, got userdata)");
    EXPECT_NE(fails("native.test.baseAsBase(12)").find("CTestDerived expected, got number"), std::string::npos);
    EXPECT_NE(fails("native.test.baseAsBase(nil)").find("CTestDerived expected, got nil"), std::string::npos);
}

TEST_F(LuaClass, VoidPointerAndBoundTypes)
{
    CTestBase object(1);
    luaPushObjectPointer(L, &g_CTestBaseClassInfo, &object);
    EXPECT_EQ(luaToVoidPointer(L, -1), &object);
    lua_settop(L, 0);
    // Anything but a live bound object is refused: a bare address too.
    int dummy = 0;
    // The refusal is a Lua error, so the call is wrapped in a C function and run under
    // `lua_pcall`. Raised outside a protected call, it would end in Lua's panic handler.
    lua_pushcfunction(L, [](lua_State* S) {
        luaToVoidPointer(S, 1);
        return 0;
    });
    const int function = lua_gettop(L);
    for (int kind = 0; kind < 3; ++kind) {
        // `lua_pcall` consumes the function it calls, so each round calls a copy and the original
        // stays at `function`.
        lua_pushvalue(L, function);
        if (kind == 0)
            lua_pushinteger(L, 1);
        else if (kind == 1)
            luaPushLightUserdata(L, &dummy);
        else
            lua_newuserdata(L, 4);
        ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
        EXPECT_NE(std::string(lua_tostring(L, -1)).find("void expected"), std::string::npos) << kind;
        // Drops the error message and leaves the function on top for the next round.
        lua_settop(L, function);
    }
    lua_settop(L, 0);

    // a type key bound to a class: CIdPool[T]-style lookups and checks
    luaSetBoundType(L, &g_CTestBaseClassInfo, &g_CTestDerivedClassInfo);
    // The first table becomes `Bound`, the second its metatable. Each set call below pops one
    // value, so the stack is empty again after `lua_setglobal`.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, luaBoundTypeIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "Bound");
    ok("assert(Bound[native.CTestBase] == native.CTestDerived)");
    // A class with nothing bound to it reads as nil, while a key that is no class at all raises an
    // error.
    ok("assert(Bound[native.CTestArray] == nil)");
    EXPECT_NE(fails("return Bound[{}]").find("Type not bound"), std::string::npos);
    CTestDerived derived(5);
    // Both calls are given the key class `CTestBase`, which was bound to `CTestDerived` above, so
    // a `CTestDerived` object passes.
    luaPushBoundObject(L, &derived, &g_CTestBaseClassInfo);
    EXPECT_EQ(luaCheckBoundType(L, -1, &g_CTestBaseClassInfo), &derived);
}

TEST_F(LuaClass, DeadValueFailsEveryCheck)
{
    CTestPlainHandle* handle = new CTestPlainHandle();
    handle->push(L);
    lua_setglobal(L, "h");
    lua_getglobal(L, "h");
    EXPECT_EQ(luaToClassInstance(L, &g_CTestPlainHandleClassInfo, -1), handle);
    lua_settop(L, 0);
    // The global `h` still holds the userdata, so the native object goes first and Lua is left
    // with a dead value.
    delete handle;
    lua_getglobal(L, "h");
    EXPECT_EQ(luaToClassInstance(L, &g_CTestPlainHandleClassInfo, -1), nullptr);
    EXPECT_EQ(luaToClassInstance(L, &g_CTestBaseClassInfo, -1), nullptr);
    lua_settop(L, 0);
    EXPECT_NE(fails("h:ping()").find("CTestPlainHandle used after it was collected or disposed"), std::string::npos);
    // Comparing a dead value must not raise, since scripts may still hold it and test it.
    ok("assert(h == h and rawequal(h, h))");
}

TEST_F(LuaClass, ConstructorPadsMissingArgumentsWithNil)
{
    ok("v = native.CTestVec(1)");
    EXPECT_EQ(g_lastVecArgumentTypes[0], LUA_TNUMBER);
    // Lua reports an argument that was not passed as `LUA_TNONE`. Seeing `LUA_TNIL` shows the
    // missing ones were filled in before the constructor read them.
    EXPECT_EQ(g_lastVecArgumentTypes[1], LUA_TNIL);
    EXPECT_EQ(g_lastVecArgumentTypes[2], LUA_TNIL);
    ok("v = native.CTestVec(1, 2, 3, 4)"); // extra arguments are allowed
    EXPECT_EQ(g_lastVecArgumentTypes[2], LUA_TNUMBER);
    ok("assert(native.LargeInt():toNumber() == 0)");
}

TEST_F(LuaClass, InlineInstancesAndOwnership)
{
    struct Counter {
        // `value` is the address of the instance's storage, which here holds an `int*`. Following
        // both pointers bumps the counter that the instance points at.
        static void release(const paLuaClassInfo*, void* value) { ++*static_cast<int*>(*static_cast<int**>(value)); }
    };
    // Static, because the finaliser is registered with its address and may run after this
    // function's locals are gone.
    static paLuaClassInfo owned;
    int released = 0;
    lua_pushlightuserdata(L, &owned);
    luaCreateClassMetatable(L, "Owned", false);
    owned.release = Counter::release;
    luaSetGcMetamethod(L, luaGcInlineValue, &owned);
    lua_settop(L, 0);
    // owned instances run release when collected; others do not
    *static_cast<int**>(newOwnedInstanceUserdata(L, &owned, sizeof(int*))) = &released;
    *static_cast<int**>(newInstanceUserdata(L, &owned, sizeof(int*), 0)) = &released;
    void* aligned = newAlignedClassInstanceUserdata(L, &owned, 16, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
    *static_cast<int**>(aligned) = &released;
    lua_settop(L, 0);
    fullGc();
    // All three blocks point at `released`, so a total of 2 means one of them was collected
    // without a call to `release`.
    EXPECT_EQ(released, 2);

    // every aligned variant is aligned whatever the block's own address
    int later = 0;
    for (int i = 0; i < 8; ++i) {
        // Sizes run 0, 8, up to 56 bytes, so the blocks made after them start at varying
        // addresses.
        lua_newuserdata(L, size_t(i * 8)); // shifts later blocks
        EXPECT_EQ(reinterpret_cast<uintptr_t>(newAlignedInstanceUserdata(L, &owned, 16, 0)) % 16, 0u);
        void* storage = newAlignedOwnedInstanceUserdata(L, &owned, sizeof(int*));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(storage) % 16, 0u);
        *static_cast<int**>(storage) = &later;
    }
    lua_settop(L, 0);
    fullGc();
    // One owned instance per round, so eight releases.
    EXPECT_EQ(later, 8);
}

TEST_F(LuaClass, PointerCacheFullIsALuaError)
{
    lua_pushcfunction(L, [](lua_State* S) {
        // The elements serve only as distinct addresses, one byte apart.
        static char objects[kLuaPointerCacheSlots + 1];
        // The table keeps a strong reference to every userdata, so a collection cannot free slots
        // and the cache really fills.
        lua_createtable(S, kLuaPointerCacheSlots + 1, 0);
        // The bound is inclusive, giving one push more than there are slots. That last push raises
        // the error, so the loop never finishes.
        for (int i = 0; i <= kLuaPointerCacheSlots; ++i) {
            luaPushObjectPointer(S, &g_CTestArrayClassInfo, &objects[i]);
            lua_rawseti(S, -2, i + 1);
        }
        return 0;
    });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("Lua pointer cache is full"), std::string::npos);
}

TEST_F(LuaClass, PointerCacheFullOfGarbageRecovers)
{
    static char objects[kLuaPointerCacheSlots + 1];
    // With the collector stopped, dropped userdata stay in their slots and the cache fills with
    // garbage.
    lua_gc(L, LUA_GCSTOP, 0);
    for (int i = 0; i < kLuaPointerCacheSlots; ++i) {
        luaPushObjectPointer(L, &g_CTestArrayClassInfo, &objects[i]);
        lua_settop(L, 0);
    }
    EXPECT_EQ(luaRefSlotsInUse(), kLuaPointerCacheSlots);
    // There is no free slot left, so this push has to reclaim the garbage itself, although
    // automatic collection is off.
    luaPushObjectPointer(L, &g_CTestArrayClassInfo, &objects[kLuaPointerCacheSlots]);
    // Everything before was unreachable, so only the new userdata remains.
    EXPECT_EQ(luaRefSlotsInUse(), 1);
    // The peak is a high-water mark and does not fall when slots are freed.
    EXPECT_EQ(luaRefSlotsPeak(), kLuaPointerCacheSlots);
    EXPECT_EQ(luaToClassInstance(L, &g_CTestArrayClassInfo, -1), &objects[kLuaPointerCacheSlots]);
    lua_gc(L, LUA_GCRESTART, 0);
}

TEST_F(LuaClass, PushesAgreeWithTheCacheUnderChurn)
{
    // Many objects pushed, dropped and pushed again across collections: each
    // push gives a live userdata for exactly that object.
    static CTestBase objects[64];
    for (int round = 0; round < 50; ++round) {
        lua_createtable(L, 64, 0);
        for (int i = 0; i < 64; ++i) {
            // Leaves out every third object, a different third each round: object 0 is skipped in
            // rounds 0, 3, 6 and so on. The cache therefore sees a changing mix of held and
            // dropped objects.
            if ((i + round) % 3 == 0)
                continue;
            luaPushObjectPointer(L, &g_CTestBaseClassInfo, &objects[i]);
            ASSERT_EQ(luaToClassInstance(L, &g_CTestBaseClassInfo, -1), &objects[i]);
            lua_rawseti(L, -2, i + 1);
        }
        // Even rounds drop the table and its userdata. Odd rounds leave it on the stack, so those
        // userdata stay alive into the next round.
        if (round % 2 == 0)
            lua_settop(L, 0);
        // A single step can leave the collector partway through a cycle, so the pushes below may
        // meet entries whose userdata are about to be collected.
        lua_gc(L, LUA_GCSTEP, 1);
        for (int i = 0; i < 64; i += 5) {
            luaPushObjectPointer(L, &g_CTestBaseClassInfo, &objects[i]);
            luaPushObjectPointer(L, &g_CTestBaseClassInfo, &objects[i]);
            ASSERT_TRUE(lua_rawequal(L, -1, -2));
            // Pops just the two userdata, leaving a table kept from an odd round in place.
            lua_settop(L, -3);
        }
    }
    lua_settop(L, 0);
    fullGc();
    EXPECT_EQ(luaRefSlotsInUse(), 0);
}

// Views of value records (pointer userdata of a class whose own instances
// live inline) hold pointer-cache slots like any pushed object, and must hand
// them back when collected, however many a script makes over time.
TEST_F(LuaClass, ViewsOfValueRecordsGiveTheirCacheSlotsBack)
{
    const int slots = luaRefSlotsInUse();
    lua_pushcfunction(L, [](lua_State* S) {
        // More records than the cache holds, each viewed three times, none held.
        constexpr int kRecords = kLuaPointerCacheSlots + 7;
        static CTestVec records[kRecords];
        // Goes through all records three times. Slots that were not handed back would run out
        // during the first pass, as there are seven more records than slots.
        for (int i = 0; i < 3 * kRecords; ++i) {
            luaPushObjectPointer(S, &g_CTestVecClassInfo, &records[i % kRecords]);
            lua_settop(S, 0);
        }
        return 0;
    });
    // The error text is only read when the assertion fails; the stack is empty otherwise.
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    fullGc();
    EXPECT_EQ(luaRefSlotsInUse(), slots);
}

// A view stays one userdata while it is held (reads are raw-equal and key weak
// tables); a script that runs its finaliser kills that view and frees its slot,
// and the next push makes a new one.
TEST_F(LuaClass, ViewKeepsItsIdentityUntilCollectedOrFinalised)
{
    static CTestVec record{1, 2, 3, 0};
    const int slots = luaRefSlotsInUse();
    luaPushObjectPointer(L, &g_CTestVecClassInfo, &record);
    lua_setglobal(L, "v");
    luaPushObjectPointer(L, &g_CTestVecClassInfo, &record);
    lua_setglobal(L, "again");
    EXPECT_EQ(luaRefSlotsInUse(), slots + 1);
    // The finaliser is run twice on purpose: the second call must find a dead view and not free
    // the slot again. `again` is the same userdata as `v`, so reading it fails too.
    ok(R"lua(
        assert(rawequal(v, again) and v.y == 2)
        seen = setmetatable({}, {__mode = "k"})
        seen[v] = true
        assert(seen[again])
        local gc = getmetatable(v).__gc
        gc(v)
        gc(v)
        local fine, err = pcall(function() return again.x end)
        assert(not fine and err:find("collected or disposed", 1, true), err)
    )lua");
    // The slot came back through the finaliser alone, as the globals still refer to the userdata.
    EXPECT_EQ(luaRefSlotsInUse(), slots);
    luaPushObjectPointer(L, &g_CTestVecClassInfo, &record);
    lua_setglobal(L, "fresh");
    ok("assert(not rawequal(fresh, v) and fresh.z == 3 and fresh == fresh)");
    EXPECT_EQ(luaRefSlotsInUse(), slots + 1);
}

// Once the collector took a view, forgetting its record's block (with or
// without a current state) finds nothing left to touch.
TEST_F(LuaClass, ForgettingRecordsWhoseViewsWereCollectedTouchesNothing)
{
    static CTestVec records[2];
    const int slots = luaRefSlotsInUse();
    luaPushObjectPointer(L, &g_CTestVecClassInfo, &records[0]);
    luaPushObjectPointer(L, &g_CTestVecClassInfo, &records[1]);
    lua_settop(L, 0);
    fullGc();
    EXPECT_EQ(luaRefSlotsInUse(), slots);
    // The current state is saved and set to null so that forgetting runs without one, then put
    // back before the state is used again.
    lua_State* const current = currentLuaState;
    currentLuaState = nullptr;
    luaForgetObjectPointersIn(records, sizeof records);
    currentLuaState = current;
    EXPECT_EQ(luaRefSlotsInUse(), slots);
}

TEST_F(LuaClass, ThunksMakeTheCallerCurrentAndPutThePreviousBack)
{
    // Starts from null, so the binding itself must make the caller current, and null is the
    // previous value it must restore.
    currentLuaState = nullptr;
    ok("assert(native.test.currentStateIsCaller())");
    // A coroutine is a state of its own: current while its calls run, gone after.
    ok("local co = coroutine.create(function() assert(native.test.currentStateIsCaller()) end)\n"
       "assert(coroutine.resume(co))");
    EXPECT_EQ(currentLuaState, nullptr);
}

TEST_F(LuaClass, FailedArgumentCheckLeaksNoString)
{
    ok("assert(native.test.stringAndNumber('abc', 2) == 5)");
    const int32_t records = paStringPool::instance()->getRecordCount();
    // The text is unique so that a leftover interned copy would raise the record count. The call
    // fails on its second argument, after a valid string in the first.
    fails("native.test.stringAndNumber('a string nobody else interned', 'x')");
    EXPECT_EQ(paStringPool::instance()->getRecordCount(), records);
}

TEST_F(LuaClass, VtableRegistryHoldsAtMost128)
{
    // One entry more than the registry holds, so the loop overflows it whatever is registered
    // already. Running in the child process keeps these entries out of the other tests' registry.
    static paLuaClassInfo infos[kLuaVtableRegistryEntries + 1];
    static char tables[kLuaVtableRegistryEntries + 1];
    EXPECT_EXIT(
        {
            for (int i = 0; i <= kLuaVtableRegistryEntries; ++i)
                luaRegisterClassVtable(&tables[i], &infos[i]);
        },
        ::testing::ExitedWithCode(1), "vtable registry is full");
}
