#include "engine/luabind/host/paLuaHost.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/host/CILuaProfiler.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/luabind/host/paScriptSources.h"
#include "platform/sys/thread_id.h"

#include <lua.hpp>

#include <climits>
#include <cstdio>
#include <new>

paLuaHost* paLuaHost::instance = nullptr;

// Passes on the lines logged on the Lua thread and stops the others.
class paLuaLogSink final : public paLogSink {
public:
    explicit paLuaLogSink(uint32_t threadId) : m_threadId(threadId) {}
    bool write(const char*, int32_t, const char*) override
    {
        return plat::currentThreadId() == __atomic_load_n(&m_threadId, __ATOMIC_ACQUIRE);
    }
    // Any thread may be logging while the owner moves the sink.
    void setThread(uint32_t threadId) { __atomic_store_n(&m_threadId, threadId, __ATOMIC_RELEASE); }

private:
    uint32_t m_threadId;
};

namespace {

paLuaErrorHookFn s_errorHook = nullptr;
// Set while the host's counted collections run (main thread only).
bool s_fullCollection = false;

// Sets the full-collection flag for a scope, putting back what was there (a
// finaliser may run a full collection inside one).
class ScopedFullCollection {
public:
    ScopedFullCollection() : m_previous(s_fullCollection) { s_fullCollection = true; }
    ~ScopedFullCollection() { s_fullCollection = m_previous; }
    ScopedFullCollection(const ScopedFullCollection&) = delete;
    ScopedFullCollection& operator=(const ScopedFullCollection&) = delete;

private:
    bool m_previous;
};

// ---- The script sources' Lua calls --------------------------------------------------

bool loadChunk(lua_State* L, const char* text, size_t size, const char* chunkName)
{
    if (luaL_loadbuffer(L, text, size, chunkName) == 0)
        return true;
    lua_pushnil(L);
    lua_insert(L, -2);
    return false;
}

void pushNil(lua_State* L) { lua_pushnil(L); }

void pushString(lua_State* L, const char* text, size_t size) { lua_pushlstring(L, text, size); }

const paScriptLuaCalls s_scriptCalls = {loadChunk, pushNil, pushString};

// ---- Counting allocation -------------------------------------------------------------

// Wraps the state's allocation function and counts the blocks it frees.
struct CountingAllocator {
    lua_Alloc allocate;
    void* userData;
    int32_t frees;
};

void* countingAllocate(void* userData, void* block, size_t oldSize, size_t newSize)
{
    CountingAllocator* counter = static_cast<CountingAllocator*>(userData);
    if (newSize == 0 && block)
        ++counter->frees;
    return counter->allocate(counter->userData, block, oldSize, newSize);
}

class ScopedCountingAllocator {
public:
    explicit ScopedCountingAllocator(lua_State* L) : m_L(L)
    {
        m_counter.allocate = lua_getallocf(L, &m_counter.userData);
        m_counter.frees = 0;
        lua_setallocf(L, countingAllocate, &m_counter);
    }
    ~ScopedCountingAllocator() { lua_setallocf(m_L, m_counter.allocate, m_counter.userData); }
    int32_t takeFrees()
    {
        const int32_t frees = m_counter.frees;
        m_counter.frees = 0;
        return frees;
    }

private:
    lua_State* m_L;
    CountingAllocator m_counter;
};

// The value on top as error text: strings and numbers as they are, anything
// else as "Unknown lua error"; cut to the buffer.
void errorText(lua_State* L, char* out, size_t size)
{
    const int type = lua_type(L, -1);
    const char* text = (type == LUA_TSTRING || type == LUA_TNUMBER) ? lua_tostring(L, -1) : "Unknown lua error";
    copyStringTruncate(out, size, text);
}

// Pushes the global table's field `table`.`field` and answers whether it is a function.
bool pushGlobalFunction(lua_State* L, const char* table, const char* field)
{
    lua_getglobal(L, table);
    if (!lua_istable(L, -1)) {
        lua_settop(L, -2);
        return false;
    }
    lua_getfield(L, -1, field);
    lua_remove(L, -2);
    if (lua_isfunction(L, -1))
        return true;
    lua_settop(L, -2);
    return false;
}

} // namespace

