#include "engine/luabind/debugger/LuaDebugger.h"

#include "engine/core/base/paDebugBreak.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"
#include "engine/luabind/debugger/LuaDebuggerComms.h"
#include "engine/luabind/debugger/LuaDebuggerServer.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>

LuaDebugger* LuaDebugger::instance = nullptr;

namespace {

// Active levels of L, counted from 0 until lua_getstack fails.
int32_t stackDepth(lua_State* L)
{
    lua_Debug record;
    int32_t depth = 0;
    while (lua_getstack(L, depth, &record))
        ++depth;
    return depth;
}

bool sameText(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    return strcmp(a, b) == 0;
}

int absoluteIndex(lua_State* L, int index) { return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + index : index; }

// Hand-written: the host's own protected call of t[k], not a binding.
int getFieldThunk(lua_State* L)
{
    lua_gettable(L, 1);
    return 1;
}

// Pushes t[name] by ordinary lookup, which may run a script's __index: an
// error there gives nil.
void protectedGetField(lua_State* L, int index, const char* name)
{
    const int table = absoluteIndex(L, index);
    lua_pushcfunction(L, getFieldThunk);
    lua_pushvalue(L, table);
    lua_pushstring(L, name);
    if (lua_pcall(L, 2, 1, 0) != 0) {
        lua_settop(L, -2);
        lua_pushnil(L);
    }
}

// The text of the value on top for a record: strings and numbers as they are,
// anything else as the empty text.
const char* fieldText(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, index) : "";
}

// Moves the value on top of `from` to the top of `to` (the same state: nothing to do).
void moveTop(lua_State* from, lua_State* to)
{
    if (from != to)
        lua_xmove(from, to, 1);
}

// Pushes onto L the function running at `level` of T; false (nothing pushed)
// when T has no such level.
bool pushLevelFunction(lua_State* T, int32_t level, lua_State* L, lua_Debug* record)
{
    if (level < 0 || !lua_getstack(T, level, record) || !lua_getinfo(T, "f", record))
        return false;
    moveTop(T, L);
    return true;
}

// Where `name` lives in the frame of T that `record` names: an upvalue
// index (> 0), looked at first, or a local index negated (< 0); 0 when the
// frame has neither.
int findFrameVariable(lua_State* T, lua_Debug* record, const char* name)
{
    lua_getinfo(T, "f", record);
    for (int i = 1;; ++i) {
        const char* found = lua_getupvalue(T, -1, i);
        if (!found)
            break;
        lua_settop(T, -2);
        if (strcmp(found, name) == 0) {
            lua_settop(T, -2);
            return i;
        }
    }
    lua_settop(T, -2);
    for (int i = 1;; ++i) {
        const char* found = lua_getlocal(T, record, i);
        if (!found)
            break;
        lua_settop(T, -2);
        if (strcmp(found, name) == 0)
            return -i;
    }
    return 0;
}

// Pushes onto L the value of the upvalue or local `name` of the frame; false,
// with nothing pushed, when the frame has no such name.
bool pushFrameVariable(lua_State* T, lua_Debug* record, const char* name, lua_State* L)
{
    const int where = findFrameVariable(T, record, name);
    if (where > 0) {
        lua_getinfo(T, "f", record);
        lua_getupvalue(T, -1, where);
        lua_remove(T, -2);
    } else if (where < 0) {
        lua_getlocal(T, record, -where);
    } else {
        return false;
    }
    moveTop(T, L);
    return true;
}

// Assigns the value on top of L to the upvalue or local `name` of the frame,
// taking it off L; false when there is none (the value stays on L).
bool setFrameVariable(lua_State* T, lua_Debug* record, const char* name, lua_State* L)
{
    const int where = findFrameVariable(T, record, name);
    if (where == 0)
        return false;
    moveTop(L, T);
    if (where > 0) {
        // The function goes under the value: T may be L itself.
        lua_getinfo(T, "f", record);
        lua_insert(T, -2);
        lua_setupvalue(T, -2, where);
        lua_settop(T, -2);
    } else {
        lua_setlocal(T, record, -where);
    }
    return true;
}

// The evaluation's environment resolves a name, for the code being
// evaluated, to the frame's upvalues and locals before the frame's own
// environment. Arguments: the environment table, the key (and the value).
// Answers the level to resolve in (-1: the frame does not exist), or -2 when
// the name is not resolved in a frame; the metatable is at index `meta`.
int32_t evaluationLevel(lua_State* L, int meta, lua_State** thread)
{
    LuaDebugger* debugger = LuaDebugger::instance;
    lua_getfield(L, meta, "function");
    const void* function = lua_topointer(L, -1);
    lua_settop(L, -2);
    if (!debugger || !function || function != debugger->getChunkUnderEvaluation()) {
        // A function the evaluated code made, called later: from now on it
        // sees the frame's environment directly.
        lua_Debug record;
        if (lua_getstack(L, 1, &record) && lua_getinfo(L, "Sf", &record)) {
            if (record.what[0] != 'C') {
                lua_getfield(L, meta, "env");
                if (lua_istable(L, -1))
                    lua_setfenv(L, -2);
                else
                    lua_settop(L, -2);
            }
            lua_settop(L, -2);
        }
        return -2;
    }
    if (lua_type(L, 2) != LUA_TSTRING)
        return -2;
    lua_getfield(L, meta, "thread");
    lua_State* T = lua_tothread(L, -1);
    lua_settop(L, -2);
    lua_getfield(L, meta, "frame");
    // The frame number comes from the debugger's message: any value.
    int64_t level = int64_t(lua_tointeger(L, -1));
    lua_settop(L, -2);
    if (!T)
        return -2;
    // Run on the same state, the frame has the evaluated chunk and this
    // function above it.
    if (T == L)
        level += 2;
    *thread = T;
    if (level < 0 || level > INT32_MAX)
        return -1;
    lua_Debug record;
    return lua_getstack(T, int(level), &record) ? int32_t(level) : -1;
}

