#pragma once
// One local player of the party: the input that player drives the menus
// with, the platform identity and sign-in state, and the profile: the career
// and game-data managers, statistics, settings and recent online games that
// one profile save holds. Both members live inside the party for its whole
// life; adding and removing one marks its slot valid or resets it.
//
// A member that is not the primary user (a guest) answers every manager and
// settings query with the primary member's objects, so two players at one
// machine share one profile; its statistics and online tournament stay its
// own.
//
// The profile save is read and written over frames by the member's
// CPartyMemberProfile (the read and write steps of update).
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/app/input/CPartyMemberSettings.h"
#include "game/app/input/CUIInput.h"
#include "game/app/party/CPartyMemberProfile.h"
#include "game/metagame/clubs/CClubListManager.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/competitions/CCompetitionTemplateManager.h"
#include "game/metagame/clubs/CFieldingManager.h"
#include "game/metagame/competitions/COnlineTournament.h"
#include "game/metagame/players/CPartyMemberStats.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/metagame/tours/CTourTemplateManager.h"
#include "game/metagame/templates/CUmpireUniformManager.h"
#include "game/rules/format/CMatchTypeManager.h"

#include <cstdint>
#include <memory>

class CGameEngine;
class CLeaderboardData;
class CParty;
class CPlatformUser;

// The last online games a member finished, newest first, saved as these
// 348 bytes.
struct CRecentOnlineGames {
    static constexpr int32_t kCapacity = 10;
    static constexpr int32_t kIdBytes = 33; // a match id of at most 32 characters, zero-padded

    int32_t count = 0;
    int32_t capacity = kCapacity;
    int32_t reserved[2] = {};
    char entries[kCapacity][kIdBytes] = {};
    uint8_t padding[2] = {};

    // Drops the oldest when full and puts the id first; false (nothing
    // changed) for an id longer than 32 characters.
    bool add(const char* id);
    bool contains(const char* id) const;
    void clear() { *this = CRecentOnlineGames(); }
    // Whether a copy read from a profile is well formed: the count within the
    // capacity 10 and every entry ending inside its 33 bytes.
    bool isWellFormed() const;
};
static_assert(sizeof(CRecentOnlineGames) == 348, "the recent online games are 348 bytes of the profile");

class CPartyMember {
public:
    CPartyMember();
    ~CPartyMember();
    CPartyMember(const CPartyMember&) = delete;
    CPartyMember& operator=(const CPartyMember&) = delete;

    // The party's set-up of a slot: the flag and the user record.
    void initSlot(bool noSave);
    // Frees the slot: the input's devices, every piece of profile work, the
    // profile name and results, the managers, statistics and recent games.
    // The settings and the user record stay.
    void reset();
    // Reset, then the user record is freed (the party's destruction).
    void release();
    // The profile's read step and write step (each within its slice), then
    // the player table's compression step.
    void update(CGameEngine* engine, float seconds);

    // --- the slot
    CParty* getParty() const { return m_party; }
    void setParty(CParty* party) { m_party = party; }
    bool isValid() const { return m_localMemberIndex != -1; }
    int32_t getLocalMemberIndex() const { return m_localMemberIndex; }
    void setLocalMemberIndex(int32_t index) { m_localMemberIndex = index; }
    CUIInput& getInput() { return m_input; }
    const CUIInput& getInput() const { return m_input; }
    CPlatformUser* getUserRecord() const { return m_user.get(); }
    bool isPrimaryUser() const;
    // The platform's name for the user; empty without a user record.
    paString getName() const;
    bool isGuest() const { return !isPrimaryUser(); }

    // --- the profile's objects (own, whatever the guest rule says)
    CPlayerManager& ownPlayerManager() { return m_playerManager; }
    CClubManager& ownClubManager() { return m_clubManager; }
    CFieldingManager& ownFieldingManager() { return m_fieldingManager; }
    CMatchTypeManager& ownMatchTypeManager() { return m_matchTypeManager; }
    CTourTemplateManager& ownTourTemplateManager() { return m_tourTemplateManager; }
    CClubListManager& ownClubListManager() { return m_clubListManager; }
    CCompetitionTemplateManager& ownCompetitionTemplateManager() { return m_competitionTemplateManager; }
    CUmpireUniformManager& ownUmpireUniformManager() { return m_umpireUniformManager; }
    CPartyMemberSettings& ownSettings() { return m_settings; }
    CPartyMemberStats& getStats() { return m_stats; }
    COnlineTournament& getOnlineTournament() { return m_onlineTournament; }
    CRecentOnlineGames& getRecentOnlineGames() { return m_recentOnlineGames; }

