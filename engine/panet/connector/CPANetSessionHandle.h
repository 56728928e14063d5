#pragma once
// A script's name for one call of a session connector: the connector and the
// session handle id. It finds the call again at each use, so a handle that
// outlives its call (or its connector) answers "invalid" and nil.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/panet/connector/SessionHandleId.h"

#include <cstddef>
#include <cstdint>

class CSessionConnector;
class PANetSession;
struct PANetSessionCall;

class CPANetSessionHandle {
public:
    CPANetSessionHandle(CSessionConnector* connector, int32_t id);
    CPANetSessionHandle(const CPANetSessionHandle&) = delete;
    CPANetSessionHandle& operator=(const CPANetSessionHandle&) = delete;
    // Ends the script's userdata of the handle.
    ~CPANetSessionHandle();

    // Requests the close of the call (when the connector still holds it),
    // then forgets the connector.
    void dispose();
    // "constructing" while the task runs, "ready" while the session is live,
    // "invalid" otherwise (closing, closed, failed, gone, disposed).
    const char* getSessionState() const;
    SessionHandleId getId() const { return {m_id}; }
    // The live session, or null.
    PANetSession* getSession() const;
    // The call, or null when the connector or the call is gone.
    PANetSessionCall* findCall() const;
    CSessionConnector* connector() const { return m_connector.get(); }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    int32_t m_id;
    paLuaWatched<CSessionConnector> m_connector;
};

PA_LUA_CLASS(CPANetSessionHandle, g_CPANetSessionHandleClassInfo);
extern int32_t g_CPANetSessionHandleRegistration;
// "CPANetSessionHandle": dispose, getSessionState, getId, getSession.
void luaRegisterCPANetSessionHandle(paLuaTableScope& scope);
