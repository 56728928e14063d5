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
    // How long the waits for the debugger (the first "Run", a stop) sleep in
    // the socket between passes, instead of spinning.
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
    int32_t Receive(const uint8_t* bytes, int32_t count);
    // Sends what the send buffer holds.
    void Flush();

    // Starts a connection: attaches, greets, and for the first connection of
    // the process waits for the first "Run". False when the debugger could
    // not attach or went away meanwhile.
    bool OnConnect();
    // The connection has ended (or the scripts asked to end it).
    void Disconnect();

    void SendBreak(lua_State* T, const char* file, int32_t line);
    void SendErrorBreak(lua_State* T, const char* file, int32_t line, const char* text);
    void SendRunning();
    void SendWorkingFolder();
    // Call stack, locals, watches and threads while stopped; otherwise only
    // flushes.
    void SendStatus(lua_State* T, int32_t threadId);

    void WriteValue(const LuaDebuggerWireValue& value);

    lua_State* GetState() const { return m_L; }
    LuaDebugger* GetDebugger() const { return m_debugger; }
    LuaDebuggerServer* GetServer() const { return m_server; }
    SendMessageBuffer& GetSendBuffer() { return m_send; }
    ReceiveMessageBuffer& GetReceiveBuffer() { return m_receive; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    void dispatch();
    void dropClient();
    void sendExecutionState(int32_t state, int32_t threadId, int32_t line, const char* file);
    int32_t threadValueId(lua_State* T);

    static bool ProcessMessage_Run(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_AddBreakpoint(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_RemoveBreakpoint(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_ClearBreakpoints(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_IgnoreError(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_RetrieveStatus(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_RetrieveThreads(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_RetrieveLocals(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_ExpandLocal(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_CloseLocal(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_RetrieveWatches(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_UpdateWatch(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_AddWatch(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_RemoveWatch(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_ExpandWatch(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_CloseWatch(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_RunSnippet(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_RetrieveAutocompleteOptions(LuaDebuggerComms& comms, int32_t payloadSize);
    static bool ProcessMessage_ExCommand(LuaDebuggerComms& comms, int32_t payloadSize);

    // A file path from the payload as the loader's chunk name (empty, and
    // the message malformed, when the path does not fit).
    void readChunkName(char (&chunkName)[kChunkNameSize]);
    LuaDebuggerWireValue readWireValue();
    // Reads a path and marks the node it names under `root` expanded or
    // closed (a path naming no node changes nothing); false when malformed.
    bool readPath(LuaDebuggerNode* root, bool expand);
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
