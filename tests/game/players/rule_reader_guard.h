#pragma once
// Installs a rule reader for a test's life, as the program's start-up does
// (the match rules' by default), and puts back what was there.
#include "game/players/records/paRuleLookup.h"
#include "game/rules/format/CRuleDict.h"

namespace playertest {

class RuleReaderGuard {
public:
    explicit RuleReaderGuard(paRuleNumberLookup reader = &CRuleDict::readNumberRule)
        : m_before(setRuleNumberLookup(reader))
    {
    }
    ~RuleReaderGuard() { setRuleNumberLookup(m_before); }
    RuleReaderGuard(const RuleReaderGuard&) = delete;
    RuleReaderGuard& operator=(const RuleReaderGuard&) = delete;

private:
    paRuleNumberLookup m_before;
};

} // namespace playertest
