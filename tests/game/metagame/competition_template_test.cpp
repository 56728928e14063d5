// Competition templates: round counts by kind, the saved record with its
// defaults for missing fields, and the scripts' view.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/competitions/CCompetitionTemplate.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/metagame/competition_results.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Sets only the five fields that the round count cases vary; everything else keeps the
// constructor's defaults. Arguments are narrowed to one byte, so they must stay within 0 to 255.
CCompetitionTemplate templateOf(uint8_t kind, int clubs, int rounds, bool finals, int finalsTeams)
{
    CCompetitionTemplate t;
    t.compType = kind;
    t.numClubs = uint8_t(clubs);
    t.rounds = uint8_t(rounds);
    t.hasFinals = finals;
    t.finalsTeams = uint8_t(finalsTeams);
    return t;
}

TEST(CompetitionTemplate, RoundCounts)
{
    struct Case {
        uint8_t kind;
        int clubs, rounds;
        bool finals;
        int finalsTeams, expected;
    };
    // In a league each pass takes one round fewer than the clubs, or as many as the clubs when
    // their number is odd and one sits out: 6 clubs twice give 5 * 2 = 10, and 5 clubs twice give
    // 5 * 2 = 10. Finals of 4 add 2 and finals of 16 add 4, so 16 clubs twice give 30 + 4 = 34. A
    // knockout of 16 halves down in 4 rounds, while 6 is no power of two and gives -1. A series
    // ignores the finals flag.
    const Case cases[] = {
        {CompLeague, 5, 2, false, 2, 10},  {CompLeague, 6, 2, false, 2, 10}, {CompLeague, 6, 2, true, 4, 12},
        {CompLeague, 4, 1, true, 3, 2},    // finals of 3 add -1
        {CompLeague, 16, 2, true, 16, 34}, {CompKnockout, 6, 1, false, 2, -1}, {CompKnockout, 16, 1, false, 2, 4},
        {CompSeries, 2, 5, true, 2, 5},    {CompTournamentT20, 8, 1, false, 2, -1}, {CompTournamentODI, 8, 1, false, 2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(templateOf(c.kind, c.clubs, c.rounds, c.finals, c.finalsTeams).getRoundCount(), c.expected)
            << int(c.kind) << " " << c.clubs;
    const CCompetitionTemplate fresh;
    EXPECT_EQ(fresh.compType, CompSeries);
    EXPECT_EQ(fresh.getRoundCount(), 1);
}

std::vector<uint8_t> saveTemplate(const CCompetitionTemplate& t, paKeyedBlob* blob)
{
    // Fills the caller's blob with the layout so that it can look up field sizes and offsets; the
    // bytes themselves come from the helper below.
    CCompetitionTemplate::addKeyedLayout(blob);
    return tvtest::saveKeyedRecord(t);
}

bool loadTemplate(std::vector<uint8_t>& bytes, CCompetitionTemplate* t)
{
    return tvtest::loadKeyedRecord(bytes, t);
}

// A template with values a test can recognise: the 16, 3 and 8 ladder points, for example, differ
// from the 2, 0 and 1 that missing fields read as.
CCompetitionTemplate richTemplate()
{
    CCompetitionTemplate t = templateOf(CompLeague, 6, 2, true, 4);
    strcpy(t.icon, "ic01");
    strcpy(t.trophy, "tr02");
    strcpy(t.name, "County Championship");
    t.ladderPointsForWin = 16;
    t.ladderPointsForBye = 3;
    t.ladderPointsForDraw = 8;
    t.ladderPointsForFirstInningsLeadInDrawOrLoss = 4;
    t.netRunRateEnabled = true;
    t.matchType.setName("Four Day");
    t.matchType.setInningsPerSide(2);
    for (int i = 0; i < 5; ++i) {
        // The bands run 200 to 249, 250 to 299 and so on, worth 1 to 5 points. The last starts at
        // 400 and ends at 65535, the largest value the field holds, so it has no real upper end.
        t.battingBonusPoints[i] = {uint16_t(200 + 50 * i), uint16_t(i == 4 ? 65535 : 249 + 50 * i), uint8_t(i + 1)};
        // Bands of two: 3 to 4, 5 to 6, up to 11 to 12, worth one point each.
        t.bowlingBonusPoints[i] = {uint16_t(3 + 2 * i), uint16_t(4 + 2 * i), uint8_t(1)};
    }
    return t;
}

TEST(CompetitionTemplate, SavedRecordKeepsEveryField)
{
    const CCompetitionTemplate saved = richTemplate();
    paKeyedBlob blob;
    std::vector<uint8_t> bytes = saveTemplate(saved, &blob);
    // Starts from the defaults, so a value that was not read back shows up as a difference from
    // the saved one.
    CCompetitionTemplate read;
    ASSERT_TRUE(loadTemplate(bytes, &read));
    // A plain record: every byte but padding is a field.
    EXPECT_STREQ(read.icon, "ic01");
    EXPECT_STREQ(read.trophy, "tr02");
    EXPECT_STREQ(read.name, "County Championship");
    EXPECT_EQ(read.compType, CompLeague);
    EXPECT_EQ(read.numClubs, 6);
    EXPECT_EQ(read.rounds, 2);
    EXPECT_TRUE(read.hasFinals);
    EXPECT_EQ(read.finalsTeams, 4);
    EXPECT_EQ(read.ladderPointsForWin, 16);
    EXPECT_EQ(read.ladderPointsForBye, 3);
    EXPECT_EQ(read.ladderPointsForDraw, 8);
    EXPECT_EQ(read.ladderPointsForFirstInningsLeadInDrawOrLoss, 4);
    EXPECT_TRUE(read.netRunRateEnabled);
    EXPECT_TRUE(read.matchType.nameEquals(saved.matchType));
    EXPECT_EQ(read.matchType.inningsPerSide, 2);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(read.battingBonusPoints[i].minRequired, saved.battingBonusPoints[i].minRequired);
        EXPECT_EQ(read.battingBonusPoints[i].maxRequired, saved.battingBonusPoints[i].maxRequired);
        EXPECT_EQ(read.battingBonusPoints[i].points, saved.battingBonusPoints[i].points);
        EXPECT_EQ(read.bowlingBonusPoints[i].minRequired, saved.bowlingBonusPoints[i].minRequired);
    }
    // The match type's fields are named behind "tmpl".
    EXPECT_NE(blob.findField("tmplname"), nullptr);
    // Twenty-five characters and the closing zero.
    EXPECT_EQ(blob.findField("name")->size, 26u);
}

// A record holding only the named one-byte fields (and nothing of the rest).
std::vector<uint8_t> recordOf(const std::vector<std::pair<const char*, uint8_t>>& fields)
{
    paKeyedBlob blob;
    for (const auto& field : fields)
        blob.addField(field.first, 1);
    CDataBuffer buffer(blob.headerSize() + int32_t(blob.getDataSize()));
    const int32_t base = blob.writeHeader(&buffer, 0);
    for (const auto& field : fields)
        blob.writeField(&buffer, base, field.first, &field.second, 1);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

TEST(CompetitionTemplate, MissingFieldsTakeTheReadersDefaults)
{
    std::vector<uint8_t> bytes = recordOf({{"numClubs", 8}});
    // Starts from a filled template, not a fresh one, so that fields reset by the reader can be
    // told apart from fields it leaves alone.
    CCompetitionTemplate read = richTemplate();
    ASSERT_TRUE(loadTemplate(bytes, &read));
    EXPECT_EQ(read.numClubs, 8);
    EXPECT_EQ(read.ladderPointsForWin, 2);
    EXPECT_EQ(read.ladderPointsForDraw, 1);
    EXPECT_EQ(read.ladderPointsForBye, 0);
    EXPECT_EQ(read.compType, 0);
    // The reader's defaults are not the constructor's: a fresh template has 1 round and finals of
    // 2 teams, while a record without these fields reads 0 rounds and no finals.
    EXPECT_EQ(read.rounds, 0);
    EXPECT_FALSE(read.hasFinals);
    EXPECT_EQ(read.finalsTeams, 0);
    EXPECT_FALSE(read.netRunRateEnabled);
    // Missing texts and bonus arrays keep what the record held.
    EXPECT_STREQ(read.name, "County Championship");
    // The fifth band of the filled template is worth 5 points, so the value shows that the array
    // was not touched.
    EXPECT_EQ(read.battingBonusPoints[4].points, 5);
}

TEST(CompetitionTemplate, BonusCountsBeyondOrBelowFive)
{
    CCompetitionTemplate saved = richTemplate();
    struct Case {
        uint16_t storedCount;
        int readEntries;
    };
    // The array has five entries: a stored 7 must stop at 5, a stored 2 reads only the first two,
    // and 0 reads none.
    for (const Case c : {Case{7, 5}, Case{2, 2}, Case{0, 0}}) {
        paKeyedBlob blob;
        // Saved anew for each case, so a count rewritten in one pass does not carry into the next.
        std::vector<uint8_t> bytes = saveTemplate(saved, &blob);
        // Rewrite the stored count, big-endian.
        const int32_t base = blob.headerSize();
        const paKeyedBlobField* count = blob.findField("battingBonusPointsCount");
        // The field's offset counts from behind the header, hence the base. A count of 7 is stored
        // as the bytes 0 and 7.
        bytes[size_t(base) + count->offset] = uint8_t(c.storedCount >> 8);
        bytes[size_t(base) + count->offset + 1] = uint8_t(c.storedCount);
        CCompetitionTemplate read;
        // No saved band is worth 99 points, so an entry that still has 99 after loading was not
        // read.
        for (BonusPointInfo& band : read.battingBonusPoints)
            band = {1, 2, 99};
        ASSERT_TRUE(loadTemplate(bytes, &read)) << c.storedCount;
        // With a stored 2, entries 0 and 1 must have the saved 1 and 2 points, and entries 2 to 4
        // must still have 99.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(read.battingBonusPoints[i].points, i < c.readEntries ? saved.battingBonusPoints[i].points : 99)
                << c.storedCount << " " << i;
    }
}

TEST(CompetitionTemplate, Lua)
{
    // Both classes are registered because the script also works on the match type inside the
    // template.
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CMatchTypeRegistration);
        luaRunClassRegistration(scope, g_CCompetitionTemplateRegistration);
    });
    // Assigning 256 + 6 = 262 clubs keeps the low byte, 6, and two passes of 5 rounds give 10.
    // Band 5 is the last of the five, counted from 1, and a second get sees what was written
    // through the first, so scripts work on the template's own band. The two templates compare
    // equal while one has 2 clubs and the other 6, since only their names were made the same; set
    // then copies the club count and the bands as well.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local CCompetitionTemplate, CompetitionType = native.CCompetitionTemplate, native.CompetitionType
        local t = CCompetitionTemplate()
        assert(t.compType == CompetitionType.CompSeries and t.numClubs == 2 and t.rounds == 1)
        assert(t.hasFinals and t.finalsTeams == 2 and t.ladderPointsForWin == 2 and t.ladderPointsForDraw == 1)
        assert(CompetitionType.Count == 5)
        assert(CCompetitionTemplate.NAME_MAX_LENGTH == 25 and CCompetitionTemplate.MAX_BONUS_POINT_TYPES == 5)
        t.compType = CompetitionType.CompLeague
        t.numClubs = 5
        t.rounds = 2
        t.hasFinals = false
        assert(t:getRoundCount() == 10)
        t.numClubs = 256 + 6 -- the low byte is kept
        assert(t.numClubs == 6 and t:getRoundCount() == 10)
        t.name = "A name far longer than the twenty-five characters"
        assert(#t.name <= 25)
        local band = t:battingBonusPoints_get(5)
        band.minRequired = 300
        band.maxRequired = 65535
        band.points = 2
        assert(t:battingBonusPoints_get(5).minRequired == 300)
        local ok, err = pcall(function() return t:bowlingBonusPoints_get(6) end)
        assert(not ok and err:find("1 to 5"), err)
        local m = t.matchType
        m.inningsPerSide = 2
        assert(t.matchType.inningsPerSide == 2, "the template's own match type")
        local u = CCompetitionTemplate()
        u.name = t.name
        assert(u == t, "equal names")
        u:set(t)
        assert(u.numClubs == 6 and u:battingBonusPoints_get(5).points == 2)
    )lua"),
              "");
}

} // namespace
