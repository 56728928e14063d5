// The online tournament: its rounds for each field size, the user's path
// through results, participants, merging an opponent's history, its keyed
// record, and the raw 4,144-byte block a peer sends, checked before use.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/metagame/competitions/COnlineTournament.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

COnlineTournamentPlayer playerNamed(const char* name, uint8_t idByte)
{
    COnlineTournamentPlayer player;
    // Copying one byte less than the field leaves its last byte as the constructor set it, and the
    // helper relies on that byte being the terminating zero.
    strncpy(player.name, name, COnlineTournamentPlayer::kNameBytes - 1);
    strncpy(player.icon, "icon_1", COnlineTournamentPlayer::kIconBytes - 1);
    player.userId[0] = idByte;
    player.userIdValid = 1;
    return player;
}

TEST(OnlineTournament, RoundsFollowTheClubCount)
{
    // The tests keep tournaments on the heap because a record takes 4,144 bytes.
    auto t = std::make_unique<COnlineTournament>();
    EXPECT_EQ(t->numClubs, 16);
    EXPECT_EQ(t->getRoundCount(), 4);
    EXPECT_EQ(t->fixtureCount, 0);
    EXPECT_EQ(t->hasBegan, 0);
    const struct {
        uint8_t clubs;
        int32_t rounds;
        // Each round has half the matches of the one before, down to a single final. A field of 12
        // is not supported and gets no rounds, although begin still marks the tournament as begun.
        int32_t matches[4];
    } cases[] = {
        {16, 4, {8, 4, 2, 1}}, {8, 3, {4, 2, 1, 0}}, {4, 2, {2, 1, 0, 0}}, {2, 1, {1, 0, 0, 0}},
        {12, 0, {0, 0, 0, 0}}, {0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The same object is used for all cases, so begin also has to clear what a larger field
        // left behind: after 16 clubs, the fourth round must drop back to 0 matches for 8.
        t->numClubs = c.clubs;
        t->begin();
        EXPECT_EQ(t->hasBegan, 1);
        EXPECT_EQ(t->playerClubStillActive, 1);
        ASSERT_EQ(t->fixtureCount, c.rounds) << int(c.clubs);
        for (int32_t r = 0; r < 4; ++r)
            EXPECT_EQ(t->fixture[r].matchCount, c.matches[r]) << int(c.clubs) << " round " << r;
    }
    t->numClubs = 12;
    // An unsupported field size answers -1 here, while begin stores a fixture count of 0 for it.
    EXPECT_EQ(t->getRoundCount(), -1);
    t->numClubs = 16;
    t->begin();
    EXPECT_EQ(t->getCurrentRoundIndex(), 0);
    t->reset();
    EXPECT_EQ(t->hasBegan, 0);
    EXPECT_EQ(t->fixtureCount, 0);
}

TEST(OnlineTournament, TheUsersPathThroughResults)
{
    auto t = std::make_unique<COnlineTournament>();
    t->begin();
    const COnlineTournamentPlayer user = playerNamed("Mine", 1), other = playerNamed("Theirs", 2);
    // The user's match is match 0 of the current round, with the user at home and the opponent
    // away.
    t->currentMatchSetParticipants(user, other);
    EXPECT_STREQ(t->fixture[0].matches[0].home.name, "Mine");
    EXPECT_STREQ(t->fixture[0].matches[0].away.name, "Theirs");
    EXPECT_EQ(t->fixture[0].matches[0].away.userId[0], 2);
    EXPECT_EQ(t->fixture[0].matches[0].away.userIdValid, 1);
    UserId id;
    id.id[0] = 2;
    EXPECT_TRUE(t->containsUser(id));
    id.id[0] = 3;
    EXPECT_FALSE(t->containsUser(id));
    // The rounds not played yet hold empty slots: the zero id is no user.
    EXPECT_FALSE(t->containsUser(UserId{}));

    // Each result goes into match 0 of the current round and moves the user on to the next one.
    // The flag passed is the user's win, stored as a home win because the user is the home side.
    for (int32_t round = 0; round < 3; ++round) {
        EXPECT_EQ(t->getCurrentRoundIndex(), round);
        t->currentMatchSetResult(true);
        EXPECT_EQ(t->playerClubStillActive, 1) << round;
        EXPECT_EQ(t->fixture[round].matches[0].resultSet, 1);
        EXPECT_EQ(t->fixture[round].matches[0].resultHomeWon, 1);
    }
    t->currentMatchSetResult(false);
    EXPECT_EQ(t->playerClubStillActive, 0) << "a loss in the final ends the run";
    // Once the final is played the index is 4, one past the last of the four rounds, so there is
    // no current match.
    EXPECT_EQ(t->getCurrentRoundIndex() + 1, 5);
    EXPECT_EQ(t->fixture[3].matches[0].resultHomeWon, 0);
    // No current match: nothing changes.
    t->currentMatchSetParticipants(other, user);
    // The final was played without setting its participants, so an empty name shows that the late
    // call wrote nothing.
    EXPECT_STREQ(t->fixture[3].matches[0].home.name, "");

    auto winner = std::make_unique<COnlineTournament>();
    // With two clubs the first round is the final, so a single win ends the run.
    winner->numClubs = 2;
    winner->begin();
    winner->currentMatchSetResult(true);
    EXPECT_EQ(winner->playerClubStillActive, 0) << "winning the final leaves nothing to play";
    EXPECT_EQ(winner->getCurrentRoundIndex(), 1);
}

TEST(OnlineTournament, MergeFillsTheOpponentsHalfNewestRoundFirst)
{
    // The opponent came through match 1 of round 0 into round 1.
    auto remote = std::make_unique<COnlineTournament>();
    remote->begin();
    remote->fixture[0].matches[0].home = playerNamed("R0", 10);
    // This moves the remote user to round 1 and marks match 0 as played, so its history has one
    // finished round to offer.
    remote->currentMatchSetResult(true);
    // Every match gets its own name, so a copy from the wrong place shows up: taking the same slot
    // would bring r7 into slot 7, not R0.
    for (int32_t m = 1; m < 8; ++m) {
        remote->fixture[0].matches[m].resultSet = 1;
        remote->fixture[0].matches[m].home = playerNamed(("r" + std::to_string(m)).c_str(), uint8_t(10 + m));
    }
    auto t = std::make_unique<COnlineTournament>();
    t->begin();
    // A byte copy from before the merge lets the test see a change in any field.
    auto untouched = std::make_unique<COnlineTournament>(*t);
    t->mergeRemoteHistory(*remote);
    EXPECT_EQ(memcmp(t.get(), untouched.get(), sizeof *t), 0) << "in the first round nothing is copied";

    // With a win the user enters round 1 and now has an earlier round whose opponent half can be
    // filled.
    t->currentMatchSetResult(true);
    ASSERT_EQ(t->getCurrentRoundIndex(), 1);
    t->mergeRemoteHistory(*remote);
    // The user's quarter-final is fed by round-of-16 matches 0 and 7; the
    // away feeder (7) takes the remote's first played match of its round 0.
    EXPECT_STREQ(t->fixture[0].matches[7].home.name, "R0");
    EXPECT_EQ(t->fixture[0].matches[7].resultSet, 1);
    EXPECT_STREQ(t->fixture[0].matches[1].home.name, "") << "only the opponent's path";
    EXPECT_EQ(t->fixture[0].matches[0].resultSet, 1) << "the user's own match stays";

    // Merging itself is safe.
    t->mergeRemoteHistory(*t);
}

std::unique_ptr<CDataBuffer> saveTournament(const COnlineTournament& t, paKeyedBlob* layout)
{
    // The fields have to be in the layout before the buffer is made, as the header and data sizes
    // come from them. writeHeader returns the offset where the data starts, which writeKeyed
    // needs.
    COnlineTournament::addKeyedLayout(layout);
    auto buffer = std::make_unique<CDataBuffer>(layout->headerSize() + int32_t(layout->getDataSize()));
    t.writeKeyed(*layout, buffer.get(), layout->writeHeader(buffer.get(), 0));
    return buffer;
}

TEST(OnlineTournament, KeyedRecordSizesAndRoundTrip)
{
    paKeyedBlob layout;
    auto t = std::make_unique<COnlineTournament>();
    t->begin();
    // Sixteen characters fill the key up to its terminator, so the round trip covers the longest
    // key.
    strcpy(t->searchKey, "0123456789abcdef");
    strcpy(t->trophy, "cup");
    t->playerUsingClubId = 7;
    t->currentMatchSetParticipants(playerNamed("Mine", 1), playerNamed("Theirs", 2));
    t->currentMatchSetResult(true);
    std::unique_ptr<CDataBuffer> buffer = saveTournament(*t, &layout);
    // These sizes belong to the stored format. A change here means that a field was added, removed
    // or resized. The data is larger than the 4,144 bytes in memory, so it is not a plain copy of
    // the record.
    EXPECT_EQ(layout.headerSize(), 126);
    EXPECT_EQ(layout.getDataSize(), 8134u);

    // The fields are found through the header read back from the buffer, not through the layout
    // that wrote it, as happens when loading a saved record.
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer.get(), 0);
    auto back = std::make_unique<COnlineTournament>();
    ASSERT_TRUE(back->readKeyed(stored, buffer.get(), header));
    EXPECT_EQ(memcmp(back.get(), t.get(), sizeof *t), 0);

    // "fixtureCount" 6 reads the 4 rounds stored.
    const int32_t at = header + int32_t(layout.findField("fixtureCount")->offset);
    buffer->data[at + 1] = 6;
    ASSERT_TRUE(back->readKeyed(stored, buffer.get(), header));
    EXPECT_EQ(back->fixtureCount, 4);
}

