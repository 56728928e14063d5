// The player simulation reads number rules only through the reader it was
// handed: with none installed a read stops the program and says why, rather
// than finding no rule.
#include "game/players/records/paRuleLookup.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/players/rule_reader_guard.h"

#include <gtest/gtest.h>

namespace {

bool ruleLookupFakeReader(const CGameEntityManager&, const char* name, double* value)
{
    *value = double(name[0]);
    return true;
}

TEST(RuleLookup, ARuleIsReadThroughTheInstalledReader)
{
    playertest::RuleReaderGuard reader(&ruleLookupFakeReader);
    CGameEntityManager state;
    double value = 0.0;
    ASSERT_TRUE(lookupRuleNumber(state, "A rule", &value));
    EXPECT_EQ(value, double('A'));
}

TEST(RuleLookupDeathTest, ARuleReadWithNoReaderInstalledStopsTheProgramAndSaysSo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    playertest::RuleReaderGuard none(nullptr);
    CGameEntityManager state;
    double value = 0.0;
    EXPECT_DEATH(lookupRuleNumber(state, "rulesBallAuthority", &value),
                 "the rule \"rulesBallAuthority\" was read before a rule reader was installed");
}

} // namespace
