/*
 * Runs a knockout from the view of one user, whose way through the bracket is worked out from the
 * club count instead of being stored. The current match is the first on that way without a result,
 * so recording a result is what moves the tournament on. The club count must be set before begin,
 * which sizes the rounds; after that each round takes its participants, then its result. Merging a
 * remote record fills in the matches on the opponent's side of the bracket. The keyed functions
 * nest tournament, round, match and player, each level reading and writing the one below it.
 */
#include "game/metagame/competitions/COnlineTournament.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paNestedRecord.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/competitions/paKnockoutBracket.h"

#include <algorithm>
#include <cstring>

namespace {

// One byte more than the id: the valid flag is stored behind it in the same field.
constexpr int32_t kTournamentUserIdBytes = UserId::kIdBytes + 1;

// ORDER: the saved player, match, round and tournament.
constexpr paSchemaField kTournamentPlayerFields[] = {
    PA_SAVED_FIELD(COnlineTournamentPlayer, name, Text),
    PA_SAVED_FIELD(COnlineTournamentPlayer, icon, Text),
    paCustomField("userId", kTournamentUserIdBytes),
};
// Each side is stored as a nested array of one player. The 3 matches the number of entries in
// kTournamentPlayerFields and has to follow when a field is added there.
constexpr paSchemaField kTournamentMatchFields[] = {
    paCustomField("home", paNestedArraySize(3, paSchemaDataSize(kTournamentPlayerFields), 1)),
    paCustomField("away", paNestedArraySize(3, paSchemaDataSize(kTournamentPlayerFields), 1)),
    PA_SAVED_FIELD(COnlineTournamentMatch, resultSet, Flag, 0),
    PA_SAVED_FIELD(COnlineTournamentMatch, resultHomeWon, Flag, 0),
};
// Two counts with different jobs: matchCount is how many matches the round uses, matchesCount how
// many elements the stored array holds.
constexpr paSchemaField kTournamentRoundFields[] = {
    PA_SAVED_FIELD(COnlineTournamentRound, matchCount, Byte, 0),
    paCountField("matchesCount"),
    paArrayField("matches", kTournamentMatchFields, COnlineTournamentRound::kMaxMatches),
};
constexpr paSchemaField kTournamentFields[] = {
    PA_SAVED_FIELD(COnlineTournament, hasBegan, Flag, 0),
    PA_SAVED_FIELD(COnlineTournament, playerClubStillActive, Flag, 0),
    PA_SAVED_FIELD(COnlineTournament, numClubs, Byte, 0),
    PA_SAVED_FIELD(COnlineTournament, trophy, Raw),
    PA_SAVED_FIELD(COnlineTournament, searchKey, Raw),
    PA_SAVED_FIELD(COnlineTournament, playerUsingClubId, Byte, 255),
    paCountField("fixtureCount"),
    paArrayField("fixture", kTournamentRoundFields, COnlineTournament::kMaxRounds),
    paCountField("playersCount"),
    paArrayField("players", kTournamentPlayerFields, 16),
};

// Looks for the terminator inside the field only, so a text without one is noticed without reading
// past its end.
bool tournamentTextEnds(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }

} // namespace

// ---- Player, match, round -------------------------------------------------------

UserId COnlineTournamentPlayer::getUserId() const
{
    UserId id;
    memcpy(id.id, userId, sizeof userId);
    // Any non-zero byte counts as valid; setUserId stores exactly 1 or 0.
    id.valid = userIdValid != 0;
    return id;
}

void COnlineTournamentPlayer::setUserId(const UserId& id)
{
    memcpy(userId, id.id, sizeof userId);
    userIdValid = id.valid ? 1 : 0;
}

bool COnlineTournamentPlayer::isWellFormed() const
{
    // Has to come before the loop below, which runs until it meets the icon's terminator.
    if (!tournamentTextEnds(name, sizeof name) || !tournamentTextEnds(icon, sizeof icon))
        return false;
    // Lower-case letters, digits and underscore pass, and so does an empty icon. The name may hold
    // any characters as long as it ends.
    for (const char* c = icon; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_'))
            return false;
    return true;
}

void COnlineTournamentPlayer::addKeyedLayout(paKeyedBlob* blob) { addSchemaFields(*blob, kTournamentPlayerFields); }

void COnlineTournamentPlayer::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kTournamentPlayerFields);
    // The id and its flag go out as one field, so they are joined here first; the field table has
    // no member for them.
    uint8_t id[kTournamentUserIdBytes];
    memcpy(id, userId, sizeof userId);
    id[UserId::kIdBytes] = userIdValid;
    blob.writeField(buffer, base, "userId", id, kTournamentUserIdBytes);
}

