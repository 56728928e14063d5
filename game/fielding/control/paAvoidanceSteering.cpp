#include "game/fielding/control/paAvoidanceSteering.h"

paAvoidanceDetour findAvoidanceDetour(vec2, uint8_t, float, const CIdPool*, const CIdPool*, const CIdPool*)
{
    return {};
}
