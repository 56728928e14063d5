// The club manager's table given back and made again, the roster pass by
// player names, and the scripts' view of both.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/metagame/records/paTableCompression.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/metagame/player_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Checks what a club manager still answers while its table of clubs is compressed, and that the
// table comes back unchanged. A reduction packs the table and frees it; an increase either unpacks
// the copy or makes empty slots. Between the two, record lookups find nothing while the count and
// ids remain. Other tests save a compressed manager to a profile, remove players by name, and
// damage a compressed stream directly. The Lua tests repeat this from scripts, where objects held
// across a reduction must fail cleanly, and finish with default data loaded in slices.
std::vector<int32_t> rosterAfterPass(const CClub& club)
{
    return std::vector<int32_t>(club.roster, club.roster + club.playerCount());
}

// A manager holding clubs 0, 3 and 9, each with a named roster and lineup.
std::unique_ptr<CClubManager> threeClubs()
{
    // The ids have gaps, so a lookup that treated an id as a running number among the stored clubs
    // would find the wrong one.
    auto manager = std::make_unique<CClubManager>(16);
    for (int32_t id : {0, 3, 9}) {
        CClub* club = manager->addClub(id);
        snprintf(club->name, sizeof club->name, "Club %d", id);
        // Rosters do not overlap: club 0 gets players 0 to 4, club 3 gets 30 to 34 and club 9 gets
        // 90 to 94.
        for (int32_t p = 0; p < 5; ++p)
            club->addPlayer(id * 10 + p);
        CClubLineup lineup;
        writeFixedText(lineup.name, "First");
        // Every place in the lineup takes the first player of the roster, such as 30 for club 3.
        for (int32_t& player : lineup.players)
            player = id * 10;
        club->addLineup(lineup);
        club->sharing.sharingId = 100 + id;
    }
    return manager;
}

TEST(ClubManager, FootprintReducedAndRestored)
{
    auto manager = threeClubs();
    // This is a copy by value, because the reduction frees the table and a pointer to the record
    // would not outlive it.
    const CClub before = *manager->getClub(3);
    const int32_t packed = manager->reduceMemoryFootprint();
    ASSERT_GT(packed, 0);
    // The result is the size of the packed copy in bytes, and it has to fit the manager's fixed
    // limit.
    EXPECT_LE(packed, CClubManager::kCompressedBytes);
    EXPECT_FALSE(manager->hasTable());
    EXPECT_EQ(manager->getClub(3), nullptr) << "no record while the table is away";
    EXPECT_EQ(manager->getClubSlot(3), nullptr);
    EXPECT_EQ(manager->addClub(4), nullptr) << "nothing is written while compressed";
    EXPECT_EQ(manager->getCount(), 3);
    EXPECT_TRUE(manager->getIsValidClubId(9)) << "the ids stay";
    // Player 30 is on club 3, and 103 is that club's sharing id. Both answers need the records, so
    // they come out as if no club matched.
    EXPECT_EQ(manager->getCountOfClubsPlayerIsOn(30), 0);
    EXPECT_EQ(manager->tryToFindSharedClubId(103, -1, 0), -1);
    EXPECT_EQ(manager->reduceMemoryFootprint(), packed) << "a second reduction keeps the copy";

    // With true the packed copy is unpacked; with false, further down, the table is made empty.
    ASSERT_TRUE(manager->increaseMemoryFootprint(true));
    // The whole record is compared byte by byte, so lineups and sharing data are covered as well
    // as the name.
    EXPECT_EQ(memcmp(manager->getClub(3), &before, sizeof before), 0);
    EXPECT_EQ(manager->getClub(0)->getName(), paString::fromCString("Club 0"));
    EXPECT_TRUE(manager->increaseMemoryFootprint(true)) << "a table that exists stays";
    EXPECT_EQ(memcmp(manager->getClub(3), &before, sizeof before), 0);

    // The table has to go away again first, since an increase leaves an existing table alone and
    // false would then have no effect.
    ASSERT_GT(manager->reduceMemoryFootprint(), 0);
    ASSERT_TRUE(manager->increaseMemoryFootprint(false));
    // The count is not taken from the slots, so 3 here does not mean that three clubs can be read.
    EXPECT_EQ(manager->getCount(), 3) << "the count still reports the old clubs";
    EXPECT_EQ(manager->getClub(3)->id, CClub::NO_ID) << "empty slots";
    EXPECT_EQ(manager->getClub(3)->playerCount(), 0);
}

