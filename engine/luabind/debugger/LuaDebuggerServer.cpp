#include "engine/luabind/debugger/LuaDebuggerServer.h"

#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/debugger/LuaDebugger.h"
#include "engine/luabind/debugger/LuaDebuggerComms.h"
#include "platform/sys/clock.h"
#include "platform/sys/process.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void* LuaDebuggerServer::operator new(size_t size) { return paAllocObject(size, nullptr, "the Lua debugger server"); }

void LuaDebuggerServer::operator delete(void* block) { paFree(block); }

LuaDebuggerServer::LuaDebuggerServer(const char* name, const char* listenAddress)
    : m_name(paString::fromCString(name ? name : "")),
      m_receiveBlock(static_cast<uint8_t*>(paAlloc(kReceiveBlockSize)))
{
    copyStringTruncate(m_listenAddress, sizeof m_listenAddress, listenAddress ? listenAddress : kLoopbackAddress);
}

LuaDebuggerServer::~LuaDebuggerServer()
{
    shutdown();
    m_client.close();
    m_listener.close();
    paFree(m_receiveBlock);
}

void LuaDebuggerServer::init(lua_State* L, uint16_t port)
{
    m_port = port;
    // A backlog of 1: one debugger at a time, a second one waits its turn.
    m_listener.listen(m_listenAddress, port, 1);
    LuaDebugger::createThreadTable(L);
    createComms(L);
}

void LuaDebuggerServer::createComms(lua_State* L)
{
    if (!m_comms)
        m_comms = new LuaDebuggerComms(L, this);
}

void LuaDebuggerServer::shutdown()
{
    if (!m_comms)
        return;
    if (m_comms->getDebugger()->isConnected())
        m_comms->getDebugger()->detach();
    delete m_comms;
    m_comms = nullptr;
}

uint16_t LuaDebuggerServer::getPort() const { return m_listener.localPort(); }

void LuaDebuggerServer::setDisconnectCallback(DisconnectCallback callback, void* userData)
{
    m_disconnectCallback = callback;
    m_disconnectUserData = userData;
}

void LuaDebuggerServer::write(const uint8_t* bytes, int32_t count)
{
    if (m_client.isValid() && m_client.send(bytes, count) < 0)
        disconnect();
}

int LuaDebuggerServer::disconnect()
{
    if (m_comms)
        m_comms->disconnect();
    m_client.close();
    return m_disconnectCallback ? m_disconnectCallback(m_disconnectUserData) : 0;
}

bool LuaDebuggerServer::attachHook(lua_State* L, LuaHookFn hook, int mask, int count)
{
    lua_sethook(L, hook, mask, count);
    return true;
}

void LuaDebuggerServer::detachHook(lua_State* L) { lua_sethook(L, nullptr, 0, 0); }

void LuaDebuggerServer::beginOutputCapture(OutputFn) {}

void LuaDebuggerServer::endOutputCapture(OutputFn) {}

void LuaDebuggerServer::exCommand(const char*, int32_t) {}

void LuaDebuggerServer::onResume() {}

bool LuaDebuggerServer::poll(uint32_t waitMs)
{
    const plat::net::Socket* sockets[2] = {&m_listener, &m_client};
    bool readable[2];
    const plat::net::SocketWaitResult result = plat::net::waitReadable(sockets, 2, waitMs, readable);
    if (result == plat::net::SocketWaitResult::Failed || !m_listener.isValid()) {
        disconnect();
        return false;
    }
    if (readable[1])
        receiveFromClient();
    LuaDebugger* debugger = m_comms ? m_comms->getDebugger() : nullptr;
    // A connection that ended while no script ran has not been detached by
    // the hook yet; outside the hook it is safe to do here, so that the next
    // debugger need not wait for a script line.
    if (debugger && debugger->isShutdown() && !debugger->getThreadInHook())
        debugger->detach();
    if (readable[0] && !m_client.isValid() && debugger && !debugger->isConnected())
        acceptClient();
    return true;
}

