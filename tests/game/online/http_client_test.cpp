// The HTTP client over the fake transport: states, errors, reply limits,
// the submission limit, time-outs and disposal while reading. Then the same
// client over libcurl against a server of the test's own on loopback.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "platform/http/http_curl.h"
#include "tests/game/online/loopback_https_server.h"
#include "tests/game/online/sharing_fixture.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

using plat::http::FakeReply;
using tvtest::kSharingHost;

// This is a copy of what a request reported, taken because the request must not be read after it
// has been disposed.
struct Outcome {
    bool success;
    uint32_t code;
    uint32_t native;
};

class HttpClient : public tvtest::SharingServerTest {
protected:
    // The scheme argument includes the host and may include a port; the path is appended to it
    // unchanged. The length sent is that of the C string, so the body's closing zero doesn't
    // travel.
    CHTTPRequestBase* post(const char* path, CHTTPReplyBuffer* reply, const char* body = "a=1",
                           const char* scheme = "https://sharing.test")
    {
        const std::string url = std::string(scheme) + path;
        return handler.post(nullptr, url.c_str(), reply, "X-Test: 1\r\n", reinterpret_cast<const uint8_t*>(body),
                            uint32_t(strlen(body)));
    }
    // The order inside is fixed: wait, read the result, dispose. The reply buffer belongs to the
    // caller and can still be examined after this returns.
    Outcome run(const char* path, CHTTPReplyBuffer* reply)
    {
        CHTTPRequestBase* request = post(path, reply);
        EXPECT_TRUE(tvtest::waitUntil([&] { return request->isComplete(); })) << path;
        const Outcome outcome{request->wasSuccessful(), request->getError().errorCode,
                              request->getError().nativeErrorCode};
        request->dispose();
        return outcome;
    }
};

TEST_F(HttpClient, StatusCodesDecideSuccessAndError)
{
    // The rows sit on the borders: 399 is still a success and 400 is the first failure. 550 is a
    // failure like 500 but has a code of its own.
    struct Row {
        int32_t status;
        bool success;
        uint32_t code;
    } rows[] = {
        {200, true, NET_SUCCESS},     {399, true, NET_SUCCESS},    {400, false, NET_HTTP_ERROR},
        {404, false, NET_HTTP_ERROR}, {500, false, NET_HTTP_ERROR}, {550, false, NET_XHTTP_ERROR},
    };
    for (const Row& row : rows) {
        const std::string path = "/s" + std::to_string(row.status);
        server.route(kSharingHost, path.c_str(), tvtest::jsonReply("{}", row.status));
        uint8_t data[64] = {};
        CHTTPReplyBuffer reply{data, sizeof data, 0};
        const Outcome outcome = run(path.c_str(), &reply);
        EXPECT_EQ(outcome.success, row.success) << row.status;
        EXPECT_EQ(outcome.code, row.code) << row.status;
        // A success leaves the native code at 0, so a caller can't read 200 or 399 from it. On
        // failure it holds the HTTP status.
        EXPECT_EQ(outcome.native, row.success ? 0u : uint32_t(row.status)) << row.status;
    }
}

TEST_F(HttpClient, MultiChunkReplyArrivesWholeWithItsZero)
{
    FakeReply reply = tvtest::jsonReply(std::string(20000, 'x') + "end");
    // The body has 20003 bytes, so it comes in seven pieces: six of 3000 and one of 2003. Each
    // must be written where the one before it ended.
    reply.chunk = 3000;
    server.route(kSharingHost, "/big", reply);
    std::vector<uint8_t> data(30000, 0xAB);
    CHTTPReplyBuffer buffer{data.data(), uint32_t(data.size()), 0};
    EXPECT_TRUE(run("/big", &buffer).success);
    // The reported length counts the closing zero: 20003 + 1 = 20004. The zero is therefore at
    // index 20003, and index 20004 is the first byte the client must leave alone.
    EXPECT_EQ(buffer.length, 20004u);
    // The string is built without a length and ends at the first zero found, so this also proves
    // that the zero stands directly behind the text.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.data())), reply.body);
    EXPECT_EQ(data[20004], 0xAB) << "nothing is written past the zero";
    const auto exchanges = server.exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].body, "a=1");
    EXPECT_EQ(exchanges[0].headers, "X-Test: 1\r\n");
    EXPECT_EQ(exchanges[0].userAgent, "tervalon-test");
}

