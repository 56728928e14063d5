// Sharing tasks through Lua over the fake server: the request each sends,
// exceptions, parsing, disposal and collection; the account calls and the
// server messages.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CAuthToken.h"
#include "engine/panet/transport/UserId.h"
#include "game/online/sharing/CSharingTasks.h"
#include "game/online/requests/CSharingMessageGetNext.h"
#include "game/online/requests/CSharingUserRequests.h"
#include "tests/game/online/sharing_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

namespace {

using plat::http::FakeReply;
using tvtest::kSharingHost;

// Runs sharing tasks from scripts against the fake server. SetUp opens a Lua state on top of the
// base fixture and publishes the handler, a token, two user ids and a finish function as globals;
// a test then routes a reply, runs a script and reads the results back from Lua globals or from
// the recorded exchanges. Nothing is routed at first, so a test that cares about the reply sets
// one before it creates the task.
class SharingLuaTest : public tvtest::SharingServerTest {
protected:
    void SetUp() override
    {
        tvtest::SharingServerTest::SetUp();
        L = tvtest::openLuaState(luaRegisterCPANetErrorInfo, luaRegisterUserId, luaRegisterCAuthToken,
                                 luaRegisterCHTTPRequestHandler, luaRegisterCSharingTask,
                                 luaRegisterCSharingMessageGetNext, luaRegisterCSharingUserRequests);
        luaPushObjectPointer(L, &g_CHTTPRequestHandlerClassInfo, &handler);
        lua_setglobal(L, "handler");
        luaPushObjectPointer(L, &g_CAuthTokenClassInfo, &token);
        lua_setglobal(L, "token");
        paLuaDetail::Marshal<UserId>::push(L, UserId());
        lua_setglobal(L, "invalidUser");
        // The login request writes this id as upper-case hex without the prefix:
        // uid=1100001ABCDEF. The default UserId above it is the invalid one, which makes login
        // send the password instead.
        paLuaDetail::Marshal<UserId>::push(L, UserId::fromPlatformId(0x1100001ABCDEFull));
        lua_setglobal(L, "steamUser");
        // Unlike the helper in the player tests, this one returns nothing, so scripts keep the
        // task in a local and call finish on a line of its own.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            function finish(task)
                -- the test's deadline: the fake answers at once on an idle machine
                local t0 = os.clock()
                while not task:isComplete() do
                    if os.clock() - t0 > 30 then error("the task never completed") end
                end
            end
        )lua"),
                  "");
    }
    void TearDown() override
    {
        // Tasks still alive in Lua are finalized here, while the handler they were created with is
        // still running.
        tvtest::closeLuaState(L);
        tvtest::SharingServerTest::TearDown();
    }
    std::string lastBody() const
    {
        const auto exchanges = server.exchanges();
        return exchanges.empty() ? "" : exchanges.back().body;
    }

    CAuthToken token;
    lua_State* L = nullptr;
};

using SharingTask = SharingLuaTest;

TEST_F(SharingTask, SendsTheEightHeaderLinesAndTheTypedBody)
{
    server.route(kSharingHost, "/server/", tvtest::jsonReply("false"));
    // The same call is made without and with a token, so the two exchanges can be compared
    // directly.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local a = native.CSharingUserExists(nil, handler, "Zoë & co")
        finish(a) a:dispose()
        local b = native.CSharingUserExists(token, handler, "Zoë & co")
        finish(b) b:dispose()
    )lua"),
              "");
    const auto exchanges = server.exchanges();
    // Fatal on purpose, because the checks below index both entries.
    ASSERT_EQ(exchanges.size(), 2u);
    const std::vector<std::string> expected = {
        "Encoding: x-user-defined",
        "Content-Type: application/x-www-form-urlencoded;charset=UTF-8",
        "x-xbl-contract-version: 1",
        "Version: 1.0",
        "Mode: perform",
        "Action: hasUser",
        "Arguments: version;4,platform;4,login;4",
        "Service: cricket;1.2",
    };
    EXPECT_EQ(tvtest::headerLines(exchanges[0].headers), expected);
    // The text is encoded as UTF-8 bytes with lower-case hex, so the accented letter becomes
    // %c3%ab; the space becomes a plus and the ampersand %26, which keeps it from splitting the
    // argument.
    EXPECT_EQ(exchanges[0].body, "version=1.0&platform=pc&login=Zo%c3%ab+%26+co");
    EXPECT_TRUE(exchanges[0].secure);
    EXPECT_EQ(exchanges[0].path, "/server/");
    // A token changes nothing that is sent: this system's token has no value.
    EXPECT_EQ(exchanges[1].headers, exchanges[0].headers);
    EXPECT_EQ(exchanges[1].body, exchanges[0].body);
}

