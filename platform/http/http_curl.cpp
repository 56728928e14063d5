/*
 * Runs HTTP POST requests over libcurl's multi interface on one worker thread per session. The
 * owner's calls on a request record the wanted step under the session's mutex and wake the worker.
 * The worker starts, resumes and frees transfers in run, where curl's callbacks store the reply in
 * the request, and deliver then turns that stored state into notifications. A request has at most
 * one step outstanding, and its steps go in order: send, receiveResponse, then read until it
 * reports 0 bytes. The mutex is free whenever curl or a caller's callback runs, because both may
 * come back for it.
 */
#include "platform/http/http_curl.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>
#include <pthread.h>
#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace plat::http {

namespace {

// Reply bytes held for the caller before the transfer pauses, so that a
// server sending faster than the caller reads cannot fill the memory.
constexpr size_t kHeldBodyLimit = 64 * 1024;
// Reply header bytes accepted; a larger header block fails the request.
constexpr size_t kHeaderLimit = 64 * 1024;
// The worker's longest sleep with nothing to do; a submission wakes it early.
constexpr int kIdlePollMs = 60 * 1000;

// The step whose notification the caller is still owed. Transfer progress is stored whatever its
// value, so data that arrives before the caller asks is reported once it does.
enum class Await { None, Send, Headers, Read };

struct CurlSession;

// One POST, from openRequest until the worker frees it after close. The owner's methods and curl's
// static callbacks meet in the fields below, and nextNotification reads them to decide what can be
// reported.
struct CurlRequest final : Request {
    CurlSession* session = nullptr;
    Callback callback = nullptr;
    void* context = nullptr;
    std::string url;
    bool secure = false;
    Timeouts timeouts;

    // The worker's alone.
    CURL* easy = nullptr;

    // The rest under the session's mutex.
    curl_slist* headerList = nullptr;
    // Kept whole after the upload, since onSeek may move bodyOffset back and have it read again.
    std::string body;
    size_t bodyOffset = 0;
    bool sendRequested = false;
    // Never cleared, so a request takes a single receiveResponse.
    bool responseAsked = false;
    bool uploadDone = false;
    bool responseStarted = false;
    bool headersDone = false;
    // The transfer is over, well or badly, with the outcome in result. It is also set when attach
    // fails, which keeps run from trying to start the request again.
    bool ended = false;
    bool paused = false;
    bool closed = false;
    CURLcode result = CURLE_OK;
    // OpenSSL's verdict on the certificate chain; secureFlags consults it only when curl refused
    // the peer.
    long verifyResult = 0;
    int32_t status = 0;
    int32_t intermediate = 0;
    // Sums the header lines of the whole request; a new status line does not reset it.
    size_t headerBytes = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string held; // reply bytes not yet read
    // Set by the owner's calls, and back to None just before the notification is delivered or when
    // the request is closed.
    Await await = Await::None;
    // Borrowed from the caller of read; written only under the mutex while await is Read.
    uint8_t* readBuffer = nullptr;
    uint32_t readCapacity = 0;

    // curl uses the header list without copying it, so the list must outlive the easy handle:
    // detach comes before delete.
    ~CurlRequest() override { curl_slist_free_all(headerList); }

    bool send(const char* headerBlock, const uint8_t* bytes, uint32_t length) override;
    bool receiveResponse() override;
    bool read(uint8_t* buffer, uint32_t capacity) override;
    bool queryStatus(int32_t* out) override;
    bool queryHeader(const char* name, char* out, size_t capacity) override;
    void close() override;

    bool attach(CURLM* multi, const char* userAgent, const char* caFile);
    void detach(CURLM* multi);
    bool nextNotification(Notification* kind, uint32_t* value);
    bool failure(Notification* kind, uint32_t* value) const;

    static size_t onUpload(char* out, size_t size, size_t count, void* user);
    static int onSeek(void* user, curl_off_t offset, int origin);
    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static size_t onBody(char* data, size_t size, size_t count, void* user);
};

// Owns the worker thread, the curl multi handle and the requests. The mutex guards the request
// list, delivering, stopping and the shared fields of the requests; the multi handle is the
// worker's, apart from wake.
struct CurlSession final : Session {
    std::string userAgent;
    std::string caFile;
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::condition_variable settle; // a delivery ended
    std::vector<CurlRequest*> requests;
    // The request whose callback is running right now with the mutex released, or null. close
    // waits on it.
    CurlRequest* delivering = nullptr;
    bool stopping = false;
    std::thread thread;

