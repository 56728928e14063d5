#pragma once
// The whole record of one match: format, both sides, ground, forecast,
// difficulty, the four innings, the last 1,024 balls, umpires, the pitch,
// ball and bat wear, progression, milestones, score, start positions, who
// bats, bowls and keeps, awards, the crowd and the trophy. One fixed block of
// 236,272 bytes holding no pointers: a copy is a byte copy, a save holds it,
// and the other machine of an online match receives it raw. Every offset is
// the network form and is asserted below.
//
// A record that arrives from outside (a save, a peer) is checked by
// validate() before anything uses it: its counts index tables and its enums
// index arrays.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/characters/CCricketUniformVisualConfig.h"
#include "game/physics/flight/CBallState.h"
#include "game/players/bat/CBatState.h"
#include "game/players/delivery/CMilestoneEntity.h"
#include "game/players/delivery/CPlayerStartInfoData.h"
#include "game/rules/umpiring/CBallHistory.h"
#include "game/world/CGroundInfo.h"
#include "game/rules/scorecard/CInnings.h"
#include "game/rules/format/CMatchProgressionEntity.h"
#include "game/rules/format/CMatchType.h"
#include "game/rules/pitch/CPitchCracks.h"
#include "game/rules/pitch/CPitchDecayState.h"
#include "game/rules/scorecard/CScoreEntity.h"
#include "game/rules/format/CTeamConfig.h"
#include "game/rules/umpiring/CUmpire.h"
#include "game/world/CWeather.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CAssetIdMap;
class CBatStateLink;
class CDataBuffer;
class CIdPool;
class CMatchResult;
class CPlayerManager;
class paKeyedBlob;
struct CBallEntity;
struct CPlayerCareerStats;
struct UserId;

// How often a side earned each award in this match, by award (0-33).
constexpr int32_t kCricketAwardCount = 34;

// A fixed list inside the record: count, capacity, two zero words, items.
template <class T, int32_t N>
struct CMatchStateList {
    int32_t count = 0;
    int32_t capacity = N;
    int32_t reserved[2] = {};
    T items[N];

    int32_t size() const { return count < 0 ? 0 : (count > N ? N : count); }
    bool isSound() const { return count >= 0 && count <= N && capacity == N && !reserved[0] && !reserved[1]; }
};

// One player's condition across a break in play.
struct CMatchStatePoolEntry {
    int32_t id = 0; // the asset id (a packed match player id)
    float staminaLevel = 1.0f;
    float confidence = 0.0f;
    float baseBowlingConfidence = 0.0f;
    float baseBattingConfidence = 0.0f;
    uint16_t bowlerBlockedUntil = 0;
    uint8_t injuryLevel = 0;
    uint8_t unused = 0;
};
static_assert(sizeof(CMatchStatePoolEntry) == 24);

// A user id as the record packs it: the 36 id bytes and the valid flag.
struct CPackedUserId {
    uint8_t id[36];
    uint8_t valid;
};
static_assert(sizeof(CPackedUserId) == 37 && alignof(CPackedUserId) == 1);

// The answer of validate: null name when the record passed.
struct CMatchStateCheck {
    const char* field = nullptr;
    bool ok() const { return field == nullptr; }
};

class CMatchState {
public:
    static constexpr int32_t kInnings = 4;
    static constexpr int32_t kMaxUmpires = 2;
    static constexpr int32_t kMaxPoolEntries = 24;
    static constexpr int32_t kBatStates = 26;

    CMatchState();

    // ---- Computed values
    CMatchClub& home() { return homeTeamConfig.matchClub; }
    CMatchClub& away() { return awayTeamConfig.matchClub; }
    const CMatchClub& home() const { return homeTeamConfig.matchClub; }
    const CMatchClub& away() const { return awayTeamConfig.matchClub; }
    int32_t getFieldingSide() const { return battingSide == 0 ? 0 : (battingSide == 1 ? 2 : 1); }
    int32_t getNonStrikerEnd() const { return -int32_t(strikerEnd); }
    int32_t getActiveNewBallEnd() const { return matchType.useDifferentBallFromEachEnd ? -int32_t(strikerEnd) : 0; }
    bool isCareerMatch() const { return careerPlayerId != -1; }