// ---- Allocation -------------------------------------------------------------------------

void* luaAllocate(void* heap, void* block, size_t oldSize, size_t newSize)
{
    if (newSize > size_t(INT32_MAX))
        return nullptr; // Lua raises its memory error
    if (oldSize > size_t(INT32_MAX))
        oldSize = size_t(INT32_MAX);
    // Running out is Lua's "not enough memory" error, which scripts can cause.
    void* moved = paHeapTryRealloc(static_cast<paHeap*>(heap), block, int32_t(newSize), int32_t(oldSize),
                                   paLuaHost::kAllocationAlignment);
    // Lua takes a shrink to never fail; the old block still serves.
    if (!moved && block && newSize > 0 && newSize <= oldSize)
        return block;
    return moved;
}

bool luaInFullCollection() { return s_fullCollection; }

int32_t luaFullGc(lua_State* L)
{
    ScopedCountingAllocator counter(L);
    int32_t rounds = 0;
    int32_t freed = 1;
    while (freed > 0 && rounds < 8) {
        {
            const ScopedFullCollection collecting;
            lua_gc(L, LUA_GCCOLLECT, 0);
        }
        freed = counter.takeFrees();
        ++rounds;
    }
    return rounds;
}

// ---- Error text ---------------------------------------------------------------------------

const char* luaRewriteLineNumbers(lua_State* L, const char* text)
{
    if (!pushGlobalFunction(L, "string", "gsub"))
        return text;
    lua_pushstring(L, text);
    lua_pushliteral(L, ":(%d+):");
    lua_pushliteral(L, "(%1): ");
    lua_call(L, 3, 1);
    return lua_tostring(L, -1);
}

const char* luaTraceback(lua_State* L, const char* message)
{
    if (!pushGlobalFunction(L, "debug", "traceback"))
        return "error";
    lua_pushstring(L, message);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return lua_tostring(L, -1);
}

// Hand-written: the host's error function, which the runtime calls.
int luaTracebackHandler(lua_State* L)
{
    lua_settop(L, 1);
    if (s_errorHook)
        s_errorHook(L);
    lua_settop(L, 1);
    if (pushGlobalFunction(L, "debug", "traceback")) {
        lua_pushvalue(L, 1);
        lua_pushinteger(L, 2);
        lua_call(L, 2, 1);
    }
    return 1;
}

void luaSetErrorHook(paLuaErrorHookFn hook) { s_errorHook = hook; }

// Hand-written: the runtime's panic handler.
int luaPanic(lua_State* L)
{
    char text[paLuaHost::kErrorTextSize];
    errorText(L, text, sizeof text);
    if (paLuaHost::instance && paLuaHost::instance->getListener())
        paLuaHost::instance->getListener()->onFatalError();
    // The listener does not return; should it, Lua would abort here anyway.
    paFatal("unprotected Lua error: %s", text);
}

// ---- paLuaHost ------------------------------------------------------------------------------

void* paLuaHost::operator new(size_t size) { return paAllocObject(size, nullptr, "the Lua host"); }

void paLuaHost::operator delete(void* block) { paFree(block); }

paLuaHost::paLuaHost(paLuaErrorListener* listener) : m_listener(listener) { instance = this; }

paLuaHost::~paLuaHost()
{
    close();
    if (instance == this)
        instance = nullptr;
}

paLogSink* paLuaHost::getLogSink() const { return m_logSink; }

void paLuaHost::setLogThread(uint32_t threadId)
{
    if (m_logSink)
        m_logSink->setThread(threadId);
}

bool paLuaHost::createState(paHeap* heap, paScriptSources* sources, bool interactive, uint32_t logThreadId)
{
    close();
    m_sources = sources;
    m_heap = heap ? heap : paGetGlobalHeap();
    lua_State* L = lua_newstate(luaAllocate, m_heap);
    if (!L)
        return false;
    lua_atpanic(L, luaPanic);
    m_logSink = new (paAlloc(sizeof(paLuaLogSink))) paLuaLogSink(logThreadId);
    paLog::instance()->addSink(m_logSink);
    luaL_openlibs(L);
    luaCreateBridgeRegistries(L);
    m_state = L;
    currentLuaState = L;
    m_interactive = interactive;
    setErrorMode(kErrorModeReport);
    luaSetProtectedCall(protectedCall);
    paSetScriptLuaCalls(&s_scriptCalls);
    return true;
}

