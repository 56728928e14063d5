// The career record: its calendar, the year's cycle (the competitions made
// from the named templates, knockout qualifiers, promotion and relegation,
// ageing), club copy-in, selection, contract offers and captaincy, and the
// save record (staged writes, clamped reads, defaults, title texts); then a
// whole career of nineteen years driven slot by slot.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "game/metagame/career/CCareer.h"
#include "game/metagame/career/paCareerTables.h"
#include "game/metagame/competitions/CCompetitionTemplateManager.h"
#include "game/rules/format/CMatchTypeManager.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/stepping_clock.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <set>
#include <vector>

namespace {

// The process-wide tuning tables with known thresholds for one test.
class CareerTables {
public:
    // The copy is taken in the initialiser list, before the body overwrites the shared tables, and
    // the destructor puts it back. A test declares this object first, so that its careers are
    // built and used with these numbers.
    CareerTables() : m_saved(paCareerTables::shared())
    {
        paCareerTables& t = paCareerTables::shared();
        // Starts from defaults, so tables not set below do not carry over values from a test that
        // ran earlier.
        t = paCareerTables();
        for (int32_t l = 0; l < paCareerTables::kLevels; ++l) {
            t.svrSelectionThreshold[l] = 50.0f;
            t.svrCaptaincyThreshold[l] = 80.0f;
            t.baseContractValue[l] = 10000;
            // Gives 500, 1000, 1500 and 2000 for levels 0 to 3, so that a bonus tells which level
            // it was paid for.
            t.captaincyBonus[l] = 500u * uint32_t(l + 1);
        }
    }
    ~CareerTables() { paCareerTables::shared() = m_saved; }

private:
    paCareerTables m_saved;
};

struct CareerSeed {
    int32_t next = 1;
    // Stands in for the career's source of seeds and counts upwards, so a run with the same first
    // number repeats exactly. It is static and takes the object as a void pointer to fit a plain
    // callback, so the object must stay alive while the career draws.
    static int32_t draw(void* self) { return static_cast<CareerSeed*>(self)->next++; }
};

// Club ids in list order.
void setList(CCareer& career, int32_t which, std::initializer_list<int> ids)
{
    CClubList& list = career.getClubList(which);
    // Replaces the list instead of adding to it. The ids are narrowed to a byte, which the club
    // ids of 0 to 39 fit.
    list.clear();
    for (int id : ids)
        list.add(uint8_t(id));
}

// A career with a player of 16, 40 clubs of 12 players each and every
// career list filled; short lists make the division and group lists as
// small as a draw can meet.
void fillCareer(CCareer& career, bool shortLists)
{
    // The career player is made before any other, and the check on pid below confirms that no club
    // player is given id 0, which is his. The asserts return from this function only, so the
    // calling test goes on after a failure.
    CPlayer* player = career.createCareerPlayer();
    ASSERT_NE(player, nullptr);
    memset(player->attributes.values, 50, sizeof player->attributes.values);
    player->identity.age = CCareer::PLAYER_START_AGE;
    // Picks the national side by position: entry 1 of the international list below is club 32.
    player->identity.nationality = 1;
    strcpy(player->identity.firstname, "Ada");
    strcpy(player->identity.surname, "Lane");
    for (int id = 0; id < 40; ++id) {
        CClub* club = career.getClubManager().addClub(id);
        ASSERT_NE(club, nullptr);
        snprintf(club->name, sizeof club->name, "Club %d", id);
        snprintf(club->icon, sizeof club->icon, "c%d", id);
        for (int k = 0; k < 12; ++k) {
            CPlayer p;
            // Every club gets its own skill level, 300 for club 0 up to 339 for club 39.
            p.skills.setAllToValue(uint16_t(300 + id));
            // Attributes below 50 load as 50: start them there so a
            // reloaded career matches byte for byte.
            memset(p.attributes.values, 50, sizeof p.attributes.values);
            const int32_t pid = career.getPlayerManager().addPlayer(p);
            ASSERT_GE(pid, 1);
            club->addPlayer(pid);
        }
    }
    // Clubs 0 to 3 are in both Australian lists, so a base club such as 2 serves in all the
    // Australian competitions. Clubs 35 to 39 are in no list, and the tests use 35 as an English
    // base without a club.
    setList(career, AustralianDomesticClubs, {0, 1, 2, 3, 4, 5});
    setList(career, BigBashClubs, {0, 1, 2, 3, 6, 7, 8, 9});
    if (shortLists) {
        // Only clubs 10 to 13 are used here, and some groups have a single club, so a draw of
        // qualifiers may find fewer clubs than it would like.
        setList(career, EnglishCountyDivOneClubs, {10, 11});
        setList(career, EnglishCountyDivTwoClubs, {12, 13});
        setList(career, EnglishOneDayGroupAClubs, {10});
        setList(career, EnglishOneDayGroupBClubs, {11, 12});
        setList(career, EnglishOneDayGroupCClubs, {13});
        setList(career, EnglishT20MidlandsWalesWestClubs, {10, 11});
        setList(career, EnglishT20NorthClubs, {12});
        setList(career, EnglishT20SouthClubs, {13});
    } else {
        // The last club of each division matters: 14 and 18 are the ones that the promotion test
        // expects to stay.
        setList(career, EnglishCountyDivOneClubs, {10, 11, 12, 13, 14});
        setList(career, EnglishCountyDivTwoClubs, {15, 16, 17, 18});
        setList(career, EnglishOneDayGroupAClubs, {10, 11, 12});
        setList(career, EnglishOneDayGroupBClubs, {13, 14, 15});
        setList(career, EnglishOneDayGroupCClubs, {16, 17, 18});
        setList(career, EnglishT20MidlandsWalesWestClubs, {10, 11, 12, 19});
        setList(career, EnglishT20NorthClubs, {13, 14, 15, 20});
        setList(career, EnglishT20SouthClubs, {16, 17, 18, 21});
    }
    setList(career, IPLClubs, {22, 23, 24, 25, 26, 27, 28, 29, 30});
    setList(career, InternationalClubs, {31, 32, 33, 34});
}

// The nine named templates as leagues and knockouts of their sizes, and
// a "PRO 40" match type.
struct CareerDefaults {
    CCompetitionTemplateManager templates;
    CMatchTypeManager types;
    CareerDefaults()
    {
        // Sizes by competition index. The knockouts at 5 and 7 have 4 and 8 places, which is what
        // the qualifier test adds up to: 1 + 3 and 3 + 5.
        const int clubs[9] = {6, 6, 8, 9, 7, 4, 6, 8, 9};
        for (int i = 0; i < 9; ++i) {
            CCompetitionTemplate* t = templates.addNew();
            // The names come from the career itself, because beginYear looks its templates up by
            // them.
            snprintf(t->name, sizeof t->name, "%s", CCareer::templateNameOf(i));
            t->compType = uint8_t(i == 5 || i == 7 ? CompKnockout : CompLeague);
            t->numClubs = uint8_t(clubs[i]);
            t->hasFinals = false;
        }
        CMatchType pro40;
        // beginYear gives this match type to the competitions at 4 and 5, and finds it by this
        // name.
        snprintf(pro40.name, sizeof pro40.name, "PRO 40");
        types.add(pro40);
    }
};

// The career player is on a roster only where the year names his club.
void expectOnRostersOnlyWhereAffiliated(CCareer& career, const char* when)
{
    // Values that stand for no club go into the set as well, but only ids 0 to 39 are looked up.
    // The check runs one way: a roster with the player must be named by the year, while a named
    // club without him is not reported.
    std::set<int> affiliated;
    for (int i = 0; i < CCareer::kCompetitionIndices; ++i)
        affiliated.insert(career.getAffiliation(i));
    for (int id = 0; id < 40; ++id) {
        const CClub* club = career.getClubManager().getClub(id);
        if (club && club->containsPlayer(CCareer::CAREER_PLAYER_ID))
            EXPECT_TRUE(affiliated.count(id)) << when << ": on club " << id << "'s roster";
    }
}

std::vector<uint8_t> saveBytes(CCareer& career, float budget)
{
    paKeyedBlob schema;
    career.declareSaveFields(schema);
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    // Zeroed so that bytes no field writes are equal in two saves, which lets the tests compare
    // whole buffers.
    memset(buffer.data, 0, size_t(buffer.size));
    const int32_t dataStart = schema.writeHeader(&buffer, 0);
    // Carries the position of the save from one call to the next. It must start at zero and must
    // not be touched until getSaveData returns true.
    int32_t progress[4] = {};
    // Each call writes for about the given budget and returns false while something remains. With
    // FLT_MAX the budget never ends a call. The limit turns a save that makes no progress into a
    // failure instead of a hang.
    for (int calls = 0; !career.getSaveData(&buffer, dataStart, &schema, budget, progress); ++calls)
        if (calls > 1000000) {
            ADD_FAILURE() << "the save never finished";
            break;
        }
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

bool loadBytes(CCareer& career, const std::vector<uint8_t>& bytes)
{
    // The bytes are copied into a buffer of exactly their size, so the loader sees the same bounds
    // as it would for a stored record.
    CDataBuffer buffer(int32_t(bytes.size()));
    memcpy(buffer.data, bytes.data(), bytes.size());
    return career.processSavedData(&buffer);
}

} // namespace

// ---------------------------------------------------------------- calendar

TEST(CareerCalendar, StartSlotsWrapAndCompletion)
{
    // Slot 101 opens the year of an Australian base and slot 20 that of an English one. An index
    // that has no start gives kNoSlot.
    EXPECT_EQ(CCareer::findYearStartSlot(0), 101);
    EXPECT_EQ(CCareer::findYearStartSlot(3), 20);
    EXPECT_EQ(CCareer::findYearStartSlot(42), CCareer::kNoSlot);
    EXPECT_EQ(CCareer::getCompetitionAtSlot(101, 6), 0);  // slot 107
    EXPECT_EQ(CCareer::getCompetitionAtSlot(20, 5), 3);   // slot 25
    // The position is start plus offset, modulo the 160 slots: 101 + 59 = 160 comes back to slot
    // 0, and 101 + 58 = 159 is the last slot before that.
    EXPECT_EQ(CCareer::getCompetitionAtSlot(101, 59), 8); // slot 160 wraps to 0
    EXPECT_EQ(CCareer::getCompetitionAtSlot(101, 58), 1); // slot 159
    int counts[10] = {};
    for (uint8_t index : CCareer::CAREER_CALENDAR)
        ++counts[index];
    // The ten counts add up to 160, one competition for each slot. Index 9, the international
    // matches, takes 52 of them.
    const int expected[10] = {16, 16, 9, 18, 14, 2, 10, 3, 20, 52};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(counts[i], expected[i]) << "index " << i;

    CareerTables tables;
    CCareer career;
    fillCareer(career, false);
    career.baseClubId = 2;
    CareerDefaults defaults;
    career.beginYear(defaults.templates, defaults.types);
    EXPECT_EQ(career.getYearStartSlot(), 101);
    // The year must stay open before each of the 160 steps and be complete only after the last.
    // The count runs from 0 whatever slot the year started in.
    for (int n = 0; n < 160; ++n) {
        EXPECT_FALSE(CCareer::isYearComplete(career.getNextMatchIndex()));
        career.advanceToNextRoundOfMatches();
    }
    EXPECT_TRUE(CCareer::isYearComplete(career.getNextMatchIndex()));
    // A further step changes nothing: the match index stops at 160, and there is no next
    // competition to report.
    career.advanceToNextRoundOfMatches();
    EXPECT_EQ(career.getNextMatchIndex(), 160);
    CCareer::NextCompetition next;
    EXPECT_FALSE(career.getNextCompetitionAndAffiliation(&next));
}

// ---------------------------------------------------------------- year

TEST(CareerYear, BeginYearAffiliatesTheBaseClubAndNamesTheCompetitions)
{
    CareerTables tables;
    CCareer career;
    fillCareer(career, false);
    career.baseClubId = 2; // Australian, and in the Big Bash list too
    CareerDefaults defaults;
    career.beginYear(defaults.templates, defaults.types);
    EXPECT_TRUE(career.hasAustralianBase());
    // Club 2 is entered for the first three competitions at once, because it is in their lists.
    // The others wait for a contract and stay undecided.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(career.getAffiliation(i), i <= 2 ? 2 : CCareer::AFFILIATION_UNDECIDED) << i;
    EXPECT_EQ(career.getAffiliation(9), 32); // nationality 1
    EXPECT_STREQ(career.getCompetition(8).getTemplate().name, "QVP_IPL");
    EXPECT_STREQ(career.getCompetition(4).getTemplate().matchType.name, "PRO 40");
    EXPECT_STREQ(career.getCompetition(5).getTemplate().matchType.name, "PRO 40");
    EXPECT_STRNE(career.getCompetition(3).getTemplate().matchType.name, "PRO 40");
    // Being affiliated also puts the player, id 0, on that club's roster, here the national side.
    EXPECT_TRUE(career.getClubManager().getClub(32)->containsPlayer(0));
    // The level picks the column of the tuning tables, so it decides thresholds, contract values
    // and bonuses. These are the levels for an Australian base.
    EXPECT_EQ(career.getCompetitionLevel(0), 0);
    EXPECT_EQ(career.getCompetitionLevel(3), 1);
    EXPECT_EQ(career.getCompetitionLevel(8), 2);
    EXPECT_EQ(career.getCompetitionLevel(9), 3);
}

TEST(CareerYear, KnockoutQuotaNeverGoesToTheThirdGroup)
{
    CareerTables tables;
    for (int knockout : {5, 7}) {
        // The three groups feeding each knockout, in order. The third is the one that must never
        // receive an extra place.
        const int groups[3] = {knockout == 5 ? EnglishOneDayGroupAClubs : EnglishT20MidlandsWalesWestClubs,
                               knockout == 5 ? EnglishOneDayGroupBClubs : EnglishT20NorthClubs,
                               knockout == 5 ? EnglishOneDayGroupCClubs : EnglishT20SouthClubs};
        // Each group sends this many clubs, and two extra places go to the first two groups: 1 + 1
        // + 1 + 1 for the small knockout, since there only one of the four is left over, and 8 in
        // all for the other.
        const int quota = knockout == 5 ? 1 : 3;
        bool sawFirst = false, sawSecond = false;
        // The extra place is drawn at random, so many seeds are tried, enough for both of the
        // first two groups to have won it at least once.
        for (int seed = 1; seed <= 24; ++seed) {
            CCareer career;
            CareerSeed seeds{seed};
            career.setSeedSource(&CareerSeed::draw, &seeds);
            fillCareer(career, false);
            career.baseClubId = 35; // in no list: an English base without a club
            CareerDefaults defaults;
            career.beginYear(defaults.templates, defaults.types);
            // The qualifiers are looked at once the year has reached the knockout, after the group
            // matches that come before it.
            while (career.getCurrentCompetitionIndex() != knockout)
                career.advanceToNextRoundOfMatches();
            const CCompetition& ko = career.getCompetition(knockout);
            int perGroup[3] = {};
            // A contains() result counts as 0 or 1. The groups have no club in common with the
            // full lists, so each club in the knockout is counted once.
            for (int k = 0; k < ko.getClubCount(); ++k)
                for (int g = 0; g < 3; ++g)
                    perGroup[g] += career.getClubList(groups[g]).contains(ko.getClubIdByIndex(k));
            EXPECT_EQ(perGroup[2], quota) << "knockout " << knockout << " seed " << seed;
            EXPECT_EQ(perGroup[0] + perGroup[1], quota + 2);
            sawFirst |= perGroup[0] == 2 && quota == 1;
            sawSecond |= perGroup[1] == 2 && quota == 1;
            // The player signed for no club, so none of the qualifiers is his.
            EXPECT_EQ(career.getAffiliation(knockout), CCareer::AFFILIATION_NOT_PLAYING);
        }
        if (knockout == 5)
            EXPECT_TRUE(sawFirst && sawSecond) << "both of the first two groups get the extra place";
    }
}

TEST(CareerYear, EndYearAgesSwapsDivisionsAndNeverDrawsTheLastClub)
{
    CareerTables tables;
    for (int seed = 1; seed <= 30; ++seed) {
        CCareer career;
        CareerSeed seeds{seed};
        career.setSeedSource(&CareerSeed::draw, &seeds);
        fillCareer(career, false);
        career.baseClubId = 2;
        // Close to the top of its byte: one year of ageing must end at 255 and not run over to a
        // small number.
        career.getPlayer()->visual.skinOptions.age = 252;
        CareerDefaults defaults;
        career.beginYear(defaults.templates, defaults.types);
        career.endYear();
        EXPECT_EQ(career.getPlayer()->identity.age, 17);
        EXPECT_EQ(career.getPlayer()->visual.skinOptions.age, 255);
        // The year's affiliations are kept as last year's before they are cleared for the next.
        EXPECT_EQ(career.getAffiliationFromLastYear(0), 2);
        // Division one keeps its last club 14, division two its last 18.
        EXPECT_TRUE(career.getClubList(EnglishCountyDivOneClubs).contains(14)) << seed;
        EXPECT_TRUE(career.getClubList(EnglishCountyDivTwoClubs).contains(18)) << seed;
        EXPECT_EQ(career.getClubList(EnglishCountyDivOneClubs).getCount(), 5);
        EXPECT_EQ(career.getClubList(EnglishCountyDivTwoClubs).getCount(), 4);
        // The player must leave every roster, including the national side, because the next
        // beginYear affiliates him afresh.
        for (int id = 0; id < 40; ++id)
            EXPECT_FALSE(career.getClubManager().getClub(id)->containsPlayer(0)) << id;
    }
    CCareer career;
    fillCareer(career, false);
    // A career starts at 16 and a year may still begin at 34, which allows 19 years. Years into
    // the career count from 1, so age 16 is the first.
    career.getPlayer()->identity.age = 34;
    EXPECT_TRUE(career.getAllowedToBeginAnotherYear());
    career.getPlayer()->identity.age = 35;
    EXPECT_FALSE(career.getAllowedToBeginAnotherYear());
    career.getPlayer()->identity.age = 16;
    EXPECT_EQ(career.getYearsIntoCareer(), 1);
}

TEST(CareerYear, CopyInFreesAPlaceOnAFullRosterAndScales)
{
    CareerTables tables;
    CPlayerManager master(200, 0);
    master.increaseMemoryFootprint(false);
    CClubManager masterClubs(10);
    CClub* full = masterClubs.addClub(3);
    // Fills every place, so a plain copy would leave no room for the career player.
    for (int k = 0; k < CClub::MAX_ROSTER_SIZE; ++k) {
        CPlayer p;
        p.skills.setAllToValue(100);
        full->addPlayer(master.addPlayer(p));
    }
    CClub* empty = masterClubs.addClub(4);
    CClub* stronger = masterClubs.addClub(5);
    for (int k = 0; k < 12; ++k) {
        CPlayer p;
        p.skills.setAllToValue(200);
        stronger->addPlayer(master.addPlayer(p));
    }
    CCareer career;
    ASSERT_NE(career.createCareerPlayer(), nullptr);
    // Copies club 3 and scales it to club 5. The skills average 100 against 200, so they are
    // doubled. The club's id in the career is new and starts at 0, whatever its id was in the
    // master list.
    const int32_t id = career.addClubAndPlayersFromMaster(masterClubs, master, 3, masterClubs, master, 5);
    ASSERT_EQ(id, 0);
    const CClub* copy = career.getClubManager().getClub(id);
    // One player of the full roster is left behind, which frees the place the career player will
    // need.
    EXPECT_EQ(copy->playerCount(), 29);
    std::set<int> ids;
    for (int k = 0; k < copy->playerCount(); ++k) {
        EXPECT_TRUE(career.getPlayerManager().isValid(copy->roster[k]));
        EXPECT_NE(copy->roster[k], 0) << "the career player's id is not reused";
        // A set drops duplicates, so 29 entries mean 29 different players.
        ids.insert(copy->roster[k]);
    }
    EXPECT_EQ(ids.size(), 29u);
    // An empty reference roster leaves the skills unscaled (no division by 0).
    const int32_t second = career.addClubAndPlayersFromMaster(masterClubs, master, 3, masterClubs, master,
                                                               empty->id);
    ASSERT_EQ(second, 1);
    const CPlayer* a = career.getPlayerManager().getPlayer(copy->roster[0]);
    const CPlayer* b = career.getPlayerManager().getPlayer(career.getClubManager().getClub(1)->roster[0]);
    EXPECT_EQ(a->skills.getSkillValue(0), 200) << "scaled to the stronger reference club";
    EXPECT_EQ(b->skills.getSkillValue(0), 100);
}

// ---------------------------------------------------------------- contracts

TEST(CareerContracts, AmountsRoundToTheNearestHundred)
{
    // The offer is base x rating / threshold, rounded to the nearest hundred with halves going up:
    // 91.49 of 100 gives 9149 and so 9100, while 91.5 gives 9150 and so 9200. A threshold of 0
    // cannot be divided by and pays the base in full.
    struct Case {
        float rating, threshold;
        uint32_t base, amount;
    } cases[] = {
        {45.0f, 50.0f, 10000, 9000}, {45.5f, 50.0f, 10000, 9100}, {91.49f, 100.0f, 10000, 9100},
        {91.5f, 100.0f, 10000, 9200}, {45.0f, 50.0f, 0, 0},        {45.0f, 0.0f, 10000, 10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCareer::contractAmount(c.rating, c.threshold, c.base), c.amount) << c.rating;
}

TEST(CareerContracts, OffersRepeatAndBoundClubsStandAlone)
{
    CareerTables tables;
    CCareer career;
    fillCareer(career, false);
    career.baseClubId = 35;
    // Above the threshold of 50 but below the captaincy mark of 80. The offer is then 10000 x 60 /
    // 50 = 12000.
    career.getSvr().at(0) = career.getSvr().at(1) = career.getSvr().at(2) = 60.0f;
    CareerDefaults defaults;
    career.beginYear(defaults.templates, defaults.types);
    while (career.getCurrentCompetitionIndex() != 3)
        career.advanceToNextRoundOfMatches();
    uint8_t first[3], again[3];
    int32_t n1 = 0, n2 = 0;
    EXPECT_EQ(career.getContractOffers(first, &n1), 12000u);
    // Asking again must not draw new clubs, or a screen that is opened twice would show other
    // offers.
    career.getContractOffers(again, &n2);
    ASSERT_EQ(n1, 3);
    ASSERT_EQ(n2, 3);
    EXPECT_EQ(0, memcmp(first, again, 3));
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[1], first[2]);
    EXPECT_NE(first[0], first[2]);
    // Accepting does two things: it names the club for this competition and adds the amount to the
    // earnings.
    career.acceptContractOfferFromClubId(first[0], 12000);
    EXPECT_EQ(career.getAffiliation(3), first[0]);
    EXPECT_EQ(career.getTotalEarnings(), 12000u);
    while (career.getCurrentCompetitionIndex() != 4)
        career.advanceToNextRoundOfMatches();
    uint8_t bound[3];
    int32_t n3 = 0;
    // Having signed with a county for the league, the player is bound to it in the one-day group,
    // so that club is the only offer.
    career.getContractOffers(bound, &n3);
    ASSERT_EQ(n3, 1);
    EXPECT_EQ(bound[0], first[0]);
}

TEST(CareerContracts, BelowThresholdStopsPlayingAndCaptaincyFollowsTheBase)
{
    CareerTables tables;
    CCareer career;
    fillCareer(career, false);
    career.baseClubId = 35; // English base
    CareerDefaults defaults;
    career.beginYear(defaults.templates, defaults.types);
    // Slot 20 is an international; 25 is the county league.
    while (career.getCurrentCompetitionIndex() != 3)
        career.advanceToNextRoundOfMatches();
    // Far below the threshold of 50, so the player is not selected and cannot be offered a
    // contract.
    career.getSvr().at(2) = 10.0f;
    CCareer::NextCompetition next;
    // The first call stores the decision as the affiliation; the second must read it back and give
    // the same answer.
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(career.getNextCompetitionAndAffiliation(&next));
        EXPECT_EQ(next.affiliation, CCareer::AFFILIATION_NOT_PLAYING);
        EXPECT_FALSE(next.canBeOfferedContract);
        EXPECT_EQ(career.getAffiliation(3), CCareer::AFFILIATION_NOT_PLAYING);
    }
    // An English base does not captain in index 0, but does in 8.
    career.getSvr().at(0) = career.getSvr().at(2) = 90.0f;
    for (int index : {0, 8}) {
        // A new career for each index, because the flag for having been captain would otherwise
        // carry over from the first round.
        CCareer other;
        fillCareer(other, false);
        other.baseClubId = 35;
        other.beginYear(defaults.templates, defaults.types);
        // Above the captaincy threshold of 80, so the rating alone would allow it in both
        // competitions and only the base can make the difference.
        other.getSvr().at(0) = other.getSvr().at(2) = 90.0f;
        while (other.getCurrentCompetitionIndex() != index)
            other.advanceToNextRoundOfMatches();
        // Set by hand in place of a contract, since a captain needs a club to play for.
        other.setAffiliation(index, 25);
        ASSERT_TRUE(other.getNextCompetitionAndAffiliation(&next));
        EXPECT_EQ(next.isCaptain, index == 8) << index;
        EXPECT_EQ(next.affiliation, 25);
        EXPECT_FALSE(other.getAlreadyBeenCaptain());
        // The table holds 500 x (level + 1): 1500 is the entry for level 2 and 1000 the one for
        // level 1. The call pays and sets the flag without asking whether the player is captain,
        // so the caller must check isCaptain first, as the soak does.
        EXPECT_EQ(other.awardBonusForCaptaincyAndStashStatus(), index == 8 ? 1500u : 1000u);
        EXPECT_TRUE(other.getAlreadyBeenCaptain());
    }
}

