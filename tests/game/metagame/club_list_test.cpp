// Club lists and the club list manager: fixed capacities, first-occurrence
// edits, the refilled "All" list, the keyed records' counts against what is
// stored, and the scripts' view of both.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/clubs/CClubList.h"
#include "game/metagame/clubs/CClubListManager.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Checks club lists and the manager that owns them, first directly in C++, then as keyed records,
// then from Lua scripts. The helpers at the top build lists from literal ids and turn a manager
// into the bytes of its default-data file and back. Tests can therefore patch those bytes between
// saving and loading. The record tests look at what survives a wrong count, a missing field or a
// broken inner header. The Lua tests cover the same operations with positions counted from 1 and
// with errors raised where C++ returns false or null.
std::vector<int> idsOf(const CClubList& list)
{
    // Only the counted ids are copied, so leftovers behind the count cannot make two equal lists
    // look different.
    return std::vector<int>(list.ids, list.ids + list.getCount());
}

// Each id is cut to a byte and the result of add is ignored, so a literal longer than the list's
// capacity would be shortened without a failure here.
CClubList listOf(std::initializer_list<int> ids)
{
    CClubList list;
    for (int id : ids)
        list.add(uint8_t(id));
    return list;
}

// The manager's record as its default-data file holds it.
std::vector<uint8_t> managerFile(const CClubListManager& manager)
{
    // The save lands in a file system held in memory. The check on it is an EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value; if the file was not
    // written, at() throws instead.
    blobtest::MemoryFileSystem files;
    files.writable = true;
    EXPECT_TRUE(manager.saveDefaults(&files));
    return files.files.at("intermediate/common/defaultdata/clublists");
}

// Writes a 16-bit big-endian value over a top-level field of the file.
void patchCount(std::vector<uint8_t>& file, const char* field, uint16_t value)
{
    // The layout is built again by the manager's own function, so the offset follows the real
    // record. The field must exist in it, since the result of findField is used at once.
    paKeyedBlob layout;
    CClubListManager::addKeyedLayout(&layout);
    // Field offsets count from the end of the header, so the header size is added to get a
    // position in the file.
    const size_t at = size_t(layout.headerSize()) + layout.findField(field)->offset;
    file[at] = uint8_t(value >> 8);
    file[at + 1] = uint8_t(value);
}

// The manager is returned whether or not the load succeeded. A test that cares passes sound; one
// that only looks at what was kept leaves it out.
std::unique_ptr<CClubListManager> loaded(const std::vector<uint8_t>& file, bool* sound = nullptr)
{
    blobtest::MemoryFileSystem files;
    files.files["defaultdata/clublists"] = file;
    auto manager = std::make_unique<CClubListManager>();
    const bool ok = manager->loadDefaults(&files);
    if (sound)
        *sound = ok;
    return manager;
}

TEST(ClubList, AFullListTakesNoMore)
{
    // The capacity is 200, so the ids 0 to 199 all fit in a byte and each one equals its position.
    CClubList list;
    for (int i = 0; i < CClubList::kCapacity; ++i)
        ASSERT_TRUE(list.add(uint8_t(i)));
    EXPECT_EQ(list.canAddCount(), 0);
    // Id 7 is already held, but duplicates are allowed, so it is the lack of room that refuses it.
    // The count checked below shows that neither refused call changed the list.
    EXPECT_FALSE(list.add(7));
    EXPECT_FALSE(list.append(listOf({1})));
    EXPECT_EQ(list.getCount(), CClubList::kCapacity);
    EXPECT_EQ(list.ids[199], 199);
}

TEST(ClubList, EditsTakeTheFirstOccurrence)
{
    struct Case {
        const char* what;
        std::vector<int> expected;
        int answer;
    };
    // Removing 4 from {4, 9, 4, 2} closes the gap and gives {9, 4, 2}. The second 4 stays, so
    // contains still answers yes.
    CClubList deleted = listOf({4, 9, 4, 2});
    deleted.remove(4);
    CClubList missing = listOf({4, 9});
    missing.remove(5);
    CClubList replaced = listOf({3, 8, 3});
    // The answer is the zero-based position of the id that was replaced, here 0, or -1 when the id
    // is not held.
    const int at = replaced.replace(3, 6);
    CClubList notHeld = listOf({3, 8});
    const int none = notHeld.replace(5, 6);
    const Case cases[] = {
        {"delete of an id held twice", idsOf(deleted), deleted.contains(4) ? 1 : 0},
        {"delete of an id not held", idsOf(missing), 0},
        {"replace of an id held twice", idsOf(replaced), at},
        {"replace of an id not held", idsOf(notHeld), none},
    };
    // These arrays are matched to the cases by index, so a new case needs an entry at the same
    // place in both.
    const std::vector<int> expected[] = {{9, 4, 2}, {4, 9}, {6, 8, 3}, {3, 8}};
    const int answers[] = {1, 0, 0, -1};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].expected, expected[i]) << cases[i].what;
        EXPECT_EQ(cases[i].answer, answers[i]) << cases[i].what;
    }
}