// A name in an evaluation resolves to the named frame's local or upvalue,
// else to the evaluation's environment; with no frame given, to the globals.
// Reading and writing share the resolution so the two never disagree.
int evaluationAccess(lua_State* L, bool write)
{
    if (write)
        lua_settop(L, 3);
    if (!lua_getmetatable(L, 1))
        return 0;
    const int meta = lua_gettop(L);
    lua_State* T = nullptr;
    const int32_t level = evaluationLevel(L, meta, &T);
    if (level >= 0) {
        lua_Debug record;
        lua_getstack(T, level, &record);
        if (write) {
            lua_pushvalue(L, 3);
            if (setFrameVariable(T, &record, lua_tostring(L, 2), L))
                return 0;
            lua_settop(L, meta);
        } else if (pushFrameVariable(T, &record, lua_tostring(L, 2), L)) {
            return 1;
        }
    }
    if (level == -1)
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    else
        lua_getfield(L, meta, "env");
    const int table = lua_gettop(L);
    lua_pushvalue(L, 2);
    if (!write) {
        lua_gettable(L, table);
        return 1;
    }
    lua_pushvalue(L, 3);
    lua_settable(L, table);
    return 0;
}

// Hand-written: __index of an evaluation's environment, which is no bound class.
int evaluationIndex(lua_State* L)
{
    return evaluationAccess(L, false);
}

// Hand-written: __newindex of the same table.
int evaluationNewIndex(lua_State* L)
{
    return evaluationAccess(L, true);
}

// The error function of evaluations: "<<evaluation error: m>>", with the
// traceback after it when the closure was made for one.
// Hand-written: an error handler the runtime calls, not a binding.
int evaluationErrorHandler(lua_State* L)
{
    const char* message = lua_tostring(L, 1);
    lua_pushfstring(L, "<<evaluation error: %s>>", message ? message : "(error object is not a string)");
    if (!lua_toboolean(L, lua_upvalueindex(1)))
        return 1;
    lua_pushliteral(L, "\n");
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_call(L, 0, 1);
            if (lua_isstring(L, -1)) {
                lua_concat(L, 3);
                return 1;
            }
        }
    }
    lua_settop(L, -3);
    return 1;
}

// The error handler of the protected-call wrappers: the debugger's error
// event, with the stack of the error still intact; the error value goes on
// unchanged.
// Hand-written: an error handler the runtime calls, not a binding.
int protectedCallErrorEvent(lua_State* L)
{
    lua_settop(L, 1);
    LuaDebugger::errorHook(L);
    lua_settop(L, 1);
    return 1;
}

// Whether argument 1 is a function: the xpcall wrapper's check, which must
// not depend on a global `type` that scripts may replace.
// Hand-written: part of the debugger's pcall wrappers (their chunk's argument), not a binding.
int isFunctionValue(lua_State* L)
{
    lua_pushboolean(L, lua_isfunction(L, 1));
    return 1;
}

// While a debugger is attached, the global pcall and xpcall become these Lua
// functions (Lua, so that a coroutine still yields across them): each
// tail-calls the real xpcall with the debugger's error event as the
// handler, so an error a script catches stops like any other, and an
// xpcall's own handler then runs as a tail call, with the levels it would
// have seen. Their chunk name keeps them out of stepping and of the stops.
const char kProtectedCallWrappers[] =
    "local rawxpcall, event, isfunction = ...\n"
    "local function pcall(f, ...) return rawxpcall(f, event, ...) end\n"
    "local function xpcall(f, handler, ...)\n"
    "  if not isfunction(handler) then return rawxpcall(f, handler, ...) end\n"
    "  return rawxpcall(f, function(e) event(e) return handler(e) end, ...)\n"
    "end\n"
    "return pcall, xpcall\n";
// Each wrapped global, and the registry field that keeps its wrapper.
const char* const kWrappedGlobals[2][2] = {{"pcall", "pcallWrapper"}, {"xpcall", "xpcallWrapper"}};

bool isWrapperChunk(const char* source) { return source && strcmp(source, LuaDebugger::kProtectedCallChunkName) == 0; }

// Keeps the debugger's hook quiet while the host inspects values: script
// code that an inspection runs (property getters, __towatch, watch
// expressions) is not debugged, so no request can change a tree while it is
// being rebuilt.
class HookPause {
public:
    explicit HookPause(bool* enabled) : m_enabled(enabled), m_was(*enabled) { *enabled = false; }
    ~HookPause() { *m_enabled = m_was; }
    HookPause(const HookPause&) = delete;
    HookPause& operator=(const HookPause&) = delete;

private:
    bool* m_enabled;
    bool m_was;
};

} // namespace

void* LuaDebugger::operator new(size_t size) { return paAllocObject(size, nullptr, "the Lua debugger"); }

void LuaDebugger::operator delete(void* block) { paFree(block); }

LuaDebugger::LuaDebugger(LuaDebuggerComms* comms, LuaDebuggerServer* server)
    : m_comms(comms), m_server(server), m_ignoredErrors(10, 100),
      m_locals(LuaDebuggerWireValue::pseudo(LuaDebuggerWireValue::kNoValue),
               LuaDebuggerWireValue::pseudo(LuaDebuggerWireValue::kNoValue), LuaDebuggerNode::Kind_Root),
      m_watches(-1), m_threads(-1)
{
    memset(m_breakpoints, 0, sizeof m_breakpoints);
    memset(m_map, 0, sizeof m_map);
    memset(m_pool, 0, sizeof m_pool);
    instance = this;
}

LuaDebugger::~LuaDebugger()
{
    detach();
    clearWatches();
    clearThreads();
    if (instance == this)
        instance = nullptr;
}

// ---- Attaching ----------------------------------------------------------------------------

bool LuaDebugger::attach(lua_State* L)
{
    if (m_mainlvm || !m_server->attachHook(L, hookCallback, kHookMask, 0))
        return false;
    m_mainlvm = L;
    m_threadInHook = nullptr;
    luaSetErrorHook(errorHook);
    // Registry "LuaDebugger": this debugger, the interned chunk names, and the
    // value caches (value -> id with weak keys, id -> value with weak values).
    lua_newtable(L);
    lua_pushlightuserdata(L, this);
    lua_setfield(L, -2, "instance");
    lua_newtable(L);
    lua_setfield(L, -2, "StringTable");
    const char* const caches[2][2] = {{"LuaDebuggerValueCache", "k"}, {"LuaDebuggerIDCache", "v"}};
    for (const auto& cache : caches) {
        lua_newtable(L);
        lua_newtable(L);
        lua_pushstring(L, cache[1]);
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_setfield(L, -2, cache[0]);
    }
    lua_setfield(L, LUA_REGISTRYINDEX, kRegistryName);
    wrapProtectedCalls(L);
    return true;
}

