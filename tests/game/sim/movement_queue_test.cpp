#include "engine/core/text/paPermanentNames.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/movement/CMovementCommandContext.h"
#include "game/sim/movement/CMovementCommandQueue.h"
#include "game/sim/movement/CMovementCommandQueueConfig.h"
#include "tests/game/sim/movement_test_command.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

namespace {

using simtest::TestMoveCommand;

Time sec(double seconds) { return Time{int64_t(std::llround(seconds * 1e6))}; }

std::vector<int64_t> startsOf(const CMovementCommandQueue& queue)
{
    std::vector<int64_t> starts;
    for (int32_t i = 0; i < queue.count; ++i)
        starts.push_back(queue.entries[i].startTime.microseconds);
    return starts;
}

std::vector<uint64_t> guidsOf(const CMovementCommandReleased& released)
{
    std::vector<uint64_t> guids;
    for (int32_t i = 0; i < released.count; ++i)
        guids.push_back(released.guids[i].value);
    return guids;
}

CMovementCommandQueueConfig configWithDelay(float seconds)
{
    CMovementCommandQueueConfig config;
    config.validityDelay = seconds;
    return config;
}

// Entries pushed at the given seconds, guids 1, 2, ... in order.
CMovementCommandQueue queueAt(std::initializer_list<double> starts, const CMovementCommandQueueConfig& config)
{
    CMovementCommandQueue queue;
    uint64_t guid = 1;
    for (double start : starts) {
        CMovementCommandReleased released;
        queue.push(CGuid(guid++), sec(start), config, &released);
    }
    return queue;
}

TEST(MovementQueue, ActiveEntryIsTheNewestThatHasStarted)
{
    const CMovementCommandQueueConfig config = configWithDelay(10);
    const CMovementCommandQueue empty;
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.capacity, 6);
    const CMovementCommandQueue two = queueAt({1, 2}, config);
    // Appended with an earlier start than the newest: found first once it has started.
    const CMovementCommandQueue late = queueAt({5, 3}, config);
    struct Case {
        const CMovementCommandQueue* queue;
        double at;
        uint64_t active; // 0: none
    };
    const Case cases[] = {
        {&empty, 0, 0}, {&empty, 1e6, 0}, {&two, 1.5, 1}, {&two, 2, 2}, {&two, 0.5, 0},
        {&two, 1, 1},   {&late, 4, 2},    {&late, 6, 2},  {&late, 2.9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.queue->getActive(sec(c.at)).value, c.active) << c.at;
}

TEST(MovementQueue, PushKeepsOnlyTheNewestOfTheExpiredEntries)
{
    struct Case {
        std::vector<double> before;
        float delay;
        double push;
        std::vector<int64_t> after;
        std::vector<uint64_t> released;
    };
    const Case cases[] = {
        {{0, 1, 2}, 0.5f, 2.6, {2000000, 2600000}, {1, 2}},
        {{0, 1, 2}, 0.5f, 2.4, {1000000, 2000000, 2400000}, {1}},
        // A delay of 0: every older entry but the newest of those at or before it.
        {{0, 1, 2}, 0.0f, 2.0, {2000000, 2000000}, {1, 2}},
        {{}, 0.5f, 1.0, {1000000}, {}},
        // Six within the delay: index 4 goes, the new one is the sixth.
        {{10.0, 10.1, 10.2, 10.3, 10.4, 10.5}, 1.0f, 10.6,
         {10000000, 10100000, 10200000, 10300000, 10500000, 10600000}, {5}},
    };
    for (const Case& c : cases) {
        const CMovementCommandQueueConfig config = configWithDelay(c.delay);
        // The entries as they stand, pushed where nothing expires.
        const CMovementCommandQueueConfig keepAll = configWithDelay(1000);
        CMovementCommandQueue queue;
        uint64_t guid = 1;
        for (double start : c.before) {
            CMovementCommandReleased ignored;
            queue.push(CGuid(guid++), sec(start), keepAll, &ignored);
        }
        CMovementCommandReleased released;
        queue.push(CGuid(100), sec(c.push), config, &released);
        EXPECT_EQ(startsOf(queue), c.after) << c.push;
        EXPECT_EQ(guidsOf(released), c.released) << c.push;
        EXPECT_EQ(queue.entries[queue.count - 1].guid.value, 100u);
    }
}

// A state with a queue member and the config, and counted test commands.
class MovementQueueState : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestMoveCommand::s_destroyed = 0;
        state = new CGameEntityManager();
        queueOffset = state->allocate(sizeof(CMovementCommandQueue), "queue");
        new (queue()) CMovementCommandQueue();
        const uint32_t at = state->allocate(sizeof(CMovementCommandQueueConfig), "movementCommandQueueConfig");
        state->recordBuilt(at, &g_CMovementCommandQueueConfigClassInfo, sizeof(CMovementCommandQueueConfig));
        // Commands are queued where nothing expires; tests set the delay they look back with.
        config()->validityDelay = 1000.0f;
    }
    void TearDown() override
    {
        for (TestMoveCommand* command : held)
            command->drop();
        delete state;
    }
    CMovementCommandQueue* queue() { return reinterpret_cast<CMovementCommandQueue*>(state->data() + queueOffset); }
    CMovementCommandQueueConfig* config() { return CMovementCommandQueueConfig::find(*state); }
    // Queues a command (held by the test too) with guid n at the time.
    TestMoveCommand* add(uint64_t guid, double start, vec2 target = {})
    {
        TestMoveCommand* command = new TestMoveCommand(target);
        command->hold();
        held.push_back(command);
        EXPECT_TRUE(simtest::queueTestCommand(*state, "queue", CGuid(guid), command, sec(start)));
        return command;
    }

    CGameEntityManager* state = nullptr;
    uint32_t queueOffset = 0;
    std::vector<TestMoveCommand*> held;
};

