#pragma once
// One block of a player's career figures: matches, innings, runs, balls,
// boundaries, best bowling, hundreds, fifties, ducks, wickets, hauls,
// catches, stumpings and run outs. A plain 44-byte block; a player holds
// fourteen.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <limits>
#include <type_traits>

class CDataBuffer;
class paKeyedBlob;

// ORDER: a player's figures of an innings, as both the innings statistics
// (CPlayerStats) and the career blocks hold them in record order: X(name,
// type) each, and Pad (a member declaration, or nothing) where the byte
// after stumpings lies, so neither record has loose padding.
#define TV_INNINGS_FIGURES(X, Pad) \
    X(runsScored, uint16_t)        \
    X(ballsFaced, uint16_t)        \
    X(runsFours, uint16_t)         \
    X(runsSixes, uint16_t)         \
    X(ballsBowled, uint16_t)       \
    X(runsConceded, uint16_t)      \
    X(wicketsTaken, uint16_t)      \
    X(maidensBowled, uint16_t)     \
    X(noBallsBowled, uint16_t)     \
    X(widesBowled, uint16_t)       \
    X(catches, uint16_t)           \
    X(stumpings, uint8_t)          \
    Pad                            \
    X(runOuts, uint16_t)
// Declares a figure as a zeroed member.
#define TV_INNINGS_FIGURE_MEMBER(name, type) type name = 0;

// ORDER: the block's fields (the struct below) and the keyed form.
#define TV_CAREER_STATS_FIELDS(X)               \
    X(matchesPlayed, uint16_t)                  \
    X(inningsBattedIn, uint16_t)                \
    X(topScore, int16_t)                        \
    X(hundreds, uint8_t)                        \
    X(fifties, uint8_t)                         \
    X(bestBowlingInningsRunsConceded, uint16_t) \
    X(bestBowlingInningsWicketsTaken, uint8_t)  \
    X(notOuts, uint8_t)                         \
    X(bestBowlingMatchRunsConceded, uint16_t)   \
    X(bestBowlingMatchWicketsTaken, uint8_t)    \
    X(ducks, uint8_t)                           \
    TV_INNINGS_FIGURES(X, )                     \
    X(fiveWicketInnings, uint8_t)               \
    X(tenWicketMatches, uint8_t)

// A player's figures in one innings of a match, as the career statistics
// add them: the innings statistics (when the player has a record there) and
// the dismissal method of the player's dismissal there (when he has one).
struct CCareerInningsFigures {
    bool hasStatistics = false;
    bool hasDismissal = false;
    uint8_t dismissalMethod = 0; // 0 did not bat, 1 not dismissed, others out
    int32_t timeAtCrease = 0;
    TV_INNINGS_FIGURES(TV_INNINGS_FIGURE_MEMBER, )
};

struct CPlayerCareerStats {
    uint16_t matchesPlayed = 0;
    uint16_t inningsBattedIn = 0;
    int16_t topScore = 0; // a not-out score n is -n
    uint8_t hundreds = 0;
    uint8_t fifties = 0;
    uint16_t bestBowlingInningsRunsConceded = 0;
    uint8_t bestBowlingInningsWicketsTaken = 0;
    uint8_t notOuts = 0;
    uint16_t bestBowlingMatchRunsConceded = 0;
    uint8_t bestBowlingMatchWicketsTaken = 0;
    uint8_t ducks = 0;
    // The block is copied and sent as bytes: no loose padding.
    TV_INNINGS_FIGURES(TV_INNINGS_FIGURE_MEMBER, uint8_t reserved39 = 0;)
    uint8_t fiveWicketInnings = 0;
    uint8_t tenWicketMatches = 0;

    void clear() { *this = CPlayerCareerStats(); }
    // Adds the other block: every count added; the other's top score taken
    // when its magnitude is at least this one's; each best bowling pair
    // taken when it has more wickets, or as many for fewer runs.
    void addStats(const CPlayerCareerStats& other);
    // The setter of a field: the value taken as unsigned 32 bits, at most
    // the field's maximum (so a negative one stores the maximum); topScore
    // takes the low 16 bits as a signed value.
    template <auto Member>
    void setClamped(uint32_t value)
    {
        using T = std::remove_reference_t<decltype(this->*Member)>;
        if constexpr (std::is_signed_v<T>)
            this->*Member = T(uint16_t(value));
        else
            this->*Member = value > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max() : T(value);
    }
    bool operator==(const CPlayerCareerStats& other) const = default;

    // Adds one match of four innings: the counts, innings batted, hundreds,
    // fifties, ducks, not-outs, top score (a not-out n is -n), five-wicket
    // innings, ten-wicket matches and the best bowling. Plain additions.
    void addMatch(const CCareerInningsFigures (&innings)[4]);

    // Each field under prefix + its name, 2 or 1 bytes, big-endian.
    static void addKeyedLayout(paKeyedBlob* blob, const char* prefix);
    void writeKeyed(const char* prefix, const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Missing fields read 0; older records' misspelt runs-conceded names are
    // read when present. False when a stored field lies outside the buffer.
    bool readKeyed(const char* prefix, const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CPlayerCareerStats) == 44, "a career statistics block is 44 bytes of the player record");

PA_LUA_CLASS(CPlayerCareerStats, g_CPlayerCareerStatsClassInfo);
extern int32_t g_CPlayerCareerStatsRegistration;
// "CPlayerCareerStats" (constructible, equality by value): set, clone,
// addStats, asTable and the figures as properties with clamping setters.
void luaRegisterCPlayerCareerStats(paLuaTableScope& scope);