void LuaDebugger::wrapProtectedCalls(lua_State* L)
{
    HookPause pause(&m_hooksEnabled);
    const int top = lua_gettop(L);
    // Raw: no script code may run here, outside any protected call.
    lua_pushstring(L, "xpcall");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1) || !pushRegistryTable(L) ||
        luaL_loadbuffer(L, kProtectedCallWrappers, sizeof kProtectedCallWrappers - 1, kProtectedCallChunkName) != 0) {
        lua_settop(L, top);
        return;
    }
    const int registry = top + 2;
    lua_pushvalue(L, top + 1);
    lua_pushcfunction(L, protectedCallErrorEvent);
    lua_pushcfunction(L, isFunctionValue);
    if (lua_pcall(L, 3, 2, 0) != 0) {
        lua_settop(L, top);
        return;
    }
    // Registry "LuaDebugger": {name = original, name .. "Wrapper" = wrapper},
    // for detach to put back what it replaced.
    for (int i = 0; i < 2; ++i) {
        const char* name = kWrappedGlobals[i][0];
        const int wrapper = registry + 1 + i;
        lua_pushstring(L, name);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (!lua_isfunction(L, -1)) {
            lua_settop(L, registry + 2);
            continue; // a global that is no function is left to the scripts
        }
        lua_setfield(L, registry, name);
        lua_pushvalue(L, wrapper);
        lua_setfield(L, registry, kWrappedGlobals[i][1]);
        // Raw: a script's guard on globals has no say in the host's own.
        lua_pushstring(L, name);
        lua_pushvalue(L, wrapper);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    lua_settop(L, top);
}

void LuaDebugger::unwrapProtectedCalls(lua_State* L)
{
    const int top = lua_gettop(L);
    if (!pushRegistryTable(L))
        return;
    const int registry = top + 1;
    for (const auto& wrapped : kWrappedGlobals) {
        const char* name = wrapped[0];
        // Only a global that is still the wrapper: what a script has put
        // there since stays.
        lua_getfield(L, registry, wrapped[1]);
        lua_pushstring(L, name);
        lua_rawget(L, LUA_GLOBALSINDEX);
        const bool stillWrapped = lua_isfunction(L, -2) && lua_rawequal(L, -1, -2);
        lua_settop(L, registry);
        if (!stillWrapped)
            continue;
        lua_pushstring(L, name);
        lua_getfield(L, registry, name);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    lua_settop(L, top);
}

void LuaDebugger::detach()
{
    if (m_mainlvm) {
        m_server->detachHook(m_mainlvm);
        luaSetErrorHook(nullptr);
        unwrapProtectedCalls(m_mainlvm);
        lua_pushnil(m_mainlvm);
        lua_setfield(m_mainlvm, LUA_REGISTRYINDEX, kRegistryName);
        clearBreakpoints();
        clearIgnoredErrors();
    }
    clearWatches();
    clearThreads();
    m_mainlvm = nullptr;
    m_threadInHook = nullptr;
    m_shutdown = false;
}

void LuaDebugger::requestShutdown() { m_shutdown = true; }

// ---- Modes -------------------------------------------------------------------------------

void LuaDebugger::setMode(int32_t mode)
{
    switch (mode) {
    case ExecutionMode_Resume:
        if (isStopped())
            m_mode = m_previousMode;
        else
            m_mode = m_previousMode = ExecutionMode_Resume;
        break;
    case ExecutionMode_StepOver:
    case ExecutionMode_StepOut:
        if (isStopped())
            m_mode = m_previousMode = mode;
        break;
    case ExecutionMode_Error:
        break; // only an error stops in this mode
    default:
        m_mode = m_previousMode = mode;
        break;
    }
}

void LuaDebugger::stopAs(int32_t mode)
{
    m_previousMode = m_mode;
    m_mode = mode;
}

// ---- Breakpoints --------------------------------------------------------------------------

const char* LuaDebugger::internChunkName(const char* chunkName)
{
    lua_State* L = m_mainlvm;
    if (!L || !pushRegistryField(L, "StringTable"))
        return nullptr;
    lua_pushstring(L, chunkName);
    // Lua strings are interned: the same text is the same characters, and the
    // table's key keeps them alive while attached.
    const char* interned = lua_tostring(L, -1);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_settop(L, -2);
    return interned;
}

bool LuaDebugger::pushRegistryTable(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kRegistryName);
    if (lua_istable(L, -1))
        return true;
    lua_settop(L, -2);
    return false;
}

bool LuaDebugger::pushRegistryField(lua_State* L, const char* field)
{
    // Scripts can reach the registry: whatever is not a table is not used.
    lua_getfield(L, LUA_REGISTRYINDEX, kRegistryName);
    if (!lua_istable(L, -1)) {
        lua_settop(L, -2);
        return false;
    }
    lua_getfield(L, -1, field);
    lua_remove(L, -2);
    if (lua_istable(L, -1))
        return true;
    lua_settop(L, -2);
    return false;
}

int32_t LuaDebugger::slotOf(const char* chunk, int32_t line) const
{
    return int32_t((uint64_t(uintptr_t(chunk)) + uint64_t(int64_t(line))) % uint64_t(kBreakpointSlots));
}

void LuaDebugger::mapInsert(Breakpoint* record)
{
    int32_t slot = slotOf(record->chunkName, record->line);
    while (m_map[slot].record &&
           (m_map[slot].chunkName != record->chunkName || m_map[slot].line != record->line))
        slot = (slot + 1) % kBreakpointSlots;
    m_map[slot] = {record->chunkName, record->line, record};
}

void LuaDebugger::mapErase(const char* chunk, int32_t line)
{
    int32_t slot = slotOf(chunk, line);
    while (m_map[slot].record && (m_map[slot].chunkName != chunk || m_map[slot].line != line))
        slot = (slot + 1) % kBreakpointSlots;
    if (!m_map[slot].record)
        return;
    // Shift the rest of the probe run back over the hole.
    int32_t hole = slot;
    for (int32_t next = (hole + 1) % kBreakpointSlots; m_map[next].record; next = (next + 1) % kBreakpointSlots) {
        const int32_t home = slotOf(m_map[next].chunkName, m_map[next].line);
        const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (movable) {
            m_map[hole] = m_map[next];
            hole = next;
        }
    }
    m_map[hole].record = nullptr;
}

