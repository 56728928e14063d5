/*
 * Sends the account calls of the sharing service and reads the few replies that carry an answer. A
 * constructor fills an argument list and sends it at once, so the object stands for a request
 * already made. Activation and login share one reader, getInfo, which yields data only after the
 * task has succeeded. The Lua part checks the script's strings, builds the task in storage owned
 * by Lua and exposes the readers.
 */
#include "game/online/requests/CSharingUserRequests.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/UserId.h"
#include "game/metagame/records/paJsonReaders.h"
#include "game/online/http/paSharingEncoding.h"

#include <cJSON.h>
#include <cstring>

namespace {
// One argument list: "version" and "platform" first.
struct Arguments : CHTTPArgumentList {
    Arguments() { addSharingLeadingArguments(this); }
};
} // namespace

CSharingUserExists::CSharingUserExists(const CAuthToken* token, CHTTPRequestHandler* handler, const char* login)
    : CSharingTask(token, handler)
{
    Arguments list;
    list.addString("login", login);
    send("hasUser", list);
}

// The comparison is exact, so an error text, or "true" followed by a line break, counts as false.
// A false result therefore does not prove that the login is free.
bool CSharingUserExists::getUserAlradyExists() const { return strcmp(replyText(), "true") == 0; }

// No password is sent at this stage; it is given together with the code in CSharingUserActivate.
CSharingUserRegister::CSharingUserRegister(const CAuthToken* token, CHTTPRequestHandler* handler,
                                           const char* userName, const char* email)
    : CSharingTask(token, handler)
{
    Arguments list;
    list.addString("username", userName);
    list.addString("email", email);
    send("registerUser", list);
}

CSharingUserReSendActivation::CSharingUserReSendActivation(const CAuthToken* token, CHTTPRequestHandler* handler,
                                                           const char* user)
    : CSharingTask(token, handler)
{
    Arguments list;
    list.addString("user", user);
    send("resendActivation", list);
}

// Parses on every call and does not check for an earlier tree. A successful reply that lacks the
// members still gives true, with an empty session, user -1 and update false, so callers should
// look at the values too.
bool CSharingUserSessionTask::getInfo(paSharingLoginInfo* out)
{
    if (!wasSuccessful())
        return false;
    parseResultBuffer();
    out->session = jsonGetString(parsed(), "session", paString());
    out->user = jsonGetInt(parsed(), "user", -1);
    out->update = jsonGetBool(parsed(), "update", false);
    return true;
}

// Returning 0 gives the script no values at all, so a variable assigned from the call is nil until
// the task has succeeded.
int CSharingUserSessionTask::luaGetInfo(lua_State* L)
{
    paSharingLoginInfo info;
    if (!getInfo(&info))
        return 0;
    luaPushString(L, info.session);
    lua_pushinteger(L, info.user);
    lua_pushboolean(L, info.update);
    return 3;
}

CSharingUserActivate::CSharingUserActivate(const CAuthToken* token, CHTTPRequestHandler* handler, const char* code,
                                           const char* password)
    : CSharingUserSessionTask(token, handler)
{
    Arguments list;
    list.addString("code", code);
    list.addString("password", password);
    send("activateUser", list);
}

CSharingUserForgotPassword::CSharingUserForgotPassword(const CAuthToken* token, CHTTPRequestHandler* handler,
                                                       const char* login)
    : CSharingTask(token, handler)
{
    Arguments list;
    list.addString("login", login);
    send("forgotPassword", list);
}

// The user name is sent in both cases, followed by either the platform id or the password, never
// both.
CSharingUserLogin::CSharingUserLogin(const CAuthToken* token, CHTTPRequestHandler* handler, const char* userName,
                                     const char* password, const UserId& platformUser)
    : CSharingUserSessionTask(token, handler)
{
    Arguments list;
    list.addString("username", userName);
    if (platformUser.isValid()) {
        // This system's token carries no ticket, so the id is sent.
        char uid[UserId::kTextCapacity];
        // The buffer ends with this block, before send runs, so addString must be done with the
        // text by then.
        platformUser.writeText(uid, int32_t(sizeof uid));
        list.addString("uid", uid);
    } else {
        list.addString("password", password);
    }
    send("login", list);
}

// ---- Lua ----------------------------------------------------------------------

