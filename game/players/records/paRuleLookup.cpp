#include "game/players/records/paRuleLookup.h"

#include "engine/core/base/paFatal.h"

namespace {

// Installed by the program's start-up, before any simulation runs.
paRuleNumberLookup s_lookup = nullptr;

} // namespace

paRuleNumberLookup setRuleNumberLookup(paRuleNumberLookup lookup)
{
    const paRuleNumberLookup before = s_lookup;
    s_lookup = lookup;
    return before;
}

bool lookupRuleNumber(const CGameEntityManager& state, const char* name, double* value)
{
    if (!s_lookup)
        paFatal("the rule \"%s\" was read before a rule reader was installed: start-up installs the match rules' "
                "reader first",
                name);
    return s_lookup(state, name, value);
}