TEST(ClubList, AppendingItselfDoublesTheIds)
{
    CClubList list = listOf({1, 2});
    // Source and destination are the same object. A copy that followed the growing count would
    // keep reading the ids it had just added, so the result must be four ids and no more.
    ASSERT_TRUE(list.append(list));
    EXPECT_EQ(idsOf(list), (std::vector<int>{1, 2, 1, 2}));
}

TEST(ClubList, ASavedListReadsBackOnlyItsCountedIds)
{
    paKeyedBlob layout;
    CClubList::addKeyedLayout(&layout);
    CDataBuffer buffer(layout.headerSize() + int32_t(layout.getDataSize()));
    // The header comes first and writeHeader returns where the data begins; the fields written and
    // read below are placed relative to that base.
    const int32_t base = layout.writeHeader(&buffer, 0);
    CClubList saved = listOf({12, 3, 44});
    saved.setName("Northern sides");
    saved.writeKeyed(layout, &buffer, base);
    // Whatever the rest of the field holds is not an id.
    const paKeyedBlobField* list = layout.findField("list");
    // Ids take one byte each, so the three saved ones fill bytes 0 to 2 and the filler starts at
    // 3.
    for (uint32_t i = 3; i < list->size; ++i)
        buffer.data[base + int32_t(list->offset + i)] = 0xab;

    // The target starts with six ids, more than the record has, so a count or tail left over from
    // before the read would show.
    CClubList read = listOf({1, 1, 1, 1, 1, 1});
    paKeyedBlob stored;
    ASSERT_EQ(stored.readHeader(&buffer, 0), base);
    ASSERT_TRUE(read.readKeyed(stored, &buffer, base));
    EXPECT_EQ(idsOf(read), (std::vector<int>{12, 3, 44}));
    EXPECT_STREQ(read.name, "Northern sides");
}

TEST(ClubList, ARecordWithoutIdsKeepsThem)
{
    paKeyedBlob layout;
    // The record has a count but neither ids nor a name. Its count of 2 differs from the three ids
    // already held, so taking it alone would cut the list to {5, 6}.
    layout.addField("listCount", 2);
    CDataBuffer buffer(layout.headerSize() + int32_t(layout.getDataSize()));
    const int32_t base = layout.writeHeader(&buffer, 0);
    writeSchemaFieldBe16(layout, &buffer, base, "listCount", 2);
    CClubList read = listOf({5, 6, 7});
    read.setName("kept");
    paKeyedBlob stored;
    ASSERT_EQ(stored.readHeader(&buffer, 0), base);
    ASSERT_TRUE(read.readKeyed(stored, &buffer, base));
    EXPECT_EQ(idsOf(read), (std::vector<int>{5, 6, 7}));
    EXPECT_STREQ(read.name, "kept");
}

TEST(ClubListManager, TheAllListHoldsEveryClubAscending)
{
    auto clubs = std::make_unique<CClubManager>();
    // The clubs are added in descending order, so the ascending result cannot come from the order
    // of insertion.
    clubs->addClub(9);
    clubs->addClub(2);
    CClubListManager manager;
    EXPECT_STREQ(manager.getAll(*clubs)->name, "All");
    EXPECT_EQ(idsOf(*manager.getAll(*clubs)), (std::vector<int>{2, 9}));
    // With 2 and 9 taken the next id is 0, which belongs at the front. Calling getAll again is
    // what picks up the new club.
    clubs->addClub(clubs->getNextClubId());
    EXPECT_EQ(idsOf(*manager.getAll(*clubs)), (std::vector<int>{0, 2, 9})) << "a new club in its place";
}

