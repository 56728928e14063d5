// The tour classes as scripts use them: 1-based indexes and rounds, events
// by reference, the identity metamethods, and Lua errors (never a stop) for
// what a script gets wrong.
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/tours/CTourContainer.h"
#include "game/metagame/tours/CTourTemplateManager.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// Runs short scripts against the tour classes in a Lua state that tourState builds anew for each
// test. One script works through templates and events, a table of one-liners checks the error text
// a script's mistake brings, and the last covers the template manager and the container. The
// scripts assert for themselves: runLua returns the error text, so an empty string means that
// every assertion held.
tvtest::LuaState tourState()
{
    // These two registrations are enough for the scripts to reach the template, event, tour and
    // container classes through the native table.
    return tvtest::LuaState([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CTourContainerRegistration);
        luaRunClassRegistration(scope, g_CTourTemplateManagerRegistration);
    });
}

TEST(TourLua, TemplatesAndEvents)
{
    tvtest::LuaState L = tourState();
    // Stored days are one byte, so 256 + 4 reads back as 4 and the warm-up holds days 4 and 5.
    // Five-day rounds then go to 6, 11 and 16; round 2 ends on day 15, so day 16 is outside it.
    // Moving round 3 by one day puts it on 17 to 21, which is why day 18 finds it. Events compare
    // by their first round day, so the event held still equals the one found after the move. A day
    // without an event returns no values at all, not a nil.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local CTourTemplate, CWarmUpEvent = native.CTourTemplate, native.CWarmUpEvent
        local CCompetitionEvent = native.CCompetitionEvent
        assert(CTourTemplate.MAX_WARM_UP_EVENTS == 5 and CTourTemplate.MAX_COMPETITION_EVENTS == 3)
        assert(CTourTemplate.MAX_COMPETITION_ROUNDS == 12 and CTourTemplate.NO_MORE_EVENTS == 255)
        assert(CTourTemplate.INVALID_GROUND_INDEX == 255)
        assert(CWarmUpEvent.isWarmUpMatch == true and CCompetitionEvent.isWarmUpMatch == false)
        local t = CTourTemplate()
        assert(t.where == 1 and t.hostId == 255 and t.canCreateWarmUpEventCount == 5)
        t.name = "A name longer than twenty-one characters"
        assert(#t.name == 21)
        local w = CWarmUpEvent()
        assert(w:getGroundIndex() == 255 and w.opponentId == 255)
        w.matchType.daysPerMatch = 2
        w:setDaysFromStartOfTour(256 + 4)
        assert(w:getDaysFromStartOfTour() == 4 and w:getMatchDuration() == 2)
        assert(t:tryToAddWarmUpEvent(w, 60))
        assert(not t:tryToAddWarmUpEvent(w, 60), "its days are taken")
        local c = CCompetitionEvent()
        c.competitionTemplate.rounds = 3
        c.competitionTemplate.matchType.daysPerMatch = 5
        assert(t:tryToAddCompetitionOnStartDay(c, 0, 40))
        -- The warm-up holds days 4 and 5: the rounds go on days 6, 11 and 16.
        assert(c:getDaysFromStartOfTour(1) == 6 and c:getDaysFromStartOfTour(2) == 11)
        assert(c:getDaysFromStartOfTour(3) == 16)
        assert(c:getEventIsOnDay(2, 15) and not c:getEventIsOnDay(2, 16))
        assert(t.canCreateCompetitionEventCount == 2)
        local held = t:getCompetitionEventByIndex(1)
        assert(held == c, "same first round day")
        assert(t:tryToMoveCompetitionEventBy(held, 3, 1, 40, false))
        assert(t:getCompetitionEventByIndex(1):getDaysFromStartOfTour(3) == 17, "moved in place")
        local ev, round = t:getEventOnDay(18)
        assert(ev == held and round == 3)
        assert(t:getEventOnDay(5) == w)
        assert(select("#", t:getEventOnDay(30)) == 0)
        t:deleteWarmUpEvent(w)
        assert(t:getWarmUpEventCount() == 0)
    )lua"),
              "");
}

