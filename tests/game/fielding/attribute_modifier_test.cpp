// The attribute modifier process's records (confidence, stamina, side and
// role indexes from the rules) and attribute fitness.
#include "engine/core/ids/CIdList.h"
#include "game/fielding/capability/CAttributeFitness.h"
#include "game/fielding/capability/CPlayerAttributeModifierProcess.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/modifiers/CPlayerAttributeModifiers.h"
#include "game/players/stamina/CConfidenceInfo.h"
#include "game/players/stamina/CStaminaFunction.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"
#include "tests/game/players/player_state_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

// Players 1 to 4 with sides, base attributes, confidences and modifier
// records; rules and stamina functions as each case sets them.
struct AttributeModifierWorld {
    playertest::PlayerState s;
    // What addPool returned for each pool. The helpers below hand these values back to s.pool,
    // s.record and s.find to reach the records again.
    uint32_t sides, base, modifiers, confidences, stamina;
    CStaminaConfig config;
    CIdList players;

    // Passing false leaves the state without a rule dictionary. rule() dereferences the dictionary
    // it looks up, so a case that calls it needs the default.
    explicit AttributeModifierWorld(bool withRules = true)
    {
        sides = s.addPool<CSide>("sidePool");
        base = s.addPool<CAttributes>("baseAttributesPool");
        modifiers = s.addPool<CPlayerAttributeModifiers>("playerAttributeModifiersPool");
        confidences = s.addPool<CConfidenceInfo>("confidenceInfoPool");
        stamina = s.addPool<CStaminaFunction>("staminaFunctionPool");
        if (withRules) {
            // The dictionary is built in place: room is taken under the name the lookup uses, the
            // object is constructed there, and only then is it recorded as built.
            const uint32_t offset = s.state->allocate(uint32_t(sizeof(CRuleDict)), CRuleDict::kGameStateName);
            ::new (s.state->data() + offset) CRuleDict();
            s.state->recordBuilt(offset, &g_CRuleDictClassInfo, uint32_t(sizeof(CRuleDict)));
        }
        for (uint8_t id = 1; id <= 4; ++id) {
            // Odd ids are home and even ids away, so players 1 and 3 share a side, as do 2 and 4.
            s.record<CSide>(sides, id)->side = id % 2 ? kSideHome : kSideAway;
            s.record<CAttributes>(base, id);
            // No confidence in the pool is negative, so a record that still holds -1 after run()
            // was not written.
            s.record<CPlayerAttributeModifiers>(modifiers, id)->confidence = -1.0f;
            s.record<CConfidenceInfo>(confidences, id)->confidence = 0.1f * id;
            players.insertSorted(id, s.ids);
        }
    }
    void rule(const char* name, double value)
    {
        // The lookup gives a const dictionary, and the cast lets a case change it before the
        // update reads it.
        CRuleDict* rules = const_cast<CRuleDict*>(CRuleDict::findInGameState(*s.state));
        rules->set(name, CRuleValue::number(value));
    }
    void run()
    {
        CPlayerAttributeModifierInputs inputs;
        inputs.staminaConfig = &config;
        inputs.sidePool = s.pool(sides);
        inputs.baseAttributesPool = s.pool(base);
        inputs.playerAttributeModifiersPool = s.pool(modifiers);
        CPlayerAttributeModifierProcess::update(inputs, players, *s.state, kDifficulty_medium, 1.0f, Time{0});
    }
    const CPlayerAttributeModifiers& of(uint8_t id) { return *s.find<CPlayerAttributeModifiers>(modifiers, id); }
};

