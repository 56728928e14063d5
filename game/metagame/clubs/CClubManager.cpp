/*
 * Keeps club records in a fixed array indexed by club id, where a flag per id, not the record
 * itself, says whether the club exists. addClub and deleteClub change the flag and m_count
 * together, and the searches walk the ids upwards, so the lowest matching id wins. Saving and
 * loading handle one club at a time through writeProfileEntry and readProfileEntry, the latter
 * storing its result with addClub. The functions near the end adapt the table to Lua, turning -1
 * into an absent value and giving the iterator positions that start at 1.
 */
#include "game/metagame/clubs/CClubManager.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/records/paProfileTableLua.h"

#include <cstring>

// The base class is built before m_validFlags gets its initial zeros, so it may keep the array's
// address, but anything it wrote there would be lost.
CClubManager::CClubManager(int32_t capacity) : paProfileRecordTable(capacity, m_validFlags) {}


CClub* CClubManager::addClub(int32_t id)
{
    if (id < 0 || id >= m_capacity)
        return nullptr;
    // An id that is already valid keeps its record and the count, so a repeated call just fetches
    // the club.
    if (!m_valid[id]) {
        m_clubs[id] = CClub(uint8_t(id));
        m_valid[id] = true;
        ++m_count;
    }
    return &m_clubs[id];
}

CClub* CClubManager::addClub(const CClub& club)
{
    // The record's own id picks the slot. Adding over a valid id replaces that club without
    // raising the count.
    CClub* stored = addClub(club.id);
    if (stored)
        *stored = club;
    return stored;
}

void CClubManager::deleteClub(int32_t id)
{
    // The test keeps m_count right when the same id is deleted twice or lies outside the table.
    if (isValid(id)) {
        m_valid[id] = false;
        --m_count;
    }
}

int32_t CClubManager::getNextClubId() const
{
    // With a capacity of 50 and ids 0 to 49 in use, ids 50 to 199 are not valid either, but the
    // capacity test passes over them and the answer is 255.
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
        if (manager.isValid(id) && test(*manager.getClub(id)))
            return id;
    return -1;
}

// Exact, case-sensitive match of name and era. Comparing lengths first stops a name from matching
// a longer one that begins with it, and keeps memcmp inside the name array. The name must not be
// null.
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
    // Unlike the other searches, a miss comes back as 255, so callers cannot test for a negative
    // id.
    return id < 0 ? CREATE_NEW_CLUB_ID : id;
}

int32_t CClubManager::getCountOfClubsPlayerIsOn(int32_t playerId) const
{
    int32_t count = 0;
    for (int32_t id = 0; id < m_capacity; ++id)
        count += isValid(id) && m_clubs[id].containsPlayer(playerId) ? 1 : 0;
    return count;
}

void CClubManager::clearAllRostersAndLineups()
{
    for (int32_t id = 0; id < m_capacity; ++id)
        if (isValid(id)) {
            // Only the counts are reset; what the roster and lineup entries held is not wiped.
            m_clubs[id].rosterCount = 0;
            m_clubs[id].lineupCount = 0;
        }
}

void CClubManager::calculateAllClubRanks(const CClubPlayerLookup& players)
{
    for (int32_t id = 0; id < m_capacity; ++id)
        if (isValid(id))
            m_clubs[id].calculateRank(players);
}

int32_t CClubManager::fillClubList(uint8_t* list, int32_t capacity) const
{
    int32_t used = 0;
    for (int32_t id = 0; id < m_capacity && used < capacity; ++id)
        if (isValid(id))
            list[used++] = uint8_t(id);
    return used;
}

// Writing starts at `used` and the new total is returned, so several searches can be chained into
// one list. Entries already there are not compared, so a club found by two searches appears twice.
int32_t CClubManager::findClubsWithPlayer(uint8_t* list, int32_t used, int32_t capacity, int32_t playerId) const
{
    for (int32_t id = 0; id < m_capacity && used < capacity; ++id)
        if (isValid(id) && m_clubs[id].containsPlayer(playerId))
            list[used++] = uint8_t(id);
    return used;
}

int32_t CClubManager::findClubsByNameAndEra(uint8_t* list, int32_t used, int32_t capacity, const char* name,
                                            int32_t era) const
{
    for (int32_t id = 0; id < m_capacity && used < capacity; ++id)
        if (isValid(id) && clubNamed(m_clubs[id], name, era))
            list[used++] = uint8_t(id);
    return used;
}

