#pragma once
// The service's messages for the game (news, a note that an update is out),
// the settings that switch sharing features, and a move to another service
// URL: "getNextMessage" asks for the message after the last one seen.
#include "game/online/sharing/CSharingTasks.h"

struct paSharingMessageInfo {
    int32_t id = -1;
    paString subject;
    paString message;
    bool update = false;
    bool hasRedirect = false;
};

class CSharingMessageGetNext : public CSharingTask {
public:
    CSharingMessageGetNext(const CAuthToken* token, CHTTPRequestHandler* handler, int32_t lastMessageId);

    // Parses the reply each time. A "redirect" is offered to the service URL
    // (taken only when https on this or an allowed host). True when the id
    // is 1 or more.
    bool getMessageInfo(paSharingMessageInfo* out);
    // Without "settings" both are on; otherwise replace_best defaults on and
    // get_new_linkable off.
    void getFeatureStatus(bool* replaceBest, bool* getNewLinkable);

    // Lua: five values, or none.
    int luaGetMessageInfo(lua_State* L);
    // Lua: a new table {replace_best, get_new_linkable}.
    int luaGetFeatureStatus(lua_State* L);
};

PA_LUA_CLASS(CSharingMessageGetNext, g_CSharingMessageGetNextClassInfo);
extern int32_t g_CSharingMessageGetNextRegistration;
void luaRegisterCSharingMessageGetNext(paLuaTableScope& scope);
