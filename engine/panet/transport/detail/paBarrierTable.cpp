/*
 * Gives the barrier table empty receive and reset steps; reset keeps the generation.
 */
#include "engine/panet/transport/detail/paBarrierTable.h"

void paBarrierTable::receiveMessages(CNetwork&) {}

void paBarrierTable::reset() {}
