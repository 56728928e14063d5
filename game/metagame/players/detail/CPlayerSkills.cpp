#include "game/metagame/players/detail/CPlayerSkills.h"

#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"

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
