// Engine states, the state machine, Lua states loaded by name and the
// engine's script helpers.
#include "tests/game/app/app_lua_support.h"

#include "engine/core/files/paWin32FileSystem.h"
#include "engine/luabind/host/paLuaNatives.h"
#include "game/app/states/CState.h"
#include "tests/game/app/states/game_engine_test_peer.h"

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// ---- Native states -----------------------------------------------------------------------

std::vector<std::string> g_log;

// Writes a line to g_log for each call it gets, so a test can compare the whole order of enter,
// update, exit and destruction as one list of strings.
class TestState : public CState {
public:
    explicit TestState(const char* name) : m_name(name) {}
    // The destructor logs too, which is how the tests see the exact point at which the last use of
    // a state is dropped.
    ~TestState() override { g_log.push_back(m_name + ".destroyed"); }
    void enter(CStateMachine*, CGameEngine*, Time time, const paLuaRef&, const paLuaRef&) override
    {
        g_log.push_back(m_name + ".enter@" + std::to_string(time.microseconds));
    }
    void exit(CGameEngine*, bool changing) override
    {
        g_log.push_back(m_name + ".exit(" + (changing ? "changing" : "last") + ")");
    }
    void update(CStateMachine* machine, CGameEngine* engine, Time, float) override
    {
        g_log.push_back(m_name + ".update");
        // The follower is moved to a local and the field cleared before the change, because
        // changeState may delete this object while its update is still on the stack. From that
        // call on only locals and globals may be used.
        if (next) {
            TestState* to = next;
            next = nullptr;
            machine->changeState(engine, to, true, Time{}, paLuaRef(), paLuaRef());
            g_log.push_back("after change"); // no member of this state is touched here
        }
    }
    // A plain pointer that takes no use of the state. Whoever consumes it sets it to null first,
    // so one assignment leads to at most one change.
    TestState* next = nullptr;

private:
    std::string m_name;
};

// Drives a stand-alone machine, separate from the one inside CGameEngine. The engine is here
// mainly to be passed through to the states, and TestState ignores it.
class StateMachine : public ::testing::Test {
protected:
    // The log is a global shared by all tests, and a state destroyed along with an earlier test's
    // objects may still have written to it, so each test starts by emptying it.
    void SetUp() override { g_log.clear(); }
    // States are deleted through their release interface, so they come from
    // the engine's allocator.
    TestState* make(const char* name) { return new TestState(name); }
    // Changes with nil tables. The flag hasNew reaches the old state's exit as its changing
    // argument, and the number at is the enter time in microseconds, so change(a, true, 5) logs
    // "A.enter@5".
    void change(CState* state, bool hasNew = true, int64_t at = 0)
    {
        machine.changeState(&engine, state, hasNew, Time{at}, paLuaRef(), paLuaRef());
    }

    CGameEngine engine;
    // Declared after the engine and therefore destroyed before it.
    CStateMachine machine;
};

TEST_F(StateMachine, ChangingExitsTheOldDestroysItUnheldAndEntersTheNew)
{
    TestState* a = make("A");
    change(a, true, 5);
    // The single use is the machine's own; the test holds none, so the pointer a must not be
    // followed once the machine has moved on to B.
    EXPECT_EQ(a->useCount(), 1);
    change(make("B"), true, 7);
    // A has no Lua value and nothing else holds it: gone before B enters.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A.enter@5", "A.exit(changing)", "A.destroyed", "B.enter@7"}));
    machine.clearState(&engine);
    EXPECT_EQ(g_log.back(), "B.destroyed");
    EXPECT_EQ(machine.current, nullptr);
}

// The machine's use is the only one here, yet no "A.destroyed" may appear between the exit and the
// second enter. The count must also end at 1, neither lost nor doubled by the state being old and
// new at once.
TEST_F(StateMachine, ChangingToTheCurrentStateReentersIt)
{
    TestState* a = make("A");
    change(a);
    change(a);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A.enter@0", "A.exit(changing)", "A.enter@0"}));
    EXPECT_EQ(a->useCount(), 1);
    EXPECT_EQ(machine.current, a);
    machine.clearState(&engine);
}

