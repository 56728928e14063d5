// Behaviour tables and the four controller processes as the scripts drive
// them, with logging Lua controllers.
#include "engine/core/text/paHash.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/actions/CFlowchart.h"
#include "game/fielding/behaviour/CGamerContextProcess.h"
#include "game/sim/actions/CBehaviourTablePool.h"
#include "game/sim/actions/CFlowchartPool.h"
#include "game/sim/objects/CController.h"
#include "game/sim/objects/CGamer.h"
#include "tests/game/fielding/behaviour_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests behaviour tables and the processes that turn them into running controllers, mostly through
// Lua scripts. A shared prelude builds three players with their pools, tables and processes, and
// its step() picks a table, picks a controller name and updates the controllers, in that order.
// Lua controllers append their calls to a log, which the tests compare with the expected sequence.
// Errors raised inside callbacks go through a counting hook, so a test can check how many there
// were while the update carries on. A few tests work on the native table and the grace period rule
// directly, without Lua.
int g_callbackErrors = 0;

// Counts the callbacks' errors instead of printing them.
bool countingProtectedCall(lua_State* L, int argumentCount, int resultCount)
{
    // On success lua_pcall has replaced the function and its arguments with the results, which
    // stay on the stack for the caller.
    if (lua_pcall(L, argumentCount, resultCount, 0) == 0)
        return true;
    ++g_callbackErrors;
    // A failed lua_pcall leaves one error value in place of the function and arguments. Setting
    // the top to -2 pops it, so a failed call leaves nothing behind on the stack.
    lua_settop(L, -2);
    return false;
}

// setMaskBit(pool, id, bit, on): the mask has no script methods of its own.
int setMaskBit(lua_State* L)
{
    CIdPool* pool = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, 1), 1));
    // The id is narrowed to eight bits and must already have a mask in the pool; the prelude
    // inserts one for ids 0, 1 and 2.
    auto* mask = static_cast<CFlowchartMask*>(pool->find(uint8_t(luaL_checkinteger(L, 2))));
    // Bits count from 0 while a flowchart's conditions count from 1, so setting bit 2 here
    // satisfies a predicate that asks for condition 3.
    mask->set(int32_t(luaL_checkinteger(L, 3)), lua_toboolean(L, 4) != 0);
    return 0;
}

// A native controller with one flag set, as native controllers set theirs.
template <int Flag>
CController* makeFlaggedNativeController(const paString& name)
{
    CController* controller = new CController(name);
    // Flag picks from this list: 0 is stayInCurrent, 1 preferCurrent and 2
    // obeySwitchingGracePeriod. As a template argument it gives a plain function per flag, which
    // can be registered by its address with no state to carry.
    bool* const flags[] = {&controller->stayInCurrent, &controller->preferCurrent,
                           &controller->obeySwitchingGracePeriod};
    *flags[Flag] = true;
    return controller;
}