    // ---- Sides and players
    // Side 1 or 2, else null.
    CTeamConfig* getTeamConfig(int32_t side);
    // The home club for side 1, the away club for any other side.
    CMatchClub& getClub(int32_t side) { return side == 1 ? home() : away(); }
    const CMatchClub& getClub(int32_t side) const { return side == 1 ? home() : away(); }
    CPlayer* getPlayerFromEitherClub(int32_t playerId);
    // The side's team configuration whose club holds the player, else null.
    CTeamConfig* findTeamConfigOfPlayer(int32_t playerId);
    // The player's skill changes of the match, from both team configurations.
    void applyMatchSkillChanges(CPlayer* careerPlayer) const;
    // The lower of the clubs' gradings.
    int32_t determineMatchGrading() const;

    // ---- Awards (award 0-33; callers check)
    void incNumberOfTimesEarnedAward(int32_t side, int32_t award);
    int32_t getNumberOfTimesEarnedAward(int32_t side, int32_t award) const;

    // ---- Innings (0-based index 0-3; callers check)
    CInnings& getInnings(int32_t index) { return innings[index]; }
    const CInnings& getInnings(int32_t index) const { return innings[index]; }
    // Innings 1 to lastInnings (1-based, inclusive) batted by the side.
    int32_t getNumInningsForSide(int32_t side, int32_t lastInnings) const;
    int32_t getScoreForMatch(int32_t side) const;
    int32_t getScoreToInnings(int32_t side, int32_t lastInnings) const;
    // 0-based innings index.
    int32_t getMaxOversForInnings(int32_t index) const;
    int32_t getMaxOversPerBowler(int32_t index) const;
    int32_t getOversLostToStoppageForInnings(int32_t index) const;
    int32_t getOversLostToDelayForInnings(int32_t index) const;

    // ---- Umpires
    // The umpire at index when it exists; else a new one appended at the
    // next free index; null when two are already registered.
    CUmpire* registerUmpire(int32_t index);
    // The umpire at index below the count, else null.
    CUmpire* getUmpire(int32_t index);

    // ---- Ball and bat wear, pool data
    void storeBallState(const CBallEntity& entity);
    void loadBallState(CBallEntity* entity) const;
    // The player's slot (claiming the first free one), or -1 when all 26
    // belong to others; the player's bat-state link is given it.
    int32_t assignBatState(int32_t assetId, CBatStateLink* link);
    // Rebuilds the pool data from the pools, one entry per player of the
    // map in its slot order. False (the data as far as it was built) when a
    // 25th entry is needed.
    bool storePoolData(const CIdPool* injury, const CIdPool* blocked, const CIdPool* stamina,
                       const CIdPool* confidence, const CAssetIdMap& assetIds);
    // Writes each entry back into the pools; an entry whose id the map lacks,
    // or whose player has no element in a pool, is skipped there.
    void retrievePoolData(CIdPool* injury, CIdPool* blocked, CIdPool* stamina, CIdPool* confidence,
                          const CAssetIdMap& assetIds) const;
    float getStoredStamina(int32_t side, int32_t index) const;

    // ---- Users
    UserId getHomeUserId() const;
    UserId getAwayUserId() const;
    void setHomeUserId(const UserId& id);
    void setAwayUserId(const UserId& id);

    // ---- Reports
    // The crowd's interest (10 to the column's cap); moves crowdModifier.
    int32_t getCrowdInterestInMatch(float x, float y);
    void fillMatchResult(CMatchResult* result) const;
    // Registers every lineup player in the innings of the match (and the
    // super over's when the type plays one). False when an innings' table
    // would need a 25th player (that player and the rest are not added).
    bool registerAllPlayers();
    // Adds the side's match figures to every career record of its players
    // that the manager holds. Side 1 home, any other away.
    void transferStatisticsFromMatchToPlayerManager(CPlayerManager* manager, int32_t side) const;
    // Adds one player's match figures to the given career statistics blocks.
    void addPlayerStatisticsToCareer(int32_t playerId, CPlayerCareerStats* const* blocks, int32_t blockCount) const;
    void normailisePlayerSkillsForOnlinePlay();
    void initWeatherForecast();
    // The save slot's title and description, each cut to 259 bytes.
    void getSaveTitleInfo(char (&title)[260], char (&description)[260]) const;

