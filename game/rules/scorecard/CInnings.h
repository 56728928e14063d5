#pragma once
// The running record of one innings: who bats, balls and overs, wickets, runs
// by kind with the Duckworth-Lewis adjustments, time, state, every player's
// statistics, the overs one by one, the dismissals and the failed review
// challenges. The match state holds four; scripts update them ball by ball.
//
// CInnings is a fixed 3,100-byte record without pointers: it is part of the
// match state's raw network image, so the layout below is binding. Raw bytes
// can arrive from a peer, so every accessor bounds the stored counts by the
// fixed capacities.
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/scorecard/CPlayerStats.h"

#include "engine/core/containers/paFixedIdMap.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

class CDataBuffer;
class paKeyedBlob;

struct CInningsOver {
    uint8_t totalRuns = 0;    // runs conceded in the over
    uint8_t wicketsTaken = 0; // scripts add through incrementWicketsTaken
    uint8_t ballsBowled = 0;

    void incrementWicketsTaken() { ++wicketsTaken; }
};
static_assert(sizeof(CInningsOver) == 3);

// A fixed list inside a record: count, capacity, two zero words, elements.
template <class T, int32_t N>
struct CInningsList {
    static constexpr int32_t kCapacity = N;
    int32_t count = 0;
    int32_t capacity = N;
    int32_t zero[2] = {};
    T items[N];

    // The stored count, bounded by the capacity.
    int32_t size() const { return count < 0 ? 0 : (count > N ? N : count); }
};

// Player id -> statistics: 32 slots placed by linear probing from
// hashInt32(id) % 32, holding at most 24 players (two lineups of 12).
// Entries are never removed; iteration, saves and results go in slot order.
struct CInningsPlayerTable : paFixedIdMap<CPlayerStats, 32, 24> {
    static constexpr int32_t kSlots = 32;
    static constexpr int32_t kMaxPlayers = 24;
};
static_assert(sizeof(CInningsPlayerTable) == 1304);

struct CInningsChallenges {
    int32_t count = 2;
    int32_t capacity = 2;
    int32_t zero[2] = {};
    uint8_t counters[2] = {};
    uint8_t unused[2] = {};
};
static_assert(sizeof(CInningsChallenges) == 20);

class CInnings {
public:
    static constexpr int32_t kMaxOvers = 500;
    static constexpr int32_t kMaxDismissals = 10;
    static constexpr int32_t kChallengeCounters = 2;

    void startInnings() { inProgress = 1; }
    void endInnings() { inProgress = 0; }
    void declare() { declared = 1; }
    bool isDeclared() const { return declared != 0; }
    bool isInProgress() const { return inProgress != 0; }
    void incrementWicketsTaken() { ++wicketsTaken; }
    void addOversLostToStoppage(uint16_t n) { oversLostToStoppage = uint16_t(oversLostToStoppage + n); }
    void addOversLostToDelay(uint16_t n) { oversLostToDelay = uint16_t(oversLostToDelay + n); }
    uint16_t getOversLostToStoppage() const { return oversLostToStoppage; }
    uint16_t getOversLostToDelay() const { return oversLostToDelay; }

    // The runs of every kind plus the Duckworth-Lewis runs added, as a
    // 16-bit sum, less the runs removed unless that would go below zero (then
    // the removal is not applied).
    uint16_t getTotalRuns() const;
    // Byes, leg byes, no-balls and wides.
    int32_t getExtras() const;
    int32_t getTotalRunAdjustments() const { return int32_t(runsAddedByDuckworthLewis) - runsRemovedByDuckworthLewis; }
    // 0 with no batting side, 2 when the home side (1) bats, else 1.
    uint8_t getFieldingSide() const { return battingSide == 0 ? 0 : (battingSide == 1 ? 2 : 1); }
    int32_t getExistingOverCount() const { return overs.size(); }

    // Adds or removes Duckworth-Lewis runs so that the total becomes target.
    // For the first innings of a shortened chase the target given is the
    // par, one less than CDuckworthLewis's T (see CDuckworthLewis.h).
    void setNewTargetDuckworthLewis(uint16_t target);
    bool hasAdjustedTarget() const { return runsAddedByDuckworthLewis + runsRemovedByDuckworthLewis > 0; }

