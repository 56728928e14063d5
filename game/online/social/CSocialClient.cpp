/*
 * Runs the scripts' exchanges with the sharing service, one request at a time. A check or post
 * clears the shared text buffer, starts a request that writes its reply there, and sets the state.
 * The update method then polls until the request completes, and the JSON reply decides the next
 * state, with a url or error message replacing the raw reply in the same buffer. The two
 * controllers differ in their action names and in whether they track a last result; their Lua
 * functions read the client's state and text.
 */
#include "game/online/social/CSocialClient.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CAuthToken.h"
#include "game/online/http/paSharingEncoding.h"
#include "platform/gfx/fx/image_save.h"

#include <cJSON.h>
#include <cstring>
#include <vector>

CSocialClient::CSocialClient(CHTTPRequestHandler* handler, const char* checkAction, const char* postAction,
                             bool tracksLastResult)
    : m_handler(handler), m_checkAction(checkAction), m_postAction(postAction), m_tracksLastResult(tracksLastResult)
{
    // The reply buffer points into this object's own text, so the object must stay at its address
    // while a request is running.
    m_reply.data = reinterpret_cast<uint8_t*>(m_text);
    m_reply.capacity = kTextCapacity;
}

CSocialClient::~CSocialClient()
{
    // An unfinished request still has the address of m_text, which is about to go away, so it is
    // given up here.
    if (m_request)
        m_request->dispose();
}

void CSocialClient::begin()
{
    // A call still in flight would go on writing into the text the new one
    // receives: it is given up first.
    if (m_request) {
        m_request->dispose();
        m_request = nullptr;
    }
    // poll finds the end of the reply by looking for a zero byte. Without the clearing, the tail
    // of a longer earlier reply would be read as part of a shorter new one.
    memset(m_text, 0, sizeof m_text);
    m_reply.length = 0;
}

void CSocialClient::check(const CAuthToken* authToken, const char* session)
{
    // A repeated check leaves the first one running and ignores the new session. A check made
    // during a post is not held back: begin drops the post's request.
    if (m_state == SocialState::Checking)
        return;
    begin();
    CHTTPArgumentList list;
    list.addString("session", session);
    m_request = postServiceRequest(authToken, m_handler, &m_reply, xhttp::serviceUrl(), kSharingServiceName,
                                   m_checkAction, list);
    m_state = SocialState::Checking;
}

bool CSocialClient::post(const CAuthToken* authToken, const char* session, const char* message,
                         const uint8_t* pixels, size_t pixelBytes, int64_t width, int64_t height)
{
    // The sign and range tests come first so that the casts and the product are well defined: at
    // most 65535 * 65535 * 4 = 17179344900, which fits 64 bits. A 1280 x 720 picture needs 3686400
    // bytes; a larger buffer is accepted.
    if (!pixels || width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
        uint64_t(width) * uint64_t(height) * 4 > pixelBytes)
        return false;
    // Encoding comes before begin, so a picture that cannot be encoded leaves the running request,
    // the text and the state untouched.
    std::vector<uint8_t> png;
    if (plat::gfx::fx::encodePng(pixels, uint32_t(width), uint32_t(height), size_t(width) * 4,
                                 plat::gfx::fx::kPngDefaultLevel, &png) != plat::gfx::Result::Ok)
        return false;
    begin();
    CHTTPArgumentList list;
    list.addString("session", session);
    list.addString("message", message);
    list.addBinary("image", png.data(), uint32_t(png.size()));
    list.addBool("rfc4648", true);
    m_request = postServiceRequest(authToken, m_handler, &m_reply, xhttp::serviceUrl(), kSharingServiceName,
                                   m_postAction, list);
    m_state = SocialState::Posting;
    // Success is recorded when the post starts, not when it ends; poll overwrites it if the
    // request fails or the service answers with an error. A check does not reset it, so an earlier
    // failure stays visible through a later check.
    if (m_tracksLastResult)
        m_lastResult = CPANetErrorInfo::FromErrorCode(NET_SUCCESS);
    return true;
}

void CSocialClient::update(float)
{
    if (m_state == SocialState::Posting || m_state == SocialState::Checking)
        poll();
}

