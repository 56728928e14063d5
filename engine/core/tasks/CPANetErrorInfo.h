#pragma once
// The error value of tasks and of the network, online and save layers: the
// system's own code (paNetErrorCodes.h) and the native code of the platform
// call that failed (a Winsock or Steam result, or 0). Copied by value.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CPANetErrorInfo {
    uint32_t errorCode = 0;
    uint32_t nativeErrorCode = 0;

    static CPANetErrorInfo FromErrorCode(uint32_t code) { return {code, 0}; }
    // The Winsock error mapped to a code, kept as the native code.
    static CPANetErrorInfo FromNativeErrorCode(uint32_t winsockError);
    // The Steam result mapped to a code, kept as the native code.
    static CPANetErrorInfo FromSteamResult(int32_t steamResult);

    bool isError() const { return errorCode != 0; }
    bool wasCancelled() const { return errorCode == 1; }
    bool operator==(const CPANetErrorInfo& other) const = default;

    // "0x%08X" of the code and of the native code (11 characters with the zero).
    void writeErrorCodeHex(char (&out)[11]) const;
    void writeNativeErrorCodeHex(char (&out)[11]) const;
    // "<code text> 0x%08x" (native code in lower case); the code must be in
    // the table (a fatal stop otherwise, as netErrorCodeText). The count
    // written, as snprintf.
    int32_t writeDisplayText(char* out, int32_t capacity) const;
};

PA_LUA_VALUE_CLASS(CPANetErrorInfo, g_CPANetErrorInfoClassInfo);
extern int32_t g_CPANetErrorInfoRegistration;
void luaRegisterCPANetErrorInfo(paLuaTableScope& scope);
