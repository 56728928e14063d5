/*
 * Carries one call to the sharing service from posting to cleanup. send posts the request with the
 * task's own buffer for the reply, the owner polls isComplete, and then the reply is parsed or the
 * exception read. Both use the same buffer, so parse the reply before calling getException, which
 * overwrites it; a tree already parsed is not affected.
 */
#include "game/online/sharing/CSharingTasks.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CAuthToken.h"
#include "game/online/http/paSharingEncoding.h"

#include <cjson/cJSON.h>
#include <cstring>

// The token and handler are borrowed: they are not freed here and must still be alive when send
// passes them on.
CSharingTask::CSharingTask(const CAuthToken* authToken, CHTTPRequestHandler* handler)
    : m_replyData(new uint8_t[kReplyCapacity]()), m_authToken(authToken), m_handler(handler)
{
    m_replyRecord.data = m_replyData;
    m_replyRecord.capacity = kReplyCapacity;
    m_replyRecord.length = 0;
}

CSharingTask::~CSharingTask() { release(); }

// Runs from dispose and again from the destructor; each pointer is nulled once freed, so the
// second run finds nothing to do.
void CSharingTask::release()
{
    if (m_request) {
        m_request->isComplete();
        m_request->dispose();
        m_request = nullptr;
    }
    cJSON_Delete(m_parsed);
    m_parsed = nullptr;
    delete[] m_replyData;
    m_replyData = nullptr;
    m_replyRecord = CHTTPReplyBuffer{};
}

void CSharingTask::dispose() { release(); }

// Without a request the answer is true, so a caller polling a task that was never sent does not
// wait forever.
bool CSharingTask::isComplete() const { return m_request ? m_request->isComplete() : true; }

bool CSharingTask::wasSuccessful() const { return m_request && m_request->wasSuccessful(); }

CPANetErrorInfo CSharingTask::getErrorCode() const
{
    return m_request ? m_request->getError() : CPANetErrorInfo::FromErrorCode(NET_INTERNAL_ERROR);
}

const char* CSharingTask::replyText() const
{
    // The buffer's last byte is never written by a request (the reply must
    // leave room for its zero), so the text always ends inside it.
    return m_replyData ? reinterpret_cast<const char*>(m_replyData) : "";
}

bool CSharingTask::parseResultBuffer()
{
    // The old tree goes before the checks, so a failed or early call leaves parsed() null instead
    // of showing an earlier reply.
    cJSON_Delete(m_parsed);
    m_parsed = nullptr;
    if (!m_replyData || !isComplete())
        return false;
    m_parsed = cJSON_ParseWithLength(replyText(), strnlen(replyText(), kReplyCapacity));
    return m_parsed != nullptr;
}

void CSharingTask::getException(char* out)
{
    out[0] = 0;
    if (!m_replyData)
        return;
    char* text = reinterpret_cast<char*>(m_replyData);
    text[0] = 0;
    // Only a finished request's buffer is ours to overwrite.
    if (!m_request || !m_request->isComplete() || !m_request->getHeader(text, kReplyCapacity, "Exception"))
        return;
    urlDecodeInPlace(text);
    strncpy(out, text, kExceptionCapacity);
    // strncpy adds no zero when the text has 260 characters or more, so the last of the 261 places
    // is set by hand. Cutting at the semicolon then turns "Name;detail" into "Name".
    out[kExceptionCapacity] = 0;
    if (char* semicolon = strchr(out, ';'))
        *semicolon = 0;
}

void CSharingTask::send(const char* action, const CHTTPArgumentList& arguments)
{
    // A task makes one call: a second send does nothing, nor does one after release has freed the
    // buffer.
    if (m_request || !m_replyData)
        return;
    m_request = postServiceRequest(m_authToken, m_handler, &m_replyRecord, xhttp::serviceUrl(), kSharingServiceName,
                                   action, arguments);
}

void addSharingLeadingArguments(CHTTPArgumentList* list)
{
    list->addString("version", "1.0");
    list->addString("platform", "pc");
}

// Only reads the two arguments; "version" and "platform" come from a separate call to
// addSharingLeadingArguments.
paSharingTaskArgs luaReadSharingTaskArgs(lua_State* L, const char* className)
{
    paSharingTaskArgs args{nullptr, nullptr};
    if (!lua_isnoneornil(L, 2))
        args.token = luaCheckArgument<CAuthToken*>(L, 2);
    args.handler = luaCheckArgument<CHTTPRequestHandler*>(L, 3);
    if (!args.handler)
        luaL_error(L, "%s: argument 3 must be the CHTTPRequestHandler", className);
    return args;
}

// ---- Lua ----------------------------------------------------------------------

namespace {
// Returns the exception's name as a Lua string.
paString exceptionOf(CSharingTask& task)
{
    char text[CSharingTask::kExceptionCapacity + 1];
    task.getException(text);
    return paString::fromCString(text);
}
// Drops the result, so the script is not told here whether the reply was JSON.
void parseFromLua(CSharingTask& task) { task.parseResultBuffer(); }
} // namespace

paLuaClassInfo g_CSharingTaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSharingTask, g_CSharingTaskRegistration);

void luaRegisterCSharingTask(paLuaTableScope& scope)
{
    using T = CSharingTask;
    luaBeginClass<T>(scope, "CSharingTask")
        .method("isComplete", &T::isComplete)
        .method("wasSuccessful", &T::wasSuccessful)
        .method("getErrorCode", &T::getErrorCode)
        .method("getException", &exceptionOf)
        .method("parseResultBuffer", &parseFromLua)
        .method("dispose", &T::dispose);
}
