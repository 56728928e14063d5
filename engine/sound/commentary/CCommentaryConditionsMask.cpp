/*
 * Gathers the conditions that hold now into a 64-bit mask and scores a line by how many conditions
 * the two masks share. Setting conditions only adds bits, so a fresh set of conditions needs a new
 * mask.
 */
#include "engine/sound/commentary/CCommentaryConditionsMask.h"

#include "engine/luabind/paLuaBind.h"

void CCommentaryConditionsMask::setCondition(double number)
{
    // The negated test also turns away NaN, which fails both comparisons, before the conversion to
    // int32_t.
    if (!(number >= 1.0 && number <= 64.0))
        return;
    const int32_t bit = int32_t(number) - 1;
    // Turns away fractions: 2.5 gives bit 1, and 1 + 1 is not 2.5.
    if (double(bit + 1) != number)
        return;
    if (bit < 32)
        low |= 1u << bit;
    else
        high |= 1u << (bit - 32);
}

uint32_t CCommentaryConditionsMask::weight(uint64_t present, uint64_t lineMask)
{
    uint64_t shared = present & lineMask;
    uint32_t value = 1;
    uint32_t step = 0;
    // Each shared condition after the first multiplies by four.
    while (shared != 0 && value < kMaxWeight) {
        // Three shared conditions give 1, 4, then 16; the ninth gives 1 << 16, which is kMaxWeight
        // and ends the loop.
        value = 1u << step;
        step += 2;
        // Clears the lowest set bit, so each pass uses up one shared condition.
        shared &= shared - 1;
    }
    return value;
}

// ---------------------------------------------------------------- Lua class "CCommentaryConditionsMask"

paLuaClassInfo g_CCommentaryConditionsMaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCommentaryConditionsMask, g_CCommentaryConditionsMaskRegistration);

namespace {

double commentaryMaskWeightLine(const CCommentaryConditionsMask& present, CCommentaryConditionsMask line)
{
    return double(CCommentaryConditionsMask::weight(present.bits(), line.bits()));
}

} // namespace

void luaRegisterCCommentaryConditionsMask(paLuaTableScope& scope)
{
    luaBeginValueClass<CCommentaryConditionsMask>(scope, "CCommentaryConditionsMask")
        .method("setCondition", &CCommentaryConditionsMask::setCondition)
        .method("weightLine", &commentaryMaskWeightLine);
}
