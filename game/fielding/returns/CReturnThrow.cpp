/*
 * Builds and ranks the ways a fielder can return the ball, and exposes the choice to Lua. Each
 * throw gets a distance, speed and arrival time, is judged against the running batters with extra
 * handling time added, and is then sorted best first. The getters take the first match in that
 * order, so they give the best throw only after getSortedThrowResults has filled the result. The
 * script functions wrap the same C++ calls, and the throw fields they expose are read-only.
 */
#include "game/fielding/returns/CReturnThrow.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/fielding/capability/CRunningKnowledge.h"
#include "game/players/field/CBoundaryConfig.h"

paLuaClassInfo g_CReturnThrowTypeClassInfo;
paLuaClassInfo g_CThrowOutcomeClassInfo;
paLuaClassInfo g_CThrowPreferenceClassInfo;
paLuaClassInfo g_CReturnThrowClassInfo;
paLuaClassInfo g_CReturnThrowResultClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReturnThrow, g_CReturnThrowRegistration);

// The order puts the stump guard before the stumps and, for the same target, the unhurried throw
// before the urgent one. An unknown urgency or target gives kThrowPreferenceCount, which sorts
// last.
int32_t CReturnThrow::preference() const
{
    const bool urgent = throwUrgency == kThrowUrgency_High;
    if (throwUrgency != kThrowUrgency_Low && !urgent)
        return kThrowPreferenceCount;
    if (throwTarget == kThrowTarget_Person)
        return urgent ? kThrowPreference_UrgentStumpGuard : kThrowPreference_NonUrgentStumpGuard;
    if (throwTarget == kThrowTarget_Stumps)
        return urgent ? kThrowPreference_UrgentStumps : kThrowPreference_NonUrgentStumps;
    return kThrowPreferenceCount;
}

namespace {

// Shared by the getters: the list is scanned from the front, so the first match is the best of its
// kind. Without a match the last entry comes back, the worst in sorted order, so a caller that
// needs a certain end, target or urgency has to check the returned fields.
template <class Match>
CReturnThrow firstThrowOr(const CReturnThrowResult& result, Match match)
{
    const int32_t n = result.throws.size();
    if (n == 0) {
        CReturnThrow none;
        return none;
    }
    for (int32_t i = 0; i < n; ++i)
        if (match(result.throws.entries[i]))
            return result.throws.entries[i];
    return result.throws.entries[n - 1];
}

// The outcome of a throw arriving t seconds from now at one end.
void judgeThrow(CReturnThrow* k, float t, bool outOfCrease, float timeToSafety, float timeForTwoRuns,
                float oneRun)
{
    // Each margin is the ball's time minus the batter's, so negative means the ball is first and a
    // tie goes to the batter. With safety at 3.0 s and two runs at 5.0 s, a ball at 2.5 s is
    // PotentialOut with -0.5, and one at 3.5 s is RunsPrevented with -1.5. If no batter is out of
    // his crease at this end, only the comparison with a single run remains.
    if (outOfCrease && t - timeToSafety < 0.0f) {
        k->outcome = kThrowOutcome_PotentialOut;
        k->timeRemainingInRunAfterOutcome = t - timeToSafety;
    } else if (outOfCrease && t - timeForTwoRuns < 0.0f) {
        k->outcome = kThrowOutcome_RunsPrevented;
        k->timeRemainingInRunAfterOutcome = t - timeForTwoRuns;
    } else {
        k->timeRemainingInRunAfterOutcome = 0.0f;
        k->outcome = t < oneRun ? kThrowOutcome_RunningDiscouraged : kThrowOutcome_BallReturned;
    }
}

// Outcome counts first, so an urgent throw that may get a batter out beats a calm one that merely
// returns the ball. Preference comes next: when both achieve the same, the calm throw to the guard
// wins. Last, the smaller value goes first, so -1.5 precedes -0.5.
bool throwBefore(const CReturnThrow& a, const CReturnThrow& b)
{
    if (a.outcome != b.outcome)
        return a.outcome < b.outcome;
    const int32_t pa = a.preference();
    const int32_t pb = b.preference();
    if (pa != pb)
        return pa < pb;
    return a.timeRemainingInRunAfterOutcome < b.timeRemainingInRunAfterOutcome;
}

} // namespace

