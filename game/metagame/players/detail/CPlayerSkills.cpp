/*
 * Keeps twelve 16-bit skill values and derives from them group totals, percents, a role and a
 * grade from 0 to 4. Single-skill setters hold the result within 0 to 1350, while the two set-all
 * functions store what they are given, so later steps must cope with larger values. Grading goes
 * from the group totals to a role, then from the sorted percents of that role's skills to the
 * grade. Random distribution fills batting first and passes what does not fit to bowling. One
 * field table serves saving and loading, and thin wrappers convert enums and integers for Lua.
 */
#include "game/metagame/players/detail/CPlayerSkills.h"

#include "engine/core/math/random/paRand15.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/metagame/players/paSkillLabels.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// Each skill big-endian under "skill<i>"; an absent one reads 0.
#define TV_SKILL_FIELD(i) \
    paSavedField<paFieldCoding::Be16, 2>("skill" #i, offsetof(CPlayerSkills, skills) + 2 * (i), 0)
// Each entry ties a saved key to its slot's byte offset, so skill3 lies 6 bytes into the array.
// Renaming a key would make existing saves read 0 for that skill, as for any absent field.
constexpr paSchemaField kSkillFields[] = {
    TV_SKILL_FIELD(0), TV_SKILL_FIELD(1), TV_SKILL_FIELD(2), TV_SKILL_FIELD(3),  TV_SKILL_FIELD(4),  TV_SKILL_FIELD(5),
    TV_SKILL_FIELD(6), TV_SKILL_FIELD(7), TV_SKILL_FIELD(8), TV_SKILL_FIELD(9), TV_SKILL_FIELD(10), TV_SKILL_FIELD(11),
};
#undef TV_SKILL_FIELD
// A skill added without a table entry would be left out of saves; this stops the build instead.
static_assert(std::size(kSkillFields) == size_t(CPlayerSkills::kCount));
static_assert(kPlayerSkillCount == CPlayerSkills::kCount);

constexpr float kPercentFactor = 1.0f / float(CPlayerSkills::SINGLE_SKILL_MAX_VALUE);

// The whole part of x as a 16-bit number. Products out of range (negative,
// huge, NaN) would be undefined as integers: they give 0.
uint16_t wholeToSkill16(float x)
{
    // NaN fails both comparisons and so gives 0. The upper bound is 2 to the 32nd, the first value
    // a uint32_t cannot hold; below it only the low 16 bits are kept, so 70000 gives 4464.
    return (x >= 0.0f && x < 4294967296.0f) ? uint16_t(uint32_t(x)) : 0;
}

// Takes the sum in 32 bits so that a negative or too large result is seen before it is narrowed:
// 20 - 50 gives 0 here, where a plain 16-bit store would give 65506.
uint16_t heldInRange(int32_t v)
{
    constexpr int32_t kMax = CPlayerSkills::SINGLE_SKILL_MAX_VALUE;
    return uint16_t(v < 0 ? 0 : (v > kMax ? kMax : v));
}

// The skill of the group [first, first + 6) that `better` prefers; the
// lower skill on equal values.
template <class Better>
PlayerSkill pickSkill(const CPlayerSkills& skills, int32_t first, Better better)
{
    // The search moves on only for a strictly better value, which is what keeps the lower skill on
    // a tie. kBattingCount serves as the size of both groups.
    int32_t best = first;
    for (int32_t i = first + 1; i < first + CPlayerSkills::kBattingCount; ++i)
        if (better(skills.skills[i], skills.skills[best]))
            best = i;
    return PlayerSkill(best);
}

} // namespace

void CPlayerSkills::clear()
{
    for (uint16_t& skill : skills)
        skill = 0;
}

void CPlayerSkills::setSkillPercent(int32_t skill, float percent)
{
    // The cap comes from setSkillValue: 0.5 stores 675, and 1.2 gives 1620, which is stored as
    // 1350.
    setSkillValue(skill, wholeToSkill16(percent * float(SINGLE_SKILL_MAX_VALUE)));
}

void CPlayerSkills::adjustSkillBy(int32_t skill, int16_t delta)
{
    skills[skill] = heldInRange(int32_t(skills[skill]) + delta);
}

