#pragma once
// The calling thread's last socket failure as the Winsock error number that
// the network error codes are keyed by (socketErrorToNetError): the session
// layer reports "the Winsock error" of a failed bind or send, and the POSIX
// layer underneath knows only errno and its own kinds.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "platform/net/socket.h"

#include <cstdint>

// 10035 for would-block, 10048 for an address in use, and so on; 10107 (a
// system call that failed) for a failure the layer does not classify, 0 for
// none.
int32_t winsockErrorOf(const plat::net::ErrorInfo& error);
// The number in words ("permission denied"), as a person reads a failure;
// null for 0 and for a number winsockErrorOf never gives.
const char* winsockErrorText(int32_t winsockError);
// The last failure's Winsock number mapped to a code, the number kept as the
// native code.
CPANetErrorInfo lastSocketErrorInfo();
