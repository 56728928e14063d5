#include "engine/panet/transport/paSequenceNumbers.h"

#include "engine/luabind/paLuaBind.h"

namespace {

// Scripts may pass any whole number: only its low bits take part, as they
// do for the native callers' 16-bit values.
int32_t low16(lua_Integer value) { return int32_t(uint64_t(value) & 0xFFFF); }

int32_t luaMakeSequenceNumber(paLuaInteger sequence, paLuaInteger channel)
{
    return makeSequenceNumber(low16(sequence.value), low16(channel.value));
}

int32_t luaMaxSequenceNumber() { return kMaxSequenceNumber; }

bool luaCompareSequenceNumbers(paLuaInteger a, paLuaInteger b)
{
    return a.value != b.value && compareSequenceNumbers(low16(a.value), low16(b.value));
}

} // namespace

void luaRegisterSequenceNumbers(paLuaTableScope& scope)
{
    const paLuaFunctionEntry functions[] = {
        luaFunctionEntry("makeSequenceNumber", &luaMakeSequenceNumber),
        luaFunctionEntry("maxSequenceNumber", &luaMaxSequenceNumber),
        luaFunctionEntry("compareSequenceNumbers", &luaCompareSequenceNumbers),
    };
    luaAddFunctions(scope, functions);
}
