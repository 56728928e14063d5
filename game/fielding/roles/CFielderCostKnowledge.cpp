/*
 * Looks up a side's candidate lists by fielding role, sorts them, supplies the default role orders
 * and bonuses, and binds these types to Lua. A list is filled by appending, then put in cost order
 * by sortFieldingCosts, and read back by role through forPosition. The role numbers 0 to 5 tie
 * everything together: they select a list, appear as entries in the order tables and index the
 * bonus tables. A change to EFieldingPosition therefore has to be carried into the switch, the
 * constructor's arrays and the Lua enum together.
 */
#include "game/fielding/roles/CFielderCostKnowledge.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/fielding/knowledge/paKnowledgeListLua.h"

// Returns a reference into this object, so it lasts no longer than the object and shows later
// changes to the list.
const CPlayerFieldingCostList& CFielderCostKnowledge::forPosition(int32_t position) const
{
    switch (position) {
    case kFieldingPosition_PrimaryFielder: return primaryFielders;
    case kFieldingPosition_SecondaryFielder: return secondaryFielders;
    case kFieldingPosition_StrikerEndStumpGuard: return strikerEndStumpGuards;
    case kFieldingPosition_NonStrikerEndStumpGuard: return nonStrikerEndStumpGuards;
    case kFieldingPosition_StrikerEndBackup: return strikerEndBackups;
    // Position 5 arrives here, and so would any value outside 0 to 5, including
    // kFieldingPositionCount (6, no position). Callers must rule out "no position" first, or they
    // get the non-striker's end backups.
    default: return nonStrikerEndBackups;
    }
}

void sortFieldingCosts(CPlayerFieldingCostList* list)
{
    // The comparison must stay strict: with <=, equal costs would each count as before the other.
    // For example, ids 4, 7 and 9 with costs 2.0, 1.5 and 2.0 come out as 7, 4, 9.
    knowledgeSortStably(list, [](const CPlayerFieldingCost& a, const CPlayerFieldingCost& b) { return a.cost < b.cost; });
}

CFielderSelectionKnowledgeConfig::CFielderSelectionKnowledgeConfig()
{
    // Has to come first, since it clears the whole object and would wipe capacities or entries set
    // earlier.
    knowledgeZero(this);
    guardThrowRange = CRange(0.0f, 0.0f);
    guardDistance = CRange(0.0f, 0.0f);
    // Entries are EFieldingPosition values in the order of handing out: primary fielder, both
    // stump guards, both backups, then the secondary fielder. stumpOrder moves the primary fielder
    // behind the guards and backups, and still ends with the secondary.
    const int32_t order[6] = {0, 2, 3, 4, 5, 1};
    const int32_t stumpOrder[6] = {2, 3, 4, 5, 0, 1};
    // Unlike the orders, these are indexed by position. The two tables differ only for the primary
    // fielder (3.0 against 1.5) and the secondary (2.0 against 0.75).
    const float raised[6] = {3.0f, 2.0f, 0.75f, 0.75f, 0.5f, 0.5f};
    const float normal[6] = {1.5f, 0.75f, 0.75f, 0.75f, 0.5f, 0.5f};
    assignmentOrder.setCapacity();
    hitAssignmentOrder.setCapacity();
    stumpTargetAssignmentOrder.setCapacity();
    raisedAssignmentBonuses.setCapacity();
    assignmentBonuses.setCapacity();
    // i is a rank for the three order lists but a position for the two bonus lists, so reordering
    // an assignment order leaves the bonuses alone.
    for (int32_t i = 0; i < 6; ++i) {
        assignmentOrder.push(order[i]);
        hitAssignmentOrder.push(order[i]);
        stumpTargetAssignmentOrder.push(stumpOrder[i]);
        raisedAssignmentBonuses.push(raised[i]);
        assignmentBonuses.push(normal[i]);
    }
}

float CFielderSelectionKnowledgeConfig::getAssignmentBonus(int32_t position, bool raised) const
{
    const CKnowledgeList<float, 6>& table = raised ? raisedAssignmentBonuses : assignmentBonuses;
    // Checks against the entries actually held, so "no position" (6) earns nothing. Position 1
    // gives 2.0 when raised and 0.75 otherwise.
    return position >= 0 && position < table.size() ? table.entries[position] : 0.0f;
}

paLuaClassInfo g_EFieldingPositionClassInfo;
paLuaClassInfo g_CPlayerFieldingCostClassInfo;
paLuaClassInfo g_CFielderCostKnowledgeClassInfo;
paLuaClassInfo g_CFielderSelectionKnowledgeConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFielderCostKnowledge, g_CFielderCostKnowledgeRegistration);

