/*
 * Keeps players in a table indexed by id, with a separate bit set saying which ids hold a player;
 * searches, filters, statistics rows and renumbering walk those bits and then read the records.
 * The table can be deflated into a fixed buffer slice by slice and freed, then made again and
 * inflated, while the bits and the id bound stay in place throughout. Saving and loading go
 * through a keyed layout, with the caller's counters, a reader or the number of valid ids serving
 * as the resume point between time slices. Code that reads records must therefore check hasTable
 * first, and loading relies on clear having emptied the bits. The last part wraps the manager for
 * Lua, turning native failure values into nil or script errors.
 */
#include "game/metagame/playermanager/CPlayerManager.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paLog.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/records/paDefaultDataFile.h"
#include "game/metagame/records/paTableCompression.h"
#include "game/metagame/statistics/CBattingStatisticRow.h"
#include "game/metagame/statistics/CBowlingStatisticRow.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace {
constexpr int32_t kPlayerManagerTableBytes = int32_t(sizeof(CPlayer)) * CPlayerManager::kCapacity;
static_assert(CPlayerManager::kIdWords * 32 >= CPlayerManager::kCapacity, "a bit for every id");

// Stores the most significant byte first whatever the machine's own byte order, so id 258 becomes
// the bytes 0, 0, 1, 2.
void playerManagerStoreBe32(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

// One club is enough for the answer, so the output has room for a single entry and just the
// returned count is used. Callers check first that the clubs have their table.
bool playerManagerHeldByAClub(const CClubManager& clubs, int32_t id)
{
    uint8_t first;
    return listClubsHoldingPlayer(clubs, id, &first, 1) > 0;
}

int32_t playerManagerClamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}
} // namespace

// Both limits are forced into 0 to kCapacity, which keeps later ids within the bit set. The buffer
// for the compressed table is allocated here and kept until destruction; the player table itself
// is left to makeTable.
CPlayerManager::CPlayerManager(int32_t capacity, int32_t firstLinkableId)
    : m_capacity(playerManagerClamp(capacity, 0, kCapacity)),
      m_firstLinkableId(playerManagerClamp(firstLinkableId, 0, kCapacity)),
      m_compressedTable(static_cast<uint8_t*>(paAllocZeroed(kCompressedBytes, 1)))
{
}

CPlayerManager::~CPlayerManager()
{
    // The stream holds pointers into both the table and the compressed buffer, so it is ended
    // before either is freed.
    endCompression();
    freeTable();
    m_defaultsBuffer.release();
    paFree(m_compressedTable);
}

// Counts set bits over the whole set, 32 ids per word, without touching the table, so the count is
// also right while the records are compressed.
int32_t CPlayerManager::getCount() const
{
    int32_t count = 0;
    for (uint32_t word : m_validIds)
        count += __builtin_popcount(word);
    return count;
}

// Counts the free ids that addPlayer can hand to a player without one. With a first linkable id of
// 90, a bound of 100 and three of those ids taken, the result is 7.
int32_t CPlayerManager::getCanCreateCount() const
{
    int32_t count = 0;
    for (int32_t id = m_firstLinkableId; id < m_idBound; ++id)
        count += testBit(id) ? 0 : 1;
    return count;
}

// Looks at the bits alone, so an id can be valid while its record exists just in compressed form.
// Test hasTable as well before reading the record.
bool CPlayerManager::isValid(int32_t id) const { return id >= 0 && id < m_idBound && testBit(id); }

// A negative start counts as 0. The result is -1 when every id from the start up to the bound is
// taken, or when the start is at or past the bound.
int32_t CPlayerManager::lowestFreeId(int32_t from) const
{
    for (int32_t id = from < 0 ? 0 : from; id < m_idBound; ++id)
        if (!testBit(id))
            return id;
    return -1;
}

// A player carrying an id goes to exactly that id and replaces whatever was there; one with
// INVALID_PLAYER_ID gets the lowest free id from m_firstLinkableId up. Returns -1 with nothing
// changed if there is no table, no room or the id is out of range.
int32_t CPlayerManager::addPlayer(const CPlayer& player)
{
    if (!hasTable())
        return -1;
    const int32_t id = player.id == CPlayer::INVALID_PLAYER_ID ? lowestFreeId(m_firstLinkableId) : player.id;
    if (id < 0 || id >= m_idBound)
        return -1;
    setBit(id);
    // The argument may be the very record being filled, as when compactLinkablePlayers finds that
    // a player already has its best id, and memcpy must not be given overlapping memory. The raw
    // copy also means that CPlayer must not own resources of its own.
    if (&m_table[id] != &player)
        std::memcpy(static_cast<void*>(&m_table[id]), &player, sizeof(CPlayer));
    // Written after the copy, which may have brought INVALID_PLAYER_ID along from the source.
    m_table[id].id = id;
    return id;
}

// Clears the bit and leaves the record's bytes in place until the id is used again. An id out of
// range is ignored, and so is one that is already free.
void CPlayerManager::deletePlayer(int32_t id)
{
    if (id >= 0 && id < kCapacity)
        clearBit(id);
}

void CPlayerManager::clear()
{
    std::memset(m_validIds, 0, sizeof m_validIds);
    // A profile read in progress counts on the bits it has set so far, so it is dropped together
    // with them.
    m_reader.reset();
}

void CPlayerManager::debug_FillWithPlayers()
{
    if (!hasTable())
        return;
    for (int32_t id = 0; id < m_idBound; ++id) {
        if (testBit(id))
            continue;
        // A default record with an explicit id makes addPlayer fill this exact gap, including ids
        // below m_firstLinkableId that it would not choose by itself.
        CPlayer player;
        player.id = id;
        addPlayer(player);
    }
}

