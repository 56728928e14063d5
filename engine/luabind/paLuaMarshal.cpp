/*
 * Moves values across the bridge: readers take a stack slot and write through an out reference,
 * while push functions leave one value on the stack and return 1, so a binding can return that
 * count directly. The optional readers share one template and leave the actual reading to the
 * plain readers or the Lua library. A failed luaL_check call jumps out without returning, so such
 * checks come before a string handle is made. Some of the state helpers also switch
 * currentLuaState, which other bridge code reads.
 */
#include "engine/luabind/paLuaMarshal.h"

#include <lua.hpp>

#include <atomic>
#include <cstring>

void luaToIntArg(lua_State* L, int index, int32_t& out) { out = int32_t(luaL_checkinteger(L, index)); }

void luaToIndex(lua_State* L, int index, int32_t& out)
{
    // A position beyond 32 bits saturates: it is out of every range as it
    // was given, and must not wrap onto a valid index.
    const lua_Integer position = luaL_checkinteger(L, index);
    // Position 1 gives 0 and position 0 gives -1, which callers see as out of range. 5000000000
    // gives INT32_MAX - 1, the same as INT32_MAX itself; the low bound is tested first so that the
    // subtraction cannot overflow.
    out = position <= INT32_MIN ? INT32_MIN : (position > INT32_MAX ? INT32_MAX - 1 : int32_t(position - 1));
}

int luaPushIndex(lua_State* L, const int32_t* value)
{
    // Widened before the addition, so that the largest native index is not incremented in 32 bits.
    // Native -1 becomes 0.
    lua_pushinteger(L, lua_Integer(*value) + 1);
    return 1;
}

void luaToId(lua_State* L, int index, uint8_t& out)
{
    if (lua_isnoneornil(L, index)) {
        out = kLuaNoId;
        return;
    }
    const lua_Integer value = luaL_checkinteger(L, index);
    // Only negatives are mapped to "no id"; larger numbers wrap, so 300 is stored as 44 (300 -
    // 256), and 128 itself reads as no id.
    out = value < 0 ? kLuaNoId : uint8_t(value);
}

int luaPushId(lua_State* L, const uint8_t* value)
{
    if (*value == kLuaNoId)
        lua_pushnil(L);
    else
        lua_pushinteger(L, *value);
    return 1;
}

// ---- Default values --------------------------------------------------------------

void zeroInit8BytesAndSetLuaState(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    currentLuaState = L;
    memset(storage, 0, 8);
}

void zeroInit8Bytes(lua_State*, void* value) { memset(value, 0, 8); }
// Four 0xFF bytes read as -1 in a signed 32-bit integer.
void minusOneInit4Bytes(lua_State*, void* value) { memset(value, 0xFF, 4); }

void initLuaStateHolder(lua_State** holder, lua_State* L)
{
    *holder = L;
    currentLuaState = L;
}

lua_State* getLuaStateFromHolder(lua_State* const* holder)
{
    // Reading the holder also makes its state current, so code that next relies on currentLuaState
    // works on the state this holder was filled with.
    currentLuaState = *holder;
    return *holder;
}

// ---- Optionals --------------------------------------------------------------------

namespace {

// None or nil: absent, with the default value; anything else is read into the value.
template <class T, class Read>
void toOptional(lua_State* L, int index, paLuaOptional<T>& out, Read read)
{
    // Reset first, so a value left from an earlier use does not survive an absent argument. The
    // present flag is set last: if the read raises a Lua error, the optional still says absent.
    out = {};
    if (lua_isnoneornil(L, index))
        return;
    read(out.value);
    out.present = true;
}

} // namespace

void luaToOptionalInt(lua_State* L, int index, paLuaOptional<int32_t>& out)
{
    toOptional(L, index, out, [&](int32_t& value) { luaToIntArg(L, index, value); });
}

void luaToOptionalNumber(lua_State* L, int index, paLuaOptional<float>& out)
{
    toOptional(L, index, out, [&](float& value) { value = float(luaL_checknumber(L, index)); });
}

void luaToOptionalIndex(lua_State* L, int index, paLuaOptional<int32_t>& out)
{
    toOptional(L, index, out, [&](int32_t& value) { luaToIndex(L, index, value); });
}

void luaToOptionalFunction(lua_State* L, int index, paLuaOptional<paLuaFunction>& out)
{
    toOptional(L, index, out, [&](paLuaFunction& value) { value = paLuaFunction(L, index); });
}

