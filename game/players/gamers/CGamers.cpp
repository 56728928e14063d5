#include "game/players/gamers/CGamers.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CNetwork.h"
#include "game/players/gamers/detail/CGamerSideEntity.h"
#include "game/sim/state/CAuthorityInfo.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/objects/CGamer.h"
#include "game/sim/objects/CGamerControlState.h"
#include "game/sim/ids/CGamerIdFactory.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/ids/GamerId.h"

namespace {

// Every CGamers alive, for isLiveGamer; main thread only, as the scripts are.
CGamers* g_liveGamers = nullptr;

} // namespace

CGamers::CGamers()
{
    m_nextLive = g_liveGamers;
    g_liveGamers = this;
    for (int32_t i = 0; i < kLocalSlots; ++i) {
        m_local[i] = new CGamer();
        m_local[i]->setTable(paLuaObjectHandle::kStrongTable);
        m_local[i]->initialise(i, false, false);
    }
    for (int32_t i = 0; i < kRemoteSlots; ++i) {
        m_remote[i] = new CGamer();
        m_remote[i]->setTable(paLuaObjectHandle::kStrongTable);
        m_remote[i]->initialise(i, true, false);
    }
}

CGamers::~CGamers()
{
    for (CGamers** at = &g_liveGamers; *at; at = &(*at)->m_nextLive)
        if (*at == this) {
            *at = m_nextLive;
            break;
        }
    for (CGamer* g : m_local)
        delete g;
    for (CGamer* g : m_remote)
        delete g;
}

bool CGamers::isLiveGamer(const CGamer* gamer)
{
    if (!gamer)
        return false;
    for (const CGamers* gamers = g_liveGamers; gamers; gamers = gamers->m_nextLive) {
        for (const CGamer* g : gamers->m_local)
            if (g == gamer)
                return true;
        for (const CGamer* g : gamers->m_remote)
            if (g == gamer)
                return true;
    }
    return false;
}

CGamer* CGamers::gamerWithGamerId(const GamerId* id) const
{
    if (!id)
        return nullptr;
    for (CGamer* g : m_local)
        if (g->getGamerId() == id)
            return g;
    for (CGamer* g : m_remote)
        if (g->getGamerId() == id)
            return g;
    return nullptr;
}

bool CGamers::isAnyOnSideLocal(int32_t side) const
{
    for (CGamer* g : m_local)
        if (g->getSide() == side)
            return true;
    return false;
}

bool CGamers::isAnyOnSideRemote(int32_t side) const
{
    for (CGamer* g : m_remote)
        if (g->getSide() == side)
            return true;
    return false;
}

bool CGamers::getInputOccurred(const char* group, const char* action) const
{
    for (CGamer* g : m_local)
        if (g->isInputConnected() && g->isInputLive() && g->getInputOccurred(group, action))
            return true;
    return false;
}

namespace {
bool giveIds(CGamer* const* gamers, int32_t count, int32_t participant)
{
    const CGamerIdFactory* factory = CGamerIdFactory::instance();
    if (!factory || participant < 0 || participant >= factory->getParticipantCount() ||
        count > factory->getLocalGamerCount())
        return false;
    for (int32_t i = 0; i < count; ++i)
        gamers[i]->setGamerId(factory->get(participant, i));
    return true;
}
} // namespace

bool CGamers::setLocalParticipantId(int32_t participant)
{
    if (!giveIds(m_local, kLocalSlots, participant))
        return false;
    m_participantId = participant;
    return true;
}

bool CGamers::setRemoteParticipantId(int32_t participant) { return giveIds(m_remote, kRemoteSlots, participant); }

void CGamers::setInputEnabled(bool enabled)
{
    for (CGamer* g : m_local)
        g->setInputEnabled(enabled);
}

void CGamers::update(float seconds)
{
    for (CGamer* g : m_local)
        g->updateController(seconds);
}

