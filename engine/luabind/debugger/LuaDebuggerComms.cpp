#include "engine/luabind/debugger/LuaDebuggerComms.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/debugger/LuaDebugger.h"
#include "engine/luabind/debugger/LuaDebuggerServer.h"

#include <lua.hpp>

#include <cstdio>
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
// Hand-written: the host's own protected call, not a binding.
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
    lua_State* L = debugger ? debugger->getState() : nullptr;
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
    {2, "Run", processRun},
    {3, "Reset", nullptr},
    {4, "AddBreakpoint", processAddBreakpoint},
    {5, "RemoveBreakpoint", processRemoveBreakpoint},
    {6, "ClearBreakpoints", processClearBreakpoints},
    {7, "IgnoreError", processIgnoreError},
    {8, "RetrieveStatus", processRetrieveStatus},
    {9, "RetrieveThreads", processRetrieveThreads},
    {10, "RetrieveLocals", processRetrieveLocals},
    {11, "ExpandLocal", processExpandLocal},
    {12, "CloseLocal", processCloseLocal},
    {13, "RetrieveWatches", processRetrieveWatches},
    {14, "UpdateWatch", processUpdateWatch},
    {15, "AddWatch", processAddWatch},
    {16, "RemoveWatch", processRemoveWatch},
    {17, "ExpandWatch", processExpandWatch},
    {18, "CloseWatch", processCloseWatch},
    // The debugger removes its watches one by one; this request changes nothing.
    {19, "ClearWatches", nullptr},
    {20, "RunSnippet", processRunSnippet},
    {21, "RetrieveAutocompleteOptions", processRetrieveAutocompleteOptions},
    {22, "ExCommand", processExCommand},
};

void* LuaDebuggerComms::operator new(size_t size) { return paAllocObject(size, nullptr, "the Lua debugger comms"); }

void LuaDebuggerComms::operator delete(void* block) { paFree(block); }

LuaDebuggerComms::LuaDebuggerComms(lua_State* L, LuaDebuggerServer* server)
    : m_L(L), m_server(server), m_debugger(new LuaDebugger(this, server))
{
    m_send.setDrain(drainToServer, this);
}

void LuaDebuggerComms::drainToServer(void* comms, const uint8_t* bytes, int32_t count)
{
    static_cast<LuaDebuggerComms*>(comms)->m_server->write(bytes, count);
}

LuaDebuggerComms::~LuaDebuggerComms() { delete m_debugger; }

// ---- Receiving ---------------------------------------------------------------------------

int32_t LuaDebuggerComms::receive(const uint8_t* bytes, int32_t count)
{
    const int32_t taken = m_receive.write(bytes, count);
    dispatch();
    return taken;
}

void LuaDebuggerComms::dropClient()
{
    // Whatever follows in the stream cannot be framed any more.
    m_receive.reset();
    m_server->disconnect();
}

void LuaDebuggerComms::dispatch()
{
    while (m_debugger->isConnected() && !m_debugger->isShutdown()) {
        int32_t length;
        if (!m_receive.peekInt(&length))
            return;
        // A message must fit the ring whole, or it would never complete.
        if (length < kHeaderSize || length > ReceiveMessageBuffer::kDefaultSize) {
            dropClient();
            return;
        }
        if (length > m_receive.getReadAvail())
            return;
        m_receive.skip(4);
        m_receive.beginPayload(length - 4);
        const int32_t id = m_receive.readInt();
        bool handled = true;
        if (id >= 0 && id < kMessageCount && s_debuggerMessages[id].handler)
            handled = s_debuggerMessages[id].handler(*this, length - kHeaderSize);
        if (!m_receive.endPayload() || !handled) {
            dropClient();
            return;
        }
    }
}

// ---- Sending -------------------------------------------------------------------------------

