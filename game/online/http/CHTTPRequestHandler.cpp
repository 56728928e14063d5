/*
 * Carries a request from post through a ring of submissions to the thread that drives it, and on
 * to its deletion. post builds the request, queues it and wakes the thread; update moves queued
 * requests into the active array and calls step on them. step starts a transport operation and
 * enters a waiting state, onStatus records the transport's answer as the next state, and a later
 * step acts on it. A request leaves the array once it has ended and been disposed, or when stop
 * frees it.
 */
#include "game/online/http/CHTTPRequestHandler.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

using plat::http::Notification;
using S = HTTPRequestState;

// ---- CHTTPRequest -------------------------------------------------------------

CHTTPRequest::CHTTPRequest(CHTTPReplyBuffer* reply)
    : m_replyCapacity(reply->capacity), m_replyData(reply->data), m_reply(reply)
{
}

CHTTPRequest::~CHTTPRequest()
{
    // Closing waits out any callback in progress, so none reaches us after.
    if (m_request)
        m_request->close();
    delete[] m_headers;
    delete[] m_body;
}

bool CHTTPRequest::setUp(plat::http::Session* session, const CAuthToken* authToken, const char* url,
                         const char* headers, const uint8_t* body, uint32_t bodyLength)
{
    // This system's token supplies no Authorization value, so the header
    // block is the caller's alone.
    (void)authToken;
    plat::http::Url cracked;
    if (!session || !plat::http::crackUrl(url, &cracked)) {
        fail({NET_API_CALL_FAILURE, 0});
        return false;
    }
    // TLS follows the scheme, never the port, and is always verified.
    m_secure = cracked.secure;
    m_request = session->openRequest(cracked, plat::http::Timeouts{}, &CHTTPRequest::onStatus, this);
    if (!m_request) {
        fail({NET_API_CALL_FAILURE, 0});
        return false;
    }
    // Headers and body are copied because step sends them later, when the caller's memory may be
    // gone. Null headers count as an empty block.
    const size_t headerLength = headers ? strlen(headers) : 0;
    m_headers = new char[headerLength + 1];
    memcpy(m_headers, headers ? headers : "", headerLength + 1);
    m_body = new uint8_t[bodyLength ? bodyLength : 1];
    if (bodyLength)
        memcpy(m_body, body, bodyLength);
    m_bodyLength = bodyLength;
    m_state = S::Ready;
    return true;
}

// Finishing and Failing do not count yet: step must first run release, which writes the reply
// length the owner reads.
bool CHTTPRequest::isComplete() const
{
    const S s = m_state.load();
    return s == S::Succeeded || s == S::Failed;
}

bool CHTTPRequest::wasSuccessful() const { return m_state.load() == S::Succeeded; }

// Waits out a copy into the owner's buffer, since step copies under the same lock. From here on
// the thread may delete the request, so the owner must drop its pointer.
void CHTTPRequest::dispose()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_disposed = true;
}

bool CHTTPRequest::getHeader(char* out, uint32_t size, const char* name)
{
    if (!out || size == 0 || !name || !m_request || !m_headersSeen.load())
        return false;
    char bounded[257];
    strncpy(bounded, name, 256);
    // strncpy adds no zero when the name has 256 characters or more.
    bounded[256] = 0;
    return m_request->queryHeader(bounded, out, size);
}

void CHTTPRequest::fail(CPANetErrorInfo error)
{
    // Stored before the state, so a thread that sees the failure also finds its reason. One atomic
    // word keeps the two codes together: code 0x80000001 with native code 5 becomes
    // 0x8000000100000005.
    m_error = uint64_t(error.errorCode) << 32 | error.nativeErrorCode;
    m_state = S::Failing;
}

void CHTTPRequest::release()
{
    if (m_released)
        return;
    m_released = true;
    {
        // The owner's record may be gone after dispose, so the flag is checked under the lock that
        // dispose takes.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_disposed)
            m_reply->length = m_received;
    }
    delete[] m_headers;
    // Nulled, as is m_body below, because the destructor deletes both again.
    m_headers = nullptr;
    delete[] m_body;
    m_body = nullptr;
}