// ---------------------------------------------------------------- save

TEST(CareerSave, StagedEqualsWhole)
{
    CareerTables tables;
    CCareer career;
    fillCareer(career, false);
    career.baseClubId = 12;
    CareerDefaults defaults;
    career.beginYear(defaults.templates, defaults.types);
    // Moves into the year, so the save holds a match index other than its default.
    for (int n = 0; n < 30; ++n)
        career.advanceToNextRoundOfMatches();
    const std::vector<uint8_t> whole = saveBytes(career, FLT_MAX);
    // The clock is replaced only after the whole save was made. With this step, a budget of 1.0e-6
    // is too small for one call, so the record is written in stages; the check below shows the
    // first call returning unfinished.
    tvtest::SteppingClock clock(4.0e-7);
    const std::vector<uint8_t> staged = saveBytes(career, 1.0e-6f);
    EXPECT_EQ(whole, staged);

    // The first call writes the time and begins the player table.
    paKeyedBlob schema;
    career.declareSaveFields(schema);
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t dataStart = schema.writeHeader(&buffer, 0);
    int32_t progress[4] = {};
    EXPECT_FALSE(career.getSaveData(&buffer, dataStart, &schema, 1.0e-6f, progress));
    // The first entry of the progress is the stage reached. It is already 2 although the call ran
    // out of budget.
    EXPECT_EQ(progress[0], 2);

    CCareer loaded;
    ASSERT_TRUE(loadBytes(loaded, whole));
    EXPECT_EQ(loaded.getNextMatchIndex(), 30);
    EXPECT_EQ(loaded.getYearStartSlot(), 20);
    EXPECT_EQ(loaded.baseClubId, 12);
    EXPECT_EQ(saveBytes(loaded, FLT_MAX).size(), whole.size());
    // Loading and saving again must give the same bytes, which covers every stored field without
    // naming each one.
    std::vector<uint8_t> again = saveBytes(loaded, FLT_MAX);
    // The time of creation comes back too, so the bytes match.
    EXPECT_EQ(again, whole);
}

