#pragma once
// The club lists a profile owns: up to 24 lists the user or the default data
// define, the "All" list refilled on request with every club of a club
// manager (never saved), and the 13 fixed lists that tell the career which
// clubs play in each of its competitions. Loaded from
// "defaultdata/clublists" and, nested, from the profile save. A plain
// record: copying one is a byte copy.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/clubs/CClubList.h"

#include <cstdint>
#include <type_traits>

class CClubManager;
class CDataBuffer;
class paFileSystem;
class paKeyedBlob;

enum CareerClubLists : int32_t {
    AustralianDomesticClubs = 0,
    BigBashClubs,
    EnglishMasterList,
    EnglishCountyDivOneClubs,
    EnglishCountyDivTwoClubs,
    EnglishOneDayGroupAClubs,
    EnglishOneDayGroupBClubs,
    EnglishOneDayGroupCClubs,
    EnglishT20MidlandsWalesWestClubs,
    EnglishT20NorthClubs,
    EnglishT20SouthClubs,
    IPLClubs,
    InternationalClubs,
    CareerClubLists_Count = 13,
};

class CClubListManager {
public:
    static constexpr int32_t MAX_LISTS = 24;
    static constexpr int32_t kCareerLists = CareerClubLists_Count;
    static constexpr const char* kDefaultsFile = "clublists";

    CClubListManager();

    int32_t getCount() const { return m_count >= 0 && m_count <= MAX_LISTS ? m_count : 0; }
    int32_t canCreateCount() const { return MAX_LISTS - getCount(); }
    // Removes the user lists and empties and unnames the career lists; the
    // "All" list stays.
    void clear();
    // A new empty user list at the end; null when there are 24.
    CClubList* addNew();
    // The user list at index 0 to count - 1; null outside.
    CClubList* getList(int32_t index) { return index >= 0 && index < getCount() ? &m_lists[index] : nullptr; }
    // The "All" list refilled with every valid id of the club manager, ascending.
    CClubList* getAll(const CClubManager& clubs);
    // Removes the user list; later lists move down one place.
    void remove(int32_t index);
    // The first occurrence of the id leaves every user list holding it.
    void deleteClubIdFromAllLists(uint8_t id);
    // null outside the enum.
    CClubList* getCareerList(int32_t which)
    {
        return which >= 0 && which < kCareerLists ? &m_careerLists[which] : nullptr;
    }
    bool getIsClubIdOnCareerList(uint8_t id) const;
    void replaceCareerClubId(uint8_t oldId, uint8_t newId);

    // "listsCount", "lists", "careerListsCount" and "careerLists" (each
    // array: the club list layout's header, then room for its lists).
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // A stored "lists" replaces the user lists with min("listsCount", 24)
    // lists; a stored "careerLists" is read over the first min(count, 13)
    // career lists. False when a stored field or array lies outside its bytes.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
    // A missing file is fatal; a damaged one is logged and answers false.
    bool loadDefaults(paFileSystem* files);
    bool saveDefaults(paFileSystem* files) const;

private:
    int32_t m_count = 0;
    // The fixed list's header as the record lays it out.
    [[maybe_unused]] int32_t m_capacity = MAX_LISTS;
    [[maybe_unused]] uint32_t m_reserved[2] = {};
    CClubList m_lists[MAX_LISTS];
    CClubList m_all;
    CClubList m_careerLists[kCareerLists];
};
static_assert(std::is_trivially_copyable_v<CClubListManager>, "the club list manager is copied as bytes");

PA_LUA_VALUE_CLASS(CareerClubLists, g_CareerClubListsClassInfo);
PA_LUA_CLASS(CClubListManager, g_CClubListManagerClassInfo);
extern int32_t g_CClubListManagerRegistration;
// "CClubListManager" (constructible) with the enum CareerClubLists:
// loadDefaults/saveDefaults(engine), clear, addNew, get(clubs, index) (0:
// the refilled "All" list), delete(index), getList(clubs, withAll,
// withUnplayable), deleteClubIdFromAllLists, getCareerList,
// getIsClubIdOnCareerList, replaceCareerClubId, count, canCreateCount. Lists
// come back as views into the manager; positions outside are Lua errors.
void luaRegisterCClubListManager(paLuaTableScope& scope);
