// The editor library: the Lua entry-point table it is handed (its order and
// its forwarding to LuaJIT), and the calls the program makes with and
// without a library.
#include "game/app/developer/detail/paEditorLibrary.h"
#include "game/app/developer/detail/paLuaApiTable.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ORDER: the table the editor library indexes, position by position.
struct Entry {
    // Used only in the failure message; the check itself compares offsets.
    const char* name;
    size_t offset;
};
// Written out by hand, so that moving a member of paLuaApiTable makes the comparison fail. A new
// entry needs a row here, in its place, and a change to both counts of 66 below.
const Entry kEditorOrder[] = {
    {"lua_gc", offsetof(paLuaApiTable, lua_gc)},
    {"luaL_error", offsetof(paLuaApiTable, luaL_error)},
    {"luaL_where", offsetof(paLuaApiTable, luaL_where)},
    {"luaL_newstate", offsetof(paLuaApiTable, luaL_newstate)},
    {"luaL_openlibs", offsetof(paLuaApiTable, luaL_openlibs)},
    {"luaL_loadstring", offsetof(paLuaApiTable, luaL_loadstring)},
    {"luaL_loadfile", offsetof(paLuaApiTable, luaL_loadfile)},
    {"luaL_loadbuffer", offsetof(paLuaApiTable, luaL_loadbuffer)},
    {"lua_atpanic", offsetof(paLuaApiTable, lua_atpanic)},
    {"lua_pcall", offsetof(paLuaApiTable, lua_pcall)},
    {"lua_call", offsetof(paLuaApiTable, lua_call)},
    {"lua_settable", offsetof(paLuaApiTable, lua_settable)},
    {"lua_setfield", offsetof(paLuaApiTable, lua_setfield)},
    {"lua_rawset", offsetof(paLuaApiTable, lua_rawset)},
    {"lua_rawseti", offsetof(paLuaApiTable, lua_rawseti)},
    {"lua_setmetatable", offsetof(paLuaApiTable, lua_setmetatable)},
    {"lua_setfenv", offsetof(paLuaApiTable, lua_setfenv)},
    {"lua_gettop", offsetof(paLuaApiTable, lua_gettop)},
    {"lua_settop", offsetof(paLuaApiTable, lua_settop)},
    {"lua_pushvalue", offsetof(paLuaApiTable, lua_pushvalue)},
    {"lua_remove", offsetof(paLuaApiTable, lua_remove)},
    {"lua_insert", offsetof(paLuaApiTable, lua_insert)},
    {"lua_replace", offsetof(paLuaApiTable, lua_replace)},
    {"lua_checkstack", offsetof(paLuaApiTable, lua_checkstack)},
    {"lua_gettable", offsetof(paLuaApiTable, lua_gettable)},
    {"lua_getfield", offsetof(paLuaApiTable, lua_getfield)},
    {"lua_rawget", offsetof(paLuaApiTable, lua_rawget)},
    {"lua_rawgeti", offsetof(paLuaApiTable, lua_rawgeti)},
    {"lua_createtable", offsetof(paLuaApiTable, lua_createtable)},
    {"lua_newuserdata", offsetof(paLuaApiTable, lua_newuserdata)},
    {"lua_getmetatable", offsetof(paLuaApiTable, lua_getmetatable)},
    {"lua_getfenv", offsetof(paLuaApiTable, lua_getfenv)},
    {"lua_isnumber", offsetof(paLuaApiTable, lua_isnumber)},
    {"lua_isstring", offsetof(paLuaApiTable, lua_isstring)},
    {"lua_iscfunction", offsetof(paLuaApiTable, lua_iscfunction)},
    {"lua_isuserdata", offsetof(paLuaApiTable, lua_isuserdata)},
    {"lua_type", offsetof(paLuaApiTable, lua_type)},
    {"lua_typename", offsetof(paLuaApiTable, lua_typename)},
    {"lua_equal", offsetof(paLuaApiTable, lua_equal)},
    {"lua_rawequal", offsetof(paLuaApiTable, lua_rawequal)},
    {"lua_lessthan", offsetof(paLuaApiTable, lua_lessthan)},
    {"lua_tonumber", offsetof(paLuaApiTable, lua_tonumber)},
    {"lua_tointeger", offsetof(paLuaApiTable, lua_tointeger)},
    {"lua_toboolean", offsetof(paLuaApiTable, lua_toboolean)},
    {"lua_tolstring", offsetof(paLuaApiTable, lua_tolstring)},
    {"lua_objlen", offsetof(paLuaApiTable, lua_objlen)},
    {"lua_tocfunction", offsetof(paLuaApiTable, lua_tocfunction)},
    {"lua_touserdata", offsetof(paLuaApiTable, lua_touserdata)},
    {"lua_tothread", offsetof(paLuaApiTable, lua_tothread)},
    {"lua_topointer", offsetof(paLuaApiTable, lua_topointer)},
    {"lua_pushnil", offsetof(paLuaApiTable, lua_pushnil)},
    {"lua_pushnumber", offsetof(paLuaApiTable, lua_pushnumber)},
    {"lua_pushinteger", offsetof(paLuaApiTable, lua_pushinteger)},
    {"lua_pushlstring", offsetof(paLuaApiTable, lua_pushlstring)},
    {"lua_pushstring", offsetof(paLuaApiTable, lua_pushstring)},
    {"lua_pushcclosure", offsetof(paLuaApiTable, lua_pushcclosure)},
    {"lua_pushboolean", offsetof(paLuaApiTable, lua_pushboolean)},
    {"lua_pushlightuserdata", offsetof(paLuaApiTable, lua_pushlightuserdata)},
    {"lua_pushthread", offsetof(paLuaApiTable, lua_pushthread)},
    {"luaL_newmetatable", offsetof(paLuaApiTable, luaL_newmetatable)},
    {"luaL_checkudata", offsetof(paLuaApiTable, luaL_checkudata)},
    {"luaL_getmetafield", offsetof(paLuaApiTable, luaL_getmetafield)},
    {"lua_error", offsetof(paLuaApiTable, lua_error)},
    {"lua_next", offsetof(paLuaApiTable, lua_next)},
    {"luaL_ref", offsetof(paLuaApiTable, luaL_ref)},
    {"luaL_unref", offsetof(paLuaApiTable, luaL_unref)},
};

