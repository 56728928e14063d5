#pragma once
// Which side (ESide: None 0, Home 1, Away 2) each gamer plays for, in game
// state under the name "gamerSideEntity", so that every machine agrees on
// the sides: the entry of participant p and local gamer i is at p x 7 + i.
// A 64-byte fetch record, all None when new.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

class GamerId;

struct CGamerSideEntity {
    static constexpr int32_t kFetchSize = 64;
    static constexpr int32_t kParticipants = 2;
    static constexpr int32_t kLocalGamers = 7;
    static constexpr const char* kStateName = "gamerSideEntity";

    int32_t sides[kParticipants * kLocalGamers] = {};
    uint8_t reserved[kFetchSize - kParticipants * kLocalGamers * 4] = {};

    // Whether the record has an entry for the id (participant 0 or 1, local
    // gamer 0 to 6).
    static bool holds(const GamerId& id);
    // The id must be held.
    int32_t getSide(const GamerId& id) const;
    void setSide(const GamerId& id, int32_t side);
    bool isAnyGamerOnSide(int32_t side) const;
};
static_assert(sizeof(CGamerSideEntity) == CGamerSideEntity::kFetchSize &&
                  std::is_trivially_copyable_v<CGamerSideEntity>,
              "a fetch record fills its fetch size");

PA_LUA_VALUE_CLASS(CGamerSideEntity, g_CGamerSideEntityClassInfo);
extern int32_t g_CGamerSideEntityRegistration;
// "CGamerSideEntity": getSideForGamerId, setSideForGamerId (a GamerId the
// record has no entry for is an argument error), isAnyGamerOnSide, copy,
// print (nothing) and getFetchSize (64).
void luaRegisterCGamerSideEntity(paLuaTableScope& scope);
