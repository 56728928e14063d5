#pragma once
// The clubs a profile owns: a table of up to 200 club records by 8-bit id,
// with the valid ids marked. A club is saved as its keyed record after its
// id. The table is made with the manager; reduceMemoryFootprint keeps it as
// zlib bytes and frees it, increaseMemoryFootprint makes it again, restoring
// the records on request. While the table is away no record can be reached;
// the valid ids and the capacity stay.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/records/paProfileTable.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

class paFileSystem;

class CClubManager : public paProfileRecordTable<CClubManager, 200, 1> {
public:
    // The default-data file's name.
    static constexpr const char* kDefaultsFile = "clubmanager";
    // The buffer the compressed table must fit.
    static constexpr int32_t kCompressedBytes = 81920;
    explicit CClubManager(int32_t capacity = kCapacity);
    ~CClubManager();

    // The table is there to read and write (not compressed away).
    bool hasTable() const { return m_clubs != nullptr; }
    CClub* getClub(int32_t id) { return hasTable() && isValid(id) ? &m_clubs[id] : nullptr; }
    const CClub* getClub(int32_t id) const { return hasTable() && isValid(id) ? &m_clubs[id] : nullptr; }
    // The slot, valid or not; null outside the table or without it.
    CClub* getClubSlot(int32_t id) { return hasTable() && id >= 0 && id < m_capacity ? &m_clubs[id] : nullptr; }
    static constexpr int32_t MAX_DATABASE_ENTRIES = kCapacity;
    static constexpr int32_t CREATE_NEW_CLUB_ID = 255;
    // Marks the id valid with a new record of that id; null outside the table
    // or without it.
    CClub* addClub(int32_t id);
    // Marks the club's own id valid and copies it there; null when that id
    // lies outside the table.
    CClub* addClub(const CClub& club);
    // Clears the id's bit; the record stays.
    void deleteClub(int32_t id);
    // Every bit cleared; the slots, when the table is there, emptied.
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
    // Takes off every club's roster the players in no lineup of that club
    // whose names equal these exactly.
    void removeAllPlayersOnClubButNotPartOfLineupMatchingName(const CClubPlayerLookup& players, const char* firstName,
                                                              const char* lastName);
    // Appends (up to `capacity` entries in all) the valid ids, ascending.
    int32_t fillClubList(uint8_t* list, int32_t capacity) const;
    int32_t findClubsWithPlayer(uint8_t* list, int32_t used, int32_t capacity, int32_t playerId) const;
    int32_t findClubsByNameAndEra(uint8_t* list, int32_t used, int32_t capacity, const char* name, int32_t era) const;
    static paString getClubEraName(int32_t era) { return paString::fromCString(clubEraName(era)); }

    // Compresses the table into the manager's 81,920-byte buffer and frees
    // it; the compressed size. A table whose compressed form does not fit is
    // kept (logged) and 0 answered; without a table the size held is.
    int32_t reduceMemoryFootprint();
    // Makes the table when there is none, every slot a club without an id;
    // with restore, the compressed records come back into it. False when
    // they did not restore whole (logged; the new slots stay). A table that
    // exists is kept as it is.
    bool increaseMemoryFootprint(bool restore);
    // The compressed table's size, 0 when none is held.
    int32_t getCompressedSize() const { return m_compressedSize; }

    // Every valid club made a shipped one (its own id as disc id), then the
    // table written as the editor copy of the default data. False (logged)
    // without a table or when the write fails.
    bool saveDefaults(paFileSystem* files);

    // "clubId" (1) followed by the club's keyed fields. A stored id past the
    // table refuses the entry.
    static void declareProfileFields(paKeyedBlob* schema);
    // The header and the count. A compressed table is made again first
    // (logged): its records are what the field must hold.
    int32_t beginProfileWrite(CDataBuffer* buffer, int32_t position);
    // An entry whose table was compressed after the write began keeps its
    // bytes as they were.
    void writeProfileEntry(const paKeyedBlob& layout, CDataBuffer* buffer, int32_t base, int32_t id) const;
    bool readProfileEntry(const paKeyedBlob& stored, const CDataBuffer* buffer, int32_t base);

private:
    void makeTable();
    void freeTable();

    CClub* m_clubs = nullptr;   // lifetime: owned; made with the manager, freed while compressed
    uint8_t* m_compressedTable; // lifetime: owned, made with the manager
    int32_t m_compressedSize = 0;
    bool m_validFlags[kCapacity] = {};
};

PA_LUA_CLASS(CClubManager, g_CClubManagerClassInfo);
extern int32_t g_CClubManagerRegistration;
// "CClubManager" (made with its capacity, kept within 0 to 200): count,
// canCreateCount, capacity, isValid, clear, getNextClubId, getIsValidClubId,
// getClub (nil outside the table or while it is compressed), getClubByName,
// addClub (a Lua error while the table is compressed), deleteClub,
// clearAllRostersAndLineups, iterClubs, calculateAllClubRanks,
// tryToFindExistingClubId, tryToFindSharedClubId (nil when none),
// getFirstClubIdWithValidLineup, getCountOfClubsPlayerIsOn,
// debugPrintNamesOfClubsPlayerIsOn,
// removeAllPlayersOnClubButNotPartOfLineupMatchingName, loadDefaults,
// loadDefaultsBegin, loadDefaultsContinue (the file released, its handle
// dead, once the load is over), saveDefaults, reduceMemoryFootprint, increaseMemoryFootprint, the constants.
void luaRegisterCClubManager(paLuaTableScope& scope);