bool COnlineTournamentPlayer::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kTournamentPlayerFields);
    // A stored text may fill its field to the last byte, so the end is forced here for both texts.
    name[kNameBytes - 1] = 0;
    icon[kIconBytes - 1] = 0;
    uint8_t id[kTournamentUserIdBytes] = {};
    // Three outcomes: an error is a fault, nothing read leaves the id held now as it is, and
    // otherwise the bytes read replace it.
    const int32_t read = blob.readField(buffer, base, "userId", id, kTournamentUserIdBytes);
    if (read == paKeyedBlob::kError)
        sound = false;
    else if (read > 0) {
        memcpy(userId, id, sizeof userId);
        // The flag counts only when the whole field was read. A stored field with the id alone
        // gives that id, marked as not valid.
        userIdValid = read == kTournamentUserIdBytes && id[UserId::kIdBytes] != 0;
    }
    return sound;
}

void COnlineTournamentMatch::addKeyedLayout(paKeyedBlob* blob) { addSchemaFields(*blob, kTournamentMatchFields); }

void COnlineTournamentMatch::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    // The sides are custom fields, so each goes through the player's own writer; the table at the
    // end covers the two flags.
    writeNestedRecord(blob, buffer, base, "home", COnlineTournamentPlayer::addKeyedLayout,
                      [&](const paKeyedBlob& layout, int32_t at) { home.writeKeyed(layout, buffer, at); });
    writeNestedRecord(blob, buffer, base, "away", COnlineTournamentPlayer::addKeyedLayout,
                      [&](const paKeyedBlob& layout, int32_t at) { away.writeKeyed(layout, buffer, at); });
    writeSchemaFields(blob, buffer, base, this, kTournamentMatchFields);
}

bool COnlineTournamentMatch::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    // The player is read by the layout stored with the record, not by today's, which lets fields
    // missing from it be noticed by name.
    bool sound = readNestedRecord(blob, buffer, base, "home", [&](const paKeyedBlob& stored, int32_t at) {
        return home.readKeyed(stored, buffer, at);
    });
    // Joined with &= and not &&, so the away side and the flags are still read after a fault in
    // the home side.
    sound &= readNestedRecord(blob, buffer, base, "away", [&](const paKeyedBlob& stored, int32_t at) {
        return away.readKeyed(stored, buffer, at);
    });
    sound &= readSchemaFields(blob, buffer, base, this, kTournamentMatchFields);
    return sound;
}

void COnlineTournamentRound::addKeyedLayout(paKeyedBlob* blob) { addSchemaFields(*blob, kTournamentRoundFields); }

void COnlineTournamentRound::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kTournamentRoundFields);
    // All 8 slots are written whatever matchCount says, so the count field is a constant here.
    writeSchemaFieldBe16(blob, buffer, base, "matchesCount", kMaxMatches);
    writeArray(blob, buffer, base, "matches", kMaxMatches, kTournamentMatchFields,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { matches[i].writeKeyed(inner, buffer, at); });
}

bool COnlineTournamentRound::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kTournamentRoundFields);
    // No more matches in use than a round holds.
    matchCount = uint8_t(std::min<int32_t>(matchCount, kMaxMatches));
    uint16_t stored = 0;
    sound &= readSchemaCount(blob, buffer, base, "matchesCount", &stored);
    // A stored count above 8 is cut without being a fault. Slots from n upwards are not touched,
    // so a caller that wants them empty resets the round first, as the tournament's reader does.
    const int32_t n = std::min<int32_t>(stored, kMaxMatches);
    sound &= readArray(blob, buffer, base, "matches", n, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                 return matches[i].readKeyed(inner, buffer, at);
             }) != paArrayRead::Corrupt;
    return sound;
}

// ---- The tournament ----------------------------------------------------------------

int32_t COnlineTournament::getRoundCount() const { return getKnockoutRoundCount(numClubs); }

// Follows the way that starts at match 0 of the bracket to the given round. A negative answer
// means no match, which currentMatch checks for.
int32_t COnlineTournament::userMatchIn(int32_t round, bool* userAtHome) const
{
    return advanceKnockoutMatch(getRoundCount(), round, 0, userAtHome);
}

