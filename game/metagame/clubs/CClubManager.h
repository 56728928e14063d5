#pragma once
// The clubs a profile owns: a table of up to 200 club records by 8-bit id,
// with the valid ids marked. As far as the party and its profile need it
// yet: a club is an opaque block of the club record's size, saved as one
// field after its id; the memory-footprint calls only record that they were
// made until the table is compressed.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/records/paProfileTable.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

// A club record's bytes: names, uniforms, roster, lineups, ground and
// sharing information, laid out as the club record lays them.
struct CClubRecordBlock {
    static constexpr int32_t kSize = 1456;
    uint8_t bytes[kSize] = {};
};

class CClubManager : public paProfileRecordTable<CClubManager, 200, 1> {
public:
    explicit CClubManager(int32_t capacity = kCapacity);

    CClubRecordBlock* getClub(int32_t id) { return isValid(id) ? &m_clubs[id] : nullptr; }
    // Marks the id valid with a zeroed record; null outside the table.
    CClubRecordBlock* addClub(int32_t id);
    void clear();

    // "clubId" (1) followed by the club record ("club", its bytes).
    static void declareProfileFields(paKeyedBlob* schema);
    void writeProfileEntry(const paKeyedBlob& layout, CDataBuffer* buffer, int32_t base, int32_t id) const;
    bool readProfileEntry(const paKeyedBlob& stored, const CDataBuffer* buffer, int32_t base);

private:
    CClubRecordBlock m_clubs[kCapacity];
    bool m_validFlags[kCapacity] = {};
};

PA_LUA_CLASS(CClubManager, g_CClubManagerClassInfo);
extern int32_t g_CClubManagerRegistration;
// "CClubManager": count, capacity, isValid, clear.
void luaRegisterCClubManager(paLuaTableScope& scope);
