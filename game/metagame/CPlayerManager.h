#pragma once
// The players a profile owns: a table of up to 5,000 player records by id,
// with the valid ids marked. As far as the party and its profile need it
// yet: adding, finding and clearing players, the profile field written and
// read in time-budgeted slices, and the memory-footprint calls, which only
// record that they were made until the table is compressed.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/CPlayer.h"
#include "game/metagame/paProfileTable.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

class CPlayerManager {
public:
    static constexpr int32_t kCapacity = 5000;
    static constexpr int32_t kCountBytes = 2;

    // capacity players (at most kCapacity); compressionSlots sizes the
    // buffer the compressed table will need.
    explicit CPlayerManager(int32_t capacity = kCapacity, int32_t compressionSlots = 1800);
    ~CPlayerManager();
    CPlayerManager(const CPlayerManager&) = delete;
    CPlayerManager& operator=(const CPlayerManager&) = delete;

    int32_t getCapacity() const { return m_capacity; }
    int32_t getCount() const { return m_count; }
    bool isValid(int32_t id) const { return id >= 0 && id < m_capacity && m_valid[id]; }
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

    // Recorded calls of the memory-footprint operations.
    void increaseMemoryFootprint(bool flag);
    void reduceMemoryFootprintBegin();
    void reduceMemoryFootprintContinue();
    int32_t getFootprintCallCount() const { return m_footprintCalls; }

    // "playerId" (4) followed by the player record's fields.
    static void declareProfileFields(paKeyedBlob* schema);
    // The profile field's size: header, count and room for every player.
    static int64_t profileFieldSize();
    // Writes the header and the count of valid players at the position and
    // returns the position after them.
    int32_t beginProfileWrite(CDataBuffer* buffer, int32_t position) const;
    // From *index, writes each valid player (id as big-endian 32 bits, then
    // its record) at position + *written entries; stops when the budget is
    // used (0 = none). True once every id has been visited.
    bool writeProfileSlice(CDataBuffer* buffer, int32_t position, int32_t* index, int32_t* written,
                           float budgetSeconds) const;
    // Starts reading the field [position, position + size): checks the
    // stored table; false when it does not fit (nothing is read).
    bool beginProfileRead(const CDataBuffer* buffer, int32_t position, uint32_t size);
    // Reads entries until the stored count is reached or the budget is used.
    paProfileTableRead readProfileSlice(const CDataBuffer* buffer, float budgetSeconds);

private:
    CPlayer* m_players;
    bool* m_valid;
    int32_t m_capacity;
    int32_t m_count = 0;
    int32_t m_footprintCalls = 0;
    paProfileTableReader m_reader;
};

PA_LUA_CLASS(CPlayerManager, g_CPlayerManagerClassInfo);
extern int32_t g_CPlayerManagerRegistration;
// "CPlayerManager": count, capacity, isValid, getPlayer, addPlayer, clear.
void luaRegisterCPlayerManager(paLuaTableScope& scope);
