#pragma once
// Asynchronous HTTP POST for the online services. A session opens requests;
// a request is sent, its response asked for, its status and headers queried
// and its body read in pieces. Progress arrives as notifications through the
// request's callback on a thread of the backend, never on the caller's.
// Failures are return values or notifications; nothing here is fatal.
#include <cstddef>
#include <cstdint>

namespace plat::http {

enum class Notification {
    SendComplete,
    HeadersAvailable,
    ReadComplete,         // value: the bytes read (0 at the end of the body)
    RequestError,         // value: the backend's error number
    SecureFailure,        // value: the backend's certificate failure flags
    IntermediateResponse, // value: the 1xx status
    WriteComplete,
};

// Error numbers of RequestError that the backends share.
constexpr uint32_t kErrorTimeout = 12002;
constexpr uint32_t kErrorCannotConnect = 12029;
constexpr uint32_t kErrorNoRoute = 12007;
// The values of SecureFailure, one bit per reason the peer was not trusted.
constexpr uint32_t kSecureUntrustedIssuer = 1u << 0; // no trusted authority signed the chain
constexpr uint32_t kSecureNameMismatch = 1u << 1;    // the certificate names another host
constexpr uint32_t kSecureDateInvalid = 1u << 2;     // expired or not yet valid
constexpr uint32_t kSecureRevoked = 1u << 3;
constexpr uint32_t kSecureChannelError = 1u << 4; // the handshake failed for another reason

using Callback = void (*)(void* context, Notification kind, uint32_t value);

struct Url {
    static constexpr size_t kHostCapacity = 256;
    static constexpr size_t kPathCapacity = 1024;
    bool secure = false; // the scheme is https
    uint16_t port = 0;
    char host[kHostCapacity] = {};
    char path[kPathCapacity] = {};
};

// Splits "http[s]://host[:port][/path]". The port defaults by scheme; the
// path to "/". False for any other form, a host or path too long for Url, or
// a port outside 1..65535.
bool crackUrl(const char* text, Url* out);

struct Timeouts {
    uint32_t resolveMs = 30000, connectMs = 30000, sendMs = 30000, receiveMs = 30000;
};

class Request {
public:
    virtual ~Request() = default;
    // Each starts one asynchronous step; false when it cannot start (no
    // notification follows then).
    virtual bool send(const char* headers, const uint8_t* body, uint32_t length) = 0;
    virtual bool receiveResponse() = 0;
    // buffer stays the caller's until ReadComplete arrives.
    virtual bool read(uint8_t* buffer, uint32_t capacity) = 0;
    // Valid once HeadersAvailable arrived.
    virtual bool queryStatus(int32_t* status) = 0;
    // The value of the named header (first match, name case-insensitive),
    // cut to capacity - 1 characters and zero-terminated. False when there is
    // no such header or no headers yet.
    virtual bool queryHeader(const char* name, char* out, size_t capacity) = 0;
    // Stops the request: once close returns, its callback is never called
    // again. The request is deleted by close.
    virtual void close() = 0;
};

class Session {
public:
    virtual ~Session() = default;
    // TLS exactly when url.secure; certificates are always verified.
    virtual Request* openRequest(const Url& url, const Timeouts& timeouts, Callback callback, void* context) = 0;
};

// The session of the configured backend: the in-process fake (the default;
// see http_fake.h) unless TV_HTTP=curl (http_curl.h). Null when the backend
// cannot start. The caller deletes it after its requests.
Session* openSession(const char* userAgent);

} // namespace plat::http
