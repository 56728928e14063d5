// The match type list: name lookup by exact bytes, the capacity of 100,
// the default-data record with its count against what fits, the older
// profile form, and the scripts' view of it.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/format/CMatchTypeManager.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

CMatchType named(const char* name, uint8_t overs = 20)
{
    CMatchType type;
    type.setName(name);
    type.setOversPerDay(overs);
    return type;
}

std::vector<uint8_t> savedFile(CMatchTypeManager& manager)
{
    blobtest::MemoryFileSystem files;
    files.writable = true;
    EXPECT_TRUE(manager.saveDefaults(&files));
    return files.files.at("intermediate/common/defaultdata/matchtypes");
}

std::unique_ptr<CMatchTypeManager> loadedFrom(const std::vector<uint8_t>& file)
{
    blobtest::MemoryFileSystem files;
    files.files["defaultdata/matchtypes"] = file;
    auto manager = std::make_unique<CMatchTypeManager>();
    manager->add(named("left over"));
    EXPECT_TRUE(manager->loadDefaults(&files));
    return manager;
}

TEST(MatchTypeManager, NamesAreFoundByTheirExactBytes)
{
    CMatchTypeManager manager;
    for (const char* name : {"Test", "T20", "ODI", "Quick", "ODI"})
        manager.add(named(name));
    EXPECT_EQ(manager.indexOf("ODI"), 2) << "the first of two";
    EXPECT_EQ(manager.indexOf("odi"), -1) << "letter case counts";
    EXPECT_EQ(manager.indexOf("OD"), -1);
    EXPECT_EQ(manager.indexOf("Twelve Over Bash And More"), -1);
    manager.remove(2);
    EXPECT_EQ(manager.indexOf("ODI"), 3) << "later ones moved down";
}

TEST(MatchTypeManager, TheListHoldsAHundred)
{
    CMatchTypeManager manager;
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(manager.add(named("x")), i);
    EXPECT_EQ(manager.add(named("last")), 99);
    EXPECT_EQ(manager.canCreateCount(), 0);
    EXPECT_EQ(manager.add(named("more")), -1);
    EXPECT_EQ(manager.getCount(), 100);
}

TEST(MatchTypeManager, SavedDefaultsAreShippedAndReadBack)
{
    CMatchTypeManager manager;
    CMatchType mine = named("Mine", 35);
    mine.isConsideredToBeUserCreatedContent = 1;
    mine.nameValidForOnline = 0;
    manager.add(mine);
    manager.add(named("Other", 12));
    auto back = loadedFrom(savedFile(manager));
    ASSERT_EQ(back->getCount(), 2) << "loading replaced the list";
    EXPECT_STREQ(back->get(0)->name, "Mine");
    EXPECT_EQ(back->get(0)->getOversPerDay(), 35);
    EXPECT_EQ(back->get(0)->nameValidForOnline, 1);
    EXPECT_EQ(back->get(0)->isConsideredToBeUserCreatedContent, 0);
    EXPECT_EQ(back->get(1)->getOversPerDay(), 12);
}

TEST(MatchTypeManager, ACountAboveTheRoomLoadsAHundred)
{
    CMatchTypeManager manager;
    for (int i = 0; i < 100; ++i)
        manager.add(named(std::to_string(i).c_str()));
    std::vector<uint8_t> file = savedFile(manager);
    paKeyedBlob layout;
    CMatchTypeManager::addKeyedLayout(&layout);
    const size_t at = size_t(layout.headerSize()) + layout.findField("matchTypesCount")->offset;
    file[at] = 0;
    file[at + 1] = 120;
    auto back = loadedFrom(file);
    ASSERT_EQ(back->getCount(), 100);
    EXPECT_STREQ(back->get(99)->name, "99");
}

TEST(MatchTypeManager, OlderProfilesAppendTheirEntries)
{
    paKeyedBlob layout;
    CMatchType::declareSaveFields(&layout, "");
    const int32_t stride = int32_t(layout.getDataSize());
    CDataBuffer buffer(layout.headerSize() + 1 + 2 * stride);
    const int32_t header = layout.writeHeader(&buffer, 0);
    buffer.data[header] = 2;
    named("Old one", 40).writeSaveData(layout, &buffer, header + 1, "");
    named("Old two", 50).writeSaveData(layout, &buffer, header + 1 + stride, "");

    CMatchTypeManager manager;
    manager.add(named("Kept"));
    ASSERT_TRUE(manager.readOlderKeyed(&buffer, 0, uint32_t(buffer.size)));
    ASSERT_EQ(manager.getCount(), 3);
    EXPECT_STREQ(manager.get(0)->name, "Kept");
    EXPECT_EQ(manager.get(2)->getOversPerDay(), 50);
    // A count claiming more entries than the field holds reads none.
    buffer.data[header] = 3;
    EXPECT_FALSE(manager.readOlderKeyed(&buffer, 0, uint32_t(buffer.size)));
    EXPECT_EQ(manager.getCount(), 3);
}

class MatchTypeManagerLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CEngineServicesRegistration);
        luaRunClassRegistration(scope, g_CMatchTypeManagerRegistration);
    }
};

TEST_F(MatchTypeManagerLua, PositionsFromOneAndNamesToNil)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local N = native
        local manager = N.CMatchTypeManager()
        for i, name in ipairs({"Test", "T20", "ODI", "Quick", "ODI"}) do
            local t = N.CMatchType()
            t.name = name
            assert(manager:add(t) == i)
        end
        assert(manager:getIndexOf("ODI") == 3)
        assert(manager:getByName("ODI").name == "ODI")
        assert(manager:getByName("odi") == nil and manager:getIndexOf("odi") == nil)
        manager:get(1).name = "Five day"
        assert(manager:getIndexOf("Five day") == 1, "get answers the stored match type")
        manager:delete(3)
        assert(manager:getIndexOf("ODI") == 4 and manager.count == 4 and manager.canCreateCount == 96)
    )lua"),
              "");
}

TEST_F(MatchTypeManagerLua, OutOfRangeUseIsALuaError)
{
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"manager:get(1)", "position 1 is not 1 to 0"},
        {"manager:delete(0)", "position 0 is not 1 to 0"},
        {"for i = 1, 101 do manager:add(N.CMatchType()) end", "already holds 100"},
    };
    for (const auto& c : cases) {
        const std::string error =
            tvtest::runLua(L, std::string("N = native manager = N.CMatchTypeManager() ") + c.code);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
    }
}

} // namespace
