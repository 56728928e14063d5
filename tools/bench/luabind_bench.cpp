// The bridge's hot paths against hand-written lua_CFunctions doing the same
// work: a bound method call, a property get and set, pushing an existing
// object, creating an object from Lua and collecting it; and Lua code on the
// engine's heap against LuaJIT's own allocator. Each Lua benchmark runs a loop of kCalls operations per iteration;
// times are per iteration (divide by kCalls for one call).
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <string>

namespace {
constexpr int kCalls = 1000;

class CBench {
public:
    virtual ~CBench() = default;
    int add(int a) { return m_value += a; }
    int getValue() const { return m_value; }
    void setValue(int v) { m_value = v; }
    int m_value = 0;
};

class CBenchDerived : public CBench {};
}

PA_LUA_CLASS(CBench, g_CBenchClassInfo);
PA_LUA_CLASS(CBenchDerived, g_CBenchDerivedClassInfo);
paLuaClassInfo g_CBenchClassInfo;
paLuaClassInfo g_CBenchDerivedClassInfo;

namespace {
CBench s_object;
CBenchDerived s_derived;
int s_objectRef = LUA_NOREF;

CBench* getObject() { return &s_object; }

// ---- Hand-written equivalents ----------------------------------------------------

CBench* handSelf(lua_State* L)
{
    void* const* words = static_cast<void* const*>(lua_touserdata(L, 1));
    if (!words || lua_type(L, 1) != LUA_TUSERDATA || words[1] != &g_CBenchClassInfo || !words[0])
        luaL_typerror(L, 1, "CBench");
    return static_cast<CBench*>(words[0]);
}

int handAdd(lua_State* L)
{
    CBench* self = handSelf(L);
    const int a = int(luaL_checkinteger(L, 2));
    lua_pushinteger(L, self->add(a));
    return 1;
}

// __index / __newindex of the hand-written class: methods first, then "value".
int handIndex(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1))
        return 1;
    const char* key = lua_tostring(L, 2);
    if (key && strcmp(key, "value") == 0) {
        lua_pushinteger(L, handSelf(L)->getValue());
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int handNewIndex(lua_State* L)
{
    const char* key = lua_tostring(L, 2);
    if (key && strcmp(key, "value") == 0) {
        CBench* self = handSelf(L);
        self->setValue(int(luaL_checkinteger(L, 3)));
        return 0;
    }
    return luaL_error(L, "attempt to set %s, which isn't a property", key ? key : "?");
}

// The same, table-driven as a hand-written binding of many properties
// would be: name -> C function (light userdata) in an upvalue table.
int handGetValue(lua_State* L)
{
    lua_pushinteger(L, handSelf(L)->getValue());
    return 1;
}

int handSetValue(lua_State* L)
{
    CBench* self = handSelf(L);
    self->setValue(int(luaL_checkinteger(L, 3)));
    return 0;
}

int handTableIndex(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1))
        return 1;
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_CFunction getter = reinterpret_cast<lua_CFunction>(lua_touserdata(L, -1)))
        return getter(L);
    lua_pushnil(L);
    return 1;
}

int handTableNewIndex(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_CFunction setter = reinterpret_cast<lua_CFunction>(lua_touserdata(L, -1)))
        return setter(L);
    return luaL_error(L, "attempt to set %s, which isn't a property", lua_tostring(L, 2));
}

int handGetObject(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, s_objectRef);
    return 1;
}

// Identity-keeping push by hand: a weak table from the object's address to its userdata.
int s_weakRef = LUA_NOREF;
int handGetObjectWeak(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, s_weakRef);
    lua_pushlightuserdata(L, &s_object);
    lua_rawget(L, -2);
    return 1;
}

// A userdata of the bridge's layout for the object (its address, then its
// class), without a metatable: the hand-written classes give it theirs.
void pushHandUserdata(lua_State* L)
{
    void** words = static_cast<void**>(lua_newuserdata(L, 2 * sizeof(void*)));
    words[0] = &s_object;
    words[1] = &g_CBenchClassInfo;
}

// A class of its own made and collected by hand: the bridge's inline layout
// (the object's address, then its class, then the object), the class's
// metatable as the constructor's upvalue, a finaliser that destroys it.
int handNew(lua_State* L)
{
    void** words = static_cast<void**>(lua_newuserdata(L, 2 * sizeof(void*) + sizeof(CBench)));
    words[0] = ::new (words + 2) CBench();
    words[1] = &g_CBenchClassInfo;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, -2);
    return 1;
}

int handCollect(lua_State* L)
{
    void** words = static_cast<void**>(lua_touserdata(L, 1));
    if (words && lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= 2 * sizeof(void*) && words[0]) {
        static_cast<CBench*>(words[0])->~CBench();
        words[0] = nullptr;
    }
    return 0;
}

struct Bench {
    lua_State* L;
    int chunk;

