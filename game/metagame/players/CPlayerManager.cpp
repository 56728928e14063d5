#include "game/metagame/players/CPlayerManager.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/records/paProfileTableLua.h"

#include <new>

namespace {
void storeBe32(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}
} // namespace

CPlayerManager::CPlayerManager(int32_t capacity, int32_t compressionSlots)
    : paProfileRecordTable(capacity, nullptr)
{
    (void)compressionSlots;
    m_players = static_cast<CPlayer*>(paAllocAligned(int32_t(sizeof(CPlayer)) * (m_capacity ? m_capacity : 1), 0));
    m_valid = static_cast<bool*>(paAllocZeroed(m_capacity ? m_capacity : 1, 1));
    for (int32_t i = 0; i < m_capacity; ++i)
        ::new (&m_players[i]) CPlayer;
}

CPlayerManager::~CPlayerManager()
{
    paFree(m_valid);
    paFree(m_players);
}

CPlayer* CPlayerManager::addPlayer(int32_t id)
{
    if (id < 0 || id >= m_capacity)
        return nullptr;
    if (!m_valid[id]) {
        m_players[id] = CPlayer();
        m_players[id].id = id;
        m_valid[id] = true;
        ++m_count;
    }
    return &m_players[id];
}

CPlayer* CPlayerManager::findNextMatchingPlayer(const CPlayer& player, int32_t* index)
{
    const CPlayerIdentity& wanted = player.identity;
    for (int32_t id = *index < 0 ? 0 : *index; id < m_capacity; ++id) {
        const CPlayerIdentity& identity = m_players[id].identity;
        if (m_valid[id] && identity.age == wanted.age && stringsEqualNoCase(identity.firstname, wanted.firstname) &&
            stringsEqualNoCase(identity.surname, wanted.surname)) {
            *index = id;
            return &m_players[id];
        }
    }
    *index = m_capacity;
    return nullptr;
}

void CPlayerManager::clear()
{
    for (int32_t i = 0; i < m_capacity; ++i) {
        if (m_valid[i])
            m_players[i] = CPlayer();
        m_valid[i] = false;
    }
    m_count = 0;
    m_reader.reset();
}

void CPlayerManager::reduceMemoryFootprintContinue() {}

void CPlayerManager::declareProfileFields(paKeyedBlob* schema)
{
    schema->addField("playerId", 4);
    CPlayer::addKeyedLayout(schema);
}

void CPlayerManager::writeProfileEntry(const paKeyedBlob& layout, CDataBuffer* buffer, int32_t base, int32_t id) const
{
    uint8_t idBytes[4];
    storeBe32(idBytes, uint32_t(id));
    layout.writeField(buffer, base, "playerId", idBytes, 4);
    m_players[id].writeKeyed(layout, buffer, base);
}

bool CPlayerManager::readProfileEntry(const paKeyedBlob& stored, const CDataBuffer* buffer, int32_t base)
{
    uint32_t id = uint32_t(-1);
    if (stored.readFieldInt32(buffer, base, "playerId", &id, uint32_t(-1)) == paKeyedBlob::kError ||
        int32_t(id) < 0 || int32_t(id) >= m_capacity)
        return false;
    CPlayer* player = addPlayer(int32_t(id));
    if (!player->readKeyed(stored, buffer, base))
        return false;
    player->id = int32_t(id);
    return true;
}

namespace {
CPlayer* playerManagerLuaGetPlayer(CPlayerManager& manager, int32_t id) { return manager.getPlayer(id); }
CPlayer* playerManagerLuaAddPlayer(CPlayerManager& manager, int32_t id) { return manager.addPlayer(id); }
} // namespace

paLuaClassInfo g_CPlayerManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerManager, g_CPlayerManagerRegistration);

void luaRegisterCPlayerManager(paLuaTableScope& scope)
{
    luaBeginClass<CPlayerManager>(scope, "CPlayerManager")
        .entries(&luaProfileRecordTableEntries<CPlayerManager>)
        .method("getPlayer", playerManagerLuaGetPlayer)
        .method("addPlayer", playerManagerLuaAddPlayer);
}
