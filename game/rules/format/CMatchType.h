#pragma once
// The rule set of one cricket format: innings, overs and days, closures, the
// over and the innings in balls and wickets, extras, reviews, the new ball,
// powerplays and fielding restrictions, sessions, how a draw is decided and
// the presentation choices.
//
// CMatchType is a plain 108-byte record without pointers. Its layout is a
// wire format (a custom match sends it to the other machine as these bytes)
// and is fixed below by offset; numbers are little-endian and unsigned.
// Every record that arrives from outside (a save, a lobby, a peer) goes
// through validate() before use, since its counts index the sub-records.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

enum EMatchType : int32_t { MT_FirstClass = 0, MT_ListA = 1, MT_T20 = 2, MT_Other = 3, MT_Count = 4 };
enum ERopeDistance : int32_t { RD_Short = 0, RD_Medium = 1, RD_Long = 2, RD_Count = 3 };
enum ERestrictionMarks : int32_t { RM_None = 0, RM_Dotted = 1, RM_Solid = 2, RM_Count = 3 };
enum EDecideWinnerOfDrawnMatch : int32_t {
    PlaySuperOverToDecide = 0,
    UseStatisticsToDecide = 1,
    NoWinnerIsFine = 2,
    DecideWinnerOfDrawnMatch_Count = 3,
};

// The closures of one pair of innings (every side's first, or every side's
// second): after that many overs the innings of the side batting first (A)
// or second (B) is closed; 0 means no closure by overs.
struct CMatchTypeInnings {
    uint16_t compulsoryClosureOversA = 0;
    uint16_t compulsoryClosureOversB = 0;
};

struct CFieldingRestriction {
    uint16_t overStart = 1; // 1-based
    uint16_t duration = 5;  // overs
    uint8_t powerPlayIsForBattingTeam = 0;
    uint8_t maxOutfielders = 3;
};

// A session's length counts overs, reckoned at 4 minutes each.
struct CSession {
    uint8_t sessionLengthIn4MinuteIntervals = 0;
    uint8_t intervalDurationMinutes = 10;
};

class CMatchType {
public:
    static constexpr int32_t MAX_FIELDING_RESTRICTIONS = 4;
    static constexpr int32_t MAX_MATCH_TYPE_NAME_LENGTH = 24;
    static constexpr int32_t MAX_SESSIONS = 4;
    static constexpr int32_t kInningsRecords = 2;
    static constexpr int32_t kNameBytes = MAX_MATCH_TYPE_NAME_LENGTH + 1;

    // ---- Validation of records from outside
    // True when the record can be used: a name terminated inside its field,
    // at least one ball an over, one or two innings a side, at most four
    // restrictions, and the rope and draw-decision enums in range. Otherwise
    // false with *why (when given) naming the first fault.
    bool validate(const char** why = nullptr) const;

    // ---- Name
    // The name up to its terminator (or the field's end).
    int32_t nameLength() const;
    // Stores at most 24 bytes of text (cut at a character boundary of UTF-8)
    // and zero-fills the rest of the field.
    void setName(const char* text);
    bool nameEquals(const CMatchType& other) const;

    // ---- Setters that keep the record consistent
    void setInningsPerSide(uint8_t value);
    void setOversPerDay(uint8_t value);
    void setDaysPerMatch(uint8_t value);
    void setPowerplayStartOver(uint32_t value);
    void setPowerplayEndOver(uint32_t value);

    uint8_t getInningsPerSide() const { return inningsPerSide; }
    uint8_t getDaysPerMatch() const { return daysPerMatch; }
    uint8_t getOversPerDay() const { return oversPerDay; }

    // ---- Rules
    bool compareOptions(const CMatchType& other) const;
    EMatchType categoriseMatchType() const;
    // inningsIndex is 0-based over the whole match; oversUsedBefore the overs
    // of every earlier innings.
    int32_t getMaxOversForInnings(int32_t inningsIndex, int32_t oversUsedBefore) const;
    int32_t getSessionCount() const;
    void censor(bool keepUserName);
    uint16_t oversInShortestInnings() const;
    bool haveCompulsoryClosureInEveryInnings() const;
    // record is 0-based (0 or 1).
    bool haveCompulsoryClosureInInnings(int32_t record) const;
    bool haveBalancedCompulsoryClosures() const;
    void fixRestrictions();
    uint16_t getPowerplayOversFree() const;
    uint16_t getMaxOversInMatch() const;
    int32_t calculateMaxRainTimePerDay() const;
    int32_t getNewBallAvailableAfterXOvers() const;
    bool getFieldingRestrictionsRopeSelectionEnabled() const;
    ERopeDistance getFieldingRestrictionsRopeToUseInGame() const;
    void markAsDefaultData();
    bool isDrawDecidedBySuperOver() const { return decideWinnerOfDrawnMatch == PlaySuperOverToDecide; }

    // ---- Keyed save format (the fields are listed once, in CMatchType.cpp)
    // Field names are prefix + name ("" for the match type list, "matchState"
    // inside the match state), nested array schemas included.
    static void declareSaveFields(paKeyedBlob* blob, const char* prefix);
    // base is the buffer offset of the blob's data area.
    void writeSaveData(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* prefix) const;
    // Absent fields take their missing-field values; absent arrays keep what
    // they hold. False, with the record unchanged, when a field or a nested
    // array does not fit its blob or the record read fails validate().
    bool readSaveData(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* prefix,
                      const char** why = nullptr);