TEST_F(SharingTask, ExceptionNameComesFromTheHeader)
{
    FakeReply refused = tvtest::jsonReply("", 550);
    // The header value is URL-encoded: %3b is a semicolon and the pluses are spaces. Only the part
    // before the semicolon, UserNotFound, is the exception's name.
    refused.headers = {{"Exception", "UserNotFound%3bsee+the+log"}};
    server.route(kSharingHost, "/server/", refused);
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local t = native.CSharingUserExists(nil, handler, "x")
        finish(t)
        ok = t:wasSuccessful()
        code = t:getErrorCode()
        exception = t:getException()
        t:dispose()
    )lua"),
              "");
    EXPECT_FALSE(tvtest::globalBoolean(L, "ok"));
    EXPECT_EQ(tvtest::globalText(L, "exception"), "UserNotFound");
    CPANetErrorInfo* code = tvtest::globalObject<CPANetErrorInfo>(L, "code");
    ASSERT_NE(code, nullptr);
    // The error code gives the general kind of failure, and the server's own status, 550 here,
    // travels in nativeErrorCode.
    EXPECT_EQ(code->errorCode, NET_XHTTP_ERROR);
    EXPECT_EQ(code->nativeErrorCode, 550u);

    server.route(kSharingHost, "/server/", tvtest::jsonReply("true"));
    // Asking for the exception replaces the reply text even after a success, so "true" is gone by
    // the time existence is asked for. A script that needs both must call getUserAlradyExists
    // first.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local t = native.CSharingUserExists(nil, handler, "x")
        finish(t)
        exception = t:getException()
        -- the reply buffer was overwritten by the (missing) header
        exists = t:getUserAlradyExists()
        t:dispose()
    )lua"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "exception"), "");
    EXPECT_FALSE(tvtest::globalBoolean(L, "exists"));
}

TEST_F(SharingTask, ParsingAnEmptyOrBrokenReplyKeepsNoTree)
{
    // No route has been set at this point. The task still completes, but it has no reply to parse,
    // so parsed() must stay null.
    CSharingUserExists empty(nullptr, &handler, "x");
    ASSERT_TRUE(finishes(empty));
    EXPECT_FALSE(empty.parseResultBuffer());
    EXPECT_EQ(empty.parsed(), nullptr);
    server.route(kSharingHost, "/server/", tvtest::jsonReply("{\"a\":1}"));
    CSharingUserExists json(nullptr, &handler, "x");
    ASSERT_TRUE(finishes(json));
    EXPECT_TRUE(json.parseResultBuffer());
    EXPECT_TRUE(json.parseResultBuffer()) << "a second parse replaces the first tree";
    EXPECT_NE(json.parsed(), nullptr);
}

