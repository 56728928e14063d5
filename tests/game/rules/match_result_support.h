#pragma once
// Scorecards for the match-result tests: innings lines from a total, the
// wickets and the balls faced, and a string table whose texts show their keys.
#include "engine/asset/content/paStringTable.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/scorecard/CMatchResult.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace rulestest {

constexpr bool kHome = true;
constexpr bool kAway = false;

struct Line {
    bool home;
    int runs;
    int wickets;
    int balls;
    bool declared = false;
    int retired = 0;         // batters who retired not out
    int addedByDL = 0;
    int removedByDL = 0;
    bool forfeited = false;  // set, declared, no batter and no ball
};

// The innings record of a line: the first batter holds the runs, the first
// `wickets` batters are bowled, then the retired ones, then two not out.
inline CInningsResult makeInnings(const Line& line)
{
    CInningsResult r;
    memset(&r, 0, sizeof(r));
    r.isSet = true;
    r.homeBatting = line.home;
    r.declared = line.declared || line.forfeited;
    if (line.forfeited)
        return r;
    r.batsmen[0].runs = uint16_t(line.runs);
    int slot = 0;
    for (int i = 0; i < line.wickets; ++i)
        r.batsmen[slot++].dismissalMethod = kDismissalBowled;
    for (int i = 0; i < line.retired; ++i)
        r.batsmen[slot++].dismissalMethod = kDismissalRetired;
    for (int i = 0; i < 2 && slot < 11; ++i)
        r.batsmen[slot++].dismissalMethod = kDismissalNotDismissed;
    for (auto& b : r.batsmen) {
        b.dismissalBowler = CInningsBatsmanPerformance::kNoPlayer;
        b.dismissalFielder = CInningsBatsmanPerformance::kNoPlayer;
    }
    r.bowlers[0].balls = uint16_t(line.balls);
    r.runsAddedByDuckworthLewis = uint16_t(line.addedByDL);
    r.runsRemovedByDuckworthLewis = uint16_t(line.removedByDL);
    // The removal applies to the stored total: put it back on the batters.
    r.batsmen[0].runs = uint16_t(line.runs - line.addedByDL + line.removedByDL);
    return r;
}

// Innings at their match positions; an empty position stays unset.
inline CMatchResult makeResult(std::initializer_list<std::pair<int, Line>> lines)
{
    CMatchResult result;
    for (const auto& [position, line] : lines)
        result.innings[position] = makeInnings(line);
    return result;
}

inline CMatchResultRules limitedOvers(int overs = 50)
{
    CMatchResultRules rules;
    rules.closureInEveryInnings = true;
    rules.closureOvers[0] = rules.closureOvers[1] = overs;
    rules.closureOvers[2] = rules.closureOvers[3] = 1;
    return rules;
}

inline CMatchResultRules testMatch()
{
    CMatchResultRules rules;
    rules.inningsPerSide = 2;
    return rules;
}

inline CMatchResultRules timedOneInnings()
{
    return CMatchResultRules();
}

// A string-table image of the pairs (u32 count, then u32 length and bytes of
// each key and text).
inline std::vector<uint8_t> stringTableImage(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    std::vector<uint8_t> out;
    const auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    const auto putText = [&](const char* text) {
        put32(uint32_t(strlen(text)));
        out.insert(out.end(), text, text + strlen(text));
    };
    put32(uint32_t(pairs.size()));
    for (const auto& [key, text] : pairs) {
        putText(key);
        putText(text);
    }
    return out;
}

// The result texts, each naming its key.
inline void loadResultTexts()
{
    const std::vector<uint8_t> image = stringTableImage({
        {"MatchInProgress", "[in progress]"},
        {"MatchWonBySuperOver", "[super over]"},
        {"MatchWonByForfeit", "[forfeit]"},
        {"MatchWonByInnings", "[innings and %d runs]"},
        {"MatchWonByRuns", "[%d runs]"},
        {"MatchWonByRun", "[1 run]"},
        {"MatchWonByWickets", "[%d wickets]"},
        {"MatchWonByWicket", "[1 wicket]"},
        {"MatchTied", "[tied]"},
        {"MatchDrawn", "[drawn]"},
        {"MatchTied_WinnerOnSuperOverCountback", "[tied, %s on super over countback]"},
        {"MatchTied_WinnerOnCountback", "[tied, %s on countback]"},
        {"MatchDrawn_WinnerOnSuperOverCountback", "[drawn, %s on super over countback]"},
        {"MatchDrawn_WinnerOnCountback", "[drawn, %s on countback]"},
    });
    releaseStringTable();
    addStringTableImage(image.data(), image.size());
}

} // namespace rulestest
