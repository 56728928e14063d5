#pragma once
// Tag masks that scripts put on animation commands and test by name. Names
// get bit indices in order of first use from one process-wide registry of 16
// names (one per bit); a 17th distinct name is a fatal stop for native
// callers and a Lua error for scripts. Main thread only.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CAnimationBitMask {
    static constexpr int32_t kMaxNames = 16;
    static constexpr int32_t kTextCapacity = 260;

    uint16_t bits = 0;

    // Sets the name's bit, registering the name when new.
    void set(const char* name);
    // True when the name is registered and its bit is set; never registers.
    bool test(const char* name) const;
    // The names of the set bits in the registry's slot order, joined by
    // ", ", cut to fit capacity (a terminator included); the length written.
    int32_t writeNames(char* out, int32_t capacity) const;
};

// The name's bit index; a new name is registered with the next index.
int32_t allocateBitIndex(const char* name);
// As allocateBitIndex, but -1 instead of the stop when 16 names are taken.
int32_t tryAllocateBitIndex(const char* name);
// The name's index, or -1 when it was never registered.
int32_t findBitIndex(const char* name);

PA_LUA_VALUE_CLASS(CAnimationBitMask, g_CAnimationBitMaskClassInfo);
extern int32_t g_CAnimationBitMaskRegistration;
// "CAnimationBitMask".
void luaRegisterCAnimationBitMask(paLuaTableScope& scope);
