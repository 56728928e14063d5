#include "game/metagame/CPlayerSkills.h"

#include "engine/luabind/paLuaBind.h"
#include "game/metagame/paKeyedFields.h"

namespace {

const char* skillName(int32_t skill)
{
    static const char* const kNames[CPlayerSkills::kCount] = {"skill0", "skill1", "skill2", "skill3",
                                                              "skill4", "skill5", "skill6", "skill7",
                                                              "skill8", "skill9", "skill10", "skill11"};
    return kNames[skill];
}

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
    for (int32_t i = 0; i < kCount; ++i)
        blob->addField(skillName(i), 2);
}

void CPlayerSkills::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    for (int32_t i = 0; i < kCount; ++i)
        writeKeyedBe(blob, buffer, base, skillName(i), skills[i], 2);
}

bool CPlayerSkills::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = true;
    for (int32_t i = 0; i < kCount; ++i) {
        uint16_t value = 0;
        sound &= readKeyedU16(blob, buffer, base, skillName(i), &value, 0);
        setSkillValue(i, value);
    }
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

void luaSetSkills(CPlayerSkills& skills, const CPlayerSkills& other)
{
    skills = other;
}

} // namespace

void luaRegisterCPlayerSkills(paLuaTableScope& scope)
{
    luaBeginClass<CPlayerSkills>(scope, "CPlayerSkills")
        .ownedConstructor<>()
        .method("getSkillValue", luaGetSkillValue)
        .method("setSkillValue", luaSetSkillValue)
        .method("getTotal", &CPlayerSkills::getTotal)
        .method("set", luaSetSkills);
}
