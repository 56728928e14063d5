/*
 * Neither operation does anything: no message is read, no state cleared.
 */
#include "engine/panet/paBarrierTable.h"

void paBarrierTable::receiveMessages(CNetwork&) {}

void paBarrierTable::reset() {}