// Leaves its objects as Lua globals so that later scripts in the same state can use them. The
// tables get handles 1 for AI, 2 for human and 3 for umpires, in allocation order.
// CGamerContextProcess is not run: a test that wants a gamer's player sets isControlledByGamer
// itself, and otherwise the AI table applies. step() passes an empty umpire list. logged() returns
// the log and empties it, so a test sees just the calls since it last asked. only(id) replaces the
// player list but leaves the other players' pool entries in place.
const char* const kBehaviourPrelude = R"lua(
    for _, T in ipairs({CPermanentName, CBehaviourTableHandle, CControllerHandle, CGamerContext, CFlowchartMask}) do
        InitIdPoolType(T)
    end
    ids = CIdManager()
    players = CIdList(ids)
    for _ = 1, 3 do players:insert(ids:allocateId(0)) end
    tables = CBehaviourTablePool(4)
    flowcharts = CFlowchartPool(4)
    aiTable, humanTable, umpireTable = tables:alloc(), tables:alloc(), tables:alloc()
    behaviourNames = CIdPool[CPermanentName](8)
    controllerNames = CIdPool[CPermanentName](8)
    handles = CIdPool[CBehaviourTableHandle](8)
    masks = CIdPool[CFlowchartMask](8)
    controllers = CIdPool[CControllerHandle](8)
    contexts = CIdPool[CGamerContext](8)
    authority, stay, prefer, obey = CIdSet(), CIdSet(), CIdSet(), CIdSet()
    for _, id in players:iter() do
        behaviourNames:insert(id, CPermanentName("Field"), ids)
        controllerNames:insert(id, CPermanentName(nil), ids)
        handles:insert(id, CBehaviourTableHandle(), ids)
        masks:insert(id, CFlowchartMask(), ids)
        controllers:insert(id, CControllerHandle(), ids)
        contexts:insert(id, CGamerContext(), ids)
        authority:insert(id)
    end

    tableSelect = CBehaviourTableSelectProcess(ids)
    tableSelect.umpireTable, tableSelect.humanTable, tableSelect.aiTable = umpireTable, humanTable, aiTable
    tableSelect.gamerContextPool, tableSelect.behaviourTableHandlePool = contexts, handles
    tableSelect.behaviourTablePool = tables

    chooser = CControllerSelectProcess(ids)
    chooser.behaviourTableHandlePool, chooser.flowchartConditionInstancePool = handles, masks
    chooser.behaviourNamePool, chooser.behaviourTablePool = behaviourNames, tables
    chooser.flowchartPool, chooser.controllerNamePool = flowcharts, controllerNames

    up = CControllerUpdateProcess()
    up.gamerContextPool, up.authoritySet = contexts, authority
    up.stayInCurrentSet, up.preferCurrentSet, up.obeySwitchingGracePeriodSet = stay, prefer, obey
    up.controllerPool, up.controllerNamePool = controllers, controllerNames

    -- Controllers that log every call; act(self) gives update's results.
    log, destroyed = {}, {}
    function define(name, act)
        local class = {}
        class.__index = class
        setmetatable(class, {__call = function(cls)
            local self = setmetatable({tag = name}, cls)
            CLuaController.init(self, name)
            return self
        end})
        function class:onEnter() log[#log + 1] = name .. ":enter" end
        function class:onExit() log[#log + 1] = name .. ":exit" end
        function class:update(...)
            log[#log + 1] = name .. ":update"
            if act then return act(self, ...) end
        end
        function class:onDestroy() destroyed[name] = (destroyed[name] or 0) + 1 end
        CController.registerController(name, class)
        return class
    end
    -- A script controller's flags are its fields.
    function setFlags(c, stay, prefer, obey)
        c.stayInCurrent, c.preferCurrent, c.obeySwitchingGracePeriod = stay, prefer, obey
    end
    function logged() local text = table.concat(log, " "); log = {}; return text end
    function wantedOf(id) return controllerNames:get(id).name end
    function step(reenter)
        tableSelect:update(players, CIdList(ids))
        chooser:update(players, ids, state)
        up:update(players, ids, nil, {}, nil, {}, reenter or false, state, nil, 0.1, Time.FromSeconds(1), nil)
    end
    function only(id) players = CIdList(ids); players:insert(id) end
)lua";

// Gives each test a fresh prelude and the counting hook. The hook and its counter belong to the
// process rather than to one Lua state, so both are reset around each test.
class BehaviourLua : public behaviourtest::BehaviourLuaTest {
protected:
    void SetUp() override
    {
        BehaviourLuaTest::SetUp();
        lua_register(L, "setMaskBit", setMaskBit);
        // The prelude uses classes that the base fixture has made global, so it cannot run before
        // the base SetUp.
        ASSERT_EQ(tvtest::runLua(L, kBehaviourPrelude), "");
        g_callbackErrors = 0;
        luaSetProtectedCall(countingProtectedCall);
    }
    void TearDown() override
    {
        // The hook is set without naming a Lua state, so leaving it in place would carry it over
        // into later tests.
        luaSetProtectedCall(nullptr);
        // The controllers have to be disposed of while the Lua state and the controller registry
        // still exist; the base TearDown destroys the registry.
        ASSERT_EQ(tvtest::runLua(L, "up:dispose()"), "");
        BehaviourLuaTest::TearDown();
    }
};

// The limit applies to distinct names: a full table still accepts a new entry for a name it
// already holds.
TEST_F(BehaviourLua, TableHoldsSixtyFourNamesAndIteratesInSlotOrder)
{
    // The second loop writes 64 names into a table that is already full and must succeed, while
    // b65 is a new name and is refused. Starting the walk from the 60th name seen gives the four
    // after it, 61 to 64. Names come in slot order rather than insertion order, so the test
    // compares against the walk it recorded. Without a flowchart pool, get returns the bare
    // handle, which is 1 for the first flowchart allocated.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local t = tables:alloc()
        for _ in t:iter() do error("an empty table has no names") end
        for i = 1, 64 do t:insertController("b" .. i, "c" .. i) end
        for i = 1, 64 do t:insertController("b" .. i, "again" .. i) end
        assert(t:get("b7") == "again7" and t:get("missing") == nil)
        expectError(function() t:insertController("b65", "c") end, "64 names")
        local seen, count = {}, 0
        for name in t:iter() do count = count + 1; seen[count] = name end
        assert(count == 64)
        -- From a name, the walk continues after it.
        local after = {}
        for name in t:iter(seen[60]) do after[#after + 1] = name end
        assert(#after == 4 and after[1] == seen[61] and after[4] == seen[64])
        expectError(function() for _ in t:iter("b65") do end end, "not a behaviour")
        -- A flowchart entry gives its flowchart back from its pool.
        local chart = flowcharts:alloc()
        t:insertFlowchart("b1", chart)
        assert(t:get("b1", flowcharts) == chart and t:get("b1") == 1)
    )lua"),
              "");
}

// A name's slot follows its text, never its id: names interned in an order
// unlike their insertion order still sit where the texts alone place them.
TEST_F(BehaviourLua, SlotsFollowTheTextNotTheInterningOrder)
{
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("slotOrder" + std::to_string(i));
    // Interning backwards, from slotOrder39 down to slotOrder0, makes the order of the ids
    // disagree with the insertion order below. A table that placed names by id would then fail the
    // comparison.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        paPermanentNames::idOf(it->c_str());
    CBehaviourTable table;
    table.init();
    std::vector<std::string> expected(CBehaviourTable::kSlotCount);
    // Where two names collide, the one inserted first keeps the slot, so the table and the
    // expected layout have to be filled in the same order.
    for (const std::string& name : names) {
        table.insertOrStop(paPermanentNames::idOf(name.c_str()), {1, 0, CBehaviourTable::kControllerEntry});
        // This recomputes the placement independently of the table: the hash of the text, modulo
        // the slot count, gives the slot to try first.
        int32_t slot = int32_t(fnv1aHash(name.c_str()) % uint32_t(CBehaviourTable::kSlotCount));
        // A taken slot moves the name on to the next one, wrapping from the last slot to slot 0.
        // The search ends because 40 names are fewer than the 64 a table can hold, so a free slot
        // remains.
        while (!expected[slot].empty())
            slot = (slot + 1) % CBehaviourTable::kSlotCount;
        expected[slot] = name;
    }
    // Free slots are compared too, as empty strings, so a name in the wrong place shows up both
    // where it is and where it should have been.
    for (int32_t slot = 0; slot < CBehaviourTable::kSlotCount; ++slot)
        EXPECT_EQ(table.slots[slot].key == CBehaviourTable::kEmptyKey ? std::string()
                                                                       : paPermanentNames::textOf(table.slots[slot].key),
                  expected[slot]);
}

TEST_F(BehaviourLua, UmpireAlsoListedAmongPlayersGetsThePlayerTable)
{
    // Player 0 is in both lists and is marked as a gamer's, so the player rule has to win over the
    // umpire rule: handle 2, not 3. Id 2 is left out of the player list by only(0) and keeps the
    // umpire handle. A handle means something only within its own pool, so a table allocated from
    // another pool is refused with an error naming the field.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local umpires = CIdList(ids)
        umpires:insert(0)
        umpires:insert(2)
        local context = contexts:get(0)
        context.isControlledByGamer = true
        contexts:set(0, context)
        only(0)
        tableSelect:update(players, umpires)
        assert(handles:get(0).handle == 2, "a gamer's player gets the human table")
        assert(handles:get(2).handle == 3, "an umpire alone gets the umpire table")
        local elsewhere = CBehaviourTablePool(1)
        tableSelect.aiTable = elsewhere:alloc()
        expectError(function() tableSelect:update(players, umpires) end, "aiTable")
    )lua"),
              "");
}