int32_t LuaDebugger::findBreakpoint(const char* internedChunk, int32_t line) const
{
    int32_t slot = slotOf(internedChunk, line);
    while (m_map[slot].record) {
        if (m_map[slot].chunkName == internedChunk && m_map[slot].line == line)
            return m_map[slot].record->id;
        slot = (slot + 1) % kBreakpointSlots;
    }
    return 0;
}

bool LuaDebugger::addBreakpoint(int32_t id, const char* chunkName, int32_t line)
{
    if (m_breakpointCount >= kMaxBreakpoints)
        return false;
    const char* interned = internChunkName(chunkName);
    if (!interned)
        return false;
    Breakpoint* record = nullptr;
    for (Breakpoint& candidate : m_pool) {
        if (!candidate.inUse) {
            record = &candidate;
            break;
        }
    }
    *record = {1, id, interned, line};
    m_breakpoints[m_breakpointCount++] = record;
    mapInsert(record);
    return true;
}

bool LuaDebugger::removeBreakpoint(int32_t id)
{
    int32_t index = 0;
    while (index < m_breakpointCount && m_breakpoints[index]->id != id)
        ++index;
    if (index == m_breakpointCount)
        return false;
    Breakpoint* record = m_breakpoints[index];
    memmove(&m_breakpoints[index], &m_breakpoints[index + 1], sizeof(Breakpoint*) * size_t(m_breakpointCount - index - 1));
    --m_breakpointCount;
    // Two ids may share a line: the map keeps the line while any of them is left.
    int32_t slot = slotOf(record->chunkName, record->line);
    while (m_map[slot].record && m_map[slot].record != record)
        slot = (slot + 1) % kBreakpointSlots;
    if (m_map[slot].record == record) {
        mapErase(record->chunkName, record->line);
        for (int32_t i = m_breakpointCount - 1; i >= 0; --i) {
            Breakpoint* other = m_breakpoints[i];
            if (other->chunkName == record->chunkName && other->line == record->line) {
                mapInsert(other);
                break;
            }
        }
    }
    record->inUse = 0;
    return true;
}

void LuaDebugger::clearBreakpoints()
{
    for (int32_t i = 0; i < m_breakpointCount; ++i)
        m_breakpoints[i]->inUse = 0;
    m_breakpointCount = 0;
    memset(m_map, 0, sizeof m_map);
}

bool LuaDebugger::ignoreError(const char* chunkName, int32_t line)
{
    const char* interned = internChunkName(chunkName);
    if (!interned)
        return false;
    if (isIgnored(interned, line))
        return true;
    if (m_ignoredErrors.getCount() >= kMaxIgnoredErrors)
        return false;
    IgnoredError* record = m_ignoredErrors.pushBack();
    if (!record)
        return false;
    *record = {interned, line};
    return true;
}

bool LuaDebugger::isIgnored(const char* chunk, int32_t line) const
{
    // Looked up only when an error is raised, among few records.
    for (const IgnoredError& record : m_ignoredErrors) {
        if (record.chunkName == chunk && record.line == line)
            return true;
    }
    return false;
}

void LuaDebugger::clearIgnoredErrors() { m_ignoredErrors.clear(); }

// ---- Values -------------------------------------------------------------------------------

LuaDebuggerWireValue LuaDebugger::toWireValue(lua_State* L, int index)
{
    LuaDebuggerWireValue value = {lua_type(L, index), 0, 0.0};
    switch (value.type) {
    case LUA_TNIL:
        return value;
    case LUA_TBOOLEAN:
        value.id = lua_toboolean(L, index);
        return value;
    case LUA_TNUMBER:
        value.number = lua_tonumber(L, index);
        return value;
    default:
        break;
    }
    if (!m_mainlvm)
        return value;
    const int top = lua_gettop(L);
    const int absolute = index < 0 ? top + 1 + index : index;
    if (!pushRegistryField(L, "LuaDebuggerValueCache"))
        return value;
    lua_pushvalue(L, absolute);
    lua_rawget(L, -2);
    if (lua_islightuserdata(L, -1)) {
        value.id = int32_t(reinterpret_cast<intptr_t>(lua_touserdata(L, -1)));
        lua_settop(L, top);
        return value;
    }
    lua_settop(L, top);
    if (!pushRegistryField(L, "LuaDebuggerIDCache"))
        return value;
    value.id = m_nextValueId++;
    lua_pushvalue(L, absolute);
    lua_rawseti(L, -2, value.id);
    lua_settop(L, top);
    pushRegistryField(L, "LuaDebuggerValueCache");
    lua_pushvalue(L, absolute);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(intptr_t(value.id)));
    lua_rawset(L, -3);
    lua_settop(L, top);
    // The text goes out once, ahead of the message that carries the id.
    pushValueText(L, absolute);
    SendMessageBuffer& out = m_comms->getSendBuffer();
    out.beginMessage(LuaDebuggerComms::ValueText);
    out.writeInt(value.type);
    out.writeInt(value.id);
    out.writeString(lua_tostring(L, -1));
    m_comms->endMessage();
    lua_settop(L, top);
    return value;
}

