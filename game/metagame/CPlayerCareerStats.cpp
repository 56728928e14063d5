#include "game/metagame/CPlayerCareerStats.h"

#include "game/metagame/paKeyedFields.h"

#include <cstddef>
#include <cstring>

namespace {

struct Field {
    const char* name;
    size_t offset;
    int32_t size;
};
#define TV_CAREER_ENTRY(name, type) {#name, offsetof(CPlayerCareerStats, name), int32_t(sizeof(type))},
const Field kFields[] = {TV_CAREER_STATS_FIELDS(TV_CAREER_ENTRY)};
#undef TV_CAREER_ENTRY

// prefix + name; field names are hashed when used, so one buffer serves.
// Joined by hand: a profile names fourteen blocks of these per player.
const char* fieldName(char (&text)[96], const char* prefix, const char* name)
{
    const size_t prefixLength = strnlen(prefix, sizeof text - 1);
    const size_t nameLength = strnlen(name, sizeof text - 1 - prefixLength);
    memcpy(text, prefix, prefixLength);
    memcpy(text + prefixLength, name, nameLength);
    text[prefixLength + nameLength] = 0;
    return text;
}

} // namespace

void CPlayerCareerStats::addKeyedLayout(paKeyedBlob* blob, const char* prefix)
{
    char name[96];
    for (const Field& field : kFields)
        blob->addField(fieldName(name, prefix, field.name), uint32_t(field.size));
}

void CPlayerCareerStats::writeKeyed(const char* prefix, const paKeyedBlob& blob, CDataBuffer* buffer,
                                    int32_t base) const
{
    char name[96];
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(this);
    for (const Field& field : kFields) {
        uint16_t value = bytes[field.offset];
        if (field.size == 2)
            memcpy(&value, bytes + field.offset, 2);
        writeKeyedBe(blob, buffer, base, fieldName(name, prefix, field.name), value, field.size);
    }
}

bool CPlayerCareerStats::readKeyed(const char* prefix, const paKeyedBlob& blob, const CDataBuffer* buffer,
                                   int32_t base)
{
    char name[96];
    uint8_t* bytes = reinterpret_cast<uint8_t*>(this);
    bool sound = true;
    for (const Field& field : kFields) {
        if (field.size == 2) {
            uint16_t value = 0;
            sound &= readKeyedU16(blob, buffer, base, fieldName(name, prefix, field.name), &value, 0);
            memcpy(bytes + field.offset, &value, 2);
        } else {
            sound &= readKeyedU8(blob, buffer, base, fieldName(name, prefix, field.name), bytes + field.offset, 0);
        }
    }
    if (blob.findField(fieldName(name, prefix, "runsConceeded"))) {
        sound &= readKeyedU16(blob, buffer, base, name, &runsConceded, 0);
        sound &= readKeyedU16(blob, buffer, base, fieldName(name, prefix, "bestBowlingInningsRunsConceeded"),
                              &bestBowlingInningsRunsConceded, 0);
        sound &= readKeyedU16(blob, buffer, base, fieldName(name, prefix, "bestBowlingMatchRunsConceeded"),
                              &bestBowlingMatchRunsConceded, 0);
    }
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
        runsScored = uint16_t(runsScored + f.runsScored);
        ballsFaced = uint16_t(ballsFaced + f.ballsFaced);
        runsFours = uint16_t(runsFours + f.runsFours);
        runsSixes = uint16_t(runsSixes + f.runsSixes);
        ballsBowled = uint16_t(ballsBowled + f.ballsBowled);
        runsConceded = uint16_t(runsConceded + f.runsConceded);
        wicketsTaken = uint16_t(wicketsTaken + f.wicketsTaken);
        maidensBowled = uint16_t(maidensBowled + f.maidensBowled);
        noBallsBowled = uint16_t(noBallsBowled + f.noBallsBowled);
        widesBowled = uint16_t(widesBowled + f.widesBowled);
        catches = uint16_t(catches + f.catches);
        stumpings = uint8_t(stumpings + f.stumpings);
        runOuts = uint16_t(runOuts + f.runOuts);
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
