#include "game/fielding/coverage/detail/CFielderPositionInfo.h"
#include "game/fielding/coverage/detail/paTacticsFieldSetups.h"
#include "game/metagame/clubs/CFieldingManager.h"
#include "game/metagame/clubs/FieldingPosition.h"
#include "game/rules/format/CMatchType.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Outfield: the long and deep positions used below; leg side: fine leg,
// square leg and mid-on; behind square on the leg side: fine leg.
void setPositionSets()
{
    CFielderPositionInfo::Set outfield = {}, legside = {}, behind = {};
    auto add = [](CFielderPositionInfo::Set set, FieldingPosition p) { set[p / 32] |= 1u << (p % 32); };
    for (FieldingPosition p : {FP_LongOff, FP_LongOn, FP_DeepCover, FP_DeepFineLeg})
        add(outfield, p);
    for (FieldingPosition p : {FP_FineLeg, FP_DeepFineLeg, FP_SquareLeg, FP_MidOn})
        add(legside, p);
    for (FieldingPosition p : {FP_FineLeg, FP_DeepFineLeg})
        add(behind, p);
    CFielderPositionInfo::set(outfield, legside, behind);
}

CPreSetField preset(const char* name, uint8_t benefits, std::initializer_list<FieldingPosition> positions,
                    bool readOnly = true)
{
    CPreSetField p;
    strcpy(p.name, name);
    p.benefits.bits = benefits;
    int32_t i = 0;
    for (FieldingPosition position : positions)
        p.positions[i++] = uint8_t(position);
    for (; i < CPreSetField::kFielders; ++i)
        p.positions[i] = uint8_t(FP_Cover); // in no set, neither close nor a slip
    p.readOnly = readOnly;
    return p;
}

std::unique_ptr<CTeamTactics> tacticsWith(std::initializer_list<CPreSetField> presets)
{
    auto manager = std::make_unique<CFieldingManager>();
    for (const CPreSetField& p : presets)
        manager->fields[manager->count++] = p;
    manager->criteria[FP_Slip1].criteria = 0x09;
    auto tactics = std::make_unique<CTeamTactics>();
    initialiseFields(*tactics, *manager, 0.5f);
    return tactics;
}

int32_t storedIndex(const CTeamTactics& tactics, CBowlerBatter pair)
{
    const int32_t slot = tactics.fieldSetupIndices.find(pair);
    if (slot < 0)
        return -99;
    int32_t index;
    memcpy(&index, tactics.fieldSetupIndices.valueAt(slot), 4);
    return index;
}

constexpr uint8_t kSpin = 1, kPace = 2, kAggressive = 4, kDefensive = 16;
const CBowlerBatter kPair{3, 7};

class TacticsFieldSetups : public ::testing::Test {
protected:
    void SetUp() override { setPositionSets(); }
    void TearDown() override { CFielderPositionInfo::clear(); }
};

TEST_F(TacticsFieldSetups, InitialiseCopiesPresetsUsagesAndCriteria)
{
    auto tactics = tacticsWith({preset("Ring", kPace, {FP_Slip1, FP_Gully}), preset("Spread", kSpin, {FP_LongOn})});
    ASSERT_EQ(tactics->presetFields.count, 2);
    ASSERT_EQ(tactics->fieldUsages.count, 2);
    EXPECT_EQ(memcmp(tactics->presetFields.items[1], "\x01Spread", 7), 0);
    EXPECT_EQ(tactics->fieldUsages.items[0].usage[FP_Slip1], 0.5f);
    EXPECT_EQ(tactics->fieldUsages.items[0].usage[FP_LongOn], 0.0f);
    EXPECT_EQ(tactics->fieldingPositionCriteria[FP_Slip1], 0x09);
    // A second call replaces, never appends.
    auto manager = std::make_unique<CFieldingManager>();
    manager->fields[manager->count++] = preset("Only", 0, {});
    initialiseFields(*tactics, *manager, 2.0f);
    EXPECT_EQ(tactics->presetFields.count, 1);
    EXPECT_EQ(tactics->fieldUsages.count, 1);
    EXPECT_EQ(tactics->fieldingPositionCriteria[FP_Slip1], 0);
}

