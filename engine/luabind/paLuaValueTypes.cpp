#include "engine/luabind/paLuaValueTypes.h"

#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

paLuaClassInfo g_LargeIntClassInfo;
paLuaClassInfo g_CBitMask64ClassInfo;
paLuaClassInfo g_CBitMask32ClassInfo;
paLuaClassInfo g_CBitMask16ClassInfo;
paLuaClassInfo g_CBitMask8ClassInfo;

int64_t getInt64Value(const void* value)
{
    uint32_t words[2];
    memcpy(words, value, sizeof(words));
    return int64_t(uint64_t(words[0]) | (uint64_t(words[1]) << 32));
}

void copyInt64Value(void* to, const void* from) { memcpy(to, from, 8); }

bool equalInt64Value(const void* a, const void* b) { return memcmp(a, b, 8) == 0; }

namespace {
// An operand of the arithmetic metamethods: a number (truncated) or a LargeInt.
int64_t operand(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TNUMBER)
        return truncateToInt64(lua_tonumber(L, index));
    return luaCheckArgument<int64_t>(L, index);
}

using Operand = paLuaChecked<operand>;

// __add and __sub, wrapping.
template <bool Subtract>
int64_t largeIntAddOrSubtract(Operand a, Operand b)
{
    return int64_t(Subtract ? uint64_t(a.value) - uint64_t(b.value) : uint64_t(a.value) + uint64_t(b.value));
}

int64_t largeIntFromNumber(float single) { return truncateToInt64(double(single)); }

int64_t largeIntFromLowHigh(int64_t low, int64_t high)
{
    return int64_t(uint64_t(uint32_t(low)) | (uint64_t(uint32_t(high)) << 32));
}

int64_t largeIntFromLowMidHigh(int64_t low, int64_t mid, int64_t high)
{
    return int64_t(uint64_t(uint32_t(low)) | (uint64_t(uint16_t(mid)) << 32) | (uint64_t(uint16_t(high)) << 48));
}

int32_t largeIntText(char* out, int32_t capacity, const int64_t& value)
{
    return int32_t(snprintf(out, size_t(capacity), "%" PRId64, value));
}

// Hexadecimal beyond a million either way.
int32_t largeIntWatchText(char* out, int32_t capacity, const int64_t& value)
{
    if (value > 1000000 || value < -1000000)
        return int32_t(snprintf(out, size_t(capacity), "LargeInt: 0x%" PRIX64, uint64_t(value)));
    return int32_t(snprintf(out, size_t(capacity), "LargeInt: %" PRId64, value));
}

template <class Mask>
bool testBit(const Mask* mask, int32_t n)
{
    constexpr int32_t kBits = int32_t(sizeof(mask->bits) * 8);
    return ((uint64_t(mask->bits) >> (n & (kBits - 1))) & 1) != 0;
}

template <class Mask>
void bindMask(paLuaTableScope& scope, const char* name)
{
    luaBeginValueClass<Mask>(scope, name, 0, nullptr, false).method("testBit", testBit<Mask>);
}
}

void luaRegisterLargeInt(paLuaTableScope& scope)
{
    lua_State* L = scope.state();
    paLuaClassInfo* info = &g_LargeIntClassInfo;
    luaBeginClassTable(L, info, "LargeInt", nullptr, paLuaClassKind::Value);
    info->check = luaCheckValue8;
    info->push = luaPushValue8;
    info->instanceSize = returnConstant8;
    info->newStorage = newInstanceUserdataCallback;
    info->construct = zeroInit8BytesAndSetLuaState;
    info->argumentCount = 0;
    info->defaultConstruct = zeroInit8Bytes;
    info->valueSize = 8;
    luaSetCallMetamethod(L, info);

    paLuaClass<int64_t>(L, info, nullptr)
        .function("FromNumber", &largeIntFromNumber)
        .function("FromLowHigh", &largeIntFromLowHigh)
        .function("FromLowMidHigh", &largeIntFromLowMidHigh)
        .function("toNumber", +[](int64_t value) { return double(value); })
        .function("__add", &largeIntAddOrSubtract<false>)
        .function("__sub", &largeIntAddOrSubtract<true>)
        .function("__unm", +[](int64_t value) { return int64_t(0 - uint64_t(value)); })
        .comparisons()
        .toString<31>(&largeIntText)
        .toWatch<47>(&largeIntWatchText);
}

void luaRegisterBitMasks(paLuaTableScope& scope)
{
    bindMask<CBitMask64>(scope, "CBitMask64");
    bindMask<CBitMask32>(scope, "CBitMask32");
    bindMask<CBitMask16>(scope, "CBitMask16");
    bindMask<CBitMask8>(scope, "CBitMask8");
}
