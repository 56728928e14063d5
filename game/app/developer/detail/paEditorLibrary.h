#pragma once
// The editor library ("editor.dll", option "editor"): when it is there the
// game runs inside the editor, which provides the display window, gets the
// Lua state with a table of Lua entry points, takes part in each frame and
// is shut down with the game. When it is not there nothing is called and the
// program makes its own window.
//
// The library is found on the system's library search path (never in the
// working folder); it is loaded at most once and its entry points are looked
// up by name. An entry point it does not export is skipped.
#include "platform/sys/library.h"
#include "platform/win/message.h"

#include <cstdint>

struct lua_State;
struct paLuaApiTableHolder;

class paEditorLibrary {
public:
    static constexpr const char* kLibraryName = "editor.dll";

    // The entry points as the library exports them.
    using StartupFn = void (*)(int32_t reserved, const char* workingFolder);
    using CreateDisplayFn = plat::win::Window* (*)(const char* title, plat::win::WindowProc windowProc);
    using InitLuaFn = void (*)(lua_State* L, paLuaApiTableHolder* api, const char* scriptRoot);
    using HasFocusFn = int32_t (*)();
    using LuaGcFn = void (*)(int32_t reserved);
    using DeinitLuaFn = void (*)();
    using ShutdownFn = void (*)();

    // Finds an entry point by name, or null (a loaded library's lookup, or a
    // stand-in's).
    using EntryLookup = void* (*)(void* context, const char* name);

    paEditorLibrary() = default;
    ~paEditorLibrary();
    paEditorLibrary(const paEditorLibrary&) = delete;
    paEditorLibrary& operator=(const paEditorLibrary&) = delete;

    // Loads the library once; false when it is not there (the program then
    // runs as without it). Later calls answer whether it is loaded.
    bool load(const char* name = kLibraryName);
    // Takes the entry points from a lookup instead of a loaded library.
    bool attach(EntryLookup lookup, void* context);
    bool isLoaded() const { return m_loaded; }

    // At start-up, with the working folder.
    void startup(const char* workingFolder);
    // The library's window for the title and the program's window procedure;
    // null (the program makes its own window) without the library or when it
    // made none.
    plat::win::Window* createDisplay(const char* title, plat::win::WindowProc windowProc);
    // Once the Lua state exists: the state, the Lua entry-point table and the
    // script root.
    void initLua(lua_State* L, const char* scriptRoot);
    // Whether the editor has the focus; true without the library (the
    // program's own window decides then).
    bool hasFocus();
    // Every frame, after the sound update.
    void luaGc();
    // Before the Lua state closes.
    void deinitLua();
    // Near the end of shutdown: the library's shutdown, then it is unloaded.
    void shutdown();

private:
    bool m_loaded = false;
    bool m_loadTried = false;
    plat::SharedLibrary m_library;
    StartupFn m_startup = nullptr;
    CreateDisplayFn m_createDisplay = nullptr;
    InitLuaFn m_initLua = nullptr;
    HasFocusFn m_hasFocus = nullptr;
    LuaGcFn m_luaGc = nullptr;
    DeinitLuaFn m_deinitLua = nullptr;
    ShutdownFn m_shutdown = nullptr;
};