namespace {

// A record of only the given fields: counts, byte fields and competition
// arrays, written by hand.
struct HandRecord {
    paKeyedBlob schema;
    std::vector<uint8_t> bytes;
    int32_t dataStart = 0;
    CDataBuffer* buffer = nullptr;
    void begin()
    {
        // The buffer is sized from the schema, so all fields must be added before begin(). Each
        // begin() needs one end(), which copies the bytes out and frees the buffer.
        buffer = new CDataBuffer(schema.headerSize() + int32_t(schema.getDataSize()));
        memset(buffer->data, 0, size_t(buffer->size));
        dataStart = schema.writeHeader(buffer, 0);
    }
    std::vector<uint8_t> end()
    {
        std::vector<uint8_t> out(buffer->data, buffer->data + buffer->size);
        delete buffer;
        return out;
    }
};

} // namespace

TEST(CareerSave, StoredCountsAreClampedAndMissingFieldsDefault)
{
    CareerTables tables;
    HandRecord r;
    r.schema.addField("competitionsCount", 2);
    // Room for 11 competitions where the career holds nine, and for 25 internationals where it
    // holds 20, so the record really contains the surplus that the loader must leave out.
    r.schema.addField("competitions", uint32_t(nestedArraySize(CCompetition::addKeyedLayout, 11)));
    r.schema.addField("internationalCompetitionsCount", 2);
    r.schema.addField("internationalCompetitions", uint32_t(nestedArraySize(CCompetition::addKeyedLayout, 25)));
    r.schema.addField("affiliationsCount", 2);
    r.schema.addField("affiliations", 4);
    r.schema.addField("baseClubId", 2);
    r.begin();
    CCompetition named;
    CCompetitionTemplate rules;
    snprintf(rules.name, sizeof rules.name, "STORED");
    named.setTemplate(rules);
    writeSchemaFieldBe16(r.schema, r.buffer, r.dataStart, "competitionsCount", 11);
    // Calls the lambda once for each element with the element's own layout and its offset in the
    // buffer. The same competition is written every time.
    writeArray(r.schema, r.buffer, r.dataStart, "competitions", 11, CCompetition::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t) { named.writeKeyed(inner, r.buffer, at); });
    writeSchemaFieldBe16(r.schema, r.buffer, r.dataStart, "internationalCompetitionsCount", 25);
    writeArray(r.schema, r.buffer, r.dataStart, "internationalCompetitions", 25, CCompetition::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t) { named.writeKeyed(inner, r.buffer, at); });
    writeSchemaFieldBe16(r.schema, r.buffer, r.dataStart, "affiliationsCount", 4);
    const uint8_t four[4] = {7, 8, 9, 10};
    r.schema.writeField(r.buffer, r.dataStart, "affiliations", four, 4);
    // Two bytes are stored, but the career keeps the id in one: 0x0102 loads as 2.
    writeSchemaFieldBe16(r.schema, r.buffer, r.dataStart, "baseClubId", 0x0102);
    const std::vector<uint8_t> bytes = r.end();

    CCareer career;
    // Set before loading to tell kept from cleared: the record has four affiliations, so entries 4
    // and 9 must still be 77 and 99 afterwards.
    career.setAffiliation(4, 77);
    career.setAffiliation(9, 99);
    loadBytes(career, bytes);
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(career.getCompetition(i).getTemplate().name, "STORED") << i;
    EXPECT_EQ(career.getInternationalCount(), 20);
    EXPECT_EQ(career.getAffiliation(0), 7);
    EXPECT_EQ(career.getAffiliation(3), 10);
    EXPECT_EQ(career.getAffiliation(4), 77);
    EXPECT_EQ(career.getAffiliation(9), 99);
    EXPECT_EQ(career.baseClubId, 2);
    // Fields missing from the record get their defaults: 255 for each of last year's affiliations,
    // -1 for the two confidences, 2 for the difficulty and 1 for the batting position.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(career.getAffiliationFromLastYear(i), 255);
    EXPECT_EQ(career.getLastBattingConfidence(), -1.0f);
    EXPECT_EQ(career.getLastBowlingConfidence(), -1.0f);
    EXPECT_EQ(career.startingDifficulty, 2);
    EXPECT_EQ(career.playerBattingOrderPos, 1);
}