// Finds the first round in which the user's match has no result. Null before begin, as there are
// no rounds yet, and again when all the user's matches have one. A lost match does not stop the
// search: the next round's match is then the open one, and playerClubStillActive is what tells
// that the user is out.
COnlineTournamentMatch* COnlineTournament::currentMatch(bool* userAtHome)
{
    const int32_t rounds = std::min(fixtureCount, int32_t(kMaxRounds));
    for (int32_t i = 0; i < rounds; ++i) {
        bool home = true;
        const int32_t match = userMatchIn(i, &home);
        // Guards the index into the round: a match beyond those the round uses is passed over.
        if (match < 0 || match >= fixture[i].matchCount)
            continue;
        if (!fixture[i].matches[match].resultSet) {
            // The side is written only when a match is found; otherwise the caller's value stays.
            if (userAtHome)
                *userAtHome = home;
            return &fixture[i].matches[match];
        }
    }
    return nullptr;
}

int32_t COnlineTournament::getCurrentRoundIndex() const
{
    // Casting const away is harmless, as the search changes nothing and only the address of the
    // match is used.
    const COnlineTournamentMatch* match = const_cast<COnlineTournament*>(this)->currentMatch();
    // Without an open match the answer is one past the last round, for example 3 with 8 clubs.
    // That holds before begin as well as after the final.
    if (!match)
        return getRoundCount();
    // The round is found from where the match lies in memory: an address inside fixture[2].matches
    // gives 2.
    for (int32_t i = 0; i < kMaxRounds; ++i)
        if (match >= fixture[i].matches && match < fixture[i].matches + COnlineTournamentRound::kMaxMatches)
            return i;
    return getRoundCount();
}

// Drops the rounds and both state flags but keeps the club count, trophy, search key and club id,
// so begin can start again with the same setup.
void COnlineTournament::reset()
{
    hasBegan = 0;
    playerClubStillActive = 0;
    fixtureCount = 0;
    for (COnlineTournamentRound& round : fixture)
        round = COnlineTournamentRound();
}

// Starts over with empty matches, whatever was played before. The club count must already be 2, 4,
// 8 or 16; for other counts no rounds are made.
void COnlineTournament::begin()
{
    hasBegan = 1;
    playerClubStillActive = 1;
    fixtureCount = 0;
    for (COnlineTournamentRound& round : fixture)
        round = COnlineTournamentRound();
    int32_t clubs = numClubs;
    for (int32_t i = 0; i < getRoundCount(); ++i) {
        // Each round has half as many matches as clubs left in it: 8 clubs give 4, 2 and 1, so
        // fixtureCount ends at 3.
        clubs /= 2;
        fixture[fixtureCount++].matchCount = uint8_t(clubs);
    }
}

void COnlineTournament::currentMatchSetParticipants(const COnlineTournamentPlayer& player,
                                                    const COnlineTournamentPlayer& opponent)
{
    bool home = true;
    COnlineTournamentMatch* match = currentMatch(&home);
    // With no open match the call does nothing.
    if (!match)
        return;
    // The arguments may lie inside this record; copy both first.
    const COnlineTournamentPlayer user = player, other = opponent;
    // The bracket decides who is at home, not the order of the arguments: the user goes to the
    // side that currentMatch reported.
    match->home = home ? user : other;
    match->away = home ? other : user;
}

void COnlineTournament::currentMatchSetResult(bool won)
{
    bool home = true;
    if (COnlineTournamentMatch* match = currentMatch(&home)) {
        match->resultSet = 1;
        // The stored flag speaks of the home side, so it is turned round when the user plays away:
        // an away win is stored as 0.
        match->resultHomeWon = home ? won : !won;
    }
    const int32_t last = std::min(fixtureCount, int32_t(kMaxRounds)) - 1;
    // Looked at after the result has been stored, so a result just given to the final already
    // closes it.
    const bool finalOpen = last >= 0 && fixture[last].matchCount > 0 && !fixture[last].matches[0].resultSet;
    // Only a win with the final still to play keeps the user active. With 4 clubs, winning the
    // first round leaves 1, while winning the final gives 0, just as a loss does.
    playerClubStillActive = won && finalOpen;
}

