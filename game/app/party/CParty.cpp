#include "game/app/party/CParty.h"

#include "engine/input/CIInputControlManager.h"
#include "engine/input/paInputChannels.h"
#include "engine/luabind/paLuaBind.h"
#include "game/app/options/paCommandLine.h"
#include "game/fielding/control/EAutomatedFielding.h"
#include "game/online/signin/CPlatformUser.h"
#include "game/online/signin/CSignInMonitor.h"

namespace {
// Read by every member's sign-in queries; the party that sets it is the only
// one the program makes.
bool g_disconnectionSimulation = false;
constexpr int32_t kPadDeviceType = 2;
} // namespace

CParty::CParty(const paCommandLine* options)
    : m_noSignIn(options && options->hasOption("nosignin")), m_noSave(options && options->hasOption("nosave"))
{
    construct();
}

CParty::CParty(bool noSave, bool noSignIn) : m_noSignIn(noSignIn), m_noSave(noSave) { construct(); }

void CParty::construct()
{
    m_signInMonitor = new CSignInMonitor;
    if (!m_noSignIn) {
        m_signInMonitor->init(0, true);
        m_signInMonitor->beginWatching();
    }
    for (CPartyMember& member : m_members)
        member.initSlot(m_noSave);
}

CParty::~CParty()
{
    for (CPartyMember& member : m_members)
        member.release();
    if (!m_noSignIn) {
        m_signInMonitor->endWatching();
        m_signInMonitor->deinit();
    }
    delete m_signInMonitor;
    g_disconnectionSimulation = false;
}

void CParty::update(CGameEngine* engine, float seconds)
{
    ++m_updateCount;
    m_signInMonitor->update(seconds);
    CSignInChange change;
    while (m_signInMonitor->getNextChange(&change)) {
        if (!change.state.signedOut())
            continue;
        if (CPartyMember* member = getPartyMemberForDevice("pad", change.index))
            member->reset();
    }
    for (CPartyMember& member : m_members)
        member.update(engine, seconds);
}

CPartyMember* CParty::addNewMember(int32_t controllerIndex)
{
    for (CPartyMember& member : m_members) {
        if (member.isValid())
            continue;
        member.setParty(this);
        member.getInput().setControllerIndex(kPadDeviceType, CPartyMember::inputIndexOf(controllerIndex));
        member.setLocalMemberIndex(m_nextLocalMemberIndex++);
        return &member;
    }
    return nullptr;
}

void CParty::removeMember(const CPartyMember& target)
{
    if (!target.isValid())
        return;
    for (CPartyMember& member : m_members)
        if (member.isValid() && member.getLocalMemberIndex() == target.getLocalMemberIndex()) {
            member.reset();
            return;
        }
}

void CParty::setLeadPartyMember(const CPartyMember& lead)
{
    for (CPartyMember& member : m_members)
        if (CPlatformUser* user = member.getUserRecord())
            user->setPrimaryUser(&member == &lead);
}

void CParty::unsetLeadPartyMember()
{
    for (CPartyMember& member : m_members)
        if (CPlatformUser* user = member.getUserRecord())
            user->setPrimaryUser(false);
}

bool CParty::isFull() const { return m_members[0].isValid() && m_members[1].isValid(); }

void CParty::swapControllerIndex(int32_t a, int32_t b)
{
    for (CPartyMember& member : m_members) {
        if (!member.isValid())
            continue;
        const int32_t index = member.getControllerIndex();
        if (index == a)
            member.getInput().setControllerIndex(kPadDeviceType, CPartyMember::inputIndexOf(b));
        else if (index == b)
            member.reset();
    }
}

CPartyMember* CParty::getPartyMemberForLocalIndex(int32_t localIndex)
{
    for (CPartyMember& member : m_members)
        if (member.isValid() && member.getLocalMemberIndex() == localIndex)
            return &member;
    return nullptr;
}

