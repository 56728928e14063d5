#pragma once
// The thirteen one-byte physical attributes of a match player, height
// first. Player records hold it by value; the player simulation reads it.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// ORDER: the record's bytes and the keyed form of the player record.
#define TV_PLAYER_ATTRIBUTES(X) \
    X(height)                   \
    X(weight)                   \
    X(acceleration)             \
    X(aerobicFitness)           \
    X(agility)                  \
    X(anaerobicFitness)         \
    X(anticipation)             \
    X(armSpeed)                 \
    X(catching)                 \
    X(consistency)              \
    X(runSpeed)                 \
    X(strength)                 \
    X(throwAccuracy)

struct CPlayerAttributes {
#define TV_ATTRIBUTE_MEMBER(name) uint8_t name = 0;
    TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_MEMBER)
#undef TV_ATTRIBUTE_MEMBER
};
static_assert(sizeof(CPlayerAttributes) == 13, "a player's attributes are 13 bytes of the player record");

PA_LUA_CLASS(CPlayerAttributes, g_CPlayerAttributesClassInfo);
extern int32_t g_CPlayerAttributesRegistration;
// "CPlayerAttributes": the thirteen attributes as read-write numbers (the
// low 8 bits are kept).
void luaRegisterCPlayerAttributes(paLuaTableScope& scope);
