/*
 * Encodes the arguments of a service call, posts the call and keeps the URL such calls are meant
 * for. The argument list builds two texts side by side, a typed list of names for a header and the
 * form body with the values, and remembers when either was cut. postServiceRequest sends both
 * through the request handler, or answers a request that has already failed. The service URL and
 * the allowed redirect hosts are globals of this unit without a lock; a new URL, redirects
 * included, has to pass setServiceUrl.
 */
#include "game/online/http/paSharingEncoding.h"

#include "engine/core/base/paLog.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/core/text/paBase64.h"
#include "engine/luabind/paLuaBind.h"
#include "game/online/http/CHTTPRequestHandler.h"
#include "platform/http/http.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Plain ASCII ranges, so bytes of 128 and above are escaped whatever the locale.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Other characters are not checked; keep their bits within a nibble.
    return c & 0x0F;
}

} // namespace

// A space becomes "+", so a "+" itself has to be escaped: "a b+c" gives "a+b%2bc". Null gives an
// empty string. The caller frees the result with delete[].
char* urlEncode(const char* text)
{
    static const char kHex[] = "0123456789abcdef";
    const size_t length = text ? strlen(text) : 0;
    // At worst every byte turns into three characters; the last place is for the zero.
    char* out = new char[3 * length + 1];
    char* at = out;
    for (size_t i = 0; i < length; ++i) {
        // A negative char would index outside kHex below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (isUnreserved(c)) {
            *at++ = char(c);
        } else if (c == ' ') {
            *at++ = '+';
        } else {
            *at++ = '%';
            *at++ = kHex[c >> 4];
            *at++ = kHex[c & 15];
        }
    }
    *at = 0;
    return out;
}

// Works in place because a round writes at most one character and reads at least one, so out
// cannot pass in. "%2F" gives 2 * 16 + 15 = 47, a slash.
void urlDecodeInPlace(char* text)
{
    if (!text)
        return;
    char* out = text;
    for (const char* in = text; *in;) {
        if (*in == '+') {
            *out++ = ' ';
            ++in;
        } else if (*in == '%') {
            // Both digits are tested so that the read stays within the text. With one digit
            // missing just the "%" goes: "%4" yields "4".
            if (in[1] && in[2]) {
                *out++ = char((hexValue(in[1]) << 4) | hexValue(in[2]));
                in += 3;
            } else {
                ++in; // an incomplete escape loses its "%"
            }
        } else {
            *out++ = *in++;
        }
    }
    *out = 0;
}

// Decoding does not lengthen the text, so a buffer of its own length is enough. The caller frees
// it with delete[].
char* urlDecode(const char* text)
{
    const size_t length = text ? strlen(text) : 0;
    char* out = new char[length + 1];
    memcpy(out, text ? text : "", length + 1);
    urlDecodeInPlace(out);
    return out;
}

// ---- CHTTPArgumentList --------------------------------------------------------

CHTTPArgumentList::CHTTPArgumentList() : m_bodyStorage(new char[kBodyCapacity + 1])
{
    // m_bodyStorage is one byte larger than the capacity given here, for the terminating zero.
    m_body.init(m_bodyStorage, kBodyCapacity);
    m_arguments.init(m_argumentStorage, kArgumentsCapacity);
}

CHTTPArgumentList::~CHTTPArgumentList() { delete[] m_bodyStorage; }

void CHTTPArgumentList::append(paFixedString& to, const char* text)
{
    const size_t length = strlen(text);
    // Checked before appending, since the length afterwards would not show that text was cut. The
    // flag makes postServiceRequest refuse the list.
    if (size_t(to.length) + length > size_t(to.capacity))
        m_overflowed = true;
    to.append(text);
}

