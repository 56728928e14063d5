// Saved sharing searches: defaults, script properties, the keyed record;
// the sharing information's script form.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/online/CSharingSearchCriteria.h"
#include "game/online/sharing/CSharingInformation.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {

// Each field has its own value for "no filter": text is empty, numbers use -1, 0 or 0xFFFF, and
// the yes/no flags use 255. The list request in the player tests leans on this, since untouched
// criteria there send start, limit and sort but no filter.
TEST(SharingMetadata, CriteriaDefaultsMeanAny)
{
    const CSharingSearchCriteria c;
    EXPECT_STREQ(c.searchName, "");
    EXPECT_EQ(c.userId, -1);
    EXPECT_EQ(c.playerCountry, 0);
    EXPECT_EQ(c.playerAge, 0);
    // A yes/no filter needs a third value because 0 is a real choice: the player tests send it as
    // umpire=0.
    EXPECT_EQ(c.playerCanBeUsedAsUmpire, 255);
    EXPECT_EQ(c.playerOnDiscId, 0xFFFF);
    EXPECT_EQ(c.teamEra, CSharingSearchCriteria::NO_ERA);
    EXPECT_EQ(c.teamOnDiscId, 0xFFFF);
    EXPECT_EQ(c.hoursPriorToNow, 0);
    EXPECT_EQ(c.sortBy, SHARING_RATING);
    EXPECT_STREQ(sharingSortKey(c.sortBy), "rating");
    EXPECT_EQ(c.censorRan, 255);
    EXPECT_EQ(c.censorSuccessful, 255);
    EXPECT_STREQ(sharingSortKey(SHARING_DATE), "date");
    EXPECT_STREQ(sharingSortKey(SHARING_NAME), "name");
    // A number that is no sort order gives a null key instead of a fallback, so callers must check
    // before using it as text.
    EXPECT_EQ(sharingSortKey(3), nullptr);
    EXPECT_EQ(sharingSortKey(-1), nullptr);
}

TEST(SharingMetadata, CriteriaPropertiesFromScripts)
{
    tvtest::LuaState L(luaRegisterCSharingSearchCriteria, luaRegisterSharingSortBy, luaRegisterCSharingInformation);
    // Thirty characters are assigned to teamNameContains and 23 come back, so overlong text is cut
    // without an error; the empty string from runLua shows that nothing was raised.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local C = native.CSharingSearchCriteria
        local c = C()
        c.teamNameContains = string.rep("t", 30)
        c.searchName = "mine"
        c.teamEra = C.NO_ERA
        c.sortBy = native.SharingSortBy.SHARING_NAME
        c.playerAge = 23
        team, name, era, age = c.teamNameContains, c.searchName, c.teamEra, c.playerAge
        sortByName = c.sortBy == native.SharingSortBy.SHARING_NAME
        defaultRating = C().sortBy == native.SharingSortBy.SHARING_RATING
        maxName = C.SEARCH_NAME_MAX_LENGTH

        local a = native.CSharingInformation()
        a.sharingId, a.currentAuthor, a.originalAuthor, a.sequenceNumber = 9, 8, 7, 6
        local b = native.CSharingInformation()
        b:set(a)
        copied = b.sharingId == 9 and b.currentAuthor == 8 and b.originalAuthor == 7 and b.sequenceNumber == 6
        notShared = native.CSharingInformation.ITEM_NOT_ON_SHARING_SERVER
    )lua"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "team"), std::string(23, 't'));
    EXPECT_EQ(tvtest::globalText(L, "name"), "mine");
    EXPECT_EQ(tvtest::globalNumber(L, "era"), -1);
    EXPECT_TRUE(tvtest::globalBoolean(L, "sortByName"));
    EXPECT_TRUE(tvtest::globalBoolean(L, "defaultRating"));
    EXPECT_EQ(tvtest::globalNumber(L, "age"), 23);
    EXPECT_EQ(tvtest::globalNumber(L, "maxName"), 24);
    EXPECT_TRUE(tvtest::globalBoolean(L, "copied"));
    EXPECT_EQ(tvtest::globalNumber(L, "notShared"), -1);
}

TEST(SharingMetadata, CriteriaKeyedRecordRoundTripsAndKeepsAbsentFields)
{
    paKeyedBlob schema;
    CSharingSearchCriteria::addKeyedLayout(&schema);
    EXPECT_EQ(schema.getDataSize(), 103u); // the fields without the padding between them
    CSharingSearchCriteria out;
    strcpy(out.playerNameContains, "Smith");
    // Four different bytes, so an id that was swapped or shortened on the way would not compare
    // equal.
    out.userId = 0x01020304;
    out.playerOnDiscId = 0xBEEF;
    out.sortBy = SHARING_DATE;
    out.censorSuccessful = 1;
    CDataBuffer buffer(int32_t(schema.getDataSize()));
    out.writeKeyed(schema, &buffer, 0);
    CSharingSearchCriteria in;
    ASSERT_TRUE(in.readKeyed(schema, &buffer, 0));
    // Comparing whole objects also covers the fields left at their defaults, which have to survive
    // the trip like the changed ones.
    EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);

    // A record with only two of the fields leaves the rest as they were.
    paKeyedBlob partial;
    partial.addField("userId", 4);
    partial.addField("searchName", 25);
    CDataBuffer small(int32_t(partial.getDataSize()));
    partial.writeField(&small, 0, "userId", &out.userId, 4);
    // Six bytes are "saved" with its terminator; the field itself is 25 bytes wide.
    partial.writeField(&small, 0, "searchName", "saved", 6);
    CSharingSearchCriteria mixed;
    // Set away from its default, so the check below can tell a field left alone from one that the
    // read has reset.
    mixed.teamEra = 3;
    ASSERT_TRUE(mixed.readKeyed(partial, &small, 0));
    EXPECT_EQ(mixed.userId, 0x01020304);
    EXPECT_STREQ(mixed.searchName, "saved");
    EXPECT_EQ(mixed.teamEra, 3);
    EXPECT_EQ(mixed.sortBy, SHARING_RATING);

    // Bytes outside the buffer fail the read.
    CDataBuffer cut(10);
    CSharingSearchCriteria refused;
    // The schema describes 103 bytes and this buffer was made for 10, so the read must report
    // failure instead of running past the end.
    EXPECT_FALSE(refused.readKeyed(schema, &cut, 0));
}

} // namespace