void CClubManager::clear()
{
    // Runs over the whole array, not just m_capacity, so records left behind by deleteClub are
    // reset as well.
    for (int32_t i = 0; i < kCapacity; ++i)
        m_clubs[i] = CClub();
    memset(m_validFlags, 0, sizeof m_validFlags);
    m_count = 0;
    m_reader.reset();
}

void CClubManager::declareProfileFields(paKeyedBlob* schema)
{
    schema->addField("clubId", 1);
    CClub::addKeyedLayout(schema);
}

void CClubManager::writeProfileEntry(const paKeyedBlob& layout, CDataBuffer* buffer, int32_t base, int32_t id) const
{
    // The id saved is the table place, not the record's own id field. Validity is not checked
    // here; that is up to the caller.
    const uint8_t idByte = uint8_t(id);
    layout.writeField(buffer, base, "clubId", &idByte, 1);
    m_clubs[id].writeKeyed(layout, buffer, base);
}

bool CClubManager::readProfileEntry(const paKeyedBlob& stored, const CDataBuffer* buffer, int32_t base)
{
    uint8_t id = 0;
    // An id past the table would mark and write outside it.
    if (stored.readFieldInt8(buffer, base, "clubId", &id, 255) == paKeyedBlob::kError || id >= m_capacity)
        return false;
    CClub club(id);
    // A club whose fields do not read soundly is still stored, and the false result reports it.
    // Only a refused id leaves the table untouched.
    const bool sound = club.readKeyed(stored, buffer, base);
    addClub(club);
    return sound;
}

paLuaClassInfo g_CClubManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClubManager, g_CClubManagerRegistration);

namespace {

using ClubId = paLuaOptional<int32_t>;
ClubId foundClub(int32_t id) { return {id, id >= 0}; }

// Ids a script gives stay inside the table: outside it there is no club.
paLuaOptional<paLuaView<CClub>> luaClub(CClubManager& manager, int32_t id)
{
    // Validity is not asked for: a slot inside the table is handed out even when its club was
    // deleted or never added. Scripts tell the difference with getIsValidClubId.
    const bool inside = id >= 0 && id < manager.getCapacity();
    return {{inside ? manager.getClubSlot(id) : nullptr}, inside};
}
paLuaOptional<paLuaView<CClub>> luaClubByName(CClubManager& manager, const char* name, ClubEra era)
{
    const int32_t id = manager.getClubIdByName(name, era);
    return {{id >= 0 ? manager.getClubSlot(id) : nullptr}, id >= 0};
}
void luaAddClub(CClubManager& manager, const CClub& club) { manager.addClub(club); }
ClubId luaExisting(const CClubManager& m, const CClub& club, bool author)
{
    return foundClub(m.tryToFindExistingClubId(club, author));
}
ClubId luaShared(const CClubManager& m, int32_t sharingId, int32_t author, int32_t sequence)
{
    // The sequence number is cut to 16 bits, so 65537 searches for 1.
    return foundClub(m.tryToFindSharedClubId(sharingId, author, uint16_t(sequence)));
}
// The position returned is id + 1, which is also the next id to test. With clubs 0 and 3 valid, a
// start at 0 gives 1, then 1 gives 4, then 4 gives -1 and the loop ends; luaClubAt takes the 1 off
// again.
int32_t luaNextClub(const CClubManager& m, int32_t previous)
{
    for (int32_t id = previous < 0 ? 0 : previous; id < m.getCapacity(); ++id)
        if (m.isValid(id))
            return id + 1;
    return -1;
}
CClub* luaClubAt(CClubManager& m, int32_t position) { return m.getClubSlot(position - 1); }

} // namespace

void luaRegisterCClubManager(paLuaTableScope& scope)
{
    // CClub is registered first because the methods below take and return it.
    luaRunClassRegistration(scope, g_CClubRegistration);
    luaBeginClass<CClubManager>(scope, "CClubManager")
        .ownedConstructor<int32_t>()
        .entries(&luaProfileRecordTableEntries<CClubManager>)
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
        .number("CREATE_NEW_CLUB_ID", CClubManager::CREATE_NEW_CLUB_ID)
        .number("MAX_DATABASE_ENTRIES", CClubManager::MAX_DATABASE_ENTRIES);
}
