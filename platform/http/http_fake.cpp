/*
 * Answers HTTP requests inside the process from a table of routes and records what was sent. A
 * request's send, receiveResponse and read queue or park work under the server's mutex, and one
 * server thread takes events in order, fills read buffers and runs the callback with the mutex
 * released. The steps build on each other: send must match a route before receiveResponse is
 * accepted, and a receive must have announced headers before the status, headers or body can be
 * had. close waits out a running delivery and drops the request's pending events before deleting
 * it. openSession picks this server or libcurl from the environment.
 */
#include "platform/http/http_fake.h"

#include "platform/http/http_curl.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <strings.h>
#include <thread>

namespace plat::http {

namespace {

// The monotonic clock keeps time-outs unaffected by changes to the wall clock.
double steadySeconds()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The strict limit leaves room for the terminator: with capacity 4, three bytes fit and four are
// refused. On refusal nothing is written.
bool copyBounded(char* out, size_t capacity, const char* from, size_t length)
{
    if (length >= capacity)
        return false;
    memcpy(out, from, length);
    out[length] = 0;
    return true;
}

} // namespace

bool crackUrl(const char* text, Url* out)
{
    if (!text || !out)
        return false;
    Url url;
    const char* rest;
    if (strncasecmp(text, "https://", 8) == 0) {
        url.secure = true;
        url.port = 443;
        rest = text + 8;
    } else if (strncasecmp(text, "http://", 7) == 0) {
        url.port = 80;
        rest = text + 7;
    } else {
        return false;
    }
    // The search for a colon stops where the authority ends, so one in the path or query is not
    // taken for a port.
    const size_t authority = strcspn(rest, "/?#");
    const char* colon = static_cast<const char*>(memchr(rest, ':', authority));
    const size_t hostLength = colon ? size_t(colon - rest) : authority;
    if (hostLength == 0 || !copyBounded(url.host, sizeof url.host, rest, hostLength))
        return false;
    if (colon) {
        const char* digits = colon + 1;
        const size_t count = authority - hostLength - 1;
        // Five digits come to at most 99999, so the sum cannot overflow before the range check
        // below. A colon with nothing after it fails here.
        if (count == 0 || count > 5)
            return false;
        uint32_t port = 0;
        for (size_t i = 0; i < count; ++i) {
            if (digits[i] < '0' || digits[i] > '9')
                return false;
            port = port * 10 + uint32_t(digits[i] - '0');
        }
        if (port == 0 || port > 65535)
            return false;
        url.port = uint16_t(port);
    }
    const char* path = rest + authority;
    if (*path == 0)
        path = "/";
    if (!copyBounded(url.path, sizeof url.path, path, strlen(path)))
        return false;
    *out = url;
    return true;
}

// Walks the pairs between '&' signs without decoding them: "user=a&password=b" becomes
// "user=a&password=***".
std::string redactFormBody(const std::string& body)
{
    std::string out;
    size_t at = 0;
    // The <= gives a trailing '&' its empty last pair, so "a=1&" comes back unchanged; an empty
    // body runs once and yields an empty string.
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(at, end - at);
        const size_t equals = pair.find('=');
        const std::string name = pair.substr(0, equals);
        // Testing the position as well keeps the separator after an empty first pair: "&a" stays
        // "&a" although out is still empty at the second pair.
        if (!out.empty() || at > 0)
            out += '&';
        if (equals != std::string::npos && (name == "password" || name == "session"))
            out += name + "=***";
        else
            out += pair;
        at = end + 1;
    }
    return out;
}

// ---- The server and its thread ----------------------------------------------

namespace {

struct FakeRequest;

// One notification waiting for the server thread. The request pointer is not owned, so close must
// remove a request's events before freeing it.
struct Event {
    FakeRequest* request;
    Notification kind;
    // For ReadComplete this is 0 when queued; run replaces it with the byte count.
    uint32_t value;
    uint8_t* readBuffer; // ReadComplete: where the bytes go
    uint32_t readCapacity;
};

struct Route {
    std::string host, path;
    FakeReply reply;
};

} // namespace