// The basis of the loops over players: start with nextValidId(0), go on with nextValidId(id + 1),
// stop at -1. As each step searches past the current id, a loop may clear that id's bit without
// disturbing the walk.
int32_t CPlayerManager::nextValidId(int32_t from) const
{
    for (int32_t id = from < 0 ? 0 : from; id < m_idBound; ++id)
        if (testBit(id))
            return id;
    return -1;
}

// When several records match, the lowest id wins. With no table the answer is -1, the same as for
// no match.
int32_t CPlayerManager::tryToFindExistingPlayer(const CPlayer& player, bool compareSharing) const
{
    if (!hasTable())
        return -1;
    for (int32_t id = nextValidId(0); id >= 0; id = nextValidId(id + 1))
        if (m_table[id].isSamePlayer(player, compareSharing))
            return id;
    return -1;
}

int32_t CPlayerManager::tryToFindPlayerIdByNameOnly(const char* firstname, const char* surname) const
{
    if (!hasTable())
        return -1;
    for (int32_t id = nextValidId(0); id >= 0; id = nextValidId(id + 1))
        if (m_table[id].hasSameName(firstname, surname))
            return id;
    return -1;
}

// The three values must match together: a record with the same sharing id but another sequence
// number is not a match.
int32_t CPlayerManager::tryToFindSharedPlayerId(int32_t sharingId, int32_t currentAuthor,
                                                uint16_t sequenceNumber) const
{
    if (!hasTable())
        return -1;
    for (int32_t id = nextValidId(0); id >= 0; id = nextValidId(id + 1)) {
        const CSharingInformation& sharing = m_table[id].sharing;
        if (sharing.sharingId == sharingId && sharing.currentAuthor == currentAuthor &&
            sharing.sequenceNumber == sequenceNumber)
            return id;
    }
    return -1;
}

// Returns how many ids were found, 0 to 2, and leaves the remaining entries of out untouched, so
// the caller must read no further than the count. Passing -1 excludes nobody, since valid ids
// start at 0.
int32_t CPlayerManager::tryToFindTwoValidUmpireIds(int32_t excludeA, int32_t excludeB, int32_t out[2]) const
{
    int32_t found = 0;
    if (!hasTable())
        return 0;
    for (int32_t id = nextValidId(0); id >= 0 && found < 2; id = nextValidId(id + 1))
        if (id != excludeA && id != excludeB && m_table[id].testFlag(CPlayer::kCanBeUsedAsUmpire))
            out[found++] = id;
    return found;
}

void CPlayerManager::removeAllFreeAgents(const CClubManager& clubs)
{
    // Rosters compressed away cannot tell a free agent from a club player.
    if (!clubs.hasTable())
        return;
    // Needs just the bits of this manager, so it also works while its own table is compressed.
    // Clearing the bit is the whole removal.
    for (int32_t id = nextValidId(0); id >= 0; id = nextValidId(id + 1))
        if (!playerManagerHeldByAClub(clubs, id))
            clearBit(id);
}

void CPlayerManager::removeAllFreeAgentsMatchingName(const CClubManager& clubs, const char* firstname,
                                                     const char* surname)
{
    // Names are read from this manager's records and membership from the clubs' rosters, so both
    // tables must be present; otherwise nobody is removed.
    if (!hasTable() || !clubs.hasTable())
        return;
    for (int32_t id = nextValidId(0); id >= 0; id = nextValidId(id + 1))
        if (m_table[id].hasSameName(firstname, surname) && !playerManagerHeldByAClub(clubs, id))
            clearBit(id);
}

// index is both the start and the result: the search includes the id it holds, and a match is
// written back to it. To find the next match the caller must pass one more than the last result,
// or the same player is found again. After the last match it is set to the id bound.
CPlayer* CPlayerManager::findNextMatchingPlayer(const CPlayer& player, int32_t* index)
{
    const CPlayerIdentity& wanted = player.identity;
    for (int32_t id = hasTable() ? nextValidId(*index) : -1; id >= 0; id = nextValidId(id + 1)) {
        const CPlayerIdentity& identity = m_table[id].identity;
        if (identity.age == wanted.age && stringsEqualNoCase(identity.firstname, wanted.firstname) &&
            stringsEqualNoCase(identity.surname, wanted.surname)) {
            *index = id;
            return &m_table[id];
        }
    }
    *index = m_idBound;
    return nullptr;
}

void CPlayerManager::collectMenuEntries(const CClubManager* clubs, const CClubManager* otherClubs,
                                        const CPlayerSearchOptions& options, const CClub* skipRoster,
                                        bool addCreateEntry, std::vector<MenuEntry>* entries) const
{
    entries->clear();
    // Added before the table check, so the create entry appears even when there are no records to
    // list. It is first in the list and is told apart by player id -1.
    if (addCreateEntry && getCanCreateCount() > 0)
        entries->push_back(MenuEntry{-1, 0, {}});
    if (!hasTable())
        return;
    // The clubs the excluded player is on.
    const CClub* excluded[CPlayerSearchOptions::kMaxClubs];
    int32_t excludedCount = 0;
    // Gathers the clubs once, before the loop over players, so the rosters are not searched again
    // for every candidate. The search stops when the array is full; -1 means that no player is to
    // be avoided.
    if (options.cannotBeOnSameClubWithPlayerId != -1 && clubs)
        for (int32_t clubId = 0; clubId < clubs->getCapacity() && excludedCount < CPlayerSearchOptions::kMaxClubs;
             ++clubId) {
            const CClub* club = clubs->getClub(clubId);
            if (club && clubRosterHolds(*club, options.cannotBeOnSameClubWithPlayerId))
                excluded[excludedCount++] = club;
        }
    // One entry is reused for all players: options.matches gets its club fields as outputs, and
    // push_back copies it into the list.
    MenuEntry entry;
    for (int32_t id = nextValidId(0); id >= 0; id = nextValidId(id + 1)) {
        const CPlayer& player = m_table[id];
        if ((options.removeDefaultNamedPlayers && getIsPlayerDefaultNamedGuy(player)) ||
            (skipRoster && clubRosterHolds(*skipRoster, id)))
            continue;
        if (!options.matches(player, excluded, excludedCount, clubs, entry.clubIds, &entry.clubCount, otherClubs))
            continue;
        entry.playerId = id;
        entries->push_back(entry);
    }
}

