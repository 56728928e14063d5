#pragma once
// What the idle controller asks of the movement commands: they live in
// game_movement, above the fielding library, so the state's owner hands
// this service down (the program's registration root, or a test fixture),
// the way the ball object gets its services (paBallServices.h).
#include "engine/core/text/paString.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

class CRequest;
struct lua_State;

class paIdleRequestService {
public:
    // A new movement request for the player (no holder yet: a request list
    // takes it) carrying a new idle command whose idle unit is idleUnit
    // (empty: none).
    virtual CRequest* newIdleRequest(uint8_t playerId, CGuid guid, const paString& idleUnit) const = 0;

protected:
    ~paIdleRequestService() = default;
};

// The service the state's idle controllers use (not owned: it outlives the
// state); null removes it.
void luaSetIdleRequestService(lua_State* L, const paIdleRequestService* service);
// The state's service, or null when none was installed.
const paIdleRequestService* luaIdleRequestService(lua_State* L);
