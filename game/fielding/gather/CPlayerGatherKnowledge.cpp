/*
 * Finds, ranks and checks the results of a player's gathers and shows them to Lua. The knowledge
 * nests units, their attempt results and those results' time windows, each level an array with its
 * own count. The job check refuses a record whose counts exceed the arrays, whereas the Lua
 * functions clamp the counts and show what fits. For scripts, name ids become text and window
 * offsets become times.
 */
#include "game/fielding/gather/CPlayerGatherKnowledge.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

const int32_t CPlayerGatherKnowledge::kFetchSize = int32_t(sizeof(CPlayerGatherKnowledge));

// Goes by unitCount as it stands, so the count must already be within the list, as
// gatherKnowledgeArg tests for job buffers. The first match wins; null when there is none.
const CGatherUnitResult* CPlayerGatherKnowledge::findUnit(uint32_t name) const
{
    for (int32_t i = 0; i < unitCount; ++i)
        if (units[i].name == name)
            return &units[i];
    return nullptr;
}

// Orders by reach, then lower priority, then lower cost. Priority 2 at cost 9 comes before
// priority 3 at cost 1; cost decides between equal priorities. canReach is compared as a byte, so
// the order counts on it being 0 or 1.
bool gatherResultBefore(const CGatherAttemptResult& a, const CGatherAttemptResult& b)
{
    if (a.canReach != b.canReach)
        return a.canReach != 0;
    // Two unreachable results tie whatever their priority and cost: neither comes before the
    // other.
    if (!a.canReach)
        return false;
    if (a.priority != b.priority)
        return a.priority < b.priority;
    return a.cost < b.cost;
}

// The buffer must already be known to hold a whole record, since the cast reads it directly. The
// text in what names the buffer in the fault.
bool gatherKnowledgeArg(const paKernelArgs& args, const CJobBuffer& b, const char* what)
{
    const auto& k = *static_cast<const CPlayerGatherKnowledge*>(b.data);
    bool fits = k.unitCount >= 0 && k.unitCount <= CPlayerGatherKnowledge::kMaxUnits;
    // Each count is checked before the loop that uses it, and fits ends both loops at the first
    // bad one, so no result is read beyond its array.
    for (int32_t u = 0; fits && u < k.unitCount; ++u) {
        const CGatherUnitResult& unit = k.units[u];
        fits = unit.resultCount >= 0 && unit.resultCount <= CGatherUnitResult::kMaxResults;
        for (int32_t r = 0; fits && r < unit.resultCount; ++r)
            fits = unit.results[r].windowCount >= 0 && unit.results[r].windowCount <= CGatherAttemptResult::kMaxWindows;
    }
    if (!fits)
        return args.fault()->set("%s: %s holds a count beyond its list's capacity", args.jobName(), what);
    return true;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CGatherAttemptResultClassInfo;
paLuaClassInfo g_CGatherUnitResultClassInfo;
paLuaClassInfo g_CPlayerGatherKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerGatherKnowledge, g_CPlayerGatherKnowledgeRegistration);