TEST_F(HttpClient, ReplyMustLeaveRoomForItsZero)
{
    // A capacity of 16: 15 bytes fit with the zero, 16 do not.
    struct Row {
        size_t bytes;
        bool success;
    } rows[] = {{15, true}, {16, false}, {40, false}};
    for (const Row& row : rows) {
        const std::string path = "/len" + std::to_string(row.bytes);
        server.route(kSharingHost, path.c_str(), tvtest::jsonReply(std::string(row.bytes, 'r')));
        uint8_t data[16];
        // The filler isn't zero, so a zero found behind the text must have been written by the
        // client.
        memset(data, 0xCD, sizeof data);
        CHTTPReplyBuffer reply{data, sizeof data, 0};
        const Outcome outcome = run(path.c_str(), &reply);
        EXPECT_EQ(outcome.success, row.success) << row.bytes;
        if (row.success) {
            // For the 15-byte body the length is 16, the full capacity, because the zero is
            // counted.
            EXPECT_EQ(reply.length, row.bytes + 1);
            EXPECT_EQ(data[row.bytes], 0);
        } else {
            // Too long is a failure with a code of its own, never SUCCESS.
            EXPECT_EQ(outcome.code, NET_NO_MEMORY) << row.bytes;
            // After an overlong reply the length stays below the capacity, even for 40 bytes, so
            // code that trusts it can't read past the buffer.
            EXPECT_LT(reply.length, sizeof data);
        }
    }
}

TEST_F(HttpClient, TransportFailuresCarryTheirCodes)
{
    // The value that the transport gives with its failure is passed on unchanged as the native
    // code. The general code separates a TLS failure from the rest, which all become the plain
    // HTTP error.
    struct Row {
        const char* path;
        FakeReply::Failure failure;
        uint32_t value;
        uint32_t code;
        uint32_t native;
    } rows[] = {
        {"/err", FakeReply::Failure::RequestError, 12029, NET_HTTP_ERROR, 12029},
        {"/tls", FakeReply::Failure::SecureFailure, 0x8, NET_SSL_ERROR, 0x8},
        {"/1xx", FakeReply::Failure::Intermediate, 100, NET_HTTP_ERROR, 100},
        {"/write", FakeReply::Failure::WriteComplete, 0, NET_HTTP_ERROR, 0},
    };
    for (const Row& row : rows) {
        FakeReply reply = tvtest::jsonReply("{}");
        reply.failure = row.failure;
        reply.failureValue = row.value;
        server.route(kSharingHost, row.path, reply);
        uint8_t data[32] = {};
        CHTTPReplyBuffer buffer{data, sizeof data, 0};
        const Outcome outcome = run(row.path, &buffer);
        EXPECT_FALSE(outcome.success) << row.path;
        EXPECT_EQ(outcome.code, row.code) << row.path;
        EXPECT_EQ(outcome.native, row.native) << row.path;
    }
    uint8_t data[32] = {};
    CHTTPReplyBuffer buffer{data, sizeof data, 0};
    // No route exists for this path, so the failure comes from the transport itself. It is
    // reported like any other request error, with the transport's number as the native code.
    const Outcome unrouted = run("/nowhere", &buffer);
    EXPECT_EQ(unrouted.code, NET_HTTP_ERROR);
    EXPECT_EQ(unrouted.native, plat::http::kErrorNoRoute);
}

TEST_F(HttpClient, TheSchemeNotThePortChoosesTls)
{
    server.route(kSharingHost, "", tvtest::jsonReply("{}"));
    uint8_t data[32] = {};
    CHTTPReplyBuffer buffer{data, sizeof data, 0};
    // The first two URLs pair each scheme with a port that suggests otherwise. The third has none,
    // so its 443 must come from the scheme.
    const char* urls[] = {"https://sharing.test:8443", "http://sharing.test:443", "https://sharing.test"};
    for (const char* url : urls) {
        // One buffer serves all three posts because each request is complete and disposed before
        // the next one starts. Sharing it between running requests would mix their replies.
        CHTTPRequestBase* request = post("/p", &buffer, "a=1", url);
        ASSERT_TRUE(tvtest::waitUntil([&] { return request->isComplete(); }));
        request->dispose();
    }
    const auto exchanges = server.exchanges();
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_TRUE(exchanges[0].secure);
    EXPECT_EQ(exchanges[0].port, 8443);
    EXPECT_FALSE(exchanges[1].secure);
    EXPECT_EQ(exchanges[1].port, 443);
    EXPECT_TRUE(exchanges[2].secure);
    EXPECT_EQ(exchanges[2].port, 443);
}

// The clock is read through a plain function pointer, which can't carry state, so the time is a
// global. It is atomic because the test moves it while other threads may be reading it.
std::atomic<double> g_now{0};
double manualNow() { return g_now.load(); }