namespace {
// One row per valid id, from the chosen blocks, kept when it passes.
template <class Row, class Filters>
void playerManagerCollectRows(CPlayerManager& players, const Filters& filters, bool includeBase, bool includeEarned,
                              bool international, int32_t matchType, std::vector<Row>* rows)
{
    rows->clear();
    // The two kinds of statistics have block arrays of their own lengths, so the upper limit for
    // matchType depends on international. An index out of range gives an empty list, not an error.
    if (!players.hasTable() || matchType < 0 ||
        matchType >= (international ? CPlayer::kInternationalBlocks : CPlayer::kMatchTypeBlocks))
        return;
    for (int32_t id = players.nextValidId(0); id >= 0; id = players.nextValidId(id + 1)) {
        CPlayer& player = *players.getPlayer(id);
        Row row;
        row.playerId = id;
        // Points into the player table, so rows must not be used after the table has been freed.
        row.player = &player;
        // Base and earned figures go into the same row, so asking for both filters on the career
        // total. For example, 1000 base runs and 250 earned ones are judged as 1250.
        if (includeBase)
            row.addCareerStats(international ? player.baseInternationalCareerStats[matchType]
                                             : player.baseCareerStats[matchType]);
        if (includeEarned)
            row.addCareerStats(international ? player.earnedInternationalCareerStats[matchType]
                                             : player.earnedCareerStats[matchType]);
        if (row.passesFilters(filters))
            rows->push_back(row);
    }
}
} // namespace

void CPlayerManager::collectBattingRows(const CBattingStatisticFilters& filters, bool includeBase,
                                        bool includeEarned, bool international, int32_t matchType,
                                        std::vector<CBattingStatisticRow>* rows)
{
    playerManagerCollectRows(*this, filters, includeBase, includeEarned, international, matchType, rows);
}

void CPlayerManager::collectBowlingRows(const CBowlingStatisticFilters& filters, bool includeBase,
                                        bool includeEarned, bool international, int32_t matchType,
                                        std::vector<CBowlingStatisticRow>* rows)
{
    playerManagerCollectRows(*this, filters, includeBase, includeEarned, international, matchType, rows);
}

void CPlayerManager::resetBaseStatistics(const CPlayerManager& onDisc)
{
    if (!hasTable())
        return;
    // Base statistics are replaced just for players that belong to this id on disc: those flagged
    // as shipped, or whose onDiscId equals their own id. A player created later in such a slot
    // keeps its figures, and an id without a record in onDisc is skipped.
    for (int32_t id = nextValidId(0); id >= 0; id = nextValidId(id + 1)) {
        CPlayer& player = m_table[id];
        const CPlayer* source = onDisc.getPlayer(id);
        if (source && (player.testFlag(CPlayer::kShippedWithGame) || player.onDiscId == id))
            player.replaceBaseStatsFrom(*source);
    }
}

// Searches from 0, unlike addPlayer, which starts at m_firstLinkableId. The result is -1 when all
// ids are taken.
int32_t CPlayerManager::getFirstAvailableLinkablePlayerId() const { return lowestFreeId(0); }

// Moves a player to the lowest free id of the whole range. With ids 0 to 4 taken and the player at
// 900, it ends at 5 with onDiscId 5, and 900 becomes free. References to the old id held elsewhere
// are not updated here.
bool CPlayerManager::convertToALinkablePlayer(int32_t id)
{
    const int32_t to = lowestFreeId(0);
    if (!hasTable() || !isValid(id) || to < 0)
        return false;
    m_table[id].id = to;
    // Marks the player as belonging to its new id: moveUnshippedPlayersOutOfReservedIds leaves a
    // record alone when onDiscId equals its id.
    m_table[id].onDiscId = uint16_t(to);
    setBit(to);
    m_table[to] = m_table[id];
    clearBit(id);
    return true;
}

bool CPlayerManager::getIsPlayerDefaultNamedGuy(const CPlayer& player)
{
    return player.hasSameName(DEFAULT_FIRSTNAME, DEFAULT_SURNAME);
}

// Moves players that are neither shipped nor tied to their id by onDiscId out of the range below
// m_firstLinkableId. Their new ids lie at or above that limit, where the loop ends, so nobody is
// moved twice. Pairs are appended to idMap for moved players, and the caller must apply them to
// its own references.
void CPlayerManager::moveUnshippedPlayersOutOfReservedIds(std::vector<IdChange>* idMap)
{
    if (!hasTable())
        return;
    for (int32_t id = nextValidId(0); id >= 0 && id < m_firstLinkableId; id = nextValidId(id + 1)) {
        CPlayer& player = m_table[id];
        if (player.testFlag(CPlayer::kShippedWithGame) || player.onDiscId == id)
            continue;
        clearBit(id);
        // Without an id, addPlayer picks a free one; with the old id it would put the player back
        // in the same slot.
        player.id = CPlayer::INVALID_PLAYER_ID;
        const int32_t to = addPlayer(player);
        if (to < 0) {
            // Nowhere to go: the player stays where it was.
            player.id = id;
            setBit(id);
            continue;
        }
        idMap->push_back({id, to});
    }
}

