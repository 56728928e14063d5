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
        break;
    }
    return 10107; // WSASYSCALLFAILURE
}

CPANetErrorInfo lastSocketErrorInfo()
{
    return CPANetErrorInfo::FromNativeErrorCode(uint32_t(winsockErrorOf(plat::net::lastError())));
}