void LuaDebuggerServer::receiveFromClient()
{
    // Only what the ring has room for: the rest waits in the socket, so the
    // stream never loses bytes.
    int32_t room = m_comms ? m_comms->getReceiveBuffer().getWriteAvail() : 0;
    if (room > kReceiveBlockSize)
        room = kReceiveBlockSize;
    if (room <= 0) {
        disconnect();
        return;
    }
    const int32_t got = m_client.receive(m_receiveBlock, room);
    if (got <= 0) {
        disconnect();
        return;
    }
    m_comms->receive(m_receiveBlock, got);
}

void LuaDebuggerServer::acceptClient()
{
    if (!m_listener.accept(&m_client))
        return;
    m_comms->onConnect();
    if (m_client.isValid())
        m_comms->sendWorkingFolder();
}

void LuaDebuggerServer::describeFunction(lua_State* L, int index, const lua_Debug* record, char* out, size_t size)
{
    paFixedString text;
    char storage[256];
    text.init(storage, int32_t(sizeof storage) - 1);
    // The pieces that exist, joined by single blanks.
    if (record->name)
        text.append(record->name);
    if (lua_iscfunction(L, index))
        text.appendFormat("%s(C function %p)", text.length > 0 ? " " : "", lua_topointer(L, index));
    if (record->source && record->linedefined >= 0)
        text.appendFormat("%s(%s:%i)", text.length > 0 ? " " : "", record->source,
                          record->currentline >= 0 ? record->currentline : record->linedefined);
    if (record->what)
        text.appendFormat("%s[%s]", text.length > 0 ? " " : "", record->what);
    copyStringTruncate(out, size, text.c_str());
}

const char* LuaDebuggerServer::chunkNameToPath(const char* chunkName)
{
    return chunkName && chunkName[0] == '@' ? chunkName + 1 : chunkName;
}

void LuaDebuggerServer::pathToChunkName(const char* path, paFixedString* out)
{
    out->assign("@");
    out->append(path ? path : "");
    out->replaceChar('/', '\\');
    out->toLower();
}

// ---- Launching and attaching -----------------------------------------------------------------

void LuaDebuggerServer::launchDebugger(const char* programPath, const char* hostAddress, uint16_t port)
{
    if (plat::isProcessRunning(kProgramName)) {
        // A running copy is told to connect through a desktop message there;
        // here it cannot be reached, and a second copy is not started.
        paLogLine("A debugger program is running already: connect it to %s port %d", hostAddress, int(port));
        return;
    }
    char host[64];
    char portText[32];
    snprintf(host, sizeof host, "--host=%s", hostAddress ? hostAddress : "");
    snprintf(portText, sizeof portText, "--port=%d", int(port));
    const char* const arguments[] = {"--autoconnect", host, portText};
    if (plat::spawnProcess(programPath, arguments, 3) == plat::SpawnResult::Failed)
        paLogLine("The debugger program %s could not be started", programPath ? programPath : "");
}

void LuaDebuggerServer::waitForConnection(double timeoutSeconds)
{
    const int64_t start = plat::perfCounter();
    const double limit = timeoutSeconds * double(plat::perfFrequency());
    const auto expired = [&] { return double(plat::perfCounter() - start) >= limit; };
    while (!isConnected()) {
        if (expired() || !poll(kConnectPollMs))
            return;
    }
    // The first connection of the process holds start-up until its first
    // "Run", so that the breakpoints it sends first are set before any
    // script runs; the same time limit bounds this wait.
    LuaDebugger* debugger = m_comms ? m_comms->getDebugger() : nullptr;
    while (isConnected() && debugger && debugger->isConnected() && !debugger->isShutdown() &&
           debugger->getMode() == LuaDebugger::ExecutionMode_None) {
        if (expired() || !poll(LuaDebuggerComms::kIdleWaitMs))
            break;
    }
    for (int i = 0; i < kSettlePolls; ++i)
        poll(1);
    if (m_comms && isConnected())
        m_comms->sendWorkingFolder();
}
