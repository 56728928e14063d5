// The LAN's host, join and find, as the connector starts them. Until the LAN
// finder, join task and host creation exist, each refuses with a ready-made
// failure.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/connector/paSessionOperations.h"
#include "engine/panet/session/PANetFailedSessionFinder.h"
#include "engine/panet/session/PANetFailedSessionTask.h"

namespace {

class paLanSessionOperations final : public paSessionOperations {
public:
    PANetSessionTask* hostSession(CSessionConnector&, const CSessionSettings&, const CSessionMember&,
                                  int32_t) override
    {
        return new PANetFailedSessionTask(CPANetErrorInfo::FromErrorCode(NET_API_CALL_FAILURE));
    }
    PANetSessionTask* joinSession(CSessionConnector&, const PANetSessionInfo*, const CSessionMember&,
                                  int32_t) override
    {
        return new PANetFailedSessionTask(CPANetErrorInfo::FromErrorCode(NET_API_CALL_FAILURE));
    }
    PANetSessionFinder* findSessions(CSessionConnector&) override
    {
        return new PANetFailedSessionFinder(CPANetErrorInfo::FromErrorCode(NET_API_CALL_FAILURE));
    }
};

} // namespace

paSessionOperations& lanSessionOperations()
{
    static paLanSessionOperations operations;
    return operations;
}