namespace {

using Cost = CPlayerFieldingCost;
using Costs = CFielderCostKnowledge;
using SelectionConfig = CFielderSelectionKnowledgeConfig;

// Wraps the raw byte so that scripts receive an id type instead of a plain number; 128, meaning
// none, is not filtered out.
paLuaId fieldingCostId(const Cost& c) { return paLuaId{c.id}; }
float fieldingCost(const Cost& c) { return c.cost; }

// Taking the member pointer as a template argument makes each instantiation a plain getter
// function, so one body serves all six list properties.
template <CPlayerFieldingCostList Costs::*List>
paLuaPushed costList(const Costs& k, lua_State* L)
{
    return luaPushKnowledgeList(L, k.*List);
}

// Takes the enum type, so the binding is declared in terms of EFieldingPosition, while the member
// function takes a plain int32_t.
float assignmentBonus(const SelectionConfig& c, EFieldingPosition position, bool raised)
{
    return c.getAssignmentBonus(position, raised);
}

} // namespace

void luaRegisterCFielderCostKnowledge(paLuaTableScope& scope)
{
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, &g_EFieldingPositionClassInfo, "EFieldingPosition");
    e.addValue(kFieldingPosition_PrimaryFielder, "PrimaryFielder");
    e.addValue(kFieldingPosition_SecondaryFielder, "SecondaryFielder");
    e.addValue(kFieldingPosition_StrikerEndStumpGuard, "StrikerEndStumpGuard");
    e.addValue(kFieldingPosition_NonStrikerEndStumpGuard, "NonStrikerEndStumpGuard");
    e.addValue(kFieldingPosition_StrikerEndBackup, "StrikerEndBackup");
    e.addValue(kFieldingPosition_NonStrikerEndBackup, "NonStrikerEndBackup");
    e.addValue(kFieldingPositionCount, "None");
    // None is registered as value 6 alongside positions 0 to 5, which makes seven values.
    e.setCount(kFieldingPositionCount + 1);
    e.close();

    luaBeginValueClass<Cost>(scope, "CPlayerFieldingCost", 0, luaConstructValue<Cost>)
        .property("id", &fieldingCostId)
        .property("cost", &fieldingCost);
    luaBeginValueClass<Costs>(scope, "CFielderCostKnowledge", 0, luaConstructValue<Costs>)
        .property("strikerEndBackups", &costList<&Costs::strikerEndBackups>)
        .property("nonStrikerEndBackups", &costList<&Costs::nonStrikerEndBackups>)
        .property("strikerEndStumpGuards", &costList<&Costs::strikerEndStumpGuards>)
        .property("nonStrikerEndStumpGuards", &costList<&Costs::nonStrikerEndStumpGuards>)
        .property("primaryFielders", &costList<&Costs::primaryFielders>)
        .property("secondaryFielders", &costList<&Costs::secondaryFielders>)
        .fetchSize();
    // The order and bonus tables are not bound here: scripts reach the bonuses through
    // getAssignmentBonus and have no access to the three orders.
    luaBeginValueClass<SelectionConfig>(scope, "CFielderSelectionKnowledgeConfig", 0, luaConstructValue<SelectionConfig>)
        .field("timeToBackupLineWeight", &SelectionConfig::timeToBackupLineWeight)
        .field("timeToBackupInnerWeight", &SelectionConfig::timeToBackupInnerWeight)
        .field("keeperToStrikerEndStumpGuardBonus", &SelectionConfig::keeperToStrikerEndStumpGuardBonus)
        .field("bowlerToNonStrikerEndStumpGuardBonus", &SelectionConfig::bowlerToNonStrikerEndStumpGuardBonus)
        .field("bowlerPrimaryFielderPenalty", &SelectionConfig::bowlerPrimaryFielderPenalty)
        .field("bowlerSecondaryFielderPenalty", &SelectionConfig::bowlerSecondaryFielderPenalty)
        .field("keeperPrimaryFielderPenalty", &SelectionConfig::keeperPrimaryFielderPenalty)
        .field("keeperSecondaryFielderPenalty", &SelectionConfig::keeperSecondaryFielderPenalty)
        .field("backupMaxDistanceFromBall", &SelectionConfig::backupMaxDistanceFromBall)
        .field("excludeStumpGuardRange", &SelectionConfig::excludeStumpGuardRange)
        .field("timeToDisableKeeperPriority", &SelectionConfig::timeToDisableKeeperPriority)
        .field("guardThrowRange", &SelectionConfig::guardThrowRange)
        .field("guardDistance", &SelectionConfig::guardDistance)
        .field("becomeSupportAtInterceptDistance", &SelectionConfig::becomeSupportAtInterceptDistance)
        .field("stopSupportingAfter", &SelectionConfig::stopSupportingAfter)
        .method("getAssignmentBonus", &assignmentBonus)
        .fetchSize();
}
