// The social clients' states over the fake server, and the picture post's
// checked pixel buffer.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CAuthToken.h"
#include "engine/core/text/paBase64.h"
#include "game/online/social/CSocialClient.h"
#include "tests/game/online/sharing_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

namespace {

using plat::http::FakeReply;
using tvtest::kSharingHost;

// Fixture giving every test a fresh fake server, one Facebook and one Twitter controller, and a
// Lua state that sees both controllers as globals. Replies take effect only while the client is
// updated, so a test starts a call and then runs settles().
class SocialPosting : public tvtest::SharingServerTest {
protected:
    void SetUp() override
    {
        tvtest::SharingServerTest::SetUp();
        facebook = std::make_unique<CFacebookController>(&handler);
        twitter = std::make_unique<CTwitterController>(&handler);
        L = tvtest::openLuaState(luaRegisterCPANetErrorInfo, luaRegisterCAuthToken, luaRegisterCDataBuffer,
                                 luaRegisterCSocialClient);
        // Lua gets a raw pointer while the unique_ptr keeps ownership, so the controllers have to
        // outlive the Lua state. TearDown depends on this.
        luaPushObjectPointer(L, &g_CFacebookControllerClassInfo, facebook.get());
        lua_setglobal(L, "facebook");
        luaPushObjectPointer(L, &g_CTwitterControllerClassInfo, twitter.get());
        lua_setglobal(L, "twitter");
    }
    void TearDown() override
    {
        // Teardown reverses the set-up. The Lua state closes first because its globals still point
        // at the controllers, and the controllers go before the base tears down because they were
        // built with the address of its handler.
        tvtest::closeLuaState(L);
        facebook.reset();
        twitter.reset();
        tvtest::SharingServerTest::TearDown();
    }
    // Updates the client as the frame does until its call is over.
    bool settles(CSocialClient& client)
    {
        // The wait ends in whatever state is neither Checking nor Posting, success or failure
        // alike, so callers must still check which state was reached.
        return tvtest::waitUntil([&] {
            client.update(0.016f);
            return client.state() != SocialState::Checking && client.state() != SocialState::Posting;
        });
    }

    std::unique_ptr<CFacebookController> facebook;
    std::unique_ptr<CTwitterController> twitter;
    lua_State* L = nullptr;
};

// Runs one check per row and follows the reply into the state. A non-empty url asks for
// authorisation and becomes the text, an error denies access and becomes the text, and a reply
// with neither means Ready with the whole body as text. An HTTP 500 ends in AuthorisationRequired
// even though its body is well formed.
TEST_F(SocialPosting, CheckRepliesMoveTheState)
{
    struct Row {
        int32_t status;
        // The last row's body is 10 + 1012 + 2 = 1024 bytes: the opening up to the value, the
        // filler and the closing quote and brace.
        std::string body;
        SocialState state;
        // An empty string means the text is not compared for that row.
        std::string text;
        uint32_t lastResult;
    } rows[] = {
        {200, R"({"url":"https://auth.test/allow"})", SocialState::AuthorisationRequired, "https://auth.test/allow",
         NET_SUCCESS},
        {200, R"({"url":"","error":"denied by user"})", SocialState::AccessDenied, "denied by user",
         NET_API_CALL_FAILURE},
        {200, "{}", SocialState::Ready, "{}", NET_SUCCESS},
        {500, R"({"url":"https://auth.test/allow"})", SocialState::AuthorisationRequired, "", NET_API_CALL_FAILURE},
        // 1024 bytes leave no room for the zero: the call fails.
        {200, "{\"error\":\"" + std::string(1012, 'e') + "\"}", SocialState::AuthorisationRequired, "",
         NET_API_CALL_FAILURE},
    };
    for (const Row& row : rows) {
        // All rows share one path, so the route is set again before each check.
        server.route(kSharingHost, "/server/", tvtest::jsonReply(row.body, row.status));
        // A fresh client each time: the Facebook result is only set by failures.
        CFacebookController client(&handler);
        // The starting state is also the end state of the failing rows. Seeing Checking in between
        // proves that the call really started and came back.
        ASSERT_EQ(client.client.state(), SocialState::AuthorisationRequired);
        client.client.check(nullptr, "sess");
        EXPECT_EQ(client.client.state(), SocialState::Checking);
        ASSERT_TRUE(settles(client.client)) << row.body;
        EXPECT_EQ(client.client.state(), row.state) << row.body;
        if (!row.text.empty())
            EXPECT_EQ(client.client.text(), row.text) << row.body;
        EXPECT_EQ(client.client.lastResult().errorCode, row.lastResult) << row.body;
    }
    const auto exchange = server.exchanges().back();
    EXPECT_EQ(exchange.body, "session=sess");
    // The header lines are picked by position, so a header added ahead of these shifts both
    // indexes.
    EXPECT_EQ(tvtest::headerLines(exchange.headers)[5], "Action: facebookCheck");
    // The number after the name is not the length of the value: the post test sends a one-letter
    // session and expects 4 as well.
    EXPECT_EQ(tvtest::headerLines(exchange.headers)[6], "Arguments: session;4");
}

TEST_F(SocialPosting, ASecondLoginWhileCheckingSendsNothing)
{
    // Two leading spaces make the reply four bytes long and are legal JSON whitespace. Sent one
    // byte at a time and held after the first read, it leaves the client in Checking with a reply
    // half received.
    FakeReply held = tvtest::jsonReply(std::string(2, ' ') + "{}");
    held.chunk = 1;
    held.holdAfterFirstRead = true;
    server.route(kSharingHost, "/server/", held);
    ASSERT_EQ(tvtest::runLua(L, "twitter:login(nil, 's1')"), "");
    // Without this wait the first request might not have reached the server yet, and the count of
    // exchanges below would prove nothing.
    ASSERT_TRUE(tvtest::waitUntil([&] { return server.heldReads() == 1; }));
    ASSERT_EQ(tvtest::runLua(L, "twitter:login(nil, 's2') busy = twitter:operationInProgress()"), "");
    EXPECT_TRUE(tvtest::globalBoolean(L, "busy"));
    EXPECT_EQ(server.exchanges().size(), 1u);
    server.releaseHeld();
    ASSERT_TRUE(settles(twitter->client));
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        enabled = twitter:twitterEnabled(0)
        busy = twitter:operationInProgress()
        pending = twitter:hasPendingOperation()
    )lua"),
              "");
    EXPECT_TRUE(tvtest::globalBoolean(L, "enabled"));
    EXPECT_FALSE(tvtest::globalBoolean(L, "busy"));
    EXPECT_FALSE(tvtest::globalBoolean(L, "pending"));
    EXPECT_EQ(tvtest::headerLines(server.exchanges()[0].headers)[5], "Action: twitterCheck");
}

