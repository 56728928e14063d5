#pragma once
// How the player simulation reads a number rule of a game state's
// "ruleEntity": the rule dictionary belongs to the match rules, which sit
// above this library, so its reader is handed down. The program's start-up
// installs the rules' reader before anything reads a rule (and fails when it
// has none); a read with no reader installed is a fatal stop that says so,
// never a rule silently missing. Tests that run this library without an
// application install a reader through their fixture.
class CGameEntityManager;

using paRuleNumberLookup = bool (*)(const CGameEntityManager& state, const char* name, double* value);

// Installs the reader (null: none); the one installed before.
paRuleNumberLookup setRuleNumberLookup(paRuleNumberLookup lookup);
// The number held under the name, or false (value untouched) when the state
// has no rule dictionary or the rule is absent or holds no number.
bool lookupRuleNumber(const CGameEntityManager& state, const char* name, double* value);
