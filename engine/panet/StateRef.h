#pragma once
// What a request is applied to: the simulation's game state and id manager,
// or the network session's own state. Each request family reads its part.
class CGameEntityManager;
class CIdManager;
class paSessionState;

struct StateRef {
    CGameEntityManager* gameState = nullptr;
    CIdManager* idManager = nullptr;
    paSessionState* sessionState = nullptr;
};