// The first predicate that matches wins, so the order in which predicates are added is their
// priority.
TEST_F(BehaviourLua, SelectionTriesPredicatesInOrderWithTheActionFilter)
{
    // In step one no action is set, so Hold is passed over; the blank mask fails Chase, and Wait,
    // which asks for condition 3 to be false, matches. Setting bit 2 makes condition 3 true, so
    // step two picks Chase. In step three Chase would still match, but the Throwing action now
    // lets Hold through and Hold comes first. The log also fixes the order of a change: the old
    // controller's exit comes before the new one's enter.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        define("Chase"); define("Wait"); define("Hold")
        InitIdPoolType(CActionName)
        local at = CGameEntityManager.allocFromGameState(CIdPool[CActionName], 8, state, "actionNamePool")
        local members = {}
        CGameEntityManager.decorate(members, state, CIdPool[CActionName], nil, "actions", at)
        local chart = flowcharts:alloc()
        local hold = chart:addPredicate("Hold")
        chart:setPredicateAction(hold, "Throwing")
        local chase = chart:addPredicate("Chase")
        chart:setCondition(chase, 3, true)
        local wait = chart:addPredicate("Wait")
        chart:setCondition(wait, 3, false)
        aiTable:insertFlowchart("Field", chart)
        only(0)
        step()
        assert(wantedOf(0) == "Wait", tostring(wantedOf(0)))
        setMaskBit(masks, 0, 2, true)
        step()
        assert(wantedOf(0) == "Chase")
        local name = CActionName(); name.name = "Throwing"
        members.actions(state):insert(0, name, ids)
        step()
        assert(wantedOf(0) == "Hold")
        assert(logged() == "Wait:enter Wait:update Wait:exit Chase:enter Chase:update Chase:exit Hold:enter Hold:update")
    )lua"),
              "");
}

