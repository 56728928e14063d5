/*
 * Codes an entry's position and then its text, in either direction.
 */
#include "engine/panet/paSyncStringTableEntry.h"

#include "engine/panet/paValueCoders.h"

bool paSyncStringTableEntry::serialiseFields(paSerialiser& s)
{
    serialiseInt32(s, &position);
    serialiseStringRaw(s, &text);
    return s.isOk();
}