// Takes the results the remote record holds for the rounds before its current one and lays them,
// in the same order, over the branch of this bracket that leads to the away side of the current
// match. Both lists run from the latest round back to the first, which is what makes each result
// meet its place.
void COnlineTournament::mergeRemoteHistory(const COnlineTournament& remote)
{
    // Without an open match there is no opponent whose branch could be filled.
    if (!currentMatch())
        return;
    // Copied first: the remote may be this record.
    const COnlineTournament theirs = remote;
    // These point into the local copy, so writing to fixture below cannot change a result that is
    // still waiting to be placed.
    const COnlineTournamentMatch* played[kMaxRounds * COnlineTournamentRound::kMaxMatches];
    int32_t playedCount = 0;
    const int32_t theirRounds = std::min(theirs.fixtureCount, int32_t(kMaxRounds));
    // Runs backwards: when their current round is 2, the results of round 1 come first, then those
    // of round 0, by match index within each. The smaller of the two limits also covers a finished
    // record, whose current round is its round count.
    for (int32_t r = std::min(theirs.getCurrentRoundIndex(), theirRounds) - 1; r >= 0; --r)
        for (int32_t m = 0; m < std::min<int32_t>(theirs.fixture[r].matchCount, COnlineTournamentRound::kMaxMatches);
             ++m)
            if (theirs.fixture[r].matches[m].resultSet)
                played[playedCount++] = &theirs.fixture[r].matches[m];

    const int32_t k = getCurrentRoundIndex();
    bool home = true;
    const int32_t userMatch = userMatchIn(k, &home);
    int32_t homeFeeder = 0, awayFeeder = 0;
    // A match in the first round has no feeders, so nothing can be filled in before round 1.
    if (k < 1 || !getFeedingKnockoutMatches(getRoundCount(), k, userMatch, &homeFeeder, &awayFeeder))
        return;
    // The queue holds the matches of one round that are to be filled, beginning with the one whose
    // winner comes in as the away side.
    int32_t queue[COnlineTournamentRound::kMaxMatches] = {awayFeeder};
    int32_t queued = 1;
    int32_t next = 0;
    // Goes down the branch one round at a time, with the queue doubling at each step. For a
    // current round of 2, one result goes to round 1 and two to round 0, three in all.
    for (int32_t r = k - 1; r >= 0; --r) {
        int32_t nextQueue[COnlineTournamentRound::kMaxMatches];
        int32_t nextQueued = 0;
        for (int32_t q = 0; q < queued; ++q) {
            // When the remote has fewer results than the branch has places, the rest keep what
            // they held.
            if (next >= playedCount)
                return;
            const int32_t index = queue[q];
            if (index < 0 || index >= COnlineTournamentRound::kMaxMatches)
                continue;
            // Copies the whole match, its two players as well as its result.
            fixture[r].matches[index] = *played[next++];
            int32_t a = 0, b = 0;
            // Round 0 ends the branch, so feeders are asked for in later rounds only. Both are
            // added together or not at all, in the order the next round's results are taken.
            if (r > 0 && getFeedingKnockoutMatches(getRoundCount(), r, index, &a, &b) &&
                nextQueued + 2 <= COnlineTournamentRound::kMaxMatches) {
                nextQueue[nextQueued++] = a;
                nextQueue[nextQueued++] = b;
            }
        }
        // Only the filled part is copied, as the rest of nextQueue has no value.
        std::copy(nextQueue, nextQueue + nextQueued, queue);
        queued = nextQueued;
    }
}

bool COnlineTournament::containsUser(const UserId& user) const
{
    static constexpr uint8_t kZeroId[UserId::kIdBytes] = {};
    if (memcmp(user.id, kZeroId, UserId::kIdBytes) == 0)
        return false;
    // A negative count becomes 0 and searches nothing; one above the array's size stops at its
    // end.
    const int32_t rounds = std::clamp(fixtureCount, 0, int32_t(kMaxRounds));
    for (int32_t r = 0; r < rounds; ++r)
        for (int32_t m = 0; m < std::min<int32_t>(fixture[r].matchCount, COnlineTournamentRound::kMaxMatches); ++m) {
            const COnlineTournamentMatch& match = fixture[r].matches[m];
            // Compares the id bytes alone and leaves out the valid flag on either side.
            if (memcmp(match.home.userId, user.id, UserId::kIdBytes) == 0 ||
                memcmp(match.away.userId, user.id, UserId::kIdBytes) == 0)
                return true;
        }
    return false;
}

