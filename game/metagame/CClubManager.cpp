#include "game/metagame/CClubManager.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

CClubManager::CClubManager(int32_t capacity)
    : m_capacity(capacity < 0 ? 0 : (capacity > kCapacity ? kCapacity : capacity))
{
}


CClubRecordBlock* CClubManager::addClub(int32_t id)
{
    if (id < 0 || id >= m_capacity)
        return nullptr;
    if (!m_valid[id]) {
        m_clubs[id] = CClubRecordBlock();
        m_valid[id] = true;
        ++m_count;
    }
    return &m_clubs[id];
}

void CClubManager::clear()
{
    for (int32_t i = 0; i < kCapacity; ++i)
        m_clubs[i] = CClubRecordBlock();
    memset(m_valid, 0, sizeof m_valid);
    m_count = 0;
    m_reader.reset();
}

void CClubManager::increaseMemoryFootprint(bool flag)
{
    (void)flag;
    ++m_footprintCalls;
}
void CClubManager::reduceMemoryFootprintBegin() { ++m_footprintCalls; }

void CClubManager::declareProfileFields(paKeyedBlob* schema)
{
    schema->addField("clubId", 1);
    schema->addField("club", CClubRecordBlock::kSize);
}

int64_t CClubManager::profileFieldSize()
{
    paKeyedBlob layout;
    declareProfileFields(&layout);
    return paProfileTableFieldSize(layout, kCapacity, kCountBytes);
}

int32_t CClubManager::beginProfileWrite(CDataBuffer* buffer, int32_t position) const
{
    paKeyedBlob layout;
    declareProfileFields(&layout);
    return paBeginProfileTableWrite(buffer, position, layout, kCountBytes, m_count);
}

bool CClubManager::writeProfileSlice(CDataBuffer* buffer, int32_t position, int32_t* index, int32_t* written,
                                     float budgetSeconds) const
{
    paKeyedBlob layout;
    declareProfileFields(&layout);
    return paWriteProfileTableSlice(m_valid, m_capacity, position, int32_t(layout.getDataSize()), index, written,
                                    budgetSeconds, [&](int32_t id, int32_t base) {
                                        const uint8_t idByte = uint8_t(id);
                                        layout.writeField(buffer, base, "clubId", &idByte, 1);
                                        layout.writeField(buffer, base, "club", m_clubs[id].bytes,
                                                          CClubRecordBlock::kSize);
                                    });
}

bool CClubManager::beginProfileRead(const CDataBuffer* buffer, int32_t position, uint32_t size)
{
    return m_reader.begin(buffer, position, size, kCountBytes, m_capacity);
}

paProfileTableRead CClubManager::readProfileSlice(const CDataBuffer* buffer, float budgetSeconds)
{
    return m_reader.readSlice(budgetSeconds, [&](const paKeyedBlob& stored, int32_t base) {
        uint8_t id = 0;
        if (stored.readFieldInt8(buffer, base, "clubId", &id, 255) == paKeyedBlob::kError || id >= m_capacity)
            return false;
        CClubRecordBlock* club = addClub(id);
        return stored.readField(buffer, base, "club", club->bytes, CClubRecordBlock::kSize) != paKeyedBlob::kError;
    });
}

namespace {
bool luaIsValid(const CClubManager& manager, int32_t id) { return manager.isValid(id); }
} // namespace

paLuaClassInfo g_CClubManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClubManager, g_CClubManagerRegistration);

void luaRegisterCClubManager(paLuaTableScope& scope)
{
    luaBeginClass<CClubManager>(scope, "CClubManager")
        .property("count", &CClubManager::getCount)
        .property("capacity", &CClubManager::getCapacity)
        .method("isValid", luaIsValid)
        .method("clear", &CClubManager::clear);
}