    ~CurlSession() override;
    Request* openRequest(const Url& url, const Timeouts& timeouts, Callback callback, void* context) override;
    // curl remembers a wakeup sent while no poll is running and ends the next poll at once, so a
    // step submitted while the worker is busy does not wait out the idle sleep.
    void wake() { curl_multi_wakeup(multi); }
    void run();
    void deliver();
};

// Host names and IPv4 addresses only: anything else (user names, spaces,
// brackets) would make curl read the URL differently from crackUrl.
bool plainHost(const char* host)
{
    for (const char* c = host; *c; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        *c == '.' || *c == '-' || *c == '_';
        if (!ok)
            return false;
    }
    return *host != 0;
}

// curl_slist_append answers null on failure and leaves the list as it was.
bool append(curl_slist** list, const char* text)
{
    curl_slist* grown = curl_slist_append(*list, text);
    if (!grown)
        return false;
    *list = grown;
    return true;
}

// Looks for the name at line starts only, ignoring case, with the colon directly after it:
// "content-type: a" matches "Content-Type", while "Content-Type-X: a" does not, as its character
// 12 is '-'.
bool hasHeader(const char* block, const char* name)
{
    const size_t n = strlen(name);
    for (const char* line = block; *line;) {
        if (strncasecmp(line, name, n) == 0 && line[n] == ':')
            return true;
        const char* end = strstr(line, "\r\n");
        if (!end)
            break;
        line = end + 2;
    }
    return false;
}

// Chooses between SecureFailure and RequestError. Trouble with the local certificate, authority or
// revocation files counts as a security failure too.
bool isSecureError(CURLcode code)
{
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
        return true;
    default:
        return false;
    }
}

// Gives exactly one kSecure bit. An expired certificate, for example, arrives as
// CURLE_PEER_FAILED_VERIFICATION with X509_V_ERR_CERT_HAS_EXPIRED and yields kSecureDateInvalid; a
// verdict not named here counts as an untrusted issuer.
uint32_t secureFlags(CURLcode code, long verifyResult)
{
    // Only a refused certificate has a verdict; other handshakes failed before one.
    if (code != CURLE_PEER_FAILED_VERIFICATION)
        return kSecureChannelError;
    switch (verifyResult) {
    case X509_V_OK:
        // The chain was trusted, so curl's own host name check refused it.
        return kSecureNameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return kSecureDateInvalid;
    case X509_V_ERR_CERT_REVOKED:
        return kSecureRevoked;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return kSecureNameMismatch;
    default:
        return kSecureUntrustedIssuer;
    }
}

// ---- Calls from the request's owner ---------------------------------------------

bool CurlRequest::send(const char* headerBlock, const uint8_t* bytes, uint32_t length)
{
    const char* block = headerBlock ? headerBlock : "";
    curl_slist* list = nullptr;
    bool ok = true;
    // Cuts the block at each CRLF into one list entry per line. "A: 1\r\nB: 2" gives n = 4 and a
    // step of 6, then n = 4 and a step of 4 onto the terminating zero. Empty lines are skipped.
    for (const char* line = block; *line && ok;) {
        const char* end = strstr(line, "\r\n");
        const size_t n = end ? size_t(end - line) : strlen(line);
        const std::string text(line, n);
        // A lone CR or LF would end the line early on the wire.
        if (text.find_first_of("\r\n") != std::string::npos)
            ok = false;
        else if (!text.empty())
            ok = append(&list, text.c_str());
        line += n + (end ? 2 : 0);
    }
    // Only what the caller gives besides the host, agent and length: curl's
    // own defaults would add headers the caller never asked for.
    const char* removals[] = {"Expect:", "Accept:", hasHeader(block, "Content-Type") ? nullptr : "Content-Type:"};
    // An entry with a name and colon but no value tells curl to leave out its own header of that
    // name.
    for (const char* removal : removals)
        if (ok && removal)
            ok = append(&list, removal);
    // Until it is stored in headerList the list belongs to this function, so each refusal has to
    // free it.
    if (!ok) {
        curl_slist_free_all(list);
        return false;
    }
    CurlSession* s = session;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        // A second send is refused, which leaves headerList and the body's bytes unchanged from
        // here on; attach relies on that when it reads them without the mutex.
        if (sendRequested || closed) {
            curl_slist_free_all(list);
            return false;
        }
        headerList = list;
        // Copied, so the caller's bytes need not outlive the call. Null bytes give an empty body
        // whatever length says.
        body.assign(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
        sendRequested = true;
        await = Await::Send;
    }
    s->wake();
    return true;
}

