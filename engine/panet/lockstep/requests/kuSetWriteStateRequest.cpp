/*
 * Carries a {value, valid} stamp between machines and, when applied, copies it into the session
 * state's writeStateRef; a StateRef with no session state is left alone.
 */
#include "engine/panet/lockstep/requests/kuSetWriteStateRequest.h"

#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/lockstep/state/paSessionState.h"
#include "engine/panet/codec/paValueCoders.h"

bool kuSetWriteStateRequest::accepts(Time, StateRef) { return true; }

void kuSetWriteStateRequest::apply(Time, StateRef state, bool&)
{
    if (state.sessionState) {
        state.sessionState->writeStateRef.value = stampValue;
        state.sessionState->writeStateRef.valid = stampValid;
    }
}

bool kuSetWriteStateRequest::serialiseFields(paSerialiser& s)
{
    serialiseBool(s, &stampValid);
    // Reading an invalid stamp leaves stampValue as it was.
    if (stampValid)
        serialiseInt32(s, &stampValue);
    return s.isOk();
}
