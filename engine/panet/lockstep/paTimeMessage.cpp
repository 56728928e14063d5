/*
 * Codes the two times of a clock message, the send time first, through one path for both
 * directions. typeId() gives -1 until the registrar has called back with an index.
 */
#include "engine/panet/lockstep/paTimeMessage.h"

#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

paString paTimeMessage::typeName() const
{
    static const paString name = paString::makePermanent("paTimeMessage");
    return name;
}

bool paTimeMessage::serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
{
    paSerialiser& s = *context.serialiser;
    // When writing, *object must already hold a paTimeMessage; when reading, it is replaced by a
    // new one.
    if (s.isReading())
        *object = new paTimeMessage();
    paTimeMessage* message = static_cast<paTimeMessage*>(*object);
    serialiseInt64Delta(s, &message->sendTime.microseconds);
    serialiseInt64Delta(s, &message->masterTime.microseconds);
    return s.isOk();
}

void paTimeMessage::registerType(CMarshallingRegistrar& registrar)
{
    registrar.registerMessageType("paTimeMessage", serialise, [](int32_t index) { s_typeId = index; });
}
