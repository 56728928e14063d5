#pragma once
// The stored form of a player's thirteen attributes, one byte each, as the
// career and team data keep them: height in centimetres, weight in
// kilograms, and eleven ratings from 0 to 99 that make up the player's
// budget of rating points.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/attributes/paPlayerAttributeList.h"

#include <cstdint>
#include <type_traits>

struct Random;

struct CPlayerAttributes {
    static constexpr int32_t MIN_HEIGHT = 160;
    static constexpr int32_t DEFAULT_HEIGHT = 179;
    static constexpr int32_t MAX_HEIGHT = 210;
    static constexpr int32_t kMaxRating = 99;

    uint8_t values[kAttributeCount] = {};

    // The eleven budget attributes become v; height and weight stay.
    void setAllThatCountTowardsBudgetToValue(uint8_t v);
    // Draws height (175 to 197) and weight (70 to 109), then spends the
    // budget one point at a time on the budget attributes below 99, adding to
    // what they hold. The draws are part of the behaviour: a seeded generator
    // makes the same player. Ends when the budget is spent or a pass found
    // every budget attribute at 99 or more.
    void randomise(Random& random, int32_t budget);

    bool operator==(const CPlayerAttributes& other) const;
};

static_assert(sizeof(CPlayerAttributes) == 13 && std::is_trivially_copyable_v<CPlayerAttributes>,
              "thirteen stored bytes");

PA_LUA_VALUE_CLASS(CPlayerAttributes, g_CPlayerAttributesClassInfo);
extern int32_t g_CPlayerAttributesRegistration;
void luaRegisterCPlayerAttributes(paLuaTableScope& scope);
