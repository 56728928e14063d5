/*
 * Creates the shared generator on first use; callers advance one sequence.
 */
#include "engine/core/math/random/paRand15.h"

paRand15& processRand15()
{
    static paRand15 generator;
    return generator;
}