CReturnThrow CReturnThrowResult::getBestThrow() const
{
    return firstThrowOr(*this, [](const CReturnThrow&) { return true; });
}

CReturnThrow CReturnThrowResult::getBestThrowToStump(int32_t pitchEnd) const
{
    return firstThrowOr(*this, [pitchEnd](const CReturnThrow& k) {
        return k.pitchEnd == pitchEnd && k.throwTarget == kThrowTarget_Stumps;
    });
}

CReturnThrow CReturnThrowResult::getBestThrowToTarget(int32_t returnThrowTarget) const
{
    return firstThrowOr(*this,
                        [returnThrowTarget](const CReturnThrow& k) { return k.returnThrowTarget == returnThrowTarget; });
}

CReturnThrow CReturnThrowResult::getBestUrgentThrow() const
{
    return firstThrowOr(*this, [](const CReturnThrow& k) { return k.throwUrgency == kThrowUrgency_High; });
}

CReturnThrow CReturnThrowResult::getBestNonUrgentThrow() const
{
    return firstThrowOr(*this, [](const CReturnThrow& k) { return k.throwUrgency == kThrowUrgency_Low; });
}

bool getSortedThrowResults(const CThrowConfig& config, const CBoundaryConfig& boundary,
                           const CTeamRunningKnowledge& running, int32_t strikerEnd, vec2 position, float speedFactor,
                           CReturnThrowResult* result)
{
    // Eight throws fill the list completely, so there is no room to add to an earlier result.
    if (!result->throws.empty())
        return false;
    // The pitch is centred on the origin along the second coordinate. With a pitch length of 20
    // and strikerEnd 1, the striker's stumps are at (0, 10) and the others at (0, -10); strikerEnd
    // -1 swaps them.
    const float h = boundary.pitchLength * 0.5f;
    const vec2 stumps[2] = {vec2(0.0f, float(strikerEnd) * h), vec2(0.0f, -float(strikerEnd) * h)};
    const float distances[2] = {distance2(position, stumps[0]), distance2(position, stumps[1])};
    // At equal distance the non-striker's end counts as the near one.
    const int32_t nearEnd = distances[0] < distances[1] ? kStump_StrikerEnd : kStump_NonStrikerEnd;

    // The nesting decides which throw wins a full tie, as the sort is stable: guard before stumps,
    // low urgency before high, striker's end before the other.
    for (int32_t target : {int32_t(kThrowTarget_Person), int32_t(kThrowTarget_Stumps)})
        for (int32_t urgency : {int32_t(kThrowUrgency_Low), int32_t(kThrowUrgency_High)})
            for (int32_t end = 0; end < 2; ++end) {
                CReturnThrow k;
                const bool striker = end == 0;
                k.pitchEnd = striker ? kStump_StrikerEnd : kStump_NonStrikerEnd;
                k.throwTarget = target;
                k.throwUrgency = urgency;
                if (target == kThrowTarget_Stumps)
                    k.returnThrowTarget = striker ? kReturnThrowTarget_StrikerWicket : kReturnThrowTarget_NonStrikerWicket;
                else
                    k.returnThrowTarget =
                        striker ? kReturnThrowTarget_StrikerStumpGuard : kReturnThrowTarget_NonStrikerStumpGuard;
                k.distance = distances[end];
                k.throwSpeed = getThrowGroundSpeed(config, boundary, k.distance, target, urgency, speedFactor);
                // Over 30 m at 20 m/s an urgent throw arrives after 1.5 s; a throw of low urgency
                // at the same speed is put at 4.5 s.
                k.arrivalTime = k.distance / k.throwSpeed + (urgency == kThrowUrgency_Low ? 3.0f : 0.0f);
                result->throws.push(k);
            }

    // The slower batter sets the time for one run, since both must get home to complete it. A ball
    // arriving sooner counts as discouraging the run.
    const float oneRun = running.strikerTimeToCompleteOneRun > running.nonStrikerTimeToCompleteOneRun
                             ? running.strikerTimeToCompleteOneRun
                             : running.nonStrikerTimeToCompleteOneRun;
    for (int32_t i = 0; i < result->throws.size(); ++i) {
        CReturnThrow* k = &result->throws.entries[i];
        // The additions go into a local copy, so arrivalTime keeps the plain flight figure. An
        // arrival of 1.5 s to a guard at the far end is judged as 2.49 s, after 0.33 s for the
        // guard and 0.66 s for the end.
        float t = k->arrivalTime;
        if (k->throwTarget == kThrowTarget_Person)
            t += 0.33f;
        if (k->pitchEnd != nearEnd)
            t += 0.66f;
        if (k->pitchEnd == kStump_StrikerEnd)
            judgeThrow(k, t, running.strikerEndOutOfCrease, running.timeToSafetyAtStrikerEnd,
                       running.timeForTwoRunsToStrikerCrease, oneRun);
        else
            judgeThrow(k, t, running.nonStrikerEndOutOfCrease, running.timeToSafetyAtNonStrikerEnd,
                       running.timeForTwoRunsToNonStrikerCrease, oneRun);
    }
    // Has to follow the judging loop, because the comparison reads the outcome and margin set
    // there.
    knowledgeSortStably(&result->throws, &throwBefore);
    return true;
}