void CSocialClient::poll()
{
    if (!m_request || !m_request->isComplete())
        return;
    if (m_request->wasSuccessful()) {
        // The length is bounded because a reply that fills the buffer has no zero byte after it.
        // Text that is not JSON gives a null reply, and both lookups then stay null, which
        // cJSON_IsString answers with false.
        cJSON* reply = cJSON_ParseWithLength(m_text, strnlen(m_text, kTextCapacity));
        const cJSON* url = reply ? cJSON_GetObjectItem(reply, "url") : nullptr;
        const cJSON* error = reply ? cJSON_GetObjectItem(reply, "error") : nullptr;
        // A url wins over an error when both are present. Empty strings count as absent, so a
        // reply of {"url":"","error":""} ends in Ready, as does one with neither field.
        if (cJSON_IsString(url) && url->valuestring[0]) {
            // The parsed string is cJSON's own copy, so m_text can be overwritten while reading
            // from it. The tree must therefore live until after this copy.
            snprintf(m_text, sizeof m_text, "%s", url->valuestring);
            m_state = SocialState::AuthorisationRequired;
        } else if (cJSON_IsString(error) && error->valuestring[0]) {
            snprintf(m_text, sizeof m_text, "%s", error->valuestring);
            m_state = SocialState::AccessDenied;
            if (m_tracksLastResult)
                m_lastResult = CPANetErrorInfo::FromErrorCode(NET_API_CALL_FAILURE);
        } else {
            m_state = SocialState::Ready;
        }
        cJSON_Delete(reply);
    } else {
        // A failed request ends in the same state as a url answer, but no url is put into the
        // text.
        m_state = SocialState::AuthorisationRequired;
        if (m_tracksLastResult)
            m_lastResult = CPANetErrorInfo::FromErrorCode(NET_API_CALL_FAILURE);
    }
    // Disposed of only once the result has been taken. Clearing the pointer keeps begin and the
    // destructor from disposing of it twice; the text stays for scripts to read.
    m_request->dispose();
    m_request = nullptr;
}

CFacebookController::CFacebookController(CHTTPRequestHandler* handler)
    : CSocialController(handler, "facebookCheck", "facebookPost", true)
{
}

// Last-result tracking is off here, and this controller accordingly has no getLastResult method in
// Lua.
CTwitterController::CTwitterController(CHTTPRequestHandler* handler)
    : CSocialController(handler, "twitterCheck", "twitterPost", false)
{
}

namespace {
paString kindText(const char* kind)
{
    // One interned text per kind, shared by every record of it.
    static const paString image = paString::makePermanent("image");
    static const paString video = paString::makePermanent("video");
    // Only the first letter is compared, so anything not starting with 'i' becomes "video".
    // Callers must pass one of the two known words.
    return kind[0] == 'i' ? image : video;
}
} // namespace

CFacebookImage::CFacebookImage() { kind = kindText("image"); }
CFacebookVideo::CFacebookVideo() { kind = kindText("video"); }

// ---- Lua ----------------------------------------------------------------------

namespace {
// A nil or missing argument means no token; anything else has to pass the argument check.
const CAuthToken* optionalToken(lua_State* L, int index)
{
    return lua_isnoneornil(L, index) ? nullptr : luaCheckArgument<CAuthToken*>(L, index);
}
} // namespace

int CSocialController::luaLogin(lua_State* L)
{
    client.check(optionalToken(L, 2), luaL_checkstring(L, 3));
    return 0;
}

// Slot 1 is the controller. The token, index, session and message are slots 2 to 5, the pixels
// slot 8, and width and height slots 10 and 11. Slots 6, 7 and 9 are not read, so scripts must
// keep the positions even for values they leave nil.
int CSocialController::luaPost(lua_State* L)
{
    const CAuthToken* token = optionalToken(L, 2);
    luaL_checkinteger(L, 3); // the index is read and not used
    const char* session = luaL_checkstring(L, 4);
    const char* message = luaL_checkstring(L, 5);
    const CDataBuffer* pixels = luaCheckArgument<CDataBuffer*>(L, 8);
    const lua_Integer width = luaL_checkinteger(L, 10);
    const lua_Integer height = luaL_checkinteger(L, 11);
    if (!pixels)
        luaL_error(L, "post: argument 8 must be a CDataBuffer of the pixels");
    // A negative buffer size is turned into 0 before the cast, which would otherwise make it huge
    // and let it pass the size test in post.
    if (!client.post(token, session, message, pixels->data, size_t(pixels->size > 0 ? pixels->size : 0), width,
                     height))
        luaErrorf(L, "post: %lld x %lld pixels do not fit a buffer of %d bytes (4 bytes a pixel)",
                  (long long)width, (long long)height, int(pixels->size));
    return 0;
}

