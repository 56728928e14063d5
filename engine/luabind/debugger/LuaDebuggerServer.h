#pragma once
// The socket side of the remote Lua debugger: listens on a TCP port, takes
// one debugger at a time and hands what it receives to the protocol side
// (LuaDebuggerComms). Polled, never threaded: by the application once a
// frame, and continuously from the break loop while the Lua state is stopped.
//
// It listens on 127.0.0.1 unless the caller names another address: the
// debugger runs code it is sent, so it is not offered to the network by
// default. The program's start-up decides whether to create it and where it
// listens.
#include "engine/core/text/paString.h"
#include "platform/net/socket.h"

#include <cstddef>
#include <cstdint>

struct lua_State;
struct lua_Debug;
struct paFixedString;
class LuaDebuggerComms;

class LuaDebuggerServer {
public:
    static constexpr uint16_t kDefaultPort = 10000;
    static constexpr int32_t kReceiveBlockSize = 4096;
    static constexpr const char* kLoopbackAddress = "127.0.0.1";
    // The program that is told to connect when it runs already.
    static constexpr const char* kProgramName = "tilde.exe";
    // The wait for a connection polls in slices of this many milliseconds,
    // then a few passes take what the debugger sends right after "Run".
    static constexpr uint32_t kConnectPollMs = 100;
    static constexpr int kSettlePolls = 20;

    using DisconnectCallback = int (*)(void* userData);
    using LuaHookFn = void (*)(lua_State* L, lua_Debug* record);
    using OutputFn = void (*)(const char* text);

    // `name` is sent to the debugger as the working folder; `listenAddress`
    // is a dotted IPv4 text (null: loopback).
    explicit LuaDebuggerServer(const char* name, const char* listenAddress = nullptr);
    virtual ~LuaDebuggerServer();
    LuaDebuggerServer(const LuaDebuggerServer&) = delete;
    LuaDebuggerServer& operator=(const LuaDebuggerServer&) = delete;

    // Tells a running debugger program to connect, or starts one with
    // "--autoconnect --host=<host> --port=<port>".
    void launchDebugger(const char* programPath, const char* hostAddress, uint16_t port);
    // Start-up's wait, at most `timeoutSeconds` of the performance counter:
    // until a debugger has connected and, the first one of the process, sent
    // its first "Run"; then takes what it sends right after and names the
    // folder. Returns at once when there is nothing to wait on (no listening
    // socket). A frame's poll never waits for the debugger.
    void waitForConnection(double timeoutSeconds);

    // Listens on `port` (0: an ephemeral port, for tests) and creates the
    // protocol side for the main state. A failed listen leaves the server
    // without a listening socket, and every poll fails.
    void init(lua_State* L, uint16_t port);
    // The protocol side alone, without a socket (what init does after listening).
    void createComms(lua_State* L);
    // Detaches the debugger when attached and deletes the protocol side.
    void shutdown();

    bool isConnected() const { return m_client.isValid(); }
    bool isListening() const { return m_listener.isValid(); }
    // The bound port (the ephemeral one after init with 0); 0 when not listening.
    uint16_t getPort() const;
    const char* getListenAddress() const { return m_listenAddress; }
    const char* getName() const { return m_name.c_str(); }
    LuaDebuggerComms* getComms() const { return m_comms; }
    void setDisconnectCallback(DisconnectCallback callback, void* userData);

    // Sends the bytes to the debugger when one is connected. A failed send
    // drops the connection.
    virtual void write(const uint8_t* bytes, int32_t count);
    // Forgets and closes the client; the debugger detaches at its next
    // chance. Returns the disconnect callback's result (0 without one).
    virtual int disconnect();
    virtual bool attachHook(lua_State* L, LuaHookFn hook, int mask, int count);
    virtual void detachHook(lua_State* L);
    virtual void beginOutputCapture(OutputFn output);
    virtual void endOutputCapture(OutputFn output);
    // Debugger commands have no effect here: the rest of the message is left
    // for the dispatcher to skip.
    virtual void exCommand(const char* command, int32_t remaining);
    // One pass of accepting, receiving and dispatching, waiting up to
    // `waitMs` for something to arrive. False when there is nothing to wait
    // on (no listening socket) or the wait failed.
    virtual bool poll(uint32_t waitMs = 0);
    virtual void onResume();
    // The one-line description of the function at `index` of L with its
    // debug record, cut to `size` - 1 characters.
    virtual void describeFunction(lua_State* L, int index, const lua_Debug* record, char* out, size_t size);
    // The chunk name without its leading "@".
    virtual const char* chunkNameToPath(const char* chunkName);
    // "@" + the path with "\" for "/", in lower case: the chunk name the
    // script loader gives the same file.
    virtual void pathToChunkName(const char* path, paFixedString* out);

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    void receiveFromClient();
    void acceptClient();

    char m_listenAddress[16];
    paString m_name;
    uint16_t m_port = kDefaultPort;
    plat::net::Socket m_listener;
    plat::net::Socket m_client;
    uint8_t* m_receiveBlock;
    DisconnectCallback m_disconnectCallback = nullptr;
    void* m_disconnectUserData = nullptr;
    LuaDebuggerComms* m_comms = nullptr;
};
