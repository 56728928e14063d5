/*
 * Keeps a block of career figures up to date and carries it between memory, keyed records and Lua.
 * addMatch turns the four innings of a match into totals, milestones and best performances, while
 * addStats merges two blocks; both share one best-bowling rule and compare top scores by
 * magnitude, because the sign marks a not-out. The header's career field list drives the saved
 * schema, the Lua table and the Lua properties. The two adding methods name the figures outside
 * the innings list by hand, so a new one must be handled there as well.
 */
#include "game/metagame/players/CPlayerCareerStats.h"

#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"

#include <cstddef>

namespace {

// A one-byte figure is saved as a byte, a two-byte one big-endian; an absent
// one reads 0.
#define TV_CAREER_ENTRY(name, type)                                                                          \
    paSavedField<sizeof(type) == 1 ? paFieldCoding::Byte : paFieldCoding::Be16, sizeof(type)>(               \
        #name, offsetof(CPlayerCareerStats, name), 0),
// The stored key is the member's own name, so renaming a member changes the record format and
// needs an entry among the old names below.
constexpr paSchemaField kFields[] = {TV_CAREER_STATS_FIELDS(TV_CAREER_ENTRY)};
#undef TV_CAREER_ENTRY

// The misspelt names of older records, read only when they are there.
constexpr paSchemaField kOldFields[] = {
    PA_SAVED_FIELD_AS(CPlayerCareerStats, runsConceded, "runsConceeded", Be16, 0),
    PA_SAVED_FIELD_AS(CPlayerCareerStats, bestBowlingInningsRunsConceded, "bestBowlingInningsRunsConceeded", Be16, 0),
    PA_SAVED_FIELD_AS(CPlayerCareerStats, bestBowlingMatchRunsConceded, "bestBowlingMatchRunsConceeded", Be16, 0),
};

} // namespace

void CPlayerCareerStats::addKeyedLayout(paKeyedBlob* blob, const char* prefix)
{
    // Only the current names enter the layout; the old spellings are never given a place in new
    // records.
    addSchemaFields(*blob, kFields, prefix);
}

void CPlayerCareerStats::writeKeyed(const char* prefix, const paKeyedBlob& blob, CDataBuffer* buffer,
                                    int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kFields, prefix);
}

bool CPlayerCareerStats::readKeyed(const char* prefix, const paKeyedBlob& blob, const CDataBuffer* buffer,
                                   int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kFields, prefix);
    // The first old name stands for all three. Without this test the old fields would read as 0
    // when absent and wipe the values just read under the current names.
    if (blob.findField(paSchemaName(prefix)(kOldFields[0].name)))
        sound &= readSchemaFields(blob, buffer, base, this, kOldFields, prefix);
    return sound;
}

namespace {

// The better of two bowling figures: more wickets, or as many for fewer runs.
template <class Wickets, class Runs>
void keepBestBowling(uint8_t* bestWickets, uint16_t* bestRuns, Wickets wickets, Runs runs)
{
    // Wickets and runs are replaced together, so the pair always describes one performance.
    // Against 3 for 40, 3 for 35 wins and 2 for 10 loses; 0 for 30 does not displace the initial 0
    // for 0.
    if (wickets > *bestWickets || (wickets == *bestWickets && runs < *bestRuns)) {
        *bestWickets = uint8_t(wickets);
        *bestRuns = uint16_t(runs);
    }
}

int32_t magnitude(int16_t score)
{
    // Widening before the negation keeps -32768 representable as 32768.
    return score < 0 ? -int32_t(score) : int32_t(score);
}

} // namespace

void CPlayerCareerStats::addStats(const CPlayerCareerStats& other)
{
#define TV_ADD_CAREER_COUNT(name, type) name = type(name + other.name);
    TV_ADD_CAREER_COUNT(matchesPlayed, uint16_t)
    TV_ADD_CAREER_COUNT(inningsBattedIn, uint16_t)
    TV_ADD_CAREER_COUNT(hundreds, uint8_t)
    TV_ADD_CAREER_COUNT(fifties, uint8_t)
    TV_ADD_CAREER_COUNT(notOuts, uint8_t)
    TV_ADD_CAREER_COUNT(ducks, uint8_t)
    TV_INNINGS_FIGURES(TV_ADD_CAREER_COUNT, )
    TV_ADD_CAREER_COUNT(fiveWicketInnings, uint8_t)
    TV_ADD_CAREER_COUNT(tenWicketMatches, uint8_t)
#undef TV_ADD_CAREER_COUNT
    if (magnitude(other.topScore) >= magnitude(topScore))
        topScore = other.topScore;
    keepBestBowling(&bestBowlingInningsWicketsTaken, &bestBowlingInningsRunsConceded,
                    other.bestBowlingInningsWicketsTaken, other.bestBowlingInningsRunsConceded);
    keepBestBowling(&bestBowlingMatchWicketsTaken, &bestBowlingMatchRunsConceded, other.bestBowlingMatchWicketsTaken,
                    other.bestBowlingMatchRunsConceded);
}