int32_t paLuaHost::setErrorMode(int32_t mode)
{
    if (mode == kErrorModeDefault)
        mode = m_interactive ? kErrorModeAsk : kErrorModeReport;
    m_errorMode = mode;
    return mode;
}

bool paLuaHost::handleError(const char* message)
{
    switch (m_errorMode) {
    // In the fatal mode too: the stop that follows says only that it stopped.
    case kErrorModeFatal:
    case kErrorModeReport:
        m_listener->reportError(message);
        return false;
    case kErrorModeAsk: {
        char text[kAskTextSize];
        formatToBuffer(text, sizeof text, "Lua error. Reload scripts?\n\n%s", message);
        if (!m_listener->askYesNo(text))
            return false;
        break;
    }
    case kErrorModeReload:
        break;
    default:
        return false;
    }
    if (!m_state)
        return false;
    // Unprotected on purpose: an error in the reload itself goes to the caller.
    lua_getglobal(m_state, "reloadPackages");
    lua_call(m_state, 0, 0);
    return true;
}

bool paLuaHost::protectedCall(lua_State* L, int argumentCount, int resultCount)
{
    const paLuaCurrentState current(L);
    const int function = lua_gettop(L) - argumentCount;
    lua_pushcfunction(L, luaTracebackHandler);
    lua_insert(L, function);
    const int status = lua_pcall(L, argumentCount, resultCount, function);
    lua_remove(L, function);
    if (status == 0)
        return true;

    char text[kErrorTextSize];
    errorText(L, text, sizeof text);
    lua_settop(L, -2);
    const int top = lua_gettop(L);
    paLuaHost* host = instance;
    if (!host) {
        fprintf(stderr, "Lua error: %s\n", text);
        return false;
    }
    const bool handled = host->handleError(luaRewriteLineNumbers(L, text));
    lua_settop(L, top);
    if (!handled)
        host->m_listener->onFatalError();
    return false;
}

bool paLuaHost::requireModule(const char* moduleName, const paLuaTable* environment)
{
    lua_State* L = m_state;
    if (!L || !m_sources)
        return false;
    for (int32_t attempt = 0; attempt < kRequireAttempts; ++attempt) {
        const int top = lua_gettop(L);
        if (m_sources->loadModule(L, moduleName, false) == 1) {
            if (environment) {
                environment->pushTo(L);
                lua_setfenv(L, -2);
            }
            protectedCall(L, 0, 0);
            lua_settop(L, top);
            return true;
        }
        char text[kErrorTextSize];
        errorText(L, text, sizeof text);
        lua_settop(L, top);
        handleError(luaRewriteLineNumbers(L, text));
        lua_settop(L, top);
    }
    return false;
}

void paLuaHost::fullGc()
{
    if (m_state)
        luaFullGc(m_state);
}

int32_t paLuaHost::gcStep(int32_t stepSize)
{
    if (!m_state)
        return 0;
    ScopedCountingAllocator counter(m_state);
    const ScopedFullCollection collecting;
    lua_gc(m_state, LUA_GCSTEP, stepSize);
    return counter.takeFrees();
}

void paLuaHost::reloadScripts()
{
    for (int32_t round = 0; round < kReloadRounds; ++round) {
        if (!handleError("")) {
            m_listener->onFatalError();
            return;
        }
    }
}

void paLuaHost::close()
{
    if (m_logSink) {
        paLog::instance()->removeSink(m_logSink);
        m_logSink->~paLuaLogSink();
        paFree(m_logSink);
        m_logSink = nullptr;
    }
    if (!m_state)
        return;
    // The state closes through its own allocator: an instrument reading the
    // Lua stack would read the frames as they are freed.
    luaRemoveProfilers(m_state);
    currentLuaState = m_state; // finalisers of bound objects run during the close
    luaCloseBridgedState(m_state);
    m_state = nullptr;
    currentLuaState = nullptr;
    luaSetProtectedCall(nullptr);
    paSetScriptLuaCalls(nullptr);
}