namespace {

using GatherResult = CGatherAttemptResult;

// A zero id stands for no disposal and reaches scripts as absent.
paLuaOptional<CGuid> resultDisposal(const GatherResult& r) { return {r.disposalId, !r.disposalId.isZero()}; }
paLuaOptional<float> resultRestrictBallAngle(const GatherResult& r)
{
    return {r.restrictBallAngle, r.restrictBallAngleSet != 0};
}
// Makes one getter per byte member, named by the template argument, and widens the byte to a
// number. Flags such as canReach therefore arrive as 0 or 1, and scripts must compare them with 0,
// because Lua treats the number 0 as true.
template <uint8_t GatherResult::*M>
int32_t resultByte(const GatherResult& r)
{
    return r.*M;
}
int32_t resultGroupKey(const GatherResult& r) { return r.groupKey; }
const char* gatherResultName(const GatherResult& r) { return paPermanentNames::textOf(r.resultName); }
paLuaPushed resultAnimations(const GatherResult& r, lua_State* L)
{
    lua_createtable(L, 0, 2);
    // Both places are looked at, whatever animationCount says; id 0 marks an empty one. Weights
    // 0.25 and 0.75 become a table from each animation's name to its weight. If both places hold
    // one name, the second weight stays.
    for (int32_t i = 0; i < 2; ++i)
        if (r.animations[i] != 0) {
            lua_pushnumber(L, lua_Number(r.animationWeights[i]));
            lua_setfield(L, -2, paPermanentNames::textOf(r.animations[i]));
        }
    return paLuaPushed{1};
}
paLuaPushed resultTimeWindows(const GatherResult& r, lua_State* L)
{
    // Clamped because a record read by a script need not have passed gatherKnowledgeArg.
    const int32_t n = paClampCount(r.windowCount, GatherResult::kMaxWindows);
    lua_createtable(L, 0, n);
    for (int32_t i = 0; i < n; ++i) {
        // Windows are stored relative to windowBase: with a base of 100, a window from 5 to 8
        // becomes 105 to 108. The start is the table's key and the end its value, so two windows
        // with equal keys would leave the later one.
        const Time start = Time::add(r.windowBase, Time{r.timeWindows[i].start});
        const Time end = Time::add(r.windowBase, Time{r.timeWindows[i].end});
        g_TimeClassInfo.push(L, &g_TimeClassInfo, &start);
        g_TimeClassInfo.push(L, &g_TimeClassInfo, &end);
        lua_rawset(L, -3);
    }
    return paLuaPushed{1};
}

const char* unitName(const CGatherUnitResult& u) { return paPermanentNames::textOf(u.name); }
paLuaPushed unitResults(const CGatherUnitResult& u, lua_State* L)
{
    const int32_t n = paClampCount(u.resultCount, CGatherUnitResult::kMaxResults);
    lua_createtable(L, 0, n);
    for (int32_t i = 0; i < n; ++i) {
        g_CGatherAttemptResultClassInfo.push(L, &g_CGatherAttemptResultClassInfo, &u.results[i]);
        // Keys run from 0 to n - 1, as in the C++ list. Scripts should count from 0 or use pairs,
        // since ipairs starts at 1.
        lua_rawseti(L, -2, i);
    }
    return paLuaPushed{1};
}
// attemptResult is a member apart from the results list, and its own valid byte decides whether
// scripts get it.
paLuaOptional<GatherResult> unitAttemptResult(const CGatherUnitResult& u)
{
    return {u.attemptResult, u.attemptResult.valid != 0};
}

paLuaPushed knowledgeUnits(const CPlayerGatherKnowledge& k, lua_State* L)
{
    const int32_t n = paClampCount(k.unitCount, CPlayerGatherKnowledge::kMaxUnits);
    lua_createtable(L, 0, n);
    for (int32_t i = 0; i < n; ++i) {
        g_CGatherUnitResultClassInfo.push(L, &g_CGatherUnitResultClassInfo, &k.units[i]);
        // Keyed by name, so of two units with one name the later stays, while findUnit and
        // getUnitResult give the first.
        lua_setfield(L, -2, paPermanentNames::textOf(k.units[i].name));
    }
    return paLuaPushed{1};
}
// A name never interned names no unit: looked up without adding it.
paLuaOptional<CGatherUnitResult> knowledgeUnit(const CPlayerGatherKnowledge& k, const char* name)
{
    const uint32_t id = paPermanentNames::findId(name, int32_t(strlen(name)));
    const int32_t n = paClampCount(k.unitCount, CPlayerGatherKnowledge::kMaxUnits);
    // An id of 0 skips the search; otherwise a name unknown to the table could match a unit whose
    // name is unset.
    for (int32_t i = 0; id != 0 && i < n; ++i)
        if (k.units[i].name == id)
            return {k.units[i], true};
    return {};
}
// bestUnit holds a name id, not an index; 0 means no unit was chosen and shows as absent. Scripts
// can pass the text to getUnitResult.
paLuaOptional<const char*> knowledgeBestUnit(const CPlayerGatherKnowledge& k)
{
    return {paPermanentNames::textOf(k.bestUnit), k.bestUnit != 0};
}

} // namespace

void luaRegisterCPlayerGatherKnowledge(paLuaTableScope& scope)
{
    // The result's members are read-only to scripts, and its properties have no setters. Values
    // that need converting, such as bytes, ids and optional angles, go through the functions above
    // instead of being bound directly.
    luaBeginValueClass<GatherResult>(scope, "CGatherAttemptResult")
        .defaultConstructed()
        .readOnlyField("animStartPosition", &GatherResult::animStartPosition)
        .readOnlyField("animStartDirection", &GatherResult::animStartDirection)
        .readOnlyField("gatherOffset", &GatherResult::gatherOffset)
        .readOnlyField("interceptionPosition", &GatherResult::interceptionPosition)
        .readOnlyField("ballInterceptionVelocity", &GatherResult::ballInterceptionVelocity)
        .readOnlyField("startTime", &GatherResult::startTime)
        .readOnlyField("interceptTime", &GatherResult::interceptTime)
        .property("disposalId", &resultDisposal)
        .readOnlyField("rotationAngle", &GatherResult::rotationAngle)
        .readOnlyField("inSpeed", &GatherResult::inSpeed)
        .readOnlyField("angleError", &GatherResult::angleError)
        .readOnlyField("distanceToAnimationStartPosition", &GatherResult::distanceToAnimationStartPosition)
        .readOnlyField("timeToSpare", &GatherResult::timeToSpare)
        .readOnlyField("cost", &GatherResult::cost)
        .property("restrictBallAngle", &resultRestrictBallAngle)
        .property("canGoFor", &resultByte<&GatherResult::canGoFor>)
        .property("canReach", &resultByte<&GatherResult::canReach>)
        .property("closeEnoughToStart", &resultByte<&GatherResult::closeEnoughToStart>)
        .property("valid", &resultByte<&GatherResult::valid>)
        .property("animationCount", &resultByte<&GatherResult::animationCount>)
        .property("priority", &resultByte<&GatherResult::priority>)
        .property("gatherState", &resultByte<&GatherResult::gatherState>)
        .property("groupKey", &resultGroupKey)
        .property("resultName", &gatherResultName)
        .property("animations", &resultAnimations)
        .method("getTimeWindows", &resultTimeWindows)
        .assignment("copy");
    luaBeginValueClass<CGatherUnitResult>(scope, "CGatherUnitResult")
        .defaultConstructed()
        .property("name", &unitName)
        .method("getResults", &unitResults)
        .method("getAttemptResult", &unitAttemptResult)
        .assignment("copy");
    luaBeginValueClass<CPlayerGatherKnowledge>(scope, "CPlayerGatherKnowledge")
        .defaultConstructed()
        .method("getUnits", &knowledgeUnits)
        .method("getUnitResult", &knowledgeUnit)
        .property("bestUnit", &knowledgeBestUnit)
        .assignment("copy")
        .fetchSize();
}