// Refused while SendComplete is still owed, since await is then Send. The headers may already be
// in by now, in which case the worker's next pass reports them.
bool CurlRequest::receiveResponse()
{
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        if (!sendRequested || await != Await::None || responseAsked)
            return false;
        responseAsked = true;
        await = Await::Headers;
    }
    session->wake();
    return true;
}

// One read at a time, and none before the final headers are complete. Zero capacity is refused
// because a ReadComplete of 0 bytes means the end of the body.
bool CurlRequest::read(uint8_t* buffer, uint32_t capacity)
{
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        if (!headersDone || await != Await::None || !buffer || capacity == 0)
            return false;
        readBuffer = buffer;
        readCapacity = capacity;
        await = Await::Read;
    }
    session->wake();
    return true;
}

bool CurlRequest::queryStatus(int32_t* out)
{
    std::lock_guard<std::mutex> lock(session->mutex);
    if (!headersDone || !out)
        return false;
    *out = status;
    return true;
}

bool CurlRequest::queryHeader(const char* name, char* out, size_t capacity)
{
    std::lock_guard<std::mutex> lock(session->mutex);
    if (!headersDone || !name || !out || capacity == 0)
        return false;
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name) == 0) {
            const size_t n = std::min(value.size(), capacity - 1);
            memcpy(out, value.data(), n);
            out[n] = 0;
            return true;
        }
    }
    return false;
}

// Does not free the request itself: it marks it closed and waits for a callback of this request
// that is under way. Clearing await also means the caller's read buffer is no longer written.
void CurlRequest::close()
{
    // The worker may delete this object as soon as the mutex is released, so the wake below goes
    // through a local pointer.
    CurlSession* s = session;
    {
        std::unique_lock<std::mutex> lock(s->mutex);
        closed = true;
        await = Await::None;
        // After this no callback of ours runs; the worker frees us.
        s->settle.wait(lock, [&] { return s->delivering != this; });
    }
    s->wake();
}

// ---- The worker's side ----------------------------------------------------------

size_t CurlRequest::onUpload(char* out, size_t size, size_t count, void* user)
{
    auto* r = static_cast<CurlRequest*>(user);
    std::lock_guard<std::mutex> lock(r->session->mutex);
    // Once the whole body is handed over n is 0, which curl takes as the end of the upload.
    const size_t n = std::min(size * count, r->body.size() - r->bodyOffset);
    memcpy(out, r->body.data() + r->bodyOffset, n);
    r->bodyOffset += n;
    if (r->bodyOffset == r->body.size())
        r->uploadDone = true;
    return n;
}

// curl rewinds the body when it sends it again on a new connection.
int CurlRequest::onSeek(void* user, curl_off_t offset, int origin)
{
    auto* r = static_cast<CurlRequest*>(user);
    std::lock_guard<std::mutex> lock(r->session->mutex);
    if (origin != SEEK_SET || offset < 0 || size_t(offset) > r->body.size())
        return CURL_SEEKFUNC_FAIL;
    r->bodyOffset = size_t(offset);
    // Going back to 0 in a 10-byte body makes the upload unfinished again; with an empty body it
    // stays done.
    r->uploadDone = r->bodyOffset == r->body.size();
    return CURL_SEEKFUNC_OK;
}