TEST_F(MovementQueueState, ClearPendingKeepsWhatWasInForceAndReleasesTheRest)
{
    TestMoveCommand* at5 = add(1, 5);
    TestMoveCommand* at85 = add(2, 8.5);
    TestMoveCommand* at95 = add(3, 9.5);
    TestMoveCommand* at12 = add(4, 12);
    for (TestMoveCommand* command : {at5, at85, at95, at12})
        EXPECT_EQ(command->useCount(), 2);
    config()->validityDelay = 1.0f;
    ASSERT_TRUE(queue()->clearPending(sec(10), *state));
    EXPECT_EQ(startsOf(*queue()), std::vector<int64_t>{8500000});
    EXPECT_EQ(queue()->getActiveMovementCommand(sec(10), *state), at85);
    // The state's references of the other three are gone: only the test's remain.
    for (TestMoveCommand* command : {at5, at95, at12})
        EXPECT_EQ(command->useCount(), 1);
    EXPECT_EQ(at85->useCount(), 2);
    EXPECT_EQ(state->referenceCount(), 1);

    // Nothing started by T = max(wipeTime, now - delay): the queue empties.
    config()->wipeTime = sec(0);
    ASSERT_TRUE(queue()->clearPending(sec(9), *state));
    EXPECT_EQ(queue()->count, 0);
    EXPECT_EQ(at85->useCount(), 1);
    EXPECT_EQ(state->referenceCount(), 0);
}

TEST_F(MovementQueueState, WipeTimeBoundsHowFarClearPendingLooksBack)
{
    add(1, 5);
    add(2, 8.5);
    config()->validityDelay = 1.0f;
    config()->wipeTime = sec(9.6);
    ASSERT_TRUE(queue()->clearPending(sec(10), *state));
    // T = 9.6: the 8.5 s command was in force then.
    EXPECT_EQ(startsOf(*queue()), std::vector<int64_t>{8500000});
}

TEST_F(MovementQueueState, ReleasedCommandsAreDestroyedWithTheirLastReference)
{
    TestMoveCommand* command = new TestMoveCommand();
    ASSERT_TRUE(simtest::queueTestCommand(*state, "queue", CGuid(7), command, sec(1)));
    EXPECT_EQ(TestMoveCommand::s_destroyed, 0);
    queue()->clear(*state);
    EXPECT_EQ(TestMoveCommand::s_destroyed, 1);
    EXPECT_EQ(queue()->count, 0);
}

TEST_F(MovementQueueState, AtTargetAndLookupReadTheState)
{
    EXPECT_FALSE(queue()->isAtTarget(vec2(0, 0), sec(0), *state));
    TestMoveCommand* first = add(1, 1, vec2(5, 5));
    TestMoveCommand* second = add(2, 3, vec2(0, 0));
    // The newest entry answers, active or not.
    EXPECT_TRUE(queue()->isAtTarget(vec2(0.1f, 0), sec(2), *state));
    EXPECT_FALSE(queue()->isAtTarget(vec2(5, 5), sec(2), *state));
    EXPECT_EQ(queue()->getMovementCommandByGuid(CGuid(1), *state), first);
    EXPECT_EQ(queue()->getMovementCommandByGuid(CGuid(2), *state), second);
    EXPECT_EQ(queue()->getMovementCommandByGuid(CGuid(3), *state), nullptr);
    // A queued guid without a reference reads as nothing.
    state->releaseReference(CGuid(2));
    EXPECT_FALSE(queue()->isAtTarget(vec2(0, 0), sec(4), *state));
    EXPECT_EQ(queue()->getMovementCommandByGuid(CGuid(2), *state), nullptr);
    EXPECT_EQ(queue()->getActiveMovementCommand(sec(4), *state), nullptr);
}

TEST_F(MovementQueueState, ClearPendingNeedsTheConfigBuiltAsSuch)
{
    CGameEntityManager bare;
    const uint32_t at = bare.allocate(sizeof(CMovementCommandQueueConfig), "movementCommandQueueConfig");
    (void)at; // bytes under the name, but no config was built there
    CMovementCommandQueue local;
    EXPECT_FALSE(local.clearPending(sec(1), bare));
}