void LuaDebugger::pushValueText(lua_State* L, int index)
{
    const int value = absoluteIndex(L, index);
    // A value that describes itself: bound classes and value types, and
    // scripts' own. Its errors are its text.
    if (lua_getmetatable(L, value)) {
        lua_pushliteral(L, "__towatch");
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            lua_remove(L, -2);
            lua_pushvalue(L, value);
            lua_pcall(L, 1, 1, 0);
            if (lua_isstring(L, -1)) {
                lua_tostring(L, -1);
            } else {
                lua_settop(L, -2);
                lua_pushliteral(L, "");
            }
            return;
        }
        lua_settop(L, -3);
    }
    const void* address = lua_topointer(L, value);
    switch (lua_type(L, value)) {
    case LUA_TNIL:
        lua_pushliteral(L, "nil");
        break;
    case LUA_TBOOLEAN:
        lua_pushstring(L, lua_toboolean(L, value) ? "true" : "false");
        break;
    case LUA_TLIGHTUSERDATA:
        lua_pushfstring(L, "LIGHTUSERDATA %p", lua_touserdata(L, value));
        break;
    case LUA_TNUMBER:
    case LUA_TSTRING:
        lua_pushvalue(L, value);
        lua_tostring(L, -1);
        break;
    case LUA_TTABLE:
        lua_pushfstring(L, "TABLE %p", address);
        break;
    case LUA_TUSERDATA:
        lua_pushfstring(L, "USERDATA %p", address);
        break;
    case LUA_TFUNCTION: {
        lua_Debug record;
        char text[256] = "";
        lua_pushvalue(L, value);
        if (lua_getinfo(L, ">Snl", &record))
            m_server->describeFunction(L, value, &record, text, sizeof text);
        lua_pushstring(L, text);
        break;
    }
    case LUA_TTHREAD: {
        // The name the scripts gave it in ThreadTable, else its outermost
        // active function.
        lua_getfield(L, LUA_REGISTRYINDEX, kThreadTableName);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, value);
            lua_rawget(L, -2);
            if (lua_istable(L, -1) || lua_isuserdata(L, -1)) {
                protectedGetField(L, -1, "name");
                if (!lua_isnil(L, -1)) {
                    const char* name = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
                    lua_pushfstring(L, "THREAD %s", name);
                    lua_replace(L, -4);
                    lua_settop(L, -3);
                    break;
                }
                lua_settop(L, -2);
            }
            lua_settop(L, -2);
        }
        lua_settop(L, -2);
        lua_State* thread = lua_tothread(L, value);
        lua_Debug record;
        char text[256] = "";
        const int32_t depth = stackDepth(thread);
        if (depth > 0 && lua_getstack(thread, depth - 1, &record) && lua_getinfo(thread, "fnSl", &record)) {
            m_server->describeFunction(thread, -1, &record, text, sizeof text);
            lua_settop(thread, -2);
        }
        lua_pushfstring(L, "THREAD %s", text);
        break;
    }
    default:
        lua_pushliteral(L, "ERROR");
        break;
    }
}

lua_State* LuaDebugger::findThread(int32_t id)
{
    lua_State* L = m_mainlvm;
    if (!L || id <= 0 || !pushRegistryField(L, "LuaDebuggerIDCache"))
        return nullptr;
    lua_rawgeti(L, -1, id);
    lua_State* thread = lua_tothread(L, -1);
    lua_settop(L, -3);
    // A thread is found only while the cache holds it; the cache's weak
    // values let it go once nothing else does.
    return thread;
}

int32_t LuaDebugger::pushPairs(lua_State* L, int index)
{
    // A traversal of the copy never meets a key that script code removed
    // meanwhile (next would raise outside any protected call). lua_next order
    // is fine here: the debugger's display never reaches simulation state.
    const int table = absoluteIndex(L, index);
    lua_newtable(L);
    const int pairs = lua_gettop(L);
    int32_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        lua_pushvalue(L, -2);
        lua_rawseti(L, pairs, 2 * count + 1);
        lua_rawseti(L, pairs, 2 * count + 2);
        ++count;
    }
    return count;
}

int32_t LuaDebugger::levelOf(lua_State* T, int32_t frame) const
{
    return frame + (T && T == m_threadInHook ? m_levelBase : 0);
}

// ---- Evaluation ---------------------------------------------------------------------------

int32_t LuaDebugger::evaluate(lua_State* T, int32_t level, const char* chunkName, bool traceback)
{
    lua_State* L = m_comms->getState();
    const int textIndex = lua_gettop(L);
    const char* text = lua_tostring(L, textIndex);
    if (!text)
        text = "";
    // The text up to its first zero byte.
    if (luaL_loadbuffer(L, text, strlen(text), chunkName) != 0) {
        const char* message = lua_tostring(L, -1);
        lua_pushfstring(L, "<<compile error: %s>>", message ? message : "");
        lua_replace(L, textIndex);
        lua_settop(L, textIndex);
        return -1;
    }
    const int chunk = textIndex + 1;
    // The chunk's environment resolves names in the frame first.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, evaluationIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, evaluationNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pushinteger(L, level);
    lua_setfield(L, -2, "frame");
    lua_pushthread(T);
    moveTop(T, L);
    lua_setfield(L, -2, "thread");
    lua_pushvalue(L, chunk);
    lua_setfield(L, -2, "function");
    lua_Debug record;
    if (pushLevelFunction(T, level, L, &record)) {
        lua_getfenv(L, -1);
        lua_remove(L, -2);
    } else {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    }
    lua_setfield(L, -2, "env");
    lua_setmetatable(L, -2);
    lua_setfenv(L, chunk);

    lua_pushboolean(L, traceback);
    lua_pushcclosure(L, evaluationErrorHandler, 1);
    lua_insert(L, chunk);
    const void* previous = m_evaluating;
    m_evaluating = lua_topointer(L, chunk + 1);
    const int status = lua_pcall(L, 0, LUA_MULTRET, chunk);
    m_evaluating = previous;
    lua_remove(L, chunk);
    lua_remove(L, textIndex);
    if (status != 0)
        return -1;
    return lua_gettop(L) - (textIndex - 1);
}

// ---- Variable trees -----------------------------------------------------------------------

void LuaDebugger::expandChild(lua_State* L, LuaDebuggerNode* parent, const LuaDebuggerWireValue& key, int valueIndex,
                              int32_t kind)
{
    const LuaDebuggerWireValue value = toWireValue(L, valueIndex);
    if (LuaDebuggerNode* node = parent->child(key, value, kind))
        expandNode(L, node, valueIndex);
}

