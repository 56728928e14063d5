/*
 * Connects the game to an optional editor library through function pointers found by name. load
 * opens the library once and passes its symbol lookup to attach, which fills the pointers; the
 * other methods forward to them and fall back to doing nothing, a null window or a focus of true.
 * shutdown makes the library's last call and unloads it, after which the object behaves as if
 * nothing had been loaded.
 */
#include "game/app/developer/detail/paEditorLibrary.h"

#include "engine/core/base/paLog.h"
#include "game/app/developer/detail/paLuaApiTable.h"

namespace {

void* findInLibrary(void* context, const char* name)
{
    return static_cast<plat::SharedLibrary*>(context)->symbol(name);
}

template <class F>
F entry(paEditorLibrary::EntryLookup lookup, void* context, const char* name)
{
    return reinterpret_cast<F>(lookup(context, name));
}

} // namespace

paEditorLibrary::~paEditorLibrary()
{
    // Unloads without calling in: an owner that wanted the library told
    // shuts it down first.
    m_library.close();
}

bool paEditorLibrary::load(const char* name)
{
    // One attempt only: a later call ignores its name and returns the current state, which is
    // false after a failure or a shutdown.
    if (m_loadTried)
        return m_loaded;
    m_loadTried = true;
    if (!m_library.open(name)) {
        paLogLine("editor library \"%s\" not loaded: the program uses its own window", name ? name : "");
        return false;
    }
    return attach(&findInLibrary, &m_library);
}

bool paEditorLibrary::attach(EntryLookup lookup, void* context)
{
    // Marks the attempt as made, so a later load keeps these entry points and opens no library.
    m_loadTried = true;
    m_startup = entry<StartupFn>(lookup, context, "kulEd_Startup");
    m_createDisplay = entry<CreateDisplayFn>(lookup, context, "kulEd_CreateDisplay");
    m_initLua = entry<InitLuaFn>(lookup, context, "kulEd_InitLua");
    m_hasFocus = entry<HasFocusFn>(lookup, context, "paEd_HasFocus");
    m_luaGc = entry<LuaGcFn>(lookup, context, "kulEd_LuaGC");
    m_deinitLua = entry<DeinitLuaFn>(lookup, context, "kulEd_DeinitLua");
    m_shutdown = entry<ShutdownFn>(lookup, context, "kulEd_Shutdown");
    // Set even if some names were not found; each method therefore tests its own pointer as well.
    m_loaded = true;
    return true;
}

void paEditorLibrary::startup(const char* workingFolder)
{
    // The library's apartment-threaded COM start has no counterpart here.
    if (m_loaded && m_startup)
        m_startup(0, workingFolder ? workingFolder : "");
}

plat::win::Window* paEditorLibrary::createDisplay(const char* title, plat::win::WindowProc windowProc)
{
    return m_loaded && m_createDisplay ? m_createDisplay(title, windowProc) : nullptr;
}

void paEditorLibrary::initLua(lua_State* L, const char* scriptRoot)
{
    if (m_loaded && m_initLua)
        m_initLua(L, luaApiTableHolder(), scriptRoot ? scriptRoot : "");
}

bool paEditorLibrary::hasFocus()
{
    if (!m_loaded || !m_hasFocus)
        return true;
    return m_hasFocus() != 0;
}

void paEditorLibrary::luaGc()
{
    if (m_loaded && m_luaGc)
        m_luaGc(0);
}

void paEditorLibrary::deinitLua()
{
    if (m_loaded && m_deinitLua)
        m_deinitLua();
}

void paEditorLibrary::shutdown()
{
    if (!m_loaded)
        return;
    if (m_shutdown)
        m_shutdown();
    // The pointers lead into the library's code, so they are cleared before it is unloaded.
    m_loaded = false;
    m_startup = nullptr;
    m_createDisplay = nullptr;
    m_initLua = nullptr;
    m_hasFocus = nullptr;
    m_luaGc = nullptr;
    m_deinitLua = nullptr;
    m_shutdown = nullptr;
    m_library.close();
}
