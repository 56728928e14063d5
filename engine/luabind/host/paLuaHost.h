#pragma once
// The program's one Lua state: created over the memory system's "lua" heap,
// with the bridge's registries, loading modules from the script sources and
// running script code under a protected call whose errors follow the host's
// error mode (stop, report, ask whether to reload, reload silently).
#include <cstddef>
#include <cstdint>

struct lua_State;
class paHeap;
class paLuaTable;
class paScriptSources;

// The application's side of Lua errors.
class paLogSink;

class paLuaErrorListener {
public:
    virtual ~paLuaErrorListener() = default;
    // Ends the program; does not return.
    virtual void onFatalError() = 0;
    virtual void reportError(const char* message) = 0;
    // True for yes.
    virtual bool askYesNo(const char* message) = 0;
};

class paLuaLogSink;

class paLuaHost {
public:
    enum : int32_t {
        kErrorModeDefault = 0, // 3 when the host may ask, else 2
        kErrorModeFatal = 1,
        kErrorModeReport = 2,
        kErrorModeAsk = 3,
        kErrorModeReload = 4,
    };
    static constexpr int32_t kRequireAttempts = 10;
    static constexpr int32_t kReloadRounds = 10;
    static constexpr int32_t kErrorTextSize = 2048;
    static constexpr int32_t kAskTextSize = 4096;
    // Lua blocks are 16-byte aligned: LuaJIT's 64-bit objects hold pointers
    // and doubles, and bound SIMD values live in userdata.
    static constexpr int32_t kAllocationAlignment = 16;

    // The one host; set by the constructor, cleared by the destructor.
    static paLuaHost* instance;

    explicit paLuaHost(paLuaErrorListener* listener);
    // Closes the state when it is still open.
    ~paLuaHost();
    paLuaHost(const paLuaHost&) = delete;
    paLuaHost& operator=(const paLuaHost&) = delete;

    // Creates the state over `heap` (which becomes the allocators' heap),
    // opens the standard libraries and the bridge's registries, installs the
    // log sink for the thread `logThreadId`, the protected call of the bridge
    // and the script sources' Lua calls, and sets the error mode to 2. False
    // when the state cannot be created.
    bool createState(paHeap* heap, paScriptSources* sources, bool interactive, uint32_t logThreadId);
    // The thread whose lines the log sink passes from now on: the one that
    // runs the scripts (a start-up thread hands them to the main thread).
    void setLogThread(uint32_t threadId);

    // Mode 0 means 3 for an interactive host, else 2. Returns the mode stored.
    int32_t setErrorMode(int32_t mode);
    int32_t getErrorMode() const { return m_errorMode; }

    // What the error mode does with a message: true when the scripts were
    // reloaded (modes 3 and 4), false when the caller should end the program.
    bool handleError(const char* message);

    // Calls the function below the `argumentCount` arguments on top with the
    // traceback handler. On success the results stay on the stack. On an
    // error the message (position rewritten, traceback appended) goes to the
    // error mode; when that answers false the listener ends the program.
    // The paLuaFunction::pcall of the bridge.
    static bool protectedCall(lua_State* L, int argumentCount, int resultCount);

    // Loads and runs a module (with `environment` as its environment table
    // when given). A module that cannot be loaded is tried again, 10 times in
    // all, with the error mode deciding between the attempts; run errors are
    // handled by the protected call and not retried. False after 10 failed loads.
    bool requireModule(const char* moduleName, const paLuaTable* environment);

    void fullGc();
    // One incremental step; returns the number of blocks freed.
    int32_t gcStep(int32_t stepSize);
    // Hands an empty message to the error mode, up to 10 rounds while it
    // reloads; the first refusal ends the program.
    void reloadScripts();

    // Removes the log sink, closes the state and clears currentLuaState.
    void close();

    lua_State* getState() const { return m_state; }
    paScriptSources* getScriptSources() const { return m_sources; }
    paHeap* getHeap() const { return m_heap; }
    paLuaErrorListener* getListener() const { return m_listener; }
    bool isInteractive() const { return m_interactive; }
    // The sink added for the Lua thread; null while no state is open.
    paLogSink* getLogSink() const;

    static void* operator new(size_t size);
    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void* block);

private:
    lua_State* m_state = nullptr;
    int32_t m_errorMode = 0;
    paLuaErrorListener* m_listener;
    bool m_interactive = false;
    paHeap* m_heap = nullptr;
    paScriptSources* m_sources = nullptr;
    paLuaLogSink* m_logSink = nullptr;
};

// ---- Helpers of the host ----------------------------------------------------------

// string.gsub(text, ":(%d+):", "(%1): ") when string.gsub exists (the result
// lies on the stack); otherwise the text unchanged, nothing pushed.
const char* luaRewriteLineNumbers(lua_State* L, const char* text);
// debug.traceback(message, 2) when it exists (the result lies on the stack),
// otherwise "error".
const char* luaTraceback(lua_State* L, const char* message);
// The error function of protected calls: debug.traceback(error, 2), or the
// error value unchanged without it.
int luaTracebackHandler(lua_State* L);
// Runs when an error escapes every protected call: the listener ends the program.
int luaPanic(lua_State* L);

// Called from the error function of every protected call with the error value
// on top, before the traceback is taken, so that a debugger can stop where
// the error was raised (LuaJIT has no error event in its debug hook). Null
// removes it.
using paLuaErrorHookFn = void (*)(lua_State* L);
void luaSetErrorHook(paLuaErrorHookFn hook);

// The allocation function of the state: paHeapRealloc on the "lua" heap at
// 16-byte alignment. The user data is the heap.
void* luaAllocate(void* heap, void* block, size_t oldSize, size_t newSize);

// True while the host's counted collections run (luaFullGc and gcStep, whose
// wrapper sits over the allocator): the memory tracer tells their frees from
// others, and allocation wrappers are neither installed nor removed then.
bool luaInFullCollection();

// The full collection of the `fullGc` native: collects until a round frees
// nothing, at most 8 rounds, counting frees through wrapped allocation
// functions. Returns the number of rounds.
int32_t luaFullGc(lua_State* L);