TEST_F(HttpClient, ASilentServerTimesOutOnTheInjectedClock)
{
    g_now = 1000;
    server.setClock(&manualNow);
    FakeReply reply = tvtest::jsonReply("{}");
    reply.failure = FakeReply::Failure::NoAnswer;
    server.route(kSharingHost, "/silent", reply);
    uint8_t data[32] = {};
    CHTTPReplyBuffer buffer{data, sizeof data, 0};
    CHTTPRequestBase* request = post("/silent", &buffer);
    // Without headers there is nothing to read.
    char value[16];
    EXPECT_FALSE(request->getHeader(value, sizeof value, "Exception"));
    // The time-out counts from when the request waits for its answer, read
    // on the injected clock: move the clock only once it does.
    ASSERT_TRUE(tvtest::waitUntil([&] { return server.awaitingAnswer() == 1; }));
    EXPECT_FALSE(request->isComplete());
    // The request has waited 29.9 of its 30 seconds. The short stretch of real time gives the
    // handler's thread a chance to look at the clock and wrongly give up.
    g_now = 1029.9;
    EXPECT_TRUE(tvtest::holdsFor([&] { return !request->isComplete(); }, std::chrono::milliseconds(20)));
    // Now 30.5 seconds have passed on the injected clock and the request must end, although hardly
    // any real time has gone by.
    g_now = 1030.5;
    ASSERT_TRUE(tvtest::waitUntil([&] { return request->isComplete(); }));
    EXPECT_EQ(request->getError().errorCode, NET_HTTP_ERROR);
    EXPECT_EQ(request->getError().nativeErrorCode, plat::http::kErrorTimeout);
    request->dispose();
    // The manual clock stands still, so it is taken away before the fixture is torn down.
    server.setClock(nullptr);
}

TEST_F(HttpClient, DisposingWhileReadingStopsEveryWrite)
{
    FakeReply reply = tvtest::jsonReply(std::string(9000, 'z'));
    reply.chunk = 1000;
    // The server hands over the first 1000 of 9000 bytes and then holds the next read. That stops
    // the request in the middle of the reply, with the buffer in use.
    reply.holdAfterFirstRead = true;
    server.route(kSharingHost, "/slow", reply);
    // The bytes and the record that describes them are separate allocations, so that both can be
    // freed the moment dispose returns.
    auto* data = new uint8_t[16384];
    auto* record = new CHTTPReplyBuffer{data, 16384, 0};
    CHTTPRequestBase* request = post("/slow", record);
    ASSERT_TRUE(tvtest::waitUntil([&] { return server.heldReads() == 1; })) << "the second read never waited";
    // The caller may reclaim its memory as soon as dispose returns, whatever the transport is
    // still doing. The request itself lives on until the handler gets round to destroying it.
    request->dispose();
    // The owner frees its storage at once: any later write is a use after free.
    delete[] data;
    delete record;
    // The held read is now let go. Its data has no owner any more and must be dropped, after which
    // the handler and the server must both end up with nothing open.
    server.releaseHeld();
    ASSERT_TRUE(tvtest::waitUntil([&] { return handler.activeCount() == 0 && server.openRequests() == 0; }))
        << "the abandoned request was never destroyed";
}