TEST_F(StateMachine, AHeldStateSurvivesBeingLeft)
{
    TestState* a = make("A");
    // This use belongs to the test. It is the one left after the machine lets go of A, and
    // dropping it is what finally destroys the state.
    a->hold();
    change(a);
    change(make("B"));
    EXPECT_EQ(g_log, (std::vector<std::string>{"A.enter@0", "A.exit(changing)", "B.enter@0"}));
    EXPECT_EQ(a->useCount(), 1);
    a->drop();
    EXPECT_EQ(g_log.back(), "A.destroyed");
    machine.clearState(&engine);
}

TEST_F(StateMachine, ANilChangeLeavesNoStateAndSaysWhetherOneFollows)
{
    struct Case {
        bool viaEngine;
        const char* exit;
    };
    // The machine's change without a state: no successor, changing false.
    // The engine's change with null: changing true, no state either.
    for (const Case c : {Case{false, "A.exit(last)"}, Case{true, "A.exit(changing)"}}) {
        g_log.clear();
        // A fresh engine for each case, so the second case cannot inherit anything from the first.
        CGameEngine local;
        local.changeState(make("A"), Time{}, paLuaRef(), paLuaRef());
        if (c.viaEngine)
            local.changeState(nullptr, Time{}, paLuaRef(), paLuaRef());
        else
            CGameEngineTestPeer(local).getStateMachine()->changeState(&local, nullptr, false, Time{}, paLuaRef(),
                                                                      paLuaRef());
        // The two ways differ only in the middle entry; both end with A destroyed and no current
        // state.
        EXPECT_EQ(g_log, (std::vector<std::string>{"A.enter@0", c.exit, "A.destroyed"}));
        EXPECT_TRUE(local.hasNoCurrentState());
    }
}

// A is deleted inside its own update: the log has "A.destroyed" and "B.enter@0" before "after
// change", which is written once changeState has returned into the function of the deleted object.
TEST_F(StateMachine, AStateThatChangesInItsUpdateIsGoneWhenTheCallReturns)
{
    TestState* a = make("A");
    a->next = make("B");
    change(a);
    machine.update(&engine, Time{}, 0.1f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A.enter@0", "A.update", "A.exit(changing)", "A.destroyed", "B.enter@0",
                                               "after change"}));
    // The update that made the change must not leave an extra use on B, or clearing the machine
    // would not destroy it.
    EXPECT_EQ(machine.current->useCount(), 1);
    machine.clearState(&engine);
}

// A change made from inside the exit that another change (or a clear) runs
// stands: the outer call does not drop the exited state a second time nor
// replace the state entered meanwhile.
TEST_F(StateMachine, AChangeMadeFromAnExitStands)
{
    // A state that starts another change while it is being exited. As exit is not given the
    // machine, the test has to supply it through a field.
    class ExitChanger : public TestState {
    public:
        using TestState::TestState;
        void exit(CGameEngine* engine, bool changing) override
        {
            // Logged before the nested change, so the outer exit comes first in the list.
            TestState::exit(engine, changing);
            if (TestState* to = next) {
                // Must be cleared before the nested call, because that change exits this same
                // state again. The second exit then finds null and only logs; otherwise the two
                // would call each other without end.
                next = nullptr;
                machine->changeState(engine, to, true, Time{}, paLuaRef(), paLuaRef());
            }
        }
        // Has to be set before an exit that finds next set, since it is used there without a
        // check.
        CStateMachine* machine = nullptr;
    };
    for (const bool clearing : {false, true}) {
        g_log.clear();
        ExitChanger* a = new ExitChanger("A");
        a->machine = &machine;
        a->next = make("B");
        change(a);
        TestState* c = make("C");
        c->hold(); // the change that loses never holds it
        if (clearing)
            machine.clearState(&engine);
        else
            change(c);
        // Two exits are expected. The first carries the outer call's flag, "last" for a clear and
        // "changing" for the change to C. The second comes from the nested change to B and
        // therefore says "changing" in both rounds.
        const std::vector<std::string> expected = {"A.enter@0", clearing ? "A.exit(last)" : "A.exit(changing)",
                                                   "A.exit(changing)", "A.destroyed", "B.enter@0"};
        EXPECT_EQ(std::vector<std::string>(g_log.begin(), g_log.begin() + 5), expected) << clearing;
        ASSERT_NE(machine.current, nullptr);
        // A count of 1 shows that the outer call, resuming after B was entered, neither dropped B
        // nor took a second use of it.
        EXPECT_EQ(machine.current->useCount(), 1) << clearing;
        machine.clearState(&engine);
        EXPECT_EQ(g_log.back(), "B.destroyed") << clearing;
        // Dropped only after the check of the last log entry, as the destructor of C would add a
        // line of its own behind "B.destroyed".
        c->drop();
    }
}

