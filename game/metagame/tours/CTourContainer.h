#pragma once
// A tour in progress as a save of its own: the tour, a club manager and a
// player manager holding copies of every club (with its players) that takes
// part, and a match left in the middle, so that a loaded tour resumes it.
// The save layer writes it over several frames: the base's time of
// creation, the players and the clubs a slice at a time, then the rest.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/save/CISaveable.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/metagame/tours/CTour.h"
#include "game/rules/match/CMatchStateSerialisable.h"

#include <cstdint>

class CTourContainer final : public CISaveable {
public:
    static constexpr int32_t kClubCapacity = 10;
    static constexpr int32_t kPlayerCapacity = 300;

    CTourContainer();
    ~CTourContainer() override;

    CTour& getTour() { return m_tour; }
    const CTour& getTour() const { return m_tour; }
    CClubManager& getClubManager() { return m_clubs; }
    CPlayerManager& getPlayerManager() { return m_players; }
    bool getMatchInProgressSet() const { return m_matchInProgressSet; }
    void setMatchInProgressSet(bool set) { m_matchInProgressSet = set; }
    CMatchState& getMatchInProgress() { return m_matchInProgress; }
    const CMatchState& getMatchInProgress() const { return m_matchInProgress; }
    uint8_t getMatchInProgressDaysFromStartOfTour() const { return m_matchInProgressDay; }
    void setMatchInProgressDaysFromStartOfTour(int32_t day) { m_matchInProgressDay = uint8_t(day); }

    // Copies the tour's clubs (host, touring club, warm-up opponents, third
    // clubs) with their players from the profile's managers and renumbers
    // the template to the copies; a club named twice is copied twice.
    void addClubsAndPlayersFromMaster(const CClubManager& masterClubs, const CPlayerManager& masterPlayers);
    // The copy's new id; 255 when the container's club table is full.
    int32_t copyClubFromMaster(const CClubManager& masterClubs, const CPlayerManager& masterPlayers, int32_t clubId);
    // The save's title lines: the title, the tour's name, the touring club
    // and when the tour began, the club's icon.
    void getSaveTitleInfo(paString (&lines)[4]) const;

    void declareSaveFields(paKeyedBlob& schema) override;
    bool getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float budgetSeconds,
                     int32_t progress[4]) override;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base) override;

private:
    CTour m_tour;
    CClubManager m_clubs{kClubCapacity};
    CPlayerManager m_players{kPlayerCapacity, 0};
    bool m_matchInProgressSet = false;
    CMatchState m_matchInProgress;
    uint8_t m_matchInProgressDay = 255;
};

PA_LUA_CLASS(CTourContainer, g_CTourContainerClassInfo);
extern int32_t g_CTourContainerRegistration;
// "CTourContainer" (base "CISaveable", constructible): tour, clubManager and
// playerManager (views), matchInProgressSet, matchInProgress (a view;
// assigning copies one in), matchInProgressDaysFromStartOfTour,
// addClubsAndPlayersFromMaster(clubs, players), getSaveTitleInfo (four
// strings).
void luaRegisterCTourContainer(paLuaTableScope& scope);