// Packs the players from m_firstLinkableId up into the lowest free ids, gaps below that limit
// included. With 0 to 9 taken and players at 12 and 15, they move to 10 and 11. The map also gets
// pairs whose two ids are equal, for players that did not need to move.
void CPlayerManager::compactLinkablePlayers(std::vector<IdChange>* idMap)
{
    if (!hasTable())
        return;
    for (int32_t id = nextValidId(m_firstLinkableId); id >= 0; id = nextValidId(id + 1)) {
        // Freed before the search so that the player's own id is a candidate. The search then
        // cannot fail, and the new id is never above the old one, so the loop does not meet the
        // same player again.
        clearBit(id);
        const int32_t to = lowestFreeId(0);
        m_table[id].id = to;
        addPlayer(m_table[id]);
        idMap->push_back({id, to});
    }
}

// ---------------------------------------------------------------- table lifecycle

void CPlayerManager::makeTable()
{
    // A capacity of 0 still asks for the space of one record, so the request is never for zero
    // bytes; no record is constructed in it.
    m_table = static_cast<CPlayer*>(paAllocAligned(int32_t(sizeof(CPlayer)) * (m_capacity ? m_capacity : 1), 0));
    for (m_constructedCount = 0; m_constructedCount < m_capacity; ++m_constructedCount)
        ::new (&m_table[m_constructedCount]) CPlayer;
    // freeTable leaves this bound and the validity bits as they are, so ids can still be checked
    // while the records are compressed.
    m_idBound = m_capacity;
}

void CPlayerManager::freeTable()
{
    if (!m_table)
        return;
    // Scripts may hold records of the table: they become dead, not dangling.
    luaForgetObjectPointersIn(m_table, size_t(m_capacity) * sizeof(CPlayer));
    paFree(m_table);
    m_table = nullptr;
    m_constructedCount = 0;
}

// Can be called at any time, also as a cancel: the partial output is given up, while the table and
// m_compressedSize keep their state.
void CPlayerManager::endCompression()
{
    if (!m_compressor)
        return;
    deflateEnd(m_compressor);
    delete m_compressor;
    m_compressor = nullptr;
}

// Prepares the stream without compressing anything; reduceMemoryFootprintContinue must then be
// called until the work ends. Returns false if there is no table or a compression is already
// running. Records should not change until the end, because bytes already consumed are not read
// again.
bool CPlayerManager::reduceMemoryFootprintBegin()
{
    if (!hasTable() || m_compressor)
        return false;
    m_compressor = new z_stream{};
    if (deflateInit(m_compressor, Z_DEFAULT_COMPRESSION) != Z_OK) {
        paLogLine("player manager: the table's compression could not start");
        delete m_compressor;
        m_compressor = nullptr;
        return false;
    }
    m_compressor->next_in = reinterpret_cast<Bytef*>(m_table);
    // Starts with no input: the continue step hands the table over in slices and zlib moves
    // next_in forward itself.
    m_compressor->avail_in = 0;
    m_compressor->next_out = m_compressedTable;
    m_compressor->avail_out = uInt(kCompressedBytes);
    return true;
}

void CPlayerManager::reduceMemoryFootprintContinue()
{
    if (!m_compressor)
        return;
    const uLong total = uLong(m_capacity) * sizeof(CPlayer);
    // Bytes already consumed plus those handed over but still waiting. With a table of 250000
    // bytes and a slice of 100000, three refills give 100000, 100000 and 50000, and the third
    // makes last true.
    const uLong given = m_compressor->total_in + m_compressor->avail_in;
    if (m_compressor->avail_in == 0 && given < total)
        m_compressor->avail_in = uInt(total - given < uLong(kCompressionSlice) ? total - given : kCompressionSlice);
    const bool last = m_compressor->total_in + m_compressor->avail_in >= total;
    // Z_FINISH may be used just once the final bytes have been handed over, as it closes the
    // stream. A deflate call that fills the output can still return Z_OK, so a full buffer is
    // recognised at the following call, before deflate is tried with no room.
    const int result = m_compressor->avail_out == 0 ? Z_BUF_ERROR : deflate(m_compressor, last ? Z_FINISH : Z_NO_FLUSH);
    if (result == Z_OK)
        return;
    if (result == Z_STREAM_END) {
        // The size must be read before endCompression deletes the stream. The table is freed last,
        // when the whole compressed copy exists.
        m_compressedSize = int32_t(m_compressor->total_out);
        endCompression();
        freeTable();
        return;
    }
    // The buffer is full (or deflate failed): freeing the table would lose
    // the players, so the reduction is refused and the table stays.
    paLogLine("player manager: the compressed table does not fit %d bytes; the table is kept", kCompressedBytes);
    endCompression();
}

// Makes sure that a table exists afterwards, cancelling a compression that is under way. With
// inflate false, or nothing compressed, the records are new ones. False means that the restore
// failed, though there is a table even then. The validity bits are not changed in any of these
// cases.
bool CPlayerManager::increaseMemoryFootprint(bool inflate)
{
    endCompression();
    if (hasTable())
        return true;
    makeTable();
    if (!inflate || m_compressedSize == 0)
        return true;
    if (paRestoreTable(m_table, size_t(m_capacity) * sizeof(CPlayer), m_compressedTable, m_compressedSize))
        return true;
    paLogLine("player manager: the compressed table did not restore whole; its records are new");
    // A failed restore may have overwritten some of the records, so all of them are constructed
    // again.
    for (int32_t id = 0; id < m_capacity; ++id)
        ::new (&m_table[id]) CPlayer;
    return false;
}

