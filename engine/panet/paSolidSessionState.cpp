/*
 * Codes first, then a flag that says whether second follows, and second if so.
 */
#include "engine/panet/paSolidSessionState.h"

#include "engine/panet/paValueCoders.h"

bool paSolidSessionState::serialiseFields(paSerialiser& s)
{
    first.serialiseFields(s);
    serialiseBool(s, &hasSecond);
    if (hasSecond)
        second.serialiseFields(s);
    return s.isOk();
}
