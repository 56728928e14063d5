#pragma once
// One competition mode as the user started it from a template: the template,
// the one to five stage competitions made from it, its own copies of the
// clubs and players that take part (so the user's main data may change
// without touching a running competition), the match being played if any,
// and when it was started. Tournaments are a chain of stages: when a stage
// completes, its best clubs enter the stage it feeds. Saved as a file of its
// own, written over several frames.
//
// The queries the competition views read stay virtual, so the views' tests
// can stand in a container in any state.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/save/CISaveable.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/competitions/CCompetition.h"
#include "game/metagame/competitions/CCompetitionTemplate.h"
#include "game/metagame/playermanager/CPlayerManager.h"

#include <cstdint>
#include <memory>

class CMatchResult;
class CMatchState;
class CCompetitionContainer;
PA_LUA_CLASS(CCompetitionContainer, g_CCompetitionContainerClassInfo);

class CCompetitionContainer : public CISaveable {
public:
    static constexpr int32_t kMaxCompetitions = 5;
    static constexpr int32_t kClubs = 16;
    static constexpr int32_t kPlayers = 480;
    static constexpr int32_t kSaveTitleBytes = 260;

    // The time of creation now, a default template, no competitions, empty
    // managers with their tables, no match in progress (indices -1).
    CCompetitionContainer();
    // Scripts' views of the container end with it.
    ~CCompetitionContainer() override;

    // ---- What the views read
    // The template's compType.
    virtual uint8_t getCompType() const { return m_template.compType; }
    virtual int32_t getCompetitionCount() const { return m_competitionCount; }
    // 0-based, within the count.
    virtual const CCompetition& getCompetition(int32_t index) const;
    // The club manager's records: ids are used from 0 upwards.
    virtual int32_t getValidClubCount() const { return m_clubManager.getCount(); }
    virtual bool getIsValidClubId(uint8_t clubId) const { return m_clubManager.isValid(clubId); }
    // A valid club's name and icon key (its icon's file stem).
    virtual paString getClubName(uint8_t clubId) const;
    virtual paString getClubIcon(uint8_t clubId) const;
    // The first competition not complete; the last when all are (0 with none).
    int32_t getCurrentCompetitionIndex() const;
    // The club is out at that stage: for a stage feeding another, once it is
    // complete and the next does not list the club; at the last stage, once
    // it lost a match there. False for other indices and kinds.
    bool isClubKnockedOut(int32_t index, uint8_t clubId) const;

    // ---- Set-up and play
    const CCompetitionTemplate& getTemplate() const { return m_template; }
    CCompetitionTemplate& getTemplate() { return m_template; }
    CCompetition& getOwnCompetition(int32_t index);
    CClubManager& getClubManager() { return m_clubManager; }
    CPlayerManager& getPlayerManager() { return m_playerManager; }
    // Copies the template in and appends its stages (five for the T20
    // tournament, three for the ODI one, else one with the template itself);
    // false, nothing changed, when they would pass the five.
    bool setTemplate(const CCompetitionTemplate& rules);
    // The number of stages a template makes.
    static int32_t stageCountOf(const CCompetitionTemplate& rules);
    // Copies the master's club and its roster's players in under new ids;
    // the club's new id, or CREATE_NEW_CLUB_ID when the club is not valid in
    // the master or the container has no free club id. Players the master
    // does not hold, and players past the container's room, stay on the
    // roster under their old ids.
    int32_t addClubAndPlayersFromMaster(const CClubManager& clubs, const CPlayerManager& players, uint8_t clubId);
    // Records a result (indices 0-based, within the competition's fixture)
    // and, when it completes the stage, links the stages; the competition's
    // answer, or false for a negative competition index.
    bool setMatchResult(int32_t competition, int32_t round, int32_t match, const CMatchResult& result);

    bool matchInProgressSet = false;
    int32_t matchInProgressCompetitionIndex = -1;
    int32_t matchInProgressRoundIndex = -1;
    int32_t matchInProgressMatchIndex = -1;
    CMatchState& getMatchInProgress() { return *m_matchInProgress; }

    // The save's title, template name, description (started at) and icon.
    void getSaveTitleInfo(char (&title)[kSaveTitleBytes], char (&name)[kSaveTitleBytes],
                          char (&description)[kSaveTitleBytes], char (&icon)[kSaveTitleBytes]) const;

    // ---- Saved record (the saveable's operations)
    void declareSaveFields(paKeyedBlob& schema) override;
    // Stages: the time and the player table's start, then the player
    // records within the budget, the club table's start, the club records,
    // and the rest at once.
    bool getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float budgetSeconds,
                     int32_t progress[4]) override;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base) override;

private:
    // Enters a completed stage's clubs into the stage it feeds.
    void linkStages(int32_t completed);

    CCompetitionTemplate m_template;
    int32_t m_competitionCount = 0;
    CCompetition m_competitions[kMaxCompetitions];
    CClubManager m_clubManager{kClubs};
    CPlayerManager m_playerManager{kPlayers, 0};
    std::unique_ptr<CMatchState> m_matchInProgress;
    // The player and club counts the layout was sized for.
    int32_t m_laidOutPlayers = 0;
    int32_t m_laidOutClubs = 0;
};

extern int32_t g_CCompetitionContainerRegistration;
// "CCompetitionContainer" (constructible, Lua base "CISaveable").
void luaRegisterCCompetitionContainer(paLuaTableScope& scope);
