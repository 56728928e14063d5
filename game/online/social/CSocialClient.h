#pragma once
// Posting a picture with a message to a social network, through the sharing
// service: the service posts for the user, or answers the URL where the user
// must first authorise it, or an error text. One client per network; the
// scripts drive them as CFacebookController and CTwitterController.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/online/http/CHTTPRequestHandler.h"

#include <cstddef>
#include <cstdint>

class CAuthToken;

enum class SocialState : int32_t {
    Ready = 0,                 // the service can post for this user
    Posting = 1,
    Checking = 2,
    AccessDenied = 3,          // text holds the service's error
    AuthorisationRequired = 4, // text holds the URL where the user authorises the service
};

class CSocialClient {
public:
    static constexpr uint32_t kTextCapacity = 1024;

    // tracksLastResult: the Facebook client keeps the last call's result.
    CSocialClient(CHTTPRequestHandler* handler, const char* checkAction, const char* postAction,
                  bool tracksLastResult);
    ~CSocialClient();
    CSocialClient(const CSocialClient&) = delete;
    CSocialClient& operator=(const CSocialClient&) = delete;

    // Asks whether the service may post for this session; nothing while a
    // check is in flight.
    void check(const CAuthToken* authToken, const char* session);
    // Sends width x height pixels (4 bytes each, from pixelBytes bytes) as a
    // PNG with the message. False, nothing sent, when the sizes disagree or
    // the picture cannot be encoded.
    bool post(const CAuthToken* authToken, const char* session, const char* message, const uint8_t* pixels,
              size_t pixelBytes, int64_t width, int64_t height);
    // Polls the call in flight (posting or checking).
    void update(float seconds);

    SocialState state() const { return m_state; }
    void setState(SocialState state) { m_state = state; }
    const char* text() const { return m_text; }
    CPANetErrorInfo lastResult() const { return m_lastResult; }

private:
    void begin();
    void poll();

    CHTTPRequestHandler* m_handler;
    const char* m_checkAction;
    const char* m_postAction;
    bool m_tracksLastResult;
    CHTTPReplyBuffer m_reply;
    CHTTPRequestBase* m_request = nullptr;
    char m_text[kTextCapacity] = {};
    CPANetErrorInfo m_lastResult;
    SocialState m_state = SocialState::AuthorisationRequired;
};

// The script-facing controllers: one client each.
class CSocialController {
public:
    CSocialController(CHTTPRequestHandler* handler, const char* checkAction, const char* postAction,
                      bool tracksLastResult)
        : client(handler, checkAction, postAction, tracksLastResult)
    {
    }
    // Lua: login (token or nil, session).
    int luaLogin(lua_State* L);
    // Lua: post (token or nil, index, session, message, record or nil, link
    // or nil, pixels as a CDataBuffer, unused, width, height).
    int luaPost(lua_State* L);

    CSocialClient client;
};
class CFacebookController : public CSocialController {
public:
    explicit CFacebookController(CHTTPRequestHandler* handler);
};
class CTwitterController : public CSocialController {
public:
    explicit CTwitterController(CHTTPRequestHandler* handler);
};

// Records scripts fill and hand to the post methods; the clients do not
// read them.
struct CFacebookMedia {
    paString kind;
    paString unused[3];
    paString location;
    paString link;
};
struct CFacebookImage : CFacebookMedia {
    CFacebookImage();
};
struct CFacebookVideo : CFacebookMedia {
    CFacebookVideo();
};
struct CFacebookLink {
    paString name;
    paString location;
};

PA_LUA_CLASS(CFacebookController, g_CFacebookControllerClassInfo);
PA_LUA_CLASS(CTwitterController, g_CTwitterControllerClassInfo);
PA_LUA_CLASS(CFacebookImage, g_CFacebookImageClassInfo);
PA_LUA_CLASS(CFacebookVideo, g_CFacebookVideoClassInfo);
PA_LUA_CLASS(CFacebookLink, g_CFacebookLinkClassInfo);
extern int32_t g_CSocialClientRegistration;
void luaRegisterCSocialClient(paLuaTableScope& scope);