// Each snippet makes one mistake, and the error must contain the given text. A snippet that runs
// without an error returns an empty string and fails too.
TEST(TourLua, ScriptMistakesAreLuaErrors)
{
    tvtest::LuaState L = tourState();
    struct Case {
        const char* code;
        const char* message;
    };
    // The rows with -2147483648 use the lowest 32-bit integer, where subtracting one to get a
    // 0-based index would overflow; it has to be refused like any other index out of range. An
    // empty template gives the range "1 to 0". A manager made by a script has no table, so get and
    // delete answer "compressed" whatever the index.
    const Case cases[] = {
        {"native.CTourTemplate():getWarmUpEventByIndex(1)", "warm-up 1 is not 1 to 0"},
        {"native.CTourTemplate():getCompetitionEventByIndex(0)", "competition 0 is not 1 to 0"},
        {"native.CTourTemplate():getCompetitionEventByIndex(-2147483648)", "is not 1 to 0"},
        {"native.CCompetitionEvent():getEventIsOnDay(-2147483648, 1)", "is not 1 to 12"},
        {"native.CTourTemplateManager():delete(-2147483648)", "compressed"},
        {"native.CTourTemplate():tryToMoveWarmUpEventBy(native.CWarmUpEvent(), 1, 40, true)",
         "not one of this template's"},
        {"native.CTourTemplate():tryToMoveCompetitionEventBy(native.CCompetitionEvent(), 1, 1, 40, true)",
         "not one of this template's"},
        {"native.CCompetitionEvent():getDaysFromStartOfTour(13)", "round 13 is not 1 to 12"},
        {"local c = native.CCompetitionEvent(); c.competitionTemplate.rounds = 13;"
         "native.CTourTemplate():tryToAddCompetitionOnStartDay(c, 0, 100)",
         "at most 12 rounds"},
        {"native.CTourTemplateManager():get(1)", "compressed"},
        {"native.CTour():getWarmUpResult(native.CWarmUpEvent())", "no such warm-up"},
        {"native.CTour():getCompetition(native.CCompetitionEvent())", "no such competition"},
    };
    // The cases share one Lua state, so each also shows that the state still works after the error
    // before it.
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.code);
        // A substring is enough, which leaves room for whatever position or context surrounds the
        // message.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
    }
}

TEST(TourLua, ManagerAndContainer)
{
    tvtest::LuaState L = tourState();
    // Built with its table, unlike a manager made by a script, so templates can be added.
    CTourTemplateManager manager(true);
    // Scripts work on this C++ object itself; lua_setglobal then takes the pushed value off the
    // stack and names it.
    luaPushObjectPointer(L, &g_CTourTemplateManagerClassInfo, &manager);
    lua_setglobal(L, "manager");
    // The ids set through t are read back by get(1), so addNew hands out a reference, not a copy.
    // The set of clubs that share a tour with 4 contains 4 itself, and for an unknown club it is
    // an empty table, not nil. The container's day is one byte as well: 300 - 256 = 44. Writing
    // c.tour.template.name changes the tour's own name, again by reference. With no events
    // planned, the next incomplete day is 255, the value of NO_MORE_EVENTS, and a result for day 0
    // is turned down with false instead of an error.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(manager.count == 0 and manager.canCreateCount == 128)
        local t = manager:addNew()
        t.hostId, t.touringId = 4, 5
        assert(manager:get(1).touringId == 5)
        local set = manager:getClubIdsPartOfAnyToursWith(4)
        assert(set[4] and set[5] and not set[6])
        assert(next(manager:getClubIdsPartOfAnyToursWith(9)) == nil)
        assert(manager:getIsClubPartOfAnyTours(5))
        local ok, err = pcall(function() manager:delete(2) end)
        assert(not ok and err:find("2 is not 1 to 1"), err)
        manager:delete(1)
        assert(manager.count == 0)

        local c = native.CTourContainer()
        assert(not c.matchInProgressSet)
        c.matchInProgressDaysFromStartOfTour = 300
        assert(c.matchInProgressDaysFromStartOfTour == 44)
        c.tour.template.name = "Tour"
        assert(c.tour.name == "Tour")
        assert(c.tour:getDaysIntoTourOfNextIncompleteEvent() == 255)
        assert(not c.tour:addMatchResult(0, native.CMatchResult()))
        local title, name = c:getSaveTitleInfo()
        assert(name == "Tour")
    )lua"),
              "");
}

} // namespace
