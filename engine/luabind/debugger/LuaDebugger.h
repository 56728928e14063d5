#pragma once
// The engine side of the remote Lua debugger: while a debugger program is
// connected it hooks the main Lua state, decides on every line whether to
// stop, and while stopped keeps the state inside the hook serving the
// debugger's requests until it is told to run.
//
// LuaJIT's hook has no error event: errors reach the debugger from the Lua
// host's traceback handler (luaSetErrorHook), which runs while the failing
// stack is still intact, and, while attached, from the global pcall and
// xpcall, which it wraps so that the errors scripts catch themselves stop
// too. Not reached: errors a coroutine.resume (or coroutine.wrap) returns,
// and calls through a pcall or xpcall a script kept from before the
// debugger attached.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/debugger/LuaDebuggerNode.h"

#include <cstddef>
#include <cstdint>

struct lua_State;
struct lua_Debug;
class LuaDebuggerComms;
class LuaDebuggerServer;

class LuaDebugger {
public:
    enum ExecutionMode : int32_t {
        ExecutionMode_None = -1, // until the first "Run" after start-up
        ExecutionMode_Break = 0,
        ExecutionMode_Error = 1,
        ExecutionMode_Go = 2,
        ExecutionMode_StepOver = 3,
        ExecutionMode_StepInto = 4,
        ExecutionMode_StepOut = 5,
        ExecutionMode_Resume = 6,
    };
    static constexpr int32_t kMaxBreakpoints = 256;
    static constexpr int32_t kBreakpointSlots = 341;
    // Ignored errors come from the peer too; past this many they are refused.
    static constexpr int32_t kMaxIgnoredErrors = 1024;
    // Watches come from the peer too; past this many they are refused.
    static constexpr int32_t kMaxWatches = 1024;
    // Return, line and error events (LuaJIT keeps the first two).
    static constexpr int kHookMask = 38;
    static constexpr const char* kRegistryName = "LuaDebugger";
    // The registry field and global that scripts list their coroutines in.
    static constexpr const char* kThreadTableName = "ThreadTable";
    // What a snippet result shows when its conversion to text fails.
    static constexpr const char* kToStringFailedText = "<<tostring error>>";
    static constexpr const char* kWatchChunkName = "Tilde watch expression";
    static constexpr const char* kSnippetChunkName = "Tilde console snippet";
    static constexpr const char* kCompletionChunkName = "Tilde console autocomplete expression";
    // The chunk of the pcall and xpcall wrappers (never stepped into).
    static constexpr const char* kProtectedCallChunkName = "=(debugger protected call)";

    // The one debugger the hook finds; set by the constructor.
    static LuaDebugger* instance;

    LuaDebugger(LuaDebuggerComms* comms, LuaDebuggerServer* server);
    ~LuaDebugger();
    LuaDebugger(const LuaDebugger&) = delete;
    LuaDebugger& operator=(const LuaDebugger&) = delete;

    // Hooks the state and creates the registry table "LuaDebugger"; false
    // when attached already or the hook cannot be installed.
    bool attach(lua_State* L);
    // Unhooks and forgets what the connection set up; the run mode and the
    // remembered position stay.
    void detach();
    bool isConnected() const { return m_mainlvm != nullptr; }
    bool isShutdown() const { return m_shutdown; }
    // The connection has ended: detach at the next chance.
    void requestShutdown();
    lua_State* getState() const { return m_mainlvm; }
    LuaDebuggerComms* getComms() const { return m_comms; }
    lua_State* getThreadInHook() const { return m_threadInHook; }

    int32_t getMode() const { return m_mode; }
    int32_t getPreviousMode() const { return m_previousMode; }
    bool isStopped() const { return m_mode == ExecutionMode_Break || m_mode == ExecutionMode_Error; }
    void setMode(int32_t mode);

