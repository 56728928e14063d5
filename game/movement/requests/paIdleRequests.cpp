#include "game/movement/requests/paIdleRequests.h"

#include "game/movement/requests/CMovementRequest.h"
#include "game/movement/turning/CIdleCommand.h"

namespace {

class IdleRequests final : public paIdleRequestService {
public:
    CRequest* newIdleRequest(uint8_t playerId, CGuid guid, const paString& idleUnit) const override
    {
        return new CMovementRequest(playerId, guid, new CIdleCommand(idleUnit));
    }
};

} // namespace

const paIdleRequestService& idleRequestService()
{
    static const IdleRequests service;
    return service;
}
