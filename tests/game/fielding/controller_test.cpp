/*
 * Checks that named controllers can come from native code or from Lua scripts, and that an update
 * hands back a usable controller or fails with a Lua error. The fixture registers classes into the
 * Lua table native and copies that table into the globals, so the scripts reach the classes by
 * bare name. Native calls and scripts then share one static registry of creators: the tests
 * register a creator, create by name, run an update and look at its result. The registry can
 * outlive a Lua state, so teardown destroys it after each test. The last test joins a controller
 * with command queues, a flowchart and slow motion.
 */
#include "engine/core/text/paPermanentNames.h"
#include "game/fielding/control/CIdleAi.h"
#include "game/sim/objects/CController.h"
#include "game/sim/actions/CFlowchart.h"
#include "game/sim/actions/CFlowchartPool.h"
#include "tests/game/sim/movement_test_command.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class ControllerLua : public tvtest::SimLuaTest {
protected:
    void SetUp() override
    {
        tvtest::SimLuaTest::SetUp();
        lua_getglobal(L, "native");
        {
            // Register before the copy below: the loop copies what native holds at that moment, so
            // a class added later would be missing from the globals.
            paLuaTableScope scope(L);
            luaRegisterCIdleAi(scope);
            luaRegisterFlowchartPools(scope);
            simtest::luaRegisterTestMoveCommand(scope);
        }
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
    void TearDown() override
    {
        // The registry is static, so names left in it would reach the next test and change which
        // creator wins and what the capacity test counts.
        CController::destroyRegistry();
        tvtest::SimLuaTest::TearDown();
    }

    // Runs native code that may raise a Lua error: "" or the error.
    std::string protect(const std::function<void()>& body)
    {
        // The closure carries just the address of body, not a copy. That is enough because
        // lua_pcall returns before the caller's function object goes out of scope.
        lua_pushlightuserdata(L, const_cast<std::function<void()>*>(&body));
        lua_pushcclosure(
            L,
            [](lua_State* state) {
                (*static_cast<std::function<void()>*>(lua_touserdata(state, lua_upvalueindex(1))))();
                return 0;
            },
            1);
        std::string error;
        if (lua_pcall(L, 0, 0, 0) != 0) {
            // Copy the text before the pop: Lua owns the characters and may collect them once the
            // value has left the stack. Setting the top to -2 removes that one value.
            error = lua_tostring(L, -1);
            lua_settop(L, -2);
        }
        return error;
    }

    // Null means that no creator is known or that a native creator answered null; a Lua error also
    // fails the test here. The caller owns the result and deletes it.
    CController* create(const char* name)
    {
        CController* controller = nullptr;
        EXPECT_EQ(protect([&] { controller = CController::createByName(L, paString::fromCString(name)); }), "");
        return controller;
    }

    // Sets the fields these tests depend on; the others keep what the default constructor gave
    // them.
    CControllerArgs args() const
    {
        CControllerArgs a;
        a.L = L;
        a.objectId = 3;
        a.stepSeconds = 0.1f;
        return a;
    }
};

// The latest registration of a name wins, whichever side made it: native idle controller first,
// then the script's class, then a native creator again.
TEST_F(ControllerLua, ScriptRegistrationsOverrideNativeOnesAndBack)
{
    // Natively "IdleAi" is the idle controller.
    CController* idle = create("IdleAi");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->getClassInfo(), &g_CIdleAiClassInfo);
    delete idle;
    // An unknown name is a quiet null, not a Lua error.
    EXPECT_EQ(create("never registered"), nullptr);
    // Idle is a table made callable through __call, so a class can serve as a creator just like
    // the plain functions registered after it. The last two creators answer nil and 5, neither of
    // which is a controller.
    ASSERT_EQ(tvtest::runLua(L, R"(
        Idle = setmetatable({}, {__call = function(class)
            local self = setmetatable({}, {__index = class})
            CLuaController.init(self, "IdleAi")
            return self
        end})
        CController.registerController("IdleAi", Idle)
        CController.registerController("Nothing", function() return nil end)
        CController.registerController("Number", function() return 5 end)
    )"), "");
    CController* scripted = create("IdleAi");
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(scripted->getClassInfo(), &g_CLuaControllerClassInfo);
    EXPECT_STREQ(scripted->name().c_str(), "IdleAi");
    delete scripted;
    // A native creator may answer null without an error, unlike a script's creator that answers
    // nil below.
    CController::registerNativeController("IdleAi", [](const paString&) -> CController* { return nullptr; });
    EXPECT_EQ(create("IdleAi"), nullptr);

    for (const char* name : {"Nothing", "Number"}) {
        const std::string error = protect([&] { CController::createByName(L, paString::fromCString(name)); });
        EXPECT_NE(error.find("not a CController"), std::string::npos) << error;
    }
}

