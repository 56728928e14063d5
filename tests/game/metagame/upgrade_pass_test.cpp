// The club and player data upgrade: the log of a pass over a profile with an
// edited shipped club, a user club, a renamed player and the excluded club
// against a golden text, what the managers hold afterwards, the log in the
// home folder, the merge of the shipped clubs and the id fixups.
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/playermanager/paClubDataUpgrade.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/env.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/metagame/player_tables.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Player ids from here on are those the upgrade gives to user players. The shipped ones keep ids
// below it, equal to their on-disc ids.
constexpr int32_t kLinkable = CPlayerManager::ON_DISC_RESERVED_PLAYER_IDS;

// Adds a player with matching flag and link: a shipped one points at its own id on the disc, a
// user player at none. The two are set together because the upgrade data needs them to agree.
CPlayer* addNamedPlayer(CPlayerManager& players, int32_t id, const std::string& first, const std::string& last,
                        bool shipped)
{
    CPlayer player;
    player.id = id;
    writeFixedText(player.identity.firstname, first.c_str());
    writeFixedText(player.identity.surname, last.c_str());
    player.putFlag(CPlayer::kShippedWithGame, shipped);
    player.onDiscId = shipped ? uint16_t(id) : CPlayer::NOT_SHIPPED_ON_DISC;
    // Returns the manager's own entry, not the local player, which ends with this function.
    return players.getPlayer(players.addPlayer(player));
}

// The shipped player j's names.
std::string firstOf(int32_t j) { return "Aro" + std::to_string(j); }
// The number is part of both names, so a test can still recognise a player by surname after his id
// has changed.
std::string lastOf(int32_t j) { return "Venn" + std::to_string(j); }

// Adds a club under a fixed id. Rosters of twelve or more also get a lineup, so renumbering
// players has lineup entries, a captain and a wicket keeper to follow as well as the roster.
CClub* addNamedClub(CClubManager& clubs, int32_t id, const char* name, int32_t era, std::vector<int32_t> roster,
                    bool shipped)
{
    CClub* club = clubs.addClub(id);
    writeFixedText(club->name, name);
    club->era = uint8_t(era);
    club->setFlag(CClub::kShippedWithGame, shipped);
    club->onDiscId = shipped ? uint16_t(id) : CClub::NOT_SHIPPED_ON_DISC;
    for (int32_t player : roster)
        club->addPlayer(player);
    // One lineup of the first twelve, when there are twelve.
    if (roster.size() < size_t(CClubLineup::LINEUP_SIZE))
        return club;
    CClubLineup lineup;
    writeFixedText(lineup.name, "First XII");
    for (int32_t i = 0; i < CClubLineup::LINEUP_SIZE; ++i)
        lineup.players[i] = roster[size_t(i)];
    lineup.captainId = roster[0];
    lineup.wicketKeeperId = roster[1];
    club->addLineup(lineup);
    return club;
}

// Both ends are included: range(0, 14) gives 15 ids.
std::vector<int32_t> range(int32_t from, int32_t to)
{
    std::vector<int32_t> ids;
    for (int32_t i = from; i <= to; ++i)
        ids.push_back(i);
    return ids;
}

// One side of an upgrade: the clubs with the players their rosters refer to. The two managers
// belong together, since a roster holds nothing but ids.
struct Data {
    std::unique_ptr<CClubManager> clubs = std::make_unique<CClubManager>();
    std::unique_ptr<CPlayerManager> players = tvtest::madePlayerManager(CPlayerManager::kCapacity, kLinkable);
};

// The default data: three clubs of forty players; player 35 also plays for
// the excluded club.
Data onDiscData()
{
    Data d;
    for (int32_t j = 0; j < 40; ++j)
        addNamedPlayer(*d.players, j, firstOf(j), lastOf(j), true);
    addNamedClub(*d.clubs, 0, "ASHGROVE", ClubEra_CurrentGeneration, range(0, 14), true);
    // Fifteen players and number 35 make a roster of 16. Player 35 is the one who shows that being
    // in the excluded club does not by itself keep a player out.
    std::vector<int32_t> brindle = range(15, 29);
    brindle.push_back(35);
    addNamedClub(*d.clubs, 1, "BRINDLEMOOR", ClubEra_Year1990s, brindle, true);
    // Ten players, too few for a lineup.
    addNamedClub(*d.clubs, 2, "VEXMORA", ClubEra_CurrentGeneration, range(30, 39), true);
    return d;
}

