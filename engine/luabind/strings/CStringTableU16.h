#pragma once
// A read-only string table in one block (usually a data blob):
//     int32 count n
//     n uint32 hashes: 32-bit FNV-1a of each string
//     n uint16 offsets, each from the block's start to a zero-terminated string
//     the strings
// The object is the block itself: a table pointer is the block's address.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CStringTableU16 {
public:
    // The table over `block` when its layout holds within `size` bytes: the
    // count, hashes and offsets fit, and every offset points past them at a
    // string that ends inside the block. Null otherwise, so that the lookups
    // below never read outside the block.
    static const CStringTableU16* fromBlock(const void* block, int32_t size);

    int32_t getCount() const;
    // The string at the 0-based index; null when the index is out of range.
    const char* get(int32_t index) const;
    // The 0-based index of the first entry whose hash and text equal the
    // name's; -1 when there is none.
    int32_t find(const char* name) const;

    CStringTableU16() = delete;
    CStringTableU16(const CStringTableU16&) = delete;
    CStringTableU16& operator=(const CStringTableU16&) = delete;

private:
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    uint32_t hashAt(int32_t index) const;
    const char* stringAt(int32_t index) const;
};

PA_LUA_CLASS(CStringTableU16, g_CStringTableU16ClassInfo);

// Binds get, find and getCount; on the registration list.
void luaRegisterCStringTableU16(paLuaTableScope& scope);
extern int32_t g_CStringTableU16Registration;
