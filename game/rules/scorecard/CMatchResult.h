#pragma once
// The outcome of one match as competitions, tours and the result screens keep
// it: both lineups, a compact scorecard of up to four innings and a few
// match-level facts; and the verdict derived from it with the match's rules
// (the summary, the countback for drawn or tied matches, the result sentence).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;
class CMatchType;
struct paFixedString;

// One batter's line, by the batting side's lineup slot.
struct CInningsBatsmanPerformance {
    static constexpr uint8_t kNoPlayer = 255;

    uint16_t runs;
    uint16_t balls;
    uint16_t reserved;
    uint8_t dismissalMethod; // EDismissalMethod
    uint8_t dismissalBowler; // fielding side's lineup slot, 255 none
    uint8_t dismissalFielder;
    uint8_t reserved2;
};
static_assert(sizeof(CInningsBatsmanPerformance) == 10, "batter lines are saved raw");

// One bowler's figures, by the fielding side's lineup slot.
struct CInningsBowlerPerformance {
    uint16_t balls; // legal balls bowled
    uint16_t runs;  // runs conceded
    uint8_t wickets;
    uint8_t wides;
    uint8_t noBalls;
    uint8_t maidens;
};
static_assert(sizeof(CInningsBowlerPerformance) == 8, "bowler lines are saved raw");

struct CInningsResult {
    static constexpr int32_t kLineup = 12;

    CInningsBatsmanPerformance batsmen[kLineup];
    CInningsBowlerPerformance bowlers[kLineup];
    uint16_t byes;
    uint16_t legByes;
    uint16_t wides;   // runs from wides
    uint16_t noBalls; // runs from no-balls
    uint16_t runsAddedByDuckworthLewis;
    uint16_t runsRemovedByDuckworthLewis;
    bool declared;
    bool homeBatting;
    bool isSet; // the innings took place and the record is filled
    uint8_t reserved;

    int32_t getExtras() const;
    // The batters' runs, the extras and the runs added by Duckworth-Lewis,
    // less the runs it removed unless that would go below zero.
    int32_t getRuns() const;
    // Batters out: every method but DidNotBat, NotDismissed and Retired.
    int32_t getWickets() const;
    // Batters who retired not out: they no longer count as available.
    int32_t getRetired() const;
    // The sum of the bowlers' legal balls.
    int32_t getBalls() const;
};

// The facts of a match type that decide a result.
struct CMatchResultRules {
    int32_t wicketsPerInnings = 10;
    int32_t inningsPerSide = 1;
    int32_t ballsPerOver = 6;
    // Every innings has a compulsory closure (a limited-overs match).
    bool closureInEveryInnings = false;
    // The overs of each innings of the match by its position, 0 when it has
    // no compulsory closure.
    int32_t closureOvers[4] = {};

    static CMatchResultRules fromMatchType(const CMatchType& type);
};

class CMatchResultSummary {
public:
    struct Entry {
        int32_t runs;
        int32_t wickets;
        int32_t balls;
    };
    struct Figures {
        int32_t count; // innings batted, 0 to 2
        Entry entries[2];
        int32_t totalRuns() const { return entries[0].runs + entries[1].runs; }
        int32_t totalWickets() const { return entries[0].wickets + entries[1].wickets; }
        int32_t totalBalls() const { return entries[0].balls + entries[1].balls; }
    };

    bool forfeit = false;
    bool draw = false;
    bool tie = false;
    bool homeWon = false;
    int32_t winningMargin = 0; // runs
    int32_t wicketsInHand = 0;
    bool inningsInHand = false;
    bool loserBattedLast = false;
    Figures home = {};
    Figures away = {};
};

class CMatchResult {
public:
    static constexpr int32_t kInnings = 4;

    int32_t homeIds[CInningsResult::kLineup] = {};
    int32_t awayIds[CInningsResult::kLineup] = {};
    CInningsResult innings[kInnings] = {};
    bool oversExpired = false; // every over the match type allows was bowled
    bool followOnEnforced = false;
    uint8_t sideForfeited = 0; // 0 none, 1 the home side, other values the away side
    uint16_t timeOfDayInMinutes = 0;
    bool superOverActivated = false;

    bool hasPlayerId(int32_t playerId) const;
    // The first or second set innings batted by the side (1 home, else
    // away), or null.
    CInningsResult* getInningsResultForSide(int32_t side, bool first);

    void fillResultSummary(const CMatchResultRules& rules, CMatchResultSummary* summary) const;
    // Names a winner of a drawn or tied match from a filled summary: first
    // innings runs, then fewer wickets lost, then the faster run rate, then a
    // coin seeded from the match.
    void useMatchStatisticsToDetermineWinnerOfDrawnMatch(CMatchResultSummary* summary) const;
    // The localised result sentence, cut to the text's capacity.
    void getResultString(const CMatchResultRules& rules, const char* homeName, const char* awayName,
                         bool plainDrawText, bool matchComplete, paFixedString* text) const;

    // The keyed fields, for records that hold results inside their own.
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base);
    static int32_t getSaveSize();
    // The keyed record (header then data) at offset; returns its size.
    int32_t save(CDataBuffer* buffer, int32_t offset) const;
    // Reads a record saved at offset, current or older. False when the
    // stored header or a field does not fit the buffer, or when the stored
    // innings count exceeds 4 (the first four are kept).
    bool load(const CDataBuffer* buffer, int32_t offset);
};

PA_LUA_CLASS(CInningsBatsmanPerformance, g_CInningsBatsmanPerformanceClassInfo);
PA_LUA_CLASS(CInningsBowlerPerformance, g_CInningsBowlerPerformanceClassInfo);
PA_LUA_CLASS(CInningsResult, g_CInningsResultClassInfo);
PA_LUA_CLASS(CMatchResultSummary, g_CMatchResultSummaryClassInfo);
PA_LUA_CLASS(CMatchResult, g_CMatchResultClassInfo);
extern int32_t g_CMatchResultRegistration;
// "CInningsBatsmanPerformance", "CInningsBowlerPerformance", "CInningsResult"
// (with the plain function getOvers), "CMatchResultSummary" and
// "CMatchResult" (both constructible).
void luaRegisterCMatchResult(paLuaTableScope& scope);
