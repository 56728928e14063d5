#include "engine/luabind/debugger/LuaDebuggerComms.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/debugger/LuaDebugger.h"
#include "engine/luabind/debugger/LuaDebuggerServer.h"

#include <lua.hpp>

#include <cstring>

namespace {

// The text of message 1, sent instead of the greeting.
const char kAttachFailedText[] = "The lua debugger cannot attach to the main virtual machine. There may be another "
                                 "debugger connected, or a profiler active.\n";
const char kNoThreadText[] = "Could not find thread context";
const char kNotATableText[] = "Expression does not evaluate to a table";
const char kSnippetOutputField[] = "RunSnippetOutput";

// Converts argument 1 with the global tostring; run under protection, since
// both the global and a value's __tostring are the scripts'.
int toStringThunk(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// The snippet's output function: appends to "RunSnippetOutput" of the
// registry table "LuaDebugger", ignoring what it is given while appending.
bool g_appendingOutput = false;
void appendSnippetOutput(const char* text)
{
    LuaDebugger* debugger = LuaDebugger::instance;
    lua_State* L = debugger ? debugger->GetState() : nullptr;
    if (!L || g_appendingOutput || !text)
        return;
    g_appendingOutput = true;
    lua_getfield(L, LUA_REGISTRYINDEX, LuaDebugger::kRegistryName);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, kSnippetOutputField);
        if (!lua_isstring(L, -1)) {
            lua_settop(L, -2);
            lua_pushliteral(L, "");
        }
        lua_pushstring(L, text);
        lua_concat(L, 2);
        lua_setfield(L, -2, kSnippetOutputField);
    }
    lua_settop(L, -2);
    g_appendingOutput = false;
}

} // namespace

const LuaDebuggerComms::Message LuaDebuggerComms::s_debuggerMessages[kMessageCount] = {
    {0, "Connect", nullptr},
    {1, "Disconnect", nullptr},
    {2, "Run", ProcessMessage_Run},
    {3, "Reset", nullptr},
    {4, "AddBreakpoint", ProcessMessage_AddBreakpoint},
    {5, "RemoveBreakpoint", ProcessMessage_RemoveBreakpoint},
    {6, "ClearBreakpoints", ProcessMessage_ClearBreakpoints},
    {7, "IgnoreError", ProcessMessage_IgnoreError},
    {8, "RetrieveStatus", ProcessMessage_RetrieveStatus},
    {9, "RetrieveThreads", ProcessMessage_RetrieveThreads},
    {10, "RetrieveLocals", ProcessMessage_RetrieveLocals},
    {11, "ExpandLocal", ProcessMessage_ExpandLocal},
    {12, "CloseLocal", ProcessMessage_CloseLocal},
    {13, "RetrieveWatches", ProcessMessage_RetrieveWatches},
    {14, "UpdateWatch", ProcessMessage_UpdateWatch},
    {15, "AddWatch", ProcessMessage_AddWatch},
    {16, "RemoveWatch", ProcessMessage_RemoveWatch},
    {17, "ExpandWatch", ProcessMessage_ExpandWatch},
    {18, "CloseWatch", ProcessMessage_CloseWatch},
    // The debugger removes its watches one by one; this request changes nothing.
    {19, "ClearWatches", nullptr},
    {20, "RunSnippet", ProcessMessage_RunSnippet},
    {21, "RetrieveAutocompleteOptions", ProcessMessage_RetrieveAutocompleteOptions},
    {22, "ExCommand", ProcessMessage_ExCommand},
};

void* LuaDebuggerComms::operator new(size_t size) { return paAllocObject(size, nullptr, "the Lua debugger comms"); }

void LuaDebuggerComms::operator delete(void* block) { paFree(block); }

LuaDebuggerComms::LuaDebuggerComms(lua_State* L, LuaDebuggerServer* server)
    : m_L(L), m_server(server), m_debugger(new LuaDebugger(this, server))
{
}

LuaDebuggerComms::~LuaDebuggerComms() { delete m_debugger; }