TEST(PlayerAttributeModifierProcess, RoleIndexesFromTheRules)
{
    struct Case {
        // The id fields are doubles because rule() stores numbers. -1 is written to the rules as a
        // negative id, while -2 writes no rule at all.
        const char* label;
        double striker, nonStriker, keeper; // -2: absent
        int32_t role[4], second[4];         // players 1 to 4
    };
    // Index 3 means no role. In the first row player 1 is both striker and keeper and gets 0 and
    // 3, so the striker's role wins. In the second row keeper 3 stands apart and gets 1 and 2.
    const Case cases[] = {
        {"keeper and striker at once", 1, 2, 1, {0, 0, 3, 3}, {3, 3, 3, 3}},
        {"keeper apart", 1, 2, 3, {0, 0, 1, 3}, {3, 3, 2, 3}},
        {"no keeperId", 1, 2, -2, {0, 0, 3, 3}, {3, 3, 3, 3}},
        {"negative ids are none", -1, -1, -1, {3, 3, 3, 3}, {3, 3, 3, 3}},
        {"no rules at all", -2, -2, -2, {3, 3, 3, 3}, {3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps one row's rules from reaching the next, which matters
        // for the rows that leave rules out.
        AttributeModifierWorld w;
        if (c.striker != -2)
            w.rule("strikerId", c.striker);
        if (c.nonStriker != -2)
            w.rule("nonStrikerId", c.nonStriker);
        if (c.keeper != -2)
            w.rule("keeperId", c.keeper);
        w.run();
        for (uint8_t id = 1; id <= 4; ++id) {
            EXPECT_EQ(w.of(id).movementPenaltyIndex, c.role[id - 1]) << c.label << " player " << int(id);
            EXPECT_EQ(w.of(id).armPenaltyIndex, c.second[id - 1]) << c.label << " player " << int(id);
        }
    }
}

TEST(PlayerAttributeModifierProcess, ConfidenceStaminaAndSide)
{
    AttributeModifierWorld w(false);
    // Only player 2 gets a stamina function. Player 1 has none and must come out at full stamina,
    // 1.0.
    CStaminaFunction* held = w.s.record<CStaminaFunction>(w.stamina, 2);
    held->setName("nilFn", 5); // holds its base
    held->base = 0.6f;
    held->max = 1.0f;
    w.s.record<CSide>(w.sides, 3)->side = 0xFF; // signed 8-bit: -1
    w.run();
    EXPECT_EQ(w.of(1).stamina, 1.0f) << "no stamina function";
    EXPECT_EQ(w.of(2).stamina, 0.6f);
    // Exact comparison works here: 0.1f times 1 or 4 changes at most the exponent, so no rounding
    // creeps in.
    EXPECT_EQ(w.of(1).confidence, 0.1f);
    EXPECT_EQ(w.of(4).confidence, 0.4f);
    EXPECT_EQ(w.of(1).side, int32_t(kSideHome));
    EXPECT_EQ(w.of(2).side, int32_t(kSideAway));
    EXPECT_EQ(w.of(3).side, -1);
}

TEST(PlayerAttributeModifierProcess, PlayerMissingFromAPoolIsSkipped)
{
    AttributeModifierWorld w;
    // Players 2 and 3 each lose a record from a different pool. Either loss alone must leave the
    // whole modifier record as it was.
    w.s.pool(w.confidences)->removeAt(2, w.s.pool(w.confidences)->positionOf(2));
    w.s.pool(w.sides)->removeAt(3, w.s.pool(w.sides)->positionOf(3));
    w.players.insertSorted(9, w.s.ids); // in no pool at all
    w.run();
    EXPECT_EQ(w.of(1).confidence, 0.1f);
    EXPECT_EQ(w.of(2).confidence, -1.0f) << "untouched";
    EXPECT_EQ(w.of(3).confidence, -1.0f) << "untouched";
    // Player 4 comes after the two skipped players, so its 0.4 shows that the update carries on
    // past them.
    EXPECT_EQ(w.of(4).confidence, 0.4f);
}

TEST(AttributeFitness, WeightedMeanOfPositiveWeights)
{
    CAttributes a;
    for (int32_t i = 0; i < kAttributeCount; ++i)
        a.values[i] = 0.05f * float(i + 1);
    struct Case {
        const char* label;
        // Weights follow the attribute order, with height first, weight second and catching ninth.
        // Entries not listed in a row are 0.
        float weights[kAttributeCount];
        float expected;
    };
    const float h = a.values[kAttribute_height], wt = a.values[kAttribute_weight];
    // With height 0.05 and weight 0.10, weights 1 and 3 give (0.05 + 0.30) / 4 = 0.0875. When no
    // weight is positive there is nothing to divide by, and the fitness is 1.
    const Case cases[] = {
        {"all weights 0", {}, 1.0f},
        {"catching 2", {0, 0, 0, 0, 0, 0, 0, 0, 2}, a.values[kAttribute_catching]},
        {"height 1, weight 3", {1, 3}, (h + 3.0f * wt) / 4.0f},
        {"a negative weight counts as 0", {1, 3, -5}, (h + 3.0f * wt) / 4.0f},
        {"only negative weights", {-1, -1}, 1.0f},
    };
    for (const Case& c : cases) {
        CAttributeFitness f;
        memcpy(f.values, c.weights, sizeof f.values);
        EXPECT_FLOAT_EQ(f.myFitness(a), c.expected) << c.label;
    }
}

} // namespace
