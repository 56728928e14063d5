#pragma once
// The game's end of the developer sync protocol: four TCP connections to the
// developer sync server (control, file, command, bandwidth), set up once when
// the client is created. It serves the application (heartbeat, goodbye), the
// memory system (the allocation tracking sink), the remote Lua debugger
// (announcement), debug commands, the bandwidth monitor, the remote file
// system and the stress test (text reports).
//
// Trust: the client connects only to the configured server. An address the
// server names for a later connection must be empty or that same host.
// Replies are read into fixed buffers; what does not fit is read and
// dropped. A reply too short for its fields, a refused address or a session
// id of 0 leave the client unconnected (logged), not the program stopped:
// every later request then does nothing and answers 0 or false. A
// connection whose send or receive failed is marked broken and used no more.
#include "engine/core/malloc/paAllocationTrackingSink.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/panet/sync/detail/paSyncBandwidthChannel.h"
#include "engine/panet/sync/detail/paSyncConnection.h"
#include "engine/panet/sync/paSyncCommands.h"
#include "engine/panet/sync/paSyncMessageSink.h"
#include "engine/panet/sync/paSyncRemoteFiles.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "platform/net/socket.h"
#include "platform/sys/lock.h"

#include <cstdint>

class paSyncMessageWriter;

// One connection of the client: its socket and its two locks.
class paSyncChannel : public paSyncConnection {
public:
    bool send(const void* data, int32_t size) override;
    bool receive(void* buffer, int32_t size) override;
    // Sends the message under the send lock; false (and broken) when it failed.
    bool sendMessage(paSyncMessageWriter& message);
    // With the receive lock held: reads one reply's header and body. Up to
    // capacity body bytes go into buffer; the rest is read and dropped.
    // The bytes kept, or -1 when the connection failed (it is then broken).
    int32_t receiveReply(uint8_t* buffer, int32_t capacity);
    bool usable() const { return socket.isValid() && !broken; }

    plat::net::Socket socket;
    bool broken = false;
};

