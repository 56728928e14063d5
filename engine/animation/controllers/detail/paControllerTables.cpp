/*
 * Turns the tables scripts hand over into checked numbers, vectors and strings, and ties a
 * controller's Lua value to the provider its clips come from. The required reads send an absent
 * field through the table's own error path, while the optional ones return false and leave the
 * output alone. luaPushWithProvider has to run before luaKeptProvider, since the second looks up
 * what the first stored with the controller. The readers put the Lua stack back as they found it;
 * luaRawCopy and luaPushWithProvider leave one new value on top.
 */
#include "engine/animation/controllers/detail/paControllerTables.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyAnimationController.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaMarshal.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdio>
#include <lua.hpp>

namespace paControllerTables {

// A negative handle, such as the -1 of an empty grid cell, is not looked up and gives a zero
// drive.
vec3 clipDrive(const CAnimationProvider& provider, int32_t handle)
{
    const CAnimation* clip = handle >= 0 ? provider.getAnimationByHandle(handle) : nullptr;
    return clip ? clip->getReferenceVelocity() : vec3{0.0f, 0.0f, 0.0f};
}

// The angle arrives in 64 bits so the range is tested before narrowing: 4294967386 is refused
// here, while cut to 32 bits it would pass as 90.
int32_t checkedDegrees(lua_State* L, int64_t degrees, const char* clipName, const char* field)
{
    // Outside one half turn either way the bucket would lie outside its row.
    if (degrees < -180 || degrees > 180) {
        // Formatted here because the formatter behind luaL_error in standard Lua has no %lld. A
        // plain array needs no destructor, which the error would skip, and a long clip name is cut
        // to fit.
        char message[320];
        std::snprintf(message, sizeof message, "%s: %s %lld outside -180 to 180", clipName, field,
                      static_cast<long long>(degrees));
        luaL_error(L, "%s", message);
    }
    return int32_t(degrees);
}

int32_t checkedBucket(lua_State* L, int64_t degrees, const char* clipName, const char* field)
{
    return paControllerLayers::angleBucket(checkedDegrees(L, degrees, clipName, field));
}

namespace {

// Command tables come from scripts: a number that is not finite would
// spread through the layers and the root motion, so it is the script's error.
bool isFinite(double v) { return v - v == 0.0; }
void checkFinite(const paLuaTable& table, const char* field, double v)
{
    // Subtracting an infinity or a NaN from itself gives NaN, which equals nothing, so both fail
    // the test.
    if (!isFinite(v))
        luaL_error(table.state(), "\"%s\" is not a finite number", field);
}
void checkFinite(const paLuaTable& table, const char* field, const vec2& v)
{
    if (!isFinite(v.x) || !isFinite(v.y))
        luaL_error(table.state(), "\"%s\" is not a finite vector", field);
}

} // namespace

void requireField(const paLuaTable& table, const char* field, const char* format, const char* name)
{
    lua_State* L = table.state();
    lua_getfield(L, table.index(), field);
    const bool missing = lua_isnil(L, -1);
    // Pops the probed value, so the required read below starts from the stack the caller had.
    lua_settop(L, -2);
    if (missing) {
        double never = 0.0; // the read below raises before it is written
        table.getRequiredField(field, never, format, name);
    }
}

float requireNumber(const paLuaTable& table, const char* field, const char* format, const char* name)
{
    float out = 0.0f;
    table.getRequiredField(field, out, format, name);
    // Tests the float that is returned, so a number that became infinite on its way into a float
    // is refused as well.
    checkFinite(table, field, out);
    return out;
}

int32_t requireInteger(const paLuaTable& table, const char* field, const char* format, const char* name)
{
    // Read as a double so the range is known before the cast, which is undefined for a value that
    // does not fit. The comparisons are negated so that NaN takes the first branch and gives
    // INT32_MIN; 1e10 gives INT32_MAX and 2.9 gives 2.
    double out = 0.0;
    table.getRequiredField(field, out, format, name);
    // A number outside 32 bits saturates rather than wrapping.
    if (!(out > -2147483648.0))
        return INT32_MIN;
    if (!(out < 2147483647.0))
        return INT32_MAX;
    return int32_t(out);
}

const char* requireText(const paLuaTable& table, const char* field, const char* format, const char* name)
{
    requireField(table, field, format, name);
    lua_State* L = table.state();
    lua_getfield(L, table.index(), field);
    // The type is tested strictly because lua_tostring would turn a number into a new string on
    // the stack only. The table would not hold that string, and the pointer could dangle after the
    // pop.
    if (lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "%s: \"%s\" must be a string", name, field);
    const char* text = lua_tostring(L, -1);
    lua_settop(L, -2);
    return text;
}

vec2 requireVec2(const paLuaTable& table, const char* field, const char* format, const char* name)
{
    vec2 out{0.0f, 0.0f};
    table.getRequiredField(field, &g_vec2ClassInfo, &out, format, name);
    checkFinite(table, field, out);
    return out;
}

namespace {

// Pushes the field; false (and popped) when it is nil.
bool pushPresent(const paLuaTable& table, const char* field)
{
    // On true the value stays on top of the stack and the caller must pop it. A field holding
    // false counts as present.
    lua_getfield(table.state(), table.index(), field);
    if (!lua_isnil(table.state(), -1))
        return true;
    lua_settop(table.state(), -2);
    return false;
}

} // namespace

bool optionalNumber(const paLuaTable& table, const char* field, float& out)
{
    if (!pushPresent(table, field))
        return false;
    // luaL_checknumber also takes a string that reads as a number, so "1.5" is accepted as 1.5.
    const double number = luaL_checknumber(table.state(), -1);
    lua_settop(table.state(), -2);
    checkFinite(table, field, number);
    out = float(number);
    return true;
}

bool optionalInteger(const paLuaTable& table, const char* field, int64_t& out)
{
    if (!pushPresent(table, field))
        return false;
    const double number = luaL_checknumber(table.state(), -1);
    checkFinite(table, field, number);
    // Clamps to 9.0e15 either way, which fits 64 bits and lies below 2^53, up to where a double
    // holds each whole number exactly. So 1e20 becomes 9000000000000000, and -2.7 becomes -2.
    out = !(number > -9.0e15) ? int64_t(-9.0e15) : !(number < 9.0e15) ? int64_t(9.0e15) : int64_t(number);
    lua_settop(table.state(), -2);
    return true;
}

bool optionalVec2(const paLuaTable& table, const char* field, vec2& out)
{
    if (!pushPresent(table, field))
        return false;
    g_vec2ClassInfo.check(table.state(), &g_vec2ClassInfo, lua_gettop(table.state()), &out);
    lua_settop(table.state(), -2);
    checkFinite(table, field, out);
    return true;
}

} // namespace paControllerTables