TEST(ClubManager, AProfileWriteWhileCompressedSavesTheClubs)
{
    auto manager = threeClubs();
    ASSERT_GT(manager->reduceMemoryFootprint(), 0);
    paKeyedBlob outer;
    // The clubs sit in one field of an outer record, sized by the manager itself, and the reader
    // is later given that same size.
    outer.addField("clubManager2", uint32_t(CClubManager::profileFieldSize()));
    CDataBuffer buffer(outer.headerSize() + int32_t(outer.getDataSize()));
    const int32_t base = outer.writeHeader(&buffer, 0);
    // Progress is kept by the caller in these two variables. The test makes a single call, so that
    // call must finish all three clubs.
    int32_t index = 0, written = 0;
    ASSERT_TRUE(
        manager->writeProfileSlice(&buffer, manager->beginProfileWrite(&buffer, base), &index, &written, 0.0f));
    EXPECT_EQ(written, 3);
    auto back = std::make_unique<CClubManager>(16);
    // The reader is a new manager, so whatever it holds afterwards came from the buffer.
    ASSERT_TRUE(back->beginProfileRead(&buffer, base, outer.findField("clubManager2")->size));
    ASSERT_EQ(back->readProfileSlice(&buffer, 0.0f), paProfileTableRead::kDone);
    ASSERT_EQ(back->getCount(), 3);
    EXPECT_EQ(back->getClub(9)->getName(), paString::fromCString("Club 9"));
    // The source manager's club is read here too. getClub gives a record only when there is a
    // table, so the write must have brought the compressed one back.
    EXPECT_EQ(rosterAfterPass(*back->getClub(9)), rosterAfterPass(*manager->getClub(9)));
}

TEST(ClubManager, FreeAgentsAreNotJudgedFromCompressedRosters)
{
    auto players = tvtest::madePlayerManager(64);
    for (int32_t id : {10, 11, 40})
        tvtest::addPlayerAt(*players, id);
    auto clubs = threeClubs(); // rosters 0-4, 30-34 and 90-94: all three are free agents
    ASSERT_GT(clubs->reduceMemoryFootprint(), 0);
    // With no rosters to read, every player would look like a free agent, including those who
    // belong to a club. Both calls must therefore remove nobody.
    players->removeAllFreeAgents(*clubs);
    players->removeAllFreeAgentsMatchingName(*clubs, "", "");
    EXPECT_EQ(players->getCount(), 3) << "no roster could be read";
    ASSERT_TRUE(clubs->increaseMemoryFootprint(true));
    // The same call now removes all three, which shows that the missing table was what held it
    // back.
    players->removeAllFreeAgents(*clubs);
    EXPECT_EQ(players->getCount(), 0);
}

TEST(ClubManager, ATableThatDoesNotFitIsKept)
{
    // Random bytes do not compress: 200 such records need far more than the
    // buffer, and freeing the table then would lose every club.
    auto manager = std::make_unique<CClubManager>();
    // The fixed seed gives the same bytes on every run, so whether the table fits does not vary.
    Random random(81920);
    for (int32_t id = 0; id < CClubManager::MAX_DATABASE_ENTRIES; ++id) {
        CClub* club = manager->addClub(id);
        // The fill covers the whole record, its id included. Looking up club 123 afterwards
        // therefore cannot depend on the id stored inside it.
        auto* bytes = reinterpret_cast<uint8_t*>(club);
        for (size_t i = 0; i < sizeof(CClub); ++i)
            bytes[i] = uint8_t(random.nextIntBelow(256));
    }
    const CClub probe = *manager->getClub(123);
    // Zero means that no copy was made. The table must then still exist and be unchanged, and no
    // compressed size may be reported.
    EXPECT_EQ(manager->reduceMemoryFootprint(), 0);
    ASSERT_TRUE(manager->hasTable());
    EXPECT_EQ(memcmp(manager->getClub(123), &probe, sizeof probe), 0);
    EXPECT_EQ(manager->getCompressedSize(), 0);
}

