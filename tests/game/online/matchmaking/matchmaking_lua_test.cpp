// What scripts reach of matchmaking: the matching info and search records,
// the custom match through the network service, and the game tasks; bad
// arguments are Lua errors.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/service/CNetworkService.h"
#include "game/metagame/competitions/COnlineTournament.h"
#include "game/online/CSessionSearchResults.h"
#include "game/online/matchmaking/CCustomMatch.h"
#include "game/online/matchmaking/CGameMatchmaking.h"
#include "game/online/matchmaking/CGameTasks.h"
#include "game/online/matchmaking/paSessionMatchingLua.h"
#include "platform/steam/steam.h"
#include "tests/engine/panet/connector/fake_session.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace matchmakingluatest {

// Fixture that gives a test its own Lua state with four class registrations run in it and a native
// network service published as the global "service". A test hands a chunk to runLua and compares
// the returned text: empty means the chunk ran through, anything else is the error. The service is
// a member of the fixture, so the script works on the same object that the C++ side holds, and
// SetUp must finish before a chunk can name it.
class MatchmakingLua : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::steam::testing::reset();
        plat::steam::init();
        // The matchmaking is built on the service's own session connector, and the fixed seed
        // keeps its random draws the same from run to run.
        service.setMatchmaking(new CGameMatchmaking(service.getSessionConnector(), Random(7)));
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRunClassRegistration(scope, g_CNetworkServiceRegistration);
            luaRunClassRegistration(scope, g_CCustomMatchRegistration);
            luaRunClassRegistration(scope, g_CGameTasksRegistration);
            luaRunClassRegistration(scope, g_CSessionSearchParamsRegistration);
        });
        luaPushValue<CNetworkService*>(L, &service);
        lua_setglobal(L, "service");
    }
    void TearDown() override
    {
        // The state closes while the service member is still alive, so whatever the scripts left
        // for the collector can still reach it.
        tvtest::closeLuaState(L);
        plat::steam::testing::reset();
    }

    sessiontest::InstantSleeps sleeps;
    CMarshaller marshaller;
    // Declared after the marshaller because it takes its address: members are built in this order
    // and destroyed in reverse.
    CNetworkService service{&marshaller};
    lua_State* L = nullptr;
};

TEST_F(MatchmakingLua, RecordsAndTheCustomMatch)
{
    // One chunk runs it all, so the first failing assert ends the script and its message is what
    // differs from the empty string. The custom match is asked while idle:
    // retrieveSuccessfulSession then gives an invalid id but still true for hosted, so a script
    // must test the id before it trusts the flag.
    ASSERT_EQ(tvtest::runLua(L, R"(
        local info = native.CSessionMatchingInfo()
        assert(info.ranked == false and info.isTournament == false and info.tournamentRank == 0)
        info.ranked = true
        info.tournamentRank = 5
        info.weatherType = 3
        info:setTournamentIdFromHash("Summer Cup")
        local other = native.CSessionMatchingInfo()
        other:setTournamentIdFromHash("summer cup")
        assert(info.tournamentId == other.tournamentId and info.tournamentId ~= 0)
        assert(info.matchType ~= nil)
        local params = native.CSessionSearchParams()
        assert(params.controllerIndex == -1 and params.lanSession == false)
        params.hostOnly = true
        assert(params.hostOnly == true)

        local match = service:getCustomMatch()
        assert(match ~= nil)
        assert(match:getPendingMember() == nil, "no gatherer: nothing pending")
        assert(match:isHosting() == false and match:canSendInvite() == false and match:isConnected() == false)
        assert(match:getHostedSession():isValid() == false)
        local id, hosted = match:retrieveSuccessfulSession()
        assert(id:isValid() == false and hosted == true)
        local results = native.CSessionSearchResults(4)
        match:getSearchResults(results)
        assert(results:numResults() == 0)
        match:stopHosting()
        assert(match:isHosting() == false)

        local task = native.CQuickMatchTask(service, 0, info)
        assert(not task:isComplete())
        assert(task:cancel() == true)
        task:dispose()
    )"), "");
}

TEST_F(MatchmakingLua, BadArgumentsAreLuaErrors)
{
    // In these four calls the last argument is the wrong one: a string for an info record, a
    // string for a result list, nil for a tournament and nil for a result list.
    const char* cases[] = {
        "service:getCustomMatch():hostGame(0, false, 2, 'not an info')",
        "native.CFindGameTask(service, 0, native.CSessionMatchingInfo(), 'not a list')",
        "native.CTournamentMatchTask(service, 0, native.CSessionMatchingInfo(), nil)",
        "service:getCustomMatch():getSearchResults(nil)",
    };
    for (const char* code : cases)
        EXPECT_NE(tvtest::runLua(L, code), "") << code;
}

} // namespace matchmakingluatest