namespace paControllerTables {

namespace {
// The writer and the reader of the kept provider must use this same slot.
constexpr int kKeptProviderSlot = 1;
}

int luaPushWithProvider(lua_State* L, CBodyAnimationController* controller, int provider)
{
    // A relative index is made absolute before the push moves the top. With 4 values on the stack,
    // -1 becomes 4; left as -1 it would name the controller just pushed.
    provider = provider < 0 ? lua_gettop(L) + provider + 1 : provider;
    luaPushObjectHandle(L, controller);
    luaKeepWith(L, lua_gettop(L), kKeptProviderSlot, provider);
    return 1;
}

namespace {

// Pushes the copy of the table at `source`, whose tables are copied to
// `depth` more levels; `seen` maps each table copied to its copy (cycles).
void pushRawCopy(lua_State* L, int source, int seen, int depth)
{
    // A table met before yields its first copy, even one still being filled, so a table that
    // contains itself ends up as a copy that contains itself.
    lua_pushvalue(L, source);
    lua_rawget(L, seen);
    if (!lua_isnil(L, -1))
        return;
    lua_settop(L, -2);
    lua_newtable(L);
    const int copy = lua_gettop(L);
    lua_pushvalue(L, source);
    lua_pushvalue(L, copy);
    // Recorded before the pairs are walked, or a cycle would not find this copy and would copy
    // again until the depth ran out.
    lua_rawset(L, seen);
    lua_pushnil(L);
    // Any order will do: the copy holds the same pairs, and the controllers
    // read it by key and index only, never by walking it.
    while (lua_next(L, source) != 0) {
        if (lua_type(L, -1) == LUA_TTABLE && depth > 0) {
            const int value = lua_gettop(L);
            pushRawCopy(L, value, seen, depth - 1);
            lua_replace(L, value);
        }
        // lua_next needs the key again for its next step, so the key is doubled: key, value
        // becomes key, key, value, and lua_rawset takes the upper two.
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, copy);
    }
}

} // namespace

paLuaTable luaRawCopy(lua_State* L, const paLuaTable& table)
{
    lua_newtable(L);
    const int seen = lua_gettop(L);
    // Depth 4 copies the table and four levels of tables inside it; a table nested deeper is
    // stored as the script's own.
    pushRawCopy(L, table.index(), seen, 4);
    lua_remove(L, seen);
    return paLuaTable(L, lua_gettop(L));
}

void luaCheckController(lua_State* L, const CBodyAnimationController& c)
{
    luaCheckStillLive(L, &g_CBodyAnimationControllerClassInfo, 1, &c);
}

CAnimationProvider& luaKeptProvider(lua_State* L)
{
    luaPushKept(L, 1, kKeptProviderSlot);
    auto* provider = static_cast<CAnimationProvider*>(
        luaCheckClassArgument(L, &g_CAnimationProviderClassInfo, lua_gettop(L)));
    // The pop does not free the provider for collection: the controller's value at index 1 still
    // keeps it.
    lua_settop(L, -2);
    return *provider;
}

} // namespace paControllerTables