TEST_F(TacticsFieldSetups, RestrictionTestCountsEachSet)
{
    // Three outfielders, two on the leg side, one of them behind square.
    auto tactics = tacticsWith({preset("P", 0, {FP_LongOff, FP_LongOn, FP_DeepFineLeg, FP_SquareLeg})});
    CFieldingRestriction restriction;
    struct Case {
        uint8_t maxLegside, maxBehind, maxOutfield;
        int32_t restrictionOutfield; // -1: none given
        bool allowed;
    };
    const Case cases[] = {
        {9, 2, 9, -1, true}, {2, 1, 3, -1, true}, {1, 2, 9, -1, false}, {9, 0, 9, -1, false},
        {9, 2, 2, -1, false}, {9, 2, 9, 3, true}, {9, 2, 9, 2, false},
    };
    for (const Case& c : cases) {
        CMatchType matchType;
        matchType.matchRestriction_maxLegside = c.maxLegside;
        matchType.matchRestriction_maxBehindLeg = c.maxBehind;
        matchType.matchRestriction_maxOutfielders = c.maxOutfield;
        restriction.maxOutfielders = uint8_t(c.restrictionOutfield);
        const CFieldingRestriction* given = c.restrictionOutfield < 0 ? nullptr : &restriction;
        EXPECT_EQ(isValidFieldIndex(*tactics, given, matchType, 1), c.allowed)
            << int(c.maxLegside) << " " << int(c.maxBehind) << " " << int(c.maxOutfield) << " "
            << c.restrictionOutfield;
    }
    const CMatchType open;
    EXPECT_FALSE(isValidFieldIndex(*tactics, nullptr, open, 0));
    EXPECT_FALSE(isValidFieldIndex(*tactics, nullptr, open, 2));
}

TEST_F(TacticsFieldSetups, BestFieldWithoutCombinationChangesNothing)
{
    auto tactics = tacticsWith({preset("A", kPace, {})});
    const auto before = std::make_unique<CTeamTactics>(*tactics);
    EXPECT_EQ(setBestField(*tactics, kPair, nullptr, CMatchType(), {}), paBestField::NoCombination);
    EXPECT_EQ(memcmp(before.get(), tactics.get(), sizeof(CTeamTactics)), 0);
}

TEST_F(TacticsFieldSetups, BestFieldStoresZeroWhenNoPresetIsAcceptable)
{
    // One preset is not read-only, the other breaks the match type's limit.
    auto tactics = tacticsWith({preset("Mine", kPace, {}, false), preset("Deep", kPace, {FP_LongOff, FP_LongOn})});
    *tactics->fieldCombinations.valueAt(tactics->fieldCombinations.insert(kPair)) = kPace;
    CMatchType matchType;
    matchType.matchRestriction_maxOutfielders = 1;
    EXPECT_EQ(setBestField(*tactics, kPair, nullptr, matchType, {}), paBestField::Stored);
    EXPECT_EQ(storedIndex(*tactics, kPair), 0);
    matchType.matchRestriction_maxOutfielders = 2;
    setBestField(*tactics, kPair, nullptr, matchType, {});
    EXPECT_EQ(storedIndex(*tactics, kPair), 1);
}

