#include "engine/luabind/paLuaObjectHandle.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GameObjectTypes, BitsAreHandedOutInOrderUntilTheyRunOut)
{
    CGameObject::resetTypeCounterForTests();
    EXPECT_EQ(CGameObject::registerType().bits, 1u);
    EXPECT_EQ(CGameObject::registerType().bits, 2u);
    for (int i = 2; i < 63; ++i)
        CGameObject::registerType();
    EXPECT_EQ(CGameObject::registerType().bits, uint64_t(1) << 63);
    EXPECT_EQ(CGameObject::registerType().bits, 0u); // the 65th matches nothing
    CGameObject::resetTypeCounterForTests();
}

TEST(GameObjectPosition, ImpulsesMoveThePositionOnly)
{
    CPositionInfo info;
    info.set(vec2(3, 4), vec2(0, 1));
    info.addImpulse(vec2(1, 2));
    EXPECT_EQ(info.position.x, 4.0f);
    EXPECT_EQ(info.position.y, 6.0f);
    EXPECT_EQ(info.facing.y, 1.0f);
}

class GameObjectLua : public tvtest::SimLuaTest {
protected:
    void SetUp() override
    {
        tvtest::SimLuaTest::SetUp();
        CGameObject::resetTypeCounterForTests();
    }
};

TEST_F(GameObjectLua, ObjectsCarryIdsTypesAndRaiseTheirEvents)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local Ball = {}
        Ball.__index = Ball
        function Ball:raiseEvent(name, ...) events[#events + 1] = name .. ":" .. select("#", ...) end
        events = {}
        local a, b = CGameObject.registerType(), CGameObject.registerType()
        local ball = setmetatable({}, Ball)
        CGameObject.init(ball, 5)
        assert(ball.__cinstance.id == 5)
        local o = ball.__cinstance
        o:addTypeMask(a); o:addTypeMask(b)
        assert(o:isType(a) and o:isType(b))
        local none = setmetatable({}, Ball)
        CGameObject.init(none, nil)
        assert(none.__cinstance.id == nil)
        assert(not none.__cinstance:isType(a))

        local manager = CGameObjectManager()
        assert(manager:getGameObject(5) == nil)
        manager:addGameObject(5, ball)
        assert(manager:getGameObject(5) == ball)
        local other = setmetatable({}, Ball)
        CGameObject.init(other, 5)
        manager:addGameObject(5, other)                 -- replaces the first
        assert(manager:getGameObject(5) == other)
        expectError(function() manager:addGameObject(nil, other) end, "8-bit id")

        o:activate(); o:deactivate()
        other.__cinstance:dispose("engine")
        assert(table.concat(events, ",") == "onActivate:0,onDeactivate:0,onDispose:1", table.concat(events, ","))
        -- a disposed object is no longer found
        assert(manager:getGameObject(5) == nil)
        expectError(function() other.__cinstance:activate() end)
        manager:dispose()
    )"),
              "");
}

TEST_F(GameObjectLua, PositionRecordsReadAndWriteThroughScripts)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local p = CPositionInfo()
        p:set(vec2(3, 4), vec2(1, 0))
        p:addImpulse(vec2(1, 2))
        assert(p.position.x == 4 and p.position.y == 6 and p.facing.x == 1 and p.facing.y == 0)
        assert(p:getFetchSize() == 16)
        local v = CVelocityInfo()
        v.velocity = vec2(2, 3)
        -- The record's own 8 bytes: a job slot over a value reads nothing past it.
        assert(v.velocity.y == 3 and v:getFetchSize() == 8)
        local mask = CGameObject.registerType()
        local o = {raiseEvent = function() end}
        CGameObject.init(o, 1)
        assert(not o.__cinstance:isType(CGameObject.registerType()))
    )"),
              "");
}

