/*
 * Codes one or two session states back to back, with a flag between them telling the reader
 * whether the second follows.
 */
#include "engine/panet/lockstep/state/paSolidSessionState.h"

#include "engine/core/text/paString.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

bool paSolidSessionState::serialiseFields(paSerialiser& s)
{
    first.serialiseFields(s);
    serialiseBool(s, &hasSecond);
    if (hasSecond)
        second.serialiseFields(s);
    return s.isOk();
}