void CGamers::updateGamerSides(const CGameEntityManager& state)
{
    const auto* sides = static_cast<const CGamerSideEntity*>(
        state.findNamedRecord(CGamerSideEntity::kStateName, CGamerSideEntity::kFetchSize));
    auto sideOf = [sides](const CGamer* g) {
        const GamerId* id = g->getGamerId();
        return sides && id && CGamerSideEntity::holds(*id) ? sides->getSide(*id) : int32_t(kSideNone);
    };
    for (CGamer* g : m_local)
        g->setSide(sideOf(g));
    for (CGamer* g : m_remote)
        g->setSide(sideOf(g));
}

CGamer* CGamers::chooseGamer(int32_t gamerIndex, uint8_t objectId, const CGameEntityManager& state,
                             int32_t localParticipant) const
{
    const CIdPool* authority = state.findPool("authorityInfoPool", int32_t(sizeof(CAuthorityInfo)));
    const auto* info = authority ? static_cast<const CAuthorityInfo*>(const_cast<CIdPool*>(authority)->find(objectId))
                                 : nullptr;
    const bool local = info && info->hasAuthority(localParticipant);
    return local ? m_local[gamerIndex] : m_remote[gamerIndex];
}

void CGamers::pointGamersToObjects(const CGameEntityManager& state, int32_t localParticipant, Time now)
{
    for (CGamer* g : m_local)
        g->clearSwitched();
    const CIdPool* controls = state.findPool("gamerControlStatePool", int32_t(sizeof(CGamerControlState)));
    // Each record whose gamer index names a slot (the index comes from the
    // state: only 0 to 6 do), with the gamer it chooses.
    const int32_t count = controls ? controls->count : 0;
    auto forEachControl = [&](auto visit) {
        for (int32_t position = 0; position < count; ++position) {
            const auto* record = static_cast<const CGamerControlState*>(controls->elementAt(position));
            const uint8_t id = controls->positionToId()[position];
            const int32_t k = record->localGamerIndex;
            if (record->hasLocalGamerIndex && k >= 0 && k < kLocalSlots)
                visit(id, *record, chooseGamer(k, id, state, localParticipant));
        }
    };
    // The controls a new choice replaces are released before any is handed out.
    forEachControl([this](uint8_t id, const CGamerControlState&, CGamer* gamer) {
        if (m_objects[id] && m_objects[id] != gamer)
            m_objects[id]->releaseControl();
    });
    for (CGamer*& entry : m_objects)
        entry = nullptr;
    forEachControl([this, now](uint8_t id, const CGamerControlState& record, CGamer* gamer) {
        m_objects[id] = gamer;
        gamer->controlObject(id, now, record.manualSwitch);
    });
    for (CGamer* g : m_local) {
        const uint8_t id = g->getControlledObjectId();
        if (id != CGamer::kNoObject && !m_objects[id])
            g->releaseControl();
    }
}

void CGamers::deinitialise()
{
    for (CGamer*& entry : m_objects)
        entry = nullptr;
    for (CGamer* g : m_local)
        g->releaseControl();
}

// ---------------------------------------------------------------- Lua class "CGamers"

paLuaClassInfo g_CGamersClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGamers, g_CGamersRegistration);

