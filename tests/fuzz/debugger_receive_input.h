#pragma once
// One input of the debugger receive fuzz target, shared with the test that
// replays its corpus: one control byte, then the bytes a peer sends. The
// control byte's low 6 bits + 1 give the size of the pieces the bytes arrive
// in (as separate reads would); bit 6 starts the connection stopped.
// Answers false when the host broke an invariant (the ring refusing room to
// a message that can still complete, or a changed Lua stack).
#include "engine/luabind/debugger/LuaDebugger.h"
#include "engine/luabind/debugger/LuaDebuggerComms.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

inline bool feedDebuggerInput(LuaDebuggerComms* comms, const uint8_t* data, size_t size)
{
    if (size < 1)
        return true;
    LuaDebugger* debugger = comms->getDebugger();
    const int32_t piece = (data[0] & 63) + 1;
    debugger->setMode((data[0] & 64) ? LuaDebugger::ExecutionMode_Break : LuaDebugger::ExecutionMode_Go);
    if (!comms->onConnect())
        return false;
    ++data;
    --size;
    bool ok = true;
    while (size > 0 && debugger->isConnected() && !debugger->isShutdown()) {
        const int32_t count = size < size_t(piece) ? int32_t(size) : piece;
        const int32_t taken = comms->receive(data, count);
        if (taken <= 0 && !debugger->isShutdown()) {
            ok = false;
            break;
        }
        data += taken;
        size -= size_t(taken);
    }
    debugger->detach();
    return ok && lua_gettop(comms->getState()) == 0;
}
