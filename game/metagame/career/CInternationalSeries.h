#pragma once
// The international fixtures of every national team over two years
// ("metagame/qvp_internationals"): per team, its series in file order, each
// with its format, opponent, match count and a copy of the competition
// template named after it. Belongs to one career; not saved.
//
// The file is a run of bytes: a team count; per team a series count and per
// series its format (0 "T20", 1 "1 DAY", 2 "TEST"), its opponent (a
// position in the career's international club list) and its match count.
#include "game/metagame/competitions/CCompetitionTemplate.h"

#include <cstdint>
#include <vector>

class paFileSystem;

struct CInternationalSeries {
    bool yearFlag = true; // set in the schedule's first year
    CCompetitionTemplate tmpl;
    int32_t format = 0;
    uint8_t matchCount = 0;
    uint8_t opponentId = 255;
};

// Finds a competition template by its name (null when there is none): the
// career's default templates.
struct paCompetitionTemplateLookup {
    const CCompetitionTemplate* (*find)(const void* context, const char* name) = nullptr;
    const void* context = nullptr;
};

class CInternationalSchedule {
public:
    static constexpr int32_t kTeams = 256; // by club id
    static constexpr int32_t kMatchesAYear = 52;

    // The team's series, in file order (empty for a team not listed).
    const std::vector<CInternationalSeries>& seriesOf(uint8_t clubId) const { return m_teams[clubId]; }
    void clear();

    // Reads the file's bytes; clubIds are the club ids of the international
    // club list in order. A team's list replaces one already there. A team
    // or opponent position outside the list, a format outside 0 to 2 or a
    // series whose template is not found is skipped (logged) and does not
    // count towards the year. False when the bytes end inside a record:
    // what was read before stays.
    bool read(const uint8_t* bytes, int32_t size, const uint8_t* clubIds, int32_t clubCount,
              const paCompetitionTemplateLookup& templates);
    // Reads "metagame/qvp_internationals"; a missing or cut file is a fatal
    // stop naming it (shipped data).
    void load(paFileSystem* files, const uint8_t* clubIds, int32_t clubCount,
              const paCompetitionTemplateLookup& templates);

private:
    std::vector<CInternationalSeries> m_teams[kTeams];
};
