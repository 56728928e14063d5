#pragma once
// The clubs a profile owns: a table of up to 200 club records by 8-bit id,
// with the valid ids marked. A club is saved as one field of its record's
// bytes after its id; the memory-footprint calls only record that they were
// made until the table is compressed.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/records/paProfileTable.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

class CClubManager : public paProfileRecordTable<CClubManager, 200, 1> {
public:
    // The default-data file's name.
    static constexpr const char* kDefaultsFile = "clubmanager";
    explicit CClubManager(int32_t capacity = kCapacity);

    CClub* getClub(int32_t id) { return isValid(id) ? &m_clubs[id] : nullptr; }
    const CClub* getClub(int32_t id) const { return isValid(id) ? &m_clubs[id] : nullptr; }
    // Marks the id valid with a new record of that id; null outside the table.
    CClub* addClub(int32_t id);
    void clear();

    // "clubId" (1) followed by the club record ("club", its bytes).
    static void declareProfileFields(paKeyedBlob* schema);
    void writeProfileEntry(const paKeyedBlob& layout, CDataBuffer* buffer, int32_t base, int32_t id) const;
    bool readProfileEntry(const paKeyedBlob& stored, const CDataBuffer* buffer, int32_t base);

private:
    CClub m_clubs[kCapacity];
    bool m_validFlags[kCapacity] = {};
};

PA_LUA_CLASS(CClubManager, g_CClubManagerClassInfo);
extern int32_t g_CClubManagerRegistration;
// "CClubManager": count, capacity, isValid, clear.
void luaRegisterCClubManager(paLuaTableScope& scope);