CReturnThrow getBestThrowOption(const CThrowConfig& config, const CBoundaryConfig& boundary,
                                const CTeamRunningKnowledge& running, int32_t strikerEnd, vec2 position,
                                float speedFactor)
{
    CReturnThrowResult result;
    // The return value can be ignored: the result is new and empty, so the call succeeds and
    // getBestThrow has eight throws to choose from.
    getSortedThrowResults(config, boundary, running, strikerEnd, position, speedFactor, &result);
    return result.getBestThrow();
}

namespace {

using Throw = CReturnThrow;
using Result = CReturnThrowResult;

// Hand-written: an entry past the capacity would be lost, so a result that
// already holds throws is the script's error.
void sortedThrowResults(lua_State* L, const CThrowConfig& config, const CBoundaryConfig& boundary,
                        const CTeamRunningKnowledge& running, paLuaInteger strikerEnd, vec2 position, float speedFactor,
                        Result& result)
{
    // The C++ function reports a filled result by returning false; here that becomes a Lua error,
    // and luaL_error does not return to the caller.
    if (!getSortedThrowResults(config, boundary, running, int32_t(strikerEnd.value), position, speedFactor, &result))
        luaL_error(L, "getSortedThrowResults: the result already holds %d throws; pass an empty CReturnThrowResult",
                   result.throws.size());
}

CReturnThrow bestThrowOption(const CThrowConfig& config, const CBoundaryConfig& boundary,
                             const CTeamRunningKnowledge& running, paLuaInteger strikerEnd, vec2 position,
                             float speedFactor)
{
    return getBestThrowOption(config, boundary, running, int32_t(strikerEnd.value), position, speedFactor);
}

// These two wrappers take the enum types in their signatures, where the member functions take a
// plain int32_t.
CReturnThrow bestThrowToStump(const Result& r, CStump end) { return r.getBestThrowToStump(end); }
CReturnThrow bestThrowToTarget(const Result& r, CReturnThrowTarget target) { return r.getBestThrowToTarget(target); }

// CReturnThrow stores its enums as int32_t. This getter casts the chosen member to its enum type,
// so scripts receive an enum value and not a bare number.
template <class E, int32_t Throw::* M>
E enumOf(const Throw& k)
{
    return E(k.*M);
}

} // namespace

