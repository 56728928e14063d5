#pragma once
// The players a profile, a career, a competition or a tour owns: a table of
// player records indexed by id with a bit set of the ids that hold a player.
// The profile's manager keeps the shipped players below 1800 and the user's
// from there up. The table is made by increaseMemoryFootprint, can be
// compressed in per-frame slices to free its memory and restored on request;
// while it exists only compressed no record can be reached.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/playermanager/CPlayerSearchOptions.h"
#include "game/metagame/records/paProfileTable.h"

#include <cstdint>
#include <vector>

class CClubManager;
class CDataBuffer;
class paFileSystem;
class paKeyedBlob;
struct CBattingStatisticFilters;
struct CBattingStatisticRow;
struct CBowlingStatisticFilters;
struct CBowlingStatisticRow;
struct z_stream_s;

class CPlayerManager final : public CClubPlayerLookup {
public:
    static constexpr int32_t kCapacity = 5000;
    static constexpr int32_t kCountBytes = 2;
    static constexpr int32_t kIdWords = 157;
    static constexpr int32_t ON_DISC_RESERVED_PLAYER_IDS = 1800;
    static constexpr const char* DEFAULT_FIRSTNAME = "ZZ";
    static constexpr const char* DEFAULT_SURNAME = "ZZ-PLAYER";
    // The buffer the compressed table must fit, and the table bytes one
    // compression step takes.
    static constexpr int32_t kCompressedBytes = 1740800;
    static constexpr int32_t kCompressionSlice = 497664;
    // The default-data file's name.
    static constexpr const char* kDefaultsFile = "playermanager";

    // An id the renumbering passes changed.
    struct IdChange {
        int32_t from;
        int32_t to;
    };

    // capacity records (held within 0..kCapacity) once the table is made;
    // new players without an id get ids from firstLinkableId up.
    explicit CPlayerManager(int32_t capacity = kCapacity, int32_t firstLinkableId = ON_DISC_RESERVED_PLAYER_IDS);
    ~CPlayerManager();
    CPlayerManager(const CPlayerManager&) = delete;
    CPlayerManager& operator=(const CPlayerManager&) = delete;

    int32_t getCapacity() const { return m_capacity; }
    int32_t getFirstLinkableId() const { return m_firstLinkableId; }
    int32_t getIdBound() const { return m_idBound; }
    // Valid ids among 0..4999.
    int32_t getCount() const;
    // Free ids from firstLinkableId below idBound.
    int32_t getCanCreateCount() const;
    // Below idBound and its bit set.
    bool isValid(int32_t id) const;
    // The table is there to read and write (made, and not compressed away).
    bool hasTable() const { return m_table != nullptr; }
    bool isCompressing() const { return m_compressor != nullptr; }

    // The record at the id, valid or not; null without a table or outside
    // 0..idBound.
    const CPlayer* findPlayer(int32_t id) const override { return getPlayer(id); }
    CPlayer* getPlayer(int32_t id) { return hasTable() && id >= 0 && id < m_idBound ? &m_table[id] : nullptr; }
    const CPlayer* getPlayer(int32_t id) const
    {
        return hasTable() && id >= 0 && id < m_idBound ? &m_table[id] : nullptr;
    }
    // Stores a copy at the player's id (overwriting), or, for id -1, at the
    // lowest free id from firstLinkableId; the copy's id is set. -1 when
    // there is no table, no free id below idBound, or the id lies outside it.
    int32_t addPlayer(const CPlayer& player);
    // Clears the id's bit; the record stays.
    void deletePlayer(int32_t id);
    // Every bit cleared; a table read in progress is forgotten.
    void clear();
    void debug_FillWithPlayers();

    // The next valid id from `from` below idBound, -1 when none.
    int32_t nextValidId(int32_t from) const;
    // Lowest valid ids answering the searches, -1 when none.
    int32_t tryToFindExistingPlayer(const CPlayer& player, bool compareSharing) const;
    int32_t tryToFindPlayerIdByNameOnly(const char* firstname, const char* surname) const;
    int32_t tryToFindSharedPlayerId(int32_t sharingId, int32_t currentAuthor, uint16_t sequenceNumber) const;
    // Up to two umpire-capable valid ids, lowest first, skipping the
    // exclusions (-1: none); the count found.
    int32_t tryToFindTwoValidUmpireIds(int32_t excludeA, int32_t excludeB, int32_t out[2]) const;
    // Deletes every valid player no club of the manager has on its roster;
    // with names, only those whose names equal them (case-sensitive).
    // Nothing while the club table is compressed.
    void removeAllFreeAgents(const CClubManager& clubs);
    void removeAllFreeAgentsMatchingName(const CClubManager& clubs, const char* firstname, const char* surname);
    // From *index upward, the first valid player of the same age whose first
    // name and surname equal the given player's, ignoring ASCII case; *index
    // is left at the match. Null (index at idBound) when none is left.
    CPlayer* findNextMatchingPlayer(const CPlayer& player, int32_t* index);

    // A player menu's entries: the player and the clubs of the first club
    // manager that hold it.
    struct MenuEntry {
        int32_t playerId; // -1: the create-new-player entry
        int32_t clubCount;
        uint8_t clubIds[CPlayerSearchOptions::kMaxClubs];
    };
    // The entries a player menu lists: first, when addCreateEntry and an id
    // is free, the create entry; then each valid player, in id order, that
    // passes the options (default-named placeholders left out when asked,
    // and players sharing a club with the options' excluded player or on
    // skipRoster's roster).
    void collectMenuEntries(const CClubManager* clubs, const CClubManager* otherClubs,
                            const CPlayerSearchOptions& options, const CClub* skipRoster, bool addCreateEntry,
                            std::vector<MenuEntry>* entries) const;

