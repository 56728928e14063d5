/*
 * Codes one string table entry, its position and then its text, through one path for both
 * directions. typeId() gives -1 until the registrar has called back with an index.
 */
#include "engine/panet/lockstep/paSyncStringTableEntry.h"

#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

const paString& paSyncStringTableEntry::typeName()
{
    static const paString name = paString::makePermanent("paSyncStringTableEntry");
    return name;
}

bool paSyncStringTableEntry::serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
{
    paSerialiser& s = *context.serialiser;
    // When reading, the caller finds the new entry in *object even if decoding fails and false is
    // returned.
    if (s.isReading())
        *object = new paSyncStringTableEntry();
    paSyncStringTableEntry* entry = static_cast<paSyncStringTableEntry*>(*object);
    serialiseInt32(s, &entry->position);
    serialiseStringRaw(s, &entry->text);
    return s.isOk();
}

void paSyncStringTableEntry::registerType(CMarshallingRegistrar& registrar)
{
    registrar.registerMessageType(typeName().c_str(), serialise, [](int32_t index) { s_typeId = index; });
}