namespace {

using G = CGamers;

// A 1-based gamer index as the slot's 0-based one.
int32_t checkIndex(lua_State* L, int index)
{
    const lua_Integer i = luaL_checkinteger(L, index);
    if (i < 1 || i > G::kLocalSlots)
        luaL_argerror(L, index, lua_pushfstring(L, "a gamer index from 1 to %d expected, got %d", G::kLocalSlots,
                                                int(i < INT32_MIN ? INT32_MIN : (i > INT32_MAX ? INT32_MAX : i))));
    return int32_t(i - 1);
}
CGamer* getLocalGamer(G& g, paLuaChecked<checkIndex> i) { return g.localGamer(i.value); }
CGamer* getRemoteGamer(G& g, paLuaChecked<checkIndex> i) { return g.remoteGamer(i.value); }
CGamer* getGamer(G& g, paLuaId id) { return g.gamerFor(id.value); }
GamerId* getGamerIdFor(G& g, paLuaId id)
{
    const CGamer* gamer = g.gamerFor(id.value);
    return gamer ? gamer->getGamerId() : nullptr;
}
CGamer* getGamerWithGamerId(G& g, GamerId* id) { return g.gamerWithGamerId(id); }
bool isAnyOnSideLocal(G& g, int32_t side) { return g.isAnyOnSideLocal(side); }
bool isAnyOnSideRemote(G& g, int32_t side) { return g.isAnyOnSideRemote(side); }
bool isAnyOnSide(G& g, int32_t side) { return g.isAnyOnSideLocal(side) || g.isAnyOnSideRemote(side); }
bool getInputOccurred(G& g, const char* group, const char* action) { return g.getInputOccurred(group, action); }

// The array results are tables the builder cannot return: pushed by hand.
void pushOnSide(lua_State* L, CGamer* (G::*slot)(int32_t) const, const G& g, int32_t side)
{
    lua_createtable(L, G::kLocalSlots, 0);
    int32_t n = 0;
    for (int32_t i = 0; i < G::kLocalSlots; ++i) {
        CGamer* gamer = (g.*slot)(i);
        if (gamer->getSide() != side)
            continue;
        gamer->push(L);
        lua_rawseti(L, -2, ++n);
    }
}
paLuaPushed getLocalGamersOnSide(G& g, lua_State* L, int32_t side)
{
    pushOnSide(L, &G::localGamer, g, side);
    return paLuaPushed{1};
}
paLuaPushed getRemoteGamersOnSide(G& g, lua_State* L, int32_t side)
{
    pushOnSide(L, &G::remoteGamer, g, side);
    return paLuaPushed{1};
}
paLuaPushed getLocalGamersSplitBySide(G& g, lua_State* L)
{
    pushOnSide(L, &G::localGamer, g, kSideHome);
    pushOnSide(L, &G::localGamer, g, kSideAway);
    return paLuaPushed{2};
}
paLuaPushed getRemoteGamersSplitBySide(G& g, lua_State* L)
{
    pushOnSide(L, &G::remoteGamer, g, kSideHome);
    pushOnSide(L, &G::remoteGamer, g, kSideAway);
    return paLuaPushed{2};
}

// Iterators: the position is the 1-based slot index.
int32_t nextAllLocal(G&, int32_t previous)
{
    const int32_t next = previous < 0 ? 1 : previous + 1;
    return next <= G::kLocalSlots ? next : -1;
}
int32_t nextValid(CGamer* (G::*slot)(int32_t) const, const G& g, int32_t previous)
{
    for (int32_t i = previous < 0 ? 1 : previous + 1; i <= G::kLocalSlots; ++i)
        if ((g.*slot)(i - 1)->getValid())
            return i;
    return -1;
}
int32_t nextLocal(G& g, int32_t previous) { return nextValid(&G::localGamer, g, previous); }
int32_t nextRemote(G& g, int32_t previous) { return nextValid(&G::remoteGamer, g, previous); }
CGamer* localAt(G& g, int32_t position) { return g.localGamer(position - 1); }
CGamer* remoteAt(G& g, int32_t position) { return g.remoteGamer(position - 1); }

void setGamersConfigs(G& g, lua_State* L, paLuaTable table)
{
    // Read once, then applied once no more script code can run: the
    // table's metamethods may dispose the gamers.
    const CGamer::Config config = CGamer::readConfigTable(L, table.index());
    luaCheckStillLive(L, &g_CGamersClassInfo, 1, &g);
    for (int32_t i = 0; i < G::kLocalSlots; ++i)
        g.localGamer(i)->setConfig(config);
    for (int32_t i = 0; i < G::kRemoteSlots; ++i)
        g.remoteGamer(i)->setConfig(config);
}
// A 1-based participant the gamer ids have.
void setParticipant(lua_State* L, bool (G::*set)(int32_t), G& g, paLuaInteger participant)
{
    const lua_Integer p = participant.value;
    if (p < 1 || p > CGamerIdFactory::kParticipants || !(g.*set)(int32_t(p - 1)))
        luaL_error(L, "CGamers: participant %d has no gamer ids (1 to %d, once the ids are made)",
                   int(p < INT32_MIN ? INT32_MIN : (p > INT32_MAX ? INT32_MAX : p)), CGamerIdFactory::kParticipants);
}
void setLocalParticipantId(G& g, lua_State* L, paLuaInteger p) { setParticipant(L, &G::setLocalParticipantId, g, p); }
void setRemoteParticipantId(G& g, lua_State* L, paLuaInteger p) { setParticipant(L, &G::setRemoteParticipantId, g, p); }
paLuaOptional<int32_t> participantId(const G& g)
{
    paLuaOptional<int32_t> result;
    result.present = g.participantId() != G::kNoParticipant;
    result.value = g.participantId() + 1;
    return result;
}
void setInputEnabled(G& g, bool enabled) { g.setInputEnabled(enabled); }
void update(G& g, float seconds) { g.update(seconds); }
void updateGamerSides(G& g, const CGameEntityManager& state) { g.updateGamerSides(state); }
void pointGamersToObjects(G& g, const CGameEntityManager& state, CNetwork* network, Time now)
{
    // Without a network this machine takes part as no participant.
    g.pointGamersToObjects(state, network ? network->participantId() : -1, now);
}
void deinitialise(G& g) { g.deinitialise(); }

} // namespace

