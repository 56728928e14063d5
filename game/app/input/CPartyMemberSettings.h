#pragma once
// A party member's preferences and progress flags: presentation and control
// options, cameras, sound levels, help and tutorial flags, the sharing
// service's account and saved searches, the casual-match set-up and one-time
// fix-up markers. Saved as top-level keys of the profile blob, one key per
// field in the order below; profiles may come from another user, so every
// stored value is checked as it is read.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/online/CSharingSearchCriteria.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

// X(kind, name, a): the saved keys in order. Kinds and a:
//   Bool (default), Byte (default), AutomatedFielding, PitchType,
//   PitchHardness and PitchCracks (default; a stored value outside the enum
//   reads as the default), Level (default byte), Text (field bytes),
//   Password (field bytes), U16 (default), I32 (default), IdList and
//   SearchList (capacity; each saves a count key, then the list key).
#define PA_PARTY_MEMBER_SETTINGS(X)                                 \
    X(Bool, replays, 1)                                             \
    X(Bool, showWicketsFirst, 1)                                    \
    X(Bool, showCelsius, 1)                                         \
    X(Bool, showKPH, 1)                                             \
    X(Bool, useBobbleHeads, 0)                                      \
    X(Bool, invertBattingControlsForLocal1Player, 0)                \
    X(Bool, invertBattingControlsForLocal2Player, 0)                \
    X(Bool, invertBowlingControlsForLocal1Player, 0)                \
    X(Bool, invertBowlingControlsForLocal2Player, 0)                \
    X(Bool, showTutorials, 1)                                       \
    X(Bool, showTutorialSummary, 1)                                 \
    X(AutomatedFielding, automatedFielding, 2)                      \
    X(Byte, difficulty, 1)                                          \
    X(Text, cameraBowling, 16)                                      \
    X(Text, cameraBatting, 16)                                      \
    X(Text, cameraFielding, 16)                                     \
    X(Text, cameraRunning, 16)                                      \
    X(Text, cameraCareerBowling, 16)                                \
    X(Text, cameraCareerBatting, 16)                                \
    X(Text, cameraCareerRunning, 16)                                \
    X(Text, cameraMultiplayer, 16)                                  \
    X(Text, cameraMultiplayerFielding, 16)                          \
    X(Byte, inGameToneMapFilterIndex, 1)                            \
    X(Bool, showAerialMarker, 1)                                    \
    X(Bool, showLandingCircle, 1)                                   \
    X(Bool, showBallTrail, 1)                                       \
    X(Bool, keeperGhostMode, 1)                                     \
    X(Bool, batterGhostMode, 0)                                     \
    X(Bool, showPip, 1)                                             \
    X(Bool, audioBowlingAssistance, 0)                              \
    X(Bool, showBowlingAssistance, 1)                               \
    X(Bool, showBowlingAssistance_haveAskedUser, 0)                 \
    X(Level, commentaryvolume, 128)                                 \
    X(Level, crowdvolume, 128)                                      \
    X(Level, musicvolume, 128)                                      \
    X(Level, sfxvolume, 128)                                        \
    X(Level, uivolume, 128)                                         \
    X(Level, loudspeakervolume, 128)                                \
    X(Level, vocalsfxvolume, 128)                                   \
    X(Level, console_gamma, 128)                                    \
    X(Byte, console_filmgrain, 0)                                   \
    X(Byte, console_environmentReflection, 0)                       \
    X(Byte, console_characterReflection, 0)                         \
    X(Bool, FeelsLikeReal, 1)                                       \
    X(Bool, LookingGood, 1)                                         \
    X(Bool, OffTheRadar, 1)                                         \
    X(Bool, RoadJunkie, 1)                                          \
    X(Bool, Rokit, 1)                                               \
    X(Bool, Smiley, 1)                                              \
    X(Bool, wyCreatePlayer, 0)                                      \
    X(Bool, wyCreateTeam, 0)                                        \
    X(Bool, wySelectors, 0)                                         \
    X(Bool, wyRoster, 0)                                            \
    X(Bool, wyRosterFullEnoughForLineup, 0)                         \
    X(Bool, wyEditTextTeamInvalid, 0)                               \
    X(Bool, wyEditTextPlayerInvalid, 0)                             \
    X(Bool, wyMultiplePartyMembers, 0)                              \
    X(Bool, wyRestoreTeam, 0)                                       \
    X(Bool, wyUmpires, 0)                                           \
    X(Byte, wyHairStyleFilterIndex, 0)                              \
    X(Bool, competitionUserKnowsHowTeamsWork, 0)                    \
    X(Bool, careerHelpCompetitions, 0)                              \
    X(Bool, careerHelpSelectionStatus, 0)                           \
    X(Bool, careerHelpSkills, 0)                                    \
    X(Bool, careerHelpWelcome, 0)                                   \
    X(Text, sharingUsername, 16)                                    \
    X(Password, sharingPassword, 16)                                \
    X(U16, sharingLastMessageId, 0)                                 \
    X(Bool, sharingUploadToServer, 1)                               \
    X(Bool, sharingUploadTeamToServer, 1)                           \
    X(Bool, sharingPostToFacebook, 1)                               \
    X(Bool, sharingPostToTwitter, 1)                                \
    X(Bool, sharingSavePNGToHDD, 1)                                 \
    X(Byte, sharingSnapshotFilter, 1)                               \
    X(Byte, sharingSnapshotPose, 0)                                 \
    X(Byte, sharingJerseyTopPreview, 1)                             \
    X(IdList, sharingPlayersIdsHaveBeenRated, 5)                    \
    X(SearchList, sharingPlayerSearch, 14)                          \
    X(SearchList, sharingUmpireSearch, 14)                          \
    X(SearchList, sharingTeamSearch, 14)                            \
    X(Byte, simulateSpeed, 4)                                       \
    X(Text, casual_ground, 20)                                      \
    X(PitchType, casual_pitchType, 0)                               \
    X(Text, casual_pitchPattern, 20)                                \
    X(Bool, casual_acceleratedWear, 0)                              \
    X(PitchHardness, casual_pitchHardness, 0)                       \
    X(PitchCracks, casual_pitchCracks, 0)                           \
    X(Byte, casual_pitchCondition, 0)                               \
    X(Byte, casual_weatherType, 1)                                  \
    X(Byte, casual_matchTypeIndex, 1)                               \
    X(I32, casual_umpire1_playerId, -1)                             \
    X(I32, casual_umpire2_playerId, -1)                             \
    X(Byte, casual_clubId, 255)                                     \
    X(Byte, casual_clubListIndex, 1)                                \
    X(Byte, casual_vsAiOpponent_clubId, 255)                        \
    X(Byte, casual_vsAiOpponent_clubListIndex, 1)                   \
    X(Bool, online_isPublicSession, 1)                              \
    X(Byte, wy_lastManaged_clubId, 255)                             \
    X(Byte, wy_lastManaged_clubListIndex, 1)                        \
    X(Text, wy_playerManager_search_playerName, 16)                 \
    X(Byte, wy_playerManager_search_clubId, 255)                    \
    X(Byte, wy_playerManager_search_role, 255)                      \
    X(Bool, haveBeenAskedAboutNetPractice, 0)                       \
    X(Bool, standalone_haveGrabbedDefaultUmpireUniforms, 0)         \
    X(Bool, standalone_mightHaveSetupCompAndTourTemplates, 0)       \
    X(Bool, standalone_099, 0)                                      \
    X(Bool, standalone_099a, 0)                                     \
    X(Bool, haveFixedUpUserCreatedPlayerIds, 0)                     \
    X(Bool, purgedNonUsedDefaultNamedPlayers, 0)                    \
    X(Bool, playedMatchAtGround_aus, 0)                             \
    X(Bool, playedMatchAtGround_aus_2, 0)                           \
    X(Bool, playedMatchAtGround_eng, 0)                             \
    X(Bool, playedMatchAtGround_eng_2, 0)                           \
    X(Bool, playedMatchAtGround_ind, 0)                             \
    X(Bool, playedMatchAtGround_ind_2, 0)                           \
    X(Bool, playedMatchAtGround_nz, 0)                              \
    X(Bool, playedMatchAtGround_pak, 0)                             \
    X(Bool, playedMatchAtGround_sa, 0)                              \
    X(Bool, playedMatchAtGround_sri, 0)                             \
    X(Bool, playedMatchAtGround_wi, 0)                              \
    X(Bool, playedMatchAtGround_scg, 0)                             \
    X(Bool, playedMatchAtGround_bowral, 0)                          \
    X(Bool, completedTutorial_pace, 0)                              \
    X(Bool, completedTutorial_spin, 0)                              \
    X(Bool, completedTutorial_batting, 0)                           \
    X(Bool, completedTutorial_running, 0)                           \
    X(Bool, completedTutorial_fielding, 0)

