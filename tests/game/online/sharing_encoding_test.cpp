// The sharing wire format: URL escapes, the typed argument list, the header
// block, and the service URL with its live flag.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "game/online/http/CHTTPRequestHandler.h"
#include "game/online/http/paSharingEncoding.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

std::string encoded(const char* text)
{
    // urlEncode returns an array that the caller must free with delete[], hence the char[] form.
    // The std::string result is copied before the array goes; urlDecode below follows the same
    // rule.
    std::unique_ptr<char[]> out(urlEncode(text));
    return out.get();
}
std::string decoded(const char* text)
{
    std::unique_ptr<char[]> out(urlDecode(text));
    return out.get();
}

TEST(SharingEncoding, UrlEscapes)
{
    // Encoding turns a space into '+' and writes escapes in lower case, while decoding takes
    // either case. A cut-off escape loses only its percent sign: "a%2" decodes to "a2" and a lone
    // "%" to nothing.
    struct Row {
        bool encode;
        const char* in;
        const char* out;
    } rows[] = {
        {true, "A b~%", "A+b~%25"},
        {true, "\xE9", "%e9"},
        {true, "-._~09azAZ", "-._~09azAZ"},
        {true, "a&b=c;d", "a%26b%3dc%3bd"},
        {true, "", ""},
        {false, "a%2", "a2"},
        {false, "%41%62", "Ab"},
        {false, "x+y", "x y"},
        {false, "%", ""},
        {false, "%3B%3b", ";;"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.encode ? encoded(row.in) : decoded(row.in), row.out) << row.in;
    // Every byte survives the round trip.
    std::string all;
    // Zero is left out because it would end the C string. The counter is an int, since a char
    // could never reach 256.
    for (int c = 1; c < 256; ++c)
        all += char(c);
    EXPECT_EQ(decoded(encoded(all.c_str()).c_str()), all);
}

TEST(SharingEncoding, ArgumentListJoinsTypedPairs)
{
    CHTTPArgumentList list;
    list.addString("version", "1.0");
    list.addString("platform", "pc");
    list.addInt("message", 3);
    // Each entry is the argument's name and a number for its type: 4 for a string and 2 for an
    // integer here, with 1 for a bool, 3 for a float and 8 for binary below. The values travel
    // only in the body.
    EXPECT_STREQ(list.arguments(), "version;4,platform;4,message;2");
    EXPECT_STREQ(list.body(), "version=1.0&platform=pc&message=3");
    EXPECT_EQ(list.bodyLength(), strlen(list.body()));

    CHTTPArgumentList typed;
    typed.addBool("t", true);
    typed.addBool("f", false);
    typed.addInt("n", -42);
    // Floats are written with one decimal, so 2.25 becomes "2.2". The next value, -0.04, rounds to
    // zero but keeps its sign as "-0.0".
    typed.addFloat("x", 2.25f);
    typed.addFloat("y", -0.04f);
    typed.addString("s", "a b&c");
    // The bits of FB FF split into 62, 63 and 60, which plain base64 writes as "+/8=". The wire
    // form uses '-', '_' and '.' for the three characters that are special in a form body, giving
    // "-_8.".
    const uint8_t bytes[] = {0xFB, 0xFF};
    typed.addBinary("b", bytes, 2);
    EXPECT_STREQ(typed.arguments(), "t;1,f;1,n;2,x;3,y;3,s;4,b;8");
    EXPECT_STREQ(typed.body(), "t=1&f=0&n=-42&x=2.2&y=-0.0&s=a+b%26c&b=-_8.");
    EXPECT_FALSE(typed.overflowed());
}

TEST(SharingEncoding, OverflowIsMarkedAndNeverSent)
{
    CHTTPArgumentList list;
    // Each entry "argument;2" takes 10 characters and a comma, so 40 of them need 439.
    for (int i = 0; i < 40; ++i)
        list.addInt("argument", i);
    EXPECT_TRUE(list.overflowed()) << "a 260-character argument list cannot hold 40 entries";

    CHTTPArgumentList body;
    // At three bytes each, the escaped characters come to at least 28 more than the capacity,
    // whatever remainder the division drops.
    const std::string big(CHTTPArgumentList::kBodyCapacity / 3 + 10, '&'); // each '&' becomes 3 bytes
    body.addString("blob", big.c_str());
    EXPECT_TRUE(body.overflowed());

    CHTTPRequestHandler handler; // never started: nothing may reach it
    CHTTPReplyBuffer reply;
    // An overflowed list still yields a request object, already complete and failed, so a caller
    // handles it like any other failed request and must still dispose of it.
    CHTTPRequestBase* request =
        postServiceRequest(nullptr, &handler, &reply, "https://sharing.test/server/", kSharingServiceName, "x", body);
    EXPECT_TRUE(request->isComplete());
    EXPECT_FALSE(request->wasSuccessful());
    EXPECT_EQ(request->getError().errorCode, NET_INTERNAL_ERROR);
    request->dispose();
}

TEST(SharingEncoding, HeaderBlockHasEightLinesInOrder)
{
    char block[512];
    ASSERT_TRUE(formatServiceHeaders(block, sizeof block, "hasUser", "version;4,platform;4,login;4",
                                     kSharingServiceName));
    EXPECT_STREQ(block, "Encoding: x-user-defined\r\n"
                        "Content-Type: application/x-www-form-urlencoded;charset=UTF-8\r\n"
                        "x-xbl-contract-version: 1\r\n"
                        "Version: 1.0\r\n"
                        "Mode: perform\r\n"
                        "Action: hasUser\r\n"
                        "Arguments: version;4,platform;4,login;4\r\n"
                        "Service: cricket;1.2\r\n");
    const std::string longAction(400, 'a');
    // The four lines ahead of the action take 130 characters, so a 400-character action cannot fit
    // in 512. The function reports that by returning false.
    EXPECT_FALSE(formatServiceHeaders(block, sizeof block, longAction.c_str(), "x;1", kSharingServiceName));
}

TEST(SharingEncoding, ServiceUrlAndLiveFlag)
{
    tvtest::LuaState L(luaRegisterCXHTTPConstants);
    struct Row {
        const char* url;
        bool taken;
        bool live;
    } rows[] = {
        {"https://sharing.test/server/", true, true},
        {"https://DeVeLoPmEnT.sharing.test/server/", true, false},
        {"https://sharing.test/development/", true, false},
        {"http://sharing.test/server/", false, false}, // refused: the flag stays
        {"not a url", false, false},
        {"https://live.test/server/", true, true},
    };
    // The rows build on each other and must stay in order. "development" in any letter case, in
    // the host or the path, clears the live flag; the two refused URLs then have to leave it
    // false, and the last row sets it again.
    for (const Row& row : rows) {
        const std::string code = std::string("taken = native.CXHTTPConstants.setURL('") + row.url +
                                 "') live = native.CXHTTPConstants.isLive()";
        ASSERT_EQ(tvtest::runLua(L, code), "");
        EXPECT_EQ(tvtest::globalBoolean(L, "taken"), row.taken) << row.url;
        EXPECT_EQ(tvtest::globalBoolean(L, "live"), row.live) << row.url;
    }
    EXPECT_STREQ(xhttp::serviceUrl(), "https://live.test/server/");
    const std::string longest = "https://live.test/" + std::string(511 - 18, 'p');
    EXPECT_TRUE(xhttp::setServiceUrl(longest.c_str()));
    EXPECT_FALSE(xhttp::setServiceUrl((longest + "p").c_str())) << "a URL that would be cut is refused";
    EXPECT_EQ(xhttp::serviceUrl(), longest);
    // A nil argument raises a Lua error, unlike a malformed URL, which only returns false.
    EXPECT_NE(tvtest::runLua(L, "native.CXHTTPConstants.setURL(nil)"), "");
}

} // namespace
