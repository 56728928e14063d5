#pragma once
// What the session connector asks of a transport to host, join and find
// sessions. The connector holds one for the LAN (lanSessionOperations);
// tests put their own in its place.
#include <cstdint>

class CSessionConnector;
class PANetSessionFinder;
class PANetSessionInfo;
class PANetSessionTask;
struct CSessionMember;
struct CSessionSettings;

class paSessionOperations {
public:
    virtual ~paSessionOperations() = default;
    // A task that creates a hosting session for at most maxMembers members
    // (its block from connector.sessionPool(); none: the task fails with
    // NO_MEMORY). Null only when no task could be made.
    virtual PANetSessionTask* hostSession(CSessionConnector& connector, const CSessionSettings& settings,
                                          const CSessionMember& member, int32_t maxMembers) = 0;
    // A task that joins the session a finder found (the caller keeps the info).
    virtual PANetSessionTask* joinSession(CSessionConnector& connector, const PANetSessionInfo* result,
                                          const CSessionMember& member, int32_t localUserIndex) = 0;
    // A finder searching for sessions of connector.getGameId(); a failed start
    // shows as its error status. Null only when no finder could be made.
    virtual PANetSessionFinder* findSessions(CSessionConnector& connector) = 0;
};

// The LAN's operations.
paSessionOperations& lanSessionOperations();