// The state shared by the caller's threads and the server thread; the mutex guards all of it but
// the thread handle.
struct FakeServer::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;   // the thread's queue changed
    std::condition_variable settle; // a delivery ended
    std::vector<Route> routes;
    std::vector<FakeExchange> exchanges;
    std::deque<Event> queue;
    // Reads parked by holdAfterFirstRead, until releaseHeld or reset queues them or close drops
    // them.
    std::vector<Event> held;
    std::vector<FakeRequest*> open;
    // The request whose callback is running while the mutex is free. close waits on this, since
    // the queue no longer shows that event.
    FakeRequest* delivering = nullptr;
    // Called with the mutex held, so a test's clock must not call back into the server's locking
    // methods.
    double (*clock)() = nullptr;
    bool logging = false;
    bool stopping = false;
    std::thread thread;

    double now() const { return clock ? clock() : steadySeconds(); }
    void run();
    bool hasWaitingTimeouts() const;
    // The caller must hold the mutex.
    void post(const Event& event)
    {
        queue.push_back(event);
        wake.notify_one();
    }
};

namespace {

struct FakeSession;

// One request, created by openRequest and deleted by its own close, after which the pointer is
// dead.
struct FakeRequest final : Request {
    FakeServer::Impl* server;
    Url url;
    Timeouts timeouts;
    Callback callback;
    void* context;
    std::string userAgent;
    FakeReply reply;
    bool routed = false;
    bool headersReady = false;
    // Body bytes already handed out. The server thread advances it at delivery, not when the read
    // is asked for.
    size_t offset = 0;
    int reads = 0;
    double answerDeadline = -1; // a receive waiting for a server that never answers

    // Records the request before looking for a route, so unrouted requests show in exchanges too.
    // It returns true even then: failures arrive as notifications.
    bool send(const char* headers, const uint8_t* body, uint32_t length) override
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        FakeExchange exchange;
        exchange.secure = url.secure;
        exchange.port = url.port;
        exchange.host = url.host;
        exchange.path = url.path;
        exchange.userAgent = userAgent;
        exchange.headers = headers ? headers : "";
        exchange.body.assign(reinterpret_cast<const char*>(body), body ? length : 0);
        if (server->logging)
            fprintf(stderr, "http fake: POST %s%s %s\n", url.host, url.path, redactFormBody(exchange.body).c_str());
        server->exchanges.push_back(std::move(exchange));
        // The first match wins, so a route with an empty path hides later routes of the same host.
        // Hosts match without regard to case; paths must be equal, query included.
        for (const Route& route : server->routes) {
            if (strcasecmp(route.host.c_str(), url.host) == 0 && (route.path.empty() || route.path == url.path)) {
                // The request keeps its own copy, so a later route or reset does not change a
                // reply already chosen.
                reply = route.reply;
                routed = true;
                break;
            }
        }
        // A SecureFailure reply on a plain http request falls through to SendComplete, as there is
        // no handshake to fail.
        if (!routed)
            server->post({this, Notification::RequestError, kErrorNoRoute, nullptr, 0});
        else if (reply.failure == FakeReply::Failure::RequestError)
            server->post({this, Notification::RequestError, reply.failureValue, nullptr, 0});
        else if (reply.failure == FakeReply::Failure::SecureFailure && url.secure)
            server->post({this, Notification::SecureFailure, reply.failureValue, nullptr, 0});
        else
            server->post({this, Notification::SendComplete, 0, nullptr, 0});
        return true;
    }