// ---- Receiving ---------------------------------------------------------------------------

int32_t LuaDebuggerComms::Receive(const uint8_t* bytes, int32_t count)
{
    const int32_t taken = m_receive.Write(bytes, count);
    dispatch();
    return taken;
}

void LuaDebuggerComms::dropClient()
{
    // Whatever follows in the stream cannot be framed any more.
    m_receive.Reset();
    m_server->Disconnect();
}

void LuaDebuggerComms::dispatch()
{
    while (m_debugger->IsConnected() && !m_debugger->IsShutdown()) {
        int32_t length;
        if (!m_receive.PeekInt(&length))
            return;
        // A message must fit the ring whole, or it would never complete.
        if (length < kHeaderSize || length > ReceiveMessageBuffer::kDefaultSize) {
            dropClient();
            return;
        }
        if (length > m_receive.GetReadAvail())
            return;
        m_receive.Skip(4);
        m_receive.BeginPayload(length - 4);
        const int32_t id = m_receive.ReadInt();
        bool handled = true;
        if (id >= 0 && id < kMessageCount && s_debuggerMessages[id].handler)
            handled = s_debuggerMessages[id].handler(*this, length - kHeaderSize);
        if (!m_receive.EndPayload() || !handled) {
            dropClient();
            return;
        }
    }
}

// ---- Sending -------------------------------------------------------------------------------

void LuaDebuggerComms::Flush()
{
    while (m_send.GetSize() > 0 && !m_send.IsMessageOpen()) {
        const int32_t size = m_send.GetSize();
        // Reset first: a failed write disconnects, which may write nothing more.
        m_send.Reset();
        m_server->Write(m_send.GetData(), size);
    }
}

void LuaDebuggerComms::WriteValue(const LuaDebuggerWireValue& value) { value.write(m_send); }

int32_t LuaDebuggerComms::threadValueId(lua_State* T)
{
    lua_pushthread(T);
    const LuaDebuggerWireValue value = m_debugger->ToWireValue(T, -1);
    lua_settop(T, -2);
    return value.id;
}

void LuaDebuggerComms::sendExecutionState(int32_t state, int32_t threadId, int32_t line, const char* file)
{
    // The same state again is news to nobody; a file text that is the same
    // object (or empty) counts as the same.
    if (state == m_lastState.state && threadId == m_lastState.threadId && line == m_lastState.line &&
        (file == m_lastState.file || !file || !*file))
        return;
    m_lastState = {state, threadId, line, file};
    m_send.BeginMessage(ExecutionState);
    m_send.WriteInt(state);
    m_send.WriteInt(threadId);
    m_send.WriteInt(line);
    m_send.WriteString(file ? m_server->ChunkNameToPath(file) : "");
    m_send.EndMessage();
}

bool LuaDebuggerComms::OnConnect()
{
    m_lastState.state = -1;
    // Nothing of an earlier connection may reach this one.
    m_receive.Reset();
    m_send.Reset();
    if (!m_debugger->Attach(m_L)) {
        m_send.BeginMessage(AttachFailed);
        m_send.WriteString(kAttachFailedText);
        m_send.EndMessage();
        Flush();
        return false;
    }
    m_send.BeginMessage(HostReady);
    m_send.WriteInt(18);
    m_send.WriteInt(4);
    m_send.WriteInt(8);
    m_send.EndMessage();
    Flush();
    // Only the first connection of the process waits: the run mode is set
    // from the first "Run" on.
    while (m_debugger->IsConnected() && !m_debugger->IsShutdown()) {
        if (m_debugger->GetMode() != LuaDebugger::ExecutionMode_None)
            return true;
        if (!m_server->Poll(kIdleWaitMs))
            break;
    }
    return false;
}

void LuaDebuggerComms::Disconnect()
{
    if (m_debugger->IsConnected())
        m_debugger->RequestShutdown();
}

void LuaDebuggerComms::SendWorkingFolder()
{
    m_send.BeginMessage(WorkingFolder);
    m_send.WriteString(m_server->GetName());
    m_send.EndMessage();
    Flush();
}