TEST(EditorLibraryApiTable, EntriesAreInTheLibrarysOrder)
{
    // The loop takes its bound from the array, so a row dropped from the end would go unnoticed
    // without this count.
    static_assert(sizeof kEditorOrder / sizeof kEditorOrder[0] == 66);
    // Each entry must sit at its index times the pointer size, which also rules out gaps. With
    // 8-byte pointers luaL_where, index 2, has to be at 16 and luaL_unref, index 65, at 520.
    for (size_t i = 0; i < sizeof kEditorOrder / sizeof kEditorOrder[0]; ++i)
        EXPECT_EQ(kEditorOrder[i].offset, i * sizeof(void*)) << kEditorOrder[i].name << " is not entry " << i;
}

TEST(EditorLibraryApiTable, HolderIsSetOnFirstUseAndEveryEntryForwards)
{
    paLuaApiTableHolder* holder = luaApiTableHolder();
    ASSERT_NE(holder->table, nullptr);
    EXPECT_EQ(holder->isSet, 1u);
    // Later calls must give the same holder and the same table, since the editor library is handed
    // the holder's address and may go on using it.
    EXPECT_EQ(luaApiTableHolder(), holder);
    EXPECT_EQ(luaApiTableHolder()->table, holder->table);
    // The holder's first word is the table.
    EXPECT_EQ(*reinterpret_cast<const void* const*>(holder), holder->table);
    const paLuaApiTable& t = *holder->table;
    // Reads the struct as a plain array of pointers, which works because its entries are function
    // pointers of pointer size, as the offset test confirms.
    const void* const* words = reinterpret_cast<const void* const*>(&t);
    // A C++ aggregate initializer that is too short leaves the remaining members null without a
    // compile error; this loop would find them.
    for (int i = 0; i < 66; ++i)
        EXPECT_NE(words[i], nullptr) << "entry " << i;
    // The order test ties each member to a position, and these lines tie the member to a LuaJIT
    // function by address, so a wrapper would fail here. luaL_error has no line of its own: beyond
    // the null check it is tested by its behaviour in the next test.
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_gc), reinterpret_cast<void*>(&::lua_gc));
    EXPECT_EQ(reinterpret_cast<void*>(t.luaL_where), reinterpret_cast<void*>(&::luaL_where));
    EXPECT_EQ(reinterpret_cast<void*>(t.luaL_newstate), reinterpret_cast<void*>(&::luaL_newstate));
    EXPECT_EQ(reinterpret_cast<void*>(t.luaL_openlibs), reinterpret_cast<void*>(&::luaL_openlibs));
    EXPECT_EQ(reinterpret_cast<void*>(t.luaL_loadstring), reinterpret_cast<void*>(&::luaL_loadstring));
    EXPECT_EQ(reinterpret_cast<void*>(t.luaL_loadfile), reinterpret_cast<void*>(&::luaL_loadfile));
    EXPECT_EQ(reinterpret_cast<void*>(t.luaL_loadbuffer), reinterpret_cast<void*>(&::luaL_loadbuffer));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_atpanic), reinterpret_cast<void*>(&::lua_atpanic));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_pcall), reinterpret_cast<void*>(&::lua_pcall));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_call), reinterpret_cast<void*>(&::lua_call));
    // lua_settable, lua_rawset, lua_gettable and lua_rawget share one signature. The compiler
    // would accept them swapped in the table, and only the address comparison tells them apart.
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_settable), reinterpret_cast<void*>(&::lua_settable));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_setfield), reinterpret_cast<void*>(&::lua_setfield));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_rawset), reinterpret_cast<void*>(&::lua_rawset));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_rawseti), reinterpret_cast<void*>(&::lua_rawseti));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_setmetatable), reinterpret_cast<void*>(&::lua_setmetatable));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_setfenv), reinterpret_cast<void*>(&::lua_setfenv));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_gettop), reinterpret_cast<void*>(&::lua_gettop));
    // lua_pop is a macro over lua_settop in this Lua API, which is why it needs no entry.
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_settop), reinterpret_cast<void*>(&::lua_settop));
    // The stack movers from here to lua_replace take the same arguments and return nothing, so a
    // mix-up among them would also compile.
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_pushvalue), reinterpret_cast<void*>(&::lua_pushvalue));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_remove), reinterpret_cast<void*>(&::lua_remove));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_insert), reinterpret_cast<void*>(&::lua_insert));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_replace), reinterpret_cast<void*>(&::lua_replace));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_checkstack), reinterpret_cast<void*>(&::lua_checkstack));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_gettable), reinterpret_cast<void*>(&::lua_gettable));
    // lua_getglobal and luaL_getmetatable are macros over lua_getfield and reach the table through
    // this entry.
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_getfield), reinterpret_cast<void*>(&::lua_getfield));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_rawget), reinterpret_cast<void*>(&::lua_rawget));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_rawgeti), reinterpret_cast<void*>(&::lua_rawgeti));
    // lua_newtable is a macro over lua_createtable with both size hints at zero.
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_createtable), reinterpret_cast<void*>(&::lua_createtable));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_newuserdata), reinterpret_cast<void*>(&::lua_newuserdata));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_getmetatable), reinterpret_cast<void*>(&::lua_getmetatable));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_getfenv), reinterpret_cast<void*>(&::lua_getfenv));
    // The type tests share a signature too, and a swap would still return plausible 0 or 1
    // answers.
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_isnumber), reinterpret_cast<void*>(&::lua_isnumber));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_isstring), reinterpret_cast<void*>(&::lua_isstring));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_iscfunction), reinterpret_cast<void*>(&::lua_iscfunction));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_isuserdata), reinterpret_cast<void*>(&::lua_isuserdata));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_type), reinterpret_cast<void*>(&::lua_type));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_typename), reinterpret_cast<void*>(&::lua_typename));
    // The three comparisons differ only in meaning: lua_equal may run an __eq metamethod,
    // lua_rawequal does not, and lua_lessthan orders its operands.
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_equal), reinterpret_cast<void*>(&::lua_equal));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_rawequal), reinterpret_cast<void*>(&::lua_rawequal));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_lessthan), reinterpret_cast<void*>(&::lua_lessthan));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_tonumber), reinterpret_cast<void*>(&::lua_tonumber));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_tointeger), reinterpret_cast<void*>(&::lua_tointeger));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_toboolean), reinterpret_cast<void*>(&::lua_toboolean));
    // lua_tostring is a macro over lua_tolstring with a null length.
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_tolstring), reinterpret_cast<void*>(&::lua_tolstring));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_objlen), reinterpret_cast<void*>(&::lua_objlen));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_tocfunction), reinterpret_cast<void*>(&::lua_tocfunction));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_touserdata), reinterpret_cast<void*>(&::lua_touserdata));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_tothread), reinterpret_cast<void*>(&::lua_tothread));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_topointer), reinterpret_cast<void*>(&::lua_topointer));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_pushnil), reinterpret_cast<void*>(&::lua_pushnil));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_pushnumber), reinterpret_cast<void*>(&::lua_pushnumber));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_pushinteger), reinterpret_cast<void*>(&::lua_pushinteger));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_pushlstring), reinterpret_cast<void*>(&::lua_pushlstring));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_pushstring), reinterpret_cast<void*>(&::lua_pushstring));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_pushcclosure), reinterpret_cast<void*>(&::lua_pushcclosure));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_pushboolean), reinterpret_cast<void*>(&::lua_pushboolean));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_pushlightuserdata), reinterpret_cast<void*>(&::lua_pushlightuserdata));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_pushthread), reinterpret_cast<void*>(&::lua_pushthread));
    EXPECT_EQ(reinterpret_cast<void*>(t.luaL_newmetatable), reinterpret_cast<void*>(&::luaL_newmetatable));
    EXPECT_EQ(reinterpret_cast<void*>(t.luaL_checkudata), reinterpret_cast<void*>(&::luaL_checkudata));
    EXPECT_EQ(reinterpret_cast<void*>(t.luaL_getmetafield), reinterpret_cast<void*>(&::luaL_getmetafield));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_error), reinterpret_cast<void*>(&::lua_error));
    EXPECT_EQ(reinterpret_cast<void*>(t.lua_next), reinterpret_cast<void*>(&::lua_next));
    EXPECT_EQ(reinterpret_cast<void*>(t.luaL_ref), reinterpret_cast<void*>(&::luaL_ref));
    EXPECT_EQ(reinterpret_cast<void*>(t.luaL_unref), reinterpret_cast<void*>(&::luaL_unref));
}