void luaToOptionalString(lua_State* L, int index, paLuaOptional<const char*>& out)
{
    // The text belongs to Lua and lasts only while its string stays reachable there. For a table
    // or a boolean the optional is present yet its text is null, so callers must test both.
    toOptional(L, index, out, [&](const char*& value) { value = lua_tostring(L, index); });
}

void luaToOptionalInternedString(lua_State* L, int index, paLuaOptional<paString>& out)
{
    toOptional(L, index, out, [&](paString& value) { luaToString(L, index, value); });
}

int luaPushOptionalString(lua_State* L, const paLuaOptional<paString>& value)
{
    // Lua cannot tell the two empty cases apart: a present but null handle is pushed as nil, just
    // like an absent one.
    if (value.present)
        return luaPushStringOrNil(L, value.value);
    lua_pushnil(L);
    return 1;
}

int luaPushOptionalNumber(lua_State* L, const paLuaOptional<float>& value)
{
    if (value.present)
        lua_pushnumber(L, value.value);
    else
        lua_pushnil(L);
    return 1;
}

int luaPushOptionalIndex(lua_State* L, const paLuaOptional<int32_t>& value)
{
    if (value.present)
        return luaPushIndex(L, &value.value);
    lua_pushnil(L);
    return 1;
}

// ---- Strings ----------------------------------------------------------------------

void luaToString(lua_State* L, int index, paString& out)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    out = paString::fromChars(text, int32_t(length));
}

void luaCallMethodWithTwoStrings(lua_State* L, void* object, paLuaTwoStringMethod method)
{
    // A Lua error skips destructors: raise any argument error before a
    // string holds a reference.
    size_t firstLength = 0;
    size_t secondLength = 0;
    const char* firstText = luaL_checklstring(L, 2, &firstLength);
    const char* secondText = luaL_checklstring(L, 3, &secondLength);
    paString first = paString::fromChars(firstText, int32_t(firstLength));
    paString second = paString::fromChars(secondText, int32_t(secondLength));
    method(object, first, second);
    first.release();
    second.release();
}

void luaToPermanentString(lua_State* L, int index, paString& out)
{
    if (lua_isnoneornil(L, index)) {
        out.release();
        return;
    }
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    paString interned = paString::fromChars(text, int32_t(length));
    // The local handle stays in scope until markPermanent has been given the record.
    out = paString::markPermanent(interned.record());
}

int luaPushString(lua_State* L, const paString& value)
{
    lua_pushlstring(L, value.c_str(), size_t(value.length()));
    return 1;
}

int luaPushStringOrNil(lua_State* L, const paString& value)
{
    if (value.isNull())
        lua_pushnil(L);
    else
        lua_pushlstring(L, value.c_str(), size_t(value.length()));
    return 1;
}

namespace {
void toFixedString(lua_State* L, int index, char* out, size_t size)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    if (length > size)
        length = size;
    // With size 32, "abc" copies 3 bytes and zeroes 29; a 40-byte text copies 32 and leaves
    // nothing to zero.
    memcpy(out, text, length);
    memset(out + length, 0, size - length);
}
} // namespace

void luaToFixedString64(lua_State* L, int index, char out[64]) { toFixedString(L, index, out, 64); }

void luaCheckFixedString32(lua_State* L, int index, char out[32]) { toFixedString(L, index, out, 32); }

int luaPushFixedString(lua_State* L, const char* field, int32_t size)
{
    // The size bound is tested before the byte is read, because a completely filled field has no
    // terminator to stop at.
    int32_t length = 0;
    while (length < size && field[length] != 0)
        ++length;
    lua_pushlstring(L, field, size_t(length));
    return 1;
}

// ---- Non-finite values ----------------------------------------------------------

namespace {
// Setters may run on any thread that serves a script.
std::atomic<bool> g_nonFiniteValue{false};
} // namespace

void luaRaiseNonFiniteValueFlag() { g_nonFiniteValue.store(true, std::memory_order_relaxed); }

// Reading and clearing are one atomic step, so a raise from another thread cannot fall between
// them and be lost. Relaxed order is enough because the flag publishes no other data.
bool luaTakeNonFiniteValueFlag() { return g_nonFiniteValue.exchange(false, std::memory_order_relaxed); }
