#pragma once
// One created player's professional career as a save of its own: its own
// players (the career player is id 0) and clubs, the thirteen career club
// lists, the year's nine domestic competitions and its international
// series, the skill value ratings, earnings, the year's figures per
// competition and a match left in the middle.
//
// A year is a fixed calendar of 160 match slots, each naming the
// competition index (0 to 8 domestic, 9 the international series) whose
// match comes next. The year starts at the first home domestic slot (with
// the internationals just before it) and visits every slot once.
//
// Every random draw (knockout qualifiers, promotion and relegation, offers)
// draws only among the clubs still eligible, so short lists never hang.
#include "engine/core/math/random/paRandom.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/save/CISaveable.h"
#include "game/metagame/career/CCareerPlayerHistoryWithClub.h"
#include "game/metagame/career/CCareerSkillValueRating.h"
#include "game/metagame/career/CInternationalSeries.h"
#include "game/metagame/clubs/CClubList.h"
#include "game/metagame/clubs/CClubListManager.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/competitions/CCompetition.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/metagame/players/CPlayer.h"
#include "game/rules/match/CMatchStateSerialisable.h"

#include <cstdint>
#include <memory>

struct CCareerRewardPoints;
class CCompetitionTemplateManager;
class CMatchTypeManager;
class paFileSystem;
struct paCareerTables;

enum CareerStage : int32_t {
    CareerStage_Setup = 0,
    CareerStage_NextMatch = 1,
    CareerStage_Count = 2,
};

class CCareer final : public CISaveable {
public:
    static constexpr int32_t CAREER_PLAYER_ID = 0;
    static constexpr int32_t PLAYER_START_AGE = 16;
    static constexpr int32_t kCalendarSlots = 160;
    static constexpr int32_t kDomesticCompetitions = 9;
    static constexpr int32_t kCompetitionIndices = 10;
    static constexpr int32_t kInternationalIndex = 9;
    static constexpr int32_t kMaxInternationals = 20;
    static constexpr int32_t kCategories = 3;
    static constexpr int32_t kClubCapacity = 54;
    static constexpr int32_t kPlayerCapacity = 1621;
    static constexpr uint8_t AFFILIATION_UNDECIDED = 250;
    static constexpr uint8_t AFFILIATION_NOT_PLAYING = 251;
    static constexpr uint8_t AFFILIATION_NONE = 255;
    static constexpr uint16_t kNoSlot = 65535;

    static const uint8_t CAREER_CALENDAR[kCalendarSlots];

    // ---- Calendar
    // The first slot of the key, moved back over the internationals before
    // it; kNoSlot for a key the calendar lacks.
    static uint16_t findYearStartSlot(int32_t key);
    static int32_t getCompetitionAtSlot(uint16_t startSlot, uint16_t offset);
    static bool isYearComplete(int32_t offset) { return uint16_t(offset) >= kCalendarSlots; }
    // The template name and the display-name key of a domestic index.
    static const char* templateNameOf(int32_t index);
    static const char* displayKeyOf(int32_t index);

    CCareer();
    ~CCareer() override;
    CCareer(const CCareer&) = delete;
    CCareer& operator=(const CCareer&) = delete;

    // Where the generators of the draws get their seed (by default the
    // clock); tests install a fixed source.
    using SeedSource = int32_t (*)(void* context);
    void setSeedSource(SeedSource source, void* context)
    {
        m_seedSource = source;
        m_seedContext = context;
    }

    // ---- Record
    CareerStage getStage() const { return CareerStage(m_stage); }
    void nextStage() { ++m_stage; }
    CPlayer* getPlayer() { return m_players.getPlayer(CAREER_PLAYER_ID); }
    const CPlayer* getPlayer() const { return m_players.getPlayer(CAREER_PLAYER_ID); }
    int32_t getAge() const;
    int32_t getYearsIntoCareer() const { return getAge() - 15; }
    bool getAllowedToBeginAnotherYear() const { return getYearsIntoCareer() < 20; }
    // A new player record as id 0 of the career's players; null when the
    // manager refused it.
    CPlayer* createCareerPlayer();

