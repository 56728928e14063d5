#pragma once
// How a match names one of its players: the side (ESide) in bits 0-1 and
// the player's asset id, unsigned, from bit 2, in one 32-bit word.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// The packed word; a side above 3 spills into the asset id's bits.
constexpr int32_t makeMatchPlayerId(int32_t side, int32_t assetId)
{
    return int32_t(uint32_t(side) | (uint32_t(assetId) << 2));
}

struct CMatchPlayerId {
    uint32_t id = 0;

    CMatchPlayerId() = default;
    CMatchPlayerId(int32_t side, int32_t assetId) : id(uint32_t(makeMatchPlayerId(side, assetId))) {}
    static CMatchPlayerId fromWord(int32_t word)
    {
        CMatchPlayerId result;
        result.id = uint32_t(word);
        return result;
    }
    int32_t word() const { return int32_t(id); }

    void set(int32_t side, int32_t assetId) { id = uint32_t(makeMatchPlayerId(side, assetId)); }
    int32_t getAssetId() const { return int32_t(id >> 2); }
    int32_t getSide() const { return int32_t(id & 3u); }
    bool isPlayer(int32_t side, int32_t assetId) const { return id == uint32_t(makeMatchPlayerId(side, assetId)); }
    void setTo(const CMatchPlayerId& other) { id = other.id; }
    // "home:17": the side's name ("none", "home", "away", "" for 3), a colon
    // and the asset id.
    int32_t writeText(char* out, int32_t capacity) const;
    bool operator==(const CMatchPlayerId& other) const = default;
};

PA_LUA_VALUE_CLASS(CMatchPlayerId, g_CMatchPlayerIdClassInfo);
extern int32_t g_CMatchPlayerIdRegistration;
// "CMatchPlayerId"(side, assetId) after "ESide" and "CSide": set, getAssetId,
// getSide, isPlayer, setTo, and the text as __tostring and __towatch.
void luaRegisterCMatchPlayerId(paLuaTableScope& scope);