// A profile: shipped players 0 to 14 with 3 renamed, a player named like
// one who plays only for the excluded club, a user player; the shipped
// club 0 edited, a shipped copy of the excluded club, a user club.
Data localData()
{
    Data d;
    // Player 3 keeps his id, his flag and his link to the disc; the surname is the one thing that
    // differs from the default data.
    for (int32_t j = 0; j < 15; ++j)
        addNamedPlayer(*d.players, j, firstOf(j), j == 3 ? "Renamed" : lastOf(j), true);
    addNamedPlayer(*d.players, 30, firstOf(30), lastOf(30), true);
    addNamedPlayer(*d.players, kLinkable, "Mira", "Quell", false);
    CClub* edited = addNamedClub(*d.clubs, 0, "ASHGROVE", ClubEra_CurrentGeneration, range(0, 14), false);
    // An edited shipped club is no longer flagged as shipped but still names its origin. This link
    // is what separates it from the user club below, which has none.
    edited->onDiscId = 0;
    writeFixedText(edited->hudName, "ASG");
    addNamedClub(*d.clubs, 2, "VEXMORA", ClubEra_CurrentGeneration, {30}, true);
    // The four players cover the different outcomes: a user player, one known from the excluded
    // club alone, an unchanged shipped player and the renamed one.
    addNamedClub(*d.clubs, 5, "KESTREL XI", ClubEra_FanFavourites, {kLinkable, 30, 5, 3}, false);
    return d;
}

// Keeps the roster's order, so the comparisons below also check that renumbering leaves each
// player in his place.
std::vector<int32_t> rosterOf(const CClub& club) { return std::vector<int32_t>(club.roster, club.roster + club.playerCount()); }

// Every roster names valid players once; every lineup names roster players.
void expectConsistent(const CClubManager& clubs, const CPlayerManager& players)
{
    // Club ids can have gaps, so this walks the whole capacity and skips free ids instead of
    // stopping at the count.
    for (int32_t id = 0; id < clubs.getCapacity(); ++id) {
        const CClub* club = clubs.getClub(id);
        if (!club)
            continue;
        const std::vector<int32_t> roster = rosterOf(*club);
        // A set drops duplicates, so a smaller size means that a player was listed twice, as could
        // happen if two old ids were mapped to the same new one.
        EXPECT_EQ(std::set<int32_t>(roster.begin(), roster.end()).size(), roster.size()) << "club " << id;
        for (int32_t player : roster)
            EXPECT_TRUE(players.isValid(player)) << "club " << id << " player " << player;
        for (int32_t l = 0; l < club->lineupCountBounded(); ++l) {
            const CClubLineup& lineup = club->lineups[l];
            for (int32_t player : lineup.players)
                EXPECT_TRUE(club->containsPlayer(player)) << "club " << id << " lineup " << l;
            EXPECT_TRUE(club->containsPlayer(lineup.captainId));
            EXPECT_TRUE(club->containsPlayer(lineup.wicketKeeperId));
        }
    }
}