TEST_F(TacticsFieldSetups, BestFieldFollowsWantsPreferencesAndSeed)
{
    auto tactics = tacticsWith({
        preset("Attack", kPace | kAggressive, {FP_Slip1, FP_Slip2, FP_SillyPoint}),
        preset("Guard", kPace | kDefensive, {FP_LongOn}),
        preset("Spin", kSpin, {FP_ShortLeg}),
        preset("Gap", kPace | kAggressive | kDefensive, {FP_StraightHit}), // one fielder unset
    });
    *tactics->fieldCombinations.valueAt(tactics->fieldCombinations.insert(kPair)) = kPace;
    struct Case {
        paFieldPreferences preferences;
        int32_t expected;
    };
    const Case cases[] = {
        {{true, false, false, false, false, nullptr, nullptr}, 0},
        {{false, true, false, false, false, nullptr, nullptr}, 1},
        {{true, false, false, true, false, nullptr, "Guard"}, 1},
        {{false, false, false, false, false, "Spin", nullptr}, 2},
        {{true, false, false, false, false, "Gap", "Gap"}, 0}, // an unset position never wins
    };
    for (const Case& c : cases) {
        tactics->fieldCombinationSeed = 1234;
        ASSERT_EQ(setBestField(*tactics, kPair, nullptr, CMatchType(), c.preferences), paBestField::Stored);
        EXPECT_EQ(storedIndex(*tactics, kPair), c.expected) << &c - cases;
    }
    // Without preferences the seeded draw decides between equal presets, the
    // same way every time.
    auto same = tacticsWith({preset("X", kPace, {}), preset("Y", kPace, {}), preset("Z", kPace, {})});
    *same->fieldCombinations.valueAt(same->fieldCombinations.insert(kPair)) = kPace;
    for (int32_t seed : {1, 77, 9001}) {
        same->fieldCombinationSeed = seed;
        setBestField(*same, kPair, nullptr, CMatchType(), {});
        const int32_t first = storedIndex(*same, kPair);
        same->fieldSetupIndices.clear();
        setBestField(*same, kPair, nullptr, CMatchType(), {});
        EXPECT_EQ(storedIndex(*same, kPair), first) << seed;
    }
}

TEST_F(TacticsFieldSetups, BestFieldRefusesAFifthPair)
{
    auto tactics = tacticsWith({preset("A", kPace, {})});
    *tactics->fieldCombinations.valueAt(tactics->fieldCombinations.insert(kPair)) = kPace;
    for (uint8_t batter = 20; batter < 24; ++batter)
        tactics->fieldSetupIndices.insert({3, batter});
    const auto before = std::make_unique<CTeamTactics>(*tactics);
    EXPECT_EQ(setBestField(*tactics, kPair, nullptr, CMatchType(), {}), paBestField::TableFull);
    EXPECT_EQ(memcmp(before.get(), tactics.get(), sizeof(CTeamTactics)), 0);
}

// ---- scripts

class TacticsFieldSetupsScript : public TacticsFieldSetups {
protected:
    void SetUp() override
    {
        TacticsFieldSetups::SetUp();
        L = tvtest::openLuaState(luaRunAllClassRegistrations);
        ASSERT_EQ(run("for k, v in pairs(native) do _G[k] = v end"), "");
    }
    void TearDown() override
    {
        tvtest::closeLuaState(L);
        TacticsFieldSetups::TearDown();
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }

    lua_State* L = nullptr;
};

TEST_F(TacticsFieldSetupsScript, InitialiseReadsTheRestrictionTables)
{
    CFielderPositionInfo::clear();
    ASSERT_EQ(run("OutfieldRestriction = {[FieldingPosition.LongOn] = true, [FieldingPosition.Slip1] = false}\n"
                  "LegsideRestriction = {[FieldingPosition.FineLeg] = true}\n"
                  "BehindRestriction = {[FieldingPosition.FineLeg] = true, [FieldingPosition.WicketKeeper] = true}\n"
                  "CFielderPositionInfo.initialise()"),
              "");
    EXPECT_TRUE(CFielderPositionInfo::isOutfield(FP_LongOn));
    EXPECT_FALSE(CFielderPositionInfo::isOutfield(FP_Slip1));
    EXPECT_TRUE(CFielderPositionInfo::isLegside(FP_FineLeg));
    EXPECT_FALSE(CFielderPositionInfo::isLegside(FP_LongOn));
    EXPECT_TRUE(CFielderPositionInfo::isBehind(FP_WicketKeeper));
    EXPECT_FALSE(CFielderPositionInfo::isOutfield(FieldingPositionCount));
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"BehindRestriction = nil", "BehindRestriction is missing"},
        {"LegsideRestriction = {[1] = true}", "no fielding position"},
        {"OutfieldRestriction = {[FieldingPosition.FieldingPositionCount] = true}", "no fielding position"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.code), "");
        EXPECT_NE(run("CFielderPositionInfo.initialise()").find(c.error), std::string::npos) << c.code;
        EXPECT_TRUE(CFielderPositionInfo::isOutfield(FP_LongOn)) << "the sets stay as they were";
        EXPECT_TRUE(CFielderPositionInfo::isBehind(FP_FineLeg));
        ASSERT_EQ(run("OutfieldRestriction = {[FieldingPosition.LongOn] = true}\n"
                      "LegsideRestriction = {} BehindRestriction = {[FieldingPosition.FineLeg] = true}"),
                  "");
    }
}