void LuaDebuggerComms::SendBreak(lua_State* T, const char* file, int32_t line)
{
    const int32_t threadId = threadValueId(T);
    sendExecutionState(State_Stopped, threadId, line, file);
    SendStatus(T, threadId);
}

void LuaDebuggerComms::SendErrorBreak(lua_State* T, const char* file, int32_t line, const char* text)
{
    const int32_t threadId = threadValueId(T);
    // Only script files (and C functions they call) stop: an error in code
    // loaded from a string has no file to show.
    if (!file || (file[0] != '@' && strcmp(file, "=[C]") != 0))
        m_debugger->SetMode(LuaDebugger::ExecutionMode_Go);
    else
        sendExecutionState(State_Error, threadId, line, file);
    m_send.BeginMessage(ErrorText);
    m_send.WriteString(text);
    m_send.EndMessage();
    SendStatus(T, threadId);
}

void LuaDebuggerComms::SendRunning()
{
    m_server->OnResume();
    sendExecutionState(State_Running, 0, 0, "");
    Flush();
}

void LuaDebuggerComms::SendStatus(lua_State* T, int32_t threadId)
{
    if (!m_debugger->IsStopped()) {
        Flush();
        return;
    }
    // Call stack, innermost first, above the host's own levels.
    m_send.BeginMessage(CallStack);
    m_send.WriteInt(threadId);
    const int32_t framePosition = m_send.WriteInt(0);
    const int32_t countPosition = m_send.WriteInt(0);
    int32_t count = 0;
    int32_t currentFrame = -1;
    lua_Debug record;
    const int32_t base = m_debugger->GetLevelBase();
    while (count < kMaxCallStack && lua_getstack(T, base + count, &record)) {
        lua_getinfo(T, "fnSl", &record);
        char description[256];
        m_server->DescribeFunction(T, -1, &record, description, sizeof description);
        lua_settop(T, -2);
        m_send.WriteString(description);
        m_send.WriteString(record.source ? m_server->ChunkNameToPath(record.source) : "");
        m_send.WriteInt(record.currentline);
        if (currentFrame < 0 && strcmp(record.what, "C") != 0)
            currentFrame = count;
        ++count;
    }
    if (currentFrame < 0)
        currentFrame = 0;
    m_send.PatchInt(currentFrame, framePosition);
    m_send.PatchInt(count, countPosition);
    m_send.EndMessage();
    m_debugger->UpdateLocals(T, currentFrame);
    sendLocals(threadId, currentFrame);
    m_debugger->UpdateWatches(T, currentFrame);
    sendWatches(threadId);
    m_debugger->UpdateThreads();
    sendThreads();
    Flush();
}

// The trees were refreshed before: refreshing writes the texts of new
// values (message 2), which must not fall inside the message that uses them.
void LuaDebuggerComms::sendLocals(int32_t threadId, int32_t frame)
{
    m_send.BeginMessage(Locals);
    m_send.WriteInt(threadId);
    m_send.WriteInt(frame);
    m_send.WriteInt(0);
    m_debugger->GetLocalsRoot()->writeChildren(m_send);
    m_send.EndMessage();
}

void LuaDebuggerComms::sendWatches(int32_t threadId)
{
    m_send.BeginMessage(Watches);
    m_send.WriteInt(threadId);
    const int32_t countPosition = m_send.WriteInt(0);
    int32_t count = 0;
    for (int32_t i = 0; i < m_debugger->GetWatchCount(); ++i) {
        const LuaDebuggerNode* root = m_debugger->GetWatchRoot(i);
        if (!root->isSent())
            continue;
        m_send.WriteInt(m_debugger->GetWatchId(i));
        root->write(m_send);
        ++count;
    }
    m_send.PatchInt(count, countPosition);
    m_send.EndMessage();
}