TEST(ClubListManager, DeletingAnIdEverywhereLeavesTheCareerLists)
{
    CClubListManager manager;
    *manager.addNew() = listOf({3, 5, 3});
    *manager.addNew() = listOf({5});
    manager.getCareerList(IPLClubs)->add(5);
    // Each call removes one occurrence per list. After 5 goes, the lists are {3, 3} and {}; after
    // 3 goes, the first still has one 3.
    manager.deleteClubIdFromAllLists(5);
    manager.deleteClubIdFromAllLists(3);
    EXPECT_EQ(idsOf(*manager.getList(0)), (std::vector<int>{3}));
    EXPECT_EQ(manager.getList(1)->getCount(), 0);
    EXPECT_TRUE(manager.getIsClubIdOnCareerList(5));
    // Career lists are changed through their own call, which swaps 5 for 6 here.
    manager.replaceCareerClubId(5, 6);
    EXPECT_FALSE(manager.getIsClubIdOnCareerList(5));
    EXPECT_TRUE(manager.getCareerList(IPLClubs)->contains(6));
}

TEST(ClubListManager, ClearKeepsTheAllList)
{
    auto clubs = std::make_unique<CClubManager>();
    clubs->addClub(4);
    CClubListManager manager;
    manager.getAll(*clubs);
    manager.addNew()->setName("Mine");
    manager.getCareerList(BigBashClubs)->setName("bb");
    manager.getCareerList(BigBashClubs)->add(1);
    manager.clear();
    // The count covers the lists made with addNew only. Career lists are fixed places, so clearing
    // empties them and their names but does not take them away.
    EXPECT_EQ(manager.getCount(), 0);
    EXPECT_EQ(manager.getCareerList(BigBashClubs)->getCount(), 0);
    EXPECT_STREQ(manager.getCareerList(BigBashClubs)->name, "");
    EXPECT_EQ(manager.getAll(*clubs)->getCount(), 1);
}

TEST(ClubListManager, TheRecordKeepsListsAndCareerLists)
{
    CClubListManager saved;
    *saved.addNew() = listOf({1, 2});
    // The name is set after the assignment, which replaces the list's contents and could otherwise
    // overwrite it.
    saved.getList(0)->setName("First");
    *saved.addNew() = listOf({7});
    saved.getCareerList(InternationalClubs)->add(42);
    bool sound = false;
    auto back = loaded(managerFile(saved), &sound);
    // The later checks reach into lists by index, so the test stops here if the load failed.
    ASSERT_TRUE(sound);
    ASSERT_EQ(back->getCount(), 2);
    EXPECT_STREQ(back->getList(0)->name, "First");
    EXPECT_EQ(idsOf(*back->getList(0)), (std::vector<int>{1, 2}));
    EXPECT_EQ(idsOf(*back->getList(1)), (std::vector<int>{7}));
    EXPECT_EQ(idsOf(*back->getCareerList(InternationalClubs)), (std::vector<int>{42}));
}

TEST(ClubListManager, CountsAboveTheRoomLoadOnlyWhatFits)
{
    CClubListManager saved;
    for (int i = 0; i < CClubListManager::MAX_LISTS; ++i)
        *saved.addNew() = listOf({i});
    // All 24 lists are in use, so addNew hands out null rather than a list.
    EXPECT_EQ(saved.canCreateCount(), 0);
    EXPECT_EQ(saved.addNew(), nullptr);
    for (int i = 0; i < CClubListManager::kCareerLists; ++i)
        saved.getCareerList(i)->add(uint8_t(100 + i));
    std::vector<uint8_t> file = managerFile(saved);
    // Both counts now exceed the arrays behind them: 30 against 24 lists and 15 against 13 career
    // lists.
    patchCount(file, "listsCount", 30);
    patchCount(file, "careerListsCount", 15);
    auto back = loaded(file);
    ASSERT_EQ(back->getCount(), CClubListManager::MAX_LISTS);
    EXPECT_EQ(idsOf(*back->getList(23)), (std::vector<int>{23}));
    // Career list i holds 100 + i, so 112 shows that the last one, index 12, was read from its own
    // place.
    EXPECT_EQ(idsOf(*back->getCareerList(InternationalClubs)), (std::vector<int>{112}));
}