void CPlayerSkills::setAllToValue(uint16_t value)
{
    for (uint16_t& skill : skills)
        skill = value;
}

void CPlayerSkills::setAllToPercent(float percent)
{
    // With no cap, 1.5 stores 2025 in each skill, and getSkillPercent then answers about 1.5.
    setAllToValue(wholeToSkill16(percent * float(SINGLE_SKILL_MAX_VALUE)));
}

void CPlayerSkills::addDifference(const CPlayerSkills& from, const CPlayerSkills& to)
{
    // The limits apply once, to the finished sum, not to the steps between: a skill of 1300 with
    // from at 1200 and to at 1350 makes 1450 and is stored as 1350.
    for (int32_t i = 0; i < kCount; ++i)
        skills[i] = heldInRange(int32_t(skills[i]) + int32_t(to.skills[i]) - int32_t(from.skills[i]));
}

float CPlayerSkills::getBattingSkillsPercent() const
{
    // The sum over six is the mean value, then scaled to a percent: a total of 4050 is a mean of
    // 675, or 0.5.
    return float(getBattingSkillsTotal()) * (1.0f / 6.0f) * kPercentFactor;
}

float CPlayerSkills::getBowlingSkillsPercent() const
{
    return float(getBowlingSkillsTotal()) * (1.0f / 6.0f) * kPercentFactor;
}

PlayerSkill CPlayerSkills::getStrongestBattingSkill() const
{
    return pickSkill(*this, 0, [](uint16_t a, uint16_t b) { return a > b; });
}

PlayerSkill CPlayerSkills::getWeakestBattingSkill() const
{
    return pickSkill(*this, 0, [](uint16_t a, uint16_t b) { return a < b; });
}

PlayerSkill CPlayerSkills::getStrongestBowlingSkill() const
{
    return pickSkill(*this, kBattingCount, [](uint16_t a, uint16_t b) { return a > b; });
}

PlayerSkill CPlayerSkills::getWeakestBowlingSkill() const
{
    return pickSkill(*this, kBattingCount, [](uint16_t a, uint16_t b) { return a < b; });
}