void LuaDebuggerComms::flush()
{
    while (m_send.getSize() > 0 && !m_send.isMessageOpen()) {
        const int32_t size = m_send.getSize();
        // Reset first: a failed write disconnects, which may write nothing more.
        m_send.reset();
        m_server->write(m_send.getData(), size);
    }
}

void LuaDebuggerComms::endMessage()
{
    if (m_send.endMessage() >= 0)
        return;
    // The debugger hears why the reply it asked for does not come.
    char text[160];
    snprintf(text, sizeof text, "<<reply too large: message %d needs %lld bytes; the host sends at most %d>>",
             int(m_send.getDroppedId()), static_cast<long long>(m_send.getDroppedSize()), int(m_send.getCapacity()));
    m_send.beginMessage(ErrorText);
    m_send.writeString(text);
    m_send.endMessage();
}

void LuaDebuggerComms::writeValue(const LuaDebuggerWireValue& value) { value.write(m_send); }

int32_t LuaDebuggerComms::threadValueId(lua_State* T)
{
    lua_pushthread(T);
    const LuaDebuggerWireValue value = m_debugger->toWireValue(T, -1);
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
    m_send.beginMessage(ExecutionState);
    m_send.writeInt(state);
    m_send.writeInt(threadId);
    m_send.writeInt(line);
    m_send.writeString(file ? m_server->chunkNameToPath(file) : "");
    endMessage();
}

bool LuaDebuggerComms::onConnect()
{
    m_lastState.state = -1;
    // Nothing of an earlier connection may reach this one.
    m_receive.reset();
    m_send.reset();
    if (!m_debugger->attach(m_L)) {
        m_send.beginMessage(AttachFailed);
        m_send.writeString(kAttachFailedText);
        endMessage();
        flush();
        return false;
    }
    m_send.beginMessage(HostReady);
    m_send.writeInt(18);
    m_send.writeInt(4);
    m_send.writeInt(8);
    endMessage();
    flush();
    // No wait for the first "Run" here: this runs inside a frame's poll, and
    // a debugger that says nothing must not hold the game. Start-up waits
    // for it (LuaDebuggerServer::waitForConnection); until it comes the
    // scripts run as if told "Go".
    return true;
}

void LuaDebuggerComms::disconnect()
{
    if (m_debugger->isConnected())
        m_debugger->requestShutdown();
}

void LuaDebuggerComms::sendWorkingFolder()
{
    m_send.beginMessage(WorkingFolder);
    m_send.writeString(m_server->getName());
    endMessage();
    flush();
}

void LuaDebuggerComms::sendBreak(lua_State* T, const char* file, int32_t line)
{
    const int32_t threadId = threadValueId(T);
    sendExecutionState(State_Stopped, threadId, line, file);
    sendStatus(T, threadId);
}

void LuaDebuggerComms::sendErrorBreak(lua_State* T, const char* file, int32_t line, const char* text)
{
    const int32_t threadId = threadValueId(T);
    // Only script files (and C functions they call) stop: an error in code
    // loaded from a string has no file to show.
    if (!file || (file[0] != '@' && strcmp(file, "=[C]") != 0))
        m_debugger->setMode(LuaDebugger::ExecutionMode_Go);
    else
        sendExecutionState(State_Error, threadId, line, file);
    m_send.beginMessage(ErrorText);
    m_send.writeString(text);
    endMessage();
    sendStatus(T, threadId);
}

void LuaDebuggerComms::sendRunning()
{
    m_server->onResume();
    sendExecutionState(State_Running, 0, 0, "");
    flush();
}

