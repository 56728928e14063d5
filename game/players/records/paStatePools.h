#pragma once
// Finds a named id pool in a game state for the requests and processes that
// change per-player records there. A member that is not a pool of the
// expected element size, or whose header does not fit its allocation, is
// not found: its bytes never steer a write.
#include <cstdint>

class CGameEntityManager;
class CIdPool;

CIdPool* findStatePool(const CGameEntityManager* state, const char* name, int32_t elementSize);