// A task can go away while its reply is still arriving, either through dispose or because Lua
// collects it. In both cases the handler and the server must end up with no request left over.
TEST_F(SharingTask, DisposeOrCollectionWhileInFlightIsSafe)
{
    FakeReply slow = tvtest::jsonReply(std::string(5000, 'q'));
    // With 5000 bytes in pieces of 100 the reply takes 50 reads, and the hold stops it after the
    // first, so the request is certain to be under way.
    slow.chunk = 100;
    slow.holdAfterFirstRead = true;
    server.route(kSharingHost, "/server/", slow);
    // Disposed by the script while reading.
    ASSERT_EQ(tvtest::runLua(L, "held = native.CSharingUserExists(nil, handler, 'x')"), "");
    // Waiting for the held read matters: disposing any earlier could hit a request that had not
    // begun to read.
    ASSERT_TRUE(tvtest::waitUntil([&] { return server.heldReads() == 1; }));
    // The reference is dropped and collected right after dispose, so finalizing a task that is
    // already disposed is covered too.
    ASSERT_EQ(tvtest::runLua(L, "held:dispose() done = held:isComplete() held = nil collectgarbage()"), "");
    EXPECT_TRUE(tvtest::globalBoolean(L, "done")) << "a disposed task has no request left";
    // The first read is released before the second task starts, since the next wait again expects
    // exactly one held read.
    server.releaseHeld();
    // Dropped by the script without dispose: collection gives the request up.
    ASSERT_EQ(tvtest::runLua(L, "native.CSharingUserExists(nil, handler, 'y')"), "");
    ASSERT_TRUE(tvtest::waitUntil([&] { return server.heldReads() == 1; }));
    // Lua runs an object's finalizer in one collection and frees its memory in a later one, hence
    // two full cycles.
    ASSERT_EQ(tvtest::runLua(L, "collectgarbage() collectgarbage()"), "");
    server.releaseHeld();
    // The requests may end some time after the release, so the test waits for both counts to reach
    // zero instead of checking them once.
    ASSERT_TRUE(tvtest::waitUntil([&] { return handler.activeCount() == 0 && server.openRequests() == 0; }))
        << "the abandoned requests were never destroyed";
}

TEST_F(SharingTask, ConstructorArgumentsAreChecked)
{
    // The rows cover a missing handler, a missing name, a number in place of the token, a message
    // number too large for its type, and a number in place of a user id.
    const char* bad[] = {
        "native.CSharingUserExists(nil, nil, 'x')",
        "native.CSharingUserExists(nil, handler)",
        "native.CSharingUserExists(42, handler, 'x')",
        "native.CSharingMessageGetNext(nil, handler, 2^40)",
        "native.CSharingUserLogin(nil, handler, 'a', 'b', 'c', 7)",
    };
    // runLua returns an empty string on success, so any other text means that the constructor
    // raised an error.
    for (const char* code : bad)
        EXPECT_NE(tvtest::runLua(L, code), "") << code;
    EXPECT_TRUE(server.exchanges().empty()) << "a refused constructor sends nothing";
}

using UserAccount = SharingLuaTest;

// The reply must match "true" byte for byte. A trailing newline or upper-case letters already
// count as "does not exist", and no parse call is needed before asking.
TEST_F(UserAccount, ExistsNeedsExactlyTrue)
{
    struct Row {
        const char* body;
        bool exists;
    } rows[] = {{"true", true}, {"true\n", false}, {"TRUE", false}, {"false", false}};
    for (const Row& row : rows) {
        server.route(kSharingHost, "/server/", tvtest::jsonReply(row.body));
        CSharingUserExists task(nullptr, &handler, "bob");
        ASSERT_TRUE(finishes(task));
        EXPECT_EQ(task.getUserAlradyExists(), row.exists) << row.body;
    }
}