// Matching nothing and matching the predicate named "nil" are different results: the first clears
// the wanted name, the second leaves it alone.
TEST_F(BehaviourLua, NoMatchExitsAndStoresNilAndANilResultKeepsTheName)
{
    // Bit 0 satisfies condition 1, so Chase runs. With a blank mask neither predicate matches, and
    // the step exits and destroys Chase and leaves no controller. Bit 1 then satisfies condition
    // 2, the "nil" predicate. The last part runs the chooser by itself, because a full step would
    // let the update process write the name as well and hide what the selection did.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        define("Chase")
        local chart = flowcharts:alloc()
        chart:setCondition(chart:addPredicate("Chase"), 1, true)
        chart:setCondition(chart:addPredicate("nil"), 2, true)
        aiTable:insertFlowchart("Field", chart)
        only(1)
        setMaskBit(masks, 1, 0, true)
        step()
        assert(wantedOf(1) == "Chase" and controllers:get(1).controller.tag == "Chase")
        masks:set(1, CFlowchartMask())
        step()
        assert(wantedOf(1) == "nil" and controllers:get(1).controller == nil, tostring(wantedOf(1)))
        assert(logged() == "Chase:enter Chase:update Chase:exit" and destroyed.Chase == 1)
        -- "nil" keeps whatever was wanted, here the name the update stored.
        setMaskBit(masks, 1, 1, true)
        local name = controllerNames:get(1); name.name = "Chase"; controllerNames:set(1, name)
        chooser:update(players, ids, state)
        assert(wantedOf(1) == "Chase")
    )lua"),
              "");
}