    // Returns false, with no notification to follow, when no route matched the send.
    bool receiveResponse() override
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        if (!routed)
            return false;
        switch (reply.failure) {
        case FakeReply::Failure::Intermediate:
            server->post({this, Notification::IntermediateResponse, reply.failureValue, nullptr, 0});
            break;
        case FakeReply::Failure::WriteComplete:
            server->post({this, Notification::WriteComplete, 0, nullptr, 0});
            break;
        case FakeReply::Failure::NoAnswer:
            // With receiveMs at 2500 the deadline is 2.5 seconds from now on the server's clock.
            answerDeadline = server->now() + timeouts.receiveMs / 1000.0;
            // The thread may be in its untimed wait; without this wake it would not notice the new
            // deadline.
            server->wake.notify_one();
            break;
        default:
            headersReady = true;
            server->post({this, Notification::HeadersAvailable, 0, nullptr, 0});
            break;
        }
        return true;
    }

    // Asks for one piece of the body. The buffer is filled later, on the server thread, so it must
    // stay valid until ReadComplete or close. A ReadComplete of 0 bytes for a nonzero capacity
    // marks the end of the body.
    bool read(uint8_t* buffer, uint32_t capacity) override
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        if (!headersReady)
            return false;
        const Event event{this, Notification::ReadComplete, 0, buffer, capacity};
        if (reply.holdAfterFirstRead && reads > 0)
            server->held.push_back(event);
        else
            server->post(event);
        ++reads;
        return true;
    }

    bool queryStatus(int32_t* status) override
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        if (!headersReady)
            return false;
        *status = reply.status;
        return true;
    }

    // Takes the first header whose name matches without regard to case. A long value is cut and
    // still counts as found: "hello" into 4 bytes gives "hel".
    bool queryHeader(const char* name, char* out, size_t capacity) override
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        if (!headersReady || capacity == 0)
            return false;
        for (const auto& [key, value] : reply.headers) {
            if (strcasecmp(key.c_str(), name) == 0) {
                const size_t n = std::min(value.size(), capacity - 1);
                memcpy(out, value.data(), n);
                out[n] = 0;
                return true;
            }
        }
        return false;
    }

    void close() override;
};

struct FakeSession final : Session {
    FakeServer::Impl* server;
    std::string userAgent;

    Request* openRequest(const Url& url, const Timeouts& timeouts, Callback callback, void* context) override
    {
        auto* request = new FakeRequest;
        request->server = server;
        request->url = url;
        request->timeouts = timeouts;
        request->callback = callback;
        request->context = context;
        request->userAgent = userAgent;
        // The request is filled in before it is listed, because the server thread walks this list.
        std::lock_guard<std::mutex> lock(server->mutex);
        server->open.push_back(request);
        return request;
    }
};

// Must not be called from this request's own callback: delivering is cleared only after the
// callback returns, so the wait would never end.
void FakeRequest::close()
{
    std::unique_lock<std::mutex> lock(server->mutex);
    // After this no event of ours is delivered, and none is being delivered.
    server->settle.wait(lock, [&] { return server->delivering != this; });
    auto mine = [this](const Event& e) { return e.request == this; };
    server->queue.erase(std::remove_if(server->queue.begin(), server->queue.end(), mine), server->queue.end());
    server->held.erase(std::remove_if(server->held.begin(), server->held.end(), mine), server->held.end());
    server->open.erase(std::remove(server->open.begin(), server->open.end(), this), server->open.end());
    lock.unlock();
    delete this;
}

} // namespace

// The caller must hold the mutex.
bool FakeServer::Impl::hasWaitingTimeouts() const
{
    for (FakeRequest* r : open)
        if (r->answerDeadline >= 0)
            return true;
    return false;
}