void LuaDebuggerComms::sendStatus(lua_State* T, int32_t threadId)
{
    if (!m_debugger->isStopped()) {
        flush();
        return;
    }
    // Call stack, innermost first, above the host's own levels.
    m_send.beginMessage(CallStack);
    m_send.writeInt(threadId);
    const int32_t framePosition = m_send.writeInt(0);
    const int32_t countPosition = m_send.writeInt(0);
    int32_t count = 0;
    int32_t currentFrame = -1;
    lua_Debug record;
    const int32_t base = m_debugger->getLevelBase();
    while (count < kMaxCallStack && lua_getstack(T, base + count, &record)) {
        lua_getinfo(T, "fnSl", &record);
        char description[256];
        m_server->describeFunction(T, -1, &record, description, sizeof description);
        lua_settop(T, -2);
        m_send.writeString(description);
        m_send.writeString(record.source ? m_server->chunkNameToPath(record.source) : "");
        m_send.writeInt(record.currentline);
        if (currentFrame < 0 && strcmp(record.what, "C") != 0)
            currentFrame = count;
        ++count;
    }
    if (currentFrame < 0)
        currentFrame = 0;
    m_send.patchInt(currentFrame, framePosition);
    m_send.patchInt(count, countPosition);
    endMessage();
    m_debugger->updateLocals(T, currentFrame);
    sendLocals(threadId, currentFrame);
    m_debugger->updateWatches(T, currentFrame);
    sendWatches(threadId);
    m_debugger->updateThreads();
    sendThreads();
    flush();
}

// The trees were refreshed before: refreshing writes the texts of new
// values (message 2), which must not fall inside the message that uses them.
void LuaDebuggerComms::sendLocals(int32_t threadId, int32_t frame)
{
    m_send.beginMessage(Locals);
    m_send.writeInt(threadId);
    m_send.writeInt(frame);
    m_send.writeInt(0);
    m_debugger->getLocalsRoot()->writeChildren(m_send);
    endMessage();
}

void LuaDebuggerComms::sendWatches(int32_t threadId)
{
    m_send.beginMessage(Watches);
    m_send.writeInt(threadId);
    const int32_t countPosition = m_send.writeInt(0);
    int32_t count = 0;
    for (int32_t i = 0; i < m_debugger->getWatchCount(); ++i) {
        const LuaDebuggerNode* root = m_debugger->getWatchRoot(i);
        if (!root->isSent())
            continue;
        m_send.writeInt(m_debugger->getWatchId(i));
        root->write(m_send);
        ++count;
    }
    m_send.patchInt(count, countPosition);
    endMessage();
}

void LuaDebuggerComms::sendThreads()
{
    m_send.beginMessage(Threads);
    const int32_t countPosition = m_send.writeInt(0);
    int32_t count = 0;
    for (int32_t i = 0; i < m_debugger->getThreadCount(); ++i) {
        const LuaDebugger::ThreadInfo& info = m_debugger->getThread(i);
        if (!info.changed && info.alive)
            continue;
        // The parent as its value's low 32 bits: the id of a thread.
        int32_t parent = info.parent.id;
        if (info.parent.type == LuaDebuggerWireValue::kNumberType) {
            uint64_t bits;
            memcpy(&bits, &info.parent.number, sizeof bits);
            parent = int32_t(uint32_t(bits));
        }
        m_send.writeInt(info.thread.id);
        m_send.writeInt(parent);
        m_send.writeString(info.name.c_str());
        m_send.writeInt(info.threadNumber);
        m_send.writeString(info.location.c_str());
        m_send.writeInt(info.state);
        m_send.writeShort(uint16_t(info.stackSize));
        m_send.writeShort(uint16_t(info.stackCount));
        m_send.writeNumber(info.peakTime);
        m_send.writeNumber(info.averageTime);
        m_send.writeShort(info.changed ? 1 : 0);
        m_send.writeShort(info.alive ? 1 : 0);
        ++count;
    }
    m_send.patchInt(count, countPosition);
    endMessage();
}

// ---- Requests ------------------------------------------------------------------------------

void LuaDebuggerComms::readChunkName(char (&chunkName)[kChunkNameSize])
{
    char path[kPathSize];
    chunkName[0] = 0;
    if (!m_receive.readString(path, sizeof path))
        return;
    paFixedString text;
    text.init(chunkName, kChunkNameSize - 1);
    m_server->pathToChunkName(path, &text);
}

