/*
 * Holds three kinds of club list: editable lists packed at the front of an array under a count, a
 * fixed set of career lists that are emptied but not removed, and one list of all clubs that is
 * refilled from the club manager whenever it is asked for. Saving nests the keyed form of
 * CClubList in two arrays, each with its own count. Scripts reach the editable lists by numbers
 * from 1, with 0 standing for the list of all clubs, and the career lists by enum value.
 */
#include "game/metagame/clubs/CClubListManager.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/records/paDefaultDataFile.h"

#include <cstring>

namespace {

// Passed both where the arrays are sized and where they are written, so the reserved space and the
// records follow the same layout.
void clubListManagerAddList(paKeyedBlob* blob) { CClubList::addKeyedLayout(blob); }

} // namespace

// The text is looked up here once; getAll refreshes the ids but not the name.
CClubListManager::CClubListManager() { m_all.setName(Localise("All")); }

void CClubListManager::clear()
{
    m_count = 0;
    // Career lists have no count to reset, so each is overwritten with an empty one, its name
    // included. The editable lists are merely hidden by the zero count, and addNew resets a slot
    // before handing it out.
    for (CClubList& list : m_careerLists)
        list = CClubList();
}

CClubList* CClubListManager::addNew()
{
    const int32_t n = getCount();
    if (n >= MAX_LISTS)
        return nullptr;
    // The slot may still hold a list that was removed or cleared earlier.
    m_lists[n] = CClubList();
    m_count = n + 1;
    // The pointer names a slot, not a list: after remove(0), a pointer to slot 1 shows what used
    // to be in slot 2.
    return &m_lists[n];
}

CClubList* CClubListManager::getAll(const CClubManager& clubs)
{
    // The same object is refilled on each call, so a pointer from an earlier call sees the new ids
    // too, and the count comes from what was filled in.
    m_all.count = clubs.fillClubList(m_all.ids, CClubList::kCapacity);
    return &m_all;
}

void CClubListManager::remove(int32_t index)
{
    const int32_t n = getCount();
    if (index < 0 || index >= n)
        return;
    // Shifting keeps the order: removing index 1 of 4 copies 2 to 1 and 3 to 2, and the count
    // becomes 3. Every later list gets a new index.
    for (int32_t i = index; i + 1 < n; ++i)
        m_lists[i] = m_lists[i + 1];
    m_count = n - 1;
}

void CClubListManager::deleteClubIdFromAllLists(uint8_t id)
{
    // Covers the editable lists only; the career lists keep the id and are changed through
    // replaceCareerClubId.
    for (int32_t i = 0; i < getCount(); ++i)
        m_lists[i].remove(id);
}

bool CClubListManager::getIsClubIdOnCareerList(uint8_t id) const
{
    for (const CClubList& list : m_careerLists)
        if (list.contains(id))
            return true;
    return false;
}

void CClubListManager::replaceCareerClubId(uint8_t oldId, uint8_t newId)
{
    // Lists without oldId stay as they are, since replace changes nothing when it finds no match.
    for (CClubList& list : m_careerLists)
        list.replace(oldId, newId);
}

void CClubListManager::addKeyedLayout(paKeyedBlob* blob)
{
    blob->addField("listsCount", 2);
    // Room is reserved for the full number of lists, however few are in use, so writeKeyed can
    // fill in any count up to MAX_LISTS.
    blob->addField("lists", uint32_t(nestedArraySize(clubListManagerAddList, MAX_LISTS)));
    blob->addField("careerListsCount", 2);
    blob->addField("careerLists", uint32_t(nestedArraySize(clubListManagerAddList, kCareerLists)));
}

void CClubListManager::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    const int32_t n = getCount();
    writeSchemaFieldBe16(blob, buffer, base, "listsCount", uint16_t(n));
    writeArray(blob, buffer, base, "lists", n, clubListManagerAddList,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { m_lists[i].writeKeyed(inner, buffer, at); });
    // The number of career lists is stored although it is constant here, because readKeyed limits
    // its reading by the stored number.
    writeSchemaFieldBe16(blob, buffer, base, "careerListsCount", uint16_t(kCareerLists));
    writeArray(blob, buffer, base, "careerLists", kCareerLists, clubListManagerAddList,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   m_careerLists[i].writeKeyed(inner, buffer, at);
               });
}

