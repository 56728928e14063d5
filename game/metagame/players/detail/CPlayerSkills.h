#pragma once
// A player's twelve skills: six batting, six bowling, each 0 to 1350, in
// PlayerSkill order. Player records hold it by value; the team
// configuration snapshots its 24 bytes at the start of a match.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
struct Random;
class paKeyedBlob;

// A player's role, decided from the skills (RoleWicketKeeper only by choice).
enum PlayerRole : int32_t { RoleBatsman = 0, RoleBowler = 1, RoleWicketKeeper = 2, RoleAllRounder = 3 };

// The twelve skills, batting first. The bowling skills mean what their names
// say, which depend on the bowler type and arm (getSkillName).
enum PlayerSkill : int32_t {
    kSkill_FrontFoot = 0,
    kSkill_BackFoot = 1,
    kSkill_StraightBat = 2,
    kSkill_FlatBat = 3,
    kSkill_OnSide = 4,
    kSkill_OffSide = 5,
    kSkill_BowlingA = 6,
    kSkill_BowlingB = 7,
    kSkill_BowlingC = 8,
    kSkill_BowlingD = 9,
    kSkill_BowlingE = 10,
    kSkill_BowlingF = 11,
    kPlayerSkillCount = 12,
};

struct CPlayerSkills {
    static constexpr int32_t kCount = 12;
    static constexpr int32_t kBattingCount = 6; // skills 0-5 bat, 6-11 bowl
    static constexpr uint16_t SINGLE_SKILL_MAX_VALUE = 1350;

    uint16_t skills[kCount] = {};

    void clear();
    uint16_t getSkillValue(int32_t skill) const { return skills[skill]; }
    // Stored as an unsigned 16-bit number, at most 1350.
    void setSkillValue(int32_t skill, uint16_t value)
    {
        skills[skill] = value > SINGLE_SKILL_MAX_VALUE ? SINGLE_SKILL_MAX_VALUE : value;
    }
    // Whole part of percent x 1350, at most 1350 (below 0: 0).
    void setSkillPercent(int32_t skill, float percent);
    // current + delta, held within 0..1350.
    void adjustSkillBy(int32_t skill, int16_t delta);
    // Every skill the value, without the 1350 limit.
    void setAllToValue(uint16_t value);
    // Every skill the whole part of percent x 1350, without the 1350 limit.
    void setAllToPercent(float percent);
    // Each skill + to - from, held within 0..1350: carries the change
    // between two other records over onto this one.
    void addDifference(const CPlayerSkills& from, const CPlayerSkills& to);
    uint32_t getTotal() const;
    uint32_t getBattingSkillsTotal() const;
    uint32_t getBowlingSkillsTotal() const;
    // The value times the single-precision 1/1350: 0 to 1.
    float getSkillPercent(int32_t skill) const;
    // The group's mean percent.
    float getBattingSkillsPercent() const;
    float getBowlingSkillsPercent() const;
    // The group's highest (lowest) skill; on equal values the lower skill.
    PlayerSkill getStrongestBattingSkill() const;
    PlayerSkill getWeakestBattingSkill() const;
    PlayerSkill getStrongestBowlingSkill() const;
    PlayerSkill getWeakestBowlingSkill() const;
    // The grade 0-4 within a role: batsmen and keepers on their batting
    // skills, bowlers on their bowling skills, all-rounders on both; any
    // other role 0.
    int32_t determineRankForRole(int32_t role) const;
    // The grade within the role the skills decide.
    int32_t determineRank() const;
    // Every skill times the factor (single precision, truncated, as a 16-bit
    // number); what goes above 1350 is handed out a point at a time to the
    // skills below it, in skill order.
    void scaleBy(float factor);
    // Adds points at random: the bowling share (held within 0..1) to the
    // bowling skills, the rest to the batting skills, and what finds no room
    // there to the bowling skills. Answers the points left unplaced. The
    // slots are shuffled with the process-wide 15-bit generator, so a
    // seeded Random alone does not repeat the result.
    int32_t randomise(Random& random, int32_t points, float bowlingShare);

    // The localised name of a skill (skillLabel); the bowling skills'
    // names depend on the bowler type (0-2 pace, 3 wrist spin, others
    // finger spin) and arm.
    static const char* getSkillName(int32_t skill, int32_t bowlerType, bool bowlRightHanded);

    // "skill0" .. "skill11", 2 bytes each, big-endian.
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // A missing skill reads 0, a stored one above 1350 reads 1350; false
    // when a stored field lies outside the buffer.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CPlayerSkills) == 24, "skills are 24 bytes of the player record");

// Batsman when the batting skills hold at least 70 per cent of the total,
// else bowler when the bowling skills do, else all-rounder (all skills 0
// included).
PlayerRole determineRoleFromSkills(const CPlayerSkills& skills);

PA_LUA_CLASS(CPlayerSkills, g_CPlayerSkillsClassInfo);
PA_LUA_VALUE_CLASS(PlayerSkill, g_PlayerSkillClassInfo);
PA_LUA_VALUE_CLASS(PlayerRole, g_PlayerRoleClassInfo);
extern int32_t g_CPlayerSkillsRegistration;
// "CPlayerSkills" (constructible) with the enum "PlayerSkill"; skills are
// PlayerSkill values, roles PlayerRole values.
void luaRegisterCPlayerSkills(paLuaTableScope& scope);
// The enum "PlayerRole".
extern int32_t g_PlayerRoleRegistration;
void luaRegisterPlayerRole(paLuaTableScope& scope);