void LuaDebuggerComms::sendThreads()
{
    m_send.BeginMessage(Threads);
    const int32_t countPosition = m_send.WriteInt(0);
    int32_t count = 0;
    for (int32_t i = 0; i < m_debugger->GetThreadCount(); ++i) {
        const LuaDebugger::ThreadInfo& info = m_debugger->GetThread(i);
        if (!info.changed && info.alive)
            continue;
        // The parent as its value's low 32 bits: the id of a thread.
        int32_t parent = info.parent.id;
        if (info.parent.type == LuaDebuggerWireValue::kNumberType) {
            uint64_t bits;
            memcpy(&bits, &info.parent.number, sizeof bits);
            parent = int32_t(uint32_t(bits));
        }
        m_send.WriteInt(info.thread.id);
        m_send.WriteInt(parent);
        m_send.WriteString(info.name.c_str());
        m_send.WriteInt(info.threadNumber);
        m_send.WriteString(info.location.c_str());
        m_send.WriteInt(info.state);
        m_send.WriteShort(uint16_t(info.stackSize));
        m_send.WriteShort(uint16_t(info.stackCount));
        m_send.WriteNumber(info.peakTime);
        m_send.WriteNumber(info.averageTime);
        m_send.WriteShort(info.changed ? 1 : 0);
        m_send.WriteShort(info.alive ? 1 : 0);
        ++count;
    }
    m_send.PatchInt(count, countPosition);
    m_send.EndMessage();
}

// ---- Requests ------------------------------------------------------------------------------

void LuaDebuggerComms::readChunkName(char (&chunkName)[kChunkNameSize])
{
    char path[kPathSize];
    chunkName[0] = 0;
    if (!m_receive.ReadString(path, sizeof path))
        return;
    paFixedString text;
    text.init(chunkName, kChunkNameSize - 1);
    m_server->PathToChunkName(path, &text);
}

bool LuaDebuggerComms::ProcessMessage_Run(LuaDebuggerComms& comms, int32_t)
{
    const int32_t mode = comms.m_receive.ReadInt();
    if (comms.m_receive.IsMalformed())
        return false;
    comms.m_debugger->SetMode(mode);
    return true;
}

bool LuaDebuggerComms::ProcessMessage_AddBreakpoint(LuaDebuggerComms& comms, int32_t)
{
    ReceiveMessageBuffer& in = comms.m_receive;
    const int32_t id = in.ReadInt();
    char chunkName[kChunkNameSize];
    comms.readChunkName(chunkName);
    const int32_t line = in.ReadInt();
    if (in.IsMalformed())
        return false;
    // A breakpoint that could not be set is not reported as set.
    const bool added = comms.m_debugger->AddBreakpoint(id, chunkName, line);
    comms.m_send.BeginMessage(BreakpointAdded);
    comms.m_send.WriteInt(id);
    comms.m_send.WriteInt(added ? 1 : 0);
    comms.m_send.EndMessage();
    comms.Flush();
    return true;
}

bool LuaDebuggerComms::ProcessMessage_RemoveBreakpoint(LuaDebuggerComms& comms, int32_t)
{
    const int32_t id = comms.m_receive.ReadInt();
    if (comms.m_receive.IsMalformed())
        return false;
    comms.m_debugger->RemoveBreakpoint(id);
    comms.m_send.BeginMessage(BreakpointRemoved);
    comms.m_send.WriteInt(id);
    comms.m_send.EndMessage();
    comms.Flush();
    return true;
}

bool LuaDebuggerComms::ProcessMessage_ClearBreakpoints(LuaDebuggerComms& comms, int32_t)
{
    comms.m_debugger->ClearBreakpoints();
    return true;
}

bool LuaDebuggerComms::ProcessMessage_IgnoreError(LuaDebuggerComms& comms, int32_t)
{
    char chunkName[kChunkNameSize];
    comms.readChunkName(chunkName);
    const int32_t line = comms.m_receive.ReadInt();
    if (comms.m_receive.IsMalformed())
        return false;
    comms.m_debugger->IgnoreError(chunkName, line);
    return true;
}