TEST(OnlineTournament, AMissingClubIdReadsAsNone)
{
    paKeyedBlob written;
    // The header names just one field, so every other value has to come from what the reader uses
    // for a missing one.
    written.addField("hasBegan", 1);
    CDataBuffer buffer(written.headerSize() + 1);
    buffer.data[written.writeHeader(&buffer, 0)] = 1;
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(&buffer, 0);
    auto t = std::make_unique<COnlineTournament>();
    ASSERT_TRUE(t->readKeyed(stored, &buffer, header));
    // Missing fields read as 0, but 0 could be a real club id, so the club falls back to 255. The
    // 0 clubs also show that reading replaces the constructor's 16.
    EXPECT_EQ(t->playerUsingClubId, 255);
    EXPECT_EQ(t->numClubs, 0);
    EXPECT_EQ(t->hasBegan, 1);
}

TEST(OnlineTournamentWire, TheBlockIsTheRecordsOwnLayout)
{
    // The block travels as raw memory, so moving or resizing a field would make peers read each
    // other wrongly. The size adds up from the offsets: a player takes 37 + 17 + 9 = 63 bytes, a
    // match two players and two result bytes, 128, a round 1 + 8 x 128 = 1025, and four rounds
    // after the 44 bytes in front make 4144.
    EXPECT_EQ(sizeof(COnlineTournament), 4144u);
    EXPECT_EQ(offsetof(COnlineTournament, hasBegan), 0u);
    EXPECT_EQ(offsetof(COnlineTournament, playerClubStillActive), 1u);
    EXPECT_EQ(offsetof(COnlineTournament, numClubs), 2u);
    EXPECT_EQ(offsetof(COnlineTournament, trophy), 3u);
    EXPECT_EQ(offsetof(COnlineTournament, playerUsingClubId), 8u);
    EXPECT_EQ(offsetof(COnlineTournament, searchKey), 9u);
    EXPECT_EQ(offsetof(COnlineTournament, fixtureCount), 28u);
    EXPECT_EQ(offsetof(COnlineTournament, fixtureCapacity), 32u);
    EXPECT_EQ(offsetof(COnlineTournament, fixture), 44u);
    EXPECT_EQ(offsetof(COnlineTournamentRound, matches), 1u);
    EXPECT_EQ(offsetof(COnlineTournamentMatch, away), 63u);
    EXPECT_EQ(offsetof(COnlineTournamentMatch, resultSet), 126u);
    EXPECT_EQ(offsetof(COnlineTournamentPlayer, name), 37u);
    EXPECT_EQ(offsetof(COnlineTournamentPlayer, icon), 54u);
    auto t = std::make_unique<COnlineTournament>();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(t.get());
    EXPECT_EQ(bytes[2], 16);
    // Only the lowest byte of the capacity is at offset 32, so reading 4 there also proves the
    // byte order that the block depends on.
    EXPECT_EQ(bytes[32], 4) << "the capacity, little-endian";
}