    explicit Bench(const char* body)
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        luaCreateBridgeRegistries(L);
        currentLuaState = L;
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "native");
        {
            paLuaTableScope scope(L);
            luaBeginClass<CBench>(scope, "CBench")
                .method("add", &CBench::add)
                .rawFunction("addHand", handAdd)
                .property("value", &CBench::getValue, &CBench::setValue)
                .function("getObject", &getObject)
                .rawFunction("getObjectHand", handGetObject)
                .rawFunction("getObjectHandWeak", handGetObjectWeak)
                .ownedConstructor<>()
                .registerVtable();
            luaBeginClass<CBenchDerived, CBench>(scope, "CBenchDerived").registerVtable();
        }
        // The hand-written class: the same userdata layout, its own metatable.
        luaPushObjectPointer(L, &g_CBenchClassInfo, &s_object);
        lua_setglobal(L, "o");
        luaPushObjectPointer(L, &g_CBenchDerivedClassInfo, &s_derived);
        lua_setglobal(L, "d");
        pushHandUserdata(L);
        lua_createtable(L, 0, 2);
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, handAdd);
        lua_setfield(L, -2, "add");
        lua_pushcclosure(L, handIndex, 1);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, handNewIndex);
        lua_setfield(L, -2, "__newindex");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "h");
        // The table-driven hand-written class.
        pushHandUserdata(L);
        lua_createtable(L, 0, 2);
        lua_createtable(L, 0, 1); // methods
        lua_pushcfunction(L, handAdd);
        lua_setfield(L, -2, "add");
        lua_createtable(L, 0, 1); // getters
        lua_pushlightuserdata(L, reinterpret_cast<void*>(handGetValue));
        lua_setfield(L, -2, "value");
        lua_pushcclosure(L, handTableIndex, 2);
        lua_setfield(L, -2, "__index");
        lua_createtable(L, 0, 1); // setters
        lua_pushlightuserdata(L, reinterpret_cast<void*>(handSetValue));
        lua_setfield(L, -2, "value");
        lua_pushcclosure(L, handTableNewIndex, 1);
        lua_setfield(L, -2, "__newindex");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "ht");
        luaPushObjectPointer(L, &g_CBenchClassInfo, &s_object);
        s_objectRef = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_createtable(L, 0, 1);
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushlightuserdata(L, &s_object);
        lua_rawgeti(L, LUA_REGISTRYINDEX, s_objectRef);
        lua_rawset(L, -3);
        s_weakRef = luaL_ref(L, LUA_REGISTRYINDEX);
        // The hand-made class: HC() makes one.
        lua_createtable(L, 0, 0);
        lua_createtable(L, 0, 1);
        lua_createtable(L, 0, 1); // the instances' metatable
        lua_pushcfunction(L, handCollect);
        lua_setfield(L, -2, "__gc");
        lua_pushcclosure(L, handNew, 1);
        lua_setfield(L, -2, "__call");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "HC");

        const std::string code = "local o, h, ht, d, native, HC = o, h, ht, d, native, HC\nlocal CB = native.CBench\nreturn function()\nfor i = 1, " +
                                 std::to_string(kCalls) + " do\n" + body + "\nend\nend";
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            fprintf(stderr, "%s\n", lua_tostring(L, -1));
            abort();
        }
        chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~Bench()
    {
        lua_close(L);
        currentLuaState = nullptr;
    }
    void run(benchmark::State& state)
    {
        for (auto _ : state) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
            if (lua_pcall(L, 0, 0, 0) != 0) {
                state.SkipWithError(lua_tostring(L, -1));
                return;
            }
        }
        state.SetItemsProcessed(state.iterations() * kCalls);
    }
};

void luaScript(benchmark::State& state, const char* body)
{
    Bench bench(body);
    bench.run(state);
}
}

BENCHMARK_CAPTURE(luaScript, MethodCall_Bridge, "o:add(1)");
BENCHMARK_CAPTURE(luaScript, MethodCall_Hand, "o:addHand(1)");
BENCHMARK_CAPTURE(luaScript, MethodCall_HandOwnClass, "h:add(1)");
BENCHMARK_CAPTURE(luaScript, InheritedMethodCall_Bridge, "d:add(1)");
BENCHMARK_CAPTURE(luaScript, PropertyGet_Bridge, "local v = o.value");
BENCHMARK_CAPTURE(luaScript, PropertyGet_Hand, "local v = h.value");
BENCHMARK_CAPTURE(luaScript, PropertyGet_HandTable, "local v = ht.value");
BENCHMARK_CAPTURE(luaScript, PropertySet_Bridge, "o.value = i");
BENCHMARK_CAPTURE(luaScript, PropertySet_Hand, "h.value = i");
BENCHMARK_CAPTURE(luaScript, PropertySet_HandTable, "ht.value = i");
BENCHMARK_CAPTURE(luaScript, PushExisting_Bridge, "local p = native.CBench.getObject()");
BENCHMARK_CAPTURE(luaScript, PushExisting_Hand, "local p = native.CBench.getObjectHand()");
BENCHMARK_CAPTURE(luaScript, PushExisting_HandWeakTable, "local p = native.CBench.getObjectHandWeak()");
BENCHMARK_CAPTURE(luaScript, CreateCollect_Bridge, "local x = CB()");
BENCHMARK_CAPTURE(luaScript, CreateCollect_Hand, "local x = HC()");

