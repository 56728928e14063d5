#pragma once
// A search for sessions to join. Each transport has its own finder (ORDER:
// update, sessionCount, getSessionInfo, getStatus, getError,
// searchCycleCount, the destructor). A finder the session connector holds is
// disposed through the connector (disposeSessionFinder), which destroys it
// once its search has stopped.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

class PANetSessionInfo;

class PANetSessionFinder {
public:
    enum Status : int32_t { kIdle = 0, kInitialising = 1, kSearching = 2, kError = 3 };

    PANetSessionFinder() = default;
    PANetSessionFinder(const PANetSessionFinder&) = delete;
    PANetSessionFinder& operator=(const PANetSessionFinder&) = delete;

    virtual void update(float seconds) = 0;
    virtual int32_t sessionCount() = 0;
    // A new info for the result at index (0-based), which the caller owns;
    // null when there is none.
    virtual PANetSessionInfo* getSessionInfo(int32_t index) = 0;
    // Status: idle once the search has finished.
    virtual int32_t getStatus() = 0;
    virtual CPANetErrorInfo getError() = 0;
    virtual int32_t searchCycleCount() = 0;
    // Ends the script's userdata of the finder.
    virtual ~PANetSessionFinder();

    // Set while a session connector holds the finder: scripts cannot
    // dispose it then.
    void setHeldByConnector(bool held) { m_heldByConnector = held; }
    bool isHeldByConnector() const { return m_heldByConnector; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    bool m_heldByConnector = false;
};

PA_LUA_CLASS(PANetSessionFinder, g_PANetSessionFinderClassInfo);
extern int32_t g_PANetSessionFinderRegistration;
// "PANetSessionFinder": dispose, getSessionInfo (a 1-based index; nil
// outside 1..sessionCount), sessionCount, searchCycleCount, update, and the
// properties status ("initialising", "searching", "error" or "idle") and
// error (nil while it is SUCCESS).
void luaRegisterPANetSessionFinder(paLuaTableScope& scope);