// Each script call is checked for its action, the order of its arguments and the exact body. Two
// calls take a first text that is not sent, which the rows pass as 'unused'. Login chooses by the
// user id: an invalid one sends the password, a valid one sends uid and leaves the password out.
TEST_F(UserAccount, RequestsCarryTheirArgumentsInOrder)
{
    server.route(kSharingHost, "/server/", tvtest::jsonReply("{}"));
    struct Row {
        const char* code;
        const char* action;
        const char* arguments;
        const char* body;
    } rows[] = {
        {"native.CSharingUserRegister(nil, handler, 'bob', 'b@x.y')", "registerUser",
         "version;4,platform;4,username;4,email;4", "version=1.0&platform=pc&username=bob&email=b%40x.y"},
        {"native.CSharingUserReSendActivation(nil, handler, 'bob')", "resendActivation",
         "version;4,platform;4,user;4", "version=1.0&platform=pc&user=bob"},
        {"native.CSharingUserActivate(nil, handler, 'unused', 'C0DE', 'pw')", "activateUser",
         "version;4,platform;4,code;4,password;4", "version=1.0&platform=pc&code=C0DE&password=pw"},
        {"native.CSharingUserForgotPassword(nil, handler, 'bob')", "forgotPassword",
         "version;4,platform;4,login;4", "version=1.0&platform=pc&login=bob"},
        {"native.CSharingUserLogin(nil, handler, 'unused', 'bob', 's3cret', invalidUser)", "login",
         "version;4,platform;4,username;4,password;4", "version=1.0&platform=pc&username=bob&password=s3cret"},
        {"native.CSharingUserLogin(nil, handler, 'unused', 'bob', 's3cret', steamUser)", "login",
         "version;4,platform;4,username;4,uid;4", "version=1.0&platform=pc&username=bob&uid=1100001ABCDEF"},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(tvtest::runLua(L, std::string("local t = ") + row.code + " finish(t) t:dispose()"), "") << row.code;
        const auto exchange = server.exchanges().back();
        const auto lines = tvtest::headerLines(exchange.headers);
        // Fatal, because the checks below pick the Action and Arguments lines by position.
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[5], std::string("Action: ") + row.action);
        EXPECT_EQ(lines[6], std::string("Arguments: ") + row.arguments);
        EXPECT_EQ(exchange.body, row.body);
    }
    // Passwords and session keys are masked while their names and the other arguments stay
    // readable.
    EXPECT_EQ(plat::http::redactFormBody("version=1.0&username=bob&password=s3cret&session=abc"),
              "version=1.0&username=bob&password=***&session=***");
}

// getInfo returns three values after a success and none after a failure, so a script can test the
// count. Status 500 gives "0" although its body holds a valid session.
TEST_F(UserAccount, GetInfoOnlyAfterSuccess)
{
    struct Row {
        int32_t status;
        const char* body;
        // The number of values comes first, then the values. The session key is accepted in either
        // spelling, a missing user becomes -1 and a missing update false. For "not json" the
        // session is empty, which leaves two spaces in "3  -1 false".
        const char* result;
    } rows[] = {
        {200, R"({"Session":"s-1","user":"17","update":true})", "3 s-1 17 true"},
        {200, R"({"session":"s-2"})", "3 s-2 -1 false"},
        {200, "not json", "3  -1 false"},
        {500, R"({"session":"s-3","user":4})", "0"},
    };
    for (const Row& row : rows) {
        server.route(kSharingHost, "/server/", tvtest::jsonReply(row.body, row.status));
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            local t = native.CSharingUserLogin(nil, handler, "", "bob", "pw", invalidUser)
            finish(t)
            local values = {t:getInfo()}
            result = tostring(#values)
            if #values == 3 then
                result = result .. " " .. values[1] .. " " .. values[2] .. " " .. tostring(values[3])
            end
            t:dispose()
        )lua"),
                  "");
        EXPECT_EQ(tvtest::globalText(L, "result"), row.result) << row.body;
    }
}

using ServerMessage = SharingLuaTest;