CPartyMember* CParty::getPartyMemberByIterator(int32_t n)
{
    int32_t position = 0;
    for (CPartyMember& member : m_members)
        if (member.isValid() && position++ == n)
            return &member;
    return nullptr;
}

CPartyMember* CParty::getPartyMemberForDevice(const char* deviceName, int32_t controllerIndex)
{
    const int32_t type = controllerTypeFromName(deviceName);
    for (CPartyMember& member : m_members)
        if (member.isValid() && member.getInput().hasDevice(type, CPartyMember::inputIndexOf(controllerIndex)))
            return &member;
    return nullptr;
}

CPartyMember* CParty::getPrimaryPartyMember()
{
    for (CPartyMember& member : m_members)
        if (member.isValid() && member.isPrimaryUser())
            return &member;
    return nullptr;
}

CPartyMember* CParty::checkAllForRelease(CIInputControlManager* manager, int32_t inputType)
{
    for (CPartyMember& member : m_members)
        if (member.isValid() && member.getInput().checkForRelease(manager, inputType))
            return &member;
    return nullptr;
}

CPartyMember* CParty::checkAllForRepeatingInput(Time now, CIInputControlManager* manager, int32_t inputType)
{
    for (CPartyMember& member : m_members)
        if (member.isValid() && member.getInput().checkForRepeatingInput(now, manager, inputType))
            return &member;
    return nullptr;
}

float CParty::getChannelValueFromAll(CIInputControlManager* manager, int32_t inputType, bool whenReleased)
{
    float sum = 0.0f;
    for (CPartyMember& member : m_members)
        if (member.isValid())
            sum += member.getInput().getChannelValue(manager, inputType, whenReleased);
    return sum;
}

bool CParty::hasAsyncJobInProgress() const
{
    if (m_signInMonitor->signInChangeInProgress())
        return true;
    for (const CPartyMember& member : m_members)
        if (member.isValid() && member.profile().hasAsyncJobInProgress())
            return true;
    return false;
}

bool CParty::hasProfileSaveInProgress() const
{
    for (const CPartyMember& member : m_members)
        if (member.isValid() && member.profile().hasProfileSaveInProgress())
            return true;
    return false;
}

void CParty::increaseMemoryFootprint(bool flag)
{
    for (CPartyMember& member : m_members) {
        member.ownPlayerManager().increaseMemoryFootprint(flag);
        member.ownClubManager().increaseMemoryFootprint(flag);
        member.ownTourTemplateManager().increaseMemoryFootprint(flag);
    }
}

void CParty::reduceMemoryFootprintBegin()
{
    for (CPartyMember& member : m_members) {
        member.ownPlayerManager().reduceMemoryFootprintBegin();
        member.ownClubManager().reduceMemoryFootprint();
        member.ownTourTemplateManager().reduceMemoryFootprint();
    }
}

bool CParty::isSemiAutomatedFieldingForDevice(const char* deviceName, int32_t controllerIndex)
{
    CPartyMember* member = getPartyMemberForDevice(deviceName, controllerIndex);
    if (!member)
        return false;
    const CPartyMemberSettings* settings = member->settings();
    return settings && settings->automatedFielding == uint8_t(EAutomatedFielding_SemiAutomated);
}

int32_t CParty::getLocalMemberCount() const
{
    return int32_t(m_members[0].isValid()) + int32_t(m_members[1].isValid());
}

void CParty::setDisconnectionSimulation(bool on)
{
    m_disconnectionSimulation = on;
    g_disconnectionSimulation = on;
}

bool CParty::isDisconnectionSimulationOn() { return g_disconnectionSimulation; }

