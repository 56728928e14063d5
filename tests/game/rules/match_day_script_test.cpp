// A script's day at the match through the bound classes: an over scored ball
// by ball, the progression carried over an innings break, and the weather of
// a loaded day read back.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "game/world/CGroundInfo.h"
#include "game/rules/format/CMatchProgressionEntity.h"
#include "game/rules/scorecard/CScoreEntity.h"
#include "game/world/CWeather.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MatchDayScript, ScoresAnOverCarriesTheInningsAndReadsTheWeather)
{
    tvtest::FakeBlobSource source;
    tvtest::FakeBlobSource::Blob blob;
    for (int i = 0; i < 2 * CWeather::kDayBytes; ++i)
        blob.a.push_back(uint8_t(i % 7 == 2 ? 18 + i / CWeather::kDayBytes : 0)); // 18 degrees, then 19
    blob.pollsInFlight = 2;
    source.add("climate/tropical.blob", blob);

    tvtest::LuaState L(luaRegisterVec2, luaRegisterCBlobManager, luaRegisterCGroundInfo, luaRegisterCScoreEntity,
                        luaRegisterCMatchProgressionEntity, luaRegisterCWeather);
    luaPushValue<CBlobManager*>(L, &source);
    lua_setglobal(L, "blobs");
    EXPECT_EQ(tvtest::runLua(L, R"(
        local n = native
        local score, progress = n.CScoreEntity(), n.CMatchProgressionEntity()
        progress:setFirstBattingSide(2)
        progress:beginNewInnings(80, 1)
        -- dot, two, wide, four, single, wicket, three
        local balls = {{}, {n.EScoreType.Run, 2}, {n.EScoreType.Wide, 1, wide = true},
                       {n.EScoreType.BoundaryFour, 4}, {n.EScoreType.Run, 1}, {wicket = true}, {n.EScoreType.Run, 3}}
        progress:beginNewOver()
        for _, ball in ipairs(balls) do
            progress:incrementBallsThisOver()
            if ball[1] then score:addTentativeScore(ball[1], progress:determineCurrentBattingSide(), 1, ball[2], nil, 7, false) end
            if ball.wide then progress:incrementWidesThisOver() end
            if ball.wicket then progress:incrementWicketsTaken() end
            score:endBall()
        end
        assert(progress:getLegalBallsThisOver() == 6, progress:getLegalBallsThisOver())
        assert(score.currentInningsSolidScore == 11 and score.previousBallScore == 3)
        progress:endOver()
        assert(progress.oversCompleted == 1 and progress.oversSinceLastWicket == 1 and progress.wicketsTaken == 1)

        -- the innings break
        progress:beginNewInnings(80, 1)
        assert(progress:getInnings() == 2 and progress:determineCurrentBattingSide() == 1)
        assert(progress.oversCompleted == 0 and progress.wicketsTaken == 0 and not progress:overInProgress())
        assert(progress:getIsCurrentInningsTheFinalInnings(1))

        local weather = n.CWeather()
        weather:load(blobs, n.CWeatherForecast(4, 1, 2), n.EWeatherType.Random)
        while weather:isLoading() do end
        weather:update(2, 14.0)
        assert(weather.temperature == 19, weather.temperature)
        assert(math.abs(n.CWeather.g_rainThreshold - 0.3) < 1e-6)
        local state = n.CWeatherState()
        weather:getWeatherAtTime(1, 9.0, state)
        assert(state.temperatureC == 18 and state.temparatureF > 64)
        local t = n.CTimeOfDay(6, 18, 12)
        t.azimuth = 90
        local wind = state:windDirection2(t)
        assert(math.abs(wind.x - 1) < 1e-6)
        weather:unload()
    )"),
              "");
}

} // namespace