    CClubManager& getClubManager() { return m_clubs; }
    const CClubManager& getClubManager() const { return m_clubs; }
    CPlayerManager& getPlayerManager() { return m_players; }
    const CPlayerManager& getPlayerManager() const { return m_players; }
    CClubList& getClubList(int32_t which) { return m_clubLists[which]; }
    const CClubList& getClubList(int32_t which) const { return m_clubLists[which]; }
    CCareerSkillValueRating& getSvr() { return m_svr; }
    CInternationalSchedule& getInternationalSchedule() { return *m_schedule; }
    CPlayerSkills& getSkillsPriorToMostRecentMatch() { return m_skillsPrior; }
    CMatchState& getMatchInProgress() { return m_matchInProgress; }
    const CMatchState& getMatchInProgress() const { return m_matchInProgress; }
    CClub* getPlayerClub() { return m_clubs.getClub(baseClubId); }

    uint8_t getAffiliation(int32_t index) const { return m_affiliations[index]; }
    void setAffiliation(int32_t index, uint8_t value) { m_affiliations[index] = value; }
    uint8_t getAffiliationFromLastYear(int32_t index) const { return m_affiliationsFromLastYear[index]; }
    bool getCaptaincyStatus(int32_t index) const { return m_captaincyStatus[index]; }
    CCompetition& getCompetition(int32_t index) { return m_competitions[index]; }
    const CCompetition& getCompetition(int32_t index) const { return m_competitions[index]; }
    int32_t getInternationalCount() const { return m_internationalCount; }
    CCompetition& getInternational(int32_t i) { return m_internationals[i]; }
    const CCareerPlayerHistoryWithClub& getDomesticHistory(int32_t i) const { return m_historyDomestic[i]; }
    const CCareerPlayerHistoryWithClub& getInternationalHistory(int32_t c) const
    {
        return m_historyInternational[c];
    }
    uint32_t getAnnualEarnings() const { return m_annualEarnings; }
    uint32_t getTotalEarnings() const { return m_totalEarnings; }
    uint16_t getNextMatchIndex() const { return m_nextMatchIndex; }
    uint16_t getYearStartSlot() const { return m_yearStartSlot; }
    bool getHavePlayedNetsBeforeMatch() const { return m_havePlayedNets; }
    float getLastBattingConfidence() const { return m_lastBattingConfidence; }
    float getLastBowlingConfidence() const { return m_lastBowlingConfidence; }

    // ---- Regions, lists and levels
    bool hasAustralianBase() const;
    // The club list a competition index draws on for the club; null when
    // the index has none (5, 7, or 3, 4, 6 for a club in none of them).
    const CClubList* getClubListForCompetition(int32_t index, uint8_t clubId) const;
    int32_t getCompetitionLevel(int32_t index) const;
    // Rating category of the index: 0 T20, 1 ListA, 2 FirstClass; for 9 the
    // current international's match type (-1 when there is none or it is of
    // no rated kind).
    int32_t getCompetitionCategory(int32_t index) const;
    uint8_t getNationalTeamId() const;
    // The competition of an index: for 9 the first international not
    // complete, null when all are.
    CCompetition* getCompetitionByIndex(int32_t index);
    int32_t getCurrentCompetitionIndex() const { return getCompetitionAtSlot(m_yearStartSlot, m_nextMatchIndex); }
    // Appends the three lists a base club may come from.
    void fillClubListWithPossibleBaseClubs(CClubList* list) const;

    // ---- Year cycle
    // Makes the year's competitions from the templates (null manager or a
    // missing name leaves that competition without rules; logged).
    void beginYear(const CCompetitionTemplateManager& templates, const CMatchTypeManager& matchTypes);
    // The same with the default data read from the files.
    bool beginYear(paFileSystem* files);
    void setUpInternationalYear();
    void advanceToNextRoundOfMatches();
    void fillNextMatchCompetitionWithCorrectClubs();
    void endYear();
    // Reads the international schedule for the career's InternationalClubs.
    void loadInternationalMatchSchedule(paFileSystem* files);
    // The new club's id; 255 when the club or a free id is missing.
    int32_t addClubAndPlayersFromMaster(const CClubManager& masterClubs, const CPlayerManager& masterPlayers,
                                        int32_t clubId, const CClubManager& referenceClubs,
                                        const CPlayerManager& referencePlayers, int32_t referenceClubId);