// Totals are added innings by innings, while match bowling is judged after the loop on the sums. A
// bowler with 6 and then 4 wickets gains one five-wicket innings and, from the total of 10, one
// ten-wicket match.
void CPlayerCareerStats::addMatch(const CCareerInningsFigures (&innings)[4])
{
    constexpr uint8_t kDidNotBat = 0, kNotDismissed = 1;
    // The match counts even when none of the innings has statistics.
    ++matchesPlayed;
    uint32_t matchWickets = 0, matchRuns = 0;
    for (const CCareerInningsFigures& f : innings) {
        if (!f.hasStatistics)
            continue;
#define TV_ADD_CAREER_FIGURE(name, type) name = type(name + f.name);
        // This runs before the batting status is known, so a player who did not bat still gets his
        // bowling and fielding figures.
        TV_INNINGS_FIGURES(TV_ADD_CAREER_FIGURE, )
#undef TV_ADD_CAREER_FIGURE
        const uint8_t status = f.hasDismissal ? f.dismissalMethod : (f.timeAtCrease != 0 ? kNotDismissed : kDidNotBat);
        // A dismissal record decides the status by itself; time at the crease matters only without
        // one.
        if (status != kDidNotBat) {
            ++inningsBattedIn;
            const int32_t r = f.runsScored;
            // The bands exclude each other: 120 adds a hundred but no fifty.
            if (r >= 100)
                ++hundreds;
            else if (r >= 50)
                ++fifties;
            else if (r == 0)
                ++ducks;
            // An equal score leaves the stored one, unlike addStats, where the other block wins a
            // tie. With -87 stored, 87 changes nothing, and a not-out 90 stores -90.
            if (r > magnitude(topScore))
                topScore = int16_t(status == kNotDismissed ? -r : r);
        }
        if (status == kNotDismissed)
            ++notOuts;
        if (f.wicketsTaken >= 5)
            ++fiveWicketInnings;
        keepBestBowling(&bestBowlingInningsWicketsTaken, &bestBowlingInningsRunsConceded, f.wicketsTaken,
                        f.runsConceded);
        matchWickets += f.wicketsTaken;
        matchRuns += f.runsConceded;
    }
    if (matchWickets >= 10)
        ++tenWicketMatches;
    keepBestBowling(&bestBowlingMatchWicketsTaken, &bestBowlingMatchRunsConceded, matchWickets, matchRuns);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPlayerCareerStatsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerCareerStats, g_CPlayerCareerStatsRegistration);

namespace {

using CareerStats = CPlayerCareerStats;

// A figure as a script number: topScore signed, the others unsigned.
template <auto Member>
int32_t luaCareerFigure(const CareerStats& stats)
{
    return int32_t(stats.*Member);
}
// Script numbers cross as 32 bits; setClamped takes them as unsigned.
template <auto Member>
void luaSetCareerFigure(CareerStats& stats, int32_t value)
{
    // For example, 300 or -1 written to hundreds stores 255, while -87 written to topScore stays
    // -87.
    stats.setClamped<Member>(uint32_t(value));
}
// A new owned copy, where "set" copies into an existing one.
paLuaOwned<CareerStats> luaClone(const CareerStats& stats)
{
    return {stats};
}
// A fresh table keyed by the field names: a script may keep it.
paLuaPushed luaAsTable(const CareerStats& stats, lua_State* L)
{
    // 26 is the number of listed fields and only presizes the table.
    lua_createtable(L, 0, 26);
#define TV_CAREER_TABLE_ENTRY(name, type) \
    lua_pushinteger(L, stats.name);       \
    lua_setfield(L, -2, #name);
    TV_CAREER_STATS_FIELDS(TV_CAREER_TABLE_ENTRY)
#undef TV_CAREER_TABLE_ENTRY
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCPlayerCareerStats(paLuaTableScope& scope)
{
#define TV_CAREER_PROPERTY(name, type) \
    .property(#name, &luaCareerFigure<&CareerStats::name>, &luaSetCareerFigure<&CareerStats::name>)
    luaBeginClass<CareerStats>(scope, "CPlayerCareerStats")
        .ownedConstructor<>()
        .equality()
        .assignment("set")
        .method("clone", luaClone)
        .method("addStats", &CareerStats::addStats)
        .property("asTable", luaAsTable) TV_CAREER_STATS_FIELDS(TV_CAREER_PROPERTY);
#undef TV_CAREER_PROPERTY
}