bool LuaDebuggerComms::ProcessMessage_RetrieveStatus(LuaDebuggerComms& comms, int32_t)
{
    const int32_t threadId = comms.m_receive.ReadInt();
    comms.m_receive.ReadInt(); // the frame: the status always starts at the current one
    if (comms.m_receive.IsMalformed())
        return false;
    if (lua_State* T = comms.m_debugger->FindThread(threadId))
        comms.SendStatus(T, threadId);
    return true;
}

bool LuaDebuggerComms::ProcessMessage_RetrieveThreads(LuaDebuggerComms& comms, int32_t)
{
    comms.m_debugger->UpdateThreads();
    comms.sendThreads();
    comms.Flush();
    return true;
}

bool LuaDebuggerComms::ProcessMessage_RetrieveLocals(LuaDebuggerComms& comms, int32_t)
{
    const int32_t threadId = comms.m_receive.ReadInt();
    const int32_t frame = comms.m_receive.ReadInt();
    if (comms.m_receive.IsMalformed())
        return false;
    if (lua_State* T = comms.m_debugger->FindThread(threadId)) {
        comms.m_debugger->UpdateLocals(T, frame);
        comms.sendLocals(threadId, frame);
        comms.Flush();
    }
    return true;
}

LuaDebuggerWireValue LuaDebuggerComms::readWireValue()
{
    LuaDebuggerWireValue value = {m_receive.ReadInt(), 0, 0.0};
    if (value.type == LuaDebuggerWireValue::kNumberType)
        value.number = m_receive.ReadNumber();
    else
        value.id = m_receive.ReadInt();
    return value;
}

bool LuaDebuggerComms::readPath(LuaDebuggerNode* root, bool expand)
{
    const int32_t count = m_receive.ReadInt();
    if (count < 0)
        return false;
    // Keys that name no node are read and dropped; nothing changes then.
    LuaDebuggerNode* node = root;
    for (int32_t i = 0; i < count && !m_receive.IsMalformed(); ++i) {
        const LuaDebuggerWireValue key = readWireValue();
        if (node)
            node = node->findChild(key);
    }
    if (m_receive.IsMalformed())
        return false;
    if (node) {
        node->expanded = expand;
        node->changed = true;
    }
    return true;
}

bool LuaDebuggerComms::ProcessMessage_ExpandLocal(LuaDebuggerComms& comms, int32_t)
{
    return comms.readPath(comms.m_debugger->GetLocalsRoot(), true);
}

bool LuaDebuggerComms::ProcessMessage_CloseLocal(LuaDebuggerComms& comms, int32_t)
{
    return comms.readPath(comms.m_debugger->GetLocalsRoot(), false);
}

bool LuaDebuggerComms::ProcessMessage_RetrieveWatches(LuaDebuggerComms& comms, int32_t)
{
    const int32_t threadId = comms.m_receive.ReadInt();
    const int32_t frame = comms.m_receive.ReadInt();
    if (comms.m_receive.IsMalformed())
        return false;
    if (comms.m_debugger->GetWatchCount() == 0)
        return true;
    if (lua_State* T = comms.m_debugger->FindThread(threadId)) {
        comms.m_debugger->UpdateWatches(T, frame);
        comms.sendWatches(threadId);
        comms.Flush();
    }
    return true;
}

bool LuaDebuggerComms::ProcessMessage_UpdateWatch(LuaDebuggerComms& comms, int32_t)
{
    const int32_t watchId = comms.m_receive.ReadInt();
    const int32_t threadId = comms.m_receive.ReadInt();
    const int32_t frame = comms.m_receive.ReadInt();
    if (comms.m_receive.IsMalformed())
        return false;
    if (comms.m_debugger->GetWatchCount() == 0)
        return true;
    if (lua_State* T = comms.m_debugger->FindThread(threadId)) {
        comms.m_debugger->UpdateWatch(watchId, T, frame);
        comms.sendWatches(threadId);
        comms.Flush();
    }
    return true;
}

bool LuaDebuggerComms::ProcessMessage_AddWatch(LuaDebuggerComms& comms, int32_t)
{
    char expression[kExpressionSize];
    if (!comms.m_receive.ReadString(expression, sizeof expression))
        return false;
    const int32_t id = comms.m_receive.ReadInt();
    if (comms.m_receive.IsMalformed())
        return false;
    comms.m_debugger->AddWatch(expression, id);
    return true;
}