    // ---- Selection, contracts and captaincy
    struct NextCompetition {
        CCompetition* competition = nullptr;
        uint8_t affiliation = AFFILIATION_NOT_PLAYING;
        bool isCaptain = false;
        bool canBeOfferedContract = false;
        bool isInternational = false;
        bool isDomesticNonTwenty20 = false;
    };
    // False when the year is complete.
    bool getNextCompetitionAndAffiliation(NextCompetition* out);
    // The offered amount and up to three clubs, in offer order.
    uint32_t getContractOffers(uint8_t (&clubs)[3], int32_t* count) const;
    void acceptContractOfferFromClubId(uint8_t clubId, uint32_t amount);
    bool getAlreadyBeenCaptain() const;
    uint32_t awardBonusForCaptaincyAndStashStatus();
    bool getBoundClubForCompetition(int32_t index, uint8_t* clubId) const;
    // Rating over threshold of a competition index (0 when the threshold is 0).
    float selectionRatio(int32_t category, int32_t level) const;
    // The offer for a rating, threshold and base value, rounded to 100.
    static uint32_t contractAmount(float rating, float threshold, uint32_t base);
    // The points the next match offers (zero when it has no rated kind).
    void getRewardsForNextMatch(CCareerRewardPoints* out) const;

    // ---- Save
    void declareSaveFields(paKeyedBlob& schema) override;
    bool getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float budgetSeconds,
                     int32_t progress[4]) override;
    bool processSavedData(CDataBuffer* buffer) override;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base) override;
    void getSaveTitleInfo(paString (&lines)[4]) const;

    // Scripts' and set-up's fields.
    uint8_t startingDifficulty = 2;
    uint8_t startingRank = 0;
    uint8_t playerBattingOrderPos = 1;
    bool wicketKeeper = false;
    uint8_t baseClubId = AFFILIATION_NONE;
    bool matchInProgressSet = false;
    uint16_t domesticMatchesToAutomaticallySkip = 0;

private:
    Random makeRandom() const;
    void clearInternationals();
    bool appendInternational(const CCompetitionTemplate& rules);
    void addCareerPlayerToClub(uint8_t clubId);
    void qualifyForKnockout(int32_t index);
    void promoteAndRelegate();

    int32_t m_stage = CareerStage_Setup;
    uint32_t m_totalEarnings = 0;
    CPlayerSkills m_skillsPrior;
    CClubManager m_clubs{kClubCapacity};
    CPlayerManager m_players{kPlayerCapacity, 0};
    CClubList m_clubLists[CareerClubLists_Count];
    CCareerSkillValueRating m_svr;
    std::unique_ptr<CInternationalSchedule> m_schedule;
    bool m_captaincyStatus[kCompetitionIndices] = {};
    CCareerPlayerHistoryWithClub m_historyDomestic[kDomesticCompetitions];
    CCareerPlayerHistoryWithClub m_historyInternational[kCategories];
    uint8_t m_affiliations[kCompetitionIndices] = {};
    uint8_t m_affiliationsFromLastYear[kCompetitionIndices] = {};
    CCompetition m_competitions[kDomesticCompetitions];
    int32_t m_internationalCount = 0;
    CCompetition m_internationals[kMaxInternationals];
    uint32_t m_annualEarnings = 0;
    uint16_t m_nextMatchIndex = 0;
    uint16_t m_yearStartSlot = 0;
    bool m_havePlayedNets = false;
    float m_lastBattingConfidence = -1.0f;
    float m_lastBowlingConfidence = -1.0f;
    CMatchState m_matchInProgress;
    // The table sizes the layout was declared with.
    int32_t m_laidOutPlayers = 0;
    int32_t m_laidOutClubs = 0;
    SeedSource m_seedSource = nullptr;
    void* m_seedContext = nullptr; // lifetime: the installer's, set by native tests only
};

PA_LUA_VALUE_CLASS(CareerStage, g_CareerStageClassInfo);
PA_LUA_CLASS(CCareer, g_CCareerClassInfo);
extern int32_t g_CCareerRegistration;
// "CCareer" (base "CISaveable", constructible) with the enum CareerStage:
// the constants, the record's properties, the year cycle, selection,
// contracts and captaincy, and getSaveTitleInfo (four strings).
void luaRegisterCCareer(paLuaTableScope& scope);