class CPartyMemberSettings {
public:
    static constexpr int32_t MAX_SAVED_SEARCHES = 14;
    static constexpr int32_t kMaxRatedIds = 5;
    static constexpr int32_t kKeyCount = 131;

    template <class T, int32_t Capacity>
    struct FixedList {
        static constexpr int32_t kCapacity = Capacity;
        int32_t count = 0;
        T entries[Capacity] = {};

        bool full() const { return count >= Capacity; }
        // Removes entry i (0-based) and moves the later ones down; the slot
        // freed at the end keeps what it held.
        void removeAt(int32_t i);
    };
    using IdList = FixedList<int32_t, kMaxRatedIds>;
    using SearchList = FixedList<CSharingSearchCriteria, MAX_SAVED_SEARCHES>;

    CPartyMemberSettings() = default;

    // A level byte as a number from 0 to 1, and the byte of a number.
    static float levelOf(uint8_t byte);
    static uint8_t levelByte(double value);

    bool getHavePlayedMatchAtAllGrounds() const;
    bool getHaveCompletedAllTutorials() const;

    // The profile's keys, in order: their sizes into the schema, the fields
    // into the buffer whose data area starts at base, and back. The sharing
    // password is never saved: its key keeps its place and size, the writer
    // fills it with zeros and the reader ignores what it holds. False when a
    // stored field lies outside the blob or the buffer, or a stored list is
    // malformed; every field that could be read is read all the same.
    static void declareProfileFields(paKeyedBlob* schema);
    void writeProfileFields(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t base) const;
    bool readProfileFields(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base);

#define PA_SETTINGS_MEMBER_Bool(name, a) bool name = a;
#define PA_SETTINGS_MEMBER_Byte(name, a) uint8_t name = a;
#define PA_SETTINGS_MEMBER_AutomatedFielding(name, a) uint8_t name = a;
#define PA_SETTINGS_MEMBER_PitchType(name, a) uint8_t name = a;
#define PA_SETTINGS_MEMBER_PitchHardness(name, a) uint8_t name = a;
#define PA_SETTINGS_MEMBER_PitchCracks(name, a) uint8_t name = a;
#define PA_SETTINGS_MEMBER_Level(name, a) uint8_t name = a;
#define PA_SETTINGS_MEMBER_Text(name, a) char name[a] = {};
#define PA_SETTINGS_MEMBER_Password(name, a) char name[a] = {};
#define PA_SETTINGS_MEMBER_U16(name, a) uint16_t name = a;
#define PA_SETTINGS_MEMBER_I32(name, a) int32_t name = a;
#define PA_SETTINGS_MEMBER_IdList(name, a) IdList name;
#define PA_SETTINGS_MEMBER_SearchList(name, a) SearchList name;
#define PA_SETTINGS_MEMBER(kind, name, a) PA_SETTINGS_MEMBER_##kind(name, a)
    PA_PARTY_MEMBER_SETTINGS(PA_SETTINGS_MEMBER)
#undef PA_SETTINGS_MEMBER
#undef PA_SETTINGS_MEMBER_Bool
#undef PA_SETTINGS_MEMBER_Byte
#undef PA_SETTINGS_MEMBER_AutomatedFielding
#undef PA_SETTINGS_MEMBER_PitchType
#undef PA_SETTINGS_MEMBER_PitchHardness
#undef PA_SETTINGS_MEMBER_PitchCracks
#undef PA_SETTINGS_MEMBER_Level
#undef PA_SETTINGS_MEMBER_Text
#undef PA_SETTINGS_MEMBER_Password
#undef PA_SETTINGS_MEMBER_U16
#undef PA_SETTINGS_MEMBER_I32
#undef PA_SETTINGS_MEMBER_IdList
#undef PA_SETTINGS_MEMBER_SearchList
};

PA_LUA_CLASS(CPartyMemberSettings, g_CPartyMemberSettingsClassInfo);
extern int32_t g_CPartyMemberSettingsRegistration;
// "CPartyMemberSettings": a property per saved setting, the list methods and
// MAX_SAVED_SEARCHES. No constructor: scripts get a member's settings.
void luaRegisterCPartyMemberSettings(paLuaTableScope& scope);
