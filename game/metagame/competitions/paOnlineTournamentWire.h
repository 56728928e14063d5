#pragma once
// An online tournament as a script value travels in a network message (the
// value type "COnlineTournament"): the record's own 4,144 bytes. A peer's
// block is checked (COnlineTournament::isWellFormed) before anything uses it.
#include "engine/panet/marshal/paMarshalTypes.h"

// The registrar's coding step: writing codes the COnlineTournament on top of
// the Lua stack; reading pushes a new one that Lua owns, or fails naming the
// fault of a block that is not well formed.
bool serialiseOnlineTournamentValue(paMarshalContext& context);