    // One row per valid id, in id order, from the chosen blocks, passing
    // the filters.
    void collectBattingRows(const CBattingStatisticFilters& filters, bool includeBase, bool includeEarned,
                            bool international, int32_t matchType, std::vector<CBattingStatisticRow>* rows);
    void collectBowlingRows(const CBowlingStatisticFilters& filters, bool includeBase, bool includeEarned,
                            bool international, int32_t matchType, std::vector<CBowlingStatisticRow>* rows);

    // Base statistics of shipped players (or those whose onDiscId is their
    // id) replaced from the other manager's record at the same id.
    void resetBaseStatistics(const CPlayerManager& onDisc);
    bool getIsNewLinkablePlayer(int32_t id) const { return id < m_firstLinkableId; }
    // The lowest id with a clear bit below idBound, -1 when none.
    int32_t getFirstAvailableLinkablePlayerId() const;
    // Moves the valid player to the lowest free id (its id and onDiscId
    // become it); false when the id is not valid or no id is free.
    bool convertToALinkablePlayer(int32_t id);
    static bool getIsPlayerDefaultNamedGuy(const CPlayer& player);

    // The renumbering passes of the club data upgrade.
    void moveUnshippedPlayersOutOfReservedIds(std::vector<IdChange>* idMap);
    void compactLinkablePlayers(std::vector<IdChange>* idMap);

    // Default data: every player made a shipped one, then the table written
    // with room for idBound records to the editor copy. False (logged) when
    // there is no table or the write fails.
    bool saveDefaults(paFileSystem* files);
    // Clears every bit and reads the file, which the manager keeps until the
    // load ends (fatal when it cannot be read).
    CDataBuffer* loadDefaultsBegin(paFileSystem* files);
    // Reads the records from the one whose index is the valid-id count,
    // until the budget (seconds; 0 = none) is used. True once every record
    // is in, or the file was found damaged (logged, every bit cleared); the
    // kept file is released then.
    bool loadDefaultsContinue(const CDataBuffer* buffer, int32_t position, float budgetSeconds);
    void loadDefaults(paFileSystem* files);

    // Compression: begin starts a deflate stream over the table; each
    // continue feeds one slice. On the stream's end within the buffer the
    // table is freed; a table that does not fit is kept (logged) and the
    // reduction ends. False from begin when there is nothing to compress.
    bool reduceMemoryFootprintBegin();
    void reduceMemoryFootprintContinue();
    // Makes the table when there is none (idBound = capacity, new records);
    // with inflate, the compressed table comes back into it. False when the
    // compressed image did not restore whole (logged; the new records stay).
    // A table that exists is kept as it is, any compression abandoned.
    bool increaseMemoryFootprint(bool inflate);
    // The compressed table's size, 0 when none is held.
    int32_t getCompressedSize() const { return m_compressedSize; }

    // The table section: "playerId" (4) and the player's fields.
    static void declareProfileFields(paKeyedBlob* schema);
    // The profile field: header, count and room for kCapacity records.
    static int64_t profileFieldSize();
    // Writes the header and the count; returns the position after them. A
    // table compressed, or being compressed, is restored first (logged).
    int32_t beginProfileWrite(CDataBuffer* buffer, int32_t position);
    // From *index below idBound, writes each valid record at position +
    // *written records, until the budget (0 = none) is used. True once every
    // id has been visited.
    bool writeProfileSlice(CDataBuffer* buffer, int32_t position, int32_t* index, int32_t* written,
                           float budgetSeconds);
    bool beginProfileRead(const CDataBuffer* buffer, int32_t position, uint32_t size);
    paProfileTableRead readProfileSlice(const CDataBuffer* buffer, float budgetSeconds);
    void writeProfileEntry(const paKeyedBlob& layout, CDataBuffer* buffer, int32_t base, int32_t id);
    // False for an unusable record: no table, an id outside the table or
    // one already read, or a field outside the buffer.
    bool readProfileEntry(const paKeyedBlob& stored, const CDataBuffer* buffer, int32_t base);

private:
    void setBit(int32_t id) { m_validIds[id >> 5] |= 1u << (id & 31); }
    void clearBit(int32_t id) { m_validIds[id >> 5] &= ~(1u << (id & 31)); }
    bool testBit(int32_t id) const { return (m_validIds[id >> 5] >> (id & 31) & 1u) != 0; }
    int32_t lowestFreeId(int32_t from) const;
    void makeTable();
    void freeTable();
    void endCompression();

    uint32_t m_validIds[kIdWords] = {};
    int32_t m_capacity;
    int32_t m_firstLinkableId;
    CPlayer* m_table = nullptr; // lifetime: owned; made by increaseMemoryFootprint, freed on compression
    int32_t m_constructedCount = 0;
    int32_t m_idBound = 0;
    uint8_t* m_compressedTable;     // lifetime: owned, made at construction
    int32_t m_compressedSize = 0;
    z_stream_s* m_compressor = nullptr; // lifetime: owned while a compression runs
    paKeptDefaultData m_defaultsBuffer;
    paProfileTableReader m_reader;
};

PA_LUA_CLASS(CPlayerManager, g_CPlayerManagerClassInfo);
extern int32_t g_CPlayerManagerRegistration;
// "CPlayerManager" (capacity, firstLinkableId): the players by id, the
// finders, umpires and free agents, default data and the footprint calls;
// getPlayer gives nil while the table is compressed. It adds the club
// members that take a player manager: CClub's replaceLocalIdsWithSharingIds
// and CClubManager's calculateAllClubRanks and
// removeAllPlayersOnClubButNotPartOfLineupMatchingName. The members that fill
// the game UI's player menu and statistics tables are added by that library.
void luaRegisterCPlayerManager(paLuaTableScope& scope);