void luaRegisterCReturnThrow(paLuaTableScope& scope)
{
    // The bindings below use types from these registrations, such as CThrowConfig and CStump, so
    // they are run first.
    luaRunClassRegistration(scope, g_CThrowConfigRegistration);
    luaRunClassRegistration(scope, g_CReturnThrowInputHelperRegistration);
    luaRunClassRegistration(scope, g_CStumpRegistration);
    luaRunClassRegistration(scope, g_CRunningKnowledgeRegistration);
    paLuaEnumBuilder type;
    luaBeginEnum(scope.state(), type, &g_CReturnThrowTypeClassInfo, "CReturnThrowType");
    type.addValue(kReturnThrowType_None, "None").addValue(kReturnThrowType_Instant, "Instant");
    type.addValue(kReturnThrowType_Held, "Held").setCount(kReturnThrowTypeCount).close();
    paLuaEnumBuilder outcome;
    luaBeginEnum(scope.state(), outcome, &g_CThrowOutcomeClassInfo, "CThrowOutcome");
    outcome.addValue(kThrowOutcome_PotentialOut, "PotentialOut").addValue(kThrowOutcome_RunsPrevented, "RunsPrevented");
    outcome.addValue(kThrowOutcome_RunningDiscouraged, "RunningDiscouraged");
    outcome.addValue(kThrowOutcome_BallReturned, "BallReturned").setCount(kThrowOutcomeCount).close();
    paLuaEnumBuilder preference;
    luaBeginEnum(scope.state(), preference, &g_CThrowPreferenceClassInfo, "CThrowPreference");
    preference.addValue(kThrowPreference_NonUrgentStumpGuard, "NonUrgentStumpGuard");
    preference.addValue(kThrowPreference_UrgentStumpGuard, "UrgentStumpGuard");
    preference.addValue(kThrowPreference_NonUrgentStumps, "NonUrgentStumps");
    preference.addValue(kThrowPreference_UrgentStumps, "UrgentStumps").setCount(kThrowPreferenceCount).close();

    // The enum members go through getters with no setter beside them, and the floats are read-only
    // fields. arrivalTime is not exposed; scripts see the margin, speed and distance.
    luaBeginValueClass<Throw>(scope, "CReturnThrow", 0, luaConstructValue<Throw>)
        .defaultConstructed()
        .property("returnThrowTarget", &enumOf<CReturnThrowTarget, &Throw::returnThrowTarget>)
        .property("pitchEnd", &enumOf<CStump, &Throw::pitchEnd>)
        .property("throwTarget", &enumOf<CThrowTarget, &Throw::throwTarget>)
        .property("throwUrgency", &enumOf<CThrowUrgency, &Throw::throwUrgency>)
        .property("outcome", &enumOf<CThrowOutcome, &Throw::outcome>)
        .readOnlyField("timeRemainingInRunAfterOutcome", &Throw::timeRemainingInRunAfterOutcome)
        .readOnlyField("throwSpeed", &Throw::throwSpeed)
        .readOnlyField("distance", &Throw::distance)
        .fetchSize();
    luaBeginValueClass<Result>(scope, "CReturnThrowResult", 0, luaConstructValue<Result>)
        .defaultConstructed()
        .method("getBestThrow", &Result::getBestThrow)
        .method("getBestThrowToStump", &bestThrowToStump)
        .method("getBestThrowToTarget", &bestThrowToTarget)
        .method("getBestUrgentThrow", &Result::getBestUrgentThrow)
        .method("getBestNonUrgentThrow", &Result::getBestNonUrgentThrow)
        .fetchSize();
    // Bound through the local wrappers, which take the striker's end as a Lua integer and narrow
    // it to int32_t.
    luaAddFunction(scope, "getSortedThrowResults", &sortedThrowResults);
    luaAddFunction(scope, "getBestThrowOption", &bestThrowOption);
}