TEST(HttpClientQueue, TheThirtySecondWaitingPostGetsTheRefusedRequest)
{
    plat::http::FakeServer server;
    server.route(kSharingHost, "", tvtest::jsonReply("ok"));
    CHTTPRequestHandler handler;
    // No thread: the ring is not emptied until update runs.
    ASSERT_TRUE(handler.init("queue", server.openSession("queue"), false));
    uint8_t data[32][16] = {};
    CHTTPReplyBuffer replies[32];
    CHTTPRequestBase* requests[32];
    for (int i = 0; i < 32; ++i) {
        replies[i] = {data[i], 16, 0};
        // Nothing empties the ring during this loop, so the posts pile up: the first 31 are kept
        // waiting and the 32nd finds no place.
        requests[i] = handler.post(nullptr, "https://sharing.test/q", &replies[i], "", nullptr, 0);
    }
    for (int i = 0; i < 31; ++i)
        EXPECT_NE(requests[i], handler.refusedRequest()) << i;
    // A refused post returns a request and not null. It is already complete and failed, so a
    // caller's usual sequence of waiting, checking and disposing works without a special case.
    CHTTPRequestBase* refused = requests[31];
    EXPECT_EQ(refused, handler.refusedRequest());
    EXPECT_TRUE(refused->isComplete());
    EXPECT_FALSE(refused->wasSuccessful());
    EXPECT_EQ(refused->getError().errorCode, NET_NO_MEMORY);
    refused->dispose();
    EXPECT_TRUE(refused->isComplete()) << "disposing the handler's record changes nothing";
    // Once the ring is taken, posts are accepted again.
    handler.update();
    // One update takes all 31 waiting posts. The refused one was never queued, so it isn't counted
    // and won't be tried again later.
    EXPECT_EQ(handler.activeCount(), 31);
    // The buffer of the refused post can be used again at once, since that post never started. The
    // new request takes its place in the array, so the loops below don't touch the shared refused
    // record.
    CHTTPRequestBase* again = handler.post(nullptr, "https://sharing.test/q", &replies[31], "", nullptr, 0);
    EXPECT_NE(again, handler.refusedRequest());
    requests[31] = again;
    // This handler has no thread of its own, so the waiting loop must drive it; without the update
    // inside, no request would ever complete.
    ASSERT_TRUE(tvtest::waitUntil([&] {
        handler.update();
        for (CHTTPRequestBase* r : requests)
            if (!r->isComplete())
                return false;
        return true;
    }));
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(requests[i]->wasSuccessful()) << i;
        requests[i]->dispose();
    }
    // Disposing only marks a request, and an update destroys it. The loop therefore runs until
    // none is active before the handler is stopped.
    ASSERT_TRUE(tvtest::waitUntil([&] {
        handler.update();
        return handler.activeCount() == 0;
    }));
    handler.stop();
}

// A missing port comes from the scheme and a missing path becomes "/". The scheme may be in
// capitals, and the query stays part of the path. A port must be all digits and lie between 1 and
// 65535; 65536 would wrap to 0 in 16 bits.
TEST(HttpUrl, CrackTable)
{
    struct Row {
        const char* text;
        bool ok;
        bool secure;
        uint16_t port;
        const char* host;
        const char* path;
    } rows[] = {
        {"https://a.b/server/", true, true, 443, "a.b", "/server/"},
        {"http://a.b", true, false, 80, "a.b", "/"},
        {"HTTPS://a.b:8443/x?y=1", true, true, 8443, "a.b", "/x?y=1"},
        {"ftp://a.b/", false, false, 0, "", ""},
        {"https://:443/", false, false, 0, "", ""},
        {"https://a.b:0/", false, false, 0, "", ""},
        {"https://a.b:65536/", false, false, 0, "", ""},
        {"https://a.b:8x/", false, false, 0, "", ""},
    };
    for (const Row& row : rows) {
        plat::http::Url url;
        EXPECT_EQ(plat::http::crackUrl(row.text, &url), row.ok) << row.text;
        // A refused URL leaves no result to rely on, so its fields aren't compared.
        if (!row.ok)
            continue;
        EXPECT_EQ(url.secure, row.secure) << row.text;
        EXPECT_EQ(url.port, row.port) << row.text;
        EXPECT_STREQ(url.host, row.host) << row.text;
        EXPECT_STREQ(url.path, row.path) << row.text;
    }
    plat::http::Url url;
    // A host of 300 characters must be refused as a whole; a shortened name would lead to a
    // different server.
    EXPECT_FALSE(plat::http::crackUrl(("https://" + std::string(300, 'h') + "/").c_str(), &url));
}

// ---- Over libcurl ------------------------------------------------------------------

// A handler whose transport is libcurl, trusting the one certificate given.
struct CurlClient {
    explicit CurlClient(const tvtest::LoopbackCertificate& trusted) : ca(trusted.certificatePem)
    {
        // A proxy from the environment would take loopback traffic elsewhere.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        // The handler is initialised only when the certificate file was written. A constructor
        // can't return a failure, so each test has to check ready before it posts.
        ready = ca.ok() && handler.init("tervalon-test", plat::http::openCurlSession("tervalon-test", ca.path()));
    }
    // The handler is stopped before any member is destroyed. The certificate file goes last
    // because it is declared first, so its path stays valid for as long as the transport can use
    // it.
    ~CurlClient() { handler.stop(); }

    // Posts and waits; the request stays the caller's to dispose.
    CHTTPRequestBase* postAndWait(const std::string& url, CHTTPReplyBuffer* reply, const char* body = "a=1")
    {
        CHTTPRequestBase* request = handler.post(nullptr, url.c_str(), reply, "X-Test: 1\r\n",
                                                 reinterpret_cast<const uint8_t*>(body), uint32_t(strlen(body)));
        EXPECT_TRUE(tvtest::waitUntil([&] { return request->isComplete(); })) << url;
        return request;
    }