uint32_t CPlayerSkills::getTotal() const
{
    // Twelve skills at the limit make 16200, but setAllToValue can store up to 65535 in each, so
    // the sum needs more than 16 bits.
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

// The batting sum is part of the total, so the subtraction cannot go below 0.
uint32_t CPlayerSkills::getBowlingSkillsTotal() const { return getTotal() - getBattingSkillsTotal(); }

float CPlayerSkills::getSkillPercent(int32_t skill) const
{
    return float(skills[skill]) * kPercentFactor;
}

namespace {

// The six percents of one group, highest first (p[0] is the best).
void playerSkillsSortedPercents(const CPlayerSkills& skills, int32_t first, float p[CPlayerSkills::kBattingCount])
{
    for (int32_t i = 0; i < CPlayerSkills::kBattingCount; ++i)
        p[i] = skills.getSkillPercent(first + i);
    // Sorting the copies leaves the record in PlayerSkill order. Afterwards p[k] >= x means that
    // at least k + 1 skills of the group reach x, which is how the grade tests read.
    std::sort(p, p + CPlayerSkills::kBattingCount, [](float a, float b) { return a > b; });
}

// Tests the highest grade first, so the first match is the best one. p[5] is the weakest skill, so
// grade 4 needs all six at 0.75. Percents of 0.8, 0.78, 0.7, 0.5, 0.3 and 0.1 fail grade 3 on the
// weakest skill and get 2 from p[1] and p[3].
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
        // An all-rounder must reach each bar in both groups; a strong group does not make up for a
        // weak one. Index 2 asks for three skills at the level, index 0 for just one.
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

// The role decided from skills is never RoleWicketKeeper, so a keeper chosen as such is graded
// here by whatever role the totals give.
int32_t CPlayerSkills::determineRank() const { return determineRankForRole(determineRoleFromSkills(*this)); }

PlayerRole determineRoleFromSkills(const CPlayerSkills& skills)
{
    // In whole numbers: a single-precision 70 per cent of the total rounds
    // up to a whole number at some totals (1000 x 0.7f is 700.0f), which
    // would turn exactly 70 per cent away.
    const uint64_t bat = skills.getBattingSkillsTotal();
    const uint64_t bowl = skills.getBowlingSkillsTotal();
    const uint64_t total = bat + bowl;
    // This is bat / total >= 0.7 without division: 700 of 1000 compares 7000 with 7000 and passes.
    // Without the test for 0, a record with no skills would compare 0 with 0 and become a batsman.
    if (total > 0 && 10 * bat >= 7 * total)
        return RoleBatsman;
    if (total > 0 && 10 * bowl >= 7 * total)
        return RoleBowler;
    return RoleAllRounder;
}

void CPlayerSkills::scaleBy(float factor)
{
    // Collects the points cut off at the limit: a skill of 1000 scaled by 1.5 becomes 1500, stays
    // at 1350 and adds 150 here.
    uint32_t excess = 0;
    for (uint16_t& skill : skills) {
        const uint16_t v = wholeToSkill16(float(skill) * factor);
        if (v > SINGLE_SKILL_MAX_VALUE) {
            excess += v - SINGLE_SKILL_MAX_VALUE;
            skill = SINGLE_SKILL_MAX_VALUE;
        } else {
            skill = v;
        }
    }
    // Each round gives at most one point to each skill with room. With an excess of 3 and two such
    // skills, the first round places 2 and the second gives the last point to the lower skill.
    while (excess != 0) {
        uint32_t given = 0;
        for (uint16_t& skill : skills) {
            // Ends a round part way once the whole excess is handed out, so no extra point is
            // created.
            if (given == excess)
                break;
            if (skill < SINGLE_SKILL_MAX_VALUE) {
                ++skill;
                ++given;
            }
        }
        // Every skill is at the limit, so the remaining points are dropped; without this exit the
        // loop would not end.
        if (given == 0)
            break;
        excess -= given;
    }
}

namespace {

// Adds points to the six skills from first: an even split, a random walk
// between neighbouring slots, a shuffle, then up to six passes that place
// each slot and hand what overflows 1350 to the next slot. Answers the
// points that found no room.
int32_t distributeSkillPoints(uint16_t* skills, int32_t points, Random& random)
{
    constexpr int32_t kSlots = CPlayerSkills::kBattingCount;
    int32_t slot[kSlots];
    // The remainder goes to the first slots one point each, so that no point is lost: 20 points
    // split into 4, 4, 3, 3, 3, 3.
    for (int32_t i = 0; i < kSlots; ++i)
        slot[i] = points / kSlots + (i < points % kSlots ? 1 : 0);
    // Each step splits the sum of two neighbours afresh. The right one is then the left one of the
    // next pair, so points can travel to the last slot while the total stays the same.
    for (int32_t i = 1; i < kSlots; ++i) {
        const int32_t pair = slot[i - 1] + slot[i];
        // A pair without points is skipped, so no draw is made from an empty range.
        if (pair > 0) {
            slot[i - 1] = random.nextIntBelow(pair);
            slot[i] = pair - slot[i - 1];
        }
    }
    paRand15& shuffle = processRand15();
    // Swaps from the last slot down, deciding which skill gets which amount; the walk alone treats
    // the slots unequally by position.
    for (int32_t i = kSlots - 1; i > 0; --i)
        std::swap(slot[i], slot[shuffle.next() % (i + 1)]);
    // A further pass is needed because overflow from the last slot goes to slot 0, already handled
    // in this pass. When the group is full, the amount circles until the passes run out.
    for (int32_t pass = 0; pass < kSlots; ++pass) {
        int32_t left = 0;
        for (int32_t amount : slot)
            left += amount;
        if (left <= 0)
            break;
        for (int32_t j = 0; j < kSlots; ++j) {
            const int32_t amount = slot[j];
            // A skill already stored above 1350 gives negative room, so its surplus moves on with
            // the amount: at 1400 with 20 to place, the skill drops to 1350 and 70 goes to the
            // next slot.
            const int32_t room = CPlayerSkills::SINGLE_SKILL_MAX_VALUE - skills[j];
            // Emptied before placing, since whatever is left in the slot would be counted and
            // placed again in the next pass.
            slot[j] = 0;
            if (amount > room) {
                skills[j] = CPlayerSkills::SINGLE_SKILL_MAX_VALUE;
                slot[(j + 1) % kSlots] += amount - room;
            } else {
                skills[j] = uint16_t(skills[j] + amount);
            }
        }
    }
    int32_t left = 0;
    for (int32_t amount : slot)
        left += amount;
    return left;
}

} // namespace

int32_t CPlayerSkills::randomise(Random& random, int32_t points, float bowlingShare)
{
    if (points <= 0)
        return 0;
    // A share outside 0..1 would hand out negative points.
    const float share = bowlingShare > 1.0f ? 1.0f : (bowlingShare > 0.0f ? bowlingShare : 0.0f);
    // Truncation leaves the odd point to batting: 101 points at a share of 0.5 give 50 to bowling
    // and 51 to batting.
    int32_t bowlingPoints = int32_t(float(points) * share);
    // Large counts can round up as a float: 16777219 becomes 16777220, which would make the
    // batting points negative.
    if (bowlingPoints > points)
        bowlingPoints = points;
    // Batting goes first so that its overflow is known before bowling is filled. With a share of
    // 0, 100 points and room for 30 in batting, 70 go to bowling. Bowling overflow is not offered
    // back to batting but answered to the caller.
    const int32_t left = distributeSkillPoints(skills, points - bowlingPoints, random);
    return distributeSkillPoints(skills + kBattingCount, bowlingPoints + left, random);
}

const char* CPlayerSkills::getSkillName(int32_t skill, int32_t bowlerType, bool bowlRightHanded)
{
    // The narrowing keeps the low 8 bits, so a bowler type of -1 arrives as 255 and counts as
    // finger spin.
    return skillLabel(skill, uint8_t(bowlerType), bowlRightHanded);
}

void CPlayerSkills::addKeyedLayout(paKeyedBlob* blob)
{
    // Layout, writing and reading use the same table, which keeps their keys, widths and byte
    // order in step.
    addSchemaFields(*blob, kSkillFields);
}

void CPlayerSkills::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kSkillFields);
}

