/*
 * Carries a stamp inside a session package and, when applied, copies it into the session state's
 * writeStateRef. It changes only that reference; paGameSession looks the named state up
 * afterwards.
 */
#include "engine/panet/lockstep/kuSetWriteStateRequest.h"

#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/lockstep/paSessionState.h"
#include "engine/panet/codec/paValueCoders.h"

paString kuSetWriteStateRequest::typeName() const
{
    static const paString name = paString::makePermanent("kuSetWriteStateRequest");
    return name;
}

bool kuSetWriteStateRequest::accepts(Time, StateRef) { return true; }

void kuSetWriteStateRequest::apply(Time, StateRef state, bool&)
{
    // A StateRef without a session state is left alone, and the request then has no effect.
    if (state.sessionState) {
        state.sessionState->writeStateRef.value = stampValue;
        state.sessionState->writeStateRef.valid = stampValid;
    }
}

bool kuSetWriteStateRequest::serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
{
    paSerialiser& s = *context.serialiser;
    if (s.isReading())
        *object = new kuSetWriteStateRequest();
    kuSetWriteStateRequest* request = static_cast<kuSetWriteStateRequest*>(*object);
    // The flag goes first because it decides whether a value follows. When reading an invalid
    // stamp, stampValue keeps the 0 of the new object.
    serialiseBool(s, &request->stampValid);
    if (request->stampValid)
        serialiseInt32(s, &request->stampValue);
    return s.isOk();
}

void kuSetWriteStateRequest::registerType(CMarshallingRegistrar& registrar)
{
    registrar.registerMessageType("kuSetWriteStateRequest", serialise, [](int32_t index) { s_typeId = index; });
}