// Opens an argument in both texts; its value must be appended before the next begin. addInt("n",
// 5) and then addBool("b", true) give the arguments "n;2,b;1" and the body "n=5&b=1".
void CHTTPArgumentList::begin(const char* name, int32_t code)
{
    char type[16];
    snprintf(type, sizeof type, ";%d", int(code));
    if (m_arguments.length > 0)
        append(m_arguments, ",");
    append(m_arguments, name);
    append(m_arguments, type);
    if (m_body.length > 0)
        append(m_body, "&");
    append(m_body, name);
    append(m_body, "=");
}

void CHTTPArgumentList::appendValue(const char* text) { append(m_body, text); }

void CHTTPArgumentList::addBool(const char* name, bool value)
{
    begin(name, 1);
    appendValue(value ? "1" : "0");
}

void CHTTPArgumentList::addInt(const char* name, int32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", int(value));
    begin(name, 2);
    appendValue(text);
}

void CHTTPArgumentList::addFloat(const char* name, float value)
{
    // Values go out with one decimal, so 1.26 becomes "1.3". The largest float needs 39 digits, a
    // sign and ".0", 42 characters in all.
    char text[64];
    if (snprintf(text, sizeof text, "%0.1f", double(value)) >= int(sizeof text))
        m_overflowed = true;
    begin(name, 3);
    appendValue(text);
}

void CHTTPArgumentList::addString(const char* name, const char* text)
{
    // Encoded so that an "&" or "=" inside the value cannot be taken for the end of the argument
    // or its name.
    char* encoded = urlEncode(text);
    begin(name, 4);
    appendValue(encoded);
    delete[] encoded;
}

void CHTTPArgumentList::addBinary(const char* name, const uint8_t* bytes, uint32_t count)
{
    const size_t capacity = base64EncodedLength(count) + 1;
    char* text = new char[capacity];
    if (!base64Encode(bytes, count, text, capacity)) {
        // The argument stays in the list with an empty value, and the flag keeps the list from
        // being sent.
        text[0] = 0;
        m_overflowed = true;
    }
    begin(name, 8);
    appendValue(text);
    delete[] text;
}

// ---- Requests -------------------------------------------------------------------

bool formatServiceHeaders(char* out, int32_t capacity, const char* action, const char* arguments, const char* service)
{
    const int n = snprintf(out, size_t(capacity),
                           "Encoding: x-user-defined\r\n"
                           "Content-Type: application/x-www-form-urlencoded;charset=UTF-8\r\n"
                           "x-xbl-contract-version: 1\r\n"
                           "Version: 1.0\r\n"
                           "Mode: perform\r\n"
                           "Action: %s\r\n"
                           "Arguments: %s\r\n"
                           "Service: %s\r\n",
                           action, arguments, service);
    // snprintf returns the length it needed without the zero, so n equal to capacity already means
    // a cut block: 512 bytes hold at most 511 characters.
    return n >= 0 && n < capacity;
}

CHTTPRequestBase* postServiceRequest(const CAuthToken* authToken, CHTTPRequestHandler* handler,
                                     CHTTPReplyBuffer* reply, const char* url, const char* service,
                                     const char* action, const CHTTPArgumentList& arguments)
{
    char headers[512];
    // A cut list or header block would reach the service as if whole.
    if (!handler || arguments.overflowed() ||
        !formatServiceHeaders(headers, int32_t(sizeof headers), action, arguments.arguments(), service)) {
        paLogLine("sharing: %s not sent: its arguments do not fit the request", action);
        // Callers get an object here too and can poll it as usual. It deletes itself in dispose,
        // so it must be disposed exactly once.
        return new CHTTPFailedRequest(CPANetErrorInfo::FromErrorCode(NET_INTERNAL_ERROR), true);
    }
    // The header block lives on this stack, which works because an accepted post copies headers
    // and body before it returns.
    return handler->post(authToken, url, reply, headers, reinterpret_cast<const uint8_t*>(arguments.body()),
                         arguments.bodyLength());
}

// ---- Service URL --------------------------------------------------------------------