    // ---- Keyed save (CMatchStateSave.cpp): 62 fields, a 750-byte header;
    // the match type's fields carry the prefix "matchState".
    static void declareSaveFields(paKeyedBlob* blob);
    // Every field at the schema's offsets from base (the buffer offset of the
    // data area); the buffer holds base + the schema's data size.
    void writeSaveData(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Reads a stored record over a copy of this one (absent fields keep
    // their values or take their defaults; counts are cut to the
    // capacities; older forms are still taken), sets loadedFromSave, and
    // keeps the copy only when every field fitted and it passes validate.
    // False otherwise, this record unchanged and *why (when given) naming
    // the first field at fault.
    bool readSaveData(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char** why = nullptr);

    // ---- Checking a record from outside
    // The first field that a record loaded or received breaks, or ok.
    CMatchStateCheck validate() const;

    // ---- The record (offsets are the network form)
    int64_t timeOfCreation;
    uint8_t hideEntities;
    uint8_t onlineMultiplayer;
    uint8_t onlineTournament;
    uint8_t localMultiplayer;
    uint8_t loadedFromSave;
    uint8_t matchStarted;
    uint8_t matchCompleted;
    uint8_t trainingMode;
    uint8_t forciblyShowCareerPlayerStrikerIntro;
    uint8_t unused17;
    CMatchType matchType;
    uint8_t unused126[2];
    float timeOfDay;
    CWeatherForecast weatherForecast;
    int32_t difficulty; // CDifficultyLevel
    CGroundInfo groundInfo;
    char matchGuid[33];
    uint8_t loserIsKnockedOutOfCompetition;
    uint8_t disconnectionResult;
    uint8_t unused319;
    int32_t disconnectionWinner;
    char additionalMatchDescription[128];
    char additionalMatchLogo[8];
    int32_t careerPlayerId;
    CTeamConfig homeTeamConfig;
    CTeamConfig awayTeamConfig;
    CPackedUserId homeUserId;
    CPackedUserId awayUserId;
    uint8_t unused190962[6];
    int64_t homeOfflineId;
    int64_t awayOfflineId;
    CMatchStateList<CUmpire, kMaxUmpires> umpires;
    CCricketUniformVisualConfig umpireUniformConfig;
    uint8_t homeAwards[kCricketAwardCount];
    uint8_t awayAwards[kCricketAwardCount];
    uint8_t unused191735;
    CMatchStateList<CMatchStatePoolEntry, kMaxPoolEntries> poolData;
    char trophyModel[5];
    char podiumText[26];
    uint8_t unused192359;
    int32_t ifHomeWinsShowTrophyCutsceneForThisSide;
    int32_t ifAwayWinsShowTrophyCutsceneForThisSide;
    int32_t ifDrawShowTrophyCutsceneForThisSide;
    CInnings innings[kInnings];
    int32_t matchSeed;
    uint8_t quittingSide;
    uint8_t unused204777[3];
    CPitchCracksState pitchCrackState;
    CPitchDecayState pitchDecayState;
    CBallState ballStates[2];
    CBatState batStates[kBatStates];
    uint8_t ballIndex;
    uint8_t unused214297[3];
    CBallHistory ballHistory;
    uint8_t simulating;
    uint8_t simulatedSinceLastBall;
    uint8_t battingSide; // ESide
    uint8_t unused234799;
    int16_t keeperAssetId;
    int16_t activeBowlerAssetId;
    int16_t inactiveBowlerAssetId;
    int16_t strikerAssetId;
    int16_t nonStrikerAssetId;
    int8_t strikerEnd;
    int8_t crowdModifier;
    uint8_t unused234812[4];
    uint64_t guidSequences[2];
    uint64_t ruleStateGuidSequence;
    CMatchProgressionEntity matchProgression;
    CMilestoneEntity milestoneEntity;
    CScoreEntity scoreEntity;
    CPlayerStartInfoData playerStartInfoData;
    uint8_t unused236268[4];
};

static_assert(std::is_trivially_copyable_v<CMatchState>, "a match state is copied and sent as bytes");
static_assert(sizeof(CMatchState) == 236272, "a match state is 236,272 bytes");
// ORDER: the layout table of the record.
static_assert(offsetof(CMatchState, hideEntities) == 8 && offsetof(CMatchState, onlineMultiplayer) == 9 &&
              offsetof(CMatchState, onlineTournament) == 10 && offsetof(CMatchState, localMultiplayer) == 11 &&
              offsetof(CMatchState, loadedFromSave) == 12 && offsetof(CMatchState, matchStarted) == 13 &&
              offsetof(CMatchState, matchCompleted) == 14 && offsetof(CMatchState, trainingMode) == 15 &&
              offsetof(CMatchState, forciblyShowCareerPlayerStrikerIntro) == 16);
static_assert(offsetof(CMatchState, matchType) == 18 && offsetof(CMatchState, timeOfDay) == 128 &&
              offsetof(CMatchState, weatherForecast) == 132 && sizeof(CWeatherForecast) == 12 &&
              offsetof(CMatchState, difficulty) == 144 && offsetof(CMatchState, groundInfo) == 148 &&
              offsetof(CMatchState, matchGuid) == 284 && offsetof(CMatchState, loserIsKnockedOutOfCompetition) == 317 &&
              offsetof(CMatchState, disconnectionResult) == 318 && offsetof(CMatchState, disconnectionWinner) == 320 &&
              offsetof(CMatchState, additionalMatchDescription) == 324 &&
              offsetof(CMatchState, additionalMatchLogo) == 452 && offsetof(CMatchState, careerPlayerId) == 460);
static_assert(offsetof(CMatchState, homeTeamConfig) == 464 && offsetof(CMatchState, awayTeamConfig) == 95676 &&
              offsetof(CMatchState, homeUserId) == 190888 && offsetof(CMatchState, awayUserId) == 190925 &&
              offsetof(CMatchState, homeOfflineId) == 190968 && offsetof(CMatchState, awayOfflineId) == 190976);
static_assert(offsetof(CMatchState, umpires) == 190984 && sizeof(CMatchStateList<CUmpire, 2>) == 616 &&
              offsetof(CMatchState, umpireUniformConfig) == 191600 && sizeof(CCricketUniformVisualConfig) == 67 &&
              offsetof(CMatchState, homeAwards) == 191667 && offsetof(CMatchState, awayAwards) == 191701 &&
              offsetof(CMatchState, poolData) == 191736 && sizeof(CMatchStateList<CMatchStatePoolEntry, 24>) == 592 &&
              offsetof(CMatchState, trophyModel) == 192328 && offsetof(CMatchState, podiumText) == 192333 &&
              offsetof(CMatchState, ifHomeWinsShowTrophyCutsceneForThisSide) == 192360 &&
              offsetof(CMatchState, ifAwayWinsShowTrophyCutsceneForThisSide) == 192364 &&
              offsetof(CMatchState, ifDrawShowTrophyCutsceneForThisSide) == 192368);
static_assert(offsetof(CMatchState, innings) == 192372 && offsetof(CMatchState, matchSeed) == 204772 &&
              offsetof(CMatchState, quittingSide) == 204776 && offsetof(CMatchState, pitchCrackState) == 204780 &&
              offsetof(CMatchState, pitchDecayState) == 205056 && offsetof(CMatchState, ballStates) == 209896 &&
              offsetof(CMatchState, batStates) == 209928 && offsetof(CMatchState, ballIndex) == 214296 &&
              offsetof(CMatchState, ballHistory) == 214300);
static_assert(offsetof(CMatchState, simulating) == 234796 && offsetof(CMatchState, simulatedSinceLastBall) == 234797 &&
              offsetof(CMatchState, battingSide) == 234798 && offsetof(CMatchState, keeperAssetId) == 234800 &&
              offsetof(CMatchState, activeBowlerAssetId) == 234802 &&
              offsetof(CMatchState, inactiveBowlerAssetId) == 234804 && offsetof(CMatchState, strikerAssetId) == 234806 &&
              offsetof(CMatchState, nonStrikerAssetId) == 234808 && offsetof(CMatchState, strikerEnd) == 234810 &&
              offsetof(CMatchState, crowdModifier) == 234811 && offsetof(CMatchState, guidSequences) == 234816 &&
              offsetof(CMatchState, ruleStateGuidSequence) == 234832 &&
              offsetof(CMatchState, matchProgression) == 234840 && offsetof(CMatchState, milestoneEntity) == 235092 &&
              offsetof(CMatchState, scoreEntity) == 235128 && offsetof(CMatchState, playerStartInfoData) == 235416);

PA_LUA_CLASS(CMatchState, g_CMatchStateClassInfo);
extern int32_t g_CMatchStateRegistration;
// "CMatchState" (constructible; calling the class makes a new record). Its
// methods take 1-based indices; an innings outside 1-4, an umpire at or
// past the count, a third umpire, a guid sequence outside 1-2, an award
// outside 0-33, a 25th pool entry and a 14th player's start info are Lua
// errors; an absent start info reads nil.
void luaRegisterCMatchState(paLuaTableScope& scope);