// Checks the record's counts before they are used further down, and reports the first fault found.
// The reason is written on a refusal only, so on success why keeps what the caller put there.
bool COnlineTournament::isWellFormed(const char** why) const
{
    auto refuse = [&](const char* reason) {
        *why = reason;
        return false;
    };
    if (fixtureCapacity != kMaxRounds)
        return refuse("a fixture capacity other than 4");
    if (fixtureCount < 0 || fixtureCount > kMaxRounds)
        return refuse("a fixture count outside 0 to 4");
    const int32_t rounds = getRoundCount();
    // getRoundCount is negative for a club count that makes no full bracket, so this also protects
    // the comparison and the shift that follow.
    if (rounds < 0)
        return refuse("a club count other than 2, 4, 8 or 16");
    // Fewer rounds than the clubs make are accepted, among them the 0 of a tournament that has not
    // begun.
    if (fixtureCount > rounds)
        return refuse("more rounds than its clubs make");
    if (!tournamentTextEnds(trophy, sizeof trophy) || !tournamentTextEnds(searchKey, sizeof searchKey))
        return refuse("a text without its end");
    for (int32_t r = 0; r < kMaxRounds; ++r) {
        const COnlineTournamentRound& round = fixture[r];
        if (round.matchCount > COnlineTournamentRound::kMaxMatches)
            return refuse("a round of more than 8 matches");
        // The same halving as in begin: 16 clubs need 8, 4, 2 and 1 matches for r from 0 to 3.
        // Rounds past fixtureCount need only stay within 8.
        if (r < fixtureCount && round.matchCount != (numClubs >> (r + 1)))
            return refuse("a round whose match count its clubs do not make");
        // Goes through every slot, including those outside the counts, so no malformed text can
        // stay behind in an unused match.
        for (const COnlineTournamentMatch& match : round.matches)
            if (!match.home.isWellFormed() || !match.away.isWellFormed())
                return refuse("a side whose name or icon is not well formed");
    }
    return true;
}

void COnlineTournament::addKeyedLayout(paKeyedBlob* blob) { addSchemaFields(*blob, kTournamentFields); }

void COnlineTournament::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    // The limited count is used for both the count field and the array, so the two agree in the
    // saved data.
    const int32_t rounds = std::clamp(fixtureCount, 0, int32_t(kMaxRounds));
    writeSchemaFields(blob, buffer, base, this, kTournamentFields);
    writeSchemaFieldBe16(blob, buffer, base, "fixtureCount", uint16_t(rounds));
    writeArray(blob, buffer, base, "fixture", rounds, kTournamentRoundFields,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { fixture[i].writeKeyed(inner, buffer, at); });
}

bool COnlineTournament::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kTournamentFields);
    // The stored bytes may lack a terminator, so both texts are closed here before use.
    trophy[kTrophyBytes - 1] = 0;
    searchKey[SEARCH_KEY_MAX_LENGTH] = 0;
    uint16_t stored = 0;
    sound &= readSchemaCount(blob, buffer, base, "fixtureCount", &stored);
    const int32_t n = std::min<int32_t>(stored, kMaxRounds);
    // A layout without rounds keeps those held now, together with their count, while the plain
    // fields above have already been replaced.
    if (!blob.findField("fixture"))
        return sound;
    // Emptied before reading, so rounds past the stored count keep nothing from before. The count
    // stays 0 until the array has been read.
    fixtureCount = 0;
    for (COnlineTournamentRound& round : fixture)
        round = COnlineTournamentRound();
    const paArrayRead read =
        readArray(blob, buffer, base, "fixture", n,
                  [&](const paKeyedBlob& inner, int32_t at, int32_t i) { return fixture[i].readKeyed(inner, buffer, at); });
    // After any other outcome the count remains 0, so rounds that were read only in part are not
    // taken as played.
    if (read == paArrayRead::Read)
        fixtureCount = n;
    return sound && read != paArrayRead::Corrupt;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_COnlineTournamentPlayerClassInfo;
paLuaClassInfo g_COnlineTournamentMatchClassInfo;
paLuaClassInfo g_COnlineTournamentClassInfo;
PA_LUA_REGISTRATION(luaRegisterCOnlineTournament, g_COnlineTournamentRegistration);

