#pragma once
// Team sides, and side pairs: for any bound record class T, a record that
// holds one T per side ("<T>Pair", made on first use by indexing the script
// table CSidePair with T's class table).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum ESide : int32_t {
    kSideNone = 0,
    kSideHome = 1,
    kSideAway = 2,
    kSideCount = 3,
};

struct CSide {
    uint8_t side = kSideNone;
};

// The header every pair starts with: its element size, padded to 16 bytes.
// Element 1 follows it, element 2 follows element 1; the record's size is
// (2 x element size + 31) rounded down to a multiple of 16.
struct alignas(16) CSidePairBase {
    uint32_t elementSize;
    uint32_t reserved[3];

    static constexpr int32_t kHeaderSize = 16;
    static uint32_t recordSize(uint32_t elementSize) { return (2 * elementSize + 31) & ~15u; }
    uint32_t recordSize() const { return recordSize(elementSize); }
    // The size the header states, in 64 bits: valid for any element size a
    // kernel may have written there.
    int64_t statedSize() const { return (2 * int64_t(elementSize) + 31) & ~int64_t(15); }
    // index is 0 or 1.
    uint8_t* element(int32_t index)
    {
        return reinterpret_cast<uint8_t*>(this) + kHeaderSize + uint32_t(index) * elementSize;
    }
    const uint8_t* element(int32_t index) const
    {
        return reinterpret_cast<const uint8_t*>(this) + kHeaderSize + uint32_t(index) * elementSize;
    }
};

PA_LUA_VALUE_CLASS(ESide, g_ESideClassInfo);
PA_LUA_VALUE_CLASS(CSide, g_CSideClassInfo);
PA_LUA_CLASS(CSidePairBase, g_CSidePairBaseClassInfo);
// Binds "ESide", "CSide", "CSidePairBase" and the table "CSidePair".
extern int32_t g_CSideRegistration;
void luaRegisterCSide(paLuaTableScope& scope);
