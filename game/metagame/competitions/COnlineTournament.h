#pragma once
// An online knockout of 2, 4, 8 or 16 clubs in which the user's club plays
// its way towards the final against other users' clubs: up to 4 rounds of up
// to 8 matches, each with its two sides and its result. The user's club
// starts at home in match 0 of round 0 and, by the bracket's pairing, stays
// there in every later round. The record belongs to a party member's saved
// settings and travels between machines as its raw 4,144 bytes, so its byte
// layout (little-endian, padding included) is fixed: a peer's block is
// checked (isWellFormed) before anything reads it.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/transport/UserId.h"

#include <cstddef>
#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

// One side of a match: the user behind the club, the club's name and icon.
struct COnlineTournamentPlayer {
    static constexpr int32_t kNameBytes = 17;
    static constexpr int32_t kIconBytes = 9;

    uint8_t userId[UserId::kIdBytes] = {};
    uint8_t userIdValid = 0;
    char name[kNameBytes] = {};
    char icon[kIconBytes] = {};

    UserId getUserId() const;
    // Copies the id bytes and the valid flag.
    void setUserId(const UserId& id);
    // Both texts end inside their fields, and the icon is a key the icon
    // folders can hold (empty, or up to 8 of a-z, 0-9 and '_').
    bool isWellFormed() const;

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};

struct COnlineTournamentMatch {
    COnlineTournamentPlayer home;
    COnlineTournamentPlayer away;
    uint8_t resultSet = 0;
    uint8_t resultHomeWon = 0;

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};

struct COnlineTournamentRound {
    static constexpr int32_t kMaxMatches = 8;

    uint8_t matchCount = 0;
    COnlineTournamentMatch matches[kMaxMatches];

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};

class COnlineTournament {
public:
    static constexpr int32_t SEARCH_KEY_MAX_LENGTH = 16;
    static constexpr int32_t kTrophyBytes = 5;
    static constexpr int32_t kMaxRounds = 4;
    static constexpr int32_t kDefaultClubs = 16;

    // Rounds for numClubs: 1 to 4, or -1 for a count other than 2, 4, 8, 16.
    int32_t getRoundCount() const;
    // 0-based round of the user's next match; the round count when every
    // round of the user's path has its result.
    int32_t getCurrentRoundIndex() const;
    // The user's next match and whether the user is at home there; null when
    // there is none.
    COnlineTournamentMatch* currentMatch(bool* userAtHome = nullptr);

    // Not begun, the user not active, no rounds.
    void reset();
    // Begun, the user active, the rounds made empty for numClubs.
    void begin();
    void currentMatchSetParticipants(const COnlineTournamentPlayer& player, const COnlineTournamentPlayer& opponent);
    void currentMatchSetResult(bool won);
    // Copies the opponent's played matches into the opponent's half of the
    // bracket, newest round first; nothing without a current match.
    void mergeRemoteHistory(const COnlineTournament& remote);
    // Whether any side of any match of the rounds in use is that user. The
    // zero id (no user) is contained nowhere: empty slots hold it too.
    bool containsUser(const UserId& user) const;

    // A block from a peer: fixture count 0 to 4 and capacity 4, numClubs
    // 2, 4, 8 or 16, no more rounds than numClubs makes, each round's match
    // count the one its place gives, texts ending inside their fields and
    // icon keys a folder cannot be steered by. *why names the first fault.
    bool isWellFormed(const char** why) const;

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // At most 4 rounds of at most 8 matches; texts kept inside their fields.
    // False when a stored field is at fault.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

    uint8_t hasBegan = 0;
    uint8_t playerClubStillActive = 0;
    uint8_t numClubs = kDefaultClubs;
    char trophy[kTrophyBytes] = {};
    uint8_t playerUsingClubId = 0;
    char searchKey[SEARCH_KEY_MAX_LENGTH + 1] = {};
    uint8_t padding[2] = {};
    int32_t fixtureCount = 0;
    int32_t fixtureCapacity = kMaxRounds;
    int32_t reserved[2] = {};
    COnlineTournamentRound fixture[kMaxRounds];

private:
    // The user's match in round i and the user's side there.
    int32_t userMatchIn(int32_t round, bool* userAtHome) const;
};

static_assert(sizeof(COnlineTournamentPlayer) == 63);
static_assert(sizeof(COnlineTournamentMatch) == 128);
static_assert(sizeof(COnlineTournamentRound) == 1025);
static_assert(sizeof(COnlineTournament) == 4144, "the tournament travels as its raw bytes");
static_assert(offsetof(COnlineTournament, playerUsingClubId) == 8);
static_assert(offsetof(COnlineTournament, searchKey) == 9);
static_assert(offsetof(COnlineTournament, fixtureCount) == 28);
static_assert(offsetof(COnlineTournament, fixture) == 44);

PA_LUA_CLASS(COnlineTournamentPlayer, g_COnlineTournamentPlayerClassInfo);
PA_LUA_CLASS(COnlineTournamentMatch, g_COnlineTournamentMatchClassInfo);
PA_LUA_CLASS(COnlineTournament, g_COnlineTournamentClassInfo);
extern int32_t g_COnlineTournamentRegistration;
// "COnlineTournamentPlayer" (constructible), "COnlineTournamentMatch" (views)
// and "COnlineTournament" (constructible; its updateKnockout is added by the
// game UI, whose widgets this library cannot name).
void luaRegisterCOnlineTournament(paLuaTableScope& scope);
