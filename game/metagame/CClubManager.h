#pragma once
// The clubs a profile owns: a table of up to 200 club records by 8-bit id,
// with the valid ids marked. As far as the party and its profile need it
// yet: a club is an opaque block of the club record's size, saved as one
// field after its id; the memory-footprint calls only record that they were
// made until the table is compressed.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/paProfileTable.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

// A club record's bytes: names, uniforms, roster, lineups, ground and
// sharing information, laid out as the club record lays them.
struct CClubRecordBlock {
    static constexpr int32_t kSize = 1456;
    uint8_t bytes[kSize] = {};
};

class CClubManager {
public:
    static constexpr int32_t kCapacity = 200;
    static constexpr int32_t kCountBytes = 1;

    explicit CClubManager(int32_t capacity = kCapacity);
    CClubManager(const CClubManager&) = delete;
    CClubManager& operator=(const CClubManager&) = delete;

    int32_t getCapacity() const { return m_capacity; }
    int32_t getCount() const { return m_count; }
    bool isValid(int32_t id) const { return id >= 0 && id < m_capacity && m_valid[id]; }
    CClubRecordBlock* getClub(int32_t id) { return isValid(id) ? &m_clubs[id] : nullptr; }
    // Marks the id valid with a zeroed record; null outside the table.
    CClubRecordBlock* addClub(int32_t id);
    void clear();

    void increaseMemoryFootprint(bool flag);
    void reduceMemoryFootprintBegin();
    int32_t getFootprintCallCount() const { return m_footprintCalls; }

    // "clubId" (1) followed by the club record ("club", its bytes).
    static void declareProfileFields(paKeyedBlob* schema);
    static int64_t profileFieldSize();
    int32_t beginProfileWrite(CDataBuffer* buffer, int32_t position) const;
    bool writeProfileSlice(CDataBuffer* buffer, int32_t position, int32_t* index, int32_t* written,
                           float budgetSeconds) const;
    bool beginProfileRead(const CDataBuffer* buffer, int32_t position, uint32_t size);
    paProfileTableRead readProfileSlice(const CDataBuffer* buffer, float budgetSeconds);

private:
    CClubRecordBlock m_clubs[kCapacity];
    bool m_valid[kCapacity] = {};
    int32_t m_capacity;
    int32_t m_count = 0;
    int32_t m_footprintCalls = 0;
    paProfileTableReader m_reader;
};

PA_LUA_CLASS(CClubManager, g_CClubManagerClassInfo);
extern int32_t g_CClubManagerRegistration;
// "CClubManager": count, capacity, isValid, clear.
void luaRegisterCClubManager(paLuaTableScope& scope);