TEST(CareerSave, TitleWithoutABaseClubSaysNotSet)
{
    CCareer career;
    fillCareer(career, false);
    paString lines[4];
    career.getSaveTitleInfo(lines);
    // First initial, surname and age, from the names and the starting age set by fillCareer.
    EXPECT_STREQ(lines[1].c_str(), "A. Lane, 16");
    // rfind with position 0 can match only at the very start, so this tests a prefix. The text
    // after it is not compared.
    EXPECT_EQ(std::string(lines[2].c_str()).rfind("NotSet\n\n", 0), 0u) << lines[2].c_str();
    EXPECT_STREQ(lines[3].c_str(), "");
    career.baseClubId = 3;
    career.getSaveTitleInfo(lines);
    EXPECT_EQ(std::string(lines[2].c_str()).rfind("Club 3\n\n", 0), 0u);
    // The last line is the base club's icon, which is why it is empty while no base is set.
    EXPECT_STREQ(lines[3].c_str(), "c3");
}

// ---------------------------------------------------------------- soak

TEST(Career, NineteenYearSoak)
{
    CareerTables tables;
    CareerDefaults defaults;
    for (bool shortLists : {false, true}) {
        CCareer career;
        // The two runs start from different seeds as well as different lists, so their draws
        // differ.
        CareerSeed seeds{shortLists ? 7 : 3};
        career.setSeedSource(&CareerSeed::draw, &seeds);
        fillCareer(career, shortLists);
        career.baseClubId = 11;
        // One rating just above the threshold of 50, one below it and one above the captaincy mark
        // of 80, so the years meet offers, refusals and captaincies.
        career.getSvr().at(0) = 55.0f;
        career.getSvr().at(1) = 45.0f;
        career.getSvr().at(2) = 90.0f;
        // A generator apart from the career's own, with a fixed seed, so the save point and the
        // clubs chosen repeat in every run. The order of its draws matters: an extra one would
        // change all the later choices.
        Random script(1234);
        const int saveYear = script.nextIntBelow(19);
        const int saveSlot = script.nextIntBelow(160);
        // Nineteen years take the player from 16 to 35, the first age at which no further year may
        // begin.
        for (int year = 0; year < 19; ++year) {
            ASSERT_TRUE(career.getAllowedToBeginAnotherYear()) << year;
            career.beginYear(defaults.templates, defaults.types);
            for (int slot = 0; slot < 160; ++slot) {
                CCareer::NextCompetition next;
                ASSERT_TRUE(career.getNextCompetitionAndAffiliation(&next));
                // The order in a slot follows the game: the next competition first, then the
                // contract, which can change the club, then the captaincy bonus, then the clubs,
                // and only then the step to the next slot.
                if (next.canBeOfferedContract) {
                    uint8_t offers[3];
                    int32_t count = 0;
                    const uint32_t amount = career.getContractOffers(offers, &count);
                    // An empty offer list must be skipped, as nextIntBelow would have no club to
                    // choose from.
                    if (count > 0)
                        career.acceptContractOfferFromClubId(offers[script.nextIntBelow(count)], amount);
                }
                if (next.isCaptain && !career.getAlreadyBeenCaptain())
                    career.awardBonusForCaptaincyAndStashStatus();
                career.fillNextMatchCompetitionWithCorrectClubs();
                // At one slot in the whole run the career is saved and loaded into a second one.
                // The copy must save to the same bytes and stand at the same competition, while
                // the run itself goes on with the original.
                if (year == saveYear && slot == saveSlot) {
                    const std::vector<uint8_t> saved = saveBytes(career, FLT_MAX);
                    CCareer loaded;
                    ASSERT_TRUE(loadBytes(loaded, saved));
                    EXPECT_EQ(saveBytes(loaded, FLT_MAX), saved);
                    EXPECT_EQ(loaded.getCurrentCompetitionIndex(), career.getCurrentCompetitionIndex());
                }
                career.advanceToNextRoundOfMatches();
            }
            // Checked before endYear, which takes the player off every roster and would leave
            // nothing to find.
            expectOnRostersOnlyWhereAffiliated(career, "year's end");
            career.endYear();
            for (int id = 0; id < 40; ++id)
                ASSERT_FALSE(career.getClubManager().getClub(id)->containsPlayer(0)) << "after endYear " << id;
            const CClubList& one = career.getClubList(EnglishCountyDivOneClubs);
            const CClubList& two = career.getClubList(EnglishCountyDivTwoClubs);
            // Repeated swaps must keep the divisions apart; a club copied across but not removed
            // would show up here.
            for (int k = 0; k < one.getCount(); ++k)
                EXPECT_FALSE(two.contains(one.ids[k])) << "a club in both divisions";
        }
        // At 35 the count is 35 - 16 + 1 = 20, although 19 years were played.
        EXPECT_EQ(career.getYearsIntoCareer(), 20);
        EXPECT_FALSE(career.getAllowedToBeginAnotherYear());
    }
}