TEST(GameObjectManager, ADestroyedObjectLeavesEveryManager)
{
    CGameObjectManager* first = new CGameObjectManager();
    CGameObjectManager* second = new CGameObjectManager();
    CGameObject* object = new CGameObject(3);
    CGameObject* kept = new CGameObject(4);
    first->addGameObject(3, object);
    second->addGameObject(7, object);
    second->addGameObject(4, kept);
    delete object;
    EXPECT_EQ(first->getGameObject(3), nullptr);
    EXPECT_EQ(second->getGameObject(7), nullptr);
    EXPECT_EQ(second->getGameObject(4), kept);
    delete first;
    delete kept;
    EXPECT_EQ(second->count(), 0);
    delete second;
}

TEST_F(GameObjectLua, AnOnDisposeThatEndsItsObjectEndsItOnce)
{
    // The object's onDispose ends the object itself; the dispose that
    // raised the event must not end it a second time.
    struct Case {
        const char* name;
        const char* end; // inside onDispose; `self` is the object's table
    };
    const Case cases[] = {
        {"a second dispose", "self.__cinstance:dispose('again')"},
        {"a second dispose, then a collection", "self.__cinstance:dispose('again') collectgarbage()"},
        {"its finaliser by hand, then a dispose",
         "local o = self.__cinstance getmetatable(o).__gc(o) pcall(o.dispose, o)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tvtest::runLua(L, std::string(R"(
            local Thing = {}
            Thing.__index = Thing
            local raised = 0
            function Thing:raiseEvent(name, ...)
                if name ~= "onDispose" then return end
                raised = raised + 1
                if raised > 1 then return end
                )") + c.end + R"(
            end
            local thing = setmetatable({}, Thing)
            CGameObject.init(thing, 7)
            local manager = CGameObjectManager()
            manager:addGameObject(7, thing)
            thing.__cinstance:dispose("engine")
            assert(raised >= 1)
            assert(manager:getGameObject(7) == nil)
            manager:dispose()
            thing = nil
            collectgarbage() collectgarbage()
        )"),
                  "")
            << c.name;
    }
}

// Objects a script makes and drops are the collector's: making more of them
// than there are handle slots, one at a time, never runs the slots out for
// the other classes.
class DroppedHandles : public tvtest::SimStateLuaTest {};

TEST_F(DroppedHandles, DroppedScriptObjectsGiveTheirSlotsBack)
{
    struct Case {
        const char* name;
        const char* make; // makes one object, the local `o`
        const char* use;  // a member call on the kept `o`
    };
    const Case cases[] = {
        {"CRequestList", "local o = CRequestList()", "o:clear()"},
        {"CGameObjectManager", "local o = CGameObjectManager()", "assert(o:getGameObject(1) == nil)"},
        {"CPackageManager", "local o = CSimulation.createPackageManager()", "assert(o.dispose)"},
        {"CGameEntityManager", "local o = state:clone()", "o:computeHash()"},
        {"CGameObject", "local o = {raiseEvent = function() end} CGameObject.init(o, 9)",
         "assert(o.__cinstance.id == 9)"},
        {"CGameObjectManager of a table", "local o = {} CGameObjectManager.init(o)",
         "assert(o.__cinstance:getGameObject(1) == nil)"},
    };
    const int before = luaSharedSlotsInUse();
    for (const Case& c : cases) {
        // More than every slot there is, each dropped at once; then a frame
        // wait (another class) still gets its slot.
        EXPECT_EQ(tvtest::runLua(L, "for i = 1, " + std::to_string(paLuaObjectHandle::kSlotCount + 500) + " do " +
                                        c.make + " end\n"
                                        "local w = CFrameWait(1, function() end) w:cancel()"),
                  "")
            << c.name;
        ASSERT_EQ(tvtest::runLua(L, "collectgarbage() collectgarbage()"), "");
        EXPECT_LE(luaSharedSlotsInUse(), before + 1) << c.name;
        // What the script still holds is not collected, and still works.
        EXPECT_EQ(tvtest::runLua(L, std::string(c.make) + " collectgarbage() collectgarbage() " + c.use), "")
            << c.name;
    }
}

} // namespace