    // False when every record is in use (the breakpoint is not set).
    bool addBreakpoint(int32_t id, const char* chunkName, int32_t line);
    bool removeBreakpoint(int32_t id);
    void clearBreakpoints();
    int32_t getBreakpointCount() const { return m_breakpointCount; }
    // The breakpoint that stops at (chunk, line), by the chunk name's
    // interned text; its id, or 0 when there is none.
    int32_t findBreakpoint(const char* internedChunk, int32_t line) const;
    // False when the list is full.
    bool ignoreError(const char* chunkName, int32_t line);
    void clearIgnoredErrors();
    int32_t getIgnoredErrorCount() const { return m_ignoredErrors.getCount(); }
    // The interned copy of a chunk name, kept alive while attached.
    const char* internChunkName(const char* chunkName);

    // The value at `index` of L on the wire; a value seen the first time
    // gets an id and its text goes out first (message 2).
    LuaDebuggerWireValue toWireValue(lua_State* L, int index);
    // Pushes the display text of the value at `index`.
    void pushValueText(lua_State* L, int index);
    // The live thread a value id names, or null.
    lua_State* findThread(int32_t id);

    // Cleared while the host evaluates a snippet or a completion, so that
    // the evaluation is not debugged.
    void setHooksEnabled(bool enabled) { m_hooksEnabled = enabled; }
    // Evaluates the code text on top of the main state's stack in frame
    // `level` of T, where names resolve to that frame's locals and upvalues.
    // Answers the number of results, left on the main state's stack in place
    // of the text, or -1 with the error text there ("<<compile error: ..>>"
    // or "<<evaluation error: ..>>", with a traceback when asked).
    int32_t evaluate(lua_State* T, int32_t level, const char* chunkName, bool traceback);

    // Rebuilds the locals tree from frame `level` of T: its function's
    // upvalues, then its locals.
    bool updateLocals(lua_State* T, int32_t level);
    LuaDebuggerNode* getLocalsRoot() { return &m_locals; }

    // Appends a watch; nothing is evaluated until watches are updated. False
    // when the list is full.
    bool addWatch(const char* expression, int32_t id);
    void removeWatch(int32_t id);
    void clearWatches();
    int32_t getWatchCount() const { return m_watches.getCount(); }
    // The tree of the first watch with the id, or null.
    LuaDebuggerNode* findWatchRoot(int32_t id);
    // Evaluates every watch (or the first with `id`) in frame `level` of T,
    // then collects the garbage the evaluations left.
    void updateWatches(lua_State* T, int32_t level);
    void updateWatch(int32_t id, lua_State* T, int32_t level);
    // Watch ids and roots, in the order added, for the watch message.
    int32_t getWatchId(int32_t index) const { return m_watches[index].id; }
    LuaDebuggerNode* getWatchRoot(int32_t index) const { return m_watches[index].root; }

    // One record of the thread list; the wire layout is the comms' business.
    struct ThreadInfo {
        bool changed;
        bool alive;
        LuaDebuggerWireValue thread;
        LuaDebuggerWireValue parent;
        paString name;
        int32_t threadNumber;
        paString location;
        int32_t state;
        int32_t stackSize;
        int32_t stackCount;
        double peakTime;
        double averageTime;
    };
    // Forgets the threads the last list reported gone, then walks the
    // registry's ThreadTable, marking new and changed records.
    void updateThreads();
    // Forgets the thread list and the locals tree.
    void clearThreads();
    // Creates the table scripts list their coroutines in, as the registry
    // field and the global "ThreadTable", holding the main thread as "<<main>>".
    static void createThreadTable(lua_State* L);
    // Pushes an array {k1, v1, k2, v2, ...} of the table's entries and
    // answers the pair count. Inspecting a value can run script code that
    // changes the table, so inspections walk this copy.
    static int32_t pushPairs(lua_State* L, int index);
    int32_t getThreadCount() const { return m_threads.getCount(); }
    const ThreadInfo& getThread(int32_t index) const { return m_threads[index]; }
    // Levels of the stopped stack that belong to the host (the error
    // handler) and not to the script; the call stack starts above them.
    int32_t getLevelBase() const { return m_levelBase; }