TEST(ClubListManager, ADamagedListArrayLeavesTheListsAsTheyWere)
{
    CClubListManager saved;
    *saved.addNew() = listOf({1});
    std::vector<uint8_t> file = managerFile(saved);
    // The inner header claims elements far larger than the field.
    paKeyedBlob layout;
    CClubListManager::addKeyedLayout(&layout);
    const size_t lists = size_t(layout.headerSize()) + layout.findField("lists")->offset;
    file[lists + 2] = 0x7f;
    // The record is read straight into a manager that already has a list. Going through loaded
    // would start from an empty manager and could not show that old lists survive.
    CDataBuffer buffer(int32_t(file.size()));
    memcpy(buffer.data, file.data(), file.size());
    CClubListManager manager;
    *manager.addNew() = listOf({8, 9});
    paKeyedBlob stored;
    const int32_t base = stored.readHeader(&buffer, 0);
    // The outer header is intact, so the refusal below comes from the array inside it.
    ASSERT_GT(base, 0);
    EXPECT_FALSE(manager.readKeyed(stored, &buffer, base));
    ASSERT_EQ(manager.getCount(), 1);
    EXPECT_EQ(idsOf(*manager.getList(0)), (std::vector<int>{8, 9}));
}

class ClubListManagerLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        // The scripts below also use club managers, clubs and club lists from the same native
        // table.
        luaRunClassRegistration(scope, g_CClubListManagerRegistration);
    }
};

TEST_F(ClubListManagerLua, ListsAsScriptsSeeThem)
{
    // An empty string from runLua means that every assert held. Position 0 is the "All" list and
    // the manager's own lists start at 1. Id 262 is stored as 6, so the list reads 3, 6, 3, and
    // deleting 3 leaves 6, 3. Two lists plus "All" make three, with 24 - 2 = 22 still free;
    // deleting list 1 moves the second list into its place.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local N = native
        local clubs = N.CClubManager(200)
        local manager = N.CClubListManager()
        for _, id in ipairs({6, 1, 3}) do clubs:addClub(N.CClub(id)) end
        local all = manager:get(clubs, 0)
        assert(all.count == 3 and all[1] == 1 and all[3] == 6 and all[4] == nil, "All refilled")
        local list = manager:addNew()
        list.name = "Picked"
        list:add(3) list:add(256 + 6) list:add(3)
        assert(list:getId(2) == 6, "ids are cut to their low byte")
        local seen = {}
        for position, id in list:iterIds() do seen[#seen + 1] = position .. "=" .. id end
        assert(table.concat(seen, ",") == "1=3,2=6,3=3", table.concat(seen, ","))
        list:delete(3)
        assert(list.count == 2 and list[1] == 6 and list:contains(3), "first occurrence only")
        local copy = list:clone()
        copy:clear()
        assert(list.count == 2 and copy.name == "Picked", "a clone is its own list")
        manager:addNew():add(1)
        assert(#manager:getList(clubs, true, true) == 3)
        local playable = manager:getList(clubs, false, false)
        assert(#playable == 0, "no club has a lineup")
        assert(manager.count == 2 and manager.canCreateCount == 22)
        manager:getCareerList(N.CareerClubLists.IPLClubs):add(9)
        assert(N.CareerClubLists.Count == 13)
        assert(manager:getIsClubIdOnCareerList(9))
        manager:delete(1)
        assert(manager:get(clubs, 1).count == 1 and manager:get(clubs, 1)[1] == 1)
        assert(N.CClubList.NAME_MAX_LENGTH == 24)
    )lua"),
              "");
}

TEST_F(ClubListManagerLua, OutOfRangeUseIsALuaError)
{
    struct Case {
        const char* code;
        const char* message;
    };
    // Getting accepts 0 for the "All" list, while deleting starts at 1, so an empty manager
    // reports the ranges 0 to 0 and 1 to 0. The last case needs 150 + 150 = 300 places and only
    // 200 exist.
    const Case cases[] = {
        {"manager:get(clubs, 1)", "list 1 is not 0 to 0"},
        {"manager:delete(0)", "list 0 is not 1 to 0"},
        {"local l = manager:addNew() l:getId(1)", "position 1 is not 1 to 0"},
        {"local l = manager:addNew() for i = 1, 201 do l:add(i) end", "already holds 200 ids"},
        {"for i = 1, 25 do manager:addNew() end", "already holds 24 lists"},
        {"local l = manager:addNew() for i = 1, 150 do l:add(i) end l:append(l)", "do not fit"},
    };
    for (const Case& c : cases) {
        // Every case runs with managers of its own, so lists made by one do not shift the ranges
        // reported by the next.
        const std::string error = tvtest::runLua(
            L, std::string("local N = native local clubs = N.CClubManager(200) local manager = N.CClubListManager() ") +
                   c.code);
        // Only part of the message is compared, so text that Lua puts around it does not matter.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
    }
}

} // namespace
