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

// The value of one header line of a request; empty without the header.
inline std::string headerValue(const plat::http::FakeExchange& exchange, const std::string& name)
{
    for (const std::string& line : headerLines(exchange.headers))
        if (line.rfind(name + ": ", 0) == 0)
            return line.substr(name.size() + 2);
    return "";
}

// The raw (still URL-encoded) value of a body argument; "<none>" without it.
inline std::string bodyValue(const std::string& body, const std::string& name)
{
    const std::string key = name + "=";
    size_t at = 0;
    while (at < body.size()) {
        const size_t end = body.find('&', at);
        const std::string pair = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (pair.rfind(key, 0) == 0)
            return pair.substr(key.size());
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return "<none>";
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
