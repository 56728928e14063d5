#include "game/metagame/players/detail/CPlayerSkills.h"

#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// Each skill big-endian under "skill<i>"; an absent one reads 0.
#define TV_SKILL_FIELD(i) \
    paSavedField<paFieldCoding::Be16, 2>("skill" #i, offsetof(CPlayerSkills, skills) + 2 * (i), 0)
constexpr paSchemaField kSkillFields[] = {
    TV_SKILL_FIELD(0), TV_SKILL_FIELD(1), TV_SKILL_FIELD(2), TV_SKILL_FIELD(3),  TV_SKILL_FIELD(4),  TV_SKILL_FIELD(5),
    TV_SKILL_FIELD(6), TV_SKILL_FIELD(7), TV_SKILL_FIELD(8), TV_SKILL_FIELD(9), TV_SKILL_FIELD(10), TV_SKILL_FIELD(11),
};
#undef TV_SKILL_FIELD
static_assert(std::size(kSkillFields) == size_t(CPlayerSkills::kCount));

} // namespace

uint32_t CPlayerSkills::getTotal() const
{
    uint32_t total = 0;
    for (uint16_t skill : skills)
        total += skill;
    return total;
}

uint32_t CPlayerSkills::getBattingSkillsTotal() const
{
    uint32_t total = 0;
    for (int32_t i = 0; i < kBattingCount; ++i)
        total += skills[i];
    return total;
}

uint32_t CPlayerSkills::getBowlingSkillsTotal() const { return getTotal() - getBattingSkillsTotal(); }

float CPlayerSkills::getSkillPercent(int32_t skill) const
{
    return float(skills[skill]) * (1.0f / float(SINGLE_SKILL_MAX_VALUE));
}

namespace {

// The six percents of one group, highest first (p[0] is the best).
void playerSkillsSortedPercents(const CPlayerSkills& skills, int32_t first, float p[CPlayerSkills::kBattingCount])
{
    for (int32_t i = 0; i < CPlayerSkills::kBattingCount; ++i)
        p[i] = skills.getSkillPercent(first + i);
    std::sort(p, p + CPlayerSkills::kBattingCount, [](float a, float b) { return a > b; });
}

int32_t playerSkillsSpecialistRank(const float p[CPlayerSkills::kBattingCount])
{
    if (p[5] >= 0.75f)
        return 4;
    if (p[1] >= 0.75f && p[5] >= 0.6f)
        return 3;
    if (p[1] >= 0.6f && p[3] >= 0.3f)
        return 2;
    if (p[1] >= 0.4f && p[3] >= 0.2f)
        return 1;
    return 0;
}

} // namespace

int32_t CPlayerSkills::determineRankForRole(int32_t role) const
{
    float bat[kBattingCount], bowl[kBattingCount];
    playerSkillsSortedPercents(*this, 0, bat);
    playerSkillsSortedPercents(*this, kBattingCount, bowl);
    switch (role) {
    case RoleBatsman:
    case RoleWicketKeeper:
        return playerSkillsSpecialistRank(bat);
    case RoleBowler:
        return playerSkillsSpecialistRank(bowl);
    case RoleAllRounder:
        if (bowl[2] >= 0.7f && bat[2] >= 0.7f)
            return 4;
        if (bowl[0] >= 0.7f && bat[0] >= 0.7f && bowl[2] >= 0.55f && bat[2] >= 0.55f)
            return 3;
        if (bowl[2] >= 0.5f && bat[2] >= 0.5f)
            return 2;
        if (bowl[1] >= 0.3f && bat[1] >= 0.3f)
            return 1;
        return 0;
    default:
        return 0;
    }
}

int32_t CPlayerSkills::determineRank() const { return determineRankForRole(determineRoleFromSkills(*this)); }

PlayerRole determineRoleFromSkills(const CPlayerSkills& skills)
{
    // In whole numbers: a single-precision 70 per cent of the total rounds
    // up to a whole number at some totals (1000 x 0.7f is 700.0f), which
    // would turn exactly 70 per cent away.
    const uint64_t bat = skills.getBattingSkillsTotal();
    const uint64_t bowl = skills.getBowlingSkillsTotal();
    const uint64_t total = bat + bowl;
    if (total > 0 && 10 * bat >= 7 * total)
        return RoleBatsman;
    if (total > 0 && 10 * bowl >= 7 * total)
        return RoleBowler;
    return RoleAllRounder;
}

void CPlayerSkills::scaleBy(float factor)
{
    uint32_t excess = 0;
    for (uint16_t& skill : skills) {
        const float scaled = float(skill) * factor;
        // Out-of-range products (negative, huge, NaN) would be undefined as
        // integers: they give 0.
        const uint16_t v = (scaled >= 0.0f && scaled < 4294967296.0f) ? uint16_t(uint32_t(scaled)) : 0;
        if (v > SINGLE_SKILL_MAX_VALUE) {
            excess += v - SINGLE_SKILL_MAX_VALUE;
            skill = SINGLE_SKILL_MAX_VALUE;
        } else {
            skill = v;
        }
    }
    while (excess != 0) {
        uint32_t given = 0;
        for (uint16_t& skill : skills) {
            if (given == excess)
                break;
            if (skill < SINGLE_SKILL_MAX_VALUE) {
                ++skill;
                ++given;
            }
        }
        if (given == 0)
            break;
        excess -= given;
    }
}

void CPlayerSkills::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kSkillFields);
}

void CPlayerSkills::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kSkillFields);
}

bool CPlayerSkills::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    const bool sound = readSchemaFields(blob, buffer, base, this, kSkillFields);
    for (int32_t i = 0; i < kCount; ++i)
        setSkillValue(i, skills[i]);
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPlayerSkillsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerSkills, g_CPlayerSkillsRegistration);

namespace {

using SkillIndex = paLuaRange<0, CPlayerSkills::kCount - 1, "a skill is 0 to 11">;

int32_t luaGetSkillValue(const CPlayerSkills& skills, SkillIndex skill)
{
    return skills.getSkillValue(int32_t(skill.value));
}

void luaSetSkillValue(CPlayerSkills& skills, SkillIndex skill, int32_t value)
{
    skills.setSkillValue(int32_t(skill.value), uint16_t(value));
}

} // namespace

void luaRegisterCPlayerSkills(paLuaTableScope& scope)
{
    luaBeginClass<CPlayerSkills>(scope, "CPlayerSkills")
        .ownedConstructor<>()
        .method("getSkillValue", luaGetSkillValue)
        .method("setSkillValue", luaSetSkillValue)
        .method("getTotal", &CPlayerSkills::getTotal)
        .assignment("set");
}