bool CClubListManager::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    uint16_t stored = 0;
    bool sound = readSchemaCount(blob, buffer, base, "listsCount", &stored);
    if (blob.findField("lists")) {
        const int32_t n = stored < MAX_LISTS ? stored : MAX_LISTS;
        // Read aside: a damaged array leaves the lists as they were.
        CClubList* read = new CClubList[size_t(n > 0 ? n : 1)];
        // The elements start as empty lists, so a field absent from a stored record gives the
        // default and not a value of the list being replaced.
        const paArrayRead result = readArray(blob, buffer, base, "lists", n,
                                             [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                                                 return read[i].readKeyed(inner, buffer, at);
                                             });
        if (result == paArrayRead::Read) {
            // A stored count of 0 that reads well gets here too, and leaves the manager without
            // editable lists.
            for (int32_t i = 0; i < n; ++i)
                m_lists[i] = read[i];
            m_count = n;
        } else {
            sound = false;
        }
        delete[] read;
    }
    stored = 0;
    sound &= readSchemaCount(blob, buffer, base, "careerListsCount", &stored);
    if (blob.findField("careerLists")) {
        // Career lists are read in place, unlike the lists above. If 10 are stored, the first 10
        // are read and the rest keep what they held.
        const int32_t n = stored < kCareerLists ? stored : kCareerLists;
        sound &= readArray(blob, buffer, base, "careerLists", n,
                           [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                               return m_careerLists[i].readKeyed(inner, buffer, at);
                           }) != paArrayRead::Corrupt;
    }
    return sound;
}

bool CClubListManager::loadDefaults(paFileSystem* files)
{
    // Reading keeps whatever a record lacks, so the old lists must go first or they would mix with
    // the defaults. A failed load therefore does not bring them back.
    clear();
    return paLoadDefaultRecord(files, kDefaultsFile, this);
}

bool CClubListManager::saveDefaults(paFileSystem* files) const
{
    return paSaveDefaultRecord(files, kDefaultsFile, *this);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CareerClubListsClassInfo;
paLuaClassInfo g_CClubListManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClubListManager, g_CClubListManagerRegistration);

