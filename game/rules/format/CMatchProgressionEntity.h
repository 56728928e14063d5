#pragma once
// Where a match stands: the day, the time of day and the session, the
// innings, the over and its balls, extras and bouncers, wickets, each end's
// spell and new ball, the fielders off the field and who may not bowl yet,
// the powerplays, follow-on, declaration, super over and the end of the
// match. The scripts decide the laws; this record counts for them and
// answers what follows from the counts. Part of the match state's image.
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class CMatchType;
class paKeyedBlob;

enum EQueuedState : int32_t {
    EQueuedState_None = 0,
    EQueuedState_Simulator = 1,
    EQueuedState_BigWheel = 2,
    EQueuedState_BigPitch = 3,
    EQueuedState_BigLines = 4,
    EQueuedState_InteractiveReplay = 5,
    EQueuedState_QuillVision = 6,
    EQueuedState_ThermalVision = 7,
    EQueuedState_Count = 8,
};

// A fielder who left the field and the over from which he may bowl again.
// The top bit of leftFieldAtOver says he is off the field now; its low 15
// bits are the over at which he left (overs never reach 32,768).
struct CBowlerRestriction {
    static constexpr uint16_t kOffField = 0x8000;
    static constexpr uint16_t kOverMask = 0x7FFF;

    int32_t fielder;
    uint16_t leftFieldAtOver;
    uint16_t mayBowlFromOver;

    bool isOff() const { return (leftFieldAtOver & kOffField) != 0; }
};

struct CBowlerRestrictions {
    static constexpr int32_t kCapacity = 11;

    int32_t count = 0;
    int32_t capacity = kCapacity;
    int32_t reserved[2] = {};
    CBowlerRestriction entries[kCapacity] = {};

    // The fielder's entry, or null.
    CBowlerRestriction* find(int32_t fielder);
    const CBowlerRestriction* find(int32_t fielder) const;
    // The entries in use (the count clamped to the capacity).
    int32_t used() const { return count < 0 ? 0 : (count > kCapacity ? kCapacity : count); }
    // Count at most 11, capacity 11, reserved words 0.
    bool isSound() const { return count >= 0 && count <= kCapacity && capacity == kCapacity && !reserved[0] && !reserved[1]; }
};
static_assert(sizeof(CBowlerRestrictions) == 104, "the bowler restrictions are 104 bytes of the saved record");

class CMatchProgressionEntity : public paKeyedRecord<CMatchProgressionEntity> {
public:
    static constexpr int32_t kPowerplays = 4;
    static constexpr int32_t kNeverAgain = 2147483647;
    static constexpr int32_t kRestrictionThresholdOvers = 5;

    CMatchProgressionEntity() { reset(); }

    void reset();
    void resetForTraining();

    // Over.
    void beginNewOver();
    void endOver();
    bool overInProgress() const { return totalBallsThisOver != -1; }
    bool getOverHasEnded() const { return totalBallsThisOver == -1; }
    bool startingNewOver() const { return totalBallsThisOver == 0; }
    int32_t getLegalBallsThisOver() const;
    int32_t getLegalBallsCompletedThisOver() const
    {
        return int32_t(uint32_t(ballsCompletedThisOver) - uint32_t(widesThisOver) - uint32_t(noBallsThisOver));
    }
    int32_t getTotalBallsStartedThisOver() const { return int32_t(uint32_t(ballsStartedThisOver) - uint32_t(failedBowlsThisOver)); }

    // Day and innings.
    void beginNewDay();
    void beginNewInnings(int32_t newBallAfterOvers, int32_t inningsPerSide);
    int32_t determineCurrentBattingSide() const;
    bool getIsCurrentInningsTheFinalInnings(int32_t inningsPerSide) const;
    void skipToInningsEnd(const CMatchType& matchType);
    void incrementWicketsTaken();

    // New ball: end 1 is the east end, any other the west end.
    void acceptNewBall(int32_t end, int32_t oversUntilNextNewBall);
    int32_t newBallAvailableAfterOver(int32_t end) const;
    bool newBallAvailableToAccept(int32_t end) const;

    // Fielders off the field. setRetiredFielder answers false, changing
    // nothing, for a twelfth distinct fielder.
    bool setRetiredFielder(int32_t fielder);
    void clearRetiredFielder(int32_t fielder);
    bool isFielderRetired(int32_t fielder) const;
    bool isAnyFielderRetired() const;
    bool isFielderBowlerRestricted(int32_t fielder) const;

    // Powerplays 0-3 natively.
    int32_t getPowerPlayActivatedOver(int32_t index) const { return powerplayActivatedAtOver[index]; }
    void activatePowerPlay(int32_t index, int32_t over) { powerplayActivatedAtOver[index] = uint16_t(over); }
    bool isPowerplayQueued() const;

    // Keyed save: 31 fields, 210 bytes, raw (the queued state and the three
    // per-over display flags are not saved).
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Absent fields keep their values. False when a stored field lies
    // outside the buffer or the stored restrictions list is not sound (it is
    // then left as it was).
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

    CBowlerRestrictions bowlerRestrictions;
    uint16_t powerplayActivatedAtOver[kPowerplays];
    int32_t day;
    int32_t secondsSinceStartOfDay;
    int32_t oversCompleted;
    int32_t oversCompletedToday;
    int32_t failedBowlsThisOver;
    int32_t totalBallsThisOver;
    int32_t ballsCompletedThisOver;
    int32_t ballsStartedThisOver;
    int32_t noBallsThisOver;
    int32_t widesThisOver;
    int32_t droppedCatchesThisOver;
    int32_t bouncersThisOver;
    int32_t minutesLostToWeatherToday;
    int32_t currentInnings;
    int32_t currentSession;
    int32_t sessionStaminaLastRefreshed;
    int32_t wicketsTaken;
    int32_t oversSinceLastWicket;
    int32_t eastEndSpellLength;
    int32_t westEndSpellLength;
    int32_t eastEndNewBallAvailableAfterOver;
    int32_t westEndNewBallAvailableAfterOver;
    int32_t retiredBatsman;
    int32_t firstBattingSide;
    int32_t queuedState;
    uint8_t injuriesEvaluatedThisOver;
    uint8_t flagNewBallAccept;
    uint8_t followOnHasBeenEnforced;
    uint8_t bowlingLinesShownThisOver;
    uint8_t pitchMapShownThisOver;
    uint8_t declaration;
    uint8_t matchCompleted;
    uint8_t bowlerSwitchedThisOver;
    uint8_t superOverActive;
    // The record is 252 bytes in the match state's image; the rest of it
    // is reserved and stays zero.
    uint8_t reserved[31];

private:
    int32_t& newBallOver(int32_t end) { return end == 1 ? eastEndNewBallAvailableAfterOver : westEndNewBallAvailableAfterOver; }
};
static_assert(sizeof(CMatchProgressionEntity) == 252, "the progression is 252 bytes of the match state's image");

PA_LUA_VALUE_CLASS(EQueuedState, g_EQueuedStateClassInfo);
PA_LUA_CLASS(CMatchProgressionEntity, g_CMatchProgressionEntityClassInfo);
extern int32_t g_CMatchProgressionEntityRegistration;
// "CMatchProgressionEntity" (constructible) and the enum "EQueuedState". A
// powerplay outside 1-4 and a twelfth fielder off the field are Lua errors.
void luaRegisterCMatchProgressionEntity(paLuaTableScope& scope);
