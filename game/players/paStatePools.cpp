#include "game/players/paStatePools.h"

#include "game/sim/CGameEntityManager.h"

CIdPool* findStatePool(const CGameEntityManager* state, const char* name, int32_t elementSize)
{
    return state ? state->findPool(name, elementSize) : nullptr;
}
