/*
 * Stops Lua scripts at breakpoints, steps, break requests and errors, and holds them there while
 * the server is polled. Attach installs the hooks and a registry table that keeps chunk names and
 * value ids; the static hooks find the debugger through `instance` and pass line, return and error
 * events on. The line and error handlers decide from the mode and the remembered stop whether to
 * stop, then enter breakLoop, which blocks until the mode changes or a shutdown is requested.
 * Breakpoints and ignored errors need an attached state, because their chunk names are interned in
 * it and compared by address.
 */
#include "game/app/tilde/LuaDebugger.h"

#include "engine/core/base/paDebugBreak.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaHost.h"
#include "game/app/tilde/LuaDebuggerComms.h"
#include "game/app/tilde/LuaDebuggerServer.h"

#include <lua.hpp>

#include <cstring>

// The Lua hooks are plain functions without an argument of their own, so they reach the debugger
// through this pointer. The debugger constructed last takes it over.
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

} // namespace

void* LuaDebugger::operator new(size_t size) { return paAllocObject(size, nullptr, "the Lua debugger"); }

void LuaDebugger::operator delete(void* block) { paFree(block); }

// Zeroed memory is the empty state of all three tables: a map slot is free while its record is
// null, and a pool record while inUse is 0. The comms and the server are not deleted here, and the
// server must outlive an attached debugger, whose destructor detaches through it.
LuaDebugger::LuaDebugger(LuaDebuggerComms* comms, LuaDebuggerServer* server)
    : m_comms(comms), m_server(server), m_ignoredErrors(10, 100)
{
    memset(m_breakpoints, 0, sizeof m_breakpoints);
    memset(m_map, 0, sizeof m_map);
    memset(m_pool, 0, sizeof m_pool);
    instance = this;
}

LuaDebugger::~LuaDebugger()
{
    Detach();
    // A debugger constructed later may have taken the pointer over; it must stay reachable.
    if (instance == this)
        instance = nullptr;
}

// ---- Attaching ----------------------------------------------------------------------------

bool LuaDebugger::Attach(lua_State* L)
{
    // An attached debugger refuses a second state before the server is asked, so no hook is left
    // behind on it. Either refusal changes nothing.
    if (m_mainlvm || !m_server->AttachHook(L, HookCallback, kHookMask, 0))
        return false;
    m_mainlvm = L;
    m_threadInHook = nullptr;
    luaSetErrorHook(ErrorHook);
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
    return true;
}

void LuaDebugger::Detach()
{
    if (m_mainlvm) {
        m_server->DetachHook(m_mainlvm);
        luaSetErrorHook(nullptr);
        lua_pushnil(m_mainlvm);
        lua_setfield(m_mainlvm, LUA_REGISTRYINDEX, kRegistryName);
        // Both lists hold addresses of texts that only the registry's StringTable kept alive for
        // them. With that table gone the texts may be collected, so no record may survive a
        // detach.
        ClearBreakpoints();
        ClearIgnoredErrors();
    }
    m_mainlvm = nullptr;
    m_threadInHook = nullptr;
    // A request left set would make the first hook after a new Attach detach again.
    m_shutdown = false;
}

// Only sets the flag: the next line or return hook detaches, or the hook running now does so as it
// ends. Detaching at once could take the hook and the registry table away from under a stop in
// progress.
void LuaDebugger::RequestShutdown() { m_shutdown = true; }

// ---- Modes -------------------------------------------------------------------------------