TEST_F(TacticsFieldSetupsScript, PresetsAndCriteriaReferIntoTheTactics)
{
    auto tactics = tacticsWith({preset("Ring", kPace, {FP_Slip1}), preset("Spread", kSpin, {FP_LongOn})});
    ASSERT_EQ(run("t = CTeamTactics()"), "");
    lua_getglobal(L, "t");
    auto* held = static_cast<CTeamTactics*>(luaToClassInstance(L, &g_CTeamTacticsClassInfo, -1));
    lua_pop(L, 1);
    ASSERT_NE(held, nullptr);
    *held = *tactics;
    EXPECT_EQ(run("local p = t:getFieldPreset(2)\n"
                  "assert(p.name == 'Spread' and p.benefits.Spin and not p.benefits.Pace and p.readOnly)\n"
                  "assert(p:getPosition(1) == FieldingPosition.LongOn)\n"
                  "p.name = 'Renamed' p:setPosition(9, FieldingPosition.ThirdMan) p.benefits.Medium = true\n"
                  "local c = t:getCriteria(FieldingPosition.Slip1)\n"
                  "assert(c.anticipation and c.catching and not c.stamina)\n"
                  "c.stamina = true\n"
                  "t = nil collectgarbage() collectgarbage()\n"
                  "assert(p.name == 'Renamed' and c.stamina, 'the views keep the tactics alive')\n"
                  "keep = {p, c}"),
              "");
    EXPECT_EQ(held->presetFields.items[1][1], 'R');
    EXPECT_EQ(held->presetFields.items[1][26 + 8], FP_ThirdMan);
    EXPECT_EQ(held->presetFields.items[1][0], kSpin | 0x80);
    EXPECT_EQ(held->fieldingPositionCriteria[FP_Slip1], 0x09 | 0x04);
    ASSERT_EQ(run("t = CTeamTactics()"), "");
    for (const char* call : {"t:getFieldPreset(0)", "t:getFieldPreset(1)",
                             "t:getCriteria(FieldingPosition.FieldingPositionCount)", "t:getCriteria(3)"})
        EXPECT_NE(run(call), "") << call;
}

TEST_F(TacticsFieldSetupsScript, ValidSetupsByCriteriaName)
{
    auto tactics = tacticsWith({preset("Ring", kPace | kAggressive, {}), preset("Spread", kSpin, {FP_LongOn}),
                                preset("Deep", kPace, {FP_LongOn, FP_LongOff})});
    ASSERT_EQ(run("t = CTeamTactics() mt = CMatchType() mt.matchRestriction_maxOutfielders = 1"), "");
    lua_getglobal(L, "t");
    *static_cast<CTeamTactics*>(luaToClassInstance(L, &g_CTeamTacticsClassInfo, -1)) = *tactics;
    lua_pop(L, 1);
    EXPECT_EQ(run("local function names(list)\n"
                  "  local out = {} for i, e in ipairs(list) do out[i] = e.name .. e.index end\n"
                  "  return table.concat(out, ',') end\n"
                  "local r = t:getValidFieldSetups(nil, mt, '*', {'*'})\n"
                  "assert(names(r['*']) == 'Ring1,Spread2', names(r['*']))\n"
                  "r = t:getValidFieldSetups(nil, mt, 'Any', {'Pace', 'Aggressive', 'Spin', 'Other', 'Any'})\n"
                  "assert(names(r.Pace) == 'Ring1' and names(r.Aggressive) == 'Ring1')\n"
                  "assert(names(r.Spin) == 'Spread2' and names(r.Other) == 'Ring1,Spread2')\n"
                  "assert(names(r.Any) == 'Ring1,Spread2')\n"
                  "assert(t:isValidFieldIndex(nil, mt, 2) and not t:isValidFieldIndex(nil, mt, 3))\n"
                  "assert(not t:isValidFieldIndex(nil, mt, 0) and not t:isValidFieldIndex(nil, mt, 2^40))"),
              "");
    EXPECT_NE(run("t:getValidFieldSetups(nil, mt, '*', {'1','2','3','4','5','6','7','8','9','10','11','12','13',"
                  "'14','15','16','17'})")
                  .find("at most 16 names"),
              std::string::npos);
    EXPECT_NE(run("t:getValidFieldSetups(nil, mt, '*', {{}})").find("not a string"), std::string::npos);
}

