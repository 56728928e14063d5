/*
 * Translates the platform layer's socket error kinds into Winsock numbers, those numbers into
 * short English phrases, and the thread's last failure into a network error record. The two
 * switches go together: a number added to the first needs a phrase in the second, or its text
 * comes out null.
 */
#include "engine/panet/socket/paWinsockError.h"

int32_t winsockErrorOf(const plat::net::ErrorInfo& error)
{
    using plat::net::NetError;
    switch (error.kind) {
    case NetError::None:
        return 0;
    case NetError::WouldBlock:
        return 10035; // WSAEWOULDBLOCK
    case NetError::ConnReset:
        return 10054; // WSAECONNRESET
    case NetError::ConnRefused:
        return 10061; // WSAECONNREFUSED
    case NetError::NotConnected:
        return 10057; // WSAENOTCONN
    case NetError::AddrInUse:
        return 10048; // WSAEADDRINUSE
    case NetError::AddrNotAvailable:
        return 10049; // WSAEADDRNOTAVAIL
    case NetError::Access:
        return 10013; // WSAEACCES
    case NetError::Unreachable:
        return 10051; // WSAENETUNREACH
    case NetError::Invalid:
        return 10022; // WSAEINVAL
    case NetError::Other:
        // Leaves the switch instead of returning, so a value outside the enumeration also ends in
        // the 10107 below.
        break;
    }
    return 10107; // WSASYSCALLFAILURE
}

const char* winsockErrorText(int32_t winsockError)
{
    switch (winsockError) {
    case 10035:
        return "nothing to take now (would block)";
    case 10054:
        return "the peer reset the connection";
    case 10061:
        return "the connection was refused";
    case 10057:
        return "the socket is not connected";
    case 10048:
        return "the address is in use";
    case 10049:
        return "the address is not available on this machine";
    case 10013:
        return "permission denied";
    case 10051:
        return "the network is unreachable";
    case 10022:
        return "invalid argument";
    case 10107:
        return "a system call failed";
    default:
        return nullptr;
    }
}

CPANetErrorInfo lastSocketErrorInfo()
{
    // Ask straight after the failing call, since a later failure on the same thread takes its
    // place.
    return CPANetErrorInfo::FromNativeErrorCode(uint32_t(winsockErrorOf(plat::net::lastError())));
}