namespace {
char g_serviceUrl[xhttp::kUrlCapacity] = "";
bool g_live = true;
constexpr int kAllowedHosts = 8;
char g_allowedHosts[kAllowedHosts][plat::http::Url::kHostCapacity] = {};

// Finds the word anywhere in the text, in upper or lower case, and stops once fewer than its 11
// characters remain.
bool containsDevelopment(const char* text)
{
    static const char kWord[] = "development";
    const size_t n = sizeof kWord - 1;
    for (const char* at = text; strlen(at) >= n; ++at)
        if (strncasecmp(at, kWord, n) == 0)
            return true;
    return false;
}
} // namespace

namespace xhttp {

// A refused URL leaves the previous one and g_live as they were.
bool setServiceUrl(const char* url)
{
    plat::http::Url cracked;
    if (!url || !plat::http::crackUrl(url, &cracked) || !cracked.secure) {
        paLogLine("sharing: service URL \"%s\" refused: only https is used", url ? url : "");
        return false;
    }
    // A cut URL would send every later call somewhere else.
    if (strlen(url) >= size_t(xhttp::kUrlCapacity)) {
        paLogLine("sharing: service URL refused: longer than %d characters", xhttp::kUrlCapacity - 1);
        return false;
    }
    snprintf(g_serviceUrl, sizeof g_serviceUrl, "%s", url);
    g_live = !containsDevelopment(g_serviceUrl);
    return true;
}

// The built-in URL goes in at first use and passes the same checks as one that was set. The result
// points at g_serviceUrl itself, so a later setServiceUrl changes the text behind it.
const char* serviceUrl()
{
    if (!g_serviceUrl[0])
        setServiceUrl(kBuiltInServiceUrl);
    return g_serviceUrl;
}

bool isLive() { return g_live; }

// Takes the first free slot. With all eight in use the host is not added, and a host added twice
// takes two slots.
void allowRedirectHost(const char* host)
{
    for (auto& slot : g_allowedHosts) {
        if (!slot[0]) {
            snprintf(slot, sizeof slot, "%s", host);
            return;
        }
    }
}

void clearRedirectHosts()
{
    for (auto& slot : g_allowedHosts)
        slot[0] = 0;
}

// Compares whole host names regardless of case, so a subdomain of an allowed host is refused. An
// accepted redirect replaces the service URL, and the next redirect is compared with the new host.
bool applyRedirect(const char* url)
{
    plat::http::Url target, current;
    bool allowed = false;
    if (url && plat::http::crackUrl(url, &target) && target.secure) {
        if (plat::http::crackUrl(serviceUrl(), &current) && strcasecmp(current.host, target.host) == 0)
            allowed = true;
        for (const auto& slot : g_allowedHosts)
            if (slot[0] && strcasecmp(slot, target.host) == 0)
                allowed = true;
    }
    if (!allowed) {
        paLogLine("sharing: redirect to \"%s\" ignored: not https on this or an allowed host", url ? url : "");
        return false;
    }
    // Can still return false, since setServiceUrl also checks the length.
    return setServiceUrl(url);
}

} // namespace xhttp

// ---- Lua ------------------------------------------------------------------------------

namespace {
// Hand-written: CXHTTPConstants is a plain table of two functions, not a class, and
// the class builder only fills class tables.
int luaSetUrl(lua_State* L)
{
    // luaL_checkstring raises a Lua error when the argument is missing or is neither a string nor
    // a number, so setServiceUrl is not reached with null from here.
    lua_pushboolean(L, xhttp::setServiceUrl(luaL_checkstring(L, 1)));
    return 1;
}
// Hand-written: the second function of that plain table.
int luaIsLive(lua_State* L)
{
    lua_pushboolean(L, xhttp::isLive());
    return 1;
}
} // namespace

PA_LUA_REGISTRATION(luaRegisterCXHTTPConstants, g_CXHTTPConstantsRegistration);

void luaRegisterCXHTTPConstants(paLuaTableScope& scope)
{
    scope.openSubTable("CXHTTPConstants").setFunction(luaSetUrl, "setURL").setFunction(luaIsLive, "isLive");
}
