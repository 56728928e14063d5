#pragma once
// The network error codes: a group bit (API 0x10000, NETWORK 0x20000, JOIN
// 0x40000, CONNECTION 0x80000, SAVE 0x100000, INTERNAL bit 31) and a number
// within the group. Every failure of the network, online and save layers is
// one of these; this list is their one table, and those layers extend it here.
#include <cstdint>

// X(name, code): the enumerator NET_<name> and the text "<name>".
#define PA_NET_ERROR_CODES(X)                          \
    X(SUCCESS, 0x00000000u)                            \
    X(CANCELLED, 0x00000001u)                          \
    X(API_CALL_FAILURE, 0x00010001u)                   \
    X(API_CALL_INVALID, 0x00010002u)                   \
    X(API_CALL_UNKNOWN_FAILURE, 0x00010003u)           \
    X(API_NOT_INITIALISED, 0x00010004u)                \
    X(SIGNED_OUT, 0x00020001u)                         \
    X(NOT_SIGNED_IN, 0x00020002u)                      \
    X(NETWORK_UNAVAILABLE, 0x00020003u)                \
    X(SERVICE_UNAVAILABLE, 0x00020004u)                \
    X(NETWORK_CONFIGURATION_ERROR, 0x00020005u)        \
    X(NO_PRIVILEGE, 0x00020006u)                       \
    X(SESSION_CONTROL_LOST, 0x00020007u)               \
    X(HOST_LEFT, 0x00020008u)                          \
    X(HTTP_ERROR, 0x00020009u)                         \
    X(XHTTP_ERROR, 0x0002000Au)                        \
    X(SSL_ERROR, 0x0002000Bu)                          \
    X(JOIN_REJECTED_BLOCKED, 0x00040001u)              \
    X(JOIN_REJECTED_NAT_MISMATCH, 0x00040002u)         \
    X(JOIN_REJECTED_NOT_JOINABLE, 0x00040003u)         \
    X(JOIN_REJECTED_SESSION_FULL, 0x00040004u)         \
    X(JOIN_REJECTED_NONEXISTENT_SESSION, 0x00040005u)  \
    X(MESH_FAILURE, 0x00080001u)                       \
    X(CONNECT_TIMEOUT, 0x00080002u)                    \
    X(SOCKET_API_ERROR, 0x00080003u)                   \
    X(INVALID_DATA, 0x00080004u)                       \
    X(CONNECTION_LOST, 0x00080005u)                    \
    X(PROTOCOL_VERSION_MISMATCH, 0x00080006u)          \
    X(SAVE_DISK_FULL, 0x00100001u)                     \
    X(SAVE_NO_FILE, 0x00100002u)                       \
    X(SAVE_DEVICE_UNAVAILABLE, 0x00100003u)            \
    X(SAVE_NOT_OWNER, 0x00100004u)                     \
    X(SAVE_FILE_CORRUPT, 0x00100005u)                  \
    X(SAVE_UNKNOWN_ERROR, 0x00100006u)                 \
    X(INTERNAL_ERROR, 0x80000000u)                     \
    X(NO_MEMORY, 0x80000001u)

enum ENetErrorCode : uint32_t {
#define PA_NET_ERROR_ENUMERATOR(name, code) NET_##name = code,
    PA_NET_ERROR_CODES(PA_NET_ERROR_ENUMERATOR)
#undef PA_NET_ERROR_ENUMERATOR
};

// The code's name, or null for a code outside the table.
const char* netErrorCodeTextOrNull(uint32_t code);
// The code's name; a code outside the table is a fatal stop (every code the
// program makes is in it: callers holding a script's number check first).
const char* netErrorCodeText(uint32_t code);
// The group's flag text, tested in the order API, NETWORK, JOIN, CONNECTION,
// INTERNAL; "FLAG_NONE" for none of them (SUCCESS, CANCELLED, the SAVE group).
const char* netErrorFlagText(uint32_t code);
// A Winsock error number as a code: 10048 (address in use) is
// NETWORK_CONFIGURATION_ERROR, the rest of 10000..10112 and 11001..11031
// SOCKET_API_ERROR, anything else API_CALL_UNKNOWN_FAILURE.
uint32_t socketErrorToNetError(int32_t winsockError);
// A Steam result as a code: 3 (no connection) is NETWORK_UNAVAILABLE, 16
// (time-out) CONNECT_TIMEOUT, 21 (not logged on) and 43 NOT_SIGNED_IN,
// anything else API_CALL_UNKNOWN_FAILURE.
uint32_t steamResultToNetError(int32_t steamResult);
