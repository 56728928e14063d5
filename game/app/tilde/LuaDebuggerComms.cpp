#include "game/app/tilde/LuaDebuggerComms.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "game/app/tilde/LuaDebugger.h"
#include "game/app/tilde/LuaDebuggerServer.h"

#include <lua.hpp>

#include <cstring>

namespace {

// The text of message 1, sent instead of the greeting.
const char kAttachFailedText[] = "The lua debugger cannot attach to the main virtual machine. There may be another "
                                 "debugger connected, or a profiler active.\n";
// Refusals of the requests that evaluate code, which this host does not do yet.
const char kNoEvaluationText[] = "Code evaluation is not available in this host";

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
    // The variable trees and watches come with value inspection; until then
    // there is nothing to expand, and no watch to evaluate or answer for.
    {11, "ExpandLocal", nullptr},
    {12, "CloseLocal", nullptr},
    {13, "RetrieveWatches", nullptr},
    {14, "UpdateWatch", nullptr},
    {15, "AddWatch", nullptr},
    {16, "RemoveWatch", nullptr},
    {17, "ExpandWatch", nullptr},
    {18, "CloseWatch", nullptr},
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

void LuaDebuggerComms::WriteValue(const LuaDebuggerWireValue& value)
{
    m_send.WriteInt(value.type);
    if (value.type == LUA_TNUMBER)
        m_send.WriteNumber(value.number);
    else
        m_send.WriteInt(value.id);
}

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
    m_send.PatchInt(currentFrame < 0 ? 0 : currentFrame, framePosition);
    m_send.PatchInt(count, countPosition);
    m_send.EndMessage();
    sendLocals(threadId, currentFrame < 0 ? 0 : currentFrame);
    sendWatches(threadId);
    sendThreads();
    Flush();
}

// The variable trees, watches and the thread list are filled by value
// inspection; until it exists they go out empty, so that the debugger's
// sequence of a stop is whole.
void LuaDebuggerComms::sendLocals(int32_t threadId, int32_t frame)
{
    m_send.BeginMessage(Locals);
    m_send.WriteInt(threadId);
    m_send.WriteInt(frame);
    m_send.WriteInt(0);
    m_send.WriteInt(0);
    m_send.EndMessage();
}

void LuaDebuggerComms::sendWatches(int32_t threadId)
{
    m_send.BeginMessage(Watches);
    m_send.WriteInt(threadId);
    m_send.WriteInt(0);
    m_send.EndMessage();
}

void LuaDebuggerComms::sendThreads()
{
    m_send.BeginMessage(Threads);
    m_send.WriteInt(0);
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
    if (comms.m_debugger->FindThread(threadId)) {
        comms.sendLocals(threadId, frame);
        comms.Flush();
    }
    return true;
}

bool LuaDebuggerComms::ProcessMessage_RunSnippet(LuaDebuggerComms& comms, int32_t)
{
    comms.m_send.BeginMessage(SnippetResult);
    comms.m_send.WriteInt(0);
    comms.m_send.WriteString("");
    comms.m_send.WriteString(kNoEvaluationText);
    comms.m_send.EndMessage();
    comms.Flush();
    return true;
}

bool LuaDebuggerComms::ProcessMessage_RetrieveAutocompleteOptions(LuaDebuggerComms& comms, int32_t)
{
    const int32_t requestId = comms.m_receive.ReadInt();
    if (comms.m_receive.IsMalformed())
        return false;
    comms.m_send.BeginMessage(AutocompleteOptions);
    comms.m_send.WriteInt(requestId);
    comms.m_send.WriteInt(-1);
    comms.m_send.WriteString(kNoEvaluationText);
    comms.m_send.EndMessage();
    comms.Flush();
    return true;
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