void LuaDebugger::expandNode(lua_State* L, LuaDebuggerNode* node, int index)
{
    const bool hadEntries = node->hasEntries;
    const bool hadExtras = node->hasExtras;
    node->hasEntries = node->hasExtras = false;
    const int top = lua_gettop(L);
    // Each expanded level holds a few slots; a tree deeper than the stack
    // can grow shows no more.
    if (!lua_checkstack(L, 16))
        return;
    const int value = absoluteIndex(L, index);
    const int type = lua_type(L, value);

    if ((type == LUA_TTABLE || type == LUA_TUSERDATA) && lua_getmetatable(L, value)) {
        const int meta = lua_gettop(L);
        node->hasExtras = true;
        if (node->expanded)
            expandChild(L, node, LuaDebuggerWireValue::pseudo(LuaDebuggerWireValue::kMetatableKey), meta,
                        LuaDebuggerNode::Kind_Member);
        // The properties of bound classes, each read through its getter.
        lua_pushliteral(L, "__propget");
        lua_rawget(L, meta);
        if (lua_istable(L, -1)) {
            const int32_t count = pushPairs(L, -1);
            const int pairs = lua_gettop(L);
            node->hasEntries = node->hasEntries || count > 0;
            for (int32_t i = 0; node->expanded && i < count; ++i) {
                lua_rawgeti(L, pairs, 2 * i + 1);
                const LuaDebuggerWireValue key = toWireValue(L, -1);
                lua_rawgeti(L, pairs, 2 * i + 2);
                lua_pushvalue(L, value);
                if (lua_pcall(L, 1, 1, 0) == 0) {
                    expandChild(L, node, key, -1, LuaDebuggerNode::Kind_Member);
                } else if (LuaDebuggerNode* child = node->child(key, LuaDebuggerWireValue::pseudo(LuaDebuggerWireValue::kNoValue),
                                                                LuaDebuggerNode::Kind_Member)) {
                    child->expanded = false;
                }
                lua_settop(L, pairs);
            }
        }
        lua_settop(L, top);
    }

    if (type == LUA_TUSERDATA || type == LUA_TFUNCTION) {
        lua_getfenv(L, value);
        if (!lua_isnil(L, -1) && !lua_rawequal(L, -1, LUA_GLOBALSINDEX)) {
            node->hasExtras = true;
            if (node->expanded)
                expandChild(L, node, LuaDebuggerWireValue::pseudo(LuaDebuggerWireValue::kEnvironmentKey), lua_gettop(L),
                            LuaDebuggerNode::Kind_Member);
        }
        lua_settop(L, top);
    }

    if (type == LUA_TFUNCTION) {
        lua_Debug record;
        lua_pushvalue(L, value);
        lua_getinfo(L, ">u", &record);
        if (record.nups > 0) {
            node->hasExtras = true;
            const LuaDebuggerWireValue count = {LuaDebuggerWireValue::kNumberType, 0, double(record.nups)};
            LuaDebuggerNode* upvalues =
                node->expanded ? node->child(LuaDebuggerWireValue::pseudo(LuaDebuggerWireValue::kUpvaluesKey), count,
                                             LuaDebuggerNode::Kind_Member)
                               : nullptr;
            if (upvalues) {
                upvalues->hasEntries = true;
                upvalues->changed = true;
                for (int i = 1; upvalues->expanded && i <= record.nups; ++i) {
                    const char* name = lua_getupvalue(L, value, i);
                    if (!name)
                        break;
                    // C functions' upvalues have no names: their indices.
                    if (*name)
                        lua_pushstring(L, name);
                    else
                        lua_pushfstring(L, "[%d]", i);
                    const LuaDebuggerWireValue key = toWireValue(L, -1);
                    expandChild(L, upvalues, key, -2, LuaDebuggerNode::Kind_Member);
                    lua_settop(L, top);
                }
            }
        }
    } else if (type == LUA_TTABLE) {
        const int32_t count = pushPairs(L, value);
        const int pairs = lua_gettop(L);
        node->hasEntries = node->hasEntries || count > 0;
        for (int32_t i = 0; node->expanded && i < count; ++i) {
            lua_rawgeti(L, pairs, 2 * i + 1);
            const LuaDebuggerWireValue key = toWireValue(L, -1);
            lua_rawgeti(L, pairs, 2 * i + 2);
            expandChild(L, node, key, -1, LuaDebuggerNode::Kind_Member);
            lua_settop(L, pairs);
        }
    }
    lua_settop(L, top);

    if (!node->hasEntries && !node->hasExtras)
        node->expanded = false;
    if (node->hasEntries != hadEntries || node->hasExtras != hadExtras)
        node->changed = true;
}

bool LuaDebugger::updateLocals(lua_State* T, int32_t frame)
{
    HookPause pause(&m_hooksEnabled);
    m_locals.prune();
    m_locals.expanded = m_locals.hasEntries = m_locals.valid = true;
    m_locals.hasExtras = false;
    lua_State* L = m_comms->getState();
    if (!T || !m_mainlvm)
        return false;
    const int top = lua_gettop(L);
    const int32_t level = levelOf(T, frame);
    lua_Debug record;
    if (!lua_checkstack(L, 8) || !pushLevelFunction(T, level, L, &record))
        return false;
    const int function = lua_gettop(L);
    lua_getinfo(T, "u", &record);
    for (int i = 1; i <= record.nups; ++i) {
        const char* name = lua_getupvalue(L, function, i);
        if (!name)
            break;
        lua_pushstring(L, name);
        const LuaDebuggerWireValue key = toWireValue(L, -1);
        expandChild(L, &m_locals, key, -2, LuaDebuggerNode::Kind_Upvalue);
        lua_settop(L, function);
    }
    lua_settop(L, top);
    for (int i = 1;; ++i) {
        const char* name = lua_getlocal(T, &record, i);
        if (!name)
            break;
        moveTop(T, L);
        // Names in parentheses are the runtime's temporaries.
        if (name[0] != '(') {
            lua_pushstring(L, name);
            const LuaDebuggerWireValue key = toWireValue(L, -1);
            expandChild(L, &m_locals, key, -2, LuaDebuggerNode::Kind_Local);
        }
        lua_settop(L, top);
    }
    return false;
}

// ---- Watches ------------------------------------------------------------------------------

bool LuaDebugger::addWatch(const char* expression, int32_t id)
{
    if (m_watches.getCount() >= kMaxWatches)
        return false;
    Watch* watch = m_watches.pushBack();
    if (!watch)
        return false;
    watch->id = id;
    new (&watch->expression) paString(paString::fromCString(expression ? expression : ""));
    watch->root = new LuaDebuggerNode(LuaDebuggerWireValue::pseudo(LuaDebuggerWireValue::kNoValue),
                                      LuaDebuggerWireValue::pseudo(LuaDebuggerWireValue::kNoValue),
                                      LuaDebuggerNode::Kind_Root);
    return true;
}

void LuaDebugger::removeWatch(int32_t id)
{
    for (int32_t i = 0; i < m_watches.getCount(); ++i) {
        if (m_watches[i].id == id) {
            delete m_watches[i].root;
            m_watches[i].expression.~paString();
            m_watches.removeAt(i);
            return;
        }
    }
}

void LuaDebugger::clearWatches()
{
    for (Watch& watch : m_watches) {
        delete watch.root;
        watch.expression.~paString();
    }
    m_watches.clear();
}