TEST(EditorLibraryApiTable, DrivesAStateThroughTheTable)
{
    const paLuaApiTable& t = *luaApiTableHolder()->table;
    // Apart from lua_close, the calls on this state go through the table, the way a library that
    // does not link Lua itself would make them.
    lua_State* L = t.luaL_newstate();
    ASSERT_NE(L, nullptr);
    t.luaL_openlibs(L);
    // The sizes are hints: no array slots and one hash slot, for "answer".
    t.lua_createtable(L, 0, 1);
    t.lua_pushnumber(L, 42.5);
    // The number is on top at -1, so the table is at -2. Setting the field pops the number and
    // leaves the table on top for the next call.
    t.lua_setfield(L, -2, "answer");
    // LUA_GLOBALSINDEX is the pseudo-index of the globals table in Lua 5.1 and LuaJIT. This call
    // pops the record, so the stack is empty again.
    t.lua_setfield(L, LUA_GLOBALSINDEX, "record");
    ASSERT_EQ(t.luaL_loadstring(L, "return record.answer * 2"), 0);
    // The call takes the chunk off the stack and leaves its one result, 42.5 * 2 = 85, which a
    // double holds exactly.
    ASSERT_EQ(t.lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(t.lua_tonumber(L, -1), 85.0);
    // Clears the result, so that the count of 1 checked further down covers the error message
    // alone.
    t.lua_settop(L, 0);

    // The error entry passes the message as text, format characters included.
    t.lua_pushcclosure(L, [](lua_State* S) { return luaApiTableHolder()->table->luaL_error(S, "100%d %s"); }, 0);
    // The function has no capture, as a lua_CFunction requires, and so fetches the table again.
    // Its message has %d and %s but no arguments for them; treating it as a format would read
    // arguments that were never passed.
    EXPECT_NE(t.lua_pcall(L, 0, 0, 0), 0);
    size_t length = 0;
    const char* message = t.lua_tolstring(L, -1, &length);
    // Fatal, because building a std::string from a null pointer is undefined.
    ASSERT_NE(message, nullptr);
    // No position comes before the text: the error is raised in a C function, which has no current
    // line to report.
    EXPECT_EQ(std::string(message, length), "100%d %s");
    // A failed protected call removes the function and leaves just the error value.
    EXPECT_EQ(t.lua_gettop(L), 1);
    // Called directly because the table has no lua_close entry. The program that owns the state
    // closes it, not the library.
    lua_close(L);
}

// A stand-in editor library: its entry points record their calls.
struct FakeEditor {
    // The entry points are plain functions without a context argument, so what they record has to
    // be static. It therefore outlives a test, and the fixture resets it before each one. One
    // shared log keeps the order of calls across different entry points.
    static std::vector<std::string> calls;
    // What createDisplay returns; null plays a library that cannot make a window.
    static plat::win::Window* display;
    static int32_t focus;
    static paLuaApiTableHolder* api;
    static lua_State* state;

    static void startup(int32_t reserved, const char* folder)
    {
        calls.push_back("startup " + std::to_string(reserved) + " " + folder);
    }
    // The window procedure is accepted but not recorded, so the tests say nothing about which one
    // arrives.
    static plat::win::Window* createDisplay(const char* title, plat::win::WindowProc)
    {
        calls.push_back(std::string("createDisplay ") + title);
        return display;
    }
    // The two pointers are kept aside for identity checks, since addresses change from run to run
    // and cannot go into the expected text.
    static void initLua(lua_State* L, paLuaApiTableHolder* holder, const char* root)
    {
        state = L;
        api = holder;
        calls.push_back(std::string("initLua ") + root);
    }
    static int32_t hasFocus()
    {
        calls.push_back("hasFocus");
        return focus;
    }
    static void luaGc(int32_t reserved) { calls.push_back("luaGC " + std::to_string(reserved)); }
    static void deinitLua() { calls.push_back("deinitLua"); }
    static void shutdown() { calls.push_back("shutdown"); }

    // Every entry point, or all but the one named in `missing`.
    static void* lookup(void* missing, const char* name)
    {
        // Logged before the name is examined, so a lookup that finds nothing is recorded as well.
        calls.push_back(std::string("lookup ") + name);
        // `missing` is the context pointer given to attach, here either null or a C string with
        // one entry-point name.
        if (missing && strcmp(static_cast<const char*>(missing), name) == 0)
            return nullptr;
        // The casts to void* drop the signatures, as a system symbol lookup does. The compiler
        // cannot notice a mismatch with the types the caller casts back to, so a changed entry
        // point has to be changed on both sides.
        const struct {
            const char* name;
            void* address;
        } entries[] = {
            {"kulEd_Startup", reinterpret_cast<void*>(&startup)},
            {"kulEd_CreateDisplay", reinterpret_cast<void*>(&createDisplay)},
            {"kulEd_InitLua", reinterpret_cast<void*>(&initLua)},
            {"paEd_HasFocus", reinterpret_cast<void*>(&hasFocus)},
            {"kulEd_LuaGC", reinterpret_cast<void*>(&luaGc)},
            {"kulEd_DeinitLua", reinterpret_cast<void*>(&deinitLua)},
            {"kulEd_Shutdown", reinterpret_cast<void*>(&shutdown)},
        };
        for (const auto& entry : entries)
            if (strcmp(entry.name, name) == 0)
                return entry.address;
        // An unknown name gives the same null as an entry left out on purpose.
        return nullptr;
    }
};
std::vector<std::string> FakeEditor::calls;
plat::win::Window* FakeEditor::display = nullptr;
int32_t FakeEditor::focus = 1;
paLuaApiTableHolder* FakeEditor::api = nullptr;
lua_State* FakeEditor::state = nullptr;

// Needed only for its address; the fake library does not call it.
intptr_t programWindowProc(plat::win::Window*, plat::win::MessageKind, uintptr_t, intptr_t)
{
    return 0;
}

class EditorLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Puts back the starting values, including focus 1 and a null display, which tests below
        // rely on without setting them.
        FakeEditor::calls.clear();
        FakeEditor::display = nullptr;
        FakeEditor::focus = 1;
        FakeEditor::api = nullptr;
        FakeEditor::state = nullptr;
    }
};

