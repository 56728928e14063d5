#pragma once
// The wire format of the sharing service: every call is one POST whose
// headers name the action, list the arguments with their type codes and name
// the service, and whose body carries the values as a URL-encoded form.
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CAuthToken;
class CHTTPRequestBase;
class CHTTPRequestHandler;
struct CHTTPReplyBuffer;

// Letters, digits and "-._~" stay; a space becomes "+"; every other byte
// "%xx" in lower-case hex. A new text (delete[]) of at most 3 * length + 1 bytes.
char* urlEncode(const char* text);
// "+" is a space; "%" and the two characters after it one byte (each read as
// a hex digit, unchecked); a "%" without two characters after it is dropped.
// A new text (delete[]).
char* urlDecode(const char* text);
// The same, in place (the result is never longer).
void urlDecodeInPlace(char* text);

// One request's arguments: "name;type" entries for the Arguments header and
// "name=value" pairs for the body. Nothing that does not fit is sent: a list
// cut at its capacity marks itself overflowed, and the request then fails.
class CHTTPArgumentList {
public:
    static constexpr int32_t kBodyCapacity = 1048576;
    static constexpr int32_t kArgumentsCapacity = 260;

    CHTTPArgumentList();
    ~CHTTPArgumentList();
    CHTTPArgumentList(const CHTTPArgumentList&) = delete;
    CHTTPArgumentList& operator=(const CHTTPArgumentList&) = delete;

    void addBool(const char* name, bool value);
    void addInt(const char* name, int32_t value);
    void addFloat(const char* name, float value);
    void addString(const char* name, const char* text);
    void addBinary(const char* name, const uint8_t* bytes, uint32_t count);

    const char* arguments() const { return m_arguments.c_str(); }
    const char* body() const { return m_body.c_str(); }
    uint32_t bodyLength() const { return uint32_t(m_body.length); }
    bool overflowed() const { return m_overflowed; }

private:
    void begin(const char* name, int32_t code);
    void appendValue(const char* text);
    void append(paFixedString& to, const char* text);

    paFixedString m_body;
    paFixedString m_arguments;
    char* m_bodyStorage;
    char m_argumentStorage[kArgumentsCapacity + 1];
    bool m_overflowed = false;
};

// The service's name in every request's "Service" header.
inline constexpr const char kSharingServiceName[] = "cricket;1.2";

// Posts one sharing call: the header block (Encoding, Content-Type, contract
// version, Version, Mode, Action, Arguments, Service) and the list's body.
// Never null; an overflowed list or header block gives a request that has
// already failed with INTERNAL_ERROR.
CHTTPRequestBase* postServiceRequest(const CAuthToken* authToken, CHTTPRequestHandler* handler,
                                     CHTTPReplyBuffer* reply, const char* url, const char* service,
                                     const char* action, const CHTTPArgumentList& arguments);
// The header block of such a request into out; false when it does not fit.
bool formatServiceHeaders(char* out, int32_t capacity, const char* action, const char* arguments,
                          const char* service);

// The service URL every sharing call reads when it posts, and its live flag
// (true unless the URL contains "development", any case).
namespace xhttp {
inline constexpr int32_t kUrlCapacity = 512;
inline constexpr const char kBuiltInServiceUrl[] = "https://sharing.tervalon.net/server/";
// Only https URLs are taken (passwords and sessions travel in the bodies),
// and only whole: false, nothing changed, for any other or a longer one.
bool setServiceUrl(const char* url);
const char* serviceUrl();
bool isLive();
// A host (besides the current one) that a server's redirect may name.
void allowRedirectHost(const char* host);
void clearRedirectHosts();
// A redirect is taken only when it is https on the current host or on an
// allowed one; otherwise it is ignored with a log line. True when taken.
bool applyRedirect(const char* url);
} // namespace xhttp

extern int32_t g_CXHTTPConstantsRegistration;
// The table "CXHTTPConstants": setURL (url), isLive ().
void luaRegisterCXHTTPConstants(paLuaTableScope& scope);
