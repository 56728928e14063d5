#pragma once
// The protocol side of the remote Lua debugger: reads the debugger's requests
// from the receive ring and dispatches them through s_debuggerMessages, and
// writes the host's messages into the send buffer.
//
// Framing from the peer is checked: a length below the header or above the
// ring's size, or a request whose fields do not fit its payload, drops the
// connection.
#include "engine/luabind/debugger/ReceiveMessageBuffer.h"
#include "engine/luabind/debugger/SendMessageBuffer.h"

#include <cstddef>
#include <cstdint>

struct lua_State;
class LuaDebugger;
class LuaDebuggerServer;
struct LuaDebuggerWireValue;
class LuaDebuggerNode;

class LuaDebuggerComms {
public:
    enum HostMessage : int32_t {
        HostReady = 0,
        AttachFailed = 1,
        ValueText = 2,
        ErrorText = 4,
        ExecutionState = 5,
        CallStack = 6,
        Locals = 7,
        Watches = 8,
        Threads = 9,
        BreakpointAdded = 10,
        BreakpointRemoved = 11,
        WorkingFolder = 14,
        SnippetResult = 15,
        AutocompleteOptions = 16,
    };
    enum RunState : int32_t { State_Stopped = 1, State_Error = 2, State_Running = 3 };
    static constexpr int32_t kHeaderSize = 8;
    static constexpr int32_t kMessageCount = 23;
    static constexpr int32_t kMaxCallStack = 1024;
    static constexpr int32_t kPathSize = 256;
    static constexpr int32_t kCommandSize = 256;
    static constexpr int32_t kExpressionSize = 1024;
    static constexpr int32_t kChunkNameSize = kPathSize + 1; // the path and its "@"
    // How long the waits for the debugger (start-up's wait for the first
    // "Run", a stop) sleep in the socket between passes, instead of spinning.
    static constexpr uint32_t kIdleWaitMs = 10;

    using Handler = bool (*)(LuaDebuggerComms& comms, int32_t payloadSize);
    struct Message {
        int32_t id;
        const char* name;
        Handler handler; // null: the payload is skipped
    };
    static const Message s_debuggerMessages[kMessageCount];

    LuaDebuggerComms(lua_State* L, LuaDebuggerServer* server);
    ~LuaDebuggerComms();
    LuaDebuggerComms(const LuaDebuggerComms&) = delete;
    LuaDebuggerComms& operator=(const LuaDebuggerComms&) = delete;

    // Puts the bytes into the ring and handles every whole message; answers
    // the bytes taken (never more than the ring has room for).
    int32_t receive(const uint8_t* bytes, int32_t count);
    // Sends what the send buffer holds.
    void flush();
    // Closes the message open in the send buffer; one too large for the
    // buffer goes out as an error text (message 4) instead of nothing.
    void endMessage();

    // Starts a connection: attaches and greets, without waiting for the
    // debugger. False when it could not attach.
    bool onConnect();
    // The connection has ended (or the scripts asked to end it).
    void disconnect();

    void sendBreak(lua_State* T, const char* file, int32_t line);
    void sendErrorBreak(lua_State* T, const char* file, int32_t line, const char* text);
    void sendRunning();
    void sendWorkingFolder();
    // Call stack, locals, watches and threads while stopped; otherwise only
    // flushes.
    void sendStatus(lua_State* T, int32_t threadId);

    void writeValue(const LuaDebuggerWireValue& value);

    lua_State* getState() const { return m_L; }
    LuaDebugger* getDebugger() const { return m_debugger; }
    LuaDebuggerServer* getServer() const { return m_server; }
    SendMessageBuffer& getSendBuffer() { return m_send; }
    ReceiveMessageBuffer& getReceiveBuffer() { return m_receive; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    static void drainToServer(void* comms, const uint8_t* bytes, int32_t count);
    void dispatch();
    void dropClient();
    void sendExecutionState(int32_t state, int32_t threadId, int32_t line, const char* file);
    int32_t threadValueId(lua_State* T);

    static bool processRun(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processAddBreakpoint(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processRemoveBreakpoint(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processClearBreakpoints(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processIgnoreError(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processRetrieveStatus(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processRetrieveThreads(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processRetrieveLocals(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processExpandLocal(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processCloseLocal(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processRetrieveWatches(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processUpdateWatch(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processAddWatch(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processRemoveWatch(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processExpandWatch(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processCloseWatch(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processRunSnippet(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processRetrieveAutocompleteOptions(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool processExCommand(LuaDebuggerComms& comms, int32_t payloadSize);

    // A file path from the payload as the loader's chunk name (empty, and
    // the message malformed, when the path does not fit).
    void readChunkName(char (&chunkName)[kChunkNameSize]);
    LuaDebuggerWireValue readWireValue();
    // Reads a path and marks the node it names under `root` expanded or
    // closed (a path naming no node changes nothing); false when malformed.
    bool readPath(LuaDebuggerNode* root, bool expand);
    // The watch id then its path, expanded or closed; an unknown watch skips it.
    bool readWatchPath(bool expand);
    // One integer argument to the debugger's command; false when malformed.
    bool runIntCommand(void (LuaDebugger::*command)(int32_t));
    // Thread id and frame, then the one watch (or all, watchId null) updated
    // and every watch sent; false when malformed.
    bool updateAndSendWatches(const int32_t* watchId);
    // The thread a request names: 0 is the main state.
    lua_State* threadContext(int32_t threadId);
    // With the code (or expression) on top of the main state's stack.
    void runSnippet(int32_t threadId, int32_t frame);
    void complete(int32_t requestId, int32_t threadId, int32_t frame);
    void sendLocals(int32_t threadId, int32_t frame);
    void sendWatches(int32_t threadId);
    void sendThreads();

    lua_State* m_L;
    LuaDebuggerServer* m_server;
    LuaDebugger* m_debugger;
    SendMessageBuffer m_send;
    ReceiveMessageBuffer m_receive;
    struct {
        int32_t state;
        int32_t threadId;
        int32_t line;
        const char* file;
    } m_lastState = {-1, 0, 0, nullptr};
};
