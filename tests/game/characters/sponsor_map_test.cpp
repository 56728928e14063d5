// Sponsor maps: reading, texture paths, the random sponsor and the
// reader's errors.
#include "tests/game/characters/appearance_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace tvtest;

// Both appends go into one map. Entries land by guid, not by place: "tea" is listed second but is
// data index 0. The UI order keeps the listing, hence {1, 0}, and data index 0 is found at UI
// place 1.
TEST_F(SponsorMap, ReadsAndExpands)
{
    paCricketCharacterSponsorMap map;
    ASSERT_EQ(appendSponsors(map, R"({basePath = "sponsors", item_setup = {{guid = 1, name = "bank"},
        {guid = 0, name = "tea"}}})"),
              "");
    ASSERT_EQ(appendSponsors(map, R"({baseIndex = 3, items = {"car"}})"), "");
    EXPECT_EQ(map.count, 4);
    EXPECT_EQ(std::vector<int32_t>(map.uiOrder.begin(), map.uiOrder.end()), (std::vector<int32_t>{1, 0, 255, 255}))
        << "\"items\" leave the UI order alone";
    EXPECT_EQ(map.getUiIndexFromDataIndex(0), 1);
    EXPECT_STREQ(map.getName(3), "car");
    struct Case {
        int32_t index;
        const char* suffix;
        const char* path;
    };
    // Index 2 lies in the gap between guid 1 and baseIndex 3. It is below the count of 4, so it
    // still gives a path, with an empty name; 4 and -1 lie outside and give an empty string. A
    // null suffix and "" both add nothing.
    const Case cases[] = {
        {0, "_n", "sponsors/tea_n.texture"},
        {0, nullptr, "sponsors/tea.texture"},
        {1, "", "sponsors/bank.texture"},
        {2, nullptr, "sponsors/.texture"},
        {4, nullptr, ""},
        {-1, "_n", ""},
    };
    for (const Case& c : cases) {
        char path[paCricketCharacterSponsorMap::kPathSize];
        map.expand(c.index, c.suffix, path);
        EXPECT_STREQ(path, c.path) << c.index;
    }
    // A long name is cut to the bounded path.
    ASSERT_EQ(appendSponsors(map, R"({items = {string.rep("x", 400)}})"), "");
    char path[paCricketCharacterSponsorMap::kPathSize];
    map.expand(0, "_n", path);
    EXPECT_EQ(std::string(path).size(), paCricketCharacterSponsorMap::kPathSize - 1);
    // RecordingRandom hands out 3 and notes the bound asked for. The long name replaced entry 0,
    // so the count, and with it the bound, is still 4.
    RecordingRandom random{{3}, {}};
    EXPECT_EQ(map.randomIndex(random), 3);
    EXPECT_EQ(random.bounds, std::vector<int32_t>{4});
}

TEST_F(SponsorMap, MalformedTablesAreLuaErrors)
{
    struct Case {
        const char* table;
        const char* error;
    };
    const Case cases[] = {
        {R"({item_setup = {{guid = 255, name = "x"}}})", "from 0 to 254"},
        {R"({item_setup = {{guid = 1}}})", "entry 1 has no \"name\""},
        {R"({items = {1}})", "items entry 1 must be a string"},
        {R"({baseIndex = 254, items = {"a", "b"}})", "past the 255 a list holds"},
        {R"({items = (function() local t = {} for i = 1, 256 do t[i] = "x" end return t end)()})", "at most 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        paCricketCharacterSponsorMap map;
        // A good entry goes in first, so that the checks after the failed append can show that it
        // left the count and the name as they were.
        ASSERT_EQ(appendSponsors(map, R"({basePath = "s", items = {"kept"}})"), "");
        const std::string error = appendSponsors(map, c.table);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(map.count, 1);
        EXPECT_STREQ(map.getName(0), "kept");
    }
    paCricketCharacterSponsorMap map;
    EXPECT_NE(appendSponsors(map, R"({basePath = {}})").find("\"basePath\" must be a string"), std::string::npos);
}

} // namespace
