#include "game/metagame/CClubManager.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/online/paTimeSeconds.h"

#include <cstring>

CClubManager::CClubManager(int32_t capacity)
    : m_capacity(capacity < 0 ? 0 : (capacity > kCapacity ? kCapacity : capacity))
{
}

CClubManager::~CClubManager() { delete m_readLayout; }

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
    delete m_readLayout;
    m_readLayout = nullptr;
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
    const double start = getTimeSeconds();
    paKeyedBlob layout;
    declareProfileFields(&layout);
    const int32_t stride = int32_t(layout.getDataSize());
    while (*index < m_capacity) {
        if (paProfileSliceExpired(start, budgetSeconds))
            return false;
        const int32_t id = *index;
        if (m_valid[id]) {
            const int32_t base = position + *written * stride;
            const uint8_t idByte = uint8_t(id);
            layout.writeField(buffer, base, "clubId", &idByte, 1);
            layout.writeField(buffer, base, "club", m_clubs[id].bytes, CClubRecordBlock::kSize);
            ++*written;
        }
        ++*index;
    }
    return true;
}

bool CClubManager::beginProfileRead(const CDataBuffer* buffer, int32_t position, uint32_t size)
{
    delete m_readLayout;
    m_readLayout = new paKeyedBlob;
    if (!paBeginProfileTableRead(buffer, position, size, kCountBytes, m_capacity, m_readLayout, &m_read)) {
        delete m_readLayout;
        m_readLayout = nullptr;
        return false;
    }
    return true;
}

paProfileTableRead CClubManager::readProfileSlice(const CDataBuffer* buffer, float budgetSeconds)
{
    if (!m_readLayout)
        return paProfileTableRead::kCorrupt;
    const double start = getTimeSeconds();
    paProfileTableRead result = paProfileTableRead::kDone;
    while (m_read.next < m_read.count) {
        if (paProfileSliceExpired(start, budgetSeconds))
            return paProfileTableRead::kMore;
        const int32_t base = m_read.first + m_read.next * m_read.stride;
        uint8_t id = 0;
        if (m_readLayout->readFieldInt8(buffer, base, "clubId", &id, 255) == paKeyedBlob::kError ||
            id >= m_capacity) {
            result = paProfileTableRead::kCorrupt;
            break;
        }
        CClubRecordBlock* club = addClub(id);
        if (m_readLayout->readField(buffer, base, "club", club->bytes, CClubRecordBlock::kSize) ==
            paKeyedBlob::kError) {
            result = paProfileTableRead::kCorrupt;
            break;
        }
        ++m_read.next;
    }
    delete m_readLayout;
    m_readLayout = nullptr;
    return result;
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
