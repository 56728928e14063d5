#pragma once
// A club copied, with its players, from the game's managers into a record's
// own (a career, a tour, a competition): the records keep copies so that
// what happens in them leaves the originals alone.
#include <cstdint>

struct CClub;
class CClubManager;
class CPlayerManager;

// Copies the source club into clubs under the next free id, each roster
// player copied from masterPlayers into players under a fresh id (marked
// shipped when it is the on-disc record). Roster and lineups are renamed
// through ids kept apart from the old ones, so a new id is never taken for
// an old one still to be renamed; a roster player the master does not hold
// (or that finds no room) becomes -1. The club in clubs, or null when no id
// is free or the club cannot be added.
CClub* paCopyClubWithPlayers(const CClub& source, const CPlayerManager& masterPlayers, CClubManager& clubs,
                             CPlayerManager& players);
