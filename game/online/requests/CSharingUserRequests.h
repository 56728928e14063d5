#pragma once
// The account calls of the sharing service: whether a user exists,
// registration, re-sending the activation, activation, a forgotten password
// and login. Activation and login answer the session, the user's service id
// and whether an update is due.
#include "game/online/sharing/CSharingTasks.h"

struct UserId;

class CSharingUserExists : public CSharingTask {
public:
    CSharingUserExists(const CAuthToken* token, CHTTPRequestHandler* handler, const char* login);
    // The reply is exactly "true".
    bool getUserAlradyExists() const;
};

class CSharingUserRegister : public CSharingTask {
public:
    CSharingUserRegister(const CAuthToken* token, CHTTPRequestHandler* handler, const char* userName,
                         const char* email);
};

class CSharingUserReSendActivation : public CSharingTask {
public:
    CSharingUserReSendActivation(const CAuthToken* token, CHTTPRequestHandler* handler, const char* user);
};

struct paSharingLoginInfo {
    paString session;
    int32_t user = -1;
    bool update = false;
};

// Activation and login share the reply.
class CSharingUserSessionTask : public CSharingTask {
public:
    using CSharingTask::CSharingTask;
    // False (nothing read) unless the task was successful.
    bool getInfo(paSharingLoginInfo* out);
    // Lua: the three values, or none.
    int luaGetInfo(lua_State* L);
};

class CSharingUserActivate : public CSharingUserSessionTask {
public:
    CSharingUserActivate(const CAuthToken* token, CHTTPRequestHandler* handler, const char* code,
                         const char* password);
};

class CSharingUserForgotPassword : public CSharingTask {
public:
    CSharingUserForgotPassword(const CAuthToken* token, CHTTPRequestHandler* handler, const char* login);
};

class CSharingUserLogin : public CSharingUserSessionTask {
public:
    // With a valid platform user the service is given its id instead of a
    // password.
    CSharingUserLogin(const CAuthToken* token, CHTTPRequestHandler* handler, const char* userName,
                      const char* password, const UserId& platformUser);
};

PA_LUA_CLASS(CSharingUserExists, g_CSharingUserExistsClassInfo);
PA_LUA_CLASS(CSharingUserRegister, g_CSharingUserRegisterClassInfo);
PA_LUA_CLASS(CSharingUserReSendActivation, g_CSharingUserReSendActivationClassInfo);
PA_LUA_CLASS(CSharingUserActivate, g_CSharingUserActivateClassInfo);
PA_LUA_CLASS(CSharingUserForgotPassword, g_CSharingUserForgotPasswordClassInfo);
PA_LUA_CLASS(CSharingUserLogin, g_CSharingUserLoginClassInfo);
extern int32_t g_CSharingUserRequestsRegistration;
// The six classes, each constructed as Class(token or nil, handler, ...).
void luaRegisterCSharingUserRequests(paLuaTableScope& scope);
