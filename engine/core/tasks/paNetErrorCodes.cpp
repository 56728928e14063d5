/*
 * Names the network error codes and maps Winsock and Steam numbers onto them. The names come from
 * the same macro list as the enum, so one new line there extends both. Name lookups need an exact
 * code, while the flag text looks at group bits alone and accepts any number.
 */
#include "engine/core/tasks/paNetErrorCodes.h"

#include "engine/core/base/paFatal.h"

namespace {

struct NetErrorEntry {
    uint32_t code;
    const char* text;
};

const NetErrorEntry kNetErrors[] = {
#define PA_NET_ERROR_ENTRY(name, code) {code, #name},
    PA_NET_ERROR_CODES(PA_NET_ERROR_ENTRY)
#undef PA_NET_ERROR_ENTRY
};

} // namespace

const char* netErrorCodeTextOrNull(uint32_t code)
{
    // Codes are compared whole: 0x00010009 has a valid group bit but no entry, so it gives null.
    for (const NetErrorEntry& entry : kNetErrors) {
        if (entry.code == code)
            return entry.text;
    }
    return nullptr;
}

const char* netErrorCodeText(uint32_t code)
{
    const char* text = netErrorCodeTextOrNull(code);
    if (!text)
        paFatal("netErrorCodeText: 0x%08X is not a network error code", code);
    return text;
}

const char* netErrorFlagText(uint32_t code)
{
    // The first matching bit wins: 0x00030001 gives FLAG_API_FAILURE although the network bit is
    // set too.
    if (code & 0x10000u)
        return "FLAG_API_FAILURE";
    if (code & 0x20000u)
        return "FLAG_NETWORK_FAILURE";
    if (code & 0x40000u)
        return "FLAG_JOIN_REJECTED";
    if (code & 0x80000u)
        return "FLAG_CONNECTION_FAILURE";
    if (code & 0x80000000u)
        return "FLAG_INTERNAL_ERROR";
    return "FLAG_NONE";
}

uint32_t socketErrorToNetError(int32_t winsockError)
{
    // Must come before the range test, since 10048 lies inside 10000..10112.
    if (winsockError == 10048)
        return NET_NETWORK_CONFIGURATION_ERROR;
    if ((winsockError >= 10000 && winsockError <= 10112) || (winsockError >= 11001 && winsockError <= 11031))
        return NET_SOCKET_API_ERROR;
    // 0 ends here as well and does not become SUCCESS, so callers should convert a number only
    // after a call has failed.
    return NET_API_CALL_UNKNOWN_FAILURE;
}

uint32_t steamResultToNetError(int32_t steamResult)
{
    switch (steamResult) {
    case 3:
        return NET_NETWORK_UNAVAILABLE;
    case 16:
        return NET_CONNECT_TIMEOUT;
    case 21:
    case 43:
        return NET_NOT_SIGNED_IN;
    default:
        return NET_API_CALL_UNKNOWN_FAILURE;
    }
}
