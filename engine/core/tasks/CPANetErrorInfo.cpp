/*
 * Builds error values from Winsock and Steam results, turns them into text and exposes them to
 * Lua. The conversions keep the native number beside the mapped code, so native results that share
 * a code can still be told apart. Names come from the table in paNetErrorCodes.cpp. A script can
 * put an arbitrary number into FromErrorCode, so the Lua getters that need a name go through
 * checkedCodeText before that table's fatal lookup can be reached.
 */
#include "engine/core/tasks/CPANetErrorInfo.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"

#include <cstdio>

static_assert(sizeof(CPANetErrorInfo) == 8);

CPANetErrorInfo CPANetErrorInfo::FromNativeErrorCode(uint32_t winsockError)
{
    // 10048 gives {0x00020005, 10048}.
    return {socketErrorToNetError(int32_t(winsockError)), winsockError};
}

CPANetErrorInfo CPANetErrorInfo::FromSteamResult(int32_t steamResult)
{
    // The cast keeps the bit pattern, so a negative result such as -1 is stored as 0xFFFFFFFF.
    return {steamResultToNetError(steamResult), uint32_t(steamResult)};
}

void CPANetErrorInfo::writeErrorCodeHex(char (&out)[11]) const
{
    // "0x", eight digits and the terminator fill the 11 characters exactly.
    snprintf(out, sizeof out, "0x%08X", errorCode);
}

void CPANetErrorInfo::writeNativeErrorCodeHex(char (&out)[11]) const
{
    snprintf(out, sizeof out, "0x%08X", nativeErrorCode);
}

int32_t CPANetErrorInfo::writeDisplayText(char* out, int32_t capacity) const
{
    // As with snprintf, the count is the length the whole text needs, so a count of capacity or
    // more means the text was cut. SUCCESS with native code 0 gives "SUCCESS 0x00000000", 18
    // characters.
    return int32_t(snprintf(out, size_t(capacity), "%s 0x%08x", netErrorCodeText(errorCode), nativeErrorCode));
}

// ---------------------------------------------------------------- Lua class "CPANetErrorInfo"

namespace {

// A script may build any code with FromErrorCode: the texts of one outside
// the table are a Lua error here, never the native fatal stop.
const char* checkedCodeText(lua_State* L, const CPANetErrorInfo& info)
{
    const char* text = netErrorCodeTextOrNull(info.errorCode);
    if (!text)
        luaErrorf(L, "CPANetErrorInfo: 0x%08X is not a network error code", info.errorCode);
    return text;
}

const char* errorStringOf(const CPANetErrorInfo& info, lua_State* L) { return checkedCodeText(L, info); }
const char* flagStringOf(const CPANetErrorInfo& info) { return netErrorFlagText(info.errorCode); }
// Going through int32_t makes codes with bit 31 set negative in Lua: INTERNAL_ERROR, 0x80000000,
// arrives as -2147483648.
int64_t errorCodeOf(const CPANetErrorInfo& info) { return int32_t(info.errorCode); }
int64_t nativeErrorCodeOf(const CPANetErrorInfo& info) { return int32_t(info.nativeErrorCode); }

// The hex texts are copied into Lua by the thunk as soon as they return.
thread_local char t_hex[11];
// Shares t_hex with nativeErrorCodeHexOf, so on one thread the next call of either overwrites this
// text.
const char* errorCodeHexOf(const CPANetErrorInfo& info)
{
    info.writeErrorCodeHex(t_hex);
    return t_hex;
}
const char* nativeErrorCodeHexOf(const CPANetErrorInfo& info)
{
    info.writeNativeErrorCodeHex(t_hex);
    return t_hex;
}

int32_t displayText(char* out, int32_t capacity, const CPANetErrorInfo& info)
{
    // Called for its check alone; the returned name is dropped, and writeDisplayText looks it up
    // again.
    checkedCodeText(currentLuaState, info);
    return info.writeDisplayText(out, capacity);
}

} // namespace

paLuaClassInfo g_CPANetErrorInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPANetErrorInfo, g_CPANetErrorInfoRegistration);

void luaRegisterCPANetErrorInfo(paLuaTableScope& scope)
{
    // The longest name, JOIN_REJECTED_NONEXISTENT_SESSION, makes a display text of 44 characters,
    // which bounds what displayText has to hold.
    luaBeginValueClass<CPANetErrorInfo>(scope, "CPANetErrorInfo", 0, nullptr, false)
        .function("FromErrorCode", &CPANetErrorInfo::FromErrorCode)
        .function("FromNativeErrorCode", &CPANetErrorInfo::FromNativeErrorCode)
        .property("isError", &CPANetErrorInfo::isError)
        .property("wasCancelled", &CPANetErrorInfo::wasCancelled)
        .property("errorCode", errorCodeOf)
        .property("nativeErrorCode", nativeErrorCodeOf)
        .property("errorString", errorStringOf)
        .property("flagString", flagStringOf)
        .property("errorCodeHex", errorCodeHexOf)
        .property("nativeErrorCodeHex", nativeErrorCodeHexOf)
        .text<64>(displayText)
        .equality();
}