TEST_F(BehaviourLua, UpdateWithoutResultsRunsOnceClearsTheBitsAndKeepsItsName)
{
    // The three sets start with player 0 in them, and onEnter also sets the three flags on the
    // controller. They still end up empty, because the sets follow the controller that update
    // returns, and Quiet returns none. The second step logs just an update: the unchanged name
    // keeps the same controller, with no new exit or enter. Replacing onEnter after define works
    // because instances look their methods up in the class table when called.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local Quiet = define("Quiet")
        function Quiet:onEnter() setFlags(self, true, true, true); log[#log + 1] = "Quiet:enter" end
        aiTable:insertController("Field", "Quiet")
        only(0)
        stay:insert(0); prefer:insert(0); obey:insert(0)
        step()
        assert(logged() == "Quiet:enter Quiet:update")
        assert(not stay:contains(0) and not prefer:contains(0) and not obey:contains(0))
        assert(wantedOf(0) == "Quiet")
        step()
        assert(logged() == "Quiet:update")
    )lua"),
              "");
}

// A true second result asks for another pass within the same step, so controllers that keep
// handing over could loop without end; the limit of five passes stops them.
TEST_F(BehaviourLua, AChainOfHandOversStopsAfterFivePasses)
{
    // Passes one to five run C1 to C5, and C5's update returns a C6 that no pass is left to enter.
    // C6 still supplies the wanted name and the preferCurrent bit for the next selection, while C5
    // stays as the current controller. The destroy count is 1 for C2 to C4, not 2, which shows
    // that the object handed over is itself entered and no second one is made from the registry.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local classes = {}
        for i = 1, 6 do
            classes[i] = define("C" .. i, function(self)
                if i < 6 then
                    local nextOne = classes[i + 1]()
                    setFlags(nextOne, false, true, false)
                    return nextOne, true
                end
            end)
        end
        aiTable:insertController("Field", "C1")
        only(0)
        step()
        assert(logged() == "C1:enter C1:update C1:exit C2:enter C2:update C2:exit C3:enter C3:update "
            .. "C3:exit C4:enter C4:update C4:exit C5:enter C5:update", "passes")
        -- The sixth was named by the fifth update: destroyed without being entered.
        assert(destroyed.C6 == 1 and wantedOf(0) == "C6")
        assert(prefer:contains(0), "the sets describe the controller the last update named")
        assert(controllers:get(0).controller.tag == "C5")
        for i = 1, 4 do assert(destroyed["C" .. i] == 1, i .. ":" .. tostring(destroyed["C" .. i])) end
    )lua"),
              "");
}