LuaDebuggerNode* LuaDebugger::findWatchRoot(int32_t id)
{
    for (Watch& watch : m_watches) {
        if (watch.id == id)
            return watch.root;
    }
    return nullptr;
}

void LuaDebugger::evaluateWatch(Watch& watch, lua_State* T, int32_t frame)
{
    LuaDebuggerNode* root = watch.root;
    lua_State* L = m_comms->getState();
    const int top = lua_gettop(L);
    if (!T || !lua_checkstack(L, 8))
        return;
    root->prune();
    lua_pushstring(L, watch.expression.c_str());
    lua_pushfstring(L, "return %s", watch.expression.c_str());
    const int32_t results = evaluate(T, levelOf(T, frame), kWatchChunkName, false);
    const int expression = top + 1;
    if (results == 0)
        lua_pushnil(L);
    const int value = results > 0 ? expression + 1 : lua_gettop(L);
    root->key = toWireValue(L, expression);
    const LuaDebuggerWireValue wire = toWireValue(L, value);
    if (!root->value.sameAs(wire)) {
        root->value = wire;
        root->changed = true;
    }
    root->valid = results >= 0;
    root->kind = LuaDebuggerNode::Kind_Watch;
    expandNode(L, root, value);
    lua_settop(L, top);
}

void LuaDebugger::updateWatches(lua_State* T, int32_t frame)
{
    if (!m_mainlvm)
        return;
    HookPause pause(&m_hooksEnabled);
    for (Watch& watch : m_watches)
        evaluateWatch(watch, T, frame);
    if (m_watches.getCount() > 0)
        lua_gc(m_comms->getState(), LUA_GCCOLLECT, 0);
}

void LuaDebugger::updateWatch(int32_t id, lua_State* T, int32_t frame)
{
    if (!m_mainlvm)
        return;
    HookPause pause(&m_hooksEnabled);
    for (Watch& watch : m_watches) {
        if (watch.id == id) {
            evaluateWatch(watch, T, frame);
            lua_gc(m_comms->getState(), LUA_GCCOLLECT, 0);
            return;
        }
    }
}

// ---- Threads ------------------------------------------------------------------------------

void LuaDebugger::createThreadTable(lua_State* L)
{
    lua_newtable(L);
    lua_pushthread(L);
    lua_createtable(L, 0, 3);
    lua_pushliteral(L, "<<main>>");
    lua_setfield(L, -2, "name");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "threadid");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "state");
    lua_rawset(L, -3);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kThreadTableName);
    // Raw: a script's guard on new globals has no say in the host's own.
    lua_pushstring(L, kThreadTableName);
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

void LuaDebugger::clearThreads()
{
    for (ThreadInfo& info : m_threads) {
        info.name.~paString();
        info.location.~paString();
    }
    m_threads.clear();
    m_locals.clearChildren();
}

void LuaDebugger::gatherThread(lua_State* L, int threadIndex, int infoIndex)
{
    lua_State* thread = lua_tothread(L, threadIndex);
    const LuaDebuggerWireValue wire = toWireValue(L, threadIndex);
    ThreadInfo gathered = {true, true, wire, LuaDebuggerWireValue::pseudo(LUA_TNIL), paString(), -1, paString(),
                           -1, 0, 0, -1.0, -1.0};
    // The main state's own stack is the one this walk stands on.
    gathered.stackSize = thread == L ? m_inspectionBase : lua_gettop(thread);
    if (gathered.stackSize > 0xFFFF)
        gathered.stackSize = 0xFFFF;
    lua_Debug record;
    if (lua_getstack(thread, 0, &record) && lua_getinfo(thread, "fnSl", &record)) {
        char text[256];
        m_server->describeFunction(thread, -1, &record, text, sizeof text);
        lua_settop(thread, -2);
        gathered.location = paString::fromCString(text);
    } else {
        gathered.location = paString::fromCString("");
    }
    const int top = lua_gettop(L);
    if (lua_istable(L, infoIndex) || lua_isuserdata(L, infoIndex)) {
        protectedGetField(L, infoIndex, "name");
        gathered.name = paString::fromCString(fieldText(L, -1));
        protectedGetField(L, infoIndex, "threadid");
        if (lua_type(L, -1) == LUA_TNUMBER)
            gathered.threadNumber = int32_t(lua_tointeger(L, -1));
        protectedGetField(L, infoIndex, "state");
        if (lua_type(L, -1) == LUA_TNUMBER)
            gathered.state = int32_t(lua_tointeger(L, -1));
        protectedGetField(L, infoIndex, "peak_time");
        if (lua_type(L, -1) == LUA_TNUMBER)
            gathered.peakTime = lua_tonumber(L, -1);
        protectedGetField(L, infoIndex, "average_time");
        if (lua_type(L, -1) == LUA_TNUMBER)
            gathered.averageTime = lua_tonumber(L, -1);
        protectedGetField(L, infoIndex, "parent");
        gathered.parent = toWireValue(L, -1);
        lua_settop(L, top);
    } else {
        gathered.name = paString::fromCString("");
    }

    for (ThreadInfo& info : m_threads) {
        if (info.thread.id != wire.id)
            continue;
        // Name and number keep their first values.
        info.alive = true;
        if (!info.parent.sameAs(gathered.parent) || !(info.location == gathered.location) ||
            info.state != gathered.state || info.stackSize != gathered.stackSize ||
            info.stackCount != gathered.stackCount || info.peakTime != gathered.peakTime ||
            info.averageTime != gathered.averageTime) {
            info.parent = gathered.parent;
            info.location = gathered.location;
            info.state = gathered.state;
            info.stackSize = gathered.stackSize;
            info.stackCount = gathered.stackCount;
            info.peakTime = gathered.peakTime;
            info.averageTime = gathered.averageTime;
            info.changed = true;
        }
        return;
    }
    ThreadInfo* info = m_threads.pushBack();
    if (!info)
        return;
    new (info) ThreadInfo(gathered);
}

