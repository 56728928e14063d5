#pragma once
// The services the ball object calls in the libraries above the physics,
// handed to it by its maker: the ball entity (game/players), the pitch as
// the flight reads it (game/rules), the engine's files (game/app) and the
// replay recorder (game/replay). Each is an interface its library
// implements; a missing one is null, and the ball raises a Lua error when a
// script hands it a value of that kind.
//
// A ball a script makes takes the services of its Lua state, which the
// state's owner installs (luaSetBallServices): the program's registration
// root, or a test's fixture.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"

#include <cstdint>

class CGameEntityManager;
class paFileSystem;
class paPhysicsStateRecorder;
class paPitchEnvironment;
struct lua_State;

// What the ball object asks of the ball entity: who holds the ball at a
// time, since when, and the active ball's wear.
struct paBallOwnership {
    const void* entity = nullptr;
    uint8_t (*ownerIdAt)(const void* entity, Time t) = nullptr;
    Time (*ownerIdChangeTimeAt)(const void* entity, Time t) = nullptr;
    vec2 (*degradation)(const void* entity) = nullptr;
};

class paBallEntityService {
public:
    // The ball entity at the index (an argument error for a value of
    // another class); the index is not nil.
    virtual const void* checkEntity(lua_State* L, int index) const = 0;
    // The state's ball entity record ("ballEntity"), or null.
    virtual const void* findInState(const CGameEntityManager& state) const = 0;
    virtual void ownership(const void* entity, paBallOwnership* out) const = 0;

protected:
    ~paBallEntityService() = default;
};

class paPitchService {
public:
    // A new environment from the pitch entity's applied states and the
    // cracks shape at the indices (nil: absent, not both); freed with
    // release. A value of another class is an argument error.
    virtual paPitchEnvironment* environment(lua_State* L, int pitchIndex, int cracksIndex) const = 0;

protected:
    ~paPitchService() = default;
};

class paEngineFilesService {
public:
    // The file system "file" of the game engine at the index (an argument
    // error for another value), or null when it has none.
    virtual paFileSystem* files(lua_State* L, int engineIndex) const = 0;

protected:
    ~paEngineFilesService() = default;
};

class paReplayService {
public:
    using FreeRecorder = void (*)(paPhysicsStateRecorder*);
    // A new recorder for the physics replay system at the index (an
    // argument error for another value), freed with freeRecorder.
    virtual paPhysicsStateRecorder* newRecorder(lua_State* L, int systemIndex) const = 0;
    virtual FreeRecorder freeRecorder() const = 0;

protected:
    ~paReplayService() = default;
};

// Not owned: each outlives every ball made with it.
struct paBallServices {
    const paBallEntityService* ballEntity = nullptr;
    const paPitchService* pitch = nullptr;
    const paEngineFilesService* files = nullptr;
    const paReplayService* replay = nullptr;
};

// The services the balls a script of the state makes are handed (copied
// into the state; the services themselves must outlive the state's balls).
void luaSetBallServices(lua_State* L, const paBallServices& services);
// The state's services; none when none were installed.
paBallServices luaBallServices(lua_State* L);
