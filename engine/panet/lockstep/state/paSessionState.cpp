/*
 * Codes the four pairs through one helper in a fixed order, which writer and reader must share.
 */
#include "engine/panet/lockstep/state/paSessionState.h"

#include "engine/core/text/paString.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

namespace {

void serialisePair(paSerialiser& s, paSessionState::Pair* pair)
{
    serialiseBool(s, &pair->valid);
    // An invalid pair costs only its flag; reading one keeps the old value, which matches()
    // ignores.
    if (pair->valid)
        serialiseInt32(s, &pair->value);
}

} // namespace

bool paSessionState::serialiseFields(paSerialiser& s)
{
    serialisePair(s, &stamp);
    serialisePair(s, &writeStateRef);
    serialisePair(s, &machine0Solid);
    serialisePair(s, &machine1Solid);
    return s.isOk();
}
