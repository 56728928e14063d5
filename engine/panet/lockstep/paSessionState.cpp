/*
 * Codes a session state as four optional numbers in a fixed order, with the same code for reading
 * and writing, so a change of order or fields must reach every machine at once.
 */
#include "engine/panet/lockstep/paSessionState.h"

#include "engine/core/text/paString.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

namespace {

void serialisePair(paSerialiser& s, paSessionState::Pair* pair)
{
    serialiseBool(s, &pair->valid);
    // An invalid pair costs only its flag. On reading, its value is left as it was, here that of a
    // new state.
    if (pair->valid)
        serialiseInt32(s, &pair->value);
}

} // namespace

const paString& paSessionState::typeName()
{
    static const paString name = paString::makePermanent("paSessionState");
    return name;
}

void paSessionState::serialiseFields(paSerialiser& s)
{
    serialisePair(s, &stamp);
    serialisePair(s, &writeStateRef);
    serialisePair(s, &machine0Solid);
    serialisePair(s, &machine1Solid);
}

bool paSessionState::serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
{
    if (context.serialiser->isReading())
        *object = new paSessionState();
    // A failed read still leaves the new object in *object; only the returned result tells.
    static_cast<paSessionState*>(*object)->serialiseFields(*context.serialiser);
    return context.serialiser->isOk();
}

void paSessionState::registerType(CMarshallingRegistrar& registrar)
{
    registrar.registerMessageType(typeName().c_str(), serialise, [](int32_t index) { s_typeId = index; });
}
