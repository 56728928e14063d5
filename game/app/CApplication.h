#pragma once
// The application object: owns every service of the running game. The entry
// point drives it through init, tick, onInputDevicesChanged, requestExit and
// shutdown.
//
// For now it owns only the window and counts frames; the services arrive as
// the subsystems that provide them are built.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaHost.h"
#include "engine/luabind/paLuaTable.h"
#include "game/app/CLuaKeyboard.h"

#include <cstdint>

class CMarshallingRegistrar;
class paCommandLine;
class paHeap;
class paKeyEventBuffer;
class paScriptSources;
struct paScriptFileSystems;
class paWindow;
struct CSystemEventManager;

// The worker-thread count recorded at start-up: the processors less one, twice.
struct paWorkerCounts {
    int32_t count;
    int32_t poolWorkers;
};

class CApplication : public paLuaErrorListener {
public:
    CApplication();
    virtual ~CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    bool init(paCommandLine* options, const paWorkerCounts* workers, CSystemEventManager* events);
    // One pass of the main loop; false once the application has finished exiting.
    virtual bool tick(paKeyEventBuffer* keys);
    virtual void onInputDevicesChanged();
    virtual void requestExit();
    // Tears everything down in order; the result is the process exit code.
    int32_t shutdown();

    paWindow* getWindow() const { return m_window; }
    bool isExiting() const { return m_exiting; }
    int64_t getFrameCount() const { return m_frameCount; }
    paKeyEventBuffer* getKeyEvents() const { return m_keyEvents; }
    // The scripts' keyboard; it reads the key events of the current pass.
    CLuaKeyboard* getKeyboard() { return &m_keyboard; }

private:
    paCommandLine* m_options = nullptr;
    CSystemEventManager* m_events = nullptr;
    paWindow* m_window = nullptr;
    paKeyEventBuffer* m_keyEvents = nullptr;
    CLuaKeyboard m_keyboard;
    paWorkerCounts m_workers{0, 0};
    int64_t m_frameCount = 0;
    bool m_exiting = false;

    // ---- Fatal handlers, message boxes, the script host, the bootstrap and the registration modules ----
public:
    // The Lua host's error listener. onFatalError ends the process: with exit
    // code 1 in the fatal error mode, otherwise through abort.
    void onFatalError() override;
    void reportError(const char* message) override;
    // An "Error" box with Yes/No; true for Yes.
    bool askYesNo(const char* text) override;
    // The memory system's out-of-memory callback: the program stops.
    [[noreturn]] void onOutOfMemory(paHeap* heap, int32_t size);
    // The renderer's memory-dump request: nothing to dump.
    void onMemoryDumpRequest();

    // Mounts the script packages, creates the Lua host over `luaHeap` with
    // this application as its error listener (logging the lines of the
    // thread `logThreadId`) and the bound-type registry. Sets "basedir" to
    // "korvane" when absent. Null when the state cannot be created.
    paLuaHost* createScriptHost(paCommandLine* options, uint32_t storageFlags, paHeap* luaHeap,
                                const paScriptFileSystems& fileSystems, uint32_t logThreadId);
    // Publishes `native` (the registration root's natives and classes, with
    // quitGame, getVersion and exitRequested) and runs the foundation modules.
    // Returns a new reference to the import module's table, which the caller
    // releases (none when the host has no state).
    paLuaRef bootstrapLua(paLuaHost* host, const paCommandLine* options);
    // Requires the script registration modules in their fixed order, then
    // hands `registrar` to their postRegistrationCallback; the tools module
    // only with `editor`. Stops as soon as the application is exiting.
    void runRegistrationModules(paLuaHost* host, CMarshallingRegistrar* registrar, bool editor);
    // Releases the Lua tables kept since the bootstrap; before the state closes.
    void releaseScriptReferences();
    // Releases the kept tables, closes and destroys the host, then the sources.
    void destroyScriptHost();

    paLuaHost* getScriptHost() const { return m_scriptHost; }
    paScriptSources* getScriptSources() const { return m_scriptSources; }
    // What the native getVersion returns.
    const char* getVersionText() const { return m_versionText.c_str(); }
    void setVersionText(const char* text);

private:
    // Keeps a reference to the table at `index` until releaseScriptReferences;
    // the copy returned is not to be released.
    paLuaRef keepScriptTable(lua_State* L, int index);
    // Creates an environment table (reads fall through to the globals; _ENV
    // is itself) at the top of the stack and keeps it.
    paLuaRef pushKeptEnvironment(lua_State* L);

    paLuaHost* m_scriptHost = nullptr;
    paScriptSources* m_scriptSources = nullptr;
    paGrowArray<paLuaRef> m_scriptReferences;
    paString m_versionText;
};