void LuaDebugger::SetMode(int32_t mode)
{
    switch (mode) {
    case ExecutionMode_Resume:
        // Resuming from a stop returns to the mode that stopAs put aside. An error met during a
        // StepOver, for example, stops in Error mode, and Resume carries on with that step.
        if (IsStopped())
            m_mode = m_previousMode;
        else
            m_mode = m_previousMode = ExecutionMode_Resume;
        break;
    case ExecutionMode_StepOver:
    case ExecutionMode_StepOut:
        // Both steps are measured against the depth remembered at a stop, so while the script runs
        // the request is ignored.
        if (IsStopped())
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

const char* LuaDebugger::InternChunkName(const char* chunkName)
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

// On true exactly one table is left on top of the stack; on false the stack is as it was.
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
    // Ends only at a free slot or the same chunk and line, so the map must never be full. A record
    // for the same line is replaced: the breakpoint added last answers for it.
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
    // Lookups stop at the first free slot, so a hole inside a run would hide the entries behind
    // it. An entry may move only if the hole is not before its home slot. With the hole at 5 and
    // an entry at 7, home 5 moves and home 6 stays. Past the wrap, in a map of 10 slots with the
    // hole at 9 and an entry at 1, home 8 moves and home 0 stays.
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

int32_t LuaDebugger::FindBreakpoint(const char* internedChunk, int32_t line) const
{
    int32_t slot = slotOf(internedChunk, line);
    while (m_map[slot].record) {
        if (m_map[slot].chunkName == internedChunk && m_map[slot].line == line)
            return m_map[slot].record->id;
        slot = (slot + 1) % kBreakpointSlots;
    }
    // 0 means no breakpoint, and onLine counts only results above 0 as a hit, so ids must be
    // positive.
    return 0;
}

bool LuaDebugger::AddBreakpoint(int32_t id, const char* chunkName, int32_t line)
{
    if (m_breakpointCount >= kMaxBreakpoints)
        return false;
    const char* interned = InternChunkName(chunkName);
    if (!interned)
        return false;
    Breakpoint* record = nullptr;
    // Needs a pool of at least kMaxBreakpoints records, so that the count check above guarantees a
    // free one.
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

bool LuaDebugger::RemoveBreakpoint(int32_t id)
{
    int32_t index = 0;
    while (index < m_breakpointCount && m_breakpoints[index]->id != id)
        ++index;
    if (index == m_breakpointCount)
        return false;
    Breakpoint* record = m_breakpoints[index];
    // Closes the gap without changing the order, which RemoveBreakpoint relies on to find the
    // latest breakpoint left on a line.
    memmove(&m_breakpoints[index], &m_breakpoints[index + 1], sizeof(Breakpoint*) * size_t(m_breakpointCount - index - 1));
    --m_breakpointCount;
    // Two ids may share a line: the map keeps the line while any of them is left.
    int32_t slot = slotOf(record->chunkName, record->line);
    while (m_map[slot].record && m_map[slot].record != record)
        slot = (slot + 1) % kBreakpointSlots;
    // With ids 1 and 2 on one line the map holds 2. Removing 1 finds no slot with its record and
    // leaves the map alone; removing 2 erases the slot and puts 1 back.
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

void LuaDebugger::ClearBreakpoints()
{
    for (int32_t i = 0; i < m_breakpointCount; ++i)
        m_breakpoints[i]->inUse = 0;
    m_breakpointCount = 0;
    memset(m_map, 0, sizeof m_map);
}

bool LuaDebugger::IgnoreError(const char* chunkName, int32_t line)
{
    const char* interned = InternChunkName(chunkName);
    if (!interned)
        return false;
    // Ignoring the same place twice succeeds without using up another record, even when the list
    // is full.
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

void LuaDebugger::ClearIgnoredErrors() { m_ignoredErrors.clear(); }

// ---- Values -------------------------------------------------------------------------------

LuaDebuggerWireValue LuaDebugger::ToWireValue(lua_State* L, int index)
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
    // The pushes below would shift a negative index: with 5 values on the stack, -1 becomes 5.
    // Pseudo-indices such as LUA_REGISTRYINDEX must not be passed.
    const int absolute = index < 0 ? top + 1 + index : index;
    if (!pushRegistryField(L, "LuaDebuggerValueCache"))
        return value;
    lua_pushvalue(L, absolute);
    lua_rawget(L, -2);
    if (lua_islightuserdata(L, -1)) {
        // The id is stored as the pointer of a light userdata, never as a real address.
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
    PushValueText(L, absolute);
    SendMessageBuffer& out = m_comms->GetSendBuffer();
    out.BeginMessage(LuaDebuggerComms::ValueText);
    out.WriteInt(value.type);
    out.WriteInt(value.id);
    out.WriteString(lua_tostring(L, -1));
    out.EndMessage();
    lua_settop(L, top);
    return value;
}

void LuaDebugger::PushValueText(lua_State* L, int index)
{
    // The texts scripts give their values (__towatch) and the names of the
    // thread table come with value inspection; these are the plain forms.
    const void* address = lua_topointer(L, index);
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        lua_pushliteral(L, "nil");
        break;
    case LUA_TBOOLEAN:
        lua_pushstring(L, lua_toboolean(L, index) ? "true" : "false");
        break;
    case LUA_TLIGHTUSERDATA:
        lua_pushfstring(L, "LIGHTUSERDATA %p", lua_touserdata(L, index));
        break;
    case LUA_TNUMBER:
    case LUA_TSTRING:
        // lua_tostring turns a number into a string in place, so it works on a copy and the
        // inspected value keeps its type.
        lua_pushvalue(L, index);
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
        lua_pushvalue(L, index);
        // The ">" takes the function from the top of the stack, so the copy pushed above is used
        // up here.
        if (lua_getinfo(L, ">Snl", &record))
            m_server->DescribeFunction(L, index, &record, text, sizeof text);
        lua_pushstring(L, text);
        break;
    }
    case LUA_TTHREAD: {
        // The thread's outermost active function.
        lua_State* thread = lua_tothread(L, index);
        lua_Debug record;
        char text[256] = "";
        const int32_t depth = stackDepth(thread);
        // Levels count from the innermost, so with 3 active levels the outermost is 2. The "f"
        // leaves the function on the thread's own stack, which must be popped again. A thread with
        // no active level gets an empty description.
        if (depth > 0 && lua_getstack(thread, depth - 1, &record) && lua_getinfo(thread, "fnSl", &record)) {
            m_server->DescribeFunction(thread, -1, &record, text, sizeof text);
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

lua_State* LuaDebugger::FindThread(int32_t id)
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

// ---- Hooks -------------------------------------------------------------------------------

void LuaDebugger::HookCallback(lua_State* L, lua_Debug* record)
{
    LuaDebugger* debugger = instance;
    if (!debugger || !debugger->m_mainlvm)
        return;
    // Tested before the checks below, so a shutdown goes through even while hooks are disabled.
    if (debugger->m_shutdown) {
        debugger->Detach();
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
        debugger->Detach();
}

void LuaDebugger::ErrorHook(lua_State* L)
{
    LuaDebugger* debugger = instance;
    if (!debugger || !debugger->m_mainlvm || !debugger->m_hooksEnabled || debugger->m_threadInHook ||
        debugger->m_shutdown)
        return;
    debugger->m_threadInHook = L;
    debugger->onError(L);
    debugger->m_threadInHook = nullptr;
    if (debugger->m_shutdown)
        debugger->Detach();
}

void LuaDebugger::onLine(lua_State* L, lua_Debug* record)
{
    if (m_breakpointCount == 0 && !debugBreakRequested && m_mode == ExecutionMode_Go)
        return;
    // The record of a line event has no source yet; the lookups below need it.
    lua_getinfo(L, "Sl", record);
    if (m_mode == ExecutionMode_StepInto)
        stopAs(ExecutionMode_Break);
    bool sameStop = false;
    // Further line events of the stop's own line, as from a loop written on one line, must not
    // stop again. Calls made from that line run deeper and leave it remembered; another line at
    // the same depth forgets it. Only the line is forgotten, as steps still need the depth.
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
            // Stopped at depth 3, StepOver stops at the next line at depth 3 or less, StepOut at 2
            // or less, so deeper calls run through.
            if (m_rememberedDepth - shallower >= stackDepth(L))
                stopAs(ExecutionMode_Break);
        }
        const bool hit = record->source && FindBreakpoint(record->source, record->currentline) > 0;
        // The request is taken first, so that it is used up even when a breakpoint hits too;
        // otherwise it would cause a second stop later.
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

// Leaving the remembered function, or one further out, forgets the line, so a new call stops there
// again. With depth 3 remembered, a return at depth 4 keeps it and one at 3 clears it.
void LuaDebugger::onReturn(lua_State* L)
{
    // The returning function still counts in the depth.
    if (m_rememberedLine != -1 && m_rememberedDepth >= stackDepth(L))
        m_rememberedLine = -1;
}

void LuaDebugger::onError(lua_State* L)
{
    // Level 0 is the host's error handler; the script's levels start above it.
    const int32_t base = 1;
    lua_Debug record;
    for (int32_t level = base; lua_getstack(L, level, &record); ++level) {
        lua_getinfo(L, "Sl", &record);
        // C functions such as `error` have no script line to match against the ignored places.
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
    // The error value is expected on top of the stack. For a table or nil lua_tostring would give
    // null, hence the fixed text.
    const int type = lua_type(L, -1);
    const char* text = (type == LUA_TSTRING || type == LUA_TNUMBER) ? lua_tostring(L, -1) : "(error object is not a string)";
    m_levelBase = base;
    breakLoop(L, &record, text);
    m_levelBase = 0;
}

void LuaDebugger::breakLoop(lua_State* L, const lua_Debug* record, const char* errorText)
{
    if (IsStopped()) {
        const char* file = record->source ? record->source : "";
        if (m_mode == ExecutionMode_Error)
            m_comms->SendErrorBreak(L, file, record->currentline, errorText ? errorText : "");
        else
            m_comms->SendBreak(L, file, record->currentline);
    }
    // The script stands still here, inside the hook. On a shutdown the loop leaves without
    // reporting that the script runs, and the calling hook detaches.
    while (IsStopped()) {
        m_server->Poll(LuaDebuggerComms::kIdleWaitMs);
        if (m_shutdown)
            return;
    }
    m_comms->SendRunning();
}

// ---- Registration -------------------------------------------------------------------------

void luaRegisterDebuggerFunctions(paLuaTableScope& scope)
{
    lua_State* L = scope.state();
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    paLuaTableScope globals(L);
    // Goes into the globals, not the given scope, so scripts call a plain breakpoint(). It only
    // raises the request; the stop comes from onLine at a later line event.
    luaAddFunction(globals, "breakpoint", +[] { requestDebugBreak(); });
}
