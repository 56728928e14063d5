/*
 * Gives session finders their allocation and teardown, and lets Lua scripts poll a search and read
 * its results. A script follows the status and error properties, then fetches results by index
 * below sessionCount. A finder can be disposed of from Lua only while no connector holds it.
 */
#include "engine/panet/session/PANetSessionFinder.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/session/PANetSessionInfo.h"

// Ends the script's userdata for this finder, whichever side deletes it.
PANetSessionFinder::~PANetSessionFinder() { luaForgetObjectPointer(&g_PANetSessionFinderClassInfo, this); }

// Derived finders inherit this operator and the matching delete, so a block from paAllocObject
// goes back through paFree. Changing one requires changing the other.
void* PANetSessionFinder::operator new(size_t size) { return paAllocObject(size, nullptr, "a session finder"); }

void PANetSessionFinder::operator delete(void* block) { paFree(block); }

// ---------------------------------------------------------------- Lua class "PANetSessionFinder"

paLuaClassInfo g_PANetSessionFinderClassInfo;
PA_LUA_REGISTRATION(luaRegisterPANetSessionFinder, g_PANetSessionFinderRegistration);

namespace {

// A finder its connector holds goes through the connector, which may still
// be running its search.
void sessionFinderLuaDispose(PANetSessionFinder* finder, lua_State* L)
{
    // luaL_error leaves the function, so a held finder never reaches the delete below.
    if (finder->isHeldByConnector())
        luaL_error(L, "PANetSessionFinder:dispose: the finder belongs to its session connector "
                      "(CSessionConnector:disposeSessionFinder)");
    delete finder;
}

PANetSessionInfo* sessionFinderLuaGetSessionInfo(PANetSessionFinder* finder, paLuaIndex index)
{
    // The count is asked for on each call, so an index is checked against the current results.
    // With 3 sessions, values 0 to 2 pass and 3 yields null; a failed finder reports 0 sessions,
    // so no index passes.
    if (index.value < 0 || index.value >= finder->sessionCount())
        return nullptr;
    return finder->getSessionInfo(index.value);
}

const char* sessionFinderLuaStatus(PANetSessionFinder* finder)
{
    switch (finder->getStatus()) {
    case PANetSessionFinder::kInitialising:
        return "initialising";
    case PANetSessionFinder::kSearching:
        return "searching";
    case PANetSessionFinder::kError:
        return "error";
    // Any status other than the three above reads as "idle" to scripts, including one added later
    // without a case here.
    default:
        return "idle";
    }
}

paLuaOptional<CPANetErrorInfo> sessionFinderLuaError(PANetSessionFinder* finder)
{
    paLuaOptional<CPANetErrorInfo> error;
    error.value = finder->getError();
    // The value is filled in either way; only this flag tells the script whether there is an
    // error, and NET_SUCCESS counts as none.
    error.present = error.value.errorCode != NET_SUCCESS;
    return error;
}

} // namespace

// Finders come from the session connector: scripts construct none.
void luaRegisterPANetSessionFinder(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_PANetSessionInfoRegistration);
    luaRunClassRegistration(scope, g_CPANetErrorInfoRegistration);
    luaBeginClass<PANetSessionFinder>(scope, "PANetSessionFinder")
        .method("dispose", &sessionFinderLuaDispose)
        .method("getSessionInfo", &sessionFinderLuaGetSessionInfo)
        .method("sessionCount", &PANetSessionFinder::sessionCount)
        .method("searchCycleCount", &PANetSessionFinder::searchCycleCount)
        .method("update", &PANetSessionFinder::update)
        .property("status", &sessionFinderLuaStatus)
        .property("error", &sessionFinderLuaError);
}
