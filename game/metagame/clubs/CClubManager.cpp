#include "game/metagame/clubs/CClubManager.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/records/paDefaultDataFile.h"
#include "game/metagame/records/paProfileTableLua.h"
#include "game/metagame/records/paTableCompression.h"

#include <cstring>
#include <new>

CClubManager::CClubManager(int32_t capacity)
    : paProfileRecordTable(capacity, m_validFlags),
      m_compressedTable(static_cast<uint8_t*>(paAllocZeroed(kCompressedBytes, 1)))
{
    makeTable();
}

CClubManager::~CClubManager()
{
    freeTable();
    paFree(m_compressedTable);
}

void CClubManager::makeTable()
{
    m_clubs = static_cast<CClub*>(paAllocAligned(int32_t(sizeof(CClub)) * (m_capacity ? m_capacity : 1), 0));
    for (int32_t id = 0; id < m_capacity; ++id)
        ::new (&m_clubs[id]) CClub(CClub::NO_ID);
}

void CClubManager::freeTable()
{
    if (!m_clubs)
        return;
    // Scripts may hold clubs of the table: they become dead, not dangling.
    luaForgetObjectPointersIn(m_clubs, size_t(m_capacity) * sizeof(CClub));
    paFree(m_clubs);
    m_clubs = nullptr;
}

int32_t CClubManager::reduceMemoryFootprint()
{
    if (!hasTable())
        return m_compressedSize;
    const int32_t packed =
        paCompressTable(m_clubs, size_t(m_capacity) * sizeof(CClub), m_compressedTable, kCompressedBytes);
    if (packed == 0) {
        // Freeing the table now would lose the clubs.
        paLogLine("club manager: the compressed table does not fit %d bytes; the table is kept", kCompressedBytes);
        return 0;
    }
    m_compressedSize = packed;
    freeTable();
    return packed;
}

bool CClubManager::increaseMemoryFootprint(bool restore)
{
    if (hasTable())
        return true;
    makeTable();
    if (!restore || m_compressedSize == 0)
        return true;
    if (paRestoreTable(m_clubs, size_t(m_capacity) * sizeof(CClub), m_compressedTable, m_compressedSize))
        return true;
    paLogLine("club manager: the compressed table did not restore whole; its slots are new");
    for (int32_t id = 0; id < m_capacity; ++id)
        m_clubs[id] = CClub(CClub::NO_ID);
    return false;
}

bool CClubManager::saveDefaults(paFileSystem* files)
{
    if (!hasTable()) {
        paLogLine("default data: \"%s\" not written: the club table is compressed", kDefaultsFile);
        return false;
    }
    for (int32_t id = 0; id < m_capacity; ++id)
        if (isValid(id)) {
            CClub& club = m_clubs[id];
            club.prepareForShipping();
            club.setFlag(CClub::kShippedWithGame, true);
            club.onDiscId = uint16_t(id);
        }
    return paProfileRecordTable::saveDefaults(files);
}


CClub* CClubManager::addClub(int32_t id)
{
    if (!hasTable() || id < 0 || id >= m_capacity)
        return nullptr;
    if (!m_valid[id]) {
        m_clubs[id] = CClub(uint8_t(id));
        m_valid[id] = true;
        ++m_count;
    }
    return &m_clubs[id];
}

CClub* CClubManager::addClub(const CClub& club)
{
    CClub* stored = addClub(club.id);
    if (stored)
        *stored = club;
    return stored;
}

void CClubManager::deleteClub(int32_t id)
{
    if (isValid(id)) {
        m_valid[id] = false;
        --m_count;
    }
}

int32_t CClubManager::getNextClubId() const
{
    for (int32_t id = 0; id < MAX_DATABASE_ENTRIES; ++id)
        if (!isValid(id) && id < m_capacity)
            return id;
    // Ids past the table are never free: a capacity below 200 stops there.
    return CREATE_NEW_CLUB_ID;
}

namespace {

// The lowest valid id whose club passes, -1 when none.
template <class Test>
int32_t firstClubWhere(const CClubManager& manager, Test test)
{
    for (int32_t id = 0; id < manager.getCapacity(); ++id)
        if (const CClub* club = manager.getClub(id); club && test(*club))
            return id;
    return -1;
}

bool clubNamed(const CClub& club, const char* name, int32_t era)
{
    return club.era == era && fixedTextLength(club.name, int32_t(sizeof club.name)) == strlen(name) &&
           memcmp(club.name, name, strlen(name)) == 0;
}

} // namespace

int32_t CClubManager::getClubIdByName(const char* name, int32_t era) const
{
    return firstClubWhere(*this, [&](const CClub& club) { return clubNamed(club, name, era); });
}

int32_t CClubManager::tryToFindExistingClubId(const CClub& other, bool compareAuthor) const
{
    return firstClubWhere(*this, [&](const CClub& club) { return club.isSameClub(other, compareAuthor); });
}

