#pragma once
// One competition of the career (a league, a knockout, a stage of a
// tournament) as the views read it: its club list, who has been knocked
// out, whether it is complete. Its least form: an interface, until the
// competition records are built; tests implement it.
#include <cstdint>

class CCompetition {
public:
    // A club list's place of the bye, not a club.
    static constexpr uint8_t kByeMarker = 254;

    virtual ~CCompetition() = default;

    // The club id at that position of the club list.
    virtual uint8_t getClubIdByIndex(int32_t index) const = 0;
    // The club count, less one when the list holds the bye marker.
    virtual int32_t getClubSlotCount() const = 0;
    // The club list's length, less one when it holds the bye marker.
    virtual int32_t getListedClubCount() const = 0;
    // The club lost a played match of this competition.
    virtual bool isClubKnockedOut(uint8_t clubId) const = 0;
    // The last round is reached and every match of it, byes apart, played.
    virtual bool isComplete() const = 0;
    virtual bool listsClub(uint8_t clubId) const = 0;
};
