/*
 * Codes one position and its text, in that order, and reports whether the serialiser is still in
 * good order.
 */
#include "engine/panet/lockstep/state/paSyncStringTableEntry.h"

#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

bool paSyncStringTableEntry::serialiseFields(paSerialiser& s)
{
    serialiseInt32(s, &position);
    serialiseStringRaw(s, &text);
    return s.isOk();
}