// Runs the upgrade on the profile above and checks both the log and the managers. The local data
// is changed in place, while the default data is const and only read.
TEST(UpgradePass, GoldenLog)
{
    const Data disc = onDiscData();
    Data local = localData();
    tvtest::TempDir temp("tv_upgrade");
    const std::string log = temp / "upgrade.099a.log";
    upgradeClubsAndPlayersFromOnDisc(*local.clubs, *local.players, *disc.clubs, *disc.players, log.c_str());
    EXPECT_EQ(tvtest::readText(log), tvtest::readText(TV_GOLDEN_DIR "/upgrade_pass.log"));

    CClubManager& clubs = *local.clubs;
    CPlayerManager& players = *local.players;
    expectConsistent(clubs, players);
    // Ashgrove, the restored Brindlemoor and the user club. The profile's copy of the excluded
    // club is gone, which frees id 2.
    EXPECT_EQ(clubs.getCount(), 3);
    // The edited club under its shipped id, its edit kept, its renamed
    // player followed to his new id.
    const CClub* ashgrove = clubs.getClub(0);
    ASSERT_TRUE(ashgrove);
    EXPECT_STREQ(ashgrove->hudName, "ASG");
    EXPECT_EQ(ashgrove->onDiscId, 0);
    std::vector<int32_t> expected = range(0, 14);
    // Id 3 goes back to the default player, so the renamed one moves to the first user id, and the
    // club he was edited into must follow him there.
    expected[3] = kLinkable;
    EXPECT_EQ(rosterOf(*ashgrove), expected);
    EXPECT_EQ(ashgrove->lineupCountBounded(), 1);
    // The shipped club restored from the default data, shared player included.
    ASSERT_TRUE(clubs.getClub(1));
    EXPECT_EQ(clubs.getClub(1)->rosterCount, 16);
    // The user club after them, without a link; its players renumbered.
    const CClub* kestrel = clubs.getClub(2);
    ASSERT_TRUE(kestrel);
    EXPECT_STREQ(kestrel->name, "KESTREL XI");
    EXPECT_EQ(kestrel->onDiscId, CClub::NOT_SHIPPED_ON_DISC);
    // New ids are given in the order of the old ones: 3 becomes kLinkable, 30 becomes kLinkable +
    // 1, and the former kLinkable becomes kLinkable + 2. The roster keeps its own order, so it
    // reads + 2, + 1, 5, + 0. One id is both an old and a new one here, so replacing ids one after
    // another could change a player twice.
    EXPECT_EQ(rosterOf(*kestrel), (std::vector<int32_t>{kLinkable + 2, kLinkable + 1, 5, kLinkable}));
    EXPECT_FALSE(clubs.isValid(5));
    // The default player 3 is back; the renamed one is a user player.
    EXPECT_STREQ(players.getPlayer(3)->identity.surname, "Venn3");
    EXPECT_STREQ(players.getPlayer(kLinkable)->identity.surname, "Renamed");
    EXPECT_EQ(players.getPlayer(kLinkable)->onDiscId, CPlayer::NOT_SHIPPED_ON_DISC);
    EXPECT_FALSE(players.getPlayer(kLinkable)->testFlag(CPlayer::kShippedWithGame));
    // Players of the excluded club alone are not restored; 35 is.
    EXPECT_TRUE(players.isValid(35));
    // Player 30 is missing under his shipped id, but the profile's own copy of him lives on as a
    // user player, as checked next.
    for (int32_t j : {30, 31, 34, 36, 39})
        EXPECT_FALSE(players.isValid(j)) << j;
    EXPECT_STREQ(players.getPlayer(kLinkable + 1)->identity.surname, "Venn30");
    // Shipped players 0 to 29 and 35 make 31; the three others are Renamed, Venn30 and Quell.
    EXPECT_EQ(players.getCount(), 31 + 3);
}

TEST(UpgradePass, EmptyLocalDataRestoresEverythingButTheExcluded)
{
    const Data disc = onDiscData();
    Data local;
    tvtest::TempDir temp("tv_upgrade");
    const std::string log = temp / "upgrade.099a.log";
    upgradeClubsAndPlayersFromOnDisc(*local.clubs, *local.players, *disc.clubs, *disc.players, log.c_str());
    const std::string text = tvtest::readText(log);
    std::vector<std::string> lines;
    // Takes only pieces that end in a carriage return and line feed. Text left over without one is
    // not collected, so the sum of the lines checked next would come out smaller than the file.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(text.size(), [&] {
        size_t n = 0;
        for (const std::string& line : lines)
            n += line.size() + 2;
        return n;
    }()) << "every line ends in \\r\\n";
    // A heading, two restored clubs, a second heading, 31 missing players and the closing line
    // make 36. The players therefore stand at indices 4 to 34.
    ASSERT_EQ(lines.size(), 1u + 2u + 1u + 31u + 1u);
    EXPECT_EQ(lines[0], "processing clubs...");
    // Searching backwards from position 0 can match nowhere but at the start, so this tests a
    // prefix.
    EXPECT_EQ(lines[1].rfind("found [00] versions of [", 0), 0u);
    EXPECT_NE(lines[1].find("restoring default version"), std::string::npos);
    EXPECT_EQ(lines[3], "processing players...");
    for (size_t i = 4; i < 35; ++i)
        EXPECT_EQ(lines[i].rfind("missing [", 0), 0u) << lines[i];
    EXPECT_EQ(lines.back(), "upgrade complete");
    expectConsistent(*local.clubs, *local.players);
    EXPECT_EQ(local.clubs->getCount(), 2);
    EXPECT_EQ(local.players->getCount(), 31);
}