namespace {
// Table- and string-heavy Lua code on a state of its own: `engine` allocates
// from the engine's global heap as the script host does, else LuaJIT's own
// allocator serves it.
constexpr const char* kHeapChurn = "local rows = {}\n"
                                   "for i = 1, 200 do\n"
                                   "    local row = {id = i, name = 'row' .. i, tags = {i, i + 1, 'x' .. i}}\n"
                                   "    rows[#rows + 1] = row\n"
                                   "    if i % 3 == 0 then rows[#rows - 1] = nil end\n"
                                   "end\n"
                                   "local parts = {}\n"
                                   "for _, row in pairs(rows) do parts[#parts + 1] = row.name .. ':' .. #row.tags end\n"
                                   "return table.concat(parts, ',')";

void luaHeap(benchmark::State& state, bool engine)
{
    lua_State* L = engine ? lua_newstate(luaAllocate, paGetGlobalHeap()) : luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, kHeapChurn) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_settop(L, 0);
    }
    lua_close(L);
}
} // namespace

BENCHMARK_CAPTURE(luaHeap, EngineHeap, true)->Name("LuaHeap_Engine");
BENCHMARK_CAPTURE(luaHeap, LuaJit, false)->Name("LuaHeap_LuaJit");

namespace {

// Pushing from native code, without a Lua call around it: kCalls pushes of
// the same object by `push`, each popped again.
template <void (*push)(lua_State*)>
void nativePush(benchmark::State& state)
{
    Bench bench("");
    lua_State* L = bench.L;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            push(L);
            lua_settop(L, -2);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void pushBridge(lua_State* L) { luaPushObjectPointer(L, &g_CBenchClassInfo, &s_object); }
void pushHand(lua_State* L) { lua_rawgeti(L, LUA_REGISTRYINDEX, s_objectRef); }
void pushHandWeakTable(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, s_weakRef);
    lua_pushlightuserdata(L, &s_object);
    lua_rawget(L, -2);
    lua_replace(L, -2);
}

} // namespace

BENCHMARK(nativePush<pushBridge>)->Name("NativePushExisting_Bridge");
BENCHMARK(nativePush<pushHand>)->Name("NativePushExisting_Hand");
BENCHMARK(nativePush<pushHandWeakTable>)->Name("NativePushExisting_HandWeakTable");

#if defined(TV_PEER_BENCH)
// Built into the peer program too (peer_main.cpp): the same loops as rows of
// the bridge ("project") beside the hand-written peers ("hand": a class of
// its own or a method in a registry table; "handtable": table-driven).
#include "tools/bench/peer_bench.h"

BENCHMARK_CAPTURE(luaScript, project, "o:add(1)")->Name("lua_method_call/project");
BENCHMARK_CAPTURE(luaScript, hand, "h:add(1)")->Name("lua_method_call/hand");
BENCHMARK_CAPTURE(luaScript, project, "local v = o.value")->Name("lua_property_get/project");
BENCHMARK_CAPTURE(luaScript, hand, "local v = h.value")->Name("lua_property_get/hand");
BENCHMARK_CAPTURE(luaScript, handtable, "local v = ht.value")->Name("lua_property_get/handtable");
BENCHMARK_CAPTURE(luaScript, project, "o.value = i")->Name("lua_property_set/project");
BENCHMARK_CAPTURE(luaScript, hand, "h.value = i")->Name("lua_property_set/hand");
BENCHMARK_CAPTURE(luaScript, handtable, "ht.value = i")->Name("lua_property_set/handtable");
BENCHMARK_CAPTURE(luaScript, project, "local p = native.CBench.getObject()")->Name("lua_push_existing/project");
BENCHMARK_CAPTURE(luaScript, hand, "local p = native.CBench.getObjectHand()")->Name("lua_push_existing/hand");
BENCHMARK_CAPTURE(luaScript, project, "local x = CB()")->Name("lua_create_collect/project");
BENCHMARK_CAPTURE(luaScript, hand, "local x = HC()")->Name("lua_create_collect/hand");
BENCHMARK_CAPTURE(luaHeap, project, true)->Name("lua_heap/project");
BENCHMARK_CAPTURE(luaHeap, luajit, false)->Name("lua_heap/luajit");
PEER_AIM("lua_method_call", "hand", 1.1);
PEER_AIM("lua_property_get", "hand", 1.2);
PEER_AIM("lua_property_get", "handtable", 1.2);
PEER_AIM("lua_property_set", "hand", 1.3);
PEER_AIM("lua_property_set", "handtable", 1.3);
PEER_AIM("lua_push_existing", "hand", 1.5);
PEER_AIM("lua_create_collect", "hand", 1.3);
PEER_AIM("lua_heap", "luajit", 1.1);
#else
BENCHMARK_MAIN();
#endif