namespace {

// luaAddEnum gets these names and their number but no values, so a name's position is what ties it
// to a career list. Reordering them would point scripts at other lists.
constexpr const char* kCareerClubListNames[CClubListManager::kCareerLists] = {
    "AustralianDomesticClubs",
    "BigBashClubs",
    "EnglishMasterList",
    "EnglishCountyDivOneClubs",
    "EnglishCountyDivTwoClubs",
    "EnglishOneDayGroupAClubs",
    "EnglishOneDayGroupBClubs",
    "EnglishOneDayGroupCClubs",
    "EnglishT20MidlandsWalesWestClubs",
    "EnglishT20NorthClubs",
    "EnglishT20SouthClubs",
    "IPLClubs",
    "InternationalClubs",
};

uint8_t clubListManagerLowByte(paLuaInteger id) { return uint8_t(uint64_t(id.value) & 0xffu); }

paLuaView<CClubList> clubListManagerAddNew(CClubListManager& manager, lua_State* L)
{
    CClubList* list = manager.addNew();
    if (!list)
        luaL_error(L, "CClubListManager.addNew: the manager already holds %d lists", CClubListManager::MAX_LISTS);
    return {list};
}

paLuaView<CClubList> clubListManagerGet(CClubListManager& manager, lua_State* L, const CClubManager& clubs,
                                        paLuaInteger index)
{
    // Handled before the range check, since the list of all clubs is not among the counted ones
    // and works even when there are none.
    if (index.value == 0)
        return {manager.getAll(clubs)};
    if (index.value < 1 || index.value > manager.getCount())
        luaL_error(L, "CClubListManager.get: list %d is not 0 to %d", int(index.value), manager.getCount());
    return {manager.getList(int32_t(index.value - 1))};
}

void clubListManagerDelete(CClubListManager& manager, lua_State* L, paLuaInteger index)
{
    // 0 is refused here although get accepts it: the list of all clubs is not in the array. Lists
    // after the deleted one move down a number, so a script deleting several should go from the
    // highest.
    if (index.value < 1 || index.value > manager.getCount())
        luaL_error(L, "CClubListManager.delete: list %d is not 1 to %d", int(index.value),
                   manager.getCount());
    manager.remove(int32_t(index.value - 1));
}

bool clubListManagerPlayable(const CClubList& list, const CClubManager& clubs)
{
    // One club with a lineup is enough. Ids that name no club are passed over, so an empty list,
    // or one of unknown ids, is not playable.
    for (int32_t i = 0; i < list.getCount(); ++i) {
        const CClub* club = clubs.getClub(list.ids[i]);
        if (club && club->lineupCountBounded() > 0)
            return true;
    }
    return false;
}

// Hand-written: answers a Lua array of views, each keeping the manager alive.
paLuaPushed clubListManagerGetList(CClubListManager& manager, lua_State* L, const CClubManager& clubs, bool withAll,
                                   bool withUnplayable)
{
    // The size is only a hint, with one place extra for the list of all clubs; fewer entries may
    // follow.
    lua_createtable(L, manager.getCount() + 1, 0);
    int32_t n = 0;
    // rawseti takes the view off the stack again, leaving the table on top for the next one. n
    // advances only for lists that are pushed, so the array has no holes: if only lists 1 and 3
    // are playable, they become entries 1 and 2. An entry's place is therefore not always the
    // number that get and delete expect.
    auto push = [&](CClubList* list) {
        paLuaDetail::Arg<paLuaView<CClubList>>::push(L, {list});
        lua_rawseti(L, -2, ++n);
    };
    // The list of all clubs skips the playable test, so it is present whenever it is asked for.
    if (withAll)
        push(manager.getAll(clubs));
    for (int32_t i = 0; i < manager.getCount(); ++i)
        if (withUnplayable || clubListManagerPlayable(*manager.getList(i), clubs))
            push(manager.getList(i));
    return {1};
}

void clubListManagerDeleteId(CClubListManager& manager, paLuaInteger id)
{
    manager.deleteClubIdFromAllLists(clubListManagerLowByte(id));
}

paLuaView<CClubList> clubListManagerCareerList(CClubListManager& manager, lua_State* L, CareerClubLists which)
{
    CClubList* list = manager.getCareerList(which);
    if (!list)
        luaL_error(L, "CClubListManager.getCareerList: %d is not a CareerClubLists value", int(which));
    return {list};
}

bool clubListManagerOnCareerList(const CClubListManager& manager, paLuaInteger id)
{
    return manager.getIsClubIdOnCareerList(clubListManagerLowByte(id));
}

void clubListManagerReplaceCareer(CClubListManager& manager, paLuaInteger oldId, paLuaInteger newId)
{
    manager.replaceCareerClubId(clubListManagerLowByte(oldId), clubListManagerLowByte(newId));
}

} // namespace

void luaRegisterCClubListManager(paLuaTableScope& scope)
{
    // CClubList and CClubManager are registered first, because the methods below return the one
    // and take the other.
    luaRunClassRegistration(scope, g_CClubListRegistration);
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaAddEnum(scope.state(), &g_CareerClubListsClassInfo, "CareerClubLists", kCareerClubListNames,
               CClubListManager::kCareerLists);
    luaBeginClass<CClubListManager>(scope, "CClubListManager")
        .ownedConstructor<>()
        .method("loadDefaults", luaManagerLoadDefaults<CClubListManager>)
        .method("saveDefaults", luaManagerSaveDefaults<CClubListManager>)
        .method("clear", &CClubListManager::clear)
        .method("addNew", &clubListManagerAddNew)
        .method("get", &clubListManagerGet)
        .method("delete", &clubListManagerDelete)
        .method("getList", &clubListManagerGetList)
        .method("deleteClubIdFromAllLists", &clubListManagerDeleteId)
        .method("getCareerList", &clubListManagerCareerList)
        .method("getIsClubIdOnCareerList", &clubListManagerOnCareerList)
        .method("replaceCareerClubId", &clubListManagerReplaceCareer)
        .property("count", &CClubListManager::getCount)
        .property("canCreateCount", &CClubListManager::canCreateCount);
}
