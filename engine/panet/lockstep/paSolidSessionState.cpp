/*
 * Codes a solid state and an optional second one as a single message, with the same code path for
 * writing and reading. serialise creates the object first when reading, and typeId() stays -1
 * until the registrar calls back with an index.
 */
#include "engine/panet/lockstep/paSolidSessionState.h"

#include "engine/core/text/paString.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

const paString& paSolidSessionState::typeName()
{
    static const paString name = paString::makePermanent("paSolidSessionState");
    return name;
}

void paSolidSessionState::serialiseFields(paSerialiser& s)
{
    first.serialiseFields(s);
    // The flag is coded ahead of the second state because, when reading, the test below uses the
    // value just decoded.
    serialiseBool(s, &hasSecond);
    if (hasSecond)
        second.serialiseFields(s);
}

bool paSolidSessionState::serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
{
    if (context.serialiser->isReading())
        *object = new paSolidSessionState();
    static_cast<paSolidSessionState*>(*object)->serialiseFields(*context.serialiser);
    return context.serialiser->isOk();
}

void paSolidSessionState::registerType(CMarshallingRegistrar& registrar)
{
    registrar.registerMessageType(typeName().c_str(), serialise, [](int32_t index) { s_typeId = index; });
}
