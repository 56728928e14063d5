#include "game/players/records/paStatePools.h"

#include "game/sim/state/CGameEntityManager.h"

CIdPool* findStatePool(const CGameEntityManager* state, const char* name, int32_t elementSize)
{
    return state ? state->findPool(name, elementSize) : nullptr;
}