TEST_F(StateMachine, DestroyingTheEngineDropsTheStateWithoutExit)
{
    {
        CGameEngine local;
        local.changeState(make("A"), Time{}, paLuaRef(), paLuaRef());
        // The update proves that A really was the running state when the engine goes out of scope
        // at the closing brace.
        local.update(Time{}, 0.0f);
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"A.enter@0", "A.update", "A.destroyed"}));
}

// Three calls with two distinct names leave two entries: the second "file" overwrites the pointer
// in place. An unknown name gives null.
TEST(GameEngine, ServicesAreInsertedOrReplacedByName)
{
    CGameEngine engine;
    int a = 1, b = 2;
    engine.setService("file", &a);
    engine.setService("lua", &b);
    engine.setService("file", &b);
    EXPECT_EQ(engine.findService("file"), &b);
    EXPECT_EQ(engine.findService("lua"), &b);
    EXPECT_EQ(engine.findService("none"), nullptr);
    EXPECT_EQ(CGameEngineTestPeer(engine).getServiceCount(), 2);
    engine.clearServices();
    EXPECT_EQ(engine.findService("file"), nullptr);
}

TEST(GameEngine, TypedServicesAreFoundByTypeAndByName)
{
    CGameEngine engine;
    paWin32FileSystem* files = paWin32FileSystem::create();
    engine.setService<paFileSystem>(files);
    EXPECT_EQ(engine.findService<paFileSystem>(), static_cast<paFileSystem*>(files));
    // Lookup by name yields a void pointer, so the address stored is that of the paFileSystem
    // part. The cast goes through that type first, because a base part need not lie at the address
    // of the whole object.
    EXPECT_EQ(engine.findService("file"), static_cast<void*>(static_cast<paFileSystem*>(files)));
    EXPECT_EQ(engine.findService<paLuaHost>(), nullptr);
    // Set by name only, the slot holds no type: not found as a host.
    int other = 0;
    engine.setService("lua", &other);
    EXPECT_EQ(engine.findService<paLuaHost>(), nullptr);
    EXPECT_EQ(engine.findService("lua"), &other);
    // Replacing a typed entry by name also takes its type away. The typed lookup then gives null
    // instead of passing off an int as a file system.
    engine.setService("file", &other);
    EXPECT_EQ(engine.findService<paFileSystem>(), nullptr);
    // The test deletes the file system itself; by now the engine's "file" entry points to
    // something else.
    delete files;
}

TEST(GameEngineDeathTest, ASixtyFifthServiceIsFatal)
{
    CGameEngine engine;
    // Only its address is used, so it needs no value.
    int service;
    for (int i = 0; i < CGameEngine::kMaxServices; ++i)
        engine.setService(("service" + std::to_string(i)).c_str(), &service);
    // The null pointer is stored as a value and does not free the entry, so the count stays at 64
    // and the next new name still finds the map full.
    engine.setService("service0", nullptr); // replacing is no insertion
    EXPECT_EQ(CGameEngineTestPeer(engine).getServiceCount(), 64);
    // The statement runs in a child process, which has to end with code 1 and print the given
    // words to its error output. The test process itself carries on.
    EXPECT_EXIT(engine.setService("one more", &service), testing::ExitedWithCode(1), "full fixed map");
}