    // The frame level of T that the debugger's frame number names: a stop
    // on an error has the host's handler below the script's levels.
    int32_t levelOf(lua_State* T, int32_t frame) const;
    // The chunk being evaluated (its address), null between evaluations.
    const void* getChunkUnderEvaluation() const { return m_evaluating; }

    static void hookCallback(lua_State* L, lua_Debug* record);
    static void errorHook(lua_State* L);

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    struct Breakpoint {
        uint8_t inUse;
        int32_t id;
        const char* chunkName;
        int32_t line;
    };
    struct BreakpointSlot {
        const char* chunkName;
        int32_t line;
        Breakpoint* record; // null: free
    };
    struct IgnoredError {
        const char* chunkName;
        int32_t line;
    };
    struct Watch {
        int32_t id;
        paString expression;
        LuaDebuggerNode* root;
    };

    void onLine(lua_State* L, lua_Debug* record);
    void onReturn(lua_State* L);
    void onError(lua_State* L);
    void breakLoop(lua_State* L, const lua_Debug* record, const char* errorText);
    void stopAs(int32_t mode);

    int32_t slotOf(const char* chunk, int32_t line) const;
    void mapInsert(Breakpoint* record);
    void mapErase(const char* chunk, int32_t line);
    bool isIgnored(const char* chunk, int32_t line) const;
    // Pushes the table field of the registry table "LuaDebugger"; false,
    // with nothing pushed, when either is not a table.
    bool pushRegistryField(lua_State* L, const char* field);
    // Pushes the registry table "LuaDebugger"; false, with nothing pushed,
    // when it is not a table.
    bool pushRegistryTable(lua_State* L);
    // Replaces the global pcall and xpcall with wrappers that raise the
    // error event, and puts back the ones that are still the wrappers.
    void wrapProtectedCalls(lua_State* L);
    void unwrapProtectedCalls(lua_State* L);

    // Fills the children of `node` from the value at `index` of L as far as
    // the node is expanded.
    void expandNode(lua_State* L, LuaDebuggerNode* node, int index);
    void expandChild(lua_State* L, LuaDebuggerNode* parent, const LuaDebuggerWireValue& key, int valueIndex, int32_t kind);
    void evaluateWatch(Watch& watch, lua_State* T, int32_t level);
    void gatherThread(lua_State* L, int threadIndex, int infoIndex);

    lua_State* m_mainlvm = nullptr;
    bool m_shutdown = false;
    bool m_hooksEnabled = true;
    LuaDebuggerComms* m_comms;
    LuaDebuggerServer* m_server;
    Breakpoint* m_breakpoints[kMaxBreakpoints];
    int32_t m_breakpointCount = 0;
    BreakpointSlot m_map[kBreakpointSlots];
    Breakpoint m_pool[kMaxBreakpoints];
    paGrowArray<IgnoredError> m_ignoredErrors;
    int32_t m_previousMode = ExecutionMode_None;
    int32_t m_mode = ExecutionMode_None;
    lua_State* m_threadInHook = nullptr;
    int32_t m_rememberedLine = -1;
    const char* m_rememberedChunk = nullptr;
    int32_t m_rememberedDepth = 0;
    int32_t m_levelBase = 0;
    int32_t m_nextValueId = 1;
    LuaDebuggerNode m_locals;
    paGrowArray<Watch> m_watches;
    paGrowArray<ThreadInfo> m_threads;
    const void* m_evaluating = nullptr;
    int32_t m_inspectionBase = 0; // the main state's stack top when a thread walk began
};

class paLuaTableScope;
// The global function `breakpoint`: asks an attached debugger to stop at the
// next script line (kept until one attaches).
void luaRegisterBreakpoint(paLuaTableScope& scope);