// ---------------------------------------------------------------- Lua

TEST(CareerLua, ScriptsDriveTheRecord)
{
    CareerTables tables;
    tvtest::LuaState L([](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_CCareerRegistration); });
    // Numbers too large for their field keep the low bits: 258 becomes 2 and 300 becomes 44 in a
    // byte, and 65537 becomes 1 in 16 bits. Club 44 does not exist, so getPlayerClub gives nil.
    // The one club added to the Australian list is also the only possible base club.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local c = native.CCareer()
        assert(c.stage == native.CareerStage.Setup)
        c:nextStage()
        assert(c.stage == native.CareerStage.NextMatch)
        assert(c.player == nil)
        local p = c:createCareerPlayer()
        p.identity.age = 16
        assert(c.yearsIntoCareer == 1 and c:getAllowedToBeginAnotherYear())
        c.startingDifficulty = 258
        assert(c.startingDifficulty == 2, "low byte kept")
        c.baseClubId = 300
        assert(c.baseClubId == 44)
        assert(c.baseClubId == 44 and c:getPlayerClub() == nil)
        c.domesticMatchesToAutomaticallySkip = 65537
        assert(c.domesticMatchesToAutomaticallySkip == 1)
        assert(c.lastMatchEndedWithBattingConfidence == -1)
        assert(native.CCareer.CAREER_PLAYER_ID == 0 and native.CCareer.PLAYER_START_AGE == 16)
        local list = c:getClubList(native.CareerClubLists.AustralianDomesticClubs)
        list:add(3)
        local all = c:getClubList(native.CareerClubLists.IPLClubs)
        c:fillClubListWithPossibleBaseClubs(all)
        assert(all.count == 1)
        local ok = pcall(c.beginYear, c, nil)
        assert(not ok, "no engine: a Lua error")
        local status = c:getAllSelectionStatus()
        local n = 0
        for _ in pairs(status) do n = n + 1 end
        assert(n == 7, "three domestic, the IPL and three international entries: " .. n)
        assert(#c:getListOfValidCompetitions() == 0)
        assert(#c:getCompetitionHistory() == 0)
        local t1, t2, t3, t4 = c:getSaveTitleInfo()
        assert(t3:find("^NotSet") and t4 == "")
        local amount, clubs = c:getContractOffers()
        assert(type(amount) == "number" and type(clubs) == "table")
    )lua"),
              "");
}
