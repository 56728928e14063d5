#pragma once
// Competitions and match results for tests: a twenty-over match type and
// one-innings results built from each side's runs, wickets and balls, and a
// competition filled with clubs 1 to n (or given ids) under a template.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/metagame/competitions/CCompetition.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "tests/support/utc_clock.h"

#include <vector>

namespace tvtest {

// Twenty overs an innings, one innings a side, 6-ball overs, 10 wickets.
inline CMatchType twentyOverMatchType()
{
    CMatchType type;
    type.setName("Twenty");
    type.innings[0].compulsoryClosureOversA = 20;
    type.innings[0].compulsoryClosureOversB = 20;
    return type;
}

struct InningsFigures {
    int runs, wickets, balls;
};

inline void fillInnings(CInningsResult* innings, bool homeBatting, InningsFigures figures)
{
    *innings = CInningsResult{};
    innings->isSet = true;
    innings->homeBatting = homeBatting;
    innings->batsmen[0].runs = uint16_t(figures.runs);
    for (int i = 0; i < CInningsResult::kLineup; ++i)
        innings->batsmen[i].dismissalMethod = i < figures.wickets ? 2 /* bowled */ : 0;
    innings->bowlers[0].balls = uint16_t(figures.balls);
}

// The side batting first, then the side batting second.
inline CMatchResult resultOf(InningsFigures first, InningsFigures second, bool homeBatsFirst = true)
{
    CMatchResult result;
    fillInnings(&result.innings[0], homeBatsFirst, first);
    fillInnings(&result.innings[1], !homeBatsFirst, second);
    return result;
}

// The home side wins by 20 runs, or the away side does.
inline CMatchResult homeWin()
{
    return resultOf({150, 5, 120}, {130, 10, 110});
}
inline CMatchResult awayWin()
{
    return resultOf({130, 10, 110}, {150, 5, 120});
}

inline CCompetitionTemplate competitionTemplate(uint8_t kind, int clubs, int rounds = 1, bool finals = false,
                                                int finalsTeams = 2)
{
    CCompetitionTemplate t;
    t.compType = kind;
    t.numClubs = uint8_t(clubs);
    t.rounds = uint8_t(rounds);
    t.hasFinals = finals;
    t.finalsTeams = uint8_t(finalsTeams);
    t.matchType = twentyOverMatchType();
    return t;
}

inline void enterClubs(CCompetition* competition, const std::vector<uint8_t>& ids)
{
    for (uint8_t id : ids)
        competition->addClub(id);
}

// A record with static addKeyedLayout, writeKeyed and readKeyed, saved
// behind its own header, and read back from such bytes.
template <class Record>
std::vector<uint8_t> saveKeyedRecord(const Record& record)
{
    paKeyedBlob blob;
    Record::addKeyedLayout(&blob);
    CDataBuffer buffer(blob.headerSize() + int32_t(blob.getDataSize()));
    record.writeKeyed(blob, &buffer, blob.writeHeader(&buffer, 0));
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}
template <class Record>
bool loadKeyedRecord(const std::vector<uint8_t>& bytes, Record* record)
{
    CDataBuffer buffer(int32_t(bytes.size()));
    buffer.writeAt(0, bytes.data(), int32_t(bytes.size()));
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(&buffer, 0);
    return header != paKeyedBlob::kError && record->readKeyed(stored, &buffer, header);
}

} // namespace tvtest