// Delivers one event at a time, in queue order. Once stopping is set, events still queued are left
// undelivered.
void FakeServer::Impl::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        if (queue.empty()) {
            if (hasWaitingTimeouts()) {
                // The clock may be a test's: look again soon rather than sleep to a deadline.
                wake.wait_for(lock, std::chrono::milliseconds(1));
                const double t = now();
                for (FakeRequest* r : open) {
                    if (r->answerDeadline >= 0 && t >= r->answerDeadline) {
                        // Cleared so that the time-out fires once and awaitingAnswer stops
                        // counting the request.
                        r->answerDeadline = -1;
                        queue.push_back({r, Notification::RequestError, kErrorTimeout, nullptr, 0});
                    }
                }
            } else {
                wake.wait(lock);
            }
            // Going round again rechecks stopping and the queue, which also covers a wake with
            // nothing to do.
            continue;
        }
        Event event = queue.front();
        queue.pop_front();
        FakeRequest* r = event.request;
        if (event.kind == Notification::ReadComplete) {
            const size_t left = r->reply.body.size() - r->offset;
            // A chunk of 0 counts as 1, so a body with bytes left does not look finished. With a
            // 10-byte body, chunk 4 and capacity 8, successive reads give 4, 4, 2 and 0 bytes.
            const size_t n = std::min<size_t>({left, event.readCapacity, std::max<uint32_t>(r->reply.chunk, 1)});
            if (n)
                memcpy(event.readBuffer, r->reply.body.data() + r->offset, n);
            r->offset += n;
            event.value = uint32_t(n);
        }
        // Set before the mutex is released, so close cannot slip in between and free the request.
        // The release lets the callback itself call send, receiveResponse or read, which take the
        // mutex.
        delivering = r;
        lock.unlock();
        r->callback(r->context, event.kind, event.value);
        lock.lock();
        delivering = nullptr;
        settle.notify_all();
    }
}

FakeServer& FakeServer::instance()
{
    static FakeServer server;
    return server;
}

FakeServer::FakeServer() : m_impl(new Impl)
{
    m_impl->thread = std::thread([impl = m_impl] { impl->run(); });
}

// Sessions and requests point into Impl, so they must be finished with before this runs.
FakeServer::~FakeServer()
{
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        // Set under the mutex, so the thread cannot test the flag, miss the notification and then
        // sleep for good.
        m_impl->stopping = true;
        m_impl->wake.notify_one();
    }
    m_impl->thread.join();
    delete m_impl;
}

// Replacing in place keeps the route's position, and with it its precedence in send. Here the host
// is compared case by case, so "Host" and "host" make two routes.
void FakeServer::route(const char* host, const char* path, FakeReply reply)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    for (Route& r : m_impl->routes) {
        if (r.host == host && r.path == path) {
            r.reply = std::move(reply);
            return;
        }
    }
    m_impl->routes.push_back({host, path, std::move(reply)});
}

// Held reads are queued rather than dropped, so their callers still get a ReadComplete. Open
// requests, the clock and logging stay as they are.
void FakeServer::reset()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->routes.clear();
    m_impl->exchanges.clear();
    for (Event& e : m_impl->held)
        m_impl->queue.push_back(e);
    m_impl->held.clear();
    m_impl->wake.notify_one();
}

std::vector<FakeExchange> FakeServer::exchanges() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->exchanges;
}

size_t FakeServer::heldReads() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->held.size();
}

// Also lifts the hold from each request that has a read parked, so its later reads go straight
// through. A request with nothing parked keeps its hold.
void FakeServer::releaseHeld()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    for (Event& e : m_impl->held) {
        e.request->reply.holdAfterFirstRead = false;
        m_impl->queue.push_back(e);
    }
    m_impl->held.clear();
    m_impl->wake.notify_one();
}

size_t FakeServer::openRequests() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->open.size();
}

size_t FakeServer::awaitingAnswer() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return size_t(std::count_if(m_impl->open.begin(), m_impl->open.end(),
                                [](const FakeRequest* r) { return r->answerDeadline >= 0; }));
}

// Deadlines already set keep the old clock's reading, so set the clock before the receive it
// should time.
void FakeServer::setClock(double (*clock)())
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->clock = clock;
}

void FakeServer::setLogging(bool on)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->logging = on;
}

Session* FakeServer::openSession(const char* userAgent)
{
    auto* session = new FakeSession;
    session->server = m_impl;
    session->userAgent = userAgent ? userAgent : "";
    return session;
}

// The variable is read at each call. A value other than exactly "curl", or none, selects the fake;
// the curl session may be null.
Session* openSession(const char* userAgent)
{
    const char* backend = getenv("TV_HTTP");
    if (backend && strcmp(backend, "curl") == 0)
        return openCurlSession(userAgent);
    return FakeServer::instance().openSession(userAgent);
}

} // namespace plat::http
