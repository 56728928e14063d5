#include "game/players/paRuleLookup.h"

namespace {

// Set once, by the rules library's static initialisation, before any
// simulation runs.
paRuleNumberLookup s_lookup = nullptr;

} // namespace

void setRuleNumberLookup(paRuleNumberLookup lookup) { s_lookup = lookup; }

bool lookupRuleNumber(const CGameEntityManager& state, const char* name, double* value)
{
    return s_lookup && s_lookup(state, name, value);
}