bool LuaDebuggerComms::ProcessMessage_RemoveWatch(LuaDebuggerComms& comms, int32_t)
{
    const int32_t id = comms.m_receive.ReadInt();
    if (comms.m_receive.IsMalformed())
        return false;
    comms.m_debugger->RemoveWatch(id);
    return true;
}

bool LuaDebuggerComms::ProcessMessage_ExpandWatch(LuaDebuggerComms& comms, int32_t)
{
    const int32_t id = comms.m_receive.ReadInt();
    LuaDebuggerNode* root = comms.m_debugger->FindWatchRoot(id);
    if (!root)
        return !comms.m_receive.IsMalformed(); // the path is skipped with the payload
    return comms.readPath(root, true);
}

bool LuaDebuggerComms::ProcessMessage_CloseWatch(LuaDebuggerComms& comms, int32_t)
{
    const int32_t id = comms.m_receive.ReadInt();
    LuaDebuggerNode* root = comms.m_debugger->FindWatchRoot(id);
    if (!root)
        return !comms.m_receive.IsMalformed();
    return comms.readPath(root, false);
}

lua_State* LuaDebuggerComms::threadContext(int32_t threadId)
{
    return threadId == 0 ? m_L : m_debugger->FindThread(threadId);
}

bool LuaDebuggerComms::ProcessMessage_RunSnippet(LuaDebuggerComms& comms, int32_t)
{
    ReceiveMessageBuffer& in = comms.m_receive;
    const int32_t threadId = in.ReadInt();
    const int32_t frame = in.ReadInt();
    if (in.IsMalformed() || !in.ReadLuaString(comms.m_L))
        return false;
    comms.runSnippet(threadId, frame);
    return true;
}

void LuaDebuggerComms::runSnippet(int32_t threadId, int32_t frame)
{
    lua_State* L = m_L;
    const int top = lua_gettop(L) - 1; // below the code
    lua_getfield(L, LUA_REGISTRYINDEX, LuaDebugger::kRegistryName);
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "");
        lua_setfield(L, -2, kSnippetOutputField);
    }
    lua_settop(L, -2);

    lua_State* T = threadContext(threadId);
    if (!T) {
        m_send.BeginMessage(SnippetResult);
        m_send.WriteInt(0);
        m_send.WriteString("");
        m_send.WriteString(kNoThreadText);
        m_send.EndMessage();
    } else {
        // "=expression" shows the expression's values.
        const char* code = lua_tostring(L, -1);
        if (code[0] == '=') {
            lua_pushfstring(L, "return %s", code + 1);
            lua_replace(L, -2);
        }
        m_debugger->SetHooksEnabled(false);
        m_server->BeginOutputCapture(appendSnippetOutput);
        const int32_t results = m_debugger->Evaluate(T, m_debugger->LevelOf(T, frame), LuaDebugger::kSnippetChunkName, true);
        // The results as the global tostring shows them, joined by ", ". A
        // conversion that raises shows a fixed text instead.
        if (results >= 0) {
            lua_pushliteral(L, "");
            for (int32_t i = 0; i < results; ++i) {
                if (i > 0)
                    lua_pushliteral(L, ", ");
                lua_pushcfunction(L, toStringThunk);
                lua_pushvalue(L, top + 1 + i);
                if (lua_pcall(L, 1, 1, 0) != 0 || !lua_isstring(L, -1)) {
                    lua_settop(L, -2);
                    lua_pushstring(L, LuaDebugger::kToStringFailedText);
                }
                lua_concat(L, i > 0 ? 3 : 2);
            }
        }
        m_server->EndOutputCapture(appendSnippetOutput);
        m_debugger->SetHooksEnabled(true);
        const char* result = lua_tostring(L, -1);
        const char* output = "";
        lua_getfield(L, LUA_REGISTRYINDEX, LuaDebugger::kRegistryName);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, kSnippetOutputField);
            if (lua_isstring(L, -1))
                output = lua_tostring(L, -1);
        }
        m_send.BeginMessage(SnippetResult);
        m_send.WriteInt(results >= 0 ? 1 : 0);
        m_send.WriteString(output);
        m_send.WriteString(result ? result : "");
        m_send.EndMessage();
        lua_settop(L, top);
        // A snippet may have changed what the stopped frame shows.
        if (m_debugger->GetThreadInHook()) {
            m_debugger->UpdateLocals(T, frame);
            sendLocals(threadId, frame);
            m_debugger->UpdateWatches(T, frame);
            sendWatches(threadId);
        }
    }
    lua_settop(L, top);
    m_debugger->UpdateThreads();
    sendThreads();
    Flush();
}