void LuaDebugger::updateThreads()
{
    // The records the last list reported gone go now; the others wait to be
    // seen again.
    int32_t kept = 0;
    for (int32_t i = 0; i < m_threads.getCount(); ++i) {
        ThreadInfo& info = m_threads[i];
        if (info.alive) {
            info.alive = info.changed = false;
            if (kept != i)
                memcpy(static_cast<void*>(&m_threads[kept]), static_cast<const void*>(&info), sizeof info);
            ++kept;
        } else {
            info.name.~paString();
            info.location.~paString();
        }
    }
    while (m_threads.getCount() > kept)
        m_threads.removeAt(m_threads.getCount() - 1);

    lua_State* L = m_comms->getState();
    if (!m_mainlvm || !lua_checkstack(L, 16))
        return;
    HookPause pause(&m_hooksEnabled);
    const int top = lua_gettop(L);
    m_inspectionBase = top;
    lua_getfield(L, LUA_REGISTRYINDEX, kThreadTableName);
    if (lua_istable(L, -1)) {
        const int32_t count = pushPairs(L, -1);
        const int pairs = lua_gettop(L);
        for (int32_t i = 0; i < count; ++i) {
            lua_rawgeti(L, pairs, 2 * i + 1);
            lua_rawgeti(L, pairs, 2 * i + 2);
            // Keys that are not threads are not listed.
            if (lua_type(L, -2) == LUA_TTHREAD)
                gatherThread(L, pairs + 1, pairs + 2);
            lua_settop(L, pairs);
        }
    }
    lua_settop(L, top);
}

// ---- Hooks -------------------------------------------------------------------------------

void LuaDebugger::hookCallback(lua_State* L, lua_Debug* record)
{
    LuaDebugger* debugger = instance;
    if (!debugger || !debugger->m_mainlvm)
        return;
    if (debugger->m_shutdown) {
        debugger->detach();
        return;
    }
    // The host's own Lua calls made while stopped are not debugged.
    if (!debugger->m_hooksEnabled || debugger->m_threadInHook)
        return;
    debugger->m_threadInHook = L;
    if (record->event == LUA_HOOKRET)
        debugger->onReturn(L);
    else if (record->event == LUA_HOOKLINE)
        debugger->onLine(L, record);
    debugger->m_threadInHook = nullptr;
    if (debugger->m_shutdown)
        debugger->detach();
}

void LuaDebugger::errorHook(lua_State* L)
{
    LuaDebugger* debugger = instance;
    if (!debugger || !debugger->m_mainlvm || !debugger->m_hooksEnabled || debugger->m_threadInHook ||
        debugger->m_shutdown)
        return;
    debugger->m_threadInHook = L;
    debugger->onError(L);
    debugger->m_threadInHook = nullptr;
    if (debugger->m_shutdown)
        debugger->detach();
}

void LuaDebugger::onLine(lua_State* L, lua_Debug* record)
{
    // Before the first "Run" the scripts run as if told "Go".
    if (m_breakpointCount == 0 && !debugBreakRequested && (m_mode == ExecutionMode_Go || m_mode == ExecutionMode_None))
        return;
    lua_getinfo(L, "Sl", record);
    if (isWrapperChunk(record->source))
        return;
    if (m_mode == ExecutionMode_StepInto)
        stopAs(ExecutionMode_Break);
    bool sameStop = false;
    if (m_rememberedLine != -1) {
        const int32_t depth = stackDepth(L);
        if (record->currentline == m_rememberedLine) {
            sameStop = depth == m_rememberedDepth && sameText(record->source, m_rememberedChunk);
        } else if (depth == m_rememberedDepth) {
            m_rememberedLine = -1;
        }
    }
    if (!sameStop) {
        if (m_mode == ExecutionMode_StepOver || m_mode == ExecutionMode_StepOut) {
            const int32_t shallower = m_mode == ExecutionMode_StepOut ? 1 : 0;
            if (m_rememberedDepth - shallower >= stackDepth(L))
                stopAs(ExecutionMode_Break);
        }
        const bool hit = record->source && findBreakpoint(record->source, record->currentline) > 0;
        if (takeDebugBreakRequest() || hit)
            stopAs(ExecutionMode_Break);
    }
    if (m_mode == ExecutionMode_Break) {
        m_rememberedLine = record->currentline;
        m_rememberedChunk = record->source;
        m_rememberedDepth = stackDepth(L);
    }
    m_levelBase = 0;
    breakLoop(L, record, nullptr);
}

void LuaDebugger::onReturn(lua_State* L)
{
    // The returning function still counts in the depth.
    if (m_rememberedLine != -1 && m_rememberedDepth >= stackDepth(L))
        m_rememberedLine = -1;
}

void LuaDebugger::onError(lua_State* L)
{
    // Level 0 is the error handler (the host's, or the protected-call
    // wrappers' event, called from an xpcall wrapper's own level); the
    // script's levels start above them.
    int32_t base = 1;
    lua_Debug record;
    while (lua_getstack(L, base, &record) && lua_getinfo(L, "S", &record) && isWrapperChunk(record.source))
        ++base;
    for (int32_t level = base; lua_getstack(L, level, &record); ++level) {
        lua_getinfo(L, "Sl", &record);
        if (record.what[0] == 'C')
            continue;
        // The first script level decides whether this error is ignored.
        if (record.source && isIgnored(record.source, record.currentline))
            return;
        break;
    }
    if (!lua_getstack(L, base, &record))
        return;
    lua_getinfo(L, "Sl", &record);
    stopAs(ExecutionMode_Error);
    const int type = lua_type(L, -1);
    const char* text = (type == LUA_TSTRING || type == LUA_TNUMBER) ? lua_tostring(L, -1) : "(error object is not a string)";
    m_levelBase = base;
    breakLoop(L, &record, text);
    m_levelBase = 0;
}

void LuaDebugger::breakLoop(lua_State* L, const lua_Debug* record, const char* errorText)
{
    if (isStopped()) {
        const char* file = record->source ? record->source : "";
        if (m_mode == ExecutionMode_Error)
            m_comms->sendErrorBreak(L, file, record->currentline, errorText ? errorText : "");
        else
            m_comms->sendBreak(L, file, record->currentline);
    }
    while (isStopped()) {
        m_server->poll(LuaDebuggerComms::kIdleWaitMs);
        if (m_shutdown)
            return;
    }
    m_comms->sendRunning();
}

// ---- Registration -------------------------------------------------------------------------

void luaRegisterBreakpoint(paLuaTableScope& scope)
{
    lua_State* L = scope.state();
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    paLuaTableScope globals(L);
    luaAddFunction(globals, "breakpoint", +[] { requestDebugBreak(); });
}