TEST_F(EditorLibrary, WithoutTheLibraryNothingIsCalled)
{
    paEditorLibrary editor;
    EXPECT_FALSE(editor.load("no-such-editor-library.so"));
    EXPECT_FALSE(editor.isLoaded());
    // Loaded at most once: a second try does not look again.
    EXPECT_FALSE(editor.load());
    editor.startup("/work");
    // Null tells the caller that there is no editor window.
    EXPECT_EQ(editor.createDisplay("Tervalon", &programWindowProc), nullptr);
    editor.initLua(nullptr, "scripts");
    // Without a library the answer is true, so code that asks for focus behaves as if the program
    // had it.
    EXPECT_TRUE(editor.hasFocus());
    editor.luaGc();
    editor.deinitLua();
    editor.shutdown();
    EXPECT_TRUE(FakeEditor::calls.empty());
}

TEST_F(EditorLibrary, CallsTheEntryPointsWithTheirArguments)
{
    paEditorLibrary editor;
    // The entry points are all looked up here, in the order of the first seven expected records,
    // and not at their first use.
    ASSERT_TRUE(editor.attach(&FakeEditor::lookup, nullptr));
    EXPECT_TRUE(editor.isLoaded());
    // A made-up address that is only compared and must not be dereferenced.
    plat::win::Window* const window = reinterpret_cast<plat::win::Window*>(0x1000);
    FakeEditor::display = window;
    lua_State* L = luaL_newstate();
    editor.startup("/games/tervalon");
    EXPECT_EQ(editor.createDisplay("Tervalon", &programWindowProc), window);
    editor.initLua(L, "korvane/script-game");
    // Changing the value between two calls shows that the library is asked each time: the second
    // answer differs, and the log holds "hasFocus" twice.
    FakeEditor::focus = 0;
    EXPECT_FALSE(editor.hasFocus());
    FakeEditor::focus = 1;
    EXPECT_TRUE(editor.hasFocus());
    editor.luaGc();
    editor.deinitLua();
    editor.shutdown();
    // Shutdown also unloads, which is why the luaGc after it must leave no record and "shutdown"
    // stays last.
    EXPECT_FALSE(editor.isLoaded());
    editor.luaGc(); // unloaded: no more calls
    // Comparing the whole list catches a wrong order and extra calls as well as missing ones. The
    // zeros in "startup 0" and "luaGC 0" are the values passed for the reserved arguments.
    const std::vector<std::string> expected = {
        "lookup kulEd_Startup", "lookup kulEd_CreateDisplay", "lookup kulEd_InitLua", "lookup paEd_HasFocus",
        "lookup kulEd_LuaGC", "lookup kulEd_DeinitLua", "lookup kulEd_Shutdown",
        "startup 0 /games/tervalon", "createDisplay Tervalon", "initLua korvane/script-game",
        "hasFocus", "hasFocus", "luaGC 0", "deinitLua", "shutdown"};
    EXPECT_EQ(FakeEditor::calls, expected);
    EXPECT_EQ(FakeEditor::state, L);
    // The library receives the holder rather than the table, and it is the same holder that
    // luaApiTableHolder() gives everyone else.
    EXPECT_EQ(FakeEditor::api, luaApiTableHolder());
    // The state is still open after deinitLua and shutdown, so closing it remains the caller's
    // task.
    lua_close(L);
}