    tvtest::TempTextFile ca;
    CHTTPRequestHandler handler;
    bool ready = false;
};

// Header names are compared without regard to case, as HTTP treats them. The colon is part of the
// comparison, so a longer name that merely begins with "Host" is not mistaken for it.
bool isTransportsOwn(const std::string& line)
{
    for (const char* name : {"Host:", "User-Agent:", "Content-Length:"})
        if (strncasecmp(line.c_str(), name, strlen(name)) == 0)
            return true;
    return false;
}

TEST_F(HttpClient, CurlLoopback)
{
    tvtest::LoopbackCertificate certificate;
    ASSERT_TRUE(tvtest::makeLoopbackCertificate(&certificate));
    tvtest::LoopbackReply answer;
    answer.body = "{\"user\":true}";
    answer.headerLines = {"Exception: none"};
    tvtest::LoopbackHttpServer https;
    ASSERT_TRUE(https.start(&certificate, {{"/server/", answer}}));
    CurlClient client(certificate);
    ASSERT_TRUE(client.ready);

    CHTTPArgumentList arguments;
    arguments.addInt("version", 4);
    // The space and the ampersand both have a meaning in a form body, so this value would split or
    // change if it were sent unescaped.
    arguments.addString("login", "a b&c");
    uint8_t data[256];
    memset(data, 0xAB, sizeof data);
    CHTTPReplyBuffer reply{data, sizeof data, 0};
    const std::string url = https.url("https", "/server/");
    // The service call builds the headers and the form body from the arguments, so this covers the
    // whole way from the argument list to the server.
    CHTTPRequestBase* request = postServiceRequest(nullptr, &client.handler, &reply, url.c_str(),
                                                   kSharingServiceName, "hasUser", arguments);
    ASSERT_TRUE(tvtest::waitUntil([&] { return request->isComplete(); }));
    ASSERT_TRUE(request->wasSuccessful())
        << request->getError().errorCode << " " << request->getError().nativeErrorCode;
    char value[32] = {};
    // The server sends "Exception" and the test asks for "exception": names are matched without
    // regard to case, and the value comes without the space after the colon.
    EXPECT_TRUE(request->getHeader(value, sizeof value, "exception"));
    EXPECT_STREQ(value, "none");
    request->dispose();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), answer.body);
    EXPECT_EQ(reply.length, answer.body.size() + 1);
    // The body has 13 characters, so the length is 14 with the zero, and index 14 is the first
    // byte that must still hold the filler.
    EXPECT_EQ(data[reply.length], 0xAB) << "nothing is written past the zero";

    const auto seen = https.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].tls);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/server/");
    EXPECT_EQ(seen[0].body, std::string(arguments.body(), arguments.bodyLength()));
    // The caller's eight lines arrive in order; besides them only what HTTP
    // itself needs, and the agent named at init.
    std::vector<std::string> callers;
    for (const std::string& line : seen[0].headerLines)
        if (!isTransportsOwn(line))
            callers.push_back(line);
    // The expected lines are formatted afresh from the same inputs and compared with what reached
    // the server, so a line lost, added or moved on the way would show.
    char block[512];
    ASSERT_TRUE(formatServiceHeaders(block, int32_t(sizeof block), "hasUser", arguments.arguments(),
                                     kSharingServiceName));
    // The count is checked separately because both sides of the next comparison come from the same
    // formatter and would agree even if it dropped a line.
    EXPECT_EQ(callers.size(), 8u);
    EXPECT_EQ(callers, tvtest::headerLines(block));
    EXPECT_NE(std::find(seen[0].headerLines.begin(), seen[0].headerLines.end(), "User-Agent: tervalon-test"),
              seen[0].headerLines.end());
}

