#pragma once
// The game's matchmaking as the network service drives it: the custom match
// and the matchmakers live in the game, which registers them with the
// service; the service updates them once a frame and hands the session they
// produce to its session controller.
#include <cstdint>

struct lua_State;

class INetworkMatchmaking {
public:
    virtual ~INetworkMatchmaking() = default;
    // One frame, after the session controller's update.
    virtual void update(float seconds) = 0;
    // A matchmaker or the custom match is working.
    virtual bool busy() = 0;
    // The custom match hosts (creating its session or waiting for members).
    virtual bool hosting() = 0;
    // The handover: when a session was produced, hands its handle id over
    // (with whether this machine hosts it), stops every part and answers true.
    virtual bool takeSession(int32_t* handleId, bool* hosted) = 0;
    // Stops the custom match's hosting and remote match and both matchmakers.
    virtual void stopAll() = 0;
    virtual void proceedToGameplay() = 0;
    // Pushes the custom match for scripts; answers the results pushed. Not a
    // Lua function: the service's builder entry calls it, since only the game
    // can name the custom match's class.
    virtual int pushCustomMatch(lua_State* L) = 0;
};
