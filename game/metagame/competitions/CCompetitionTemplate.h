#pragma once
// The rule set a competition is made from: its kind, its clubs and how often
// they meet, the match type of every match, finals, ladder points, net run
// rate and bonus points. A plain record without pointers: copies copy all.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/competitions/BonusPointInfo.h"
#include "game/rules/format/CMatchType.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

// The template's kind of competition.
enum CompetitionType : int32_t {
    CompLeague = 0,
    CompKnockout = 1,
    CompSeries = 2,
    CompTournamentT20 = 3,
    CompTournamentODI = 4,
    CompetitionTypeCount = 5,
};

class CCompetitionTemplate {
public:
    static constexpr int32_t NAME_MAX_LENGTH = 25;
    static constexpr int32_t MAX_BONUS_POINT_TYPES = 5;
    static constexpr int32_t kCodeBytes = 5;

    // League: cycles times the rounds of one cycle (a bye makes an odd
    // count even), plus the finals' knockout rounds; knockout: its rounds;
    // series: its matches; -1 for the tournaments. An invalid knockout
    // size counts -1 in the sum, as the fixture does.
    int32_t getRoundCount() const;
    // The rounds of the league part (cycles times numClubs - 1).
    int32_t getLeagueRoundCount() const { return rounds * (numClubs - 1); }

    bool operator==(const CCompetitionTemplate& other) const;

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Missing fields take their defaults; false when a stored field lies
    // outside the blob.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

    char icon[kCodeBytes] = {};
    char trophy[kCodeBytes] = {};
    char name[NAME_MAX_LENGTH + 1] = {};
    uint8_t compType = CompSeries;
    uint8_t numClubs = 2;
    CMatchType matchType;
    uint8_t rounds = 1;
    bool hasFinals = true;
    uint8_t finalsTeams = 2;
    uint8_t ladderPointsForWin = 2;
    uint8_t ladderPointsForBye = 0;
    uint8_t ladderPointsForDraw = 1;
    uint8_t ladderPointsForFirstInningsLeadInDrawOrLoss = 0;
    bool netRunRateEnabled = false;
    BonusPointInfo battingBonusPoints[MAX_BONUS_POINT_TYPES] = {};
    BonusPointInfo bowlingBonusPoints[MAX_BONUS_POINT_TYPES] = {};
};

PA_LUA_VALUE_CLASS(CompetitionType, g_CompetitionTypeClassInfo);
PA_LUA_CLASS(CCompetitionTemplate, g_CCompetitionTemplateClassInfo);
extern int32_t g_CCompetitionTemplateRegistration;
// The enum "CompetitionType" (Count 5), "BonusPointInfo" (views only) and
// "CCompetitionTemplate" (constructible).
void luaRegisterCCompetitionTemplate(paLuaTableScope& scope);