TEST_F(HttpClient, CurlLoopbackStatusAndLongReplies)
{
    tvtest::LoopbackCertificate certificate;
    ASSERT_TRUE(tvtest::makeLoopbackCertificate(&certificate));
    // Longer than the backend holds before it pauses the transfer.
    std::string longBody(300000, 0);
    // The letters repeat every 26 bytes, so a lost or doubled piece shifts the pattern, unless its
    // size is a multiple of 26, and the comparison fails.
    for (size_t i = 0; i < longBody.size(); ++i)
        longBody[i] = char('a' + i % 26);
    tvtest::LoopbackReply ok, failed, missing, intermediate;
    ok.body = longBody;
    failed.status = 550;
    failed.headerLines = {"Exception: NoSuchUser"};
    missing.status = 404;
    intermediate.status = 102;
    tvtest::LoopbackHttpServer https;
    ASSERT_TRUE(
        https.start(&certificate, {{"/long", ok}, {"/550", failed}, {"/404", missing}, {"/1xx", intermediate}}));
    CurlClient client(certificate);
    ASSERT_TRUE(client.ready);
    struct Row {
        const char* path;
        uint32_t capacity;
        bool success;
        uint32_t code, native;
    } rows[] = {
        {"/long", 300001, true, NET_SUCCESS, 0},   // the body and its zero fill the buffer exactly
        {"/long", 300000, false, NET_NO_MEMORY, 0}, // no room for the zero
        {"/550", 64, false, NET_XHTTP_ERROR, 550},
        {"/404", 64, false, NET_HTTP_ERROR, 404},
        {"/1xx", 64, false, NET_HTTP_ERROR, 102},
    };
    for (const Row& row : rows) {
        // The vector has exactly the stated capacity with nothing to spare, so a write of one byte
        // too many would leave the allocation.
        std::vector<uint8_t> data(row.capacity);
        CHTTPReplyBuffer reply{data.data(), row.capacity, 0};
        CHTTPRequestBase* request = client.postAndWait(https.url("https", row.path), &reply);
        EXPECT_EQ(request->wasSuccessful(), row.success) << row.path << " " << row.capacity;
        EXPECT_EQ(request->getError().errorCode, row.code) << row.path << " " << row.capacity;
        EXPECT_EQ(request->getError().nativeErrorCode, row.native) << row.path << " " << row.capacity;
        // The headers of a failed reply can still be read, which is how a caller learns the name
        // of the exception behind a 550. They must be read before dispose.
        if (row.code == NET_XHTTP_ERROR) {
            char value[32];
            EXPECT_TRUE(request->getHeader(value, sizeof value, "Exception"));
            EXPECT_STREQ(value, "NoSuchUser");
        }
        request->dispose();
        if (row.success) {
            // The 300000 bytes and the zero make 300001, which is both the length and the capacity
            // in the row that succeeds.
            EXPECT_EQ(reply.length, row.capacity);
            EXPECT_EQ(memcmp(data.data(), longBody.data(), longBody.size()), 0);
            EXPECT_EQ(data.back(), 0);
        }
    }
}

TEST_F(HttpClient, CurlLoopbackRefusesAnUntrustedServer)
{
    // Both certificates are made the same way, so the one thing wrong with the server is that the
    // client was given the other one to trust.
    tvtest::LoopbackCertificate served, trusted;
    ASSERT_TRUE(tvtest::makeLoopbackCertificate(&served));
    ASSERT_TRUE(tvtest::makeLoopbackCertificate(&trusted));
    tvtest::LoopbackReply answer;
    answer.body = "{}";
    tvtest::LoopbackHttpServer https;
    ASSERT_TRUE(https.start(&served, {{"/server/", answer}}));
    CurlClient client(trusted);
    ASSERT_TRUE(client.ready);
    uint8_t data[64] = {};
    CHTTPReplyBuffer reply{data, sizeof data, 0};
    // The body stands for something that must not leak: it may leave the client only after the
    // server's certificate has been accepted.
    CHTTPRequestBase* request = client.postAndWait(https.url("https", "/server/"), &reply, "password=secret");
    EXPECT_FALSE(request->wasSuccessful());
    EXPECT_EQ(request->getError().errorCode, NET_SSL_ERROR);
    EXPECT_EQ(request->getError().nativeErrorCode, plat::http::kSecureUntrustedIssuer);
    request->dispose();
    EXPECT_EQ(reply.length, 0u);
    // The server notices the failed handshake on its own side, perhaps after the client has given
    // up, so the test waits for it. Only then does an empty request list mean anything.
    EXPECT_TRUE(tvtest::waitUntil([&] { return https.handshakeFailures() == 1; }));
    EXPECT_TRUE(https.requests().empty()) << "nothing is sent to a server that is not trusted";
}

