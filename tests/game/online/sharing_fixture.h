#pragma once
// A handler over a private fake server, with the service URL pointed at it.
#include "game/online/http/CHTTPRequestHandler.h"
#include "game/online/http/paSharingEncoding.h"
#include "platform/http/http_fake.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tvtest {

inline constexpr const char kSharingHost[] = "sharing.test";
inline constexpr const char kSharingUrl[] = "https://sharing.test/server/";

inline plat::http::FakeReply jsonReply(const std::string& body, int32_t status = 200)
{
    plat::http::FakeReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// The header lines of a request block, without their CR LF.
inline std::vector<std::string> headerLines(const std::string& block)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < block.size()) {
        const size_t end = block.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(block.substr(at));
            break;
        }
        lines.push_back(block.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

class SharingServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xhttp::clearRedirectHosts();
        ASSERT_TRUE(xhttp::setServiceUrl(kSharingUrl));
        ASSERT_TRUE(handler.init("tervalon-test", server.openSession("tervalon-test")));
    }
    void TearDown() override { handler.stop(); }

    template <class Task>
    bool finishes(const Task& task)
    {
        return waitUntil([&] { return task.isComplete(); });
    }

    plat::http::FakeServer server;
    CHTTPRequestHandler handler;
};

} // namespace tvtest
