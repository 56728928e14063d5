// The HTTP client over the fake transport: states, errors, reply limits,
// the submission limit, time-outs and disposal while reading.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "tests/game/online/sharing_fixture.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace {

using plat::http::FakeReply;
using tvtest::kSharingHost;

struct Outcome {
    bool success;
    uint32_t code;
    uint32_t native;
};

class HttpClient : public tvtest::SharingServerTest {
protected:
    CHTTPRequestBase* post(const char* path, CHTTPReplyBuffer* reply, const char* body = "a=1",
                           const char* scheme = "https://sharing.test")
    {
        const std::string url = std::string(scheme) + path;
        return handler.post(nullptr, url.c_str(), reply, "X-Test: 1\r\n", reinterpret_cast<const uint8_t*>(body),
                            uint32_t(strlen(body)));
    }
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
        EXPECT_EQ(outcome.native, row.success ? 0u : uint32_t(row.status)) << row.status;
    }
}

TEST_F(HttpClient, MultiChunkReplyArrivesWholeWithItsZero)
{
    FakeReply reply = tvtest::jsonReply(std::string(20000, 'x') + "end");
    reply.chunk = 3000;
    server.route(kSharingHost, "/big", reply);
    std::vector<uint8_t> data(30000, 0xAB);
    CHTTPReplyBuffer buffer{data.data(), uint32_t(data.size()), 0};
    EXPECT_TRUE(run("/big", &buffer).success);
    EXPECT_EQ(buffer.length, 20004u);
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
        memset(data, 0xCD, sizeof data);
        CHTTPReplyBuffer reply{data, sizeof data, 0};
        const Outcome outcome = run(path.c_str(), &reply);
        EXPECT_EQ(outcome.success, row.success) << row.bytes;
        if (row.success) {
            EXPECT_EQ(reply.length, row.bytes + 1);
            EXPECT_EQ(data[row.bytes], 0);
        } else {
            // Too long is a failure with a code of its own, never SUCCESS.
            EXPECT_EQ(outcome.code, NET_NO_MEMORY) << row.bytes;
            EXPECT_LT(reply.length, sizeof data);
        }
    }
}

TEST_F(HttpClient, TransportFailuresCarryTheirCodes)
{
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
    const Outcome unrouted = run("/nowhere", &buffer);
    EXPECT_EQ(unrouted.code, NET_HTTP_ERROR);
    EXPECT_EQ(unrouted.native, plat::http::kErrorNoRoute);
}

TEST_F(HttpClient, TheSchemeNotThePortChoosesTls)
{
    server.route(kSharingHost, "", tvtest::jsonReply("{}"));
    uint8_t data[32] = {};
    CHTTPReplyBuffer buffer{data, sizeof data, 0};
    const char* urls[] = {"https://sharing.test:8443", "http://sharing.test:443", "https://sharing.test"};
    for (const char* url : urls) {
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
    EXPECT_TRUE(tvtest::holdsFor([&] { return !request->isComplete(); }, std::chrono::milliseconds(50)));
    g_now = 1029.9;
    EXPECT_TRUE(tvtest::holdsFor([&] { return !request->isComplete(); }, std::chrono::milliseconds(20)));
    g_now = 1030.5;
    ASSERT_TRUE(tvtest::waitUntil([&] { return request->isComplete(); }));
    EXPECT_EQ(request->getError().errorCode, NET_HTTP_ERROR);
    EXPECT_EQ(request->getError().nativeErrorCode, plat::http::kErrorTimeout);
    request->dispose();
    server.setClock(nullptr);
}

TEST_F(HttpClient, DisposingWhileReadingStopsEveryWrite)
{
    FakeReply reply = tvtest::jsonReply(std::string(9000, 'z'));
    reply.chunk = 1000;
    reply.holdAfterFirstRead = true;
    server.route(kSharingHost, "/slow", reply);
    auto* data = new uint8_t[16384];
    auto* record = new CHTTPReplyBuffer{data, 16384, 0};
    CHTTPRequestBase* request = post("/slow", record);
    ASSERT_TRUE(tvtest::waitUntil([&] { return server.heldReads() == 1; })) << "the second read never waited";
    request->dispose();
    // The owner frees its storage at once: any later write is a use after free.
    delete[] data;
    delete record;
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
        requests[i] = handler.post(nullptr, "https://sharing.test/q", &replies[i], "", nullptr, 0);
    }
    for (int i = 0; i < 31; ++i)
        EXPECT_NE(requests[i], handler.refusedRequest()) << i;
    CHTTPRequestBase* refused = requests[31];
    EXPECT_EQ(refused, handler.refusedRequest());
    EXPECT_TRUE(refused->isComplete());
    EXPECT_FALSE(refused->wasSuccessful());
    EXPECT_EQ(refused->getError().errorCode, NET_NO_MEMORY);
    refused->dispose();
    EXPECT_TRUE(refused->isComplete()) << "disposing the handler's record changes nothing";
    // Once the ring is taken, posts are accepted again.
    handler.update();
    EXPECT_EQ(handler.activeCount(), 31);
    CHTTPRequestBase* again = handler.post(nullptr, "https://sharing.test/q", &replies[31], "", nullptr, 0);
    EXPECT_NE(again, handler.refusedRequest());
    requests[31] = again;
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
    ASSERT_TRUE(tvtest::waitUntil([&] {
        handler.update();
        return handler.activeCount() == 0;
    }));
    handler.stop();
}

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
        if (!row.ok)
            continue;
        EXPECT_EQ(url.secure, row.secure) << row.text;
        EXPECT_EQ(url.port, row.port) << row.text;
        EXPECT_STREQ(url.host, row.host) << row.text;
        EXPECT_STREQ(url.path, row.path) << row.text;
    }
    plat::http::Url url;
    EXPECT_FALSE(plat::http::crackUrl(("https://" + std::string(300, 'h') + "/").c_str(), &url));
}

} // namespace
