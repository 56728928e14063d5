#pragma once
// The in-process HTTP backend that tests and headless runs use: replies come
// from routes registered here, and every notification is delivered from the
// fake's own thread, so callers see the same asynchronous order as with a
// real network. Nothing leaves the process. Logged bodies hide the values of
// "password" and "session".
#include "platform/http/http.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plat::http {

struct FakeReply {
    enum class Failure {
        None,
        RequestError,  // the send fails with failureValue
        SecureFailure, // a secure request fails its handshake with failureValue
        Intermediate,  // a 1xx response (failureValue) arrives instead of headers
        WriteComplete, // a stray write notification arrives instead of headers
        NoAnswer,      // the server never answers: the receive time-out ends it
    };
    int32_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    uint32_t chunk = 8192; // most bytes one read gives
    Failure failure = Failure::None;
    uint32_t failureValue = 0;
    // Reads after the first wait until releaseHeld.
    bool holdAfterFirstRead = false;
};

// One request as the server saw it.
struct FakeExchange {
    bool secure = false;
    uint16_t port = 0;
    std::string host, path, userAgent, headers, body;
};

class FakeServer {
public:
    // The server behind the default backend.
    static FakeServer& instance();

    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // Replaces any route of the same host and path; an empty path matches
    // every path of the host.
    void route(const char* host, const char* path, FakeReply reply);
    // Forgets routes, exchanges and held reads.
    void reset();
    std::vector<FakeExchange> exchanges() const;
    size_t heldReads() const;
    void releaseHeld();
    // Requests opened and not yet closed.
    size_t openRequests() const;
    // Requests whose reply never comes, counting down to their time-out.
    size_t awaitingAnswer() const;
    // The clock the time-outs measure (seconds); null: the monotonic clock.
    void setClock(double (*clock)());
    // Writes each request's body to stderr, secrets hidden.
    void setLogging(bool on);

    Session* openSession(const char* userAgent);

    struct Impl;

private:
    Impl* m_impl;
};

// The body with the values of "password" and "session" replaced by "***".
std::string redactFormBody(const std::string& body);

} // namespace plat::http
