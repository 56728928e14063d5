#pragma once
// The one asynchronous HTTP client of the online services. Callers on the
// main thread post requests; the "HTTP" thread drives each through its
// states; the transport's threads report progress through a callback. The
// owner polls a request and disposes it when done with it; the "HTTP" thread
// destroys it once it is both finished and disposed.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "platform/http/http.h"
#include "platform/sys/event.h"
#include "platform/sys/thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CAuthToken;

// The owner's storage for a reply body. `length` counts the bytes received
// including the terminating zero; the request writes it when it finishes,
// unless disposed first.
struct CHTTPReplyBuffer {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
};

class CHTTPRequestBase {
public:
    virtual bool isComplete() const = 0;
    virtual bool wasSuccessful() const = 0;
    // The owner gives the request up; nothing is written into its buffer or
    // record after this returns.
    virtual void dispose() = 0;
    virtual CPANetErrorInfo getError() const = 0;
    // The value of the named reply header, cut to size - 1 characters. False
    // without one or before the headers arrived.
    virtual bool getHeader(char* out, uint32_t size, const char* name) = 0;
    virtual ~CHTTPRequestBase() = default;
};

// A request refused before it was made: complete, failed, with its error.
// The handler's own record (NO_MEMORY) is never deleted; others delete
// themselves when disposed.
class CHTTPFailedRequest final : public CHTTPRequestBase {
public:
    CHTTPFailedRequest(CPANetErrorInfo error, bool deleteOnDispose) : m_error(error), m_deleteOnDispose(deleteOnDispose) {}
    bool isComplete() const override { return true; }
    bool wasSuccessful() const override { return false; }
    void dispose() override
    {
        if (m_deleteOnDispose)
            delete this;
    }
    CPANetErrorInfo getError() const override { return m_error; }
    bool getHeader(char*, uint32_t, const char*) override { return false; }

private:
    CPANetErrorInfo m_error;
    bool m_deleteOnDispose;
};

enum class HTTPRequestState : int32_t {
    Created = 0,
    Ready = 1,
    Sending = 2,
    Sent = 3,
    Reading = 4,
    HeadersReady = 5,
    AwaitingHeaders = 6,
    ReadNext = 7,
    ChunkRead = 8,
    Finishing = 9,
    Failing = 10,
    Succeeded = 11,
    Failed = 12,
    Abandoned = 13,
};

class CHTTPRequest final : public CHTTPRequestBase {
public:
    static constexpr uint32_t kReadChunk = 8192;

    explicit CHTTPRequest(CHTTPReplyBuffer* reply);
    ~CHTTPRequest() override;

    // Opens the request on the session; false (state Failing) when the URL
    // or the transport refuses.
    bool setUp(plat::http::Session* session, const CAuthToken* authToken, const char* url, const char* headers,
               const uint8_t* body, uint32_t bodyLength);

    bool isComplete() const override;
    bool wasSuccessful() const override;
    void dispose() override;
    CPANetErrorInfo getError() const override
    {
        const uint64_t packed = m_error.load();
        return {uint32_t(packed >> 32), uint32_t(packed)};
    }
    bool getHeader(char* out, uint32_t size, const char* name) override;

    // One step of the "HTTP" thread; true when finished and disposed.
    bool step();
    HTTPRequestState state() const { return m_state.load(); }
    bool secure() const { return m_secure; }

private:
    static void onStatus(void* context, plat::http::Notification kind, uint32_t value);
    void fail(CPANetErrorInfo error);
    void release();

    plat::http::Request* m_request = nullptr;
    char* m_headers = nullptr;
    uint8_t* m_body = nullptr;
    uint32_t m_bodyLength = 0;
    uint32_t m_replyCapacity;
    uint8_t* m_replyData;
    uint32_t m_received = 0;
    uint8_t m_readChunk[kReadChunk];
    CHTTPReplyBuffer* m_reply;
    bool m_secure = false;
    bool m_released = false;
    std::atomic<bool> m_headersSeen{false};
    // Written by the transport's callback thread as well as the "HTTP" thread.
    std::atomic<HTTPRequestState> m_state{HTTPRequestState::Created};
    std::atomic<uint32_t> m_bytesRead{0};
    std::atomic<uint64_t> m_error{0}; // code << 32 | native code
    // Guards m_disposed and every copy into the owner's buffer.
    mutable std::mutex m_lock;
    bool m_disposed = false;
};

class CHTTPRequestHandler {
public:
    static constexpr int32_t kActiveCapacity = 128;
    static constexpr uint32_t kRingSlots = 32;
    static constexpr size_t kThreadStack = 64 * 1024;

    CHTTPRequestHandler();
    ~CHTTPRequestHandler();
    CHTTPRequestHandler(const CHTTPRequestHandler&) = delete;
    CHTTPRequestHandler& operator=(const CHTTPRequestHandler&) = delete;

    // Opens a session (the given one, taken over, or the configured
    // backend's) with name as the user agent and starts the "HTTP" thread
    // (tests may leave it unstarted and call update themselves). False when
    // the session or thread cannot be made.
    bool init(const char* name, plat::http::Session* session = nullptr, bool startThread = true);
    // Never null: a refused post answers a request that has already failed.
    CHTTPRequestBase* post(const CAuthToken* authToken, const char* url, CHTTPReplyBuffer* reply, const char* headers,
                           const uint8_t* body, uint32_t bodyLength);
    // Ends the thread and closes the session. Requests still active are
    // closed and freed without finishing.
    void stop();

    // The already failed request of a full queue.
    CHTTPRequestBase* refusedRequest() { return &m_refused; }
    int32_t activeCount() const { return m_activeCount.load(); }
    bool running() const { return m_running.load(); }

    // One update of the "HTTP" thread (also for tests that drive it).
    void update();

private:
    static void threadMain(void* arg);
    bool pushSubmission(CHTTPRequest* request);
    CHTTPRequest* popSubmission();

    CHTTPFailedRequest m_refused{CPANetErrorInfo::FromErrorCode(0x80000001u), false};
    CHTTPRequest* m_active[kActiveCapacity] = {};
    std::atomic<int32_t> m_activeCount{0};
    std::atomic<CHTTPRequest*> m_ring[kRingSlots] = {};
    std::atomic<uint32_t> m_reserved{0};  // slots handed to producers
    std::atomic<uint32_t> m_published{0}; // slots whose request is stored
    uint32_t m_taken = 0;                 // the consumer's next slot
    std::atomic<int32_t> m_pending{0};
    plat::http::Session* m_session = nullptr;
    plat::Thread m_thread;
    plat::Event m_wake;
    std::atomic<bool> m_running{false};
};

PA_LUA_CLASS(CHTTPRequestHandler, g_CHTTPRequestHandlerClassInfo);
extern int32_t g_CHTTPRequestHandlerRegistration;
// "CHTTPRequestHandler": scripts only pass it on.
void luaRegisterCHTTPRequestHandler(paLuaTableScope& scope);