// Each flag of a script controller, however the script sets it, reaches the
// sets and through them the next selection exactly as a native controller's.
TEST_F(BehaviourLua, ScriptControllerFlagsSteerSelectionAsNativeOnes)
{
    // These names are "Native_" followed by the flag's field name, which is how the script's
    // native form builds them; a different spelling would leave that form without a controller.
    CController::registerNativeController("Native_stayInCurrent", &makeFlaggedNativeController<0>);
    CController::registerNativeController("Native_preferCurrent", &makeFlaggedNativeController<1>);
    CController::registerNativeController("Native_obeySwitchingGracePeriod", &makeFlaggedNativeController<2>);
    // The declared form needs these three functions as globals to build a class derived from
    // CLuaController, where a flag is a property backed by the native object and not a field of
    // the Lua table.
    lua_pushcfunction(L, luaNativeCreateClassMetatable);
    lua_setglobal(L, "createClassMetatable");
    lua_pushcfunction(L, luaNativePushMetaIndexLua);
    lua_setglobal(L, "pushMetaIndexLua");
    lua_pushcfunction(L, luaNativePushMetaNewIndexLua);
    lua_setglobal(L, "pushMetaNewIndexLua");
    // Five forms, three flags set and three tested give 45 rounds. The native form goes first, so
    // its nine outcomes are what the others must equal. Held is chosen when the tested flag is the
    // one set: with stayInCurrent, bit 6 satisfies condition 7. Held is never registered, which is
    // fine because just the selection runs then. The Gone step empties the sets and masks for the
    // next round, and it replaces the table's entry before the flowchart is freed. Freeing is
    // needed because the pool holds four. In Toggle, both nil and false must clear a bit.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local flags = {"stayInCurrent", "preferCurrent", "obeySwitchingGracePeriod"}
        local bits = {stayInCurrent = 6, preferCurrent = 7, obeySwitchingGracePeriod = 9}
        local sets = {stayInCurrent = stay, preferCurrent = prefer, obeySwitchingGracePeriod = obey}
        local function keep(self) return self end
        -- Each form answers the name of a controller with the flag set.
        local forms = {
            native = function(flag) return "Native_" .. flag end,
            field = function(flag)
                local name = "Field_" .. flag
                local class = define(name, keep)
                function class:onEnter() self[flag] = true end
                return name
            end,
            classDefault = function(flag)
                local name = "Default_" .. flag
                define(name, keep)[flag] = true
                return name
            end,
            setInUpdate = function(flag)
                local name = "Late_" .. flag
                define(name, function(self) self[flag] = true; return self end)
                return name
            end,
            -- A class declared on CLuaController: the flag is a property.
            declared = function(flag)
                local name = "Declared_" .. flag
                local class = createClassMetatable(name, CLuaController)
                local meta = {__index = pushMetaIndexLua(class, class.__propget),
                              __newindex = pushMetaNewIndexLua(class.__propset)}
                class.update = keep
                CController.registerController(name, function()
                    local self = setmetatable({}, meta)
                    CLuaController.init(self, name)
                    self[flag] = true
                    assert(rawget(self, flag) == nil and self.__cinstance[flag])
                    return self
                end)
                return name
            end,
        }
        -- What the flags process adds to the masks from the sets.
        local function populate()
            for _, flag in ipairs(flags) do setMaskBit(masks, 0, bits[flag], sets[flag]:contains(0)) end
        end
        only(0)
        local outcomes = {}
        for _, form in ipairs({"native", "field", "classDefault", "setInUpdate", "declared"}) do
            for _, set in ipairs(flags) do
                local start = forms[form](set)
                for _, tested in ipairs(flags) do
                    local chart = flowcharts:alloc()
                    chart:setCondition(chart:addPredicate("Held"), bits[tested] + 1, true)
                    chart:addPredicate(start)
                    aiTable:insertFlowchart("Field", chart)
                    step()
                    local inSets = {}
                    for _, flag in ipairs(flags) do inSets[#inSets + 1] = tostring(sets[flag]:contains(0)) end
                    populate()
                    tableSelect:update(players, CIdList(ids))
                    chooser:update(players, ids, state)
                    local outcome = table.concat(inSets, ",") .. " " .. (wantedOf(0) == start and "start" or wantedOf(0))
                    local key = set .. "/" .. tested
                    outcomes[key] = outcomes[key] or outcome
                    assert(outcomes[key] == outcome, form .. " " .. key .. ": " .. outcome .. ", native " .. outcomes[key])
                    assert((wantedOf(0) == "Held") == (set == tested), form .. " " .. key .. ": " .. wantedOf(0))
                    -- A name no controller is registered under leaves the player with none.
                    aiTable:insertController("Field", "Gone")
                    step()
                    assert(controllers:get(0).controller == nil and wantedOf(0) == "nil")
                    populate()
                    flowcharts:free(chart)
                end
            end
        end
        assert(outcomes["preferCurrent/stayInCurrent"] == "false,true,false start", outcomes["preferCurrent/stayInCurrent"])

        -- The flags are read at every update: clearing one clears its bit.
        local toggles = 0
        define("Toggle", function(self)
            toggles = toggles + 1
            self.stayInCurrent = toggles % 2 == 1 or nil
            self.obeySwitchingGracePeriod = toggles % 2 == 1
            return self
        end)
        aiTable:insertController("Field", "Toggle")
        for i = 1, 4 do
            step()
            assert(stay:contains(0) == (i % 2 == 1) and obey:contains(0) == (i % 2 == 1), i)
            assert(not prefer:contains(0))
        end
    )lua"),
              "");
}

