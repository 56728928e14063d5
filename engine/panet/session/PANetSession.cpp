/*
 * Holds the transport-independent part of a session, its listener list and its teardown, and binds
 * the session interface to Lua. Methods whose arguments and results need no conversion are bound
 * directly. The others pass through small wrappers that turn script texts into codes, limit member
 * ids to 0 to 255 and check join requests before the virtual call. A join request is used up by
 * accepting or rejecting it, so both wrappers also drop the script's hold on its record.
 */
#include "engine/panet/session/PANetSession.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/session/PANetSessionMemberInfo.h"

#include <cstdio>
#include <cstring>

// A script may still hold this session when it is destroyed in its pool block. Forgetting the
// pointer here ends that userdata, so it cannot reach the dead object or another one placed later
// at the same address.
PANetSession::~PANetSession() { luaForgetObjectPointer(&g_CPANetSessionClassInfo, this); }

bool PANetSession::addListener(PANetSessionListener* listener)
{
    m_listeners.add(listener);
    return true;
}

void PANetSession::removeListener(PANetSessionListener* listener) { m_listeners.remove(listener); }

// ---------------------------------------------------------------- Lua class "CPANetSession"

paLuaClassInfo g_CPANetSessionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPANetSession, g_CPANetSessionRegistration);

namespace {

using sessionLuaMemberId = paLuaRange<0, 255, "a member id is 0 to 255">;

// A script hands back a record it got from the session; only the session's
// oldest join request may be accepted or refused (anything else would be
// consumed as if it were one).
PANetSessionMemberInfo* sessionLuaCheckPending(lua_State* L, PANetSession* session, PANetSessionMemberInfo* pending)
{
    // The pointers themselves are compared, so a record kept from an earlier request fails once
    // the session's oldest request is a different one. luaL_error does not return, so the caller's
    // accept or reject never runs after a mismatch.
    if (pending != session->getPendingMember())
        luaL_error(L, "CPANetSession: the member info is not this session's pending join request");
    return pending;
}

// Maps a script's word to a RejectReason by exact, case-sensitive match: "nat" gives 4, while
// "Nat" falls through to kRejectNone, which is 0. An unknown word raises no error, so the request
// is still refused, only without a reason.
int32_t sessionLuaRejectReason(const char* text)
{
    if (std::strcmp(text, "full") == 0)
        return PANetSession::kRejectFull;
    if (std::strcmp(text, "started") == 0)
        return PANetSession::kRejectStarted;
    if (std::strcmp(text, "invalid") == 0)
        return PANetSession::kRejectInvalid;
    if (std::strcmp(text, "nat") == 0)
        return PANetSession::kRejectNat;
    return PANetSession::kRejectNone;
}

void sessionLuaRejectPendingMember(PANetSession* session, lua_State* L, PANetSessionMemberInfo* pending,
                                   const char* reason)
{
    const int32_t code = sessionLuaRejectReason(reason);
    // The check runs while the arguments are evaluated, so it is finished before the session
    // consumes the record.
    session->rejectPendingMember(sessionLuaCheckPending(L, session, pending), code);
    // The record is consumed by now, so the pointer serves only as the key of the script's
    // userdata and must not be read through.
    luaForgetObjectPointer(&g_PANetSessionMemberInfoClassInfo, pending);
}

int32_t sessionLuaAcceptPendingMember(PANetSession* session, lua_State* L, PANetSessionMemberInfo* pending)
{
    const int32_t member = session->acceptPendingMember(sessionLuaCheckPending(L, session, pending));
    // Done whatever the result: the session consumes the record even when it returns kNoMember
    // (255) because it is full or the accept could not be sent.
    luaForgetObjectPointer(&g_PANetSessionMemberInfoClassInfo, pending);
    return member;
}

PANetSessionMemberInfo* sessionLuaGetMember(PANetSession* session, sessionLuaMemberId member)
{
    // The range lets 255 through although it equals kNoMember; the session answers null for it, as
    // for other absent ids.
    return session->getMember(int32_t(member.value));
}

void sessionLuaSetLagProbing(PANetSession* session, sessionLuaMemberId member, bool enabled)
{
    session->setLagProbing(int32_t(member.value), enabled);
}

float sessionLuaGetLastRoundtripTime(PANetSession* session, sessionLuaMemberId member)
{
    // A result of 0 is ambiguous to the script: the member may be absent, or probing may not be
    // switched on for it through setLagProbing.
    return session->getLastRoundtripTime(int32_t(member.value));
}

// "joinable", "full" (reason 1), "inprogress" (reason 2); any other text
// closes the session without a reason. The second argument is not read.
void sessionLuaSetJoinState(PANetSession* session, const char* state, paLuaAny)
{
    // These words differ from the reject reasons above: code 2 is "inprogress" here but "started"
    // there. Passing "started" here therefore closes the session with code 0.
    if (std::strcmp(state, "joinable") == 0)
        session->setJoinState(true, 0, PANetSession::kRejectNone);
    else if (std::strcmp(state, "full") == 0)
        session->setJoinState(false, 0, PANetSession::kRejectFull);
    else if (std::strcmp(state, "inprogress") == 0)
        session->setJoinState(false, 0, PANetSession::kRejectStarted);
    else
        session->setJoinState(false, 0, PANetSession::kRejectNone);
}

// {<name>Count = "n", <name>Bytes = "n"} for each counter the session keeps.
paLuaPushed sessionLuaGetSessionStats(PANetSession* session, lua_State* L)
{
    struct Counter {
        const char* name;
        int32_t id;
    };
    static constexpr Counter counters[] = {
        {"sendReliable", PANetSession::kStatSendReliable},
        {"receiveReliable", PANetSession::kStatReceiveReliable},
        {"retransmitReliable", PANetSession::kStatRetransmitReliable},
        {"retransmitUniqueReliable", PANetSession::kStatRetransmitUniqueReliable},
        {"sendUnsequenced", PANetSession::kStatSendUnsequenced},
        {"receiveUnsequenced", PANetSession::kStatReceiveUnsequenced},
        {"retransmitUnsequenced", PANetSession::kStatRetransmitUnsequenced},
        {"retransmitUniqueUnsequenced", PANetSession::kStatRetransmitUniqueUnsequenced},
        {"sendUnreliable", PANetSession::kStatSendUnreliable},
        {"receiveUnreliable", PANetSession::kStatReceiveUnreliable},
        {"sendThroughput", PANetSession::kStatSendThroughput},
        {"receiveThroughput", PANetSession::kStatReceiveThroughput},
    };
    // The zero sizes are only hints to Lua; the table grows as needed, up to 24 fields for the 12
    // counters.
    lua_createtable(L, 0, 0);
    for (const Counter& counter : counters) {
        PANetSessionStat stat;
        // A counter the session does not provide leaves both its fields out, so a script reads nil
        // for them rather than "0".
        if (!session->getStat(&stat, counter.id))
            continue;
        // The longest name, retransmitUniqueUnsequenced, has 27 characters; with the 5 of "Count"
        // or "Bytes" and the terminator it takes 33 of the 48 bytes. The longest 32-bit value,
        // "-2147483648", needs 12 of the 16 below.
        char key[48];
        char value[16];
        std::snprintf(key, sizeof key, "%sCount", counter.name);
        std::snprintf(value, sizeof value, "%d", stat.count);
        lua_pushstring(L, value);
        // The value is on top and the table just under it at -2. Setting the field pops the value,
        // so the table is on top again for the next push. A count of 12 for sendReliable is stored
        // as sendReliableCount = "12".
        lua_setfield(L, -2, key);
        std::snprintf(key, sizeof key, "%sBytes", counter.name);
        std::snprintf(value, sizeof value, "%d", stat.bytes);
        lua_pushstring(L, value);
        lua_setfield(L, -2, key);
    }
    // One value, the table, is left on the stack as the result.
    return paLuaPushed{1};
}

} // namespace