TEST(MovementCommandContext, SelectionStateAndClear)
{
    static_assert(sizeof(CMovementCommandContext) == 32);
    CMovementCommandContext context(CGuid(9));
    EXPECT_EQ(context.timeLastSelectionStateSwitch.microseconds, Time::kLargeNegativeTime);
    context.setSelectionState(2, sec(1));
    EXPECT_EQ(context.timeLastSelectionStateSwitch, sec(1));
    context.setSelectionState(2, sec(5));
    EXPECT_EQ(context.timeLastSelectionStateSwitch, sec(1));
    context.setSelectionState(3, sec(6));
    EXPECT_EQ(context.timeLastSelectionStateSwitch, sec(6));
    context.latches = 4 | 1;
    context.inheritable = true;
    context.lastMovementCommandName = paPermanentNames::idOf("MoveToTarget");
    context.clear();
    EXPECT_EQ(context.latches, 0);
    EXPECT_EQ(context.guid.value, 0u);
    EXPECT_EQ(context.selectionState, 0);
    EXPECT_FALSE(context.inheritable);
    EXPECT_EQ(context.lastMovementCommandName, 0u);
    EXPECT_EQ(context.timeLastSelectionStateSwitch.microseconds, Time::kLargeNegativeTime);
}

class MovementQueueLua : public tvtest::SimLuaTest {
protected:
    void SetUp() override
    {
        tvtest::SimLuaTest::SetUp();
        lua_getglobal(L, "native");
        {
            paLuaTableScope scope(L);
            simtest::luaRegisterTestMoveCommand(scope);
        }
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
        for (int i = 0; i < 2; ++i) {
            states[i] = new CGameEntityManager();
            luaPushObjectHandle(L, states[i]);
            lua_setglobal(L, i == 0 ? "state" : "other");
        }
    }
    void TearDown() override
    {
        for (CGameEntityManager* s : states)
            delete s;
        tvtest::SimLuaTest::TearDown();
    }

    CGameEntityManager* states[2] = {};
};

TEST_F(MovementQueueLua, ScriptsQueueCommandsAndReadTheActiveOne)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local q = CGameEntityManager.allocFromGameState(CMovementCommandQueue, state, "queue")
        local c = CGameEntityManager.allocFromGameState(CMovementCommandQueueConfig, state,
                                                        "movementCommandQueueConfig")
        local members = {}
        CGameEntityManager.decorate(members, state, CMovementCommandQueue, nil, "queue", q)
        CGameEntityManager.decorate(members, state, CMovementCommandQueueConfig, nil, "config", c)
        local config = members.config(state)
        config.validityDelay = 0.5
        assert(math.abs(config.validityDelay - 0.5) < 1e-6)
        local queue = members.queue(state)
        assert(queue:getActiveMovementCommand(Time.FromSeconds(1), state) == nil)
        local a = CTestMoveCommand(vec2(1, 1))
        local b = CTestMoveCommand(vec2(2, 2))
        queueTestCommand(state, "queue", testGuid(1), a, Time.FromSeconds(1))
        queueTestCommand(state, "queue", testGuid(2), b, Time.FromSeconds(2))
        local function activeAt(s) return queue:getActiveMovementCommand(Time.FromSeconds(s), state) end
        assert(activeAt(0.5) == nil)
        assert(activeAt(1.5) == a and activeAt(3) == b)
        assert(a.name == "CTestMoveCommand" and a:instanceName() == "TestMove")
        assert(a:isAtTarget(vec2(1, 1.2), Time.FromSeconds(0)))
        assert(queue:isAtTarget(vec2(2, 2), Time.FromSeconds(0), state))
        assert(queue:getMovementCommandByGuid(testGuid(1), state) == a)
        queue:clearPending(Time.FromSeconds(3), state)
        assert(activeAt(3) == b and queue:getMovementCommandByGuid(testGuid(1), state) == nil)
        queue:clear(state)
        assert(activeAt(3) == nil)

        -- Seconds that are no time are refused before they reach the record.
        expectError(function() config.validityDelay = 0/0 end, "not a finite time")
        expectError(function() config.validityDelay = math.huge end, "not a finite time")
        expectError(function() queueTestCommand(state, "queue", testGuid(0), a, Time.FromSeconds(1)) end, "zero guid")

        local context = CMovementCommandContext()
        assert(context.guid == nil and context.inheritable == false)
        assert(context.lastMovementCommandName == "")
        assert(context.timeLastSelectionStateSwitch == Time.LargeNegativeTime())
        context:clear()

        -- A config elsewhere than under its name is not found.
        local oq = CGameEntityManager.allocFromGameState(CMovementCommandQueue, other, "queue")
        CGameEntityManager.decorate(members, other, CMovementCommandQueue, nil, "other", oq)
        expectError(function() members.other(other):clearPending(Time.FromSeconds(1), other) end,
                    "movementCommandQueueConfig")
    )"), "");
}

} // namespace