bool LuaDebuggerComms::runIntCommand(void (LuaDebugger::*command)(int32_t))
{
    const int32_t value = m_receive.readInt();
    if (m_receive.isMalformed())
        return false;
    (m_debugger->*command)(value);
    return true;
}

bool LuaDebuggerComms::processRun(LuaDebuggerComms& comms, int32_t)
{
    return comms.runIntCommand(&LuaDebugger::setMode);
}

bool LuaDebuggerComms::processAddBreakpoint(LuaDebuggerComms& comms, int32_t)
{
    ReceiveMessageBuffer& in = comms.m_receive;
    const int32_t id = in.readInt();
    char chunkName[kChunkNameSize];
    comms.readChunkName(chunkName);
    const int32_t line = in.readInt();
    if (in.isMalformed())
        return false;
    // A breakpoint that could not be set is not reported as set.
    const bool added = comms.m_debugger->addBreakpoint(id, chunkName, line);
    comms.m_send.beginMessage(BreakpointAdded);
    comms.m_send.writeInt(id);
    comms.m_send.writeInt(added ? 1 : 0);
    comms.endMessage();
    comms.flush();
    return true;
}

bool LuaDebuggerComms::processRemoveBreakpoint(LuaDebuggerComms& comms, int32_t)
{
    const int32_t id = comms.m_receive.readInt();
    if (comms.m_receive.isMalformed())
        return false;
    comms.m_debugger->removeBreakpoint(id);
    comms.m_send.beginMessage(BreakpointRemoved);
    comms.m_send.writeInt(id);
    comms.endMessage();
    comms.flush();
    return true;
}

bool LuaDebuggerComms::processClearBreakpoints(LuaDebuggerComms& comms, int32_t)
{
    comms.m_debugger->clearBreakpoints();
    return true;
}

bool LuaDebuggerComms::processIgnoreError(LuaDebuggerComms& comms, int32_t)
{
    char chunkName[kChunkNameSize];
    comms.readChunkName(chunkName);
    const int32_t line = comms.m_receive.readInt();
    if (comms.m_receive.isMalformed())
        return false;
    comms.m_debugger->ignoreError(chunkName, line);
    return true;
}

bool LuaDebuggerComms::processRetrieveStatus(LuaDebuggerComms& comms, int32_t)
{
    const int32_t threadId = comms.m_receive.readInt();
    comms.m_receive.readInt(); // the frame: the status always starts at the current one
    if (comms.m_receive.isMalformed())
        return false;
    if (lua_State* T = comms.m_debugger->findThread(threadId))
        comms.sendStatus(T, threadId);
    return true;
}

bool LuaDebuggerComms::processRetrieveThreads(LuaDebuggerComms& comms, int32_t)
{
    comms.m_debugger->updateThreads();
    comms.sendThreads();
    comms.flush();
    return true;
}

bool LuaDebuggerComms::processRetrieveLocals(LuaDebuggerComms& comms, int32_t)
{
    const int32_t threadId = comms.m_receive.readInt();
    const int32_t frame = comms.m_receive.readInt();
    if (comms.m_receive.isMalformed())
        return false;
    if (lua_State* T = comms.m_debugger->findThread(threadId)) {
        comms.m_debugger->updateLocals(T, frame);
        comms.sendLocals(threadId, frame);
        comms.flush();
    }
    return true;
}

LuaDebuggerWireValue LuaDebuggerComms::readWireValue()
{
    LuaDebuggerWireValue value = {m_receive.readInt(), 0, 0.0};
    if (value.type == LuaDebuggerWireValue::kNumberType)
        value.number = m_receive.readNumber();
    else
        value.id = m_receive.readInt();
    return value;
}

