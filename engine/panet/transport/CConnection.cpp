#include "engine/panet/transport/CConnection.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CNetwork.h"

#include <tuple>

CConnection::~CConnection()
{
    if (m_holder)
        m_holder->connectionDestroyed(this);
}

void* CConnection::operator new(size_t size) { return paAllocObject(size, nullptr, "a connection"); }

void CConnection::operator delete(void* block) { paFree(block); }

// ---------------------------------------------------------------- Lua class "CConnection"

paLuaClassInfo g_CConnectionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCConnection, g_CConnectionRegistration);

namespace {

// getRoundTripInfo(blend) -> mean, deviation (seconds).
std::tuple<double, double> luaGetRoundTripInfo(CConnection* connection, float blend)
{
    double mean = 0;
    double deviation = 0;
    connection->getRoundTripInfo(blend, &mean, &deviation);
    return {mean, deviation};
}

} // namespace

// Connections come from the network and from LoopbackConnection.create:
// scripts construct none of this class.
void luaRegisterCConnection(paLuaTableScope& scope)
{
    luaBeginClass<CConnection>(scope, "CConnection").method("getRoundTripInfo", &luaGetRoundTripInfo);
}
