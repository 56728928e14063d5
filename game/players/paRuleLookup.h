#pragma once
// How the player simulation reads a number rule of a game state's
// "ruleEntity": the rule dictionary belongs to the match rules, which sit
// above this library, so the rules install the reader when they are linked
// in. Without them no rule is ever found.
class CGameEntityManager;

using paRuleNumberLookup = bool (*)(const CGameEntityManager& state, const char* name, double* value);

void setRuleNumberLookup(paRuleNumberLookup lookup);
// The number held under the name, or false (value untouched) when the state
// has no rule dictionary, the rule is absent or holds no number, or no
// reader is installed.
bool lookupRuleNumber(const CGameEntityManager& state, const char* name, double* value);
