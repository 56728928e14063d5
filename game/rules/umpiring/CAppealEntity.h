#pragma once
// The dead-ball record of the ball just bowled: the candidate dismissals,
// one per kind (at most five), the facts of the ball the decision rests on
// (first bounce, first touch of the stumps, last bounce), the appeal and
// review flags, the umpire's signal and the confirmed dismissal. A 240-byte
// plain record the scripts keep in the game state and jobs read by layout.
//
// Layout: the table (an inline hash map of 6 slots, 160 bytes) at 0; the two
// times at 160 and 168; the two positions as three floats each at 176 and
// 188 (a vec3 would take 16 bytes and overrun the record); the three
// numbers at 200; the three 8-bit fields at 212; the 22 flags at 215;
// bytes 237-239 reserved and zero.
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/rules/scorecard/CFallOfWicketInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct vec3;

class CAppealEntity {
public:
    static constexpr int32_t kMaxInfos = 5;
    static constexpr int32_t kFetchSize = 240;
    static constexpr uint8_t kNoId = 128;

    struct Slot {
        int32_t outType; // the key; -1 marks a free slot
        CFallOfWicketInfo info;
    };
    using Table = paInlineHashMap<Slot, kMaxInfos>;

    CAppealEntity();

    // Every field after the table zero, the table empty, both ids 128.
    void reset();
    // The first info of a kind in a ball stands: one for a kind already
    // held changes nothing. A sixth kind is a fatal error (scripts are
    // checked first with canAdd).
    void addFallOfWicketInfo(const CFallOfWicketInfo& info);
    // False when the info's kind is new and the table holds five already.
    bool canAdd(const CFallOfWicketInfo& info) const;
    void clearFallOfWicketInfo() { table().clear(); }
    // The best candidate, by slot order, among those whose first decision
    // is wantOut and that need no appeal or whose appeal was made; a later
    // one wins only with a strictly higher priority. False when none
    // qualifies.
    bool getFallOfWicketInfo(bool wantOut, CFallOfWicketInfo* out) const;
    int32_t infoCount() const { return table().getCount(); }

    vec3 getFirstBouncePosition() const;
    void setFirstBouncePosition(const vec3& p);
    vec3 getFirstStumpCollisionPosition() const;
    void setFirstStumpCollisionPosition(const vec3& p);

    const Table& table() const { return *reinterpret_cast<const Table*>(m_table); }
    Table& table() { return *reinterpret_cast<Table*>(m_table); }

    // The map lives in the record's bytes: with integer keys it holds no
    // pointer and needs no destruction, so the record copies as bytes.
    alignas(Table) unsigned char m_table[sizeof(Table)];
    Time lastBallBounceTime;
    Time firstStumpCollisionTime;
    float firstBouncePosition[3];
    float firstStumpCollisionPosition[3];
    int32_t signalGiven; // EUmpireSignalTypes
    int32_t challengeBy;
    int32_t confirmedOutEnd;
    uint8_t strikerId;
    uint8_t confirmedOutId;
    uint8_t confirmedOutType; // EDismissalMethod
    bool appealCelebrated;
    bool appealingDisabled;
    bool appealAvailable;
    bool appealOutcomePending;
    bool appealMade;
    bool possibleThinEdge;
    bool possibleLBW;
    bool possibleRunOut;
    bool initialLBWDecisionOut;
    bool initialEdgeDecisionOut;
    bool greyAreaLBW;
    bool greyAreaEdge;
    bool umpiresCallAreaLBW;
    bool finalLBWDecisionOut;
    bool finalEdgeDecisionOut;
    bool finalUmpiresCallDecisionOut;
    bool challengeAvailable;
    bool challengeMade;
    bool challengeNotMade;
    bool animationComplete;
    bool walkConfirmed;
    bool runoutDirectHit;
    uint8_t reserved[3];
};

static_assert(sizeof(CAppealEntity::Table) == 160, "the appeal table is 160 bytes");
static_assert(sizeof(CAppealEntity) == CAppealEntity::kFetchSize && std::is_trivially_copyable_v<CAppealEntity> &&
                  offsetof(CAppealEntity, lastBallBounceTime) == 160 &&
                  offsetof(CAppealEntity, firstBouncePosition) == 176 && offsetof(CAppealEntity, signalGiven) == 200 &&
                  offsetof(CAppealEntity, strikerId) == 212 && offsetof(CAppealEntity, appealCelebrated) == 215 &&
                  offsetof(CAppealEntity, reserved) == 237,
              "the appeal entity is a 240-byte record that jobs read by layout");

PA_LUA_CLASS(CAppealEntity, g_CAppealEntityClassInfo);
extern int32_t g_CAppealEntityRegistration;
// "CAppealEntity" (constructible): getFetchSize, dump, copy, reset,
// addFallOfWicketInfo (a sixth kind in one ball is a Lua error),
// clearFallOfWicketInfo, getFallOfWicketInfo and the properties.
void luaRegisterCAppealEntity(paLuaTableScope& scope);
