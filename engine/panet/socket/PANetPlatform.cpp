/*
 * Creates the network object for a platform type and answers whether its network can be used. The
 * Steam form takes its answers from the state of the Steam client, while shutdown in both forms
 * and the base destructor release the socket library. A Lua class exposes the two queries together
 * with a process-wide simulation flag.
 */
#include "engine/panet/socket/PANetPlatform.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/socket/PANetSteamPlatform.h"
#include "engine/panet/socket/PANetWinsockPlatform.h"
#include "platform/net/socket.h"
#include "platform/steam/steam.h"

// Deleting an object after its shutdown releases the library a second time, which the class
// allows.
PANetPlatform::~PANetPlatform() { plat::net::cleanup(); }

void* PANetPlatform::operator new(size_t size) { return paAllocObject(size, nullptr, "a platform network object"); }

void PANetPlatform::operator delete(void* block) { paFree(block); }

PANetPlatform* createPlatformNetwork(int type)
{
    switch (type) {
    case PANetPlatform::kTypeSteam:
        return new PANetSteamPlatform;
    case PANetPlatform::kTypeLocalNetwork:
        return new PANetWinsockPlatform;
    default:
        return nullptr;
    }
}

void PANetWinsockPlatform::shutdown() { plat::net::cleanup(); }

// A client that is not running is remembered in m_steamMissing, which holds both queries at false.
// One that runs but is logged off also fails here, yet the queries turn true once it logs on.
bool PANetSteamPlatform::initialise(void*)
{
    if (!plat::steam::isRunning()) {
        m_steamMissing = true;
        return false;
    }
    return plat::steam::isLoggedOn();
}

void PANetSteamPlatform::shutdown() { plat::net::cleanup(); }

bool PANetSteamPlatform::isNetworkAvailable() { return !m_steamMissing && plat::steam::isLoggedOn(); }

// The login state stands in for a cable test, so this gives the same answer as isNetworkAvailable.
bool PANetSteamPlatform::isCableConnected() { return !m_steamMissing && plat::steam::isLoggedOn(); }

// ---------------------------------------------------------------- Lua class "PANet"

paLuaClassInfo g_PANetClassInfo;
PA_LUA_REGISTRATION(luaRegisterPANet, g_PANetRegistration);

namespace {

bool g_panetDisconnectionSimulation = false;

bool panetLuaGetDisconnectionSimulation() { return g_panetDisconnectionSimulation; }
void panetLuaSetDisconnectionSimulation(bool simulated) { g_panetDisconnectionSimulation = simulated; }

} // namespace

// The network connector owns the platform object: scripts construct none.
void luaRegisterPANet(paLuaTableScope& scope)
{
    luaBeginClass<PANetPlatform>(scope, "PANet")
        .method("isNetworkAvailable", &PANetPlatform::isNetworkAvailable)
        .method("isCableConnected", &PANetPlatform::isCableConnected)
        .function("getDisconnectionSimulation", &panetLuaGetDisconnectionSimulation)
        .function("setDisconnectionSimulation", &panetLuaSetDisconnectionSimulation);
}