bool CPlayerSkills::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    const bool sound = readSchemaFields(blob, buffer, base, this, kSkillFields);
    // A stored 16-bit field can hold up to 65535, so each value goes back through the setter for
    // its cap, whatever the read answered.
    for (int32_t i = 0; i < kCount; ++i)
        setSkillValue(i, skills[i]);
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPlayerSkillsClassInfo;
paLuaClassInfo g_PlayerSkillClassInfo;
paLuaClassInfo g_PlayerRoleClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerSkills, g_CPlayerSkillsRegistration);
PA_LUA_REGISTRATION(luaRegisterPlayerRole, g_PlayerRoleRegistration);

namespace {

// Skills and roles cross as their enums; the members take plain indices.
float luaGetSkillPercent(const CPlayerSkills& skills, PlayerSkill skill) { return skills.getSkillPercent(skill); }
void luaSetSkillPercent(CPlayerSkills& skills, PlayerSkill skill, float percent)
{
    skills.setSkillPercent(skill, percent);
}
int32_t luaGetSkillValue(const CPlayerSkills& skills, PlayerSkill skill) { return skills.getSkillValue(skill); }
int32_t luaRankForRole(const CPlayerSkills& skills, PlayerRole role) { return skills.determineRankForRole(role); }
// Script integers stored into a skill are taken as 16-bit numbers.
void luaSetSkillValue(CPlayerSkills& skills, PlayerSkill skill, int32_t value)
{
    // Only the low 16 bits count, and the cap follows: -1 becomes 65535 and is stored as 1350,
    // while 65546 is stored as 10.
    skills.setSkillValue(skill, uint16_t(value));
}
void luaSetAllToValue(CPlayerSkills& skills, int32_t value) { skills.setAllToValue(uint16_t(value)); }
void luaAdjustSkillBy(CPlayerSkills& skills, PlayerSkill skill, int32_t delta)
{
    // The delta is narrowed before it is added, so scripts must keep it within -32768 to 32767;
    // 40000 would act as -25536.
    skills.adjustSkillBy(skill, int16_t(delta));
}
// Scripts get no count of unplaced points.
void luaRandomise(CPlayerSkills& skills, Random& random, int32_t points, float bowlingShare)
{
    skills.randomise(random, points, bowlingShare);
}
// The skill crosses as its enum; the bowler type as the number the identity holds.
const char* luaGetSkillName(PlayerSkill skill, int32_t bowlerType, bool bowlRightHanded)
{
    return CPlayerSkills::getSkillName(skill, bowlerType, bowlRightHanded);
}
// A new owned copy, where "set" copies into an existing one.
paLuaOwned<CPlayerSkills> playerSkillsClone(const CPlayerSkills& skills) { return {skills}; }
// A fresh array of the twelve percents: a script may keep it.
paLuaPushed luaSkillsTable(const CPlayerSkills& skills, lua_State* L)
{
    lua_createtable(L, CPlayerSkills::kCount, 0);
    for (int32_t i = 0; i < CPlayerSkills::kCount; ++i) {
        lua_pushnumber(L, skills.getSkillPercent(i));
        // Lua arrays start at 1, so skill 0 goes to index 1. The call pops the number, which
        // leaves the table on top for the next round and, at the end, as the single result.
        lua_rawseti(L, -2, i + 1);
    }
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCPlayerSkills(paLuaTableScope& scope)
{
    // ORDER: PlayerSkill.
    static const char* const kNames[kPlayerSkillCount] = {
        "FrontFoot",     "BackFoot",      "StraightBat",   "FlatBat",       "OnSide",        "OffSide",
        "BowlingSkillA", "BowlingSkillB", "BowlingSkillC", "BowlingSkillD", "BowlingSkillE", "BowlingSkillF"};
    // Random and PlayerRole are registered ahead of the class because its methods take them as
    // arguments.
    luaRunClassRegistration(scope, g_RandomRegistration);
    luaRunClassRegistration(scope, g_PlayerRoleRegistration);
    luaAddEnum(scope.state(), &g_PlayerSkillClassInfo, "PlayerSkill", kNames, kPlayerSkillCount);
    luaBeginClass<CPlayerSkills>(scope, "CPlayerSkills")
        .ownedConstructor<>()
        .assignment("set")
        .method("setAllToValue", luaSetAllToValue)
        .method("setAllToPercent", &CPlayerSkills::setAllToPercent)
        .method("clone", playerSkillsClone)
        .method("randomise", luaRandomise)
        .method("getSkillPercent", luaGetSkillPercent)
        .method("setSkillPercent", luaSetSkillPercent)
        .method("adjustSkillBy", luaAdjustSkillBy)
        .method("getSkillValue", luaGetSkillValue)
        .method("setSkillValue", luaSetSkillValue)
        .method("getTotal", &CPlayerSkills::getTotal)
        .method("determineRank", &CPlayerSkills::determineRank)
        .method("determineRankForRole", luaRankForRole)
        .function("getSkillName", luaGetSkillName)
        .method("getBattingSkillsTotal", &CPlayerSkills::getBattingSkillsTotal)
        .method("getBowlingSkillsTotal", &CPlayerSkills::getBowlingSkillsTotal)
        .method("getBattingSkillsPercent", &CPlayerSkills::getBattingSkillsPercent)
        .method("getBowlingSkillsPercent", &CPlayerSkills::getBowlingSkillsPercent)
        .method("getStrongestBattingSkill", &CPlayerSkills::getStrongestBattingSkill)
        .method("getStrongestBowlingSkill", &CPlayerSkills::getStrongestBowlingSkill)
        .method("getWeakestBattingSkill", &CPlayerSkills::getWeakestBattingSkill)
        .method("getWeakestBowlingSkill", &CPlayerSkills::getWeakestBowlingSkill)
        .property("skillsTable", luaSkillsTable)
        .number("SINGLE_SKILL_MAX_VALUE", CPlayerSkills::SINGLE_SKILL_MAX_VALUE);
}

void luaRegisterPlayerRole(paLuaTableScope& scope)
{
    // ORDER: PlayerRole.
    static const char* const kNames[] = {"RoleBatsman", "RoleBowler", "RoleWicketKeeper", "RoleAllRounder"};
    // The 4 is the length of kNames and is not checked against the enum, so a new role needs both
    // changed together.
    luaAddEnum(scope.state(), &g_PlayerRoleClassInfo, "PlayerRole", kNames, 4);
}