// curl calls this once per header line, including the status line and the blank line that ends the
// block. Returning anything but n makes curl end the transfer with a write error.
size_t CurlRequest::onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* r = static_cast<CurlRequest*>(user);
    const size_t n = size * count;
    std::lock_guard<std::mutex> lock(r->session->mutex);
    r->responseStarted = true;
    r->headerBytes += n;
    if (r->headerBytes > kHeaderLimit)
        return 0; // ends the transfer with an error
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A status line starts each response: "HTTP/1.1 200 OK".
        const size_t space = line.find(' ');
        // For "HTTP/1.1 200 OK" the space is at 8, so digits are read from 9 and code goes 2, 20,
        // 200. A line without a space starts at its end, finds no digits and fails.
        int32_t code = 0;
        int digits = 0;
        for (size_t i = space == std::string::npos ? line.size() : space + 1;
             i < line.size() && digits < 3 && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
            code = code * 10 + (line[i] - '0');
        if (digits != 3)
            return 0;
        r->status = code;
        // Drops what an earlier response of this transfer left, so queries see the headers of the
        // latest one.
        r->headers.clear();
        if (code < 200) {
            // An intermediate response fails the request, as the callers expect.
            r->intermediate = code;
            return 0;
        }
        return n;
    }
    if (line.empty()) {
        r->headersDone = r->status >= 200;
        return n;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return n;
    // "Content-Length: 12" is stored as the name "Content-Length" and the value "12"; a line with
    // nothing but blanks after the colon gets an empty value.
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    r->headers.emplace_back(line.substr(0, colon), start == std::string::npos ? "" : line.substr(start));
    return n;
}

// Takes a chunk whole or not at all. The limit is tested before the append, so held can pass it by
// up to one chunk: at 65535 bytes the next chunk still goes in, at 65536 the transfer pauses.
size_t CurlRequest::onBody(char* data, size_t size, size_t count, void* user)
{
    auto* r = static_cast<CurlRequest*>(user);
    const size_t n = size * count;
    std::lock_guard<std::mutex> lock(r->session->mutex);
    if (r->held.size() >= kHeldBodyLimit) {
        // curl keeps these bytes and gives them again once resumed.
        r->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    r->held.append(data, n);
    return n;
}

// Creates and configures the easy handle and hands it to the multi handle. It runs on the worker
// without the mutex, which is sound because sendRequested was seen under the mutex and the fields
// read here do not change after send. On failure easy is null again.
bool CurlRequest::attach(CURLM* multi, const char* userAgent, const char* caFile)
{
    easy = curl_easy_init();
    if (!easy)
        return false;
    // Name lookup and connecting share one limit in curl, so the two are added: the defaults give
    // 60000 ms. The sum is made in 64 bits so that large values cannot wrap, then capped to fit a
    // 32-bit long.
    const long connectMs = long(std::min<uint64_t>(uint64_t(timeouts.resolveMs) + timeouts.connectMs, 0x7fffffff));
    // curl has no separate send and receive limits: a transfer that moves
    // no byte for the longer of the two ends.
    const long stallSeconds = long(std::max<uint32_t>(1, std::max(timeouts.sendMs, timeouts.receiveMs) / 1000));
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
    // Restricts the transfer to the scheme the URL was opened with.
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    // 2 demands that the certificate names the host; a mismatch ends as
    // CURLE_PEER_FAILED_VERIFICATION, which secureFlags interprets.
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok && (!caFile || curl_easy_setopt(easy, CURLOPT_CAINFO, caFile) == CURLE_OK);
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK;
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlRequest::onUpload) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_READDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &CurlRequest::onSeek) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SEEKDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlRequest::onHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlRequest::onBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    // The default 30000 ms gives 30 seconds. 400 ms divides to 0 and is raised to 1, because a
    // time of 0 would switch the limit off.
    ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK;
    // Lets run find the request again from the easy handle in curl's completion message.
    ok = ok && curl_easy_setopt(easy, CURLOPT_PRIVATE, this) == CURLE_OK;
    // Added last, so a failure at any step leaves the handle outside the multi handle and the
    // cleanup below is enough.
    ok = ok && curl_multi_add_handle(multi, easy) == CURLM_OK;
    if (!ok) {
        curl_easy_cleanup(easy);
        easy = nullptr;
    }
    return ok;
}