int32_t CClubManager::tryToFindSharedClubId(int32_t sharingId, int32_t currentAuthor, uint16_t sequenceNumber) const
{
    return firstClubWhere(*this, [&](const CClub& club) {
        return club.sharing.sharingId == sharingId && club.sharing.currentAuthor == currentAuthor &&
               club.sharing.sequenceNumber == sequenceNumber;
    });
}

int32_t CClubManager::getFirstClubIdWithValidLineup() const
{
    const int32_t id = firstClubWhere(*this, [](const CClub& club) { return club.getDefaultLineup(0) != nullptr; });
    return id < 0 ? CREATE_NEW_CLUB_ID : id;
}

int32_t CClubManager::getCountOfClubsPlayerIsOn(int32_t playerId) const
{
    int32_t count = 0;
    for (int32_t id = 0; id < m_capacity; ++id)
        count += getClub(id) && m_clubs[id].containsPlayer(playerId) ? 1 : 0;
    return count;
}

void CClubManager::clearAllRostersAndLineups()
{
    for (int32_t id = 0; id < m_capacity; ++id)
        if (CClub* club = getClub(id)) {
            club->rosterCount = 0;
            club->lineupCount = 0;
        }
}

void CClubManager::calculateAllClubRanks(const CClubPlayerLookup& players)
{
    for (int32_t id = 0; id < m_capacity; ++id)
        if (CClub* club = getClub(id))
            club->calculateRank(players);
}

void CClubManager::removeAllPlayersOnClubButNotPartOfLineupMatchingName(const CClubPlayerLookup& players,
                                                                        const char* firstName, const char* lastName)
{
    for (int32_t id = 0; id < m_capacity; ++id) {
        CClub* club = getClub(id);
        if (!club)
            continue;
        // After a removal the same place holds the next player.
        for (int32_t place = 0; place < club->playerCount();) {
            const int32_t playerId = club->roster[place];
            const CPlayer* player = club->getIsPartOfAnyLineup(playerId) ? nullptr : players.findPlayer(playerId);
            if (player && player->hasSameName(firstName, lastName))
                club->removePlayer(playerId);
            else
                ++place;
        }
    }
}

int32_t CClubManager::fillClubList(uint8_t* list, int32_t capacity) const
{
    int32_t used = 0;
    for (int32_t id = 0; id < m_capacity && used < capacity; ++id)
        if (isValid(id))
            list[used++] = uint8_t(id);
    return used;
}

int32_t CClubManager::findClubsWithPlayer(uint8_t* list, int32_t used, int32_t capacity, int32_t playerId) const
{
    for (int32_t id = 0; id < m_capacity && used < capacity; ++id)
        if (getClub(id) && m_clubs[id].containsPlayer(playerId))
            list[used++] = uint8_t(id);
    return used;
}

int32_t CClubManager::findClubsByNameAndEra(uint8_t* list, int32_t used, int32_t capacity, const char* name,
                                            int32_t era) const
{
    for (int32_t id = 0; id < m_capacity && used < capacity; ++id)
        if (getClub(id) && clubNamed(m_clubs[id], name, era))
            list[used++] = uint8_t(id);
    return used;
}

void CClubManager::clear()
{
    for (int32_t id = 0; hasTable() && id < m_capacity; ++id)
        m_clubs[id] = CClub(CClub::NO_ID);
    memset(m_validFlags, 0, sizeof m_validFlags);
    m_count = 0;
    m_reader.reset();
}

void CClubManager::declareProfileFields(paKeyedBlob* schema)
{
    schema->addField("clubId", 1);
    CClub::addKeyedLayout(schema);
}

int32_t CClubManager::beginProfileWrite(CDataBuffer* buffer, int32_t position)
{
    if (!hasTable()) {
        paLogLine("club manager: the table is restored to be saved");
        increaseMemoryFootprint(true);
    }
    return paProfileRecordTable::beginProfileWrite(buffer, position);
}

void CClubManager::writeProfileEntry(const paKeyedBlob& layout, CDataBuffer* buffer, int32_t base, int32_t id) const
{
    if (!hasTable())
        return;
    const uint8_t idByte = uint8_t(id);
    layout.writeField(buffer, base, "clubId", &idByte, 1);
    m_clubs[id].writeKeyed(layout, buffer, base);
}

bool CClubManager::readProfileEntry(const paKeyedBlob& stored, const CDataBuffer* buffer, int32_t base)
{
    uint8_t id = 0;
    // An id past the table would mark and write outside it.
    if (!hasTable() || stored.readFieldInt8(buffer, base, "clubId", &id, 255) == paKeyedBlob::kError ||
        id >= m_capacity)
        return false;
    CClub club(id);
    const bool sound = club.readKeyed(stored, buffer, base);
    addClub(club);
    return sound;
}

paLuaClassInfo g_CClubManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClubManager, g_CClubManagerRegistration);

