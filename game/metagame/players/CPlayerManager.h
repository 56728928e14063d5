#pragma once
// The players a profile owns: a table of up to 5,000 player records by id,
// with the valid ids marked. As far as the party and its profile need it
// yet: adding, finding and clearing players, the profile field written and
// read in time-budgeted slices, and the memory-footprint calls, which only
// record that they were made until the table is compressed.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/records/paProfileTable.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

class CPlayerManager : public paProfileRecordTable<CPlayerManager, 5000, 2> {
public:
    // The default-data file's name.
    static constexpr const char* kDefaultsFile = "playermanager";
    // capacity players (at most kCapacity); compressionSlots sizes the
    // buffer the compressed table will need.
    explicit CPlayerManager(int32_t capacity = kCapacity, int32_t compressionSlots = 1800);
    ~CPlayerManager();

    // The record of a valid id, or null.
    CPlayer* getPlayer(int32_t id) { return isValid(id) ? &m_players[id] : nullptr; }
    // Marks the id valid with a new record (its id set); null outside the
    // table. An id already valid keeps its record.
    CPlayer* addPlayer(int32_t id);
    // Every id invalid, every record new.
    void clear();
    // From *index upward, the first valid player of the same age whose first
    // name and surname equal the given player's, ignoring ASCII case; *index
    // is left at the match. Null (index at the capacity) when none is left.
    CPlayer* findNextMatchingPlayer(const CPlayer& player, int32_t* index);

    void reduceMemoryFootprintContinue();

    // "playerId" (4) followed by the player record's fields.
    static void declareProfileFields(paKeyedBlob* schema);
    // The id as big-endian 32 bits, then the record.
    void writeProfileEntry(const paKeyedBlob& layout, CDataBuffer* buffer, int32_t base, int32_t id) const;
    bool readProfileEntry(const paKeyedBlob& stored, const CDataBuffer* buffer, int32_t base);

private:
    CPlayer* m_players;
};

PA_LUA_CLASS(CPlayerManager, g_CPlayerManagerClassInfo);
extern int32_t g_CPlayerManagerRegistration;
// "CPlayerManager": count, capacity, isValid, getPlayer, addPlayer, clear.
void luaRegisterCPlayerManager(paLuaTableScope& scope);
