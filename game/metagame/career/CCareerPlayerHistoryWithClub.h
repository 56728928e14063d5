#pragma once
// The career player's figures in one competition over a year: matches,
// points earned, his highest innings and his best bowling.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;
struct CMatchRatingStats;

struct CCareerPlayerHistoryWithClub {
    uint16_t matchesPlayed = 0;
    uint32_t pointsEarnedInMatches = 0;
    uint16_t topScoreInnings = 0;
    uint8_t bestBowlingInningsWicketsTaken = 0;
    uint16_t bestBowlingInningsRunsConceded = 0;

    // One more match with the player's figures in it and the points earned.
    void addMatch(const CMatchRatingStats& figures, uint32_t points);

    // Each field under its own name, big-endian, 11 bytes in all; absent
    // fields read 0. False when a stored field lies outside the buffer.
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};

PA_LUA_CLASS(CCareerPlayerHistoryWithClub, g_CCareerPlayerHistoryWithClubClassInfo);
extern int32_t g_CCareerPlayerHistoryWithClubRegistration;
// "CCareerPlayerHistoryWithClub": the five fields, read-only; made by the
// career, not by scripts.
void luaRegisterCCareerPlayerHistoryWithClub(paLuaTableScope& scope);
