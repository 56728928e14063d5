#pragma once
// A clip of a sequencer as scripts hold it: the sequencer's serial and the
// clip's position, never an address, so a clip whose sequencer has been
// unloaded is a Lua error instead of a read of freed memory.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CSequencer;
class CSequencerOutput;
struct paSequencerClip;
struct lua_State;

struct CSequencerClip {
    uint32_t sequencer = 0; // CSequencer::getSerial
    int32_t index = 0;      // 0-based in the clip table

    // The clip while its sequencer is loaded, else the Lua error naming
    // CSequencerClip; *owner is its sequencer.
    const paSequencerClip& check(lua_State* L, const CSequencer** owner) const;
};

PA_LUA_VALUE_CLASS(CSequencerClip, g_CSequencerClipClassInfo);
extern int32_t g_CSequencerClipRegistration;
void luaRegisterCSequencerClip(paLuaTableScope& scope);