// Re-entering applies to each pass of the update, not once per step, and it counts as a controller
// change for onControllerChange.
TEST_F(BehaviourLua, ReenterExitsAndEntersBeforeEachUpdate)
{
    // Again asks for one more pass while passes is below 2, so a step makes two updates. The first
    // step enters once and reports one change. The second, with reenter set, exits and enters
    // before both updates and reports two more, which makes three. The entry "2Again" is player
    // 2's id joined to the controller's name.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local passes = 0
        define("Again", function(self) passes = passes + 1; return self, passes < 2 end)
        aiTable:insertController("Field", "Again")
        changes = {}
        up.onControllerChange = function(id, name, now) changes[#changes + 1] = id .. name end
        only(2)
        step()
        logged()
        passes = 0
        step(true)
        assert(logged() == "Again:exit Again:enter Again:update Again:exit Again:enter Again:update")
        assert(#changes == 3 and changes[3] == "2Again")
    )lua"),
              "");
}

TEST_F(BehaviourLua, FailingCallbacksLeaveEveryPlayerConsistent)
{
    // Players 0 and 2 take Broken from the AI table, and player 1, marked as a gamer's, takes
    // Entering from the human table. Two steps are run to show that an error neither drops the
    // controller nor makes the next step create a new one. After a failed onEnter the controller
    // counts as entered, and its update runs as usual.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        define("Broken", function() error("update fails") end)
        local Entering = define("Entering")
        function Entering:onEnter() error("enter fails") end
        aiTable:insertController("Field", "Broken")
        humanTable:insertController("Field", "Entering")
        local context = contexts:get(1)
        context.isControlledByGamer = true
        contexts:set(1, context)
        step()
        step()
        -- A failed update is (none, false): the controller stays and keeps its name.
        assert(controllers:get(0).controller.tag == "Broken" and wantedOf(0) == "Broken")
        assert(controllers:get(1).controller.tag == "Entering" and wantedOf(1) == "Entering")
        assert(destroyed.Broken == nil and destroyed.Entering == nil)
    )lua"),
              "");
    // A sixth error would mean that the failed onEnter had been tried again in the second step.
    EXPECT_EQ(g_callbackErrors, 5); // two AI players' updates fail for two steps; one onEnter
}

// Disposing from inside an update would destroy controllers that the process is still walking
// over, so the call raises an error there.
TEST_F(BehaviourLua, DisposeDestroysEachControllerOnceAndIsRefusedDuringUpdate)
{
    // The second dispose finds an empty pool and must not destroy anything again. Since dispose
    // removes the handles themselves, they are inserted anew before the next step. The refused
    // dispose makes Disposer's update fail, so the controller stays. After the script disposes of
    // player 0's controller its handle reads nil, and the next step creates a new Disposer without
    // calling onDestroy for the old one.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        define("Plain")
        define("Disposer", function(self) up:dispose() end)
        aiTable:insertController("Field", "Plain")
        step()
        assert(controllers:count() == 3)
        up:dispose()
        up:dispose()
        assert(destroyed.Plain == 3 and controllers:count() == 0)
        for _, id in players:iter() do controllers:insert(id, CControllerHandle(), ids) end
        aiTable:insertController("Field", "Disposer")
        step()
        assert(controllers:get(0).controller.tag == "Disposer")
        -- A controller a script disposed itself is dropped, not destroyed again.
        CLuaController.dispose(controllers:get(0).controller)
        assert(controllers:get(0).controller == nil)
        step()
        assert(destroyed.Disposer == nil and controllers:get(0).controller.tag == "Disposer")
    )lua"),
              "");
    // Three players over two steps give the six, including the new controller that player 0 gets
    // in the second step.
    EXPECT_EQ(g_callbackErrors, 6); // every Disposer update's dispose is refused
}

// Native code that overfills a table stops the process, where the script call insertController
// raises a Lua error that can be caught.
TEST(BehaviourTableDeathTest, ANativeSixtyFifthNameStops)
{
    CBehaviourTable table;
    table.init();
    // This fills the table with native0 to native63, so native64 below is a new name and not a
    // replacement, which a full table would accept.
    for (int i = 0; i < CBehaviourTable::kMaxEntries; ++i)
        table.insertOrStop(paPermanentNames::idOf(("native" + std::to_string(i)).c_str()),
                           {1, 0, CBehaviourTable::kControllerEntry});
    EXPECT_DEATH(table.insertOrStop(paPermanentNames::idOf("native64"), {1, 0, CBehaviourTable::kControllerEntry}),
                 "a table holds 64 names");
}

