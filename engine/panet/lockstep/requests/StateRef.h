#pragma once
// What a request is applied to: the simulation's game state and id manager,
// or the network session's own state. Each request family reads its part.
class CGameEntityManager;
class CIdManager;
class paSessionState;
struct lua_State;

struct StateRef {
    CGameEntityManager* gameState = nullptr;
    CIdManager* idManager = nullptr;
    paSessionState* sessionState = nullptr;
    // The simulation's outputs: a Lua table at an absolute index of luaState
    // that requests append their results to (none when luaState is null).
    lua_State* luaState = nullptr;
    int outputsIndex = 0;
};