// Does nothing for a request that was never started or whose attach failed. The handle leaves the
// multi handle before it is cleaned up, the order curl requires.
void CurlRequest::detach(CURLM* multi)
{
    if (!easy)
        return;
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    easy = nullptr;
}

// Turns a finished transfer into its error notification, and answers false while the transfer
// still runs. Callers test for success first, because here even CURLE_OK becomes an error.
bool CurlRequest::failure(Notification* kind, uint32_t* value) const
{
    if (!ended)
        return false;
    if (isSecureError(result)) {
        *kind = Notification::SecureFailure;
        *value = secureFlags(result, verifyResult);
        return true;
    }
    *kind = Notification::RequestError;
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        *value = kErrorTimeout;
        break;
    case CURLE_COULDNT_CONNECT:
        *value = kErrorCannotConnect;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        *value = kErrorNoRoute;
        break;
    default:
        // curl's own code; a transfer that ended well without what the
        // caller waits for (no headers) is curl's "weird reply".
        *value = result == CURLE_OK ? uint32_t(CURLE_WEIRD_SERVER_REPLY) : uint32_t(result);
        break;
    }
    return true;
}

// Decides, under the mutex, whether the awaited step can be reported now. False means nothing yet,
// and the worker asks again on its next pass. For a read it also moves the bytes, so a true answer
// must be delivered.
bool CurlRequest::nextNotification(Notification* kind, uint32_t* value)
{
    *value = 0;
    switch (await) {
    case Await::None:
        return false;
    case Await::Send:
        // A response that has begun counts as sent, even if the server answered before taking the
        // whole body.
        if (uploadDone || responseStarted || (ended && result == CURLE_OK)) {
            *kind = Notification::SendComplete;
            return true;
        }
        return failure(kind, value);
    case Await::Headers:
        // Tested before the failure, because onHeader ended the transfer on purpose and the caller
        // should see the 1xx status, not curl's write error.
        if (intermediate) {
            *kind = Notification::IntermediateResponse;
            *value = uint32_t(intermediate);
            return true;
        }
        if (headersDone) {
            *kind = Notification::HeadersAvailable;
            return true;
        }
        return failure(kind, value);
    case Await::Read:
        // Held bytes go out before any end or error, so a transfer that broke off still yields
        // what had arrived. With 5000 bytes held and a capacity of 4096, successive reads give
        // 4096 and then 904.
        if (!held.empty()) {
            const size_t n = std::min<size_t>(readCapacity, held.size());
            memcpy(readBuffer, held.data(), n);
            held.erase(0, n);
            *kind = Notification::ReadComplete;
            *value = uint32_t(n);
            return true;
        }
        // The value stays 0, which tells the caller that the body is complete.
        if (ended && result == CURLE_OK) {
            *kind = Notification::ReadComplete;
            return true;
        }
        return failure(kind, value);
    }
    return false;
}

// Stops and joins the worker first; after that no other thread of the session touches the
// requests, and they can be detached and deleted without the mutex. The multi handle goes last,
// once its easy handles are out.
CurlSession::~CurlSession()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake();
    if (thread.joinable())
        thread.join();
    for (CurlRequest* r : requests) {
        r->detach(multi);
        delete r;
    }
    curl_multi_cleanup(multi);
}

// Only registers the request; no connection is made until send. Null when there is no callback,
// the host has characters plainHost refuses, or the path does not start with '/'. The session
// keeps ownership, and close hands the request to the worker for deletion.
Request* CurlSession::openRequest(const Url& url, const Timeouts& timeouts, Callback callback, void* context)
{
    if (!callback || !plainHost(url.host) || url.path[0] != '/')
        return nullptr;
    auto* r = new CurlRequest;
    r->session = this;
    r->callback = callback;
    r->context = context;
    r->secure = url.secure;
    r->timeouts = timeouts;
    char origin[Url::kHostCapacity + 32];
    snprintf(origin, sizeof origin, "%s://%s:%u", url.secure ? "https" : "http", url.host, unsigned(url.port));
    r->url = std::string(origin) + url.path;
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(r);
    return r;
}

