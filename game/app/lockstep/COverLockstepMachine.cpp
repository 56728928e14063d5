#include "game/app/lockstep/COverLockstepMachine.h"

#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/panet/lockstep/CPackageList.h"
#include "engine/panet/lockstep/CPackageManager.h"
#include "engine/panet/lockstep/CRequestList.h"
#include "engine/panet/lockstep/paPackage.h"
#include "engine/panet/lockstep/paPackageFactory.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/transport/LoopbackConnection.h"
#include "game/app/lockstep/COverDrawRequest.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The network's frame time for one step: its hold-back and fragment ages
// count in steps, never in wall time.
constexpr float kOverStepSeconds = 1.0f / 60.0f;

} // namespace

COverLockstepMachine::COverLockstepMachine(CMarshaller* marshaller, int32_t machine)
    : m_machine(machine), m_network(new CNetwork(marshaller, 2, false)),
      m_manager(new CPackageManager(new paPackageFactory(EPackageKind::Simulation),
                                    paString::fromCString("Simulation")))
{
    m_network->init(machine);
    m_manager->init();
}

COverLockstepMachine::COverLockstepMachine(CMarshaller* marshaller, LuaMachine machine)
    : COverLockstepMachine(marshaller, int32_t(machine.value))
{
}

COverLockstepMachine::~COverLockstepMachine()
{
    m_network->removeRemoteConnections();
    delete m_remote;
    delete m_manager;
    delete m_network;
}

void COverLockstepMachine::join(CConnection* remote)
{
    m_remote = remote;
    m_network->addConnection(remote);
}

bool COverLockstepMachine::joinLoopback(COverLockstepMachine& host, COverLockstepMachine& joiner)
{
    if (host.m_machine != kHost || joiner.m_machine != kJoiner || host.isJoined() || joiner.isJoined())
        return false;
    LoopbackConnection* toJoiner = new LoopbackConnection(kHost);
    LoopbackConnection* toHost = new LoopbackConnection(kJoiner);
    LoopbackConnection::bind(toJoiner, toHost);
    // In order and at the next step: one process needs no simulated delays.
    for (LoopbackConnection* c : {toJoiner, toHost}) {
        c->modifyLatency(0);
        c->modifyJitterSettings(0, 0, 0);
        c->modifyPacketLoss(0, 0, 0);
    }
    host.join(toJoiner);
    joiner.join(toHost);
    return true;
}

void COverLockstepMachine::send(LuaDraw draw)
{
    if (int32_t* slot = m_outgoing.pushBack())
        *slot = int32_t(draw.value);
}

bool COverLockstepMachine::step()
{
    if (!m_remote || m_network->getError().isError() || m_manager->hasError())
        return false;
    ++m_step;
    const Time time{int64_t(m_step) * kStepMicroseconds};
    m_network->updateReceive(kOverStepSeconds, time);
    m_manager->receivePackages(*m_network);

    paPackage* package = m_manager->beginNetworkPackage(time, *m_network);
    for (int32_t draw : m_outgoing)
        package->requestList()->add(new COverDrawRequest(draw));
    m_sent += m_outgoing.getCount();
    m_outgoing.clear();
    m_manager->finishNetworkPackage(package, *m_network);
    package->drop();
    m_manager->sendOutgoingPackages(time, *m_network);
    m_network->updateSend(kOverStepSeconds);

    if (m_solidRead == m_solid.getCount()) {
        m_solid.clear();
        m_solidRead = 0;
    }
    CPackageList solid;
    m_manager->advanceSolidState(solid);
    for (int32_t p = 0; p < solid.count(); ++p) {
        const CRequestList* requests = solid.at(p)->requestList();
        for (int32_t r = 0; requests && r < requests->count(); ++r) {
            const COverDrawRequest* draw = dynamic_cast<const COverDrawRequest*>(requests->at(r));
            int32_t* slot = draw ? m_solid.pushBack() : nullptr;
            if (slot)
                *slot = draw->draw();
        }
    }
    return true;
}

paLuaOptional<int32_t> COverLockstepMachine::takeDraw()
{
    if (m_solidRead == m_solid.getCount())
        return {};
    return {m_solid[m_solidRead++], true};
}

const char* COverLockstepMachine::errorText()
{
    CPANetErrorInfo error = m_network->getError();
    const char* where = "network";
    if (!error.isError()) {
        error = m_manager->getLastError();
        where = "package manager";
    }
    if (!error.isError())
        return "";
    char text[48];
    error.writeDisplayText(text, int32_t(sizeof text));
    snprintf(m_errorText, sizeof m_errorText, "%s: %s", where, text);
    return m_errorText;
}

void COverLockstepMachine::tell(const char* format, ...)
{
    if (m_eventCount == kEventSlots) {
        m_eventFirst = (m_eventFirst + 1) % kEventSlots;
        --m_eventCount;
    }
    char* slot = m_events[(m_eventFirst + m_eventCount) % kEventSlots];
    ++m_eventCount;
    va_list args;
    va_start(args, format);
    vsnprintf(slot, sizeof m_events[0], format, args);
    va_end(args);
}

paLuaOptional<const char*> COverLockstepMachine::takeEvent()
{
    if (m_eventCount == 0)
        return {};
    const char* text = m_events[m_eventFirst];
    m_eventFirst = (m_eventFirst + 1) % kEventSlots;
    --m_eventCount;
    return {text, true};
}

// ---------------------------------------------------------------- LAN

bool COverLockstepMachine::hostLan()
{
    tell("LAN sessions are not built yet");
    return false;
}

bool COverLockstepMachine::joinLan()
{
    tell("LAN sessions are not built yet");
    return false;
}

void COverLockstepMachine::update(float) {}

void COverLockstepMachine::leave() {}

// ---------------------------------------------------------------- Lua class "COverLockstepMachine"

paLuaClassInfo g_COverLockstepMachineClassInfo;
PA_LUA_REGISTRATION(luaRegisterCOverLockstepMachine, g_COverLockstepMachineRegistration);

void luaRegisterCOverLockstepMachine(paLuaTableScope& scope)
{
    luaBeginClass<COverLockstepMachine>(scope, "COverLockstepMachine")
        .ownedConstructor<CMarshaller*, COverLockstepMachine::LuaMachine>()
        .function("joinLoopback", &COverLockstepMachine::joinLoopback)
        .method("send", &COverLockstepMachine::send)
        .method("step", &COverLockstepMachine::step)
        .method("takeDraw", &COverLockstepMachine::takeDraw)
        .method("machine", &COverLockstepMachine::machine)
        .method("isJoined", &COverLockstepMachine::isJoined)
        .method("steps", &COverLockstepMachine::steps)
        .method("drawsSent", &COverLockstepMachine::drawsSent)
        .method("errorText", &COverLockstepMachine::errorText)
        .method("hostLan", &COverLockstepMachine::hostLan)
        .method("joinLan", &COverLockstepMachine::joinLan)
        .method("update", &COverLockstepMachine::update)
        .method("takeEvent", &COverLockstepMachine::takeEvent)
        .method("peerLeft", &COverLockstepMachine::peerLeft)
        .method("leave", &COverLockstepMachine::leave);
}