// Runs on a transport thread, so it stores atomics and leaves the work to step. A value goes in
// before the state that announces it: on seeing ChunkRead, step must find the matching byte count.
void CHTTPRequest::onStatus(void* context, Notification kind, uint32_t value)
{
    auto* self = static_cast<CHTTPRequest*>(context);
    switch (kind) {
    case Notification::SendComplete:
        self->m_state = S::Sent;
        break;
    case Notification::HeadersAvailable:
        self->m_headersSeen = true;
        self->m_state = S::HeadersReady;
        break;
    case Notification::ReadComplete:
        self->m_bytesRead = value;
        self->m_state = S::ChunkRead;
        break;
    case Notification::RequestError:
        self->fail({NET_HTTP_ERROR, value});
        break;
    case Notification::SecureFailure:
        self->fail({NET_SSL_ERROR, value});
        break;
    case Notification::IntermediateResponse:
        // A failure must not read as success: keep the 1xx status.
        self->fail({NET_HTTP_ERROR, value});
        break;
    case Notification::WriteComplete:
        self->fail({NET_HTTP_ERROR, 0});
        break;
    }
}

// Handles one state per call. The waiting states at the end do nothing until onStatus changes
// them.
bool CHTTPRequest::step()
{
    switch (m_state.load()) {
    case S::Ready:
        // Set before the call, because completion may be reported on another thread before send
        // returns. Set afterwards, it would overwrite Sent and the request would hang. The same
        // holds for receiveResponse and read below.
        m_state = S::Sending;
        if (!m_request->send(m_headers, m_body, m_bodyLength))
            fail({NET_API_CALL_FAILURE, 0});
        break;
    case S::Sent:
        m_state = S::AwaitingHeaders;
        if (!m_request->receiveResponse())
            fail({NET_API_CALL_FAILURE, 0});
        break;
    // A status below 400, redirects included, goes on to read the body. From 400 up the request
    // fails with the status as native code and the body is left unread.
    case S::HeadersReady: {
        int32_t status = 0;
        if (!m_request->queryStatus(&status))
            fail({NET_API_CALL_FAILURE, 0});
        else if (status < 400)
            m_state = S::ReadNext;
        else if (status == 550)
            fail({NET_XHTTP_ERROR, uint32_t(status)});
        else
            fail({NET_HTTP_ERROR, uint32_t(status)});
        break;
    }
    case S::ReadNext:
        m_state = S::Reading;
        if (!m_request->read(m_readChunk, kReadChunk))
            fail({NET_API_CALL_FAILURE, 0});
        break;
    case S::ChunkRead: {
        bool disposed;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            disposed = m_disposed;
        }
        const uint32_t n = m_bytesRead.load();
        if (disposed) {
            // No further read is started for a disposed request. The next step finds Abandoned and
            // returns true, which gets it deleted.
            release();
            m_state = S::Abandoned;
        } else if (n == 0) {
            // A read of zero bytes is the end of the body.
            m_state = S::Finishing;
        } else if (n > kReadChunk || uint64_t(m_received) + n >= m_replyCapacity) {
            // No room for the chunk and the terminating zero: the reply is
            // too long, which must not read as success.
            fail({NET_NO_MEMORY, 0});
        } else {
            // The check above keeps a byte free for the zero: with a capacity of 100 and 60 bytes
            // received, a chunk of 39 fits and one of 40 fails. The flag is read again because
            // dispose may have come since the first look.
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_disposed) {
                memcpy(m_replyData + m_received, m_readChunk, n);
                m_received += n;
            }
            m_state = S::ReadNext;
        }
        break;
    }
    case S::Finishing: {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // The size check matters for a capacity of 0, where an empty reply arrives with no
            // room for the zero.
            if (!m_disposed && m_received < m_replyCapacity)
                m_replyData[m_received++] = 0;
        }
        release();
        m_state = S::Succeeded;
        break;
    }
    case S::Failing:
        release();
        m_state = S::Failed;
        break;
    // An ended request is kept until dispose, so that the owner can still read its outcome.
    case S::Succeeded:
    case S::Failed:
    case S::Abandoned: {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_disposed;
    }
    case S::Created:
    case S::Sending:
    case S::Reading:
    case S::AwaitingHeaders:
        break;
    }
    return false;
}

// ---- CHTTPRequestHandler ------------------------------------------------------

CHTTPRequestHandler::CHTTPRequestHandler() = default;

CHTTPRequestHandler::~CHTTPRequestHandler() { stop(); }

bool CHTTPRequestHandler::init(const char* name, plat::http::Session* session, bool startThread)
{
    // A handler that already holds a session refuses, and the session passed in stays with the
    // caller.
    if (m_session)
        return false;
    char agent[257];
    strncpy(agent, name ? name : "", 256);
    agent[256] = 0;
    m_session = session ? session : plat::http::openSession(agent);
    if (!m_session)
        return false;
    if (!m_wake.create(plat::Event::Reset::Auto)) {
        delete m_session;
        m_session = nullptr;
        return false;
    }
    if (!startThread)
        return true;
    // Set before the thread starts, as threadMain would leave its loop at once on false.
    m_running = true;
    m_thread.setName("HTTP");
    if (!m_thread.create(&CHTTPRequestHandler::threadMain, this, kThreadStack) || m_thread.start() < 0) {
        m_running = false;
        delete m_session;
        m_session = nullptr;
        return false;
    }
    return true;
}

