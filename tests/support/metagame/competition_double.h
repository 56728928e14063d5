#pragma once
// A competition container the tests set up by hand: stages whose view
// queries answer from a club list, completion and the clubs knocked out,
// and a club directory of names and icon keys by id.
#include "game/metagame/competitions/CCompetition.h"
#include "game/metagame/competitions/CCompetitionContainer.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tvtest {

class CompetitionDouble : public CCompetition {
public:
    std::vector<uint8_t> clubs; // may hold the bye marker
    bool complete = false;
    std::set<uint8_t> knockedOut;

    uint8_t getClubIdByIndex(int32_t index) const override { return clubs.at(size_t(index)); }
    int32_t getClubSlotCount() const override { return getRealClubCount(); }
    int32_t getRealClubCount() const override
    {
        const bool bye = std::find(clubs.begin(), clubs.end(), BYE_CLUB_ID) != clubs.end();
        return int32_t(clubs.size()) - (bye ? 1 : 0);
    }
    bool hasClubLostMatch(uint8_t clubId) const override { return knockedOut.count(clubId) != 0; }
    bool isComplete() const override { return complete; }
    int32_t findClubIndex(uint8_t clubId) const override
    {
        const auto at = std::find(clubs.begin(), clubs.end(), clubId);
        return at == clubs.end() ? -1 : int32_t(at - clubs.begin());
    }
};

class CompetitionContainerDouble : public CCompetitionContainer {
public:
    struct Club {
        std::string name, icon;
    };

    uint8_t compType = CompTournamentODI;
    std::vector<CompetitionDouble> stages;
    std::map<uint8_t, Club> clubs;
    // The manager's valid count: ids from 0 up to it, gaps allowed.
    int32_t validCount = 0;

    // Clubs 0 to n - 1 named "Club<id>" with the icon "icon<id>".
    void addClubs(int32_t n)
    {
        for (int32_t id = 0; id < n; ++id)
            clubs[uint8_t(id)] = {"Club" + std::to_string(id), "icon" + std::to_string(id)};
        validCount = std::max(validCount, n);
    }

    uint8_t getCompType() const override { return compType; }
    int32_t getCompetitionCount() const override { return int32_t(stages.size()); }
    const CCompetition& getCompetition(int32_t index) const override { return stages.at(size_t(index)); }
    int32_t getValidClubCount() const override { return validCount; }
    bool getIsValidClubId(uint8_t clubId) const override { return clubs.count(clubId) != 0; }
    paString getClubName(uint8_t clubId) const override { return paString::fromCString(clubs.at(clubId).name.c_str()); }
    paString getClubIcon(uint8_t clubId) const override { return paString::fromCString(clubs.at(clubId).icon.c_str()); }
};

} // namespace tvtest