namespace {

using ClubId = paLuaOptional<int32_t>;
ClubId foundClub(int32_t id) { return {id, id >= 0}; }

// Ids a script gives stay inside the table: outside it, or while the table
// is compressed, there is no club (nil). The clubs cross as the table's own
// objects, which die with it when it is compressed.
CClub* luaClub(CClubManager& manager, int32_t id) { return manager.getClubSlot(id); }
CClub* luaClubByName(CClubManager& manager, const char* name, ClubEra era)
{
    return manager.getClubSlot(manager.getClubIdByName(name, era));
}
// A club whose id lies outside the table is not added; the table being
// compressed is the script's mistake.
void luaAddClub(CClubManager& manager, lua_State* L, const CClub& club)
{
    if (!manager.hasTable())
        luaL_error(L, "CClubManager.addClub: the table is compressed");
    manager.addClub(club);
}
int32_t luaCanCreate(const CClubManager& m) { return m.getCapacity() - m.getCount(); }
// Collects the clubs and reports nothing.
void luaDebugPrintClubsOfPlayer(const CClubManager& m, int32_t playerId)
{
    uint8_t clubs[CClubManager::kCapacity];
    (void)m.findClubsWithPlayer(clubs, 0, CClubManager::kCapacity, playerId);
}
ClubId luaExisting(const CClubManager& m, const CClub& club, bool author)
{
    return foundClub(m.tryToFindExistingClubId(club, author));
}
ClubId luaShared(const CClubManager& m, int32_t sharingId, int32_t author, int32_t sequence)
{
    return foundClub(m.tryToFindSharedClubId(sharingId, author, uint16_t(sequence)));
}
CDataBuffer* luaLoadDefaultsBegin(CClubManager& manager, lua_State* L, CEngineServices* engine)
{
    return manager.loadDefaultsBegin(luaDefaultDataFiles(L, engine, "loadDefaultsBegin"));
}
// A position outside the buffer reads as damaged; a negative budget as none.
bool luaLoadDefaultsContinue(CClubManager& manager, const CDataBuffer& buffer, paLuaInteger position, float seconds)
{
    const int32_t at = position.value < 0 || position.value > buffer.size ? -1 : int32_t(position.value);
    return manager.loadDefaultsContinue(&buffer, at, seconds > 0.0f ? seconds : 0.0f);
}
int32_t luaNextClub(const CClubManager& m, int32_t previous)
{
    for (int32_t id = previous < 0 ? 0 : previous; m.hasTable() && id < m.getCapacity(); ++id)
        if (m.isValid(id))
            return id + 1;
    return -1;
}
CClub* luaClubAt(CClubManager& m, int32_t position) { return m.getClubSlot(position - 1); }

} // namespace

void luaRegisterCClubManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CClubRegistration);
    luaRunClassRegistration(scope, g_CEngineServicesRegistration);
    luaRunClassRegistration(scope, g_CDataBufferRegistration);
    luaBeginClass<CClubManager>(scope, "CClubManager")
        .ownedConstructor<int32_t>()
        .entries(&luaProfileRecordTableEntries<CClubManager>)
        .property("canCreateCount", &luaCanCreate)
        .method("getNextClubId", &CClubManager::getNextClubId)
        .method("getIsValidClubId", &CClubManager::getIsValidClubId)
        .method("getClub", &luaClub)
        .method("getClubByName", &luaClubByName)
        .method("addClub", &luaAddClub)
        .method("deleteClub", &CClubManager::deleteClub)
        .method("clearAllRostersAndLineups", &CClubManager::clearAllRostersAndLineups)
        .iterator("iterClubs", luaNextClub, luaClubAt)
        .method("tryToFindExistingClubId", &luaExisting)
        .method("tryToFindSharedClubId", &luaShared)
        .method("getFirstClubIdWithValidLineup", &CClubManager::getFirstClubIdWithValidLineup)
        .method("getCountOfClubsPlayerIsOn", &CClubManager::getCountOfClubsPlayerIsOn)
        .method("debugPrintNamesOfClubsPlayerIsOn", &luaDebugPrintClubsOfPlayer)
        .method("loadDefaults", &luaManagerLoadDefaults<CClubManager>)
        .method("loadDefaultsBegin", &luaLoadDefaultsBegin)
        .method("loadDefaultsContinue", &luaLoadDefaultsContinue)
        .method("saveDefaults", &luaManagerSaveDefaults<CClubManager>)
        .method("reduceMemoryFootprint", &CClubManager::reduceMemoryFootprint)
        .method("increaseMemoryFootprint", &CClubManager::increaseMemoryFootprint)
        .number("CREATE_NEW_CLUB_ID", CClubManager::CREATE_NEW_CLUB_ID)
        .number("MAX_DATABASE_ENTRIES", CClubManager::MAX_DATABASE_ENTRIES);
}