    // The member whose profile objects this member answers with: itself when
    // primary, else the party's primary member (null when there is none).
    CPartyMember* profileOwner();
    CPlayerManager* playerManager();
    CClubManager* clubManager();
    CClubListManager* clubListManager();
    CFieldingManager* fieldingManager();
    CCompetitionTemplateManager* competitionTemplateManager();
    CTourTemplateManager* tourTemplateManager();
    CMatchTypeManager* matchTypeManager();
    CUmpireUniformManager* umpireUniformManager();
    CPartyMemberSettings* settings();

    // --- sign-in
    // The user record's state word, reduced to signed in or not while the
    // party simulates a disconnection.
    int32_t getSignInState() const;
    bool isSignedInOnline() const;
    void signInToOnlineService();

    // --- input
    // The party counts controllers from 0 (-1 for none), as the platform and
    // the fielding decisions do; scripts count from 1, and so does the
    // member's input (CUIInput), so both boundaries convert.
    static int32_t controllerFromScript(int64_t scriptIndex)
    {
        return scriptIndex >= 1 && scriptIndex <= INT32_MAX ? int32_t(scriptIndex - 1) : -1;
    }
    static int32_t inputIndexOf(int32_t controllerIndex) { return controllerIndex < 0 ? 0 : controllerIndex + 1; }
    static int32_t controllerOfInputIndex(int32_t inputIndex) { return inputIndex < 1 ? -1 : inputIndex - 1; }

    // Binds the device (0-based) with the pad configuration and, when
    // alsoKeyboard and this is the primary user, "keyboard" 0 with the
    // keyboard configuration. False, with nothing bound, when the bindings
    // would exceed the input's two places.
    bool setDevice(const char* deviceName, int32_t controllerIndex, bool alsoKeyboard);
    // The process-wide configurations that setDevice binds. A binding
    // follows its configuration: setting one again reaches every device of
    // every member that was bound with it.
    static const CUIInputConfig& padConfig();
    static const CUIInputConfig& keyboardConfig();
    static void setPadConfig(const CUIInputConfig& config);
    static void setKeyboardConfig(const CUIInputConfig& config);
    // The first pad's controller index (0-based), or -1 without one.
    int32_t getControllerIndex() const;

    // --- leaderboards
    void fillLeaderboardData(CLeaderboardData& row) const;

    // --- the profile save: reading and writing it over frames
    CPartyMemberProfile& profile() { return m_profile; }
    const CPartyMemberProfile& profile() const { return m_profile; }

private:
    CParty* m_party = nullptr;
    std::unique_ptr<CPlatformUser> m_user;
    int32_t m_localMemberIndex = -1;
    CUIInput m_input;
    CClubManager m_clubManager;
    CClubListManager m_clubListManager;
    CPlayerManager m_playerManager;
    CFieldingManager m_fieldingManager;
    CCompetitionTemplateManager m_competitionTemplateManager;
    CTourTemplateManager m_tourTemplateManager{true};
    CMatchTypeManager m_matchTypeManager;
    CUmpireUniformManager m_umpireUniformManager;
    CPartyMemberStats m_stats;
    COnlineTournament m_onlineTournament;
    CPartyMemberSettings m_settings;
    CPartyMemberProfile m_profile{*this};
    CRecentOnlineGames m_recentOnlineGames;

    // Which shared configuration each input place was bound with.
    enum class BoundConfig : uint8_t { kNone, kPad, kKeyboard };
    BoundConfig m_boundConfig[CUIInput::kMaxDevices] = {};
    // Every member, so that a new shared configuration reaches its bindings.
    CPartyMember* m_nextMember = nullptr;
    static CPartyMember* s_firstMember;
    static void rebind(BoundConfig which, const CUIInputConfig& config);
};

PA_LUA_CLASS(CPartyMember, g_CPartyMemberClassInfo);
extern int32_t g_CPartyMemberRegistration;
// "CPartyMember": the member's methods and properties (no constructor:
// scripts get members from the party).
void luaRegisterCPartyMember(paLuaTableScope& scope);