TEST_F(EditorLibrary, ADisplayTheLibraryCannotMakeFallsBack)
{
    paEditorLibrary editor;
    ASSERT_TRUE(editor.attach(&FakeEditor::lookup, nullptr));
    // `display` is null from SetUp. The caller sees the same null as with no library loaded, so
    // one check covers both situations.
    EXPECT_EQ(editor.createDisplay("Tervalon", &programWindowProc), nullptr);
    editor.shutdown();
}

TEST_F(EditorLibrary, AMissingEntryPointIsSkipped)
{
    paEditorLibrary editor;
    // A writable array, because the context parameter is a non-const void* and a string literal
    // does not convert to it.
    char missing[] = "paEd_HasFocus";
    // One absent entry point does not make attach fail; the others stay usable.
    ASSERT_TRUE(editor.attach(&FakeEditor::lookup, missing));
    // Drops the lookup records, leaving only the calls made from here on.
    FakeEditor::calls.clear();
    // The fake's focus is 1 too, so the answer alone proves little; that "hasFocus" is absent from
    // the list below shows it is the default.
    EXPECT_TRUE(editor.hasFocus());
    editor.luaGc();
    editor.shutdown();
    const std::vector<std::string> expected = {"luaGC 0", "shutdown"};
    EXPECT_EQ(FakeEditor::calls, expected);
}

} // namespace