// ---------------------------------------------------------------- table section

void CPlayerManager::declareProfileFields(paKeyedBlob* schema)
{
    // The size calculation and the writer both build their layout here, which keeps the reserved
    // space and the written entries in agreement.
    schema->addField("playerId", 4);
    CPlayer::addKeyedLayout(schema);
}

// Reserves for kCapacity players, not for the current count or this manager's own capacity, so the
// size does not change as players come and go.
int64_t CPlayerManager::profileFieldSize()
{
    paKeyedBlob layout;
    declareProfileFields(&layout);
    return paProfileTableFieldSize(layout, kCapacity, kCountBytes);
}

int32_t CPlayerManager::beginProfileWrite(CDataBuffer* buffer, int32_t position)
{
    // A save must not lose the records: a compressed table (or one being
    // compressed, which a later slice could free mid-write) comes back first.
    if (isCompressing() || (!hasTable() && m_compressedSize > 0)) {
        paLogLine("player manager: the table is restored to be saved");
        increaseMemoryFootprint(true);
    }
    paKeyedBlob layout;
    declareProfileFields(&layout);
    // The number of players is written ahead of the entries, so none may be added or deleted
    // between this call and the last slice. The returned position is the one to pass to
    // writeProfileSlice.
    return paBeginProfileTableWrite(buffer, position, layout, kCountBytes, getCount());
}

// Returns false when the time is up and true when finished. The caller keeps index and written,
// both starting at 0, and passes them unchanged to the next call. index walks the ids while
// written counts entries, so they are packed: valid ids 2 and 7 fill entries 0 and 1.
bool CPlayerManager::writeProfileSlice(CDataBuffer* buffer, int32_t position, int32_t* index, int32_t* written,
                                       float budgetSeconds)
{
    if (!hasTable()) {
        *index = m_idBound;
        return true;
    }
    paKeyedBlob layout;
    declareProfileFields(&layout);
    const int32_t stride = int32_t(layout.getDataSize());
    const double start = paProfileSliceStart();
    for (; *index < m_idBound; ++*index) {
        if (paProfileSliceExpired(start, budgetSeconds))
            return false;
        if (testBit(*index))
            writeProfileEntry(layout, buffer, position + (*written)++ * stride, *index);
    }
    return true;
}

bool CPlayerManager::beginProfileRead(const CDataBuffer* buffer, int32_t position, uint32_t size)
{
    // The id bound is passed as the limit on the stored count, since there can be no more distinct
    // ids than that.
    return m_reader.begin(buffer, position, size, kCountBytes, m_idBound);
}

// Entries are read from the buffer given here at offsets the reader worked out in
// beginProfileRead, so both calls need the same data.
paProfileTableRead CPlayerManager::readProfileSlice(const CDataBuffer* buffer, float budgetSeconds)
{
    return m_reader.readSlice(budgetSeconds, [&](const paKeyedBlob& stored, int32_t base) {
        return readProfileEntry(stored, buffer, base);
    });
}

void CPlayerManager::writeProfileEntry(const paKeyedBlob& layout, CDataBuffer* buffer, int32_t base, int32_t id)
{
    uint8_t idBytes[4];
    playerManagerStoreBe32(idBytes, uint32_t(id));
    layout.writeField(buffer, base, "playerId", idBytes, 4);
    // Stamped on the record in the table itself, before its fields are written, so that the entry
    // carries the current version.
    m_table[id].visual.markCurrentVersion();
    m_table[id].writeKeyed(layout, buffer, base);
}

// Refuses an id that is out of range or already valid, so a repeated entry cannot overwrite an
// earlier one and the bits must be clear before a load. Stored values above 2147483647 turn
// negative in the cast and are refused too.
bool CPlayerManager::readProfileEntry(const paKeyedBlob& stored, const CDataBuffer* buffer, int32_t base)
{
    uint32_t id = uint32_t(-1);
    if (!hasTable() ||
        stored.readFieldInt32(buffer, base, "playerId", &id, uint32_t(-1)) == paKeyedBlob::kError ||
        int32_t(id) < 0 || int32_t(id) >= m_idBound || testBit(int32_t(id)))
        return false;
    CPlayer& player = m_table[id];
    if (!player.readKeyed(stored, buffer, base))
        return false;
    player.id = int32_t(id);
    // Set after all fields have been read: if readKeyed fails halfway, the record stays invalid
    // and the half-read data is not seen by the loops over players.
    setBit(int32_t(id));
    return true;
}

// ---------------------------------------------------------------- default data

bool CPlayerManager::saveDefaults(paFileSystem* files)
{
    if (!hasTable()) {
        paLogLine("default data: \"%s\" has no table to save", kDefaultsFile);
        return false;
    }
    // Changes the live records, not a copy: after a save every valid player counts as shipped, has
    // its own id as onDiscId and has lost its sharing data and edit marks.
    for (int32_t id = nextValidId(0); id >= 0; id = nextValidId(id + 1)) {
        CPlayer& player = m_table[id];
        player.setFlag(CPlayer::kStringsValidForOnline);
        player.clearFlag(CPlayer::kUserCreatedContent);
        player.clearFlag(CPlayer::kLocallyEditedSinceLastUpload);
        player.clearFlag(CPlayer::kDirty);
        player.sharing.reset();
        player.setFlag(CPlayer::kShippedWithGame);
        player.clearFlag(CPlayer::kMyPlayer);
        player.onDiscId = uint16_t(id);
    }
    paKeyedBlob layout;
    declareProfileFields(&layout);
    // Sized for every id up to the bound, so the entries fit however many players are valid.
    CDataBuffer buffer{int32_t(paProfileTableFieldSize(layout, m_idBound, kCountBytes))};
    int32_t index = 0;
    int32_t written = 0;
    // The inner call writes the table's start and yields the position of the first entry. One call
    // with budget 0 then writes the players.
    writeProfileSlice(&buffer, beginProfileWrite(&buffer, 0), &index, &written, 0.0f);
    return paWriteDefaultDataCopy(files, kDefaultsFile, buffer);
}

