#include "game/players/attributes/CPlayerAttributes.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

void CPlayerAttributes::setAllThatCountTowardsBudgetToValue(uint8_t v)
{
    for (int32_t i = 0; i < kBudgetAttributeCount; ++i)
        values[kFirstBudgetAttribute + i] = v;
}

void CPlayerAttributes::randomise(Random& random, int32_t budget)
{
    values[kAttribute_height] = uint8_t(175 + random.nextIntBelow(23));
    values[kAttribute_weight] = uint8_t(70 + random.nextIntBelow(40));
    float thresholds[kBudgetAttributeCount];
    for (float& threshold : thresholds)
        threshold = float(random.nextFloat01());
    while (budget > 0) {
        bool anyBelowMaximum = false;
        for (int32_t i = 0; i < kBudgetAttributeCount; ++i) {
            uint8_t& value = values[kFirstBudgetAttribute + i];
            if (value >= kMaxRating)
                continue;
            anyBelowMaximum = true;
            const float r = float(random.nextFloat01());
            if (thresholds[i] > r) {
                ++value;
                thresholds[i] = float(random.nextFloat01());
                if (--budget == 0)
                    return;
            } else {
                thresholds[i] += 0.05f;
            }
        }
        if (!anyBelowMaximum)
            return;
    }
}

bool CPlayerAttributes::operator==(const CPlayerAttributes& other) const
{
    return memcmp(values, other.values, sizeof values) == 0;
}

// ---------------------------------------------------------------- Lua class "CPlayerAttributes"

paLuaClassInfo g_CPlayerAttributesClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAttributes, g_CPlayerAttributesRegistration);

namespace {

using ByteValue = paLuaRange<0, 255, "an attribute is stored in one byte: 0 to 255">;

template <int I>
int32_t getByte(const CPlayerAttributes& a)
{
    return a.values[I];
}
template <int I>
void setByte(CPlayerAttributes& a, ByteValue v)
{
    a.values[I] = uint8_t(v.value);
}

void setBudget(CPlayerAttributes& a, ByteValue v) { a.setAllThatCountTowardsBudgetToValue(uint8_t(v.value)); }
void randomise(CPlayerAttributes& a, Random* random, int32_t budget) { a.randomise(*random, budget); }

#define TV_ATTRIBUTE_BYTE_PROPERTY(name, index) .property(#name, &getByte<index>, &setByte<index>)

} // namespace

void luaRegisterCPlayerAttributes(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_RandomRegistration);
    luaBeginValueClass<CPlayerAttributes>(scope, "CPlayerAttributes")
        TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_BYTE_PROPERTY)
        .assignment("set")
        .method("setAllThatCountTowardsBudgetToValue", &setBudget)
        .method("randomise", &randomise)
        .equality()
        .constant("MIN_HEIGHT", CPlayerAttributes::MIN_HEIGHT)
        .constant("DEFAULT_HEIGHT", CPlayerAttributes::DEFAULT_HEIGHT)
        .constant("MAX_HEIGHT", CPlayerAttributes::MAX_HEIGHT);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_ATTRIBUTE_BYTE_PROPERTY
