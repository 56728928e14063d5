// The LAN's host, join and find, as the connector starts them: the host
// publishes the connector's settings record, members carry their member
// record, and sessions take the connector's session pool block and LAN pools.
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMember.h"
#include "engine/panet/connector/CSessionSettings.h"
#include "engine/panet/connector/detail/paSessionOperations.h"
#include "engine/panet/lan/paLanSessions.h"

namespace {

class paLanSessionOperations final : public paSessionOperations {
public:
    PANetSessionTask* hostSession(CSessionConnector& connector, const CSessionSettings& settings,
                                  const CSessionMember& member, int32_t) override
    {
        return createLanHost(&settings, int32_t(sizeof(settings)), &member, int32_t(sizeof(member)),
                             connector.getGameId(), &connector.sessionPool(), connector.lanPools());
    }
    PANetSessionTask* joinSession(CSessionConnector& connector, const PANetSessionInfo* result,
                                  const CSessionMember& member, int32_t localUserIndex) override
    {
        return startLanJoin(result, &member, int32_t(sizeof(member)), connector.getGameId(),
                            UserId::forLocalUser(localUserIndex, false), &connector.sessionPool(),
                            connector.lanPools());
    }
    PANetSessionFinder* findSessions(CSessionConnector& connector) override
    {
        return startLanFinder(connector.getGameId());
    }
};

} // namespace

paSessionOperations& lanSessionOperations()
{
    static paLanSessionOperations operations;
    return operations;
}