TEST_F(HttpClient, CurlLoopbackTlsFollowsTheScheme)
{
    tvtest::LoopbackCertificate certificate;
    ASSERT_TRUE(tvtest::makeLoopbackCertificate(&certificate));
    tvtest::LoopbackReply answer;
    answer.body = "plain";
    tvtest::LoopbackHttpServer plain;
    // Started without a certificate, this server speaks plain text only. The one made above is
    // there because the client can't be set up without one.
    ASSERT_TRUE(plain.start(nullptr, {{"/server/", answer}}));
    CurlClient client(certificate);
    ASSERT_TRUE(client.ready);
    uint8_t data[64] = {};
    CHTTPReplyBuffer reply{data, sizeof data, 0};
    CHTTPRequestBase* request = client.postAndWait(plain.url("http", "/server/"), &reply);
    EXPECT_TRUE(request->wasSuccessful());
    request->dispose();
    EXPECT_STREQ(reinterpret_cast<char*>(data), "plain");
    auto seen = plain.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].tls);
    EXPECT_EQ(seen[0].body, "a=1");
    // An https URL never falls back to plain text, whatever the port.
    request = client.postAndWait(plain.url("https", "/server/"), &reply);
    // The same server answered plain text a moment ago, so it can be reached. What fails is the
    // TLS handshake, and it must be reported as such and not as a general request error.
    EXPECT_EQ(request->getError().errorCode, NET_SSL_ERROR);
    EXPECT_EQ(request->getError().nativeErrorCode, plat::http::kSecureChannelError);
    request->dispose();
    EXPECT_TRUE(tvtest::waitUntil([&] { return plain.notHttp() == 1; })) << "the client spoke TLS";
    // The count is still 1, from the first post: the https attempt was not repeated as plain text.
    EXPECT_EQ(plain.requests().size(), 1u);
}

TEST_F(HttpClient, CurlLoopbackSendsNothingItCannotSendWhole)
{
    tvtest::LoopbackCertificate certificate;
    ASSERT_TRUE(tvtest::makeLoopbackCertificate(&certificate));
    tvtest::LoopbackReply answer;
    answer.body = "{}";
    tvtest::LoopbackHttpServer plain;
    ASSERT_TRUE(plain.start(nullptr, {{"/server/", answer}}));
    CurlClient client(certificate);
    ASSERT_TRUE(client.ready);
    // The second row puts a user name in front of the host, which the server's url helper has no
    // argument for, so that URL is put together by hand.
    const std::string port = std::to_string(plain.port());
    struct Row {
        const char* what;
        std::string url;
        const char* headers;
    } rows[] = {
        {"a line break inside a header line", plain.url("http", "/server/"), "X-A: 1\nX-B: 2\r\n"},
        {"a user name before the host", "http://someone@127.0.0.1:" + port + "/server/", "X-A: 1\r\n"},
        {"the last line whole", plain.url("http", "/server/"), "X-A: 1\r\nX-B: 2"},
    };
    // The entries match the rows by position: the first two posts must be refused and the third
    // must go out. Change both arrays together.
    const bool sent[] = {false, false, true};
    for (size_t i = 0; i < std::size(rows); ++i) {
        uint8_t data[64] = {};
        CHTTPReplyBuffer reply{data, sizeof data, 0};
        // Unsuitable input doesn't make post return null. The request completes as failed with
        // NET_API_CALL_FAILURE, so the caller finds out in the usual way.
        CHTTPRequestBase* request = client.handler.post(nullptr, rows[i].url.c_str(), &reply, rows[i].headers,
                                                        reinterpret_cast<const uint8_t*>("a=1"), 3);
        ASSERT_TRUE(tvtest::waitUntil([&] { return request->isComplete(); })) << rows[i].what;
        EXPECT_EQ(request->wasSuccessful(), sent[i]) << rows[i].what;
        if (!sent[i])
            EXPECT_EQ(request->getError().errorCode, NET_API_CALL_FAILURE) << rows[i].what;
        request->dispose();
    }
    // The last request was answered, so anything sent before it has arrived too.
    const auto seen = plain.requests();
    // Three posts were made and one arrived, so the refused two didn't reach the server even in
    // part.
    ASSERT_EQ(seen.size(), 1u);
    std::vector<std::string> callers;
    for (const std::string& line : seen[0].headerLines)
        if (!isTransportsOwn(line))
            callers.push_back(line);
    // The block of the third row has no line break at its end, and its last line still arrives
    // complete.
    EXPECT_EQ(callers, (std::vector<std::string>{"X-A: 1", "X-B: 2"}));
}