TEST(ClubManager, ARestoreMustGiveTheWholeTable)
{
    std::vector<uint8_t> table(4096);
    // Cut to a byte, i * 7 repeats every 256 entries, so the 4096 bytes hold the same run 16 times
    // and compress well.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint8_t(i * 7);
    std::vector<uint8_t> packed(8192);
    const int32_t size = paCompressTable(table.data(), table.size(), packed.data(), int32_t(packed.size()));
    ASSERT_GT(size, 0);
    // This call uses the buffer that already holds the good copy, limited to its first 8 bytes.
    // The restore below still has to work from that buffer.
    EXPECT_EQ(paCompressTable(table.data(), table.size(), packed.data(), 8), 0) << "does not fit";

    std::vector<uint8_t> back(table.size());
    EXPECT_TRUE(paRestoreTable(back.data(), back.size(), packed.data(), size));
    EXPECT_EQ(back, table);
    // A restore succeeds only when the stream fills the target exactly. One byte more, 4097, is
    // left unfilled, and one byte less, 4095, cannot take it all.
    std::vector<uint8_t> larger(table.size() + 1);
    EXPECT_FALSE(paRestoreTable(larger.data(), larger.size(), packed.data(), size)) << "a short table";
    std::vector<uint8_t> smaller(table.size() - 1);
    EXPECT_FALSE(paRestoreTable(smaller.data(), smaller.size(), packed.data(), size)) << "a long table";
    EXPECT_FALSE(paRestoreTable(back.data(), back.size(), packed.data(), size - 1)) << "a cut stream";
    // This flips four bits in the middle of the stream. It comes last because the packed copy is
    // of no use afterwards.
    packed[size / 2] ^= 0x5A;
    EXPECT_FALSE(paRestoreTable(back.data(), back.size(), packed.data(), size)) << "a damaged stream";
}

TEST(ClubManager, RosterPassByNameSparesLineupPlayers)
{
    auto players = tvtest::madePlayerManager(64);
    for (int32_t id : {1, 2, 3, 4, 5}) {
        CPlayer* player = tvtest::addPlayerAt(*players, id);
        // Players 1 to 4 share one full name, and 5 differs in the first name only.
        writeFixedText(player->identity.firstname, id == 5 ? "Ann" : "Bo");
        writeFixedText(player->identity.surname, "Hale");
    }
    auto manager = std::make_unique<CClubManager>(8);
    CClub* club = manager->addClub(2);
    // 9 has no record; 2 and 3 sit next to each other, so a removal must
    // look at the same place again.
    for (int32_t id : {1, 2, 3, 9, 4, 5})
        club->addPlayer(id);
    CClubLineup lineup;
    // Only player 4 is in the lineup, so of the four players with the matching name it is the one
    // to be spared.
    for (int32_t& id : lineup.players)
        id = 4;
    club->addLineup(lineup);
    manager->removeAllPlayersOnClubButNotPartOfLineupMatchingName(*players, "Bo", "Hale");
    // 1, 2 and 3 match and go. 9 has no record to compare, 4 is in the lineup and 5 has another
    // first name.
    EXPECT_EQ(rosterAfterPass(*club), (std::vector<int32_t>{9, 4, 5}));
    // "Hal" is only the start of "Hale", so player 5 stays although the first name matches and no
    // lineup protects it.
    manager->removeAllPlayersOnClubButNotPartOfLineupMatchingName(*players, "Ann", "Hal");
    EXPECT_EQ(rosterAfterPass(*club), (std::vector<int32_t>{9, 4, 5})) << "the whole name";
}

class ClubManagerLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        // The scripts use club managers, clubs and lineups as well as the player manager named
        // here.
        luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    }
};

TEST_F(ClubManagerLua, ScriptsReachTheTableOnlyWhileItIsThere)
{
    // The player manager needs its table made before players can be added. Adding a club while
    // compressed raises an error here, where C++ returns null. The sharing ids are written into a
    // separate copy, turning 1 into 701 and 3 into 703, so the managed club keeps its local ids
    // for the removal that follows. No player was given a name, so empty names match all three and
    // the roster ends empty.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local N = native
        local players = N.CPlayerManager(50, 0)
        players:increaseMemoryFootprint(false)
        for id = 1, 3 do
            local p = N.CPlayer()
            p.id = id
            p.sharing.sharingId = 700 + id
            players:addPlayer(p)
        end
        local m = N.CClubManager(16)
        assert(m.canCreateCount == 16)
        local c = N.CClub(2)
        c.name = "Rovers"
        for id = 1, 3 do c:addPlayer(id) end
        m:addClub(c)
        assert(m.canCreateCount == 15)
        m:calculateAllClubRanks(players)
        m:debugPrintNamesOfClubsPlayerIsOn(2)

        -- A club held across the reduction is dead, not dangling.
        local held = m:getClub(2)
        held:addLineup(N.CClubLineup())
        held:addNewUniform()
        local heldLineup, heldUniform = held:getLineup(1), held:getUniform(1)
        local heldKit, heldSharing = heldUniform.config, held.sharing
        assert(m:reduceMemoryFootprint() > 0)
        for what, read in pairs({lineup = function() return heldLineup.captainId end,
                                 uniform = function() return heldUniform.name end,
                                 kit = function() return heldKit.top end,
                                 sharing = function() return heldSharing.sharingId end}) do
            assert(not pcall(read), "the club's " .. what .. " went with it")
        end
        assert(m:getClub(2) == nil and m.count == 1 and m:getIsValidClubId(2))
        local ok, err = pcall(function() return held.name end)
        assert(not ok, "the held club went with the table")
        ok, err = pcall(m.addClub, m, N.CClub(5))
        assert(not ok and err:find("compressed"), err)
        for _ in m:iterClubs() do error("no clubs while compressed") end
        assert(m:increaseMemoryFootprint(true))
        assert(m:getClub(2).name == "Rovers")

        local copy = N.CClub(255)
        copy:set(m:getClub(2))
        copy:replaceLocalIdsWithSharingIds(players)
        assert(copy:getPlayerIdAt(1) == 701 and copy:getPlayerIdAt(3) == 703)
        m:removeAllPlayersOnClubButNotPartOfLineupMatchingName(players, "", "")
        assert(m:getClub(2).playerCount == 0, "unnamed players matched empty names")
    )lua"),
              "");
}