void luaRegisterCGamers(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGamerRegistration);
    luaRunClassRegistration(scope, g_GamerIdRegistration);
    luaRunClassRegistration(scope, g_CGameEntityManagerRegistration);
    luaRunClassRegistration(scope, g_CNetworkRegistration);
    luaRunClassRegistration(scope, g_CGamerSideEntityRegistration);
    luaBeginClass<G>(scope, "CGamers")
        .number("maxLocalGamers", G::kMaxLocalGamers)
        .number("maxRemoteGamers", G::kMaxRemoteGamers)
        .ownedConstructor<>()
        .method("getLocalGamer", &getLocalGamer)
        .method("getRemoteGamer", &getRemoteGamer)
        .method("getGamer", &getGamer)
        .method("getGamerIdFor", &getGamerIdFor)
        .method("getGamerWithGamerId", &getGamerWithGamerId)
        .method("isAnyOnSideLocal", &isAnyOnSideLocal)
        .method("isAnyOnSideRemote", &isAnyOnSideRemote)
        .method("isAnyOnSide", &isAnyOnSide)
        .method("getLocalGamersSplitBySide", &getLocalGamersSplitBySide)
        .method("getRemoteGamersSplitBySide", &getRemoteGamersSplitBySide)
        .method("getLocalGamersOnSide", &getLocalGamersOnSide)
        .method("getRemoteGamersOnSide", &getRemoteGamersOnSide)
        .iterator("iterAllLocalGamers", nextAllLocal, localAt)
        .iterator("iterLocalGamers", nextLocal, localAt)
        .iterator("iterRemoteGamers", nextRemote, remoteAt)
        .method("getInputOccurred", &getInputOccurred)
        .method("setGamersConfigs", &setGamersConfigs)
        .method("setLocalParticipantId", &setLocalParticipantId)
        .method("setRemoteParticipantId", &setRemoteParticipantId)
        .property("participantId", &participantId)
        .method("setInputEnabled", &setInputEnabled)
        .method("update", &update)
        .method("updateGamerSides", &updateGamerSides)
        .method("pointGamersToObjects", &pointGamersToObjects)
        .method("deinitialise", &deinitialise)
        .field("renderRemoteMarkers", &CGamers::renderRemoteMarkers);
}