TEST_F(HttpClient, CurlLoopbackStopsWithARequestInFlight)
{
    tvtest::LoopbackCertificate certificate;
    ASSERT_TRUE(tvtest::makeLoopbackCertificate(&certificate));
    tvtest::LoopbackReply silent;
    silent.silent = true;
    tvtest::LoopbackHttpServer https;
    ASSERT_TRUE(https.start(&certificate, {{"/silent", silent}}));
    // The client is held by a pointer so that the test can destroy it halfway, while the server
    // and the reply buffer still exist.
    auto client = std::make_unique<CurlClient>(certificate);
    ASSERT_TRUE(client->ready);
    uint8_t data[64] = {};
    CHTTPReplyBuffer reply{data, sizeof data, 0};
    CHTTPRequestBase* request = client->handler.post(nullptr, https.url("https", "/silent").c_str(), &reply, "",
                                                     reinterpret_cast<const uint8_t*>("a=1"), 3);
    // Once the server has seen the request, it is certain that the client is waiting for an answer
    // and not still connecting.
    ASSERT_TRUE(tvtest::waitUntil([&] { return https.requests().size() == 1; }));
    EXPECT_FALSE(request->isComplete());
    // Stopping frees the unfinished request at once, without waiting for
    // the server or the 30 s time-out.
    const auto start = std::chrono::steady_clock::now();
    // The client's destructor stops the handler, which frees the request too. The pointer is dead
    // from here on and must not be disposed.
    client.reset();
    // Ten seconds is generous for a slow machine yet well below the 30-second time-out, so passing
    // means that the stop didn't simply wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(reply.length, 0u);
}

// The kernel's count of voluntary context switches of each of our threads
// with the given name.
uint64_t voluntarySwitches(const char* threadName, int* threads)
{
    // The sum runs over all threads of that name, and threads receives how many there were. The
    // count lets a caller tell a thread that never woke from one that doesn't exist, since both
    // give a total of 0.
    uint64_t total = 0;
    *threads = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (dirent* entry = readdir(tasks)) {
        // This skips the "." and ".." entries; the other names in this directory are thread ids.
        if (entry->d_name[0] == '.')
            continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        std::string name;
        // A thread can end between the listing and this read. The file then fails to open, the
        // name stays empty and the thread is passed over.
        std::getline(std::ifstream(folder + "/comm"), name);
        // The whole name has to match. Comparing only the beginning would count "HTTP curl" among
        // the "HTTP" threads.
        if (name != threadName)
            continue;
        ++*threads;
        std::ifstream status(folder + "/status");
        // The match must be at the start of the line, so "nonvoluntary_ctxt_switches:" isn't
        // counted. The prefix is 24 characters long, and strtoull skips the white space between it
        // and the number.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += strtoull(line.c_str() + 24, nullptr, 10);
    }
    closedir(tasks);
    return total;
}

TEST_F(HttpClient, CurlLoopbackSleepsWhenIdle)
{
    tvtest::LoopbackCertificate certificate;
    ASSERT_TRUE(tvtest::makeLoopbackCertificate(&certificate));
    tvtest::LoopbackReply answer;
    answer.body = "{}";
    tvtest::LoopbackHttpServer https;
    ASSERT_TRUE(https.start(&certificate, {{"/server/", answer}}));
    CurlClient client(certificate);
    ASSERT_TRUE(client.ready);
    uint8_t data[64] = {};
    CHTTPReplyBuffer reply{data, sizeof data, 0};
    // One complete exchange comes first, so that the idle time is measured on threads that have
    // worked and have gone back to waiting.
    CHTTPRequestBase* request = client.postAndWait(https.url("https", "/server/"), &reply);
    EXPECT_TRUE(request->wasSuccessful());
    request->dispose();
    // The handler destroys the disposed request on its next look; then both
    // threads have nothing to do.
    ASSERT_TRUE(tvtest::waitUntil([&] { return client.handler.activeCount() == 0; }));
    int curlThreads = 0, httpThreads = 0;
    const uint64_t curlBefore = voluntarySwitches("HTTP curl", &curlThreads);
    const uint64_t httpBefore = voluntarySwitches("HTTP", &httpThreads);
    // If a thread name changed, the totals would be 0 before and after and the check below would
    // pass without measuring anything; these two lines prevent that.
    ASSERT_GE(curlThreads, 1);
    ASSERT_GE(httpThreads, 1);
    // A polling loop would wake hundreds of times in this window; the odd
    // wake-up (the server's closing connection) is allowed.
    EXPECT_TRUE(tvtest::holdsFor(
        [&] {
            // The thread count is required by the call but not needed here, as the threads were
            // already found above.
            int n;
            // Each thread name may gain at most three switches over its starting total. The
            // condition must hold for the whole half second and not just at its end.
            return voluntarySwitches("HTTP curl", &n) <= curlBefore + 3 &&
                   voluntarySwitches("HTTP", &n) <= httpBefore + 3;
        },
        std::chrono::milliseconds(500)));
}

} // namespace
