#pragma once
// A player's twelve skills: six batting, six bowling, each 0 to 1350, in
// PlayerSkill order. Player records hold it by value; the team
// configuration snapshots its 24 bytes at the start of a match.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

struct CPlayerSkills {
    static constexpr int32_t kCount = 12;
    static constexpr uint16_t SINGLE_SKILL_MAX_VALUE = 1350;

    uint16_t skills[kCount] = {};

    uint16_t getSkillValue(int32_t skill) const { return skills[skill]; }
    // Stored as an unsigned 16-bit number, at most 1350.
    void setSkillValue(int32_t skill, uint16_t value)
    {
        skills[skill] = value > SINGLE_SKILL_MAX_VALUE ? SINGLE_SKILL_MAX_VALUE : value;
    }
    uint32_t getTotal() const;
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

PA_LUA_CLASS(CPlayerSkills, g_CPlayerSkillsClassInfo);
extern int32_t g_CPlayerSkillsRegistration;
// "CPlayerSkills" (constructible): getSkillValue(skill), setSkillValue(skill,
// value), getTotal, set(other); skills are 0-11.
void luaRegisterCPlayerSkills(paLuaTableScope& scope);
