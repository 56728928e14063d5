/*
 * Asks the sharing service for the message after a given id and exposes the reply to C++ and Lua.
 * The constructor sends the request; once a result has arrived, the two readers take the message
 * and the feature settings from the same reply. Each reader parses the result buffer itself and
 * frees the tree before returning, so nothing may keep pointers into it.
 */
#include "game/online/requests/CSharingMessageGetNext.h"

#include "engine/luabind/paLuaBind.h"
#include "game/metagame/records/paJsonReaders.h"
#include "game/online/http/paSharingEncoding.h"

#include <cJSON.h>

CSharingMessageGetNext::CSharingMessageGetNext(const CAuthToken* token, CHTTPRequestHandler* handler,
                                               int32_t lastMessageId)
    : CSharingTask(token, handler)
{
    // The shared leading arguments go in ahead of the message id, and the request is sent during
    // construction.
    CHTTPArgumentList list;
    addSharingLeadingArguments(&list);
    list.addInt("message", lastMessageId);
    send("getNextMessage", list);
}

// Returns true only for an id of at least 1; a reply without an id gets -1 and so counts as no
// message. A redirect is applied even when the result is false.
bool CSharingMessageGetNext::getMessageInfo(paSharingMessageInfo* out)
{
    *out = paSharingMessageInfo();
    parseResultBuffer();
    const cJSON* reply = parsed();
    out->id = jsonGetInt(reply, "id", -1);
    out->subject = jsonGetString(reply, "subject", paString());
    out->message = jsonGetString(reply, "message", paString());
    out->update = jsonGetBool(reply, "update", false);
    const cJSON* redirect = reply ? cJSON_GetObjectItem(reply, "redirect") : nullptr;
    out->hasRedirect = redirect != nullptr;
    // Must run before the tree is deleted, since valuestring points into it. A redirect that is
    // not a string still sets hasRedirect but is not applied.
    if (cJSON_IsString(redirect))
        xhttp::applyRedirect(redirect->valuestring);
    cJSON_Delete(m_parsed);
    m_parsed = nullptr;
    return out->id >= 1;
}

void CSharingMessageGetNext::getFeatureStatus(bool* replaceBest, bool* getNewLinkable)
{
    parseResultBuffer();
    const cJSON* settings = parsed() ? cJSON_GetObjectItem(parsed(), "settings") : nullptr;
    // Without a settings object both features count as on. With an empty one, replace_best stays
    // true but get_new_linkable becomes false.
    if (!cJSON_IsObject(settings)) {
        *replaceBest = true;
        *getNewLinkable = true;
    } else {
        *replaceBest = jsonGetBool(settings, "replace_best", true);
        *getNewLinkable = jsonGetBool(settings, "get_new_linkable", false);
    }
    cJSON_Delete(m_parsed);
    m_parsed = nullptr;
}

// Pushes id, subject, message, update and hasRedirect in that order, which scripts rely on; with
// no message it returns no values.
int CSharingMessageGetNext::luaGetMessageInfo(lua_State* L)
{
    paSharingMessageInfo info;
    if (!getMessageInfo(&info))
        return 0;
    lua_pushinteger(L, info.id);
    luaPushString(L, info.subject);
    luaPushString(L, info.message);
    lua_pushboolean(L, info.update);
    lua_pushboolean(L, info.hasRedirect);
    return 5;
}

int CSharingMessageGetNext::luaGetFeatureStatus(lua_State* L)
{
    bool replaceBest, getNewLinkable;
    getFeatureStatus(&replaceBest, &getNewLinkable);
    lua_createtable(L, 0, 2);
    lua_pushboolean(L, replaceBest);
    // The table sits at -2 once the value is pushed, and lua_setfield pops the value, leaving the
    // table on top again.
    lua_setfield(L, -2, "replace_best");
    lua_pushboolean(L, getNewLinkable);
    lua_setfield(L, -2, "get_new_linkable");
    return 1;
}

// ---- Lua ----------------------------------------------------------------------

namespace {
void constructGetNext(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    // Taken before anything else can change the stack top, since the instance is marked by this
    // index at the end.
    const int instance = lua_gettop(L);
    const paSharingTaskArgs args = luaReadSharingTaskArgs(L, "CSharingMessageGetNext");
    const lua_Integer last = luaL_checkinteger(L, 4);
    // Without this check the cast would silently narrow: 4294967297 would become 1.
    if (last < INT32_MIN || last > INT32_MAX)
        luaErrorf(L, "CSharingMessageGetNext: message id %lld is out of range", (long long)last);
    ::new (storage) CSharingMessageGetNext(args.token, args.handler, int32_t(last));
    // Marked only after the constructor has finished, so an argument error above leaves the
    // instance unmarked.
    luaMarkInstanceOwned(L, instance);
}
} // namespace

paLuaClassInfo g_CSharingMessageGetNextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSharingMessageGetNext, g_CSharingMessageGetNextRegistration);

void luaRegisterCSharingMessageGetNext(paLuaTableScope& scope)
{
    using T = CSharingMessageGetNext;
    // The base class is registered before the class that names it as its base.
    luaRunClassRegistration(scope, g_CSharingTaskRegistration);
    luaBeginClass<T, CSharingTask>(scope, "CSharingMessageGetNext")
        .ownedConstructor(constructGetNext, 3)
        .rawMethod("getMessageInfo", &T::luaGetMessageInfo)   // returns none or five values
        .rawMethod("getFeatureStatus", &T::luaGetFeatureStatus); // returns a new table
}