namespace {
template <class C>
bool requiresAuthorisationOf(const C& c)
{
    return c.client.state() == SocialState::AuthorisationRequired;
}
template <class C>
bool accessDeniedOf(const C& c)
{
    return c.client.state() == SocialState::AccessDenied;
}
// Does not look at the state: after a refusal the text holds the service's error message, so
// scripts should test requiresAuthorisation before treating it as a url.
template <class C>
const char* urlOf(const C& c)
{
    return c.client.text();
}
// The index is ignored. The answer is false before a check has succeeded and also while a post is
// running, and becomes true again when the post ends in Ready.
template <class C>
bool enabledOf(const C& c, int32_t)
{
    return c.client.state() == SocialState::Ready;
}
// The answer is constant; work in flight shows through operationInProgress instead.
template <class C>
bool noPendingOperation(const C&)
{
    return false;
}
template <class C>
bool inProgressOf(const C& c)
{
    return c.client.state() == SocialState::Posting || c.client.state() == SocialState::Checking;
}
CPANetErrorInfo lastResultOf(const CFacebookController& c) { return c.client.lastResult(); }
} // namespace

paLuaClassInfo g_CFacebookControllerClassInfo;
paLuaClassInfo g_CTwitterControllerClassInfo;
paLuaClassInfo g_CFacebookImageClassInfo;
paLuaClassInfo g_CFacebookVideoClassInfo;
paLuaClassInfo g_CFacebookLinkClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSocialClient, g_CSocialClientRegistration);

// One registration covers all five classes. Both controllers bind the same templates, and only the
// enabled and post methods carry the service's name.
void luaRegisterCSocialClient(paLuaTableScope& scope)
{
    using F = CFacebookController;
    using T = CTwitterController;
    luaBeginClass<F>(scope, "CFacebookController")
        .rawMethod("login", &F::luaLogin) // the token may be nil
        .method("requiresAuthorisation", &requiresAuthorisationOf<F>)
        .method("accessDenied", &accessDeniedOf<F>)
        .method("url", &urlOf<F>)
        .method("facebookEnabled", &enabledOf<F>)
        .rawMethod("postImageToFacebook", &F::luaPost) // optional records, a sized pixel buffer
        .rawMethod("postVideoToFacebook", &F::luaPost) // posts a picture the same way
        .method("hasPendingOperation", &noPendingOperation<F>)
        .method("operationInProgress", &inProgressOf<F>)
        .method("getLastResult", &lastResultOf);
    luaBeginClass<T>(scope, "CTwitterController")
        .rawMethod("login", &T::luaLogin) // the token may be nil
        .method("requiresAuthorisation", &requiresAuthorisationOf<T>)
        .method("accessDenied", &accessDeniedOf<T>)
        .method("url", &urlOf<T>)
        .method("twitterEnabled", &enabledOf<T>)
        .rawMethod("postImageToTwitter", &T::luaPost) // optional records, a sized pixel buffer
        .rawMethod("postVideoToTwitter", &T::luaPost) // posts a picture the same way
        .method("hasPendingOperation", &noPendingOperation<T>)
        .method("operationInProgress", &inProgressOf<T>);
    // The kind set by the constructor is not exposed, so scripts see just location and link on
    // image and video records.
    luaBeginClass<CFacebookImage>(scope, "CFacebookImage")
        .ownedConstructor<>()
        .field("location", &CFacebookImage::location)
        .field("link", &CFacebookImage::link);
    luaBeginClass<CFacebookVideo>(scope, "CFacebookVideo")
        .ownedConstructor<>()
        .field("location", &CFacebookVideo::location)
        .field("link", &CFacebookVideo::link);
    luaBeginClass<CFacebookLink>(scope, "CFacebookLink")
        .ownedConstructor<>()
        .field("name", &CFacebookLink::name)
        .field("location", &CFacebookLink::location);
}
