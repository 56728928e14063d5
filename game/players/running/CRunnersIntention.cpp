#include "game/players/running/CRunnersIntention.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/players/records/paRecordProperties.h"

paLuaClassInfo g_RunnerDecisionClassInfo;
paLuaClassInfo g_CRunnersIntentionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRunnersIntention, g_CRunnersIntentionRegistration);

namespace {

using RunnersIntention = CRunnersIntention;

int32_t desiredRuns(const RunnersIntention& r) { return r.desiredRuns; }
void setDesiredRuns(RunnersIntention& r, int32_t runs) { r.setDesiredRuns(runs); }

} // namespace

void luaRegisterCRunnersIntention(paLuaTableScope& scope)
{
    // ORDER: RunnerDecision.
    static const char* const kNames[kRunnerDecisionCount] = {"NoDecision", "Wait",          "Run",
                                                             "Idle",       "SlideToSafety", "ReactHit"};
    luaAddEnum(scope.state(), &g_RunnerDecisionClassInfo, "RunnerDecision", kNames, kRunnerDecisionCount);

    luaBeginValueClass<RunnersIntention>(scope, "CRunnersIntention", 0, luaConstructValue<RunnersIntention>)
        .property("desiredRuns", &desiredRuns, &setDesiredRuns)
        .readOnlyField("desiredRunsHighWatermark", &RunnersIntention::desiredRunsHighWatermark)
        .field("sprint", &RunnersIntention::sprint)
        .field("dive", &RunnersIntention::dive)
        .field("decisionMade", &RunnersIntention::decisionMade)
        TV_ENUM_FIELD(RunnersIntention, RunnerDecision, runnerDecision)
        .assignment("copy")
        .method("reset", &RunnersIntention::reset)
        .fetchSize();
}