// A name ending in "_state" is taken as it is. Otherwise a dot, everything after the first dot and
// "_state" are appended: "game.menu.main" gains ".menu.main_state", not just ".main_state".
TEST(GameEngine, StateModuleNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"app.frontend", "app.frontend.frontend_state"},
        {"app.match_state", "app.match_state"},
        {"game.menu.main", "game.menu.main.menu.main_state"},
    };
    for (const auto& [name, module] : cases) {
        char out[260];
        // Stops on failure, so the buffer is not read when no name was written to it.
        ASSERT_TRUE(luaStateModuleName(name, out, sizeof out));
        EXPECT_STREQ(out, module);
    }
    // The result needs 27 characters and a terminator, far more than 8 bytes, and the function
    // must report that by returning false.
    char tiny[8];
    EXPECT_FALSE(luaStateModuleName("app.frontend", tiny, sizeof tiny));
}

// ---- Lua states ------------------------------------------------------------------------------

class LuaStates : public AppLuaFixture {
protected:
    void SetUp() override
    {
        start({"app"}, TV_APP_TEST_SCRIPTS);
        resetEvents();
    }

    // Evaluates a Lua table constructor and returns a reference to the result, leaving the stack
    // as it was.
    paLuaRef table(const char* code)
    {
        const std::string chunk = std::string("return ") + code;
        EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=table"), 0);
        lua_call(L, 0, 1);
        // Taken while the table is still on the stack; the next line pops it, since lua_settop
        // with -2 removes exactly one value.
        paLuaRef ref(L, -1);
        lua_settop(L, -2);
        return ref;
    }
};

// Adds nothing to LuaStates but a suite name of its own, so this basic run can be selected by
// itself.
class FirstStateSmoke : public LuaStates {};

TEST_F(FirstStateSmoke, LoadEnterUpdateExit)
{
    CLuaState* state = engine->loadLuaState("app.frontend");
    ASSERT_NE(state, nullptr);
    paLuaRef options = table("{ platform = 'win32', lua = 'app.frontend' }");
    paLuaRef extra = table("{}");
    engine->changeState(state, Time{0}, options, extra);
    // Frame n is given the time n * 33333, so the second one logs 66666, and a step of 1/30 shows
    // as 0.033.
    for (int frame = 1; frame <= 3; ++frame)
        engine->update(Time{frame * 33333}, 1.0f / 30);
    engine->clearState();
    options.release();
    extra.release();
    EXPECT_EQ(events(), (std::vector<std::string>{"enter:win32:table:0", "update:33333:0.033", "update:66666:0.033",
                                                  "update:99999:0.033", "exit:false"}));
    EXPECT_TRUE(engine->hasNoCurrentState());
    EXPECT_TRUE(listener.reports.empty());
}

TEST_F(LuaStates, TheStateLivesWhileHeldAndIsCollectedAfter)
{
    CLuaState* state = engine->loadLuaState("app.frontend");
    ASSERT_NE(state, nullptr);
    engine->changeState(state, Time{}, paLuaRef(), paLuaRef());
    // A full collection while the machine is the only holder. The update further down then shows
    // that the Lua object still works.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(state->useCount(), 1) << "held by the machine, the Lua object survives collection";
    engine->update(Time{}, 0.0f);
    EXPECT_EQ(events().back(), "update:0:0.000");
    // Read just before the clear, so the difference of one can only come from this state. The
    // pointer must not be used after the clear, as the collection frees the object.
    const int slots = luaSharedSlotsInUse();
    engine->clearState();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(luaSharedSlotsInUse(), slots - 1) << "dropped, the state's value was collected";
}