// The bits are emptied first, because readProfileEntry refuses ids in use and loadDefaultsContinue
// takes their number as its progress. The manager holds the returned buffer and releases it when
// the load ends, so the caller must not free it or use it after that.
CDataBuffer* CPlayerManager::loadDefaultsBegin(paFileSystem* files)
{
    clear();
    return m_defaultsBuffer.keep(paReadDefaultDataFile(files, kDefaultsFile));
}

// False means call again with the same buffer and position; true means that the load is over,
// whether it succeeded or the data was damaged. The table's start is read anew in each call, so no
// cursor has to be kept in between.
bool CPlayerManager::loadDefaultsContinue(const CDataBuffer* buffer, int32_t position, float budgetSeconds)
{
    const double start = paProfileSliceStart();
    paKeyedBlob stored;
    paProfileTableCursor cursor;
    const char* damage = nullptr;
    if (position < 0 || position > buffer->size ||
        !paBeginProfileTableRead(buffer, position, uint32_t(buffer->size - position), kCountBytes, m_idBound,
                                 &stored, &cursor))
        damage = "its table does not fit the file or the manager";
    // Each record read sets one new bit, so the number of valid players is also the index of the
    // next record. After 300 records the next call goes on at first + 300 * stride. Players must
    // not be added or deleted between the calls.
    for (int32_t held = damage ? 0 : getCount(); !damage && held < cursor.count; ++held) {
        if (paProfileSliceExpired(start, budgetSeconds))
            return false;
        // A bad or repeated id would also stall the resume point.
        if (!readProfileEntry(stored, buffer, cursor.first + held * cursor.stride))
            damage = "a record is unusable";
    }
    if (damage) {
        paLogLine("default data: \"%s\" is damaged: %s", kDefaultsFile, damage);
        // Damage found partway drops the records already accepted too, so a load leaves either the
        // whole table or no players.
        clear();
    }
    m_defaultsBuffer.release();
    return true;
}

void CPlayerManager::loadDefaults(paFileSystem* files)
{
    loadDefaultsContinue(loadDefaultsBegin(files), 0, 0.0f);
}

// ---------------------------------------------------------------- Lua

namespace {
paFileSystem* playerManagerLuaFiles(lua_State* L, CEngineServices* engine)
{
    paFileSystem* files = engine ? static_cast<paFileSystem*>(engine->findService("file")) : nullptr;
    // luaL_error does not return, so callers can use the result without a null check.
    if (!files)
        luaL_error(L, "CPlayerManager: the engine has no file system \"file\"");
    return files;
}

// A script's load of missing default data is its error; native callers stop.
paFileSystem* playerManagerLuaDefaultsSource(lua_State* L, CEngineServices* engine)
{
    paFileSystem* files = playerManagerLuaFiles(L, engine);
    if (!files->exists("defaultdata/playermanager"))
        luaL_error(L, "CPlayerManager: the default data \"defaultdata/playermanager\" is missing");
    return files;
}

// Checks the range and not whether the id holds a player, so an id that is in range but free
// passes.
void playerManagerLuaCheckId(lua_State* L, const CPlayerManager& manager, paLuaInteger id)
{
    if (id.value < 0 || id.value >= manager.getIdBound())
        luaL_error(L, "CPlayerManager: player id %d is not 0 to %d", int(id.value), manager.getIdBound() - 1);
}

// Turns the native -1 into an absent value. Id 0 is a real player and counts as found.
paLuaOptional<int32_t> playerManagerLuaFound(int32_t id) { return {id, id >= 0}; }

// Nil while the table exists only compressed.
CPlayer* playerManagerLuaGetPlayer(CPlayerManager& manager, lua_State* L, paLuaInteger id)
{
    if (!manager.hasTable())
        return nullptr;
    playerManagerLuaCheckId(L, manager, id);
    return manager.getPlayer(int32_t(id.value));
}

// Answers false for any number out of range instead of raising an error. The comparison comes
// before the cast, so a value too large for int32_t is not cut down to some other id.
bool playerManagerLuaIsValid(const CPlayerManager& manager, paLuaInteger id)
{
    return id.value >= 0 && id.value < CPlayerManager::kCapacity && manager.isValid(int32_t(id.value));
}

int32_t playerManagerLuaAddPlayer(CPlayerManager& manager, lua_State* L, const CPlayer& player)
{
    // Tested here because addPlayer returns -1 both for a missing table and for a lack of room,
    // and the script should be told which it was.
    if (!manager.hasTable())
        luaL_error(L, "CPlayerManager.addPlayer: the table is compressed or not made yet");
    const int32_t id = manager.addPlayer(player);
    if (id < 0)
        luaL_error(L, "CPlayerManager.addPlayer: no room for player id %d (ids below %d, %d free)", int(player.id),
                   manager.getIdBound(), manager.getCanCreateCount());
    return id;
}

void playerManagerLuaDeletePlayer(CPlayerManager& manager, lua_State* L, paLuaInteger id)
{
    playerManagerLuaCheckId(L, manager, id);
    manager.deletePlayer(int32_t(id.value));
}

// Positions are id + 1.
int32_t playerManagerLuaNext(CPlayerManager& manager, int32_t position)
{
    // The last position is the last id + 1, which is exactly where the next search has to start.
    // Position 0 begins at id 0; finding id 4 gives position 5, and the next search starts at id
    // 5. A result of -1 ends the iteration.
    const int32_t id = manager.hasTable() ? manager.nextValidId(position < 1 ? 0 : position) : -1;
    return id < 0 ? -1 : id + 1;
}
CPlayer* playerManagerLuaAt(CPlayerManager& manager, int32_t position) { return manager.getPlayer(position - 1); }

paLuaOptional<int32_t> playerManagerLuaFindExisting(const CPlayerManager& manager, const CPlayer& player,
                                                    bool compareSharing)
{
    return playerManagerLuaFound(manager.tryToFindExistingPlayer(player, compareSharing));
}
paLuaOptional<int32_t> playerManagerLuaFindByName(const CPlayerManager& manager, const char* firstname,
                                                  const char* surname)
{
    return playerManagerLuaFound(manager.tryToFindPlayerIdByNameOnly(firstname, surname));
}
paLuaOptional<int32_t> playerManagerLuaFindShared(const CPlayerManager& manager, paLuaInteger sharingId,
                                                  paLuaInteger currentAuthor, paLuaInteger sequenceNumber)
{
    return playerManagerLuaFound(manager.tryToFindSharedPlayerId(int32_t(sharingId.value),
                                                                 int32_t(currentAuthor.value),
                                                                 uint16_t(sequenceNumber.value)));
}
paLuaResults<int32_t, 2> playerManagerLuaUmpires(const CPlayerManager& manager, paLuaOptional<paLuaInteger> a,
                                                 paLuaOptional<paLuaInteger> b)
{
    int32_t ids[2];
    paLuaResults<int32_t, 2> results;
    // An omitted argument becomes -1, which excludes nobody. The script gets as many results as
    // were found, possibly none.
    const int32_t found = manager.tryToFindTwoValidUmpireIds(a.present ? int32_t(a.value.value) : -1,
                                                             b.present ? int32_t(b.value.value) : -1, ids);
    for (int32_t i = 0; i < found; ++i)
        results.add(ids[i]);
    return results;
}

} // namespace