// A redirect takes effect only over https and to the service's own host or one that was allowed
// beforehand. The fifth value is true for a redirect that was refused as well, so it tells that
// one was sent, not that it was followed.
TEST_F(ServerMessage, MessageInfoAndRedirect)
{
    struct Row {
        const char* body;
        // A message id of 0 means no message and gives "none", yet its redirect is still applied.
        // Missing subject and message texts are empty strings, hence the three spaces in "2
        // false true".
        const char* result;
        const char* urlAfter;
    } rows[] = {
        {R"({"id":5,"subject":"News","message":"Hello","update":true})", "5 News Hello true false",
         "https://sharing.test/server/"},
        {R"({"id":0,"redirect":"https://sharing.test/v2/"})", "none", "https://sharing.test/v2/"},
        {R"({"id":2,"redirect":"https://evil.test/server/"})", "2   false true", "https://sharing.test/server/"},
        {R"({"id":2,"redirect":"http://sharing.test/server/"})", "2   false true", "https://sharing.test/server/"},
        {R"({"id":1,"redirect":"https://mirror.test/server/"})", "1   false true", "https://mirror.test/server/"},
    };
    // This reaches beyond the test, since the list of hosts does not belong to the fixture; the
    // base SetUp clears it before each test.
    xhttp::allowRedirectHost("mirror.test");
    for (const Row& row : rows) {
        // An accepted redirect changes the service URL for later requests too, so every row starts
        // again from the original one.
        ASSERT_TRUE(xhttp::setServiceUrl(tvtest::kSharingUrl));
        server.route(kSharingHost, "/server/", tvtest::jsonReply(row.body));
        tvtest::LogCapture log;
        // Reading the message twice must give the same answer, so a script may ask again without
        // losing it.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            local t = native.CSharingMessageGetNext(nil, handler, 4)
            finish(t)
            local v = {t:getMessageInfo()}
            local again = {t:getMessageInfo()}
            result = #v == 0 and "none" or table.concat({v[1], v[2], v[3], tostring(v[4]), tostring(v[5])}, " ")
            same = #v == #again and v[1] == again[1]
            t:dispose()
        )lua"),
                  "")
            << row.body;
        EXPECT_EQ(tvtest::globalText(L, "result"), row.result) << row.body;
        EXPECT_TRUE(tvtest::globalBoolean(L, "same")) << row.body;
        EXPECT_STREQ(xhttp::serviceUrl(), row.urlAfter) << row.body;
        // Only rows that carry a redirect and still end at the old URL are expected to have logged
        // something.
        if (strcmp(row.urlAfter, tvtest::kSharingUrl) == 0 && strstr(row.body, "redirect"))
            EXPECT_FALSE(log.lines.empty()) << "an ignored redirect is logged";
    }
    const auto exchange = server.exchanges().back();
    EXPECT_EQ(exchange.body, "version=1.0&platform=pc&message=4");
    EXPECT_EQ(tvtest::headerLines(exchange.headers)[5], "Action: getNextMessage");
    EXPECT_EQ(tvtest::headerLines(exchange.headers)[6], "Arguments: version;4,platform;4,message;2");
}

// The two settings differ in their defaults. Without a settings object both are on; with one, a
// missing replace_best stays on while a missing get_new_linkable is off.
TEST_F(ServerMessage, FeatureStatusDefaults)
{
    struct Row {
        // A settings value that is not an object, such as 5, is treated like a missing one, and so
        // is an empty reply. The number 1 counts as true.
        const char* body;
        bool replaceBest;
        bool getNewLinkable;
    } rows[] = {
        {R"({"id":1})", true, true},
        {R"({"settings":{}})", true, false},
        {R"({"settings":{"replace_best":false,"get_new_linkable":1}})", false, true},
        {R"({"settings":5})", true, true},
        {"", true, true},
    };
    for (const Row& row : rows) {
        server.route(kSharingHost, "/server/", tvtest::jsonReply(row.body));
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            local t = native.CSharingMessageGetNext(nil, handler, 0)
            finish(t)
            local s = t:getFeatureStatus()
            replaceBest, getNewLinkable = s.replace_best, s.get_new_linkable
            t:dispose()
        )lua"),
                  "");
        EXPECT_EQ(tvtest::globalBoolean(L, "replaceBest"), row.replaceBest) << row.body;
        EXPECT_EQ(tvtest::globalBoolean(L, "getNewLinkable"), row.getNewLinkable) << row.body;
    }
}

} // namespace