// An update cut short by a Lua error leaves the process able to update again.
TEST_F(BehaviourLua, AnUpdateThatRaisesLeavesTheProcessUsable)
{
    // The failing step has already run Plain's update when the missing set is noticed, which is
    // why the log shows three updates for three steps. There is a single enter, so the controller
    // survived the error. The process must also not be left believing it is mid-update, or the
    // dispose in TearDown would be refused.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        define("Plain")
        aiTable:insertController("Field", "Plain")
        only(0)
        step()
        up.stayInCurrentSet = nil
        expectError(function() step() end, "stayInCurrentSet is not set")
        up.stayInCurrentSet = stay
        step()
        assert(logged() == "Plain:enter Plain:update Plain:update Plain:update")
    )lua"),
              "");
}

// A copy of a gamer context outlives the gamers it named: the gamer is not handed out.
TEST_F(BehaviourLua, AGamerContextForgetsGamersThatWent)
{
    // The gamers are local to the inner block, so after it nothing in the script refers to them
    // and the two collections can finalize and free them. The assert inside the block shows that
    // the gamer was really stored, so the final nil comes from the gamers' end. The context does
    // not keep them alive.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local context = CGamerContext()
        do
            local gamers = CGamers()
            context.gamer = gamers:getLocalGamer(1)
            assert(context.gamer == gamers:getLocalGamer(1))
        end
        collectgarbage()
        collectgarbage()
        assert(context.gamer == nil)
    )lua"),
              "");
}

struct GraceCase {
    const char* name;
    // Seconds before now at which the gamer took control of the object.
    double sinceSwitch;
    // Seconds before now of the last wipe; 10.0 puts it well outside the one second period.
    double sinceWipe;
    // Whether the gamer itself is expected back, meaning that it controls the object already.
    bool controlled;
    // Whether the switch is expected to be reported as still waiting.
    bool grace;
};

// A switch has to wait out the period before it counts, but a wipe within the same period lets it
// through at once.
TEST(GamerContextGrace, SwitchesWithinTheGracePeriodWaitUnlessTheWipeIsRecent)
{
    // The period is one second. The third case has the same switch age as the first and differs
    // just in the wipe, so the wipe alone changes the result. The last case fixes the boundary: at
    // exactly one second the wait is over.
    const GraceCase cases[] = {
        {"switched 0.5 s ago", 0.5, 10.0, false, true},
        {"switched 1.5 s ago", 1.5, 10.0, true, false},
        {"wiped 0.5 s ago", 0.5, 0.5, true, false},
        {"switched exactly 1 s ago", 1.0, 10.0, true, false},
    };
    for (const GraceCase& c : cases) {
        // A new gamer per case keeps the switch time of one case from reaching the next.
        CGamer gamer;
        const Time now = Time::fromSeconds(100.0);
        // Times are counted back from 100 s: a switch 0.5 s ago happened at 99.5 s, and a wipe 10
        // s ago at 90 s.
        gamer.controlObject(4, Time::fromSeconds(100.0 - c.sinceSwitch), false);
        bool grace = false;
        CGamer* result = CGamerContextProcess::gamerAfterGrace(&gamer, now, Time::fromSeconds(100.0 - c.sinceWipe),
                                                               1.0f, &grace);
        EXPECT_EQ(result == &gamer, c.controlled) << c.name;
        EXPECT_EQ(grace, c.grace) << c.name;
    }
    // Starting from true shows that the function writes the flag even when there is no gamer;
    // starting from false would pass if it were left untouched.
    bool grace = true;
    EXPECT_EQ(CGamerContextProcess::gamerAfterGrace(nullptr, Time{}, Time{}, 1.0f, &grace), nullptr);
    EXPECT_FALSE(grace);
}

} // namespace
