#pragma once
// Tour events and templates for tests: warm-ups and series of a given
// length in days, and the days each event of a template holds.
#include "game/metagame/tours/CTourTemplate.h"

#include <cstdint>
#include <vector>

namespace tourtest {

inline CWarmUpEvent warmUp(int start, int days, uint8_t opponent = 255)
{
    CWarmUpEvent e;
    e.daysFromStartOfTour = uint8_t(start);
    e.matchType.daysPerMatch = uint8_t(days);
    e.opponentId = opponent;
    return e;
}

// A series of `rounds` matches of `days` days each.
inline CCompetitionEvent series(int rounds, int days, int clubs = 2)
{
    CCompetitionEvent e;
    e.competitionTemplate.compType = CompSeries;
    e.competitionTemplate.numClubs = uint8_t(clubs);
    e.competitionTemplate.rounds = uint8_t(rounds);
    e.competitionTemplate.matchType.daysPerMatch = uint8_t(days);
    return e;
}

inline std::vector<int> roundDays(const CCompetitionEvent& e)
{
    return std::vector<int>(e.daysFromStartOfTour.items, e.daysFromStartOfTour.items + e.daysFromStartOfTour.count);
}

// How many events hold each day (warm-ups and placed rounds together).
inline std::vector<int> dayHolders(const CTourTemplate& t, int days = 300)
{
    std::vector<int> holders(size_t(days), 0);
    for (int i = 0; i < t.warmUpEvents.count; ++i) {
        const CWarmUpEvent& e = t.warmUpEvents.items[i];
        for (int d = e.daysFromStartOfTour; d < e.daysFromStartOfTour + e.getMatchDuration(); ++d)
            ++holders[size_t(d)];
    }
    for (int i = 0; i < t.competitionEvents.count; ++i) {
        const CCompetitionEvent& e = t.competitionEvents.items[i];
        for (int r = 0; r < e.daysFromStartOfTour.count; ++r)
            for (int d = e.getDaysFromStartOfTour(r); d < e.getDaysFromStartOfTour(r) + e.getMatchDuration(); ++d)
                ++holders[size_t(d)];
    }
    return holders;
}

} // namespace tourtest