bool LuaDebuggerComms::ProcessMessage_RetrieveAutocompleteOptions(LuaDebuggerComms& comms, int32_t)
{
    ReceiveMessageBuffer& in = comms.m_receive;
    const int32_t requestId = in.ReadInt();
    const int32_t threadId = in.ReadInt();
    const int32_t frame = in.ReadInt();
    if (in.IsMalformed() || !in.ReadLuaString(comms.m_L))
        return false;
    comms.complete(requestId, threadId, frame);
    return true;
}

void LuaDebuggerComms::complete(int32_t requestId, int32_t threadId, int32_t frame)
{
    lua_State* L = m_L;
    const int top = lua_gettop(L) - 1; // below the expression
    lua_State* T = threadContext(threadId);
    if (!T) {
        lua_settop(L, top);
        m_send.BeginMessage(AutocompleteOptions);
        m_send.WriteInt(requestId);
        m_send.WriteInt(-1);
        m_send.WriteString(kNoThreadText);
        m_send.EndMessage();
        Flush();
        return;
    }
    lua_pushliteral(L, "return ");
    lua_insert(L, -2);
    lua_concat(L, 2);
    m_debugger->SetHooksEnabled(false);
    const int32_t results = m_debugger->Evaluate(T, m_debugger->LevelOf(T, frame), LuaDebugger::kCompletionChunkName, false);
    // The entries first: their keys' texts (message 2) go out before the reply.
    struct Entry {
        LuaDebuggerWireValue key;
        int32_t type;
    };
    paGrowArray<Entry> entries(-1);
    const char* failure = nullptr;
    if (results == 1 && lua_istable(L, -1)) {
        const int32_t count = LuaDebugger::PushPairs(L, -1);
        const int pairs = lua_gettop(L);
        for (int32_t i = 0; i < count; ++i) {
            lua_rawgeti(L, pairs, 2 * i + 1);
            const int keyType = lua_type(L, -1);
            if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
                lua_rawgeti(L, pairs, 2 * i + 2);
                if (Entry* entry = entries.pushBack())
                    *entry = {m_debugger->ToWireValue(L, -2), lua_type(L, -1)};
            }
            lua_settop(L, pairs);
        }
    } else if (results == -1) {
        failure = lua_tostring(L, -1);
    } else {
        failure = kNotATableText;
    }
    m_send.BeginMessage(AutocompleteOptions);
    m_send.WriteInt(requestId);
    if (failure) {
        m_send.WriteInt(-1);
        m_send.WriteString(failure);
    } else {
        m_send.WriteInt(entries.getCount());
        for (const Entry& entry : entries) {
            entry.key.write(m_send);
            m_send.WriteInt(entry.type);
        }
        m_send.WriteString("");
    }
    m_send.EndMessage();
    lua_settop(L, top);
    m_debugger->SetHooksEnabled(true);
    Flush();
}

bool LuaDebuggerComms::ProcessMessage_ExCommand(LuaDebuggerComms& comms, int32_t)
{
    ReceiveMessageBuffer& in = comms.m_receive;
    char command[kCommandSize];
    if (!in.ReadString(command, sizeof command))
        return false;
    comms.m_server->ExCommand(command, in.GetPayloadLeft());
    return true;
}