namespace {
using partyPaLuaInputType = paLuaChecked<luaCheckInputType>;

CPartyMember* luaGetForLocalIndex(CParty& party, paLuaIndex index)
{
    return party.getPartyMemberForLocalIndex(index.value);
}
// Scripts number controllers from 1.
CPartyMember* luaAddNewMember(CParty& party, paLuaInteger index)
{
    return party.addNewMember(CPartyMember::controllerFromScript(index.value));
}
void luaSwapControllerIndex(CParty& party, paLuaInteger a, paLuaInteger b)
{
    party.swapControllerIndex(CPartyMember::controllerFromScript(a.value), CPartyMember::controllerFromScript(b.value));
}
CPartyMember* luaGetForDevice(CParty& party, const char* deviceName, paLuaInteger index)
{
    return party.getPartyMemberForDevice(deviceName, CPartyMember::controllerFromScript(index.value));
}
bool luaIsSemiAutomatedFielding(CParty& party, const char* deviceName, paLuaInteger index)
{
    return party.isSemiAutomatedFieldingForDevice(deviceName, CPartyMember::controllerFromScript(index.value));
}
CPartyMember* luaGetByIterator(CParty& party, paLuaIndex n) { return party.getPartyMemberByIterator(n.value); }
CPartyMember* luaCheckAllForRelease(CParty& party, CIInputControlManager* manager, partyPaLuaInputType type)
{
    return party.checkAllForRelease(manager, type);
}
CPartyMember* luaCheckAllForRepeatingInput(CParty& party, Time now, CIInputControlManager* manager,
                                           partyPaLuaInputType type)
{
    return party.checkAllForRepeatingInput(now, manager, type);
}
// The number is required and unused.
float luaGetChannelValueFromAll(CParty& party, CIInputControlManager* manager, partyPaLuaInputType type, double unused,
                                bool whenReleased)
{
    (void)unused;
    return party.getChannelValueFromAll(manager, type, whenReleased);
}
// Positions are 1-based over the valid slots only.
int32_t nextMember(CParty& party, int32_t position)
{
    const int32_t next = position < 1 ? 1 : position + 1;
    return next <= party.getLocalMemberCount() ? next : -1;
}
CPartyMember* memberAt(CParty& party, int32_t position) { return party.getPartyMemberByIterator(position - 1); }
} // namespace

paLuaClassInfo g_CPartyClassInfo;
PA_LUA_REGISTRATION(luaRegisterCParty, g_CPartyRegistration);

void luaRegisterCParty(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPartyMemberRegistration);
    luaBeginClass<CParty>(scope, "CParty")
        .method("addNewMember", luaAddNewMember)
        .method("removeMember", &CParty::removeMember)
        .method("setLeadPartyMember", &CParty::setLeadPartyMember)
        .method("unsetLeadPartyMember", &CParty::unsetLeadPartyMember)
        .method("setRequireLeadPartyMember", &CParty::setRequireLeadPartyMember)
        .method("isFull", &CParty::isFull)
        .method("swapControllerIndex", luaSwapControllerIndex)
        .method("getPartyMemberForLocalIndex", luaGetForLocalIndex)
        .method("getPartyMemberByIterator", luaGetByIterator)
        .iterator("iterMembers", nextMember, memberAt)
        .method("getPartyMemberForDevice", luaGetForDevice)
        .method("getPrimaryPartyMember", &CParty::getPrimaryPartyMember)
        .method("checkAllForRelease", luaCheckAllForRelease)
        .method("checkAllForRepeatingInput", luaCheckAllForRepeatingInput)
        .method("getChannelValueFromAll", luaGetChannelValueFromAll)
        .method("hasAsyncJobInProgress", &CParty::hasAsyncJobInProgress)
        .method("hasProfileSaveInProgress", &CParty::hasProfileSaveInProgress)
        .method("increaseMemoryFootprint", &CParty::increaseMemoryFootprint)
        .method("reduceMemoryFootprintBegin", &CParty::reduceMemoryFootprintBegin)
        .method("setDisconnectionSimulation", &CParty::setDisconnectionSimulation)
        .method({"isSemiAutomatedFieldingForDevice", "isSemiAutomatedFielding"}, luaIsSemiAutomatedFielding)
        .property("localMemberCount", &CParty::getLocalMemberCount)
        .property("requireLeadPartyMember", &CParty::getRequireLeadPartyMember);
}