namespace {
// The umpires as an array of {value, display, sortKey} tables, built in place.
paLuaPushed playerManagerUmpiresLeftRightList(CPlayerManager& self, lua_State* L)
{
    CPlayerManager* manager = &self;
    lua_newtable(L);
    int32_t entry = 0;
    for (int32_t id = manager->hasTable() ? manager->nextValidId(0) : -1; id >= 0; id = manager->nextValidId(id + 1)) {
        CPlayer* player = manager->getPlayer(id);
        if (!player->testFlag(CPlayer::kCanBeUsedAsUmpire))
            continue;
        paFixedString shortName;
        player->getShortName(&shortName);
        lua_newtable(L);
        // Refers to the record in the player table and not to a copy, so the list's values go dead
        // when freeTable runs.
        luaPushObjectPointer(L, &g_CPlayerClassInfo, player);
        lua_setfield(L, -2, "value");
        // lua_pushstring copies the text, so the local name may go out of scope at the end of the
        // pass.
        lua_pushstring(L, shortName.c_str());
        lua_setfield(L, -2, "display");
        lua_pushstring(L, player->identity.surname);
        lua_setfield(L, -2, "sortKey");
        // With the entry on top of the stack, -2 is the list; this stores the entry and pops it,
        // leaving the list on top for the next pass. Counting up first makes the array start at 1,
        // and skipped players leave no gaps.
        lua_rawseti(L, -2, ++entry);
    }
    return {1};
}
} // namespace

namespace {
void playerManagerLuaRemoveFreeAgentsNamed(CPlayerManager& manager, const CClubManager& clubs,
                                           const char* firstname, const char* surname)
{
    manager.removeAllFreeAgentsMatchingName(clubs, firstname, surname);
}

bool playerManagerLuaVisualChanged(const CPlayerManager& manager, lua_State* L, paLuaInteger id,
                                   const CPlayerManager& onDisc)
{
    playerManagerLuaCheckId(L, manager, id);
    return manager.getHasVisualChangedFromOnDiscVersion(int32_t(id.value), onDisc);
}

// Compares the number alone; it does not look at whether the id holds a player.
bool playerManagerLuaIsNewLinkable(const CPlayerManager& manager, paLuaInteger id)
{
    return id.value < manager.getFirstLinkableId();
}

void playerManagerLuaConvert(CPlayerManager& manager, lua_State* L, paLuaInteger id)
{
    playerManagerLuaCheckId(L, manager, id);
    // The native false covers several causes, so the script error names the likely ones and the id
    // that was asked for.
    if (!manager.convertToALinkablePlayer(int32_t(id.value)))
        luaL_error(L, "CPlayerManager.convertToALinkablePlayer: player %d is not valid or no id is free",
                   int(id.value));
}

void playerManagerLuaLoadDefaults(CPlayerManager& manager, lua_State* L, CEngineServices* engine)
{
    manager.loadDefaults(playerManagerLuaDefaultsSource(L, engine));
}
CDataBuffer* playerManagerLuaLoadDefaultsBegin(CPlayerManager& manager, lua_State* L, CEngineServices* engine)
{
    return manager.loadDefaultsBegin(playerManagerLuaDefaultsSource(L, engine));
}
bool playerManagerLuaLoadDefaultsContinue(CPlayerManager& manager, const CDataBuffer& buffer,
                                          paLuaInteger position, float seconds)
{
    // A position outside the buffer becomes -1, which loadDefaultsContinue treats as damaged data:
    // it logs, clears the players and reports the load as over. Checking before the cast keeps a
    // huge number from turning into a usable offset.
    const int32_t at = position.value < 0 || position.value > buffer.size ? -1 : int32_t(position.value);
    return manager.loadDefaultsContinue(&buffer, at, seconds > 0.0f ? seconds : 0.0f);
}
bool playerManagerLuaSaveDefaults(CPlayerManager& manager, lua_State* L, CEngineServices* engine)
{
    return manager.saveDefaults(playerManagerLuaFiles(L, engine));
}
bool playerManagerLuaDefaultNamed(const CPlayer& player) { return CPlayerManager::getIsPlayerDefaultNamedGuy(player); }

// The club members that take a player manager: clubs sit below it.
void playerManagerLuaClubSharingIds(CClub& club, const CPlayerManager& players)
{
    club.replaceLocalIdsWithSharingIds(players);
}
void playerManagerLuaClubRanks(CClubManager& clubs, const CPlayerManager& players)
{
    clubs.calculateAllClubRanks(players);
}
void playerManagerLuaRemoveRosterNamed(CClubManager& clubs, const CPlayerManager& players, const char* firstName,
                                       const char* lastName)
{
    clubs.removeAllPlayersOnClubButNotPartOfLineupMatchingName(players, firstName, lastName);
}
} // namespace