void CHTTPRequestHandler::stop()
{
    // The exchange lets a single call do the join, and the signal ends the endless wait of an idle
    // thread. After the join no other thread consumes the ring, so it can be emptied here.
    if (m_running.exchange(false)) {
        m_wake.signal();
        m_thread.join();
    }
    // What never finished is freed; its owners were told nothing more will come.
    while (CHTTPRequest* request = popSubmission()) {
        --m_pending;
        delete request;
    }
    for (int32_t i = 0; i < m_activeCount.load(); ++i)
        delete m_active[i];
    m_activeCount = 0;
    // The session goes last: deleting the requests above closes their transport requests first.
    delete m_session;
    m_session = nullptr;
}

CHTTPRequestBase* CHTTPRequestHandler::post(const CAuthToken* authToken, const char* url, CHTTPReplyBuffer* reply,
                                            const char* headers, const uint8_t* body, uint32_t bodyLength)
{
    // Counts posts not yet moved to the active array. At most 31 can wait and the 32nd is refused,
    // so a slot has been emptied before the ring comes round to it.
    if (++m_pending >= int32_t(kRingSlots)) {
        --m_pending;
        return &m_refused;
    }
    auto* request = new CHTTPRequest(reply);
    // A request that cannot be opened still goes through the thread, which
    // fails it and destroys it once disposed.
    request->setUp(m_session, authToken, url, headers, body, bodyLength);
    pushSubmission(request);
    m_wake.signal();
    return request;
}

bool CHTTPRequestHandler::pushSubmission(CHTTPRequest* request)
{
    // Gives each pusher its own slot. The counter keeps growing and the mask maps it to the ring,
    // so 33 lands in slot 1; this needs kRingSlots to be a power of two.
    const uint32_t slot = m_reserved.fetch_add(1);
    m_ring[slot & (kRingSlots - 1)].store(request, std::memory_order_release);
    // Publish in reservation order so the consumer never sees a gap.
    uint32_t expected = slot;
    while (!m_published.compare_exchange_weak(expected, slot + 1, std::memory_order_acq_rel)) {
        // A failed exchange has put the current value into expected.
        expected = slot;
        plat::yieldThread();
    }
    return true;
}

// For one consumer at a time, since m_taken is a plain counter.
CHTTPRequest* CHTTPRequestHandler::popSubmission()
{
    if (m_taken == m_published.load(std::memory_order_acquire))
        return nullptr;
    CHTTPRequest* request = m_ring[m_taken & (kRingSlots - 1)].exchange(nullptr, std::memory_order_acquire);
    ++m_taken;
    return request;
}

void CHTTPRequestHandler::update()
{
    // With 128 requests active, further ones stay in the ring and keep counting as pending, so
    // post starts to refuse.
    while (m_activeCount.load() < kActiveCapacity) {
        CHTTPRequest* request = popSubmission();
        if (!request)
            break;
        --m_pending;
        m_active[m_activeCount.load()] = request;
        ++m_activeCount;
    }
    // Runs downwards because a deleted entry is replaced by the last one, which this pass has
    // already stepped.
    for (int32_t i = m_activeCount.load() - 1; i >= 0; --i) {
        if (m_active[i]->step()) {
            delete m_active[i];
            const int32_t last = m_activeCount.load() - 1;
            m_active[i] = m_active[last];
            m_active[last] = nullptr;
            m_activeCount = last;
        }
    }
}

void CHTTPRequestHandler::threadMain(void* arg)
{
    auto* self = static_cast<CHTTPRequestHandler*>(arg);
    // The auto-reset event keeps a signal given during update, so a post that lands before the
    // wait is not missed.
    while (self->m_running.load()) {
        self->update();
        // Idle, the thread sleeps until a submission wakes it; with work it
        // looks again every 2 ms.
        self->m_wake.wait(self->m_activeCount.load() > 0 ? 2 : plat::kWaitInfinite);
    }
}

// ---- Lua ----------------------------------------------------------------------

paLuaClassInfo g_CHTTPRequestHandlerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCHTTPRequestHandler, g_CHTTPRequestHandlerRegistration);

void luaRegisterCHTTPRequestHandler(paLuaTableScope& scope)
{
    luaBeginClass<CHTTPRequestHandler>(scope, "CHTTPRequestHandler");
}
