#include "game/players/CRunnersIntention.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/players/paRecordProperties.h"

paLuaClassInfo g_RunnerDecisionClassInfo;
paLuaClassInfo g_CRunnersIntentionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRunnersIntention, g_CRunnersIntentionRegistration);

namespace {

using R = CRunnersIntention;

int32_t fetchSize() { return R::kFetchSize; }
void copy(R& r, const R& other) { r = other; }
void reset(R& r) { r.reset(); }
int32_t desiredRuns(const R& r) { return r.desiredRuns; }
void setDesiredRuns(R& r, int32_t runs) { r.setDesiredRuns(runs); }

} // namespace

void luaRegisterCRunnersIntention(paLuaTableScope& scope)
{
    // ORDER: RunnerDecision.
    static const char* const kNames[kRunnerDecisionCount] = {"NoDecision", "Wait",          "Run",
                                                             "Idle",       "SlideToSafety", "ReactHit"};
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, &g_RunnerDecisionClassInfo, "RunnerDecision");
    for (int32_t i = 0; i < kRunnerDecisionCount; ++i)
        e.addValue(i, kNames[i]);
    e.setCount(kRunnerDecisionCount);
    e.close();

    luaBeginValueClass<R>(scope, "CRunnersIntention", 0, luaConstructValue<R>)
        .property("desiredRuns", &desiredRuns, &setDesiredRuns)
        .readOnlyField("desiredRunsHighWatermark", &R::desiredRunsHighWatermark)
        .field("sprint", &R::sprint)
        .field("dive", &R::dive)
        .field("decisionMade", &R::decisionMade)
        TV_ENUM_FIELD(R, RunnerDecision, runnerDecision)
        .method("copy", &copy)
        .method("reset", &reset)
        .function("getFetchSize", &fetchSize);
}
