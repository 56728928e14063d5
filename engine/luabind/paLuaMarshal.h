#pragma once
// Conversions between Lua values and native values at the bridge. Lua-side
// conventions: list positions are 1-based in Lua and 0-based natively; the
// 8-bit id 128 ("no id") is nil; optional arguments read nil or absent as not
// present; strings cross as interned paString handles.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

constexpr uint8_t kLuaNoId = 128;

// A value and, after it, a one-byte present flag.
template <class T>
struct paLuaOptional {
    T value{};
    bool present = false;
};

// ---- Scalars, indices and ids ---------------------------------------------------

// The argument must be a number; the Lua library's integer conversion.
void luaToIntArg(lua_State* L, int index, int32_t& out);
// 1-based in Lua, 0-based natively.
void luaToIndex(lua_State* L, int index, int32_t& out);
int luaPushIndex(lua_State* L, const int32_t* value);
// nil, absent or negative gives 128; otherwise the integer's low 8 bits.
void luaToId(lua_State* L, int index, uint8_t& out);
// 128 pushes nil.
int luaPushId(lua_State* L, const uint8_t* value);

// ---- Default values (construct and defaultConstruct slots) ------------------------

// construct slot: write the default and record the state in currentLuaState.
void zeroInit8BytesAndSetLuaState(lua_State* L, const paLuaClassInfo* info, void* storage, int argumentCount);
// defaultConstruct slot: write the default only.
void zeroInit8Bytes(lua_State* ignored, void* value);
void minusOneInit4Bytes(lua_State* ignored, void* value);

// A one-word holder of a state; filling or reading it sets currentLuaState.
void initLuaStateHolder(lua_State** holder, lua_State* L);
lua_State* getLuaStateFromHolder(lua_State* const* holder);

// ---- Optionals --------------------------------------------------------------------

void luaToOptionalInt(lua_State* L, int index, paLuaOptional<int32_t>& out);
void luaToOptionalNumber(lua_State* L, int index, paLuaOptional<float>& out);
// Read as an index: 1-based in Lua, 0-based value.
void luaToOptionalIndex(lua_State* L, int index, paLuaOptional<int32_t>& out);
void luaToOptionalFunction(lua_State* L, int index, paLuaOptional<paLuaFunction>& out);
// No type check: a number becomes text, any other type a null text.
void luaToOptionalString(lua_State* L, int index, paLuaOptional<const char*>& out);
void luaToOptionalInternedString(lua_State* L, int index, paLuaOptional<paString>& out);

int luaPushOptionalString(lua_State* L, const paLuaOptional<paString>& value);
int luaPushOptionalNumber(lua_State* L, const paLuaOptional<float>& value);
int luaPushOptionalIndex(lua_State* L, const paLuaOptional<int32_t>& value);

// ---- Strings ----------------------------------------------------------------------

// A string or a number (standard argument error otherwise); embedded zeros kept.
void luaToString(lua_State* L, int index, paString& out);
// nil gives a null handle; otherwise the record is interned and made permanent.
void luaToPermanentString(lua_State* L, int index, paString& out);
// The handle must not be null.
int luaPushString(lua_State* L, const paString& value);
int luaPushStringOrNil(lua_State* L, const paString& value);
// Copies the bytes (at most 64) and fills the rest with zeros; no terminator.
void luaToFixedString64(lua_State* L, int index, char out[64]);
// The same for 32-byte names: a longer text is cut to 32 bytes, and one of
// exactly 32 fills the field with no terminator.
void luaCheckFixedString32(lua_State* L, int index, char out[32]);
// Pushes a fixed text field up to its first zero or its end.
int luaPushFixedString(lua_State* L, const char* field, int32_t size);

// Reads arguments 2 and 3 as interned strings (both checked before either is
// interned), calls method(object, first, second) and releases both.
using paLuaTwoStringMethod = void (*)(void* object, const paString& first, const paString& second);
void luaCallMethodWithTwoStrings(lua_State* L, void* object, paLuaTwoStringMethod method);

// ---- Non-finite values ----------------------------------------------------------

// One process-wide flag that bound setters raise when a script hands them a
// NaN or infinite number. The value is still stored as given; the flag lets
// whoever polls (the debugger host) notice that a bad number came in.
void luaRaiseNonFiniteValueFlag();
// Whether the flag was raised since the last take; clears it.
bool luaTakeNonFiniteValueFlag();