TEST_F(SocialPosting, PostSendsAPngFromACheckedBuffer)
{
    server.route(kSharingHost, "/server/", tvtest::jsonReply(R"({"error":"no"})"));
    // 2 x 3 pixels need 24 bytes.
    const char* bad[] = {
        "facebook:postImageToFacebook(nil, 0, 's', 'm', nil, nil, native.CDataBuffer(23), 0, 2, 3)",
        "facebook:postImageToFacebook(nil, 0, 's', 'm', nil, nil, native.CDataBuffer(24), 0, -2, -3)",
        "facebook:postImageToFacebook(nil, 0, 's', 'm', nil, nil, native.CDataBuffer(24), 0, 2^31, 2^31)",
        "facebook:postImageToFacebook(nil, 0, 's', 'm', nil, nil, nil, 0, 2, 3)",
    };
    // The buffer one byte short fails on size. Two negative sides multiply to a valid 6 pixels, so
    // the sign needs its own check. The huge sides need 2^31 * 2^31 * 4 = 2^64 bytes, which wraps
    // to 0 in 64 bits.
    for (const char* code : bad)
        EXPECT_NE(tvtest::runLua(L, code), "") << code;
    EXPECT_TRUE(server.exchanges().empty());
    // The accepted call goes through postVideoToFacebook, and its pixels still leave as the image
    // field checked below.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local image = native.CFacebookImage()
        image.location = "here"
        facebook:postVideoToFacebook(nil, 0, "s", "hi there", image, native.CFacebookLink(),
                                     native.CDataBuffer(24), 0, 2, 3)
        busy = facebook:operationInProgress()
    )lua"),
              "");
    EXPECT_TRUE(tvtest::globalBoolean(L, "busy"));
    ASSERT_TRUE(settles(facebook->client));
    ASSERT_EQ(tvtest::runLua(L, "denied = facebook:accessDenied() text = facebook:url() code = facebook:getLastResult()"),
              "");
    EXPECT_TRUE(tvtest::globalBoolean(L, "denied"));
    EXPECT_EQ(tvtest::globalText(L, "text"), "no");
    const auto exchange = server.exchanges().back();
    EXPECT_EQ(tvtest::headerLines(exchange.headers)[6], "Arguments: session;4,message;4,image;8,rfc4648;1");
    const std::string prefix = "session=s&message=hi+there&image=";
    ASSERT_EQ(exchange.body.compare(0, prefix.size(), prefix), 0) << exchange.body;
    // The suffix is 10 characters long. Checking the size first keeps the unsigned subtractions
    // below from wrapping.
    ASSERT_GE(exchange.body.size(), prefix.size() + 10);
    EXPECT_EQ(exchange.body.substr(exchange.body.size() - 10), "&rfc4648=1");
    const std::string image = exchange.body.substr(prefix.size(), exchange.body.size() - prefix.size() - 10);
    // Base64 turns four characters into at most three bytes, so a buffer as long as the text is
    // large enough.
    std::vector<uint8_t> png(image.size());
    const int n = base64Decode(image.c_str(), png.data(), png.size());
    // More than eight bytes are needed for the comparison with the PNG signature, and something
    // must follow it. The pixels themselves are not compared.
    ASSERT_GT(n, 8);
    EXPECT_EQ(memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
}

} // namespace