TEST(UpgradePass, TheLogIsWrittenInTheHomeFolder)
{
    tvtest::TempDir home("tv_upgrade_home");
    // HOME points at a temporary folder and XDG_CONFIG_HOME is unset, so the default path can be
    // checked without touching the real home folder.
    tvtest::ScopedEnv homeEnv("HOME", home.path());
    tvtest::ScopedEnv configEnv("XDG_CONFIG_HOME", nullptr);
    const Data disc = onDiscData();
    Data local;
    // Without a path as the last argument the log goes to its default place; the other upgrade
    // tests pass one.
    upgradeClubsAndPlayersFromOnDisc(*local.clubs, *local.players, *disc.clubs, *disc.players);
    const std::string log = home / "Documents/My Games/Tervalon/upgrade.099a.log";
    ASSERT_TRUE(std::filesystem::exists(log));
    const std::string text = tvtest::readText(log);
    EXPECT_EQ(text.rfind("processing clubs...\r\n", 0), 0u);
    // The closing line has 16 characters, plus 2 for the line ending.
    EXPECT_EQ(text.substr(text.size() - 18), "upgrade complete\r\n");
}

TEST(UpgradePass, NoFreeClubIdLeavesTheUserClubOut)
{
    Data disc;
    // Fills each club id with a shipped club of one player. None of these is treated as the
    // excluded club, although one of them also has id 2.
    for (int32_t id = 0; id < CClubManager::kCapacity; ++id) {
        const std::string name = "SHIPPED" + std::to_string(id);
        addNamedPlayer(*disc.players, id, firstOf(id), lastOf(id), true);
        addNamedClub(*disc.clubs, id, name.c_str(), ClubEra_CurrentGeneration, {id}, true);
    }
    Data local;
    addNamedPlayer(*local.players, kLinkable, "Mira", "Quell", false);
    // The user club sits on id 7, which the shipped club of that number claims, and no other id is
    // free for it to move to.
    addNamedClub(*local.clubs, 7, "OWN SIDE", ClubEra_BadBoys, {kLinkable}, false);
    tvtest::TempDir temp("tv_upgrade");
    const std::string log = temp / "upgrade.099a.log";
    upgradeClubsAndPlayersFromOnDisc(*local.clubs, *local.players, *disc.clubs, *disc.players, log.c_str());
    EXPECT_EQ(tvtest::readText(log).find("adding user created club"), std::string::npos) << "no club under id 255";
    EXPECT_EQ(local.clubs->getCount(), CClubManager::kCapacity);
    // Each id holds the shipped club that belongs there, so the user club has not stayed behind
    // under its old id 7.
    for (int32_t id = 0; id < CClubManager::kCapacity; ++id)
        EXPECT_EQ(local.clubs->getClub(id)->onDiscId, id);
    expectConsistent(*local.clubs, *local.players);
}

TEST(UpgradePass, MergedClubsShareTheirCommonPlayer)
{
    Data disc;
    for (int32_t j = 0; j < 6; ++j)
        addNamedPlayer(*disc.players, j, firstOf(j), lastOf(j), true);
    // Club 1's roster names on-disc ids equal to the new local ids the
    // first players get, so a one-at-a-time replace would mix them up.
    addNamedClub(*disc.clubs, 0, "ONE", ClubEra_CurrentGeneration, {0, 1, 2}, true);
    addNamedClub(*disc.clubs, 1, "TWO", ClubEra_CurrentGeneration, {5, 2, 3, 4}, true);
    Data local;
    // New players are numbered from 3 here, which makes the new local ids overlap with the on-disc
    // ids of the second club.
    local.players = tvtest::madePlayerManager(CPlayerManager::kCapacity, 3);
    addNamedClub(*local.clubs, 0, "MINE", ClubEra_BadBoys, {0}, false);
    addNamedPlayer(*local.players, 0, "Mira", "Quell", false);
    // Merging adds to what is there: the user club keeps id 0 and player 0, and the two shipped
    // clubs take the next free ids, 1 and 2.
    mergeClubsAndPlayersFromOnDisc(*local.clubs, *local.players, *disc.clubs, *disc.players);
    const CClub* one = local.clubs->getClub(1);
    const CClub* two = local.clubs->getClub(2);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(rosterOf(*one), (std::vector<int32_t>{3, 4, 5}));
    // On-disc 5 becomes 6, 2 is the shared player already added as 5, and 3 and 4 become 7 and 8.
    // Replacing 2 by 5 first would give 5, 5, 3, 4, and a following change of 5 to 6 would hit
    // both.
    EXPECT_EQ(rosterOf(*two), (std::vector<int32_t>{6, 5, 7, 8}));
    EXPECT_STREQ(local.players->getPlayer(5)->identity.surname, "Venn2") << "added once, shared";
    EXPECT_STREQ(local.players->getPlayer(6)->identity.surname, "Venn5");
    // The user player and six shipped ones. A shared player added once for each club would make it
    // eight.
    EXPECT_EQ(local.players->getCount(), 1 + 6);
    expectConsistent(*local.clubs, *local.players);
}

