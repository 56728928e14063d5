#include "engine/core/text/paPermanentNames.h"
#include "game/sim/actions/CBehaviourTablePool.h"
#include "game/sim/actions/CFlowchart.h"
#include "game/sim/actions/CFlowchartPool.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

uint32_t id(const char* name) { return paPermanentNames::idOf(name); }

CFlowchartMask flags(std::initializer_list<int32_t> bits)
{
    CFlowchartMask mask;
    for (int32_t bit : bits)
        mask.set(bit, true);
    return mask;
}

std::unique_ptr<CFlowchart> newFlowchart()
{
    std::unique_ptr<CFlowchart> flowchart(new CFlowchart);
    flowchart->reset();
    return flowchart;
}

TEST(Flowchart, FirstMatchingPredicateWins)
{
    // A (condition 1 true), B (condition 1 false), C bound to the action "Run",
    // D (condition 128 true), E with nothing: matches all.
    std::unique_ptr<CFlowchart> f = newFlowchart();
    const int32_t c = f->addPredicate(id("C"));
    f->setCondition(c, 2, true);
    f->setPredicateAction(c, id("Run"));
    const int32_t a = f->addPredicate(id("A"));
    f->setCondition(a, 1, true);
    f->setCondition(a, 2, false);
    const int32_t b = f->addPredicate(id("B"));
    f->setCondition(b, 1, false);
    f->setCondition(b, 2, false);
    const int32_t d = f->addPredicate(id("D"));
    f->setCondition(d, 128, true);
    f->addPredicate(id("E"));
    f->addPredicate(id("never"));
    struct Case {
        CFlowchartMask flags;
        const char* action;
        const char* chosen;
    };
    const Case cases[] = {
        {flags({0}), "Walk", "A"},
        {flags({}), "Walk", "B"},
        {flags({1}), "Run", "C"},      // chosen only while its action runs
        {flags({1}), "Walk", "E"},     // skipped for another action
        {flags({1, 127}), "Walk", "D"}, // condition 128 is bit 127
        {flags({1, 126}), "Walk", "E"},
    };
    for (const Case& k : cases)
        EXPECT_STREQ(paPermanentNames::textOf(f->evaluate(k.flags, id(k.action))), k.chosen) << k.chosen;
    f->clear();
    EXPECT_EQ(f->evaluate(flags({}), 0), 0u);
}

TEST(Flowchart, HoldsAtMost128PredicatesOnConditions1To128)
{
    std::unique_ptr<CFlowchart> f = newFlowchart();
    for (int32_t i = 0; i < CFlowchart::kMaxPredicates; ++i)
        ASSERT_EQ(f->addPredicate(id("p")), i);
    EXPECT_EQ(f->addPredicate(id("p")), -1);
    EXPECT_FALSE(f->setCondition(0, 0, true));
    EXPECT_FALSE(f->setCondition(0, 129, true));
    EXPECT_FALSE(f->setCondition(128, 1, true));
    EXPECT_TRUE(f->setCondition(127, 128, true));
}

TEST(Flowchart, PoolsFetchTheirRecordSizes)
{
    EXPECT_EQ(sizeof(CFlowchart), 5136u);
    EXPECT_EQ(sizeof(CBehaviourTable), 1384u);
    EXPECT_EQ(CFlowchartPool::fetchSizeFor(10), 51392);
    EXPECT_EQ(CBehaviourTablePool::fetchSizeFor(10), 13872);
    EXPECT_EQ(CFlowchartPool::fetchSizeFor(0), 16);
}

class FlowchartLua : public tvtest::SimLuaTest {
protected:
    void SetUp() override
    {
        tvtest::SimLuaTest::SetUp();
        lua_getglobal(L, "native");
        {
            paLuaTableScope scope(L);
            luaRegisterFlowchartPools(scope);
        }
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
};

TEST_F(FlowchartLua, PoolsAllocateTheLowestFreeItemEmptied)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        pool = CFlowchartPool(3)
        assert(pool:getFetchSize() == 16 + 3 * 5136 + 16)
        local a, b, c = pool:alloc(), pool:alloc(), pool:alloc()
        assert(a and b and c and pool:alloc() == nil)
        assert(pool:get(b) == b)
        b:addPredicate("Chase")
        pool:free(b)
        -- the freed item's view is gone; the next alloc gives the item again, emptied
        expectError(function() b:addPredicate("x") end, "CFlowchart")
        expectError(function() pool:free(b) end, "CFlowchart")
        local again = pool:alloc()
        assert(again:addPredicate("Fresh") == 1)
        expectError(function() pool:free(CFlowchartPool(1):alloc()) end, "not an item in use")

        assert(a:addPredicate("A") == 1)
        a:setCondition(1, 1, true)
        a:setPredicateAction(1, "Run")
        a:setPredicateAction(1, nil)
        expectError(function() a:setCondition(1, 0, true) end, "outside 1 to 128")
        expectError(function() a:setCondition(1, 129, true) end, "outside 1 to 128")
        expectError(function() a:setCondition(2, 1, true) end, "outside 1 to 1")
        for i = 2, 128 do a:addPredicate("p" .. i) end
        expectError(function() a:addPredicate("p129") end, "beyond 128")
        a:clear()
        assert(a:addPredicate("A") == 1)

        local tables = CBehaviourTablePool(10)
        assert(tables:getFetchSize() == 13872)
        local t = tables:alloc()
        tables:free(t)
        expectError(function() CFlowchartPool(-1) end, "outside")
    )"), "");
    // The item freed was the second, and it came back emptied.
    lua_getglobal(L, "pool");
    auto* pool = static_cast<CFlowchartPool*>(luaToClassInstance(L, &g_CFlowchartPoolClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->getCount(), 3);
    const auto* second = static_cast<const CFlowchart*>(pool->getElement(1));
    ASSERT_EQ(second->count, 1);
    EXPECT_STREQ(paPermanentNames::textOf(second->predicates[0].name), "Fresh");
}

TEST_F(FlowchartLua, BehaviourTableItemsStartAsEmptyFixedMaps)
{
    ASSERT_EQ(tvtest::runLua(L, "pool = CBehaviourTablePool(2); item = pool:alloc()"), "");
    lua_getglobal(L, "item");
    auto* table = static_cast<CBehaviourTable*>(luaToClassInstance(L, &g_CBehaviourTableClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->slotCount, 85);
    EXPECT_EQ(table->capacity, 64);
    EXPECT_EQ(table->growthStep, 0);
    EXPECT_EQ(table->entryCount, 0);
    EXPECT_EQ(table->entrySize, 16);
    EXPECT_EQ(table->emptyKey, 0xFFFFFFFFu);
    for (const CBehaviourTable::Slot& slot : table->slots)
        EXPECT_EQ(slot.key, 0xFFFFFFFFu);
}

} // namespace