TEST_F(LuaStates, ModulesThatBreakTheRulesGoToTheErrorMode)
{
    // The field report is the exact text of the first report, and reports is how many the failed
    // load produces in all. Only the first is compared, even for the missing module with its ten.
    struct Case {
        const char* name;
        const char* report;
        size_t reports;
    };
    const Case cases[] = {
        {"app.noboot", "Lua state module app.noboot.noboot_state has no _BOOT constructor name", 1},
        {"app.badboot", "Lua state module app.badboot.badboot_state: its constructor nowhere is not a function", 1},
        {"app.notastate", "Lua state module app.notastate.notastate_state: its constructor make did not return a CLuaState", 1},
        {"app.missing", "Could not open package app.missing.missing_state", 10},
    };
    for (const Case& c : cases) {
        listener.reports.clear();
        EXPECT_EQ(engine->loadLuaState(c.name), nullptr) << c.name;
        // Must stop the test on a mismatch, because the next line reads the first report.
        ASSERT_EQ(listener.reports.size(), c.reports) << c.name;
        EXPECT_EQ(listener.reports[0], c.report);
        // A failed load may leave nothing on the Lua stack, whichever step it failed at.
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST_F(LuaStates, ErrorsInAStateFollowTheErrorModeAndMissingFunctionsAreSkipped)
{
    CLuaState* state = engine->loadLuaState("app.broken");
    ASSERT_NE(state, nullptr);
    engine->changeState(state, Time{}, paLuaRef(), paLuaRef());
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_NE(listener.reports[0].find("broken_state.lua(11): "), std::string::npos) << listener.reports[0];
    EXPECT_EQ(listener.fatalErrors, 1);
    engine->update(Time{}, 0.0f); // no update function: nothing happens
    engine->clearState();
    // Still the one report from enter; neither the update nor the clear added another.
    EXPECT_EQ(listener.reports.size(), 1u);
}

TEST_F(LuaStates, AStateChangesFromItsUpdateThroughTheMachineItIsGiven)
{
    CLuaState* state = engine->loadLuaState("app.changer");
    ASSERT_NE(state, nullptr);
    engine->changeState(state, Time{}, paLuaRef(), paLuaRef());
    // The change happens inside this call. The old state's Lua function keeps running afterwards,
    // which is why "changer:after change" follows the enter of the next state.
    engine->update(Time{}, 0.0f);
    EXPECT_EQ(events(), (std::vector<std::string>{"changer:update", "changer:exit:true", "next:enter:done:nil",
                                                  "changer:after change"}));
    EXPECT_FALSE(engine->hasNoCurrentState());
    // The old state may already be gone here, so its pointer is only compared and not followed.
    EXPECT_NE(CGameEngineTestPeer(*engine).getStateMachine()->current, state);
    engine->clearState();
    EXPECT_EQ(events().back(), "next:exit:false");
}

TEST_F(LuaStates, TheMachineAndEngineFromLua)
{
    luaPushObjectPointer(L, &g_CGameEngineClassInfo, engine.get());
    lua_setglobal(L, "engine");
    // Every assert in the script counts as a test failure: run then returns false and the first
    // report is printed with it.
    ASSERT_TRUE(run(R"lua(
        local n = native
        local function newState(name)
            local s = setmetatable({}, { __index = {
                enter = function(self, sm, engine, time, a, b) events[#events + 1] = name .. ":enter:" .. tostring(a and a.x) end,
                exit = function(self, engine, changing) events[#events + 1] = name .. ":exit:" .. tostring(changing) end,
            } })
            n.CLuaState.init(s)
            return s
        end
        local sm = n.CStateMachine()
        assert(sm.currentState == nil)
        sm:changeState(engine, newState("a"), n.Time.FromMicroseconds(1), { x = 1 })
        assert(sm:getCurrentState() ~= nil)
        sm:changeState(engine, nil)
        assert(sm.currentState == nil)
        sm:changeState(engine, newState("b"))
        sm:clearState(engine)
        engine:changeState(newState("c"), nil, { x = 3 })
        engine:changeState(nil)
        assert(engine:getPlatform() == "win32")
    )lua")) << (listener.reports.empty() ? "" : listener.reports[0]);
    // The flag shows which route was taken. The machine's change to nil and its clear give exit
    // false, while the engine's change to nil gives exit true. State b is entered without a table,
    // hence "nil".
    EXPECT_EQ(events(), (std::vector<std::string>{"a:enter:1", "a:exit:false", "b:enter:nil", "b:exit:false",
                                                  "c:enter:3", "c:exit:true"}));
    EXPECT_TRUE(engine->hasNoCurrentState());
}

// A state that changes to itself from its own enter (or otherwise runs state
// functions inside one another without end) gets a Lua error at a fixed
// depth instead of using up the native stack; the calls before it keep the
// machine's order: each change exits the state, then enters it again.
TEST_F(LuaStates, StatesThatChangeFromInsideThemselvesStopAtAFixedDepth)
{
    luaPushObjectPointer(L, &g_CGameEngineClassInfo, engine.get());
    lua_setglobal(L, "engine");
    // The Lua text in functions is pasted into the script below after s is created. Only functions
    // that count themselves show up in enters and exits, so the update case expects 0 and 0 and is
    // judged by its report alone.
    struct Case {
        const char* name;
        const char* functions; // of the state s; the machine is sm
        int enters;
        int exits;
    };
    const Case cases[] = {
        {"changes to itself from enter", "function s:enter(m, e) enters = enters + 1; m:changeState(e, self) end",
         kMaxNestedStateCalls, 0},
        {"the engine changes to it from enter", "function s:enter(m, e) enters = enters + 1; e:changeState(self) end",
         kMaxNestedStateCalls, 0},
        {"updates the machine from its update", "function s:update(m, e, t, dt) m:update(e, t, dt) end", 0, 0},
        {"clears the machine from its exit", "function s:exit(e) exits = exits + 1; sm:clearState(e) end", 0,
         kMaxNestedStateCalls},
        {"calls its own bound enter",
         "function s:enter(m, e, t) enters = enters + 1; native.CLuaState.enter(self, m, e, t) end",
         kMaxNestedStateCalls, 0},
    };
    for (const Case& c : cases) {
        listener.reports.clear();
        // The script must run to its end although the nesting fails, because the error is reported
        // to the listener and does not stop the calling script. It also clears the engine, since
        // the second case makes s the engine's state too.
        ASSERT_TRUE(run(std::string(R"lua(
            enters, exits = 0, 0
            s = {}
            )lua") + c.functions + R"lua(
            native.CLuaState.init(s)
            sm = native.CStateMachine()
            sm:changeState(engine, s)
            sm:update(engine, native.Time.FromMicroseconds(0), 0)
            sm:clearState(engine)
            engine:clearState()
        )lua")) << c.name;
        EXPECT_EQ(global("enters"), c.enters) << c.name;
        EXPECT_EQ(global("exits"), c.exits) << c.name;
        // One report for the whole chain, not one for each of the 32 levels that unwind, and none
        // from the update and clears that follow.
        ASSERT_EQ(listener.reports.size(), 1u) << c.name;
        EXPECT_NE(listener.reports[0].find("state functions nested 32 deep"), std::string::npos)
            << c.name << ": " << listener.reports[0];
        EXPECT_TRUE(engine->hasNoCurrentState()) << c.name;
    }
}

TEST_F(LuaStates, FileHelpersGoThroughTheFileService)
{
    paWin32FileSystem* files = paWin32FileSystem::create();
    // The root ends in a slash and points into the test's own folder, so "out.txt" in the script
    // is the file read back below.
    files->setRoot((dir.path() + "/").c_str());
    engine->setService<paFileSystem>(files);
    luaPushObjectPointer(L, &g_CGameEngineClassInfo, engine.get());
    lua_setglobal(L, "engine");
    // The text holds a zero byte to show that length is carried separately: 8 + 1 + 8 = 17 bytes
    // are stored, and the callback is told 18, one more than the text. For a missing file the
    // callback is not called at all.
    EXPECT_TRUE(run(R"lua(
        assert(not engine:fileExists("out.txt"))
        engine:fileCreate("out.txt", "line one\0line two")
        assert(engine:fileExists("out.txt"))
        local got, size
        engine:fileGet("out.txt", function(text, n) got, size = text, n end)
        assert(got == "line one\0line two", got)
        assert(size == #"line one\0line two" + 1, size)
        local called = false
        engine:fileGet("missing.txt", function() called = true end)
        assert(not called)
    )lua")) << (listener.reports.empty() ? "" : listener.reports[0]);
    // The length is given because a string built from the literal alone would end at the zero
    // byte.
    EXPECT_EQ(tvtest::readText(dir / "out.txt"), std::string("line one\0line two", 17));
    // The engine outlives this function, so the entry is emptied before the file system it points
    // to is deleted.
    engine->setService<paFileSystem>(nullptr);
    delete files;
}

// A file a script creates is written whole or not at all: when it cannot
// be, the script gets a Lua error saying which file and why, the old file
// stays as it was and no temporary file is left beside it.
TEST_F(LuaStates, FileCreateWritesWholeOrRaisesWhy)
{
    paWin32FileSystem* files = paWin32FileSystem::create();
    files->setRoot((dir.path() + "/").c_str());
    engine->setService<paFileSystem>(files);
    luaPushObjectPointer(L, &g_CGameEngineClassInfo, engine.get());
    lua_setglobal(L, "engine");
    struct Case {
        const char* name;
        const char* file;
        const char* error; // the words after the file's name
        rlim_t sizeLimit;  // RLIM_INFINITY for none
    };
    // The third case allows 8 bytes for a text of 64, so the write can begin but not finish. That
    // is the case in which a half-written file could appear.
    const Case cases[] = {
        {"a missing folder", "missing/out.txt", "No such file or directory", RLIM_INFINITY},
        {"a folder in the way", "taken", "Is a directory", RLIM_INFINITY},
        {"the file size limit (a full disk)", "out.txt", "File too large", 8},
    };
    // The folder and the old file are prepared before any limit is set, as the limit applies to
    // the whole process.
    std::filesystem::create_directory(dir / "taken");
    tvtest::writeText(dir / "out.txt", "old");
    for (const Case& c : cases) {
        listener.reports.clear();
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        // Past the limit a write fails (EFBIG) instead of ending the process.
        void (*xfsz)(int) = signal(SIGXFSZ, SIG_IGN);
        // Copied from the current values so that the hard limit is kept. Only the soft limit is
        // lowered, which an ordinary process may raise again afterwards.
        rlimit limited = before;
        limited.rlim_cur = c.sizeLimit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0) << c.name;
        // The file name is pasted into a quoted Lua string, so the names in the table must not
        // contain quotes or backslashes.
        const bool ran = run(std::string("engine:fileCreate(\"") + c.file + "\", string.rep(\"x\", 64))");
        // Limit and signal handler are restored before any check, so that the test's own output is
        // not subject to them.
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, xfsz);
        EXPECT_FALSE(ran) << c.name;
        ASSERT_EQ(listener.reports.size(), 1u) << c.name;
        const std::string expected = std::string("cannot write \"") + c.file + "\": " + c.error;
        EXPECT_NE(listener.reports[0].find(expected), std::string::npos) << c.name << ": " << listener.reports[0];
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_NE(entry.path().extension(), ".tmp") << c.name << ": " << entry.path() << " was left";
    }
    EXPECT_EQ(tvtest::readText(dir / "out.txt"), "old") << "the old file is kept";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    // The failed write must not create the folder it was missing.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    // The same name that failed under the limit now succeeds, so an earlier failure leaves nothing
    // behind that blocks a later write.
    ASSERT_TRUE(run("engine:fileCreate(\"out.txt\", \"new\")")) << listener.reports[0];
    EXPECT_EQ(tvtest::readText(dir / "out.txt"), "new") << "replaced whole";
    engine->setService<paFileSystem>(nullptr);
    delete files;
}

} // namespace