namespace {

// The same order as for the team tasks: note the instance index, read the token and handler,
// construct, then mark as owned. The script's strings stay on the stack meanwhile, which keeps
// their pointers valid. Nothing here needs a reference wrapper, as the values are pointers or a
// small id.
template <class T, class... Text>
void constructTask(lua_State* L, void* storage, const char* name, Text... texts)
{
    const int instance = lua_gettop(L);
    const paSharingTaskArgs args = luaReadSharingTaskArgs(L, name);
    ::new (storage) T(args.token, args.handler, texts...);
    luaMarkInstanceOwned(L, instance);
}

// The token and handler occupy indexes 2 and 3, so the login is the script's third argument at
// index 4.
void constructExists(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    constructTask<CSharingUserExists>(L, storage, "CSharingUserExists", luaL_checkstring(L, 4));
}
void constructRegister(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    constructTask<CSharingUserRegister>(L, storage, "CSharingUserRegister", luaL_checkstring(L, 4),
                                        luaL_checkstring(L, 5));
}
void constructReSend(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    constructTask<CSharingUserReSendActivation>(L, storage, "CSharingUserReSendActivation", luaL_checkstring(L, 4));
}
// Scripts must still pass a string at index 4 or the call raises an error. The code and password
// that are sent follow at 5 and 6.
void constructActivate(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    luaL_checkstring(L, 4); // read and not sent
    constructTask<CSharingUserActivate>(L, storage, "CSharingUserActivate", luaL_checkstring(L, 5),
                                        luaL_checkstring(L, 6));
}
void constructForgot(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    constructTask<CSharingUserForgotPassword>(L, storage, "CSharingUserForgotPassword", luaL_checkstring(L, 4));
}
// As with activation, index 4 is required but unused. The password must be a string even when a
// valid platform user means it is not sent.
void constructLogin(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    luaL_checkstring(L, 4); // read and not sent
    const char* userName = luaL_checkstring(L, 5);
    const char* password = luaL_checkstring(L, 6);
    const UserId user = luaCheckArgument<UserId>(L, 7);
    constructTask<CSharingUserLogin>(L, storage, "CSharingUserLogin", userName, password, user);
}

bool userExistsOf(const CSharingUserExists& task) { return task.getUserAlradyExists(); }

} // namespace

paLuaClassInfo g_CSharingUserExistsClassInfo;
paLuaClassInfo g_CSharingUserRegisterClassInfo;
paLuaClassInfo g_CSharingUserReSendActivationClassInfo;
paLuaClassInfo g_CSharingUserActivateClassInfo;
paLuaClassInfo g_CSharingUserForgotPasswordClassInfo;
paLuaClassInfo g_CSharingUserLoginClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSharingUserRequests, g_CSharingUserRequestsRegistration);

void luaRegisterCSharingUserRequests(paLuaTableScope& scope)
{
    // Makes the parent class known before the classes below refer to it. The team registration
    // asks for the same one, so the request can come more than once.
    luaRunClassRegistration(scope, g_CSharingTaskRegistration);
    luaBeginClass<CSharingUserExists, CSharingTask>(scope, "CSharingUserExists")
        .ownedConstructor(constructExists, 3)
        .method("getUserAlradyExists", &userExistsOf);
    luaBeginClass<CSharingUserRegister, CSharingTask>(scope, "CSharingUserRegister").ownedConstructor(constructRegister, 4);
    luaBeginClass<CSharingUserReSendActivation, CSharingTask>(scope, "CSharingUserReSendActivation")
        .ownedConstructor(constructReSend, 3);
    // CSharingUserSessionTask is not registered with Lua, so getInfo is added here and again for
    // login instead of being inherited. The 5 counts the unused string too: token, handler, that
    // string, code and password.
    luaBeginClass<CSharingUserActivate, CSharingTask>(scope, "CSharingUserActivate")
        .ownedConstructor(constructActivate, 5)
        .rawMethod("getInfo", &CSharingUserActivate::luaGetInfo); // returns none or three values
    luaBeginClass<CSharingUserForgotPassword, CSharingTask>(scope, "CSharingUserForgotPassword")
        .ownedConstructor(constructForgot, 3);
    luaBeginClass<CSharingUserLogin, CSharingTask>(scope, "CSharingUserLogin")
        .ownedConstructor(constructLogin, 6)
        .rawMethod("getInfo", &CSharingUserLogin::luaGetInfo); // returns none or three values
}
