/*
 * Turns a packed run of bytes into lists of series by club, each series joined to a competition
 * template found by a name built from its match count and format. load fetches the shipped file
 * and hands it to read, which walks it once from front to back. The records carry no offsets, so
 * the bytes of a skipped team or series still have to be consumed. A team's list is built aside
 * and stored only when its last series has been read.
 */
#include "game/metagame/career/CInternationalSeries.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/serial/CDataBuffer.h"
#include "game/metagame/records/paDefaultDataFile.h"

#include <cstdio>

namespace {

constexpr const char* kInternationalsPath = "metagame/qvp_internationals";
const char* const kInternationalFormats[] = {"T20", "1 DAY", "TEST"};

// The bytes in order; false once a read would pass the end.
struct internationalsReader {
    const uint8_t* bytes;
    int32_t size;
    int32_t at = 0;

    bool next(uint8_t* value)
    {
        if (at >= size)
            return false;
        *value = bytes[at++];
        return true;
    }
};

} // namespace

void CInternationalSchedule::clear()
{
    for (std::vector<CInternationalSeries>& team : m_teams)
        team.clear();
}

bool CInternationalSchedule::read(const uint8_t* bytes, int32_t size, const uint8_t* clubIds, int32_t clubCount,
                                  const paCompetitionTemplateLookup& templates)
{
    internationalsReader r{bytes, size};
    uint8_t teamCount = 0;
    if (!r.next(&teamCount))
        return false;
    for (int32_t t = 0; t < teamCount; ++t) {
        uint8_t seriesCount = 0;
        if (!r.next(&seriesCount))
            return false;
        // An unknown team is still read through to its end, so that the next team's series count
        // is taken from the right byte.
        const bool known = t < clubCount;
        if (!known)
            paLogLine("internationals: team %d is outside the %d international clubs; skipped", int(t), int(clubCount));
        std::vector<CInternationalSeries> list;
        list.reserve(seriesCount);
        bool firstYear = true;
        int32_t matches = 0;
        for (int32_t s = 0; s < seriesCount; ++s) {
            uint8_t format = 0;
            uint8_t opponent = 0;
            uint8_t matchCount = 0;
            if (!r.next(&format) || !r.next(&opponent) || !r.next(&matchCount))
                return false;
            if (!known)
                continue;
            // These checks guard the lookups below: format indexes the three names and opponent
            // indexes clubIds.
            if (format > 2 || opponent >= clubCount) {
                paLogLine("internationals: team %d series %d (format %d, opponent %d) is unknown; skipped", int(t),
                          int(s), int(format), int(opponent));
                continue;
            }
            char name[64];
            // Format 1 with 3 matches gives "3 MATCH 1 DAY SERIES"; a single match still gives "1
            // MATCH".
            snprintf(name, sizeof name, "%d MATCH %s SERIES", int(matchCount), kInternationalFormats[format]);
            const CCompetitionTemplate* found = templates.find ? templates.find(templates.context, name) : nullptr;
            if (!found) {
                paLogLine("internationals: no competition template \"%s\"; team %d series %d skipped", name, int(t),
                          int(s));
                continue;
            }
            CInternationalSeries series;
            series.yearFlag = firstYear;
            series.tmpl = *found;
            series.format = format;
            series.matchCount = matchCount;
            series.opponentId = clubIds[opponent];
            list.push_back(series);
            matches += matchCount;
            // The series that brings the total to 52 still carries the first-year flag; the ones
            // after it do not. The total has to land on 52 exactly for the change to happen, and
            // it happens at most once per team.
            if (matches == kMatchesAYear && firstYear) {
                firstYear = false;
                matches = 0;
            }
        }
        // Moved in only now, so bytes that end inside this team leave its earlier list in place. A
        // listed team with no series gets an empty list.
        if (known)
            m_teams[clubIds[t]] = std::move(list);
    }
    return true;
}

void CInternationalSchedule::load(paFileSystem* files, const uint8_t* clubIds, int32_t clubCount,
                                  const paCompetitionTemplateLookup& templates)
{
    CDataBuffer* buffer = paReadShippedFile(files, kInternationalsPath);
    const bool whole = read(buffer->data, buffer->size, clubIds, clubCount, templates);
    delete buffer;
    if (!whole)
        paFatal("internationals: \"%s\" ends inside a record", kInternationalsPath);
}