bool LuaDebuggerComms::readPath(LuaDebuggerNode* root, bool expand)
{
    const int32_t count = m_receive.readInt();
    if (count < 0)
        return false;
    // Keys that name no node are read and dropped; nothing changes then.
    LuaDebuggerNode* node = root;
    for (int32_t i = 0; i < count && !m_receive.isMalformed(); ++i) {
        const LuaDebuggerWireValue key = readWireValue();
        if (node)
            node = node->findChild(key);
    }
    if (m_receive.isMalformed())
        return false;
    if (node) {
        node->expanded = expand;
        node->changed = true;
    }
    return true;
}

bool LuaDebuggerComms::processExpandLocal(LuaDebuggerComms& comms, int32_t)
{
    return comms.readPath(comms.m_debugger->getLocalsRoot(), true);
}

bool LuaDebuggerComms::processCloseLocal(LuaDebuggerComms& comms, int32_t)
{
    return comms.readPath(comms.m_debugger->getLocalsRoot(), false);
}

bool LuaDebuggerComms::updateAndSendWatches(const int32_t* watchId)
{
    const int32_t threadId = m_receive.readInt();
    const int32_t frame = m_receive.readInt();
    if (m_receive.isMalformed())
        return false;
    if (m_debugger->getWatchCount() == 0)
        return true;
    if (lua_State* T = m_debugger->findThread(threadId)) {
        if (watchId)
            m_debugger->updateWatch(*watchId, T, frame);
        else
            m_debugger->updateWatches(T, frame);
        sendWatches(threadId);
        flush();
    }
    return true;
}

bool LuaDebuggerComms::processRetrieveWatches(LuaDebuggerComms& comms, int32_t)
{
    return comms.updateAndSendWatches(nullptr);
}

bool LuaDebuggerComms::processUpdateWatch(LuaDebuggerComms& comms, int32_t)
{
    const int32_t watchId = comms.m_receive.readInt();
    return comms.updateAndSendWatches(&watchId);
}

bool LuaDebuggerComms::processAddWatch(LuaDebuggerComms& comms, int32_t)
{
    char expression[kExpressionSize];
    if (!comms.m_receive.readString(expression, sizeof expression))
        return false;
    const int32_t id = comms.m_receive.readInt();
    if (comms.m_receive.isMalformed())
        return false;
    comms.m_debugger->addWatch(expression, id);
    return true;
}

bool LuaDebuggerComms::processRemoveWatch(LuaDebuggerComms& comms, int32_t)
{
    return comms.runIntCommand(&LuaDebugger::removeWatch);
}

bool LuaDebuggerComms::readWatchPath(bool expand)
{
    const int32_t id = m_receive.readInt();
    LuaDebuggerNode* root = m_debugger->findWatchRoot(id);
    if (!root)
        return !m_receive.isMalformed(); // the path is skipped with the payload
    return readPath(root, expand);
}

bool LuaDebuggerComms::processExpandWatch(LuaDebuggerComms& comms, int32_t)
{
    return comms.readWatchPath(true);
}

bool LuaDebuggerComms::processCloseWatch(LuaDebuggerComms& comms, int32_t)
{
    return comms.readWatchPath(false);
}

lua_State* LuaDebuggerComms::threadContext(int32_t threadId)
{
    return threadId == 0 ? m_L : m_debugger->findThread(threadId);
}

