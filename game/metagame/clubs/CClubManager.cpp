#include "game/metagame/clubs/CClubManager.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/records/paProfileTableLua.h"

#include <cstring>

CClubManager::CClubManager(int32_t capacity) : paProfileRecordTable(capacity, m_validFlags) {}


CClub* CClubManager::addClub(int32_t id)
{
    if (id < 0 || id >= m_capacity)
        return nullptr;
    if (!m_valid[id]) {
        m_clubs[id] = CClub(uint8_t(id));
        m_valid[id] = true;
        ++m_count;
    }
    return &m_clubs[id];
}

void CClubManager::clear()
{
    for (int32_t i = 0; i < kCapacity; ++i)
        m_clubs[i] = CClub();
    memset(m_validFlags, 0, sizeof m_validFlags);
    m_count = 0;
    m_reader.reset();
}

void CClubManager::declareProfileFields(paKeyedBlob* schema)
{
    schema->addField("clubId", 1);
    schema->addField("club", int32_t(sizeof(CClub)));
}

void CClubManager::writeProfileEntry(const paKeyedBlob& layout, CDataBuffer* buffer, int32_t base, int32_t id) const
{
    const uint8_t idByte = uint8_t(id);
    layout.writeField(buffer, base, "clubId", &idByte, 1);
    layout.writeField(buffer, base, "club", &m_clubs[id], int32_t(sizeof(CClub)));
}

bool CClubManager::readProfileEntry(const paKeyedBlob& stored, const CDataBuffer* buffer, int32_t base)
{
    uint8_t id = 0;
    if (stored.readFieldInt8(buffer, base, "clubId", &id, 255) == paKeyedBlob::kError || id >= m_capacity)
        return false;
    CClub* club = addClub(id);
    return stored.readField(buffer, base, "club", club, int32_t(sizeof(CClub))) != paKeyedBlob::kError;
}

paLuaClassInfo g_CClubManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClubManager, g_CClubManagerRegistration);

void luaRegisterCClubManager(paLuaTableScope& scope)
{
    luaBeginClass<CClubManager>(scope, "CClubManager").entries(&luaProfileRecordTableEntries<CClubManager>);
}
