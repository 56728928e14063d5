#pragma once
// A player's twelve skills: six batting, six bowling, each 0 to 1350, in
// PlayerSkill order. Player records hold it by value; the team
// configuration snapshots its 24 bytes at the start of a match.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

// A player's role, decided from the skills (RoleWicketKeeper only by choice).
enum PlayerRole : int32_t { RoleBatsman = 0, RoleBowler = 1, RoleWicketKeeper = 2, RoleAllRounder = 3 };

struct CPlayerSkills {
    static constexpr int32_t kCount = 12;
    static constexpr int32_t kBattingCount = 6; // skills 0-5 bat, 6-11 bowl
    static constexpr uint16_t SINGLE_SKILL_MAX_VALUE = 1350;

    uint16_t skills[kCount] = {};

    uint16_t getSkillValue(int32_t skill) const { return skills[skill]; }
    // Stored as an unsigned 16-bit number, at most 1350.
    void setSkillValue(int32_t skill, uint16_t value)
    {
        skills[skill] = value > SINGLE_SKILL_MAX_VALUE ? SINGLE_SKILL_MAX_VALUE : value;
    }
    uint32_t getTotal() const;
    uint32_t getBattingSkillsTotal() const;
    uint32_t getBowlingSkillsTotal() const;
    // The value times the single-precision 1/1350: 0 to 1.
    float getSkillPercent(int32_t skill) const;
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
extern int32_t g_CPlayerSkillsRegistration;
// "CPlayerSkills" (constructible): getSkillValue(skill), setSkillValue(skill,
// value), getTotal, set(other); skills are 0-11.
void luaRegisterCPlayerSkills(paLuaTableScope& scope);