// User players must have ids from 10 on here. Player 2 is below that and moves, shipped player 4
// stays, and 12 is already in the right range.
TEST(UpgradePass, FixupsFollowTheRenumberedPlayers)
{
    auto clubs = std::make_unique<CClubManager>();
    auto players = tvtest::madePlayerManager(CPlayerManager::kCapacity, 10);
    addNamedPlayer(*players, 2, "Mira", "Quell", false);
    addNamedPlayer(*players, 4, "Aro4", "Venn4", true);
    addNamedPlayer(*players, 12, "Sel", "Orin", false);
    addNamedClub(*clubs, 0, "MINE", ClubEra_BadBoys, {4, 2, 12}, false);
    fixupUserCreatedPlayerIdsInClubs(*clubs, *players);
    // Player 2 takes 10, the first free user id, and keeps his place in the roster between the
    // other two.
    EXPECT_EQ(rosterOf(*clubs->getClub(0)), (std::vector<int32_t>{4, 10, 12}));
    EXPECT_STREQ(players->getPlayer(10)->identity.surname, "Quell");
    fixupDefaultPlayerIdsInClubs(*clubs, *players);
    // The roster is read again because the second fixup may renumber players. The checks below go
    // by validity and surname and do not depend on particular ids.
    const std::vector<int32_t> roster = rosterOf(*clubs->getClub(0));
    for (int32_t id : roster)
        EXPECT_TRUE(players->isValid(id)) << id;
    EXPECT_STREQ(players->getPlayer(roster[1])->identity.surname, "Quell");
    EXPECT_STREQ(players->getPlayer(roster[2])->identity.surname, "Orin");
    expectConsistent(*clubs, *players);
}

} // namespace

namespace {

class UpgradePassLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_ClubDataUpgradeRegistration);
    }
};

// Drives the same work through the club manager's script methods, including the refusal when the
// player manager is a reduced one.
TEST_F(UpgradePassLua, TheClubManagerOffersTheReconciliation)
{
    const Data disc = onDiscData();
    Data local;
    // Made by the plain constructor and not by madePlayerManager; this is the manager the upgrade
    // must refuse at the end.
    auto reduced = std::make_unique<CPlayerManager>();
    luaPushObjectPointer(L, &g_CClubManagerClassInfo, local.clubs.get());
    lua_setglobal(L, "clubs");
    luaPushObjectPointer(L, &g_CPlayerManagerClassInfo, local.players.get());
    lua_setglobal(L, "players");
    // The default data is const here, but pushing an object for scripts takes a pointer that is
    // not const.
    luaPushObjectPointer(L, &g_CClubManagerClassInfo, const_cast<CClubManager*>(disc.clubs.get()));
    lua_setglobal(L, "discClubs");
    luaPushObjectPointer(L, &g_CPlayerManagerClassInfo, const_cast<CPlayerManager*>(disc.players.get()));
    lua_setglobal(L, "discPlayers");
    luaPushObjectPointer(L, &g_CPlayerManagerClassInfo, reduced.get());
    lua_setglobal(L, "reduced");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        clubs:addClubsAndPlayersFromOnDiscClubAndPlayerManagers(players, discClubs, discPlayers)
        clubs:fixupUserCreatedPlayerIds(players)
        clubs:fixupDefaultPlayerIds(players)
    )lua"),
              "");
    // Merging does not leave out the excluded club: all three clubs and all 40 players arrive,
    // against 2 and 31 when the upgrade runs on empty data.
    EXPECT_EQ(local.clubs->getCount(), 3);
    EXPECT_EQ(local.players->getCount(), 40);
    expectConsistent(*local.clubs, *local.players);
    const std::string error = tvtest::runLua(
        L, "clubs:fixupClubsAndPlayersFromOnDiscClubAndPlayerManagers(reduced, discClubs, discPlayers)");
    // The refusal reaches the script as an error with this text. It has to come before the clubs
    // are touched, as the count below confirms.
    EXPECT_NE(error.find("memory footprint is reduced"), std::string::npos) << error;
    EXPECT_EQ(local.clubs->getCount(), 3) << "nothing changed";
}

} // namespace