// Sessions come from the session connector's calls: scripts construct none.
void luaRegisterCPANetSession(paLuaTableScope& scope)
{
    // getPendingMemberInfo and getMember hand member records to scripts, so that class is
    // registered ahead of this one.
    luaRunClassRegistration(scope, g_PANetSessionMemberInfoRegistration);
    luaRunClassRegistration(scope, g_LargeIntRegistration);
    luaBeginClass<PANetSession>(scope, "CPANetSession")
        .method("getPendingMemberInfo", &PANetSession::getPendingMember)
        .method("startGame", &PANetSession::startGame)
        .method("endGame", &PANetSession::endGame)
        .method("disconnectFromAll", &PANetSession::disconnectFromAll)
        .method("dumpFullSessionStats", &PANetSession::dumpFullSessionStats)
        .method("rejectPendingMember", &sessionLuaRejectPendingMember)
        .method("getMemberCount", &PANetSession::getMemberCount)
        .method("acceptPendingMember", &sessionLuaAcceptPendingMember)
        .method("getHostDeviceId", &PANetSession::getHostDeviceId)
        .method("getMember", &sessionLuaGetMember)
        .method("setLagProbing", &sessionLuaSetLagProbing)
        .method("getLastRoundtripTime", &sessionLuaGetLastRoundtripTime)
        .method("setJoinState", &sessionLuaSetJoinState)
        .method("isHost", &PANetSession::isHost)
        .method("getSessionId", &PANetSession::getSessionId)
        .method("getSessionStats", &sessionLuaGetSessionStats)
        .method("joinLocal", &PANetSession::joinLocal)
        .method("leaveLocal", &PANetSession::leaveLocal)
        .method("forceSessionFailure", &PANetSession::forceSessionFailure);
}