TEST(OnlineTournamentWire, HostileBlocksAreRefused)
{
    // Each case spoils one field and names a part of the expected reason, so a refusal for some
    // other cause fails. The memset lengths are the whole fields, 17, 9 and 5 bytes, which leaves
    // no terminator. A matchCount of 3 is within the 8 slots but is wrong for the first round of
    // 16 clubs, and 4 clubs allow two rounds where four are stored.
    const struct {
        const char* what;
        std::function<void(COnlineTournament&)> damage;
        const char* why;
    } cases[] = {
        {"fixture count 9", [](COnlineTournament& t) { t.fixtureCount = 9; }, "fixture count"},
        {"fixture count -1", [](COnlineTournament& t) { t.fixtureCount = -1; }, "fixture count"},
        {"capacity 5", [](COnlineTournament& t) { t.fixtureCapacity = 5; }, "capacity"},
        {"matchCount 12", [](COnlineTournament& t) { t.fixture[1].matchCount = 12; }, "more than 8"},
        {"matchCount unused round 9", [](COnlineTournament& t) { t.fixture[3].matchCount = 9; }, "more than 8"},
        {"matchCount 3 in round 0", [](COnlineTournament& t) { t.fixture[0].matchCount = 3; }, "match count"},
        {"numClubs 12", [](COnlineTournament& t) { t.numClubs = 12; }, "club count"},
        {"rounds beyond the clubs", [](COnlineTournament& t) { t.numClubs = 4; }, "more rounds"},
        {"unterminated icon", [](COnlineTournament& t) { memset(t.fixture[2].matches[5].away.icon, 'a', 9); },
         "icon"},
        {"icon ../", [](COnlineTournament& t) { strcpy(t.fixture[0].matches[0].home.icon, "../x"); }, "icon"},
        {"icon with a slash", [](COnlineTournament& t) { strcpy(t.fixture[0].matches[7].away.icon, "a/b"); }, "icon"},
        {"unterminated name", [](COnlineTournament& t) { memset(t.fixture[0].matches[1].home.name, 'n', 17); },
         "name"},
        {"unterminated search key", [](COnlineTournament& t) { memset(t.searchKey, 'k', 17); }, "text"},
        {"unterminated trophy", [](COnlineTournament& t) { memset(t.trophy, 't', 5); }, "text"},
    };
    auto sound = std::make_unique<COnlineTournament>();
    sound->begin();
    sound->currentMatchSetParticipants(playerNamed("Mine", 1), playerNamed("Theirs", 2));
    const char* why = nullptr;
    // The undamaged record has to pass first, or the refusals below would prove nothing.
    ASSERT_TRUE(sound->isWellFormed(&why)) << why;
    auto fresh = std::make_unique<COnlineTournament>();
    EXPECT_TRUE(fresh->isWellFormed(&why)) << "a new tournament travels";
    for (const auto& c : cases) {
        // Every case starts from a new copy, so damage does not carry over to the next one.
        auto t = std::make_unique<COnlineTournament>(*sound);
        c.damage(*t);
        // Clearing the reason keeps the text of an earlier case from satisfying this one.
        why = nullptr;
        EXPECT_FALSE(t->isWellFormed(&why)) << c.what;
        // A null reason becomes an empty text, as building a std::string from null is not allowed.
        EXPECT_NE(std::string(why ? why : "").find(c.why), std::string::npos) << c.what << ": " << (why ? why : "");
    }
}

class OnlineTournamentLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        // The script also creates COnlineTournamentPlayer objects, so this one registration has to
        // supply that class too.
        luaRunClassRegistration(scope, g_COnlineTournamentRegistration);
    }
};

TEST_F(OnlineTournamentLua, ScriptsPlayThroughTheBracket)
{
    // Scripts count rounds from 1, so the first round is 1, the state after the final is 5, and 0
    // means that there is no round, as with 12 clubs. Text that is too long is cut without an
    // error: 16 characters for a name or search key and 8 for an icon, each one less than the
    // field to leave room for the terminator.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local t = native.COnlineTournament()
        assert(t.numClubs == 16 and t.roundCount == 4 and not t.hasBegan)
        assert(native.COnlineTournament.SEARCH_KEY_MAX_LENGTH == 16)
        t.searchKey = "0123456789abcdef"
        assert(t.searchKey == "0123456789abcdef")
        t.searchKey = "0123456789abcdefXYZ"
        assert(t.searchKey == "0123456789abcdef", t.searchKey)
        t:begin()
        assert(t.hasBegan and t.playerClubStillActive and t.currentRoundIndex == 1)
        local me, them = native.COnlineTournamentPlayer(), native.COnlineTournamentPlayer()
        me.name, them.name = "Mine", "Theirs and more than sixteen"
        assert(them.name == "Theirs and more ", them.name)
        them.icon = "abcdefghijk"
        assert(them.icon == "abcdefgh")
        them.userId = me.userId
        t:currentMatchSetParticipants(me, them)
        for i = 1, 3 do t:currentMatchSetResult(true) end
        t:currentMatchSetResult(false)
        assert(t.currentRoundIndex == 5 and not t.playerClubStillActive)
        t.numClubs = 12
        assert(t.roundCount == -1)
        t:begin()
        assert(t.currentRoundIndex == 0)
        t:mergeRemoteHistory(native.COnlineTournament())
        t:reset()
        assert(not t.hasBegan)
    )"), "");
}

} // namespace