bool LuaDebuggerComms::processRunSnippet(LuaDebuggerComms& comms, int32_t)
{
    ReceiveMessageBuffer& in = comms.m_receive;
    const int32_t threadId = in.readInt();
    const int32_t frame = in.readInt();
    if (in.isMalformed() || !in.readLuaString(comms.m_L))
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
        m_send.beginMessage(SnippetResult);
        m_send.writeInt(0);
        m_send.writeString("");
        m_send.writeString(kNoThreadText);
        endMessage();
    } else {
        // "=expression" shows the expression's values.
        const char* code = lua_tostring(L, -1);
        if (code[0] == '=') {
            lua_pushfstring(L, "return %s", code + 1);
            lua_replace(L, -2);
        }
        m_debugger->setHooksEnabled(false);
        m_server->beginOutputCapture(appendSnippetOutput);
        const int32_t results = m_debugger->evaluate(T, m_debugger->levelOf(T, frame), LuaDebugger::kSnippetChunkName, true);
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
        m_server->endOutputCapture(appendSnippetOutput);
        m_debugger->setHooksEnabled(true);
        const char* result = lua_tostring(L, -1);
        const char* output = "";
        lua_getfield(L, LUA_REGISTRYINDEX, LuaDebugger::kRegistryName);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, kSnippetOutputField);
            if (lua_isstring(L, -1))
                output = lua_tostring(L, -1);
        }
        m_send.beginMessage(SnippetResult);
        m_send.writeInt(results >= 0 ? 1 : 0);
        m_send.writeString(output);
        m_send.writeString(result ? result : "");
        endMessage();
        lua_settop(L, top);
        // A snippet may have changed what the stopped frame shows.
        if (m_debugger->getThreadInHook()) {
            m_debugger->updateLocals(T, frame);
            sendLocals(threadId, frame);
            m_debugger->updateWatches(T, frame);
            sendWatches(threadId);
        }
    }
    lua_settop(L, top);
    m_debugger->updateThreads();
    sendThreads();
    flush();
}

bool LuaDebuggerComms::processRetrieveAutocompleteOptions(LuaDebuggerComms& comms, int32_t)
{
    ReceiveMessageBuffer& in = comms.m_receive;
    const int32_t requestId = in.readInt();
    const int32_t threadId = in.readInt();
    const int32_t frame = in.readInt();
    if (in.isMalformed() || !in.readLuaString(comms.m_L))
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
        m_send.beginMessage(AutocompleteOptions);
        m_send.writeInt(requestId);
        m_send.writeInt(-1);
        m_send.writeString(kNoThreadText);
        endMessage();
        flush();
        return;
    }
    lua_pushliteral(L, "return ");
    lua_insert(L, -2);
    lua_concat(L, 2);
    m_debugger->setHooksEnabled(false);
    const int32_t results = m_debugger->evaluate(T, m_debugger->levelOf(T, frame), LuaDebugger::kCompletionChunkName, false);
    // The entries first: their keys' texts (message 2) go out before the reply.
    struct Entry {
        LuaDebuggerWireValue key;
        int32_t type;
    };
    paGrowArray<Entry> entries(-1);
    const char* failure = nullptr;
    if (results == 1 && lua_istable(L, -1)) {
        const int32_t count = LuaDebugger::pushPairs(L, -1);
        const int pairs = lua_gettop(L);
        for (int32_t i = 0; i < count; ++i) {
            lua_rawgeti(L, pairs, 2 * i + 1);
            const int keyType = lua_type(L, -1);
            if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
                lua_rawgeti(L, pairs, 2 * i + 2);
                if (Entry* entry = entries.pushBack())
                    *entry = {m_debugger->toWireValue(L, -2), lua_type(L, -1)};
            }
            lua_settop(L, pairs);
        }
    } else if (results == -1) {
        failure = lua_tostring(L, -1);
    } else {
        failure = kNotATableText;
    }
    m_send.beginMessage(AutocompleteOptions);
    m_send.writeInt(requestId);
    if (failure) {
        m_send.writeInt(-1);
        m_send.writeString(failure);
    } else {
        m_send.writeInt(entries.getCount());
        for (const Entry& entry : entries) {
            entry.key.write(m_send);
            m_send.writeInt(entry.type);
        }
        m_send.writeString("");
    }
    endMessage();
    lua_settop(L, top);
    m_debugger->setHooksEnabled(true);
    flush();
}

bool LuaDebuggerComms::processExCommand(LuaDebuggerComms& comms, int32_t)
{
    ReceiveMessageBuffer& in = comms.m_receive;
    char command[kCommandSize];
    if (!in.readString(command, sizeof command))
        return false;
    comms.m_server->exCommand(command, in.getPayloadLeft());
    return true;
}
