#include "engine/luabind/paLuaValueTypes.h"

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
int64_t checkLargeInt(lua_State* L, int index)
{
    int64_t value;
    luaCheckValue8(L, &g_LargeIntClassInfo, index, &value);
    return value;
}

int pushLargeInt(lua_State* L, int64_t value) { return luaPushValue8(L, &g_LargeIntClassInfo, &value); }

// Truncation toward zero; values outside the 64-bit range give the
// processor's "integer indefinite" (the lowest value), as a hardware
// conversion would.
int64_t truncateToInt64(double n)
{
    if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0))
        return INT64_MIN;
    return int64_t(n);
}

// An operand of the arithmetic metamethods: a number (truncated) or a LargeInt.
int64_t operand(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TNUMBER)
        return truncateToInt64(lua_tonumber(L, index));
    return checkLargeInt(L, index);
}

int largeIntFromNumber(lua_State* L)
{
    const float single = float(luaL_checknumber(L, 1));
    return pushLargeInt(L, truncateToInt64(double(single)));
}

int largeIntFromLowHigh(lua_State* L)
{
    const uint64_t low = uint32_t(checkLargeInt(L, 1));
    const uint64_t high = uint32_t(checkLargeInt(L, 2));
    return pushLargeInt(L, int64_t(low | (high << 32)));
}

int largeIntFromLowMidHigh(lua_State* L)
{
    const uint64_t low = uint32_t(checkLargeInt(L, 1));
    const uint64_t mid = uint16_t(checkLargeInt(L, 2));
    const uint64_t high = uint16_t(checkLargeInt(L, 3));
    return pushLargeInt(L, int64_t(low | (mid << 32) | (high << 48)));
}

int largeIntToNumber(lua_State* L)
{
    lua_pushnumber(L, double(checkLargeInt(L, 1)));
    return 1;
}

int largeIntAdd(lua_State* L)
{
    const uint64_t a = uint64_t(operand(L, 1));
    const uint64_t b = uint64_t(operand(L, 2));
    return pushLargeInt(L, int64_t(a + b));
}

int largeIntSub(lua_State* L)
{
    const uint64_t a = uint64_t(operand(L, 1));
    const uint64_t b = uint64_t(operand(L, 2));
    return pushLargeInt(L, int64_t(a - b));
}

int largeIntUnm(lua_State* L) { return pushLargeInt(L, int64_t(0 - uint64_t(checkLargeInt(L, 1)))); }

int largeIntEq(lua_State* L)
{
    lua_pushboolean(L, checkLargeInt(L, 1) == checkLargeInt(L, 2));
    return 1;
}

int largeIntLt(lua_State* L)
{
    lua_pushboolean(L, checkLargeInt(L, 1) < checkLargeInt(L, 2));
    return 1;
}

int largeIntLe(lua_State* L)
{
    lua_pushboolean(L, checkLargeInt(L, 1) <= checkLargeInt(L, 2));
    return 1;
}

int largeIntToString(lua_State* L)
{
    char text[32];
    snprintf(text, sizeof(text), "%" PRId64, checkLargeInt(L, 1));
    lua_pushstring(L, text);
    return 1;
}

int largeIntToWatch(lua_State* L)
{
    const int64_t value = checkLargeInt(L, 1);
    char text[48];
    if (value > 1000000 || value < -1000000)
        snprintf(text, sizeof(text), "LargeInt: 0x%" PRIX64, uint64_t(value));
    else
        snprintf(text, sizeof(text), "LargeInt: %" PRId64, value);
    lua_pushstring(L, text);
    return 1;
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

    static const struct {
        const char* name;
        lua_CFunction function;
    } kFields[] = {
        {"FromNumber", largeIntFromNumber}, {"FromLowHigh", largeIntFromLowHigh},
        {"FromLowMidHigh", largeIntFromLowMidHigh}, {"toNumber", largeIntToNumber},
        {"__add", largeIntAdd}, {"__sub", largeIntSub}, {"__unm", largeIntUnm}, {"__eq", largeIntEq},
        {"__lt", largeIntLt}, {"__le", largeIntLe}, {"__tostring", largeIntToString},
        {"__towatch", largeIntToWatch},
    };
    for (const auto& field : kFields) {
        lua_pushcfunction(L, field.function);
        luaRawSetFieldFromTop(L, -2, field.name);
    }
    lua_settop(L, -2);
}

void luaRegisterBitMasks(paLuaTableScope& scope)
{
    bindMask<CBitMask64>(scope, "CBitMask64");
    bindMask<CBitMask32>(scope, "CBitMask32");
    bindMask<CBitMask16>(scope, "CBitMask16");
    bindMask<CBitMask8>(scope, "CBitMask8");
}