TEST_F(ControllerLua, UpdateAnswersNextControllerAndAgain)
{
    // The base class names itself as the next controller and doesn't ask to be run again.
    CController base(paString::fromCString("Base"));
    const CControllerResult own = base.update(args());
    EXPECT_EQ(own.next, &base);
    EXPECT_FALSE(own.again);

    // Three scripted cases: bare has no update function, busy answers itself and true, wrong
    // answers a number.
    ASSERT_EQ(tvtest::runLua(L, R"(
        bare = {}
        CLuaController.init(bare, "Bare")
        busy = {update = function(self, ...) seen = select("#", ...); return self, true end}
        CLuaController.init(busy, "Busy")
        wrong = {update = function(self) return 42 end}
        CLuaController.init(wrong, "Wrong")
    )"), "");
    // Popping the value is harmless because the global still refers to the table, so the
    // controller behind it stays reachable while the test uses the pointer.
    const auto controllerOf = [this](const char* global) {
        lua_getglobal(L, global);
        CController* controller = luaToController(L, -1);
        lua_settop(L, -2);
        return controller;
    };
    CController* bare = controllerOf("bare");
    ASSERT_NE(bare, nullptr);
    CControllerResult result{};
    EXPECT_EQ(protect([&] { result = bare->update(args()); }), "");
    // A script without an update function ends with no next controller, where the native base
    // would have named itself.
    EXPECT_EQ(result.next, nullptr);
    EXPECT_FALSE(result.again);
    CController* busy = controllerOf("busy");
    EXPECT_EQ(protect([&] { result = busy->update(args()); }), "");
    EXPECT_EQ(result.next, busy);
    EXPECT_TRUE(result.again);
    // The script receives 11 values after self. The count from select includes nils, so a missing
    // argument can't hide behind an empty one.
    EXPECT_EQ(tvtest::evalLua(L, "seen"), "11");
    CController* wrong = controllerOf("wrong");
    EXPECT_NE(protect([&] { wrong->update(args()); }).find("not a CController"), std::string::npos);
    // Reading the flags of the controller an update names runs the script's
    // metamethods: one that disposes it, or raises, fails the update.
    ASSERT_EQ(tvtest::runLua(L, R"(
        doomed = setmetatable({}, {__index = function(self, key)
            if key == "preferCurrent" then CLuaController.dispose(self) end
        end})
        CLuaController.init(doomed, "Doomed")
        hands = {update = function(self) return doomed, true end}
        CLuaController.init(hands, "Hands")
        raising = {update = function(self) return setmetatable({}, {__index = function() error("no flags") end}) end}
        CLuaController.init(raising, "Raising")
    )"), "");
    // The lookup of preferCurrent disposes doomed in the middle of the update, so the table
    // returned no longer stands for a controller. In the second case the script's own message must
    // come through instead of the general one.
    EXPECT_NE(protect([&] { controllerOf("hands")->update(args()); }).find("not a CController"), std::string::npos);
    EXPECT_NE(protect([&] { controllerOf("raising")->update(args()); }).find("no flags"), std::string::npos);
    // Disposing twice is an error, shown with bare. The table doomed is left out because its own
    // metamethod already disposed it during the update of hands.
    EXPECT_EQ(tvtest::runLua(L, R"(
        CLuaController.dispose(hands)
        CLuaController.dispose(raising)
        CLuaController.dispose(bare)
        expectError(function() CLuaController.dispose(bare) end, "CController")
        CLuaController.dispose(busy)
        CLuaController.dispose(wrong)
    )"), "");
}

TEST_F(ControllerLua, CreatorsOfAClosedStateAreForgotten)
{
    {
        // This second state closes at the end of the block while its creator's name has been
        // registered. The script writes native.CController because the copy into the globals was
        // made for the fixture's state alone.
        tvtest::LuaState other(luaRunAllClassRegistrations);
        ASSERT_EQ(tvtest::runLua(other, "native.CController.registerController('Elsewhere', function() end)"), "");
    }
    // Point the global back at the fixture's state before the registry is used again.
    currentLuaState = L;
    // Nothing of the closed state is released or called.
    CController::registerNativeController("Elsewhere", [](const paString&) -> CController* { return nullptr; });
    EXPECT_EQ(create("Elsewhere"), nullptr);
    // The name can be taken over by a script of the live state. Its nil answer raises the error,
    // which shows that this creator is the one that ran.
    ASSERT_EQ(tvtest::runLua(L, "CController.registerController('Elsewhere', function() return nil end)"), "");
    EXPECT_NE(protect([&] { CController::createByName(L, paString::fromCString("Elsewhere")); }).find("not a CController"),
              std::string::npos);
}

TEST_F(ControllerLua, RegistryStartsWithRoomFor256NamesAndDoubles)
{
    EXPECT_EQ(CController::registryCapacity(), 341);
    // Measured first because the registry needn't be empty at this point; the test relies on the
    // growth, not on the total.
    const int32_t before = CController::registryCount();
    // The names c0 to c299 are distinct, so each adds one entry, and a null creator counts too.
    // 300 names exceed the room for 256 and force the table to grow.
    for (int i = 0; i < 300; ++i)
        CController::registerNativeController(("c" + std::to_string(i)).c_str(), nullptr);
    EXPECT_EQ(CController::registryCount(), before + 300);
    EXPECT_GT(CController::registryCapacity(), 341);
}

// The scripts' side end to end: commands queued and read back, a flowchart,
// a controller and a slow-motion blend.
TEST_F(ControllerLua, ScriptDrivesTheSimulationFramework)
{
    CGameEntityManager* state = new CGameEntityManager();
    luaPushObjectHandle(L, state);
    lua_setglobal(L, "state");
    // The queue is read at 0, 0.5, 1, 1.5 and 2 s: run is active for the first two readings and
    // stop from its own start at 1 s. The slow motion is partway between 1 and 0.25 at 1.55 s and
    // exactly 0.25 at 2.1 s.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local members = {}
        local at = CGameEntityManager.allocFromGameState(CMovementCommandQueue, state, "queue")
        local c = CGameEntityManager.allocFromGameState(CMovementCommandQueueConfig, state, "movementCommandQueueConfig")
        local f = CGameEntityManager.allocFromGameState(CFlowchartPool, 2, state, "flowcharts")
        CGameEntityManager.decorate(members, state, CMovementCommandQueue, nil, "queue", at)
        CGameEntityManager.decorate(members, state, CMovementCommandQueueConfig, nil, "config", c)
        CGameEntityManager.decorate(members, state, CFlowchartPool, nil, "flowcharts", f)
        members.config(state).validityDelay = 0.25
        local run = CTestMoveCommand(vec2(10, 0))
        local stop = CTestMoveCommand(vec2(10, 0))
        queueTestCommand(state, "queue", testGuid(1), run, Time.FromSeconds(0))
        queueTestCommand(state, "queue", testGuid(2), stop, Time.FromSeconds(1))
        local seen = {}
        for step = 0, 4 do
            local command = members.queue(state):getActiveMovementCommand(Time.FromSeconds(step * 0.5), state)
            seen[#seen + 1] = command == run and "run" or command == stop and "stop" or "none"
        end
        assert(table.concat(seen, " ") == "run run stop stop stop", table.concat(seen, " "))

        local chart = members.flowcharts(state):alloc()
        local chase = chart:addPredicate("Chase")
        chart:setCondition(chase, 1, true)
        chart:addPredicate("Wait")

        Chaser = setmetatable({}, {__call = function(class)
            local self = setmetatable({}, {__index = class})
            CLuaController.init(self, "Chaser")
            return self
        end})
        function Chaser:update(...) return self, false end
        CController.registerController("Chaser", Chaser)

        local time = CSimTimeSystem()
        time:addSimTimeChange(Time.FromSeconds(2), 0.5, 0.25)
        local slow = time:getSimTimeFactor(Time.FromSeconds(1.55), Time.FromSeconds(1.5), Time.FromSeconds(1.5))
        assert(slow < 1 and slow > 0.25)
        assert(time:getSimTimeFactor(Time.FromSeconds(2.1), Time.FromSeconds(2), Time.FromSeconds(1.8)) == 0.25)
    )"), "");
    // The casts are unchecked, so the name and the types must match what the script allocated.
    // Element 0 is the chart from the script's first alloc.
    CFlowchartPool* pool = static_cast<CFlowchartPool*>(state->findNamed("flowcharts"));
    const CFlowchart* chart = static_cast<const CFlowchart*>(pool->getElement(0));
    CFlowchartMask flags;
    // Predicates are tried in the order they were added. Chase needs a flag that isn't set yet, so
    // the unconditional Wait answers.
    EXPECT_STREQ(paPermanentNames::textOf(chart->evaluate(flags, 0)), "Wait");
    // Condition 1 in the script is bit 0 here: script indices start at one.
    flags.set(0, true);
    EXPECT_STREQ(paPermanentNames::textOf(chart->evaluate(flags, 0)), "Chase");
    // The creator registered inside the script is still in force after the script has ended, and
    // update is found through the class table.
    CController* chaser = create("Chaser");
    ASSERT_NE(chaser, nullptr);
    CControllerResult result{};
    EXPECT_EQ(protect([&] { result = chaser->update(args()); }), "");
    EXPECT_EQ(result.next, chaser);
    delete chaser;
    delete state;
}

} // namespace
