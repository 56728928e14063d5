#pragma once
// The game's parts the network service drives, which the engine cannot name:
// the matchmaking (the custom match and the matchmakers) and the online
// services (the friends list, the leaderboards, the block list, and the
// session controller's connected-user tracker, voice and "played with"
// tasks). The game registers one of each with the service.
#include "engine/luabind/paLuaBind.h"

#include <cstdint>

class PANetSession;
struct UserId;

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
    // The custom match for scripts: only the game can name its class.
    virtual paLuaBoundObject customMatchForScripts() = 0;
};

class INetworkOnline {
public:
    virtual ~INetworkOnline() = default;

    // ---- The service's side
    // One frame, after the matchmaking: the leaderboards, then the friends list.
    virtual void update(float seconds) = 0;
    // The friends list is retrieving or the leaderboards hold a request.
    virtual bool busy() = 0;
    // The friends list stops or resumes its refreshes.
    virtual void setPaused(bool paused) = 0;
    virtual void setLeadController(int32_t index) = 0;
    virtual void blockUser(int32_t userIndex, const UserId& user) = 0;
    // The first step of the service's shutdown: the leaderboards go before
    // the controller, the friends list with this object, last.
    virtual void releaseLeaderboards() = 0;
    // The leaderboards and the friends list for scripts (nil when gone).
    virtual paLuaBoundObject leaderboardsForScripts() = 0;
    virtual paLuaBoundObject friendsListForScripts() = 0;

    // ---- The session controller's side
    // A session was attached: the tracker listens to it, and voice does when
    // enabled and the session's type carries voice.
    virtual void attachSession(int32_t handleId, PANetSession* session) = 0;
    // Voice, then the tracker, let go of the session.
    virtual void detachSession() = 0;
    // The tracker's frame; true when a user playing since the game started
    // lost online sign-in (the controller then drops its members). The user
    // lists reach voice after any change.
    virtual bool updateUsers(float seconds) = 0;
    // Voice's frame, then the owned tasks (finished ones are destroyed).
    virtual void updateVoiceAndTasks(float seconds) = 0;
    // With a session attached: freezes the tracker, snapshots the local users
    // and records on the platform who is being played with.
    virtual void startGame() = 0;
    virtual void endGame() = 0;
    virtual bool isParentalLocked() = 0;
};