namespace {

UserId luaTournamentPlayerUserId(const COnlineTournamentPlayer& player) { return player.getUserId(); }
void luaTournamentPlayerSetUserId(COnlineTournamentPlayer& player, const UserId& id) { player.setUserId(id); }

// The member is a template argument, so one function serves both sides. The view points into the
// match, and changes made through it land there.
template <auto M>
paLuaView<COnlineTournamentPlayer> luaTournamentMatchSide(COnlineTournamentMatch& match)
{
    return {&(match.*M)};
}
template <auto M>
void luaTournamentMatchSetSide(COnlineTournamentMatch& match, const COnlineTournamentPlayer& player)
{
    match.*M = player;
}

bool luaTournamentHasBegan(const COnlineTournament& t) { return t.hasBegan != 0; }
bool luaTournamentActive(const COnlineTournament& t) { return t.playerClubStillActive != 0; }
int32_t luaTournamentRoundCount(const COnlineTournament& t) { return t.getRoundCount(); }
// Scripts count rounds from 1. When no match is open this gives the round count plus one, for
// example 4 with 8 clubs.
int32_t luaTournamentCurrentRound(const COnlineTournament& t) { return t.getCurrentRoundIndex() + 1; }
// The low byte of the number a script gives, as the field keeps it.
template <auto M>
int32_t luaTournamentByte(const COnlineTournament& t)
{
    return t.*M;
}
template <auto M>
void luaTournamentSetByte(COnlineTournament& t, paLuaInteger value)
{
    // Larger numbers wrap instead of raising an error: 258 is kept as 2.
    t.*M = uint8_t(value.value);
}
void luaTournamentReset(COnlineTournament& t) { t.reset(); }
void luaTournamentBegin(COnlineTournament& t) { t.begin(); }
void luaTournamentSetParticipants(COnlineTournament& t, const COnlineTournamentPlayer& player,
                                  const COnlineTournamentPlayer& opponent)
{
    t.currentMatchSetParticipants(player, opponent);
}
void luaTournamentSetResult(COnlineTournament& t, bool won) { t.currentMatchSetResult(won); }
void luaTournamentMerge(COnlineTournament& t, const COnlineTournament& remote) { t.mergeRemoteHistory(remote); }

} // namespace

void luaRegisterCOnlineTournament(paLuaTableScope& scope)
{
    // The user id class goes first, since the player's userId property hands out and takes such
    // values.
    luaRunClassRegistration(scope, g_UserIdRegistration);
    using P = COnlineTournamentPlayer;
    luaBeginClass<COnlineTournamentPlayer>(scope, "COnlineTournamentPlayer")
        .ownedConstructor<>()
        .property("userId", luaTournamentPlayerUserId, luaTournamentPlayerSetUserId)
        // Texts longer than their fields are cut.
        .fixedText<&P::name>("name")
        .fixedText<&P::icon>("icon");
    using M = COnlineTournamentMatch;
    // Registered without a constructor, unlike the player and the tournament.
    luaBeginClass<COnlineTournamentMatch>(scope, "COnlineTournamentMatch")
        .property("home", luaTournamentMatchSide<&M::home>, luaTournamentMatchSetSide<&M::home>)
        .property("away", luaTournamentMatchSide<&M::away>, luaTournamentMatchSetSide<&M::away>)
        .byteFlag<&M::resultSet>("resultSet")
        .byteFlag<&M::resultHomeWon>("resultHomeWon");
    using T = COnlineTournament;
    // The state flags and round numbers have no setters, so scripts change them through the
    // methods below. The club count is writable and has to be set before begin is called.
    luaBeginClass<COnlineTournament>(scope, "COnlineTournament")
        .ownedConstructor<>()
        .property("hasBegan", luaTournamentHasBegan)
        .property("playerClubStillActive", luaTournamentActive)
        .property("roundCount", luaTournamentRoundCount)
        .property("currentRoundIndex", luaTournamentCurrentRound)
        .fixedText<&T::searchKey>("searchKey")
        .fixedText<&T::trophy>("trophy")
        .property("numClubs", luaTournamentByte<&T::numClubs>, luaTournamentSetByte<&T::numClubs>)
        .property("playerUsingClubId", luaTournamentByte<&T::playerUsingClubId>,
                  luaTournamentSetByte<&T::playerUsingClubId>)
        .method("reset", luaTournamentReset)
        .method("begin", luaTournamentBegin)
        .method("currentMatchSetParticipants", luaTournamentSetParticipants)
        .method("currentMatchSetResult", luaTournamentSetResult)
        .method("mergeRemoteHistory", luaTournamentMerge)
        .number("SEARCH_KEY_MAX_LENGTH", COnlineTournament::SEARCH_KEY_MAX_LENGTH);
}