paLuaClassInfo g_CPlayerManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerManager, g_CPlayerManagerRegistration);

void luaRegisterCPlayerManager(paLuaTableScope& scope)
{
    // The classes that the manager's methods take or return are registered ahead of it.
    luaRunClassRegistration(scope, g_CPlayerRegistration);
    luaRunClassRegistration(scope, g_CPlayerSearchOptionsRegistration);
    luaRunClassRegistration(scope, g_CDataBufferRegistration);
    luaRunClassRegistration(scope, g_CEngineServicesRegistration);
    luaRunClassRegistration(scope, g_CClubRegistration);
    luaBeginClass<CPlayerManager, CClubPlayerLookup>(scope, "CPlayerManager")
        .ownedConstructor<int32_t, int32_t>()
        .property("count", &CPlayerManager::getCount)
        .property("canCreateCount", &CPlayerManager::getCanCreateCount)
        .property("capacity", &CPlayerManager::getCapacity)
        .method("isValid", playerManagerLuaIsValid)
        .method("getIsValidPlayerId", playerManagerLuaIsValid)
        .method("getPlayer", playerManagerLuaGetPlayer)
        .method("addPlayer", playerManagerLuaAddPlayer)
        .method("deletePlayer", playerManagerLuaDeletePlayer)
        .method("clear", &CPlayerManager::clear)
        .method("debug_FillWithPlayers", &CPlayerManager::debug_FillWithPlayers)
        .iterator("iterPlayers", playerManagerLuaNext, playerManagerLuaAt)
        .method("tryToFindExistingPlayer", playerManagerLuaFindExisting)
        .method("tryToFindPlayerIdByNameOnly", playerManagerLuaFindByName)
        .method("tryToFindSharedPlayerId", playerManagerLuaFindShared)
        .method("tryToFindTwoValidUmpireIds", playerManagerLuaUmpires)
        .method("getUmpiresLeftRightList", playerManagerUmpiresLeftRightList)
        .method("removeAllFreeAgents", &CPlayerManager::removeAllFreeAgents)
        .method("removeAllFreeAgentsMatchingName", playerManagerLuaRemoveFreeAgentsNamed)
        .method("resetBaseStatistics", &CPlayerManager::resetBaseStatistics)
        .method("getHasVisualChangedFromOnDiscVersion", playerManagerLuaVisualChanged)
        .method("getIsNewLinkablePlayer", playerManagerLuaIsNewLinkable)
        .method("getFirstAvailableLinkablePlayerId", &CPlayerManager::getFirstAvailableLinkablePlayerId)
        .method("convertToALinkablePlayer", playerManagerLuaConvert)
        .method("loadDefaults", playerManagerLuaLoadDefaults)
        .method("loadDefaultsBegin", playerManagerLuaLoadDefaultsBegin)
        .method("loadDefaultsContinue", playerManagerLuaLoadDefaultsContinue)
        .method("saveDefaults", playerManagerLuaSaveDefaults)
        .method("reduceMemoryFootprintBegin", &CPlayerManager::reduceMemoryFootprintBegin)
        .method("reduceMemoryFootprintContinue", &CPlayerManager::reduceMemoryFootprintContinue)
        .method("increaseMemoryFootprint", &CPlayerManager::increaseMemoryFootprint)
        .function("getIsPlayerDefaultNamedGuy", playerManagerLuaDefaultNamed)
        .number("ON_DISC_RESERVED_PLAYER_IDS", CPlayerManager::ON_DISC_RESERVED_PLAYER_IDS)
        .constant("DEFAULT_FIRSTNAME", CPlayerManager::DEFAULT_FIRSTNAME)
        .constant("DEFAULT_SURNAME", CPlayerManager::DEFAULT_SURNAME);
    // CClubManager comes after the player manager. Its methods that need a CPlayerManager, and
    // that of CClub, are then added by reopening the two classes, since their own registrations do
    // not include them.
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaContinueClass<CClub>(scope).method("replaceLocalIdsWithSharingIds", playerManagerLuaClubSharingIds);
    luaContinueClass<CClubManager>(scope)
        .method("calculateAllClubRanks", playerManagerLuaClubRanks)
        .method("removeAllPlayersOnClubButNotPartOfLineupMatchingName", playerManagerLuaRemoveRosterNamed);
}
