#pragma once
// The clubs a profile owns: a table of up to 200 club records by 8-bit id,
// with the valid ids marked. A club is saved as its keyed record after its
// id; the memory-footprint calls only record that they were made until the
// table is compressed.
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
    // The slot, valid or not; null outside the table.
    CClub* getClubSlot(int32_t id) { return id >= 0 && id < m_capacity ? &m_clubs[id] : nullptr; }
    static constexpr int32_t MAX_DATABASE_ENTRIES = kCapacity;
    static constexpr int32_t CREATE_NEW_CLUB_ID = 255;
    // Marks the id valid with a new record of that id; null outside the table.
    CClub* addClub(int32_t id);
    // Marks the club's own id valid and copies it there; null when that id
    // lies outside the table.
    CClub* addClub(const CClub& club);
    // Clears the id's bit; the record stays.
    void deleteClub(int32_t id);
    void clear();

    // The lowest id without its bit, CREATE_NEW_CLUB_ID when all are used.
    int32_t getNextClubId() const;
    bool getIsValidClubId(int32_t id) const { return isValid(id); }
    // Lowest valid ids answering the searches, -1 when none.
    int32_t getClubIdByName(const char* name, int32_t era) const;
    int32_t tryToFindExistingClubId(const CClub& club, bool compareAuthor) const;
    int32_t tryToFindSharedClubId(int32_t sharingId, int32_t currentAuthor, uint16_t sequenceNumber) const;
    // CREATE_NEW_CLUB_ID when no club has a first-class default lineup.
    int32_t getFirstClubIdWithValidLineup() const;
    int32_t getCountOfClubsPlayerIsOn(int32_t playerId) const;
    void clearAllRostersAndLineups();
    void calculateAllClubRanks(const CClubPlayerLookup& players);
    // Appends (up to `capacity` entries in all) the valid ids, ascending.
    int32_t fillClubList(uint8_t* list, int32_t capacity) const;
    int32_t findClubsWithPlayer(uint8_t* list, int32_t used, int32_t capacity, int32_t playerId) const;
    int32_t findClubsByNameAndEra(uint8_t* list, int32_t used, int32_t capacity, const char* name, int32_t era) const;
    static paString getClubEraName(int32_t era) { return paString::fromCString(clubEraName(era)); }

    // "clubId" (1) followed by the club's keyed fields. A stored id past the
    // table refuses the entry.
    static void declareProfileFields(paKeyedBlob* schema);
    void writeProfileEntry(const paKeyedBlob& layout, CDataBuffer* buffer, int32_t base, int32_t id) const;
    bool readProfileEntry(const paKeyedBlob& stored, const CDataBuffer* buffer, int32_t base);

private:
    CClub m_clubs[kCapacity];
    bool m_validFlags[kCapacity] = {};
};

PA_LUA_CLASS(CClubManager, g_CClubManagerClassInfo);
extern int32_t g_CClubManagerRegistration;
// "CClubManager" (made with its capacity, kept within 0 to 200): count, capacity, isValid, clear, getNextClubId,
// getIsValidClubId, getClub (nil outside the table), getClubByName, addClub,
// deleteClub, clearAllRostersAndLineups, iterClubs,
// tryToFindExistingClubId, tryToFindSharedClubId (nil when none),
// getFirstClubIdWithValidLineup, getCountOfClubsPlayerIsOn, the constants.
void luaRegisterCClubManager(paLuaTableScope& scope);