// Gives each open request at most one notification per pass. The size is read anew each time
// round, so requests opened during a callback are visited as well.
void CurlSession::deliver()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Only this thread removes requests, so indices stay valid while unlocked.
    for (size_t i = 0; i < requests.size(); ++i) {
        CurlRequest* r = requests[i];
        Notification kind;
        uint32_t value;
        if (r->closed || !r->nextNotification(&kind, &value))
            continue;
        // Cleared before the callback runs, so that the callback can itself start the next step.
        r->await = Await::None;
        // Set before the mutex is released; otherwise close could return between the unlock and
        // the callback.
        delivering = r;
        lock.unlock();
        r->callback(r->context, kind, value);
        lock.lock();
        delivering = nullptr;
        settle.notify_all();
    }
}

// The worker's loop: collect work under the mutex, apply it to curl without the mutex, let curl
// move data, record finished transfers, deliver notifications, then sleep until there is traffic
// or a wake. Delivery follows the recording, so an outcome is reported in the same pass.
void CurlSession::run()
{
    std::vector<CurlRequest*> closing, starting, resuming;
    for (;;) {
        closing.clear();
        starting.clear();
        resuming.clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return;
            // The index stays put after an erase, because the next request has moved into its
            // place.
            for (size_t i = 0; i < requests.size();) {
                CurlRequest* r = requests[i];
                if (r->closed) {
                    closing.push_back(r);
                    requests.erase(requests.begin() + long(i));
                    continue;
                }
                if (r->sendRequested && !r->easy && !r->ended)
                    starting.push_back(r);
                // Cleared here, before curl_easy_pause, because resuming can call onBody at once
                // and that may set it again.
                if (r->paused && r->held.size() < kHeldBodyLimit) {
                    r->paused = false;
                    resuming.push_back(r);
                }
                ++i;
            }
        }
        // curl calls back into the requests, which take the mutex: it stays free here.
        for (CurlRequest* r : closing) {
            r->detach(multi);
            delete r;
        }
        for (CurlRequest* r : starting) {
            if (!r->attach(multi, userAgent.c_str(), caFile.empty() ? nullptr : caFile.c_str())) {
                // Recorded as an ended transfer, so the awaited SendComplete arrives as a
                // RequestError instead of never.
                std::lock_guard<std::mutex> lock(mutex);
                r->ended = true;
                r->result = CURLE_FAILED_INIT;
            }
        }
        for (CurlRequest* r : resuming)
            curl_easy_pause(r->easy, CURLPAUSE_CONT);
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        // The easy handle stays attached after its transfer ends; detach releases it when the
        // request is closed or the session destroyed.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CurlRequest* r = nullptr;
            long verify = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &r);
            curl_easy_getinfo(message->easy_handle, CURLINFO_SSL_VERIFYRESULT, &verify);
            if (!r)
                continue;
            std::lock_guard<std::mutex> lock(mutex);
            r->ended = true;
            r->result = message->data.result;
            r->verifyResult = verify;
        }
        deliver();
        curl_multi_poll(multi, nullptr, 0, kIdlePollMs, nullptr);
    }
}

// Global curl setup happens once per process, whichever thread opens the first session. A failure
// is remembered, so later sessions are refused too.
std::once_flag g_curlInit;
bool g_curlReady = false;

} // namespace

// Starts a session with its worker; null when curl cannot start. A null or empty caFile leaves
// curl's default authorities in use.
Session* openCurlSession(const char* userAgent, const char* caFile)
{
    std::call_once(g_curlInit, [] { g_curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!g_curlReady) {
        fprintf(stderr, "http: libcurl could not start\n");
        return nullptr;
    }
    auto* session = new CurlSession;
    session->userAgent = userAgent ? userAgent : "";
    session->caFile = caFile ? caFile : "";
    session->multi = curl_multi_init();
    if (!session->multi) {
        // No thread exists yet, which is why the destructor tests joinable before it joins.
        delete session;
        return nullptr;
    }
    // Started last: the worker reads userAgent, caFile and multi without the mutex, so they must
    // be set before and left alone afterwards.
    session->thread = std::thread([session] { session->run(); });
    pthread_setname_np(session->thread.native_handle(), "HTTP curl");
    return session;
}

} // namespace plat::http