    // The player's statistics, added zeroed when new. The id -1 or a 25th
    // player is a fatal error (tryRegisterPlayer answers null instead).
    CPlayerStats* registerPlayer(int32_t playerId);
    CPlayerStats* tryRegisterPlayer(int32_t playerId) { return playerStatistics.tryInsert(playerId); }
    CPlayerStats* getPlayerStatistics(int32_t playerId);
    // Iteration in slot order: the id after previousId (from -1), or -1.
    int32_t nextPlayerId(int32_t previousId) const;

    // Appends a zeroed over; null (nothing changed, logged) when 500 are
    // registered.
    CInningsOver* registerOver();
    // The over at a 0-based index within the capacity (registered or not),
    // else null.
    CInningsOver* getOver(int32_t index);
    // The over in progress: index oversBowled.
    CInningsOver* getCurrentOver() { return getOver(oversBowled); }

    // Appends a dismissal as newly registered (every id -1) and returns it;
    // null (nothing changed, logged) when 10 are registered. A batter id of
    // a batter who retired (not out) and came back reuses his entry, reset,
    // instead of appending: one entry per batter on the scorecard. Another
    // batter id is stored in the new entry.
    CDismissal* registerDismissal(int32_t batterAssetId = CDismissal::kNoAsset);
    CDismissal* getDismissal(int32_t index);
    CDismissal* getLastDismissal();
    CDismissal* getDismissalForPlayer(int32_t batterAssetId);
    int32_t getDismissalCount() const { return dismissals.size(); }

    // Challenge counters 0 and 1; false for another index.
    bool registerUnsuccessfulChallenge(int32_t index);
    int32_t getUnsuccessfulChallenges(int32_t index) const;
    void resetUnsuccessfulChallenges();

    // The saved record (28 fields, 3,040 data bytes).
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Reads a stored innings over this one: absent scalars keep their values,
    // stored players are added or replaced, the overs and dismissals are
    // replaced when stored. Counts above the capacities, players beyond the
    // table's 24, the empty id, challenge words other than the fixed ones
    // and arrays that do not fit their fields are read as far as they are
    // sound and the answer is false: the save is corrupt.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

    uint8_t battingSide = 0; // ESide: none 0, home 1, away 2
    uint8_t unused1 = 0;
    uint16_t legalBallsBowled = 0;
    uint16_t totalBallsBowled = 0;
    uint16_t totalBallsSimulated = 0;
    uint16_t oversBowled = 0; // completed overs
    uint16_t oversLostToStoppage = 0;
    uint16_t oversLostToDelay = 0;
    uint8_t wicketsTaken = 0;
    uint8_t unused15 = 0;
    uint16_t runsEarnedByRunning = 0;
    uint16_t runsEarnedFromFours = 0;
    uint16_t runsEarnedFromSixes = 0;
    uint16_t runsEarnedFromByes = 0;
    uint16_t runsEarnedFromLegByes = 0;
    uint16_t runsEarnedFromNoBalls = 0;
    uint16_t runsEarnedFromWides = 0;
    uint16_t runsAddedByDuckworthLewis = 0;
    uint16_t runsRemovedByDuckworthLewis = 0;
    uint16_t unused34 = 0;
    int32_t time = 0;      // kept by the scripts
    uint8_t declared = 0;  // bytes, not bool: the image may come from a peer
    uint8_t inProgress = 0;
    uint8_t unused42[2] = {};
    CInningsPlayerTable playerStatistics;
    CInningsList<CInningsOver, kMaxOvers> overs;
    CInningsList<CDismissal, kMaxDismissals> dismissals;
    CInningsChallenges unsuccessfulChallenges;
};

static_assert(sizeof(CInnings) == 3100, "an innings is 3,100 bytes of the match state's image");
static_assert(std::is_trivially_copyable_v<CInnings>, "the match state copies its innings as bytes");

PA_LUA_CLASS(CInningsOver, g_CInningsOverClassInfo);
PA_LUA_CLASS(CInnings, g_CInningsClassInfo);
extern int32_t g_CInningsOverRegistration;
extern int32_t g_CInningsRegistration;
// "CInningsOver" (no constructor): totalRuns and ballsBowled read-write,
// wicketsTaken read-only, incrementWicketsTaken.
void luaRegisterCInningsOver(paLuaTableScope& scope);
// "CInnings" (no constructor; scripts reach innings through the match state).
void luaRegisterCInnings(paLuaTableScope& scope);