    // ---- The record (offsets are the wire format) with its defaults: one
    // innings a side, 6-ball overs, 10 wickets, 100 overs in one day of one
    // session, no closures.
    char name[kNameBytes] = {};
    uint8_t nameValidForOnline = 0;
    uint8_t isConsideredToBeUserCreatedContent = 0;
    uint8_t ropeDistance = RD_Medium;           // ERopeDistance
    uint8_t fieldingRestrictionsRope = RD_Long; // ERopeDistance
    uint8_t inningsPerSide = 1;
    CMatchTypeInnings innings[kInningsRecords] = {};
    uint8_t ballsPerOver = 6;
    uint8_t wicketsPerInnings = 10;
    uint8_t bowlersHaveOverCap = 1;
    uint8_t wide_testMatchStyle = 0;
    uint8_t wide_score = 1;
    uint8_t noBall_freeHit = 0;
    uint8_t noBall_score = 1;
    uint8_t bouncersAllowedPerOver = 2;
    uint8_t decisionReviewsPerInnings = 1;
    uint8_t unused47 = 0; // carries no meaning; zero keeps stale memory off the wire
    uint16_t decisionReviewsResetAt = 0;
    uint8_t decisionReviewsDontDecForUmpiresCall = 0;
    uint8_t stumpSponsorColoured = 1;
    uint8_t useDifferentBallFromEachEnd = 0;
    uint8_t havePowerplays = 0;
    uint8_t haveMandatoryPowerplay = 0;
    uint8_t numFieldingRestrictions = 0;
    uint16_t newBallAvailableAfterXOversWithCurrentBall = 80;
    uint8_t decideWinnerOfDrawnMatch = NoWinnerIsFine; // EDecideWinnerOfDrawnMatch
    uint8_t ballColourIndex = 0;
    uint8_t ballCompanyIndex = 0;
    uint8_t ballSponsorIndex = 0;
    uint8_t umpireUniformType = 0;
    uint8_t stumpSponsorIndex = 0;
    uint8_t followOnAvailableIfTrailingBy = 0;
    uint8_t matchRestriction_maxLegside = 9;
    uint8_t matchRestriction_maxBehindLeg = 2;
    uint8_t matchRestriction_maxOutfielders = 9;
    CFieldingRestriction restrictions[MAX_FIELDING_RESTRICTIONS] = {};
    uint16_t firstSessionStartMinutesFromMidnight = 570; // 09:30
    CSession sessions[MAX_SESSIONS] = {{100}};
    uint16_t powerplayStartOver = 1;
    uint16_t powerplayEndOver = 100;
    uint8_t daysPerMatch = 1;
    uint8_t oversPerDay = 100;

private:
    // The innings records and restrictions in use, bounded by the records
    // held, so that a script's out-of-range count never reads past them.
    int32_t inningsRecordsInUse() const;
    int32_t restrictionsInUse() const;
    bool anyZeroClosure() const;
    // When the session lengths (up to the first zero) miss oversPerDay, the
    // day becomes one session of oversPerDay.
    void redistributeSessions();
};

static_assert(sizeof(CMatchTypeInnings) == 4);
static_assert(sizeof(CFieldingRestriction) == 6);
static_assert(sizeof(CSession) == 2);
static_assert(sizeof(CMatchType) == 108, "a match type is 108 bytes on the wire");
static_assert(offsetof(CMatchType, innings) == 30 && offsetof(CMatchType, ballsPerOver) == 38);
static_assert(offsetof(CMatchType, decisionReviewsResetAt) == 48);
static_assert(offsetof(CMatchType, newBallAvailableAfterXOversWithCurrentBall) == 56);
static_assert(offsetof(CMatchType, restrictions) == 68 && offsetof(CMatchType, firstSessionStartMinutesFromMidnight) == 92);
static_assert(offsetof(CMatchType, sessions) == 94 && offsetof(CMatchType, powerplayStartOver) == 102);
static_assert(offsetof(CMatchType, daysPerMatch) == 106 && offsetof(CMatchType, oversPerDay) == 107);

PA_LUA_VALUE_CLASS(CMatchType, g_CMatchTypeClassInfo);
PA_LUA_CLASS(CMatchTypeInnings, g_CMatchTypeInningsClassInfo);
PA_LUA_CLASS(CFieldingRestriction, g_CFieldingRestrictionClassInfo);
PA_LUA_CLASS(CSession, g_CSessionClassInfo);
PA_LUA_VALUE_CLASS(EMatchType, g_EMatchTypeClassInfo);
PA_LUA_VALUE_CLASS(ERopeDistance, g_ERopeDistanceClassInfo);
PA_LUA_VALUE_CLASS(ERestrictionMarks, g_ERestrictionMarksClassInfo);
PA_LUA_VALUE_CLASS(EDecideWinnerOfDrawnMatch, g_EDecideWinnerOfDrawnMatchClassInfo);

// Binds "CMatchType" with its sub-record views "CMatchTypeInnings",
// "CFieldingRestriction" and "CSession" and the enums "EMatchType",
// "ERopeDistance", "ERestrictionMarks" and "EDecideWinnerOfDrawnMatch".
extern int32_t g_CMatchTypeRegistration;
void luaRegisterCMatchType(paLuaTableScope& scope);
