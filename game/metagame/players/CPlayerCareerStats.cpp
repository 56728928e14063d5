#include "game/metagame/players/CPlayerCareerStats.h"

#include "engine/core/serial/paSaveSchema.h"

#include <cstddef>

namespace {

// A one-byte figure is saved as a byte, a two-byte one big-endian; an absent
// one reads 0.
#define TV_CAREER_ENTRY(name, type)                                                                          \
    paSavedField<sizeof(type) == 1 ? paFieldCoding::Byte : paFieldCoding::Be16, sizeof(type)>(               \
        #name, offsetof(CPlayerCareerStats, name), 0),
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
    if (blob.findField(paSchemaName(prefix)(kOldFields[0].name)))
        sound &= readSchemaFields(blob, buffer, base, this, kOldFields, prefix);
    return sound;
}

void CPlayerCareerStats::addMatch(const CCareerInningsFigures (&innings)[4])
{
    constexpr uint8_t kDidNotBat = 0, kNotDismissed = 1;
    ++matchesPlayed;
    uint32_t matchWickets = 0, matchRuns = 0;
    for (const CCareerInningsFigures& f : innings) {
        if (!f.hasStatistics)
            continue;
#define TV_ADD_CAREER_FIGURE(name, type) name = type(name + f.name);
        TV_INNINGS_FIGURES(TV_ADD_CAREER_FIGURE, )
#undef TV_ADD_CAREER_FIGURE
        const uint8_t status = f.hasDismissal ? f.dismissalMethod : (f.timeAtCrease != 0 ? kNotDismissed : kDidNotBat);
        if (status != kDidNotBat) {
            ++inningsBattedIn;
            const int32_t r = f.runsScored;
            if (r >= 100)
                ++hundreds;
            else if (r >= 50)
                ++fifties;
            else if (r == 0)
                ++ducks;
            const int32_t top = topScore < 0 ? -int32_t(topScore) : int32_t(topScore);
            if (r > top)
                topScore = int16_t(status == kNotDismissed ? -r : r);
        }
        if (status == kNotDismissed)
            ++notOuts;
        if (f.wicketsTaken >= 5)
            ++fiveWicketInnings;
        if (f.wicketsTaken > bestBowlingInningsWicketsTaken ||
            (f.wicketsTaken == bestBowlingInningsWicketsTaken && f.runsConceded < bestBowlingInningsRunsConceded)) {
            bestBowlingInningsWicketsTaken = uint8_t(f.wicketsTaken);
            bestBowlingInningsRunsConceded = f.runsConceded;
        }
        matchWickets += f.wicketsTaken;
        matchRuns += f.runsConceded;
    }
    if (matchWickets >= 10)
        ++tenWicketMatches;
    if (matchWickets > bestBowlingMatchWicketsTaken ||
        (matchWickets == bestBowlingMatchWicketsTaken && matchRuns < bestBowlingMatchRunsConceded)) {
        bestBowlingMatchWicketsTaken = uint8_t(matchWickets);
        bestBowlingMatchRunsConceded = uint16_t(matchRuns);
    }
}