TEST_F(TacticsFieldSetupsScript, BestFieldFromScripts)
{
    EXPECT_EQ(run("local m = CFieldingManager()\n"
                  "local t = CTeamTactics()\n"
                  "t:initialiseFields(m, 1)\n"
                  "t:addFieldCombination(1, 2, 2)\n"
                  "t:setBestField(1, 2, nil, CMatchType(), false, false, false, true, true, 'A', nil)\n"
                  "assert(t:getFieldIndex(1, 2) == 1, 'no preset: index 0 stored')\n"
                  "t:setBestField(4, 5, nil, CMatchType(), false, false, false, false, false, nil, nil)\n"
                  "assert(t:getFieldIndex(4, 5) == nil, 'no combination: nothing stored')\n"
                  "for b = 10, 12 do t:setFieldIndex(b, 1, 1) end\n"
                  "t:addFieldCombination(9, 9, 2)\n"
                  "local ok, e = pcall(t.setBestField, t, 9, 9, nil, CMatchType(), false, false, false, false,"
                  " false, nil, nil)\n"
                  "assert(not ok and e:find('fifth'), e)"),
              "");
}

TEST_F(TacticsFieldSetupsScript, CombinationsTakeAndReturnTheBenefitsRecord)
{
    EXPECT_EQ(run("local t = CTeamTactics()\n"
                  "local wanted = CPreSetFieldBenefits() wanted.Pace = true wanted.Defensive = true\n"
                  "t:addFieldCombination(1, 2, wanted)\n"
                  "wanted.Spin = true\n" // the tactics keep a copy of what was given
                  "local stored = t:getFieldCombination(1, 2)\n"
                  "assert(stored.Pace and stored.Defensive and not stored.Spin)\n"
                  // The result refers into the tactics: a change through it is the plan's.
                  "stored.Medium = true\n"
                  "assert(t:getFieldCombination(1, 2).Medium)\n"
                  "t:addFieldCombination(3, 4, 16)\n" // eight bits as a number still do
                  "assert(t:getFieldCombination(3, 4).Defensive and not t:getFieldCombination(3, 4).Pace)\n"
                  "assert(t:getFieldCombination(5, 6) == nil)\n"
                  // The stored record keeps its tactics alive.
                  "t = nil collectgarbage() collectgarbage()\n"
                  "stored.Spin = true assert(stored.Spin and stored.Medium)"),
              "");
    ASSERT_EQ(run("t = CTeamTactics()"), "");
    for (const char* call : {"t:addFieldCombination(1, 2, 256)", "t:addFieldCombination(1, 2, 1.5)",
                             "t:addFieldCombination(1, 2, 'Spin')", "t:addFieldCombination(1, 2, CFieldUsage())"})
        EXPECT_NE(run(call).find("bad argument"), std::string::npos) << call;
    EXPECT_EQ(run("assert(t:getFieldCombination(1, 2) == nil)"), "") << "a refused call stores nothing";
}

} // namespace