class CQvSyncClient final : public paSyncFileOperations,
                            public paSyncRemoteFiles,
                            public paSyncMessageSink,
                            public paAllocationTrackingSink,
                            public paSyncCommands {
public:
    static constexpr uint16_t kControlPort = 6000;
    static constexpr int32_t kMaxCommandBytes = 65536;
    static constexpr int32_t kMaxBatch = 128;

    // Allocates the client and runs the set-up. The control connection to
    // the server (dotted IPv4 text, no name lookup) failing is a fatal stop.
    static CQvSyncClient* create(const char* serverAddress, const char* title, const char* syncFolder,
                                 const char* instanceId);
    // The set-up with another control port (tests).
    static CQvSyncClient* create(const char* serverAddress, uint16_t controlPort, const char* title,
                                 const char* syncFolder, const char* instanceId);
    // Goodbye with the exit code, then the sockets close (control,
    // bandwidth, file, command) and the client is freed.
    static void destroy(CQvSyncClient* client, int32_t exitCode);

    CQvSyncClient(const CQvSyncClient&) = delete;
    CQvSyncClient& operator=(const CQvSyncClient&) = delete;

    bool isConnected() const { return m_connected; }
    uint64_t getSessionId() const { return m_sessionId; }
    uint64_t getModuleBase() const { return m_moduleBase; }
    paBandwidthSink* getBandwidthSink() { return &m_bandwidth; }
    bool commandConnectionUsable() const { return m_command.usable(); }

    // Application.
    void beat();
    void goodbye(int32_t exitCode);
    // Text reports.
    void report(int32_t level, const char* category, const char* text, int32_t value, int32_t second) override;
    // The remote Lua debugger; the server's answer whether to go on.
    bool announceDebugger(const char* debuggerHost, const char* gameHost, const char* debuggerId, uint32_t port);

    // File operations.
    uint32_t openFile(const char* path, uint8_t disposition, uint8_t access) override;
    void closeFile(uint32_t handle) override;
    uint32_t readFile(uint32_t handle, void* buffer, uint32_t count) override;
    uint32_t writeFile(uint32_t handle, const void* data, uint32_t count) override;
    bool seekFile(uint32_t handle, uint8_t origin, uint64_t offset) override;
    uint64_t tellFile(uint32_t handle) override;
    uint64_t fileSize(uint32_t handle) override;
    bool fileExists(const char* path) override;
    bool findFirst(const char* pattern, paFindData* data, paFindHandle** holder) override;
    bool findNext(paFindData* data, paFindHandle* holder) override;
    void findClose(paFindHandle* holder) override;

    // The stress test's view of the same files.
    int32_t open(const char* name, int32_t access, int32_t disposition) override;
    int64_t size(int32_t file) override;
    int32_t read(int32_t file, void* buffer, int32_t count) override;
    int32_t write(int32_t file, const void* data, int32_t count) override;
    void close(int32_t file) override;

    // Memory tracking sink.
    void flushEvents(int32_t count, const paAllocationEvent* events, uint8_t* scratch, int32_t scratchSize,
                     bool final) override;
    uint32_t checkpointStats(uint16_t first, uint16_t last, uint32_t* count) override;
    uint32_t tagAllocationSum(const char* tag, const char* second, uint32_t* secondResult) override;
    void enumerateNames() override;
    uint32_t queryValue44(uint32_t value) override;
    void dumpHeap(const char* heapName, uint64_t arenaBase, uint32_t arenaSize, const char* fileName,
                  uint16_t first, uint16_t last) override;
    uint32_t queryValue46(uint32_t value) override;
    void addRegion(const char* name, uint64_t base, uint32_t size) override;
    void setLabel(const char* text) override;
    void leakReport(const char* heapName, uint16_t first, uint16_t last, uint64_t arenaBase, uint32_t arenaSize,
                    char* out, int32_t capacity) override;
    void setModuleBase(uint64_t base) override { m_moduleBase = base; }
    void setTrackFreed(bool on) override;

    // Commands.
    bool hasCommand() override;
    bool popCommand(paSyncCommand* out) override;
    void pumpCommands() override;
    void sendToOtherInstances(const char* text, bool first, bool second, bool third) override;
    void replyToCommand(const char* text) override;

private:
    CQvSyncClient() = default;
    ~CQvSyncClient() override;

    bool setUp(const char* serverAddress, uint16_t controlPort, const char* title, const char* syncFolder,
               const char* instanceId);
    // Asks for a connection's address (message 55, 56 or 59) and connects to it.
    bool connectNamed(uint16_t type, int32_t replyCapacity, paSyncChannel* channel);
    // Sends a request on the control connection and reads its reply, both
    // locks held throughout; the body bytes kept or -1.
    int32_t controlExchange(paSyncMessageWriter& message, uint8_t* reply, int32_t capacity);
    // A file request and its reply under the file lock.
    int32_t fileExchange(paSyncMessageWriter& message, uint8_t* reply, int32_t capacity);
    void sendOn(paSyncChannel& channel, paSyncMessageWriter& message);
    void writeEvent(paSyncMessageWriter& message, const paAllocationEvent& event) const;
    void sendEvents(const paAllocationEvent* events, int32_t count, uint8_t* buffer, int32_t capacity);
    void clearCommands();

    // File connection.
    paSyncChannel m_file;
    plat::CriticalSection m_fileLock{8000};
    uint8_t m_fileReply[256] = {};
    // Memory tracking.
    uint64_t m_moduleBase = 0;
    // Commands.
    paSyncChannel m_command;
    plat::CriticalSection m_queueLock{8000};
    paGrowArray<paSyncCommand> m_queue{-1};
    // Bandwidth.
    paSyncBandwidthChannel m_bandwidth;
    // Control connection.
    uint64_t m_sessionId = 0;
    paSyncChannel m_control;
    plat::CriticalSection m_controlLock{8000};
    uint8_t m_controlReply[64] = {};
    uint32_t m_serverAddress = 0;
    bool m_connected = false;
};

PA_LUA_CLASS(CQvSyncClient, g_CQvSyncClientClassInfo);
extern int32_t g_CQvSyncClientRegistration;
// "CQvSyncClient": updateHeartbeat.
void luaRegisterCQvSyncClient(paLuaTableScope& scope);
