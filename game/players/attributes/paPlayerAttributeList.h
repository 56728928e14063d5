#pragma once
// The thirteen player attributes in their one order, which every
// per-attribute record follows (stored bytes, normalised floats, modifier
// records, confidence pairs). ORDER: attribute order.
#include <cstdint>

#define TV_PLAYER_ATTRIBUTES(X) \
    X(height, 0)                \
    X(weight, 1)                \
    X(acceleration, 2)          \
    X(aerobicFitness, 3)        \
    X(agility, 4)               \
    X(anaerobicFitness, 5)      \
    X(anticipation, 6)          \
    X(armSpeed, 7)              \
    X(catching, 8)              \
    X(consistency, 9)           \
    X(runSpeed, 10)             \
    X(strength, 11)             \
    X(throwAccuracy, 12)

enum EPlayerAttribute : int32_t {
#define TV_ATTRIBUTE_ENUMERATOR(name, index) kAttribute_##name = index,
    TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_ENUMERATOR)
#undef TV_ATTRIBUTE_ENUMERATOR
    kAttributeCount = 13,
};

// The eleven ratings from acceleration to throwAccuracy count towards a
// player's budget of rating points; height and weight do not.
constexpr int32_t kFirstBudgetAttribute = kAttribute_acceleration;
constexpr int32_t kBudgetAttributeCount = 11;