TEST_F(ClubManagerLua, ClubAndLineupMembers)
{
    // The two commentary setters have different ranges, up to 65535 and up to 255, and values
    // outside them raise an error instead of being cut. Place p holds player 2p, so captain 4
    // stands at place 2. Replacing 4 with 40 must change both the place and the captaincy, but not
    // the wicket keeper.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local N = native
        local c = N.CClub(1)
        assert(c.playerCount == 0 and c.playerCanAddCount == 30)
        assert(c.uniformCount == 0 and c.uniformCanCreateCount == 6)
        c.commentaryShortName = 829
        c.homeGroundSouthEndCommentryName = 20
        assert(c.commentaryShortName == 829 and c.commentaryFirst == 0)
        assert(c.homeGroundSouthEndCommentryName == 20 and c.homeGroundNorthEndCommentryName == 0)
        local ok, err = pcall(function() c.commentaryFirst = 65536 end)
        assert(not ok and err:find("0 to 65535"), err)
        ok, err = pcall(function() c.homeGroundCommentaryFirst = -1 end)
        assert(not ok and err:find("0 to 255"), err)

        local l = N.CClubLineup()
        for place = 1, 12 do l:setPlayer(place, place * 2) end
        local order = l:getBattingOrder()
        assert(#order == 12 and order[1] == 2 and order[12] == 24)
        order[1] = 99
        assert(l:getPlayerIdAt(1) == 2, "the table is the script's own")
        local seen = {}
        for place, id in l:iterBattingOrder() do seen[#seen + 1] = place .. "=" .. id end
        assert(#seen == 12 and seen[1] == "1=2" and seen[12] == "12=24", table.concat(seen, ","))
        l.captainId = 4
        l:replacePlayer(4, 40)
        assert(l:getPlayerIdAt(2) == 40 and l.captainId == 40 and l.wicketKeeperId ~= 40)
    )lua"),
              "");
}

TEST(ClubManagerDefaults, ScriptsLoadInSlicesThroughTheEnginesFiles)
{
    // The files and the engine are declared before the Lua state, so they are destroyed after it
    // and stay valid for as long as scripts can reach them.
    blobtest::MemoryFileSystem files;
    files.writable = true;
    CEngineServices engine;
    engine.setService<paFileSystem>(&files);
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CEngineServicesRegistration);
        luaRunClassRegistration(scope, g_CClubManagerRegistration);
    });
    // The script gets a pointer to the engine on this stack frame, so Lua must not free it.
    // Setting the global is what lets both scripts below find it by name.
    luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &engine);
    lua_setglobal(L, "engine");
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local m = native.CClubManager(16)
        for id = 0, 4 do
            local c = native.CClub(id)
            c.name = "Club " .. id
            m:addClub(c)
        end
        assert(m:saveDefaults(engine))
    )lua"),
              "");
    // Saving writes under the intermediate folder while loading reads from defaultdata, so the
    // file is copied across by hand.
    files.files["defaultdata/clubmanager"] = files.files.at("intermediate/common/defaultdata/clubmanager");
    // The first script's manager was local to it, so the five clubs here can only come from the
    // file. The loop ends when loadDefaultsContinue returns true, and by then the manager has
    // released the buffer, so reading its size must fail. Loading again in one go still gives five
    // clubs, not ten, because it replaces what is there.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local m = native.CClubManager(16)
        local buffer = m:loadDefaultsBegin(engine)
        local slices = 0
        while not m:loadDefaultsContinue(buffer, 0, -1) do slices = slices + 1 end
        assert(m.count == 5 and m:getClub(4).name == "Club 4" and m:getClub(4).wasShippedWithGame)
        local ok = pcall(function() return buffer.size end)
        assert(not ok, "the manager released its file")
        m:loadDefaults(engine)
        assert(m.count == 5 and m:getClub(0).onDiscId == 0)
    )lua"),
              "");
}

} // namespace
