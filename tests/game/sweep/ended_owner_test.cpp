// What the holder sweep found: objects that outlived their owner's end by a
// script's hand. Each later use must be a Lua error, never the freed memory.
#include "tests/game/app/app_lua_support.h"

namespace {

class EndedOwner : public AppLuaFixture {};

TEST_F(EndedOwner, ViewsEndWithAnOwnerEndedByHand)
{
    start({"app"}, TV_APP_TEST_SCRIPTS);
    // {make the owner and a view of it, end the owner, use the view}
    const std::string error = tvtest::runLua(L, R"lua(
        local cases = {
            {"finaliser", function(c) getmetatable(c).__gc(c) end},
            -- Views of views end too.
            {"finaliser, nested", function(c) getmetatable(c).__gc(c) end, true},
        }
        for _, case in ipairs(cases) do
            local c = native.CMatchStateSerialisable()
            local s = c.matchState
            if case[3] then s = s.home end
            case[2](c)
            collectgarbage()
            local ok, message = pcall(function()
                if case[3] then return s:getLineupSkillTotal() end
                s:clearPlayerStartInfo()
            end)
            assert(not ok and type(message) == "string", case[1] .. ": the view was still usable")
        end
        -- A view of an owner that lives on is untouched.
        local c = native.CMatchStateSerialisable()
        local s = c.matchState
        local other = native.CMatchStateSerialisable()
        getmetatable(other).__gc(other)
        s:clearPlayerStartInfo()
    )lua", "=ended owner");
    EXPECT_EQ(error, "");
    EXPECT_EQ(listener.fatalErrors, 0);
}

TEST_F(EndedOwner, AnIdListOutlivesItsManagersBlock)
{
    start({"app"}, TV_APP_TEST_SCRIPTS);
    const std::string error = tvtest::runLua(L, R"lua(
        local Manager = native.CGameEntityManager
        local function listInBlock()
            local sim = native.CSimulation()
            local state = sim:editSolidState()
            local at = Manager.allocFromGameState(native.CIdManager, state, "ids")
            local members = {}
            Manager.decorate(members, state, native.CIdManager, nil, "ids", at)
            local list = native.CIdList(members.ids(state))
            list:insert(1)
            return list, sim, state
        end
        local endings = {
            {"finalised simulation", function(sim) getmetatable(sim).__gc(sim) end},
            {"grown block", function(sim, state)
                for k = 1, 4 do pcall(Manager.allocFromGameState, native.CGuidManager, 64, state, "grown" .. k) end
            end},
        }
        for _, ending in ipairs(endings) do
            local list, sim, state = listInBlock()
            ending[2](sim, state)
            for _, use in ipairs({function() list:insert(2) end, function() return list.idManager end}) do
                local ok, message = pcall(use)
                assert(not ok and tostring(message):find("id manager"), ending[1] .. ": " .. tostring(message))
            end
            -- What needs no manager still works.
            assert(list:contains(1) and list.count == 1, ending[1])
        end
    )lua", "=id list");
    EXPECT_EQ(error, "");
    EXPECT_EQ(listener.fatalErrors, 0);
}

// Script code a native runs in the middle of a call (a table's
// metamethods) that ends the object in use: a Lua error, never a write
// into the freed object.
TEST_F(EndedOwner, ObjectsEndedByTheCodeTheyRunRaise)
{
    start({"app"}, TV_APP_TEST_SCRIPTS);
    // {what, make the object, call it with a table whose reads end it, the
    // error (none: the table's code does not run)}
    const std::string error = tvtest::runLua(L, R"lua(
        local function ending(object)
            return setmetatable({}, {__index = function() getmetatable(object).__gc(object) end})
        end
        local cases = {
            {"a body controller's metadata", function()
                return native.CStrafeBodyAnimationController.construct("strafe", native.CAnimationProvider(),
                    native.CBodyAnimationControllerSet(), {animDriveNodeName = "root", angleGranularity = 8})
            end, function(c) c:parseMetadata(ending(c)) end, "used after"},
            -- A clip's table is read raw: its code never runs, the
            -- controller is filled and lives on.
            {"a walk stop's clip", function()
                return native.CWalkStopBodyAnimationController.construct("stop", native.CAnimationProvider(),
                    native.CBodyAnimationControllerSet(), {})
            end, function(c)
                c:addAnimation("walk", ending(c))
                return c:getName()
            end},
        }
        for _, case in ipairs(cases) do
            local object = case[2]()
            local ok, message = pcall(case[3], object)
            if case[4] then
                assert(not ok and tostring(message):find(case[4]), case[1] .. ": " .. tostring(message))
            else
                assert(ok, case[1] .. ": " .. tostring(message))
            end
        end
    )lua", "=ended by its own call");
    EXPECT_EQ(error, "");
    EXPECT_EQ(listener.fatalErrors, 0);
}

} // namespace
