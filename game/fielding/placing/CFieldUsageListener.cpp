/*
 * Learns which fielding positions a delivery favoured. A disposal event empties the history,
 * updateDisposal appends new ball path nodes call after call until it reports the ball finished,
 * and evaluateDisposal then turns that history into benefits. Evaluation measures nodes against
 * the position points, so scripts must have added those first, and it starts from the tactics'
 * zero-sum map rather than from its own last result. The second half binds this to Lua, together
 * with the script methods of CFieldUsage and CFieldOverride, and checks ranges and types before
 * values reach the fixed-size arrays.
 */
#include "game/fielding/placing/CFieldUsageListener.h"

#include "engine/luabind/paLuaBind.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/metagame/clubs/FieldingPosition.h"

#include <cstring>
#include <tuple>

namespace {

constexpr float kUsageLargestFloat = 3.4028235e38f;
constexpr int32_t kUsageCategories = 5;                               // the early ball, then 1 to 4 runs
// Entry 0 is never read, because the early ball computes its own reach in evaluateDisposal.
constexpr float kRunReachSpeed[kUsageCategories] = {0, 8, 10, 10, 10}; // reach per second of age
// A position near the ball in every category weighs 1 + 2 + 1 + 0.5 + 0.25 = 4.75. All sums of
// these values are exact in a float, so the ranking may compare weights with ==.
constexpr float kCategoryWeight[kUsageCategories] = {1, 2, 1, 0.5f, 0.25f};
constexpr float kUsageShares[4] = {0.5f, 0.25f, 0.125f, 0.125f};
constexpr float kUsageBenefitCeiling = 5.0f;

struct UsageCandidate {
    int32_t position;
    float weight;
    float average;
};

} // namespace

CAiTacticsFieldUsageListener::CAiTacticsFieldUsageListener()
{
    // Must come before the assignments below, which it would otherwise wipe. It also clears
    // padding, which matters for a class that is copied as bytes.
    memset(static_cast<void*>(this), 0, sizeof *this);
    disposalTime = Time{Time::kLargeNegativeTime};
    historyCapacity = kHistory;
    // Bars position 0 from being a candidate. It still pays its part of what the winners gain,
    // like any other position not taken.
    excluded[0] = 1;
}

// Starts a new delivery. Only the count is reset: old nodes stay in the array but are not read
// again, while positions, neighbours and benefits carry over.
void CAiTacticsFieldUsageListener::onDisposalEvent(const CGuid& id, Time time)
{
    disposalId = id;
    disposalTime = time;
    historyCount = 0;
}

void CAiTacticsFieldUsageListener::onPreWipe() { onDisposalEvent(CGuid(), Time{Time::kLargeNegativeTime}); }

bool CAiTacticsFieldUsageListener::updateDisposal(const CBallKnowledge& ball,
                                                  const CAiTacticsFieldUsageListenerConfig& config)
{
    // Taken once, before the loop, so nodes are compared with the newest one from earlier calls
    // and not with each other. With an empty history the large negative time lets the whole path
    // in.
    const int64_t last = historyCount > 0 ? history[historyCount - 1].time.microseconds : Time::kLargeNegativeTime;
    const int32_t nodes = ball.count < 0 ? 0 : ball.count > CBallKnowledge::kCapacity ? CBallKnowledge::kCapacity : ball.count;
    for (int32_t i = 0; i < nodes; ++i) {
        // Calls may pass overlapping paths; a node at or before the newest recorded time counts as
        // already stored.
        if (ball.nodes[i].time.microseconds <= last)
            continue;
        if (historyCount == kHistory) {
            // Drops the oldest node by shifting the other 1,023 down one place. The ranges
            // overlap, hence memmove.
            memmove(static_cast<void*>(&history[0]), &history[1], sizeof(CBallPathNode) * (kHistory - 1));
            --historyCount;
        }
        history[historyCount++] = ball.nodes[i];
    }
    if (historyCount == 0)
        return false;
    const CBallPathNode& newest = history[historyCount - 1];
    // Tests only the last recorded node, even when this call appended nothing, so the answer stays
    // true on repeated calls until the next disposal event.
    return newest.has(kBallPathNode_Stationary) || !config.boundaryConfig.boundaryLine.containsPoint(newest.ground());
}

// Works in three steps: find each position's nearest distance per run category, rank the positions
// that were within reach, then pay the best four out of the others' benefits.
void CAiTacticsFieldUsageListener::evaluateDisposal(const CAiTacticsFieldUsageListenerConfig& config,
                                                    const CFieldUsage& zeroSumHeatMap)
{
    static_assert(sizeof benefits == sizeof zeroSumHeatMap.usage);
    // Overwrites the previous result, so evaluating the same history twice gives the same benefits
    // instead of adding up.
    memcpy(benefits, zeroSumHeatMap.usage, sizeof benefits);

    const CBoundaryConfig& b = config.boundaryConfig;
    // Seconds for one run at the minimum speed, crease to crease. With a pitch length of 20, a
    // crease length of 1 and a speed of 6, this is (10 - 1) * 2 / 6 = 3 seconds.
    const float runTime = config.runMinSpeed > 0.0f ? (b.pitchLength * 0.5f - b.creaseLength) * 2.0f / config.runMinSpeed : 0.0f;
    const bool runs = runTime > 0.0f && runTime < kUsageLargestFloat; // else only the early ball counts

    // The largest float marks a category in which no node came within reach of the position.
    float dist[kUsageCategories][kPositions];
    for (auto& row : dist)
        for (float& d : row)
            d = kUsageLargestFloat;

    for (int32_t e = 0; e < historyCount; ++e) {
        const CBallPathNode& node = history[e];
        if (node.has(kBallPathNode_HeightReach))
            continue;
        const float age = knowledgeSecondsAfter(node.time, disposalTime);
        int32_t k = 0;
        float reach = 0.0f;
        if (node.has(kBallPathNode_InitialArc)) {
            // Nodes of the first 0.1 seconds are ignored. Written as a negated comparison so that
            // a NaN age is skipped too.
            if (!(age > 0.1f))
                continue;
            // Reach grows by 6 per second but is at least 1.5, a floor that holds up to an age of
            // 0.25 seconds.
            reach = 6.0f * age > 1.5f ? 6.0f * age : 1.5f;
        } else {
            if (!runs)
                continue;
            // Rounds the age to the nearest whole number of runs. With a run time of 3, age 1
            // gives 0.83 and is skipped, age 4 gives 1.83 and so k = 1, and age 5 gives 2.17 and
            // so k = 2.
            const float rounded = age / runTime + 0.5f; // k = floor(rounded), at most 4
            if (!(rounded >= 1.0f))
                continue;
            // The comparison comes before the cast, so a very large age never reaches an int
            // conversion it would overflow.
            k = rounded >= 4.0f ? 4 : int32_t(rounded);
            // Capped at 40: one run at age 4 reaches 32, while two runs at age 5 would reach 50
            // and get 40.
            reach = kRunReachSpeed[k] * age < 40.0f ? kRunReachSpeed[k] * age : 40.0f;
        }
        const vec2 g = node.ground();
        for (int32_t i = 0; i < kPositions; ++i) {
            const float d = length2(g - positions[i]);
            if (d < reach && d < dist[k][i])
                dist[k][i] = d;
        }
    }

    // Candidates in position order, then sorted by weight (highest first)
    // and average distance (smallest first); the sort is stable, so equal
    // candidates keep position order.
    CKnowledgeList<UsageCandidate, kPositions> candidates;
    candidates.setCapacity();
    for (int32_t i = 0; i < kPositions; ++i) {
        float sum = 0.0f, weight = 0.0f;
        int32_t count = 0;
        for (int32_t k = 0; k < kUsageCategories; ++k)
            if (dist[k][i] < kUsageLargestFloat) {
                sum += dist[k][i];
                weight += kCategoryWeight[k];
                ++count;
            }
        // Positions that no node came within reach of are left out, so the average never divides
        // by zero.
        if (!excluded[i] && sum > 0.0f && count >= 1)
            candidates.push({i, weight, sum / float(count)});
    }
    // Weight outranks closeness: a position near the early ball and the one-run ball weighs 3 and
    // beats one of weight 1, however small the latter's average distance.
    knowledgeSortStably(&candidates, [](const UsageCandidate& a, const UsageCandidate& b) {
        return a.weight > b.weight || (a.weight == b.weight && a.average < b.average);
    });
    const int32_t n = candidates.size();
    const UsageCandidate* const ranked = candidates.entries;

    // What the best four gain, the positions not taken lose evenly.
    const int32_t best = n < 4 ? n : 4;
    // Filled completely before any payout, so that no winner pays for another winner's gain.
    bool taken[kPositions] = {};
    for (int32_t j = 0; j < best; ++j)
        taken[ranked[j].position] = true;
    // At least 61, since no more than four of the 65 positions are taken.
    const float rest = float(kPositions - best);
    for (int32_t j = 0; j < best; ++j) {
        const int32_t position = ranked[j].position;
        // The best position with weight 3 gains 0.5 * 3 = 1.5, and each of 61 others then loses
        // about 0.025.
        float t = kUsageShares[j] * ranked[j].weight;
        // Keeps the result at or below the ceiling. A benefit that already starts at 6 makes t =
        // -1: the position drops to 5 and the others share the difference, so the sum still holds.
        if (t > kUsageBenefitCeiling - benefits[position])
            t = kUsageBenefitCeiling - benefits[position];
        // Runs over positions 0 to 64; the last benefit, index 65, keeps the value copied from the
        // map.
        for (int32_t p = 0; p < kPositions; ++p)
            if (!taken[p])
                benefits[p] -= t / rest;
        benefits[position] += t;
    }
}

paLuaClassInfo g_CAiTacticsFieldUsageListenerConfigClassInfo;
paLuaClassInfo g_CAiTacticsFieldUsageListenerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFieldUsageListener, g_CFieldUsageListenerRegistration);

namespace {

using Listener = CAiTacticsFieldUsageListener;
using ListenerConfig = CAiTacticsFieldUsageListenerConfig;

void pushUsagePosition(lua_State* L, int32_t position)
{
    const FieldingPosition p = FieldingPosition(position);
    paLuaClassOf<FieldingPosition>::info()->push(L, paLuaClassOf<FieldingPosition>::info(), &p);
}

// A table keyed by the FieldingPosition enumerators.
paLuaPushed pushUsageBenefits(lua_State* L, const float* benefits)
{
    lua_createtable(L, 0, FieldingPositionCount);
    for (int32_t i = 0; i < FieldingPositionCount; ++i) {
        pushUsagePosition(L, i);
        lua_pushnumber(L, benefits[i]);
        lua_rawset(L, -3);
    }
    return paLuaPushed{1};
}

// The benefit at the top of the stack (popped): false for nil.
bool popUsageBenefit(lua_State* L, const char* method, int32_t position, float* out)
{
    // Checks the actual Lua type, so a string such as "2" is an error and is not converted. For
    // nil, out is left untouched, and callers rely on that for their defaults.
    const int type = lua_type(L, -1);
    if (type != LUA_TNIL && type != LUA_TNUMBER)
        luaL_error(L, "%s: the benefit of position %d must be a number", method, position);
    if (type == LUA_TNUMBER)
        *out = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return type == LUA_TNUMBER;
}

// Reads benefit i from table[i + 1]; others keep their values.
void usageSetBenefits(CFieldUsage& usage, lua_State* L, paLuaTable table)
{
    // Lua arrays start at 1, so benefit 0 comes from table[1].
    for (int32_t i = 0; i < FieldingPositionCount; ++i) {
        lua_rawgeti(L, table.index(), i + 1);
        popUsageBenefit(L, "CFieldUsage.setBenefits", i, &usage.usage[i]);
    }
}
paLuaPushed usageGetBenefits(const CFieldUsage& usage, lua_State* L) { return pushUsageBenefits(L, usage.usage); }

// Benefit i from table[FieldingPosition i], else table[i + 1], else 0.
void overrideSetBenefits(CFieldOverride& o, lua_State* L, paLuaTable table)
{
    for (int32_t i = 0; i < FieldingPositionCount; ++i) {
        float value = 0.0f;
        pushUsagePosition(L, i);
        lua_rawget(L, table.index());
        // For position 3 the enumerator key is tried first and then table[4]. The pop inside
        // popUsageBenefit removes the first result before the second lookup, which keeps the stack
        // level.
        if (!popUsageBenefit(L, "CFieldOverride.setBenefits", i, &value)) {
            lua_rawgeti(L, table.index(), i + 1);
            popUsageBenefit(L, "CFieldOverride.setBenefits", i, &value);
        }
        o.benefits.usage[i] = value;
    }
}
paLuaPushed overrideGetBenefits(const CFieldOverride& o, lua_State* L) { return pushUsageBenefits(L, o.benefits.usage); }

// Keys are player ids 0..127 and values positions 0..65, at most nine
// pairs; they go in by id, so the slots never depend on table order.
void luaSetOverrides(CFieldOverride& o, lua_State* L, paLuaTable table)
{
    // Indexed by player id, with -1 for ids not given. Pairs are collected here first, so a bad
    // key or value raises its error before the override is touched.
    int32_t position[128];
    for (int32_t& p : position)
        p = -1;
    int32_t pairs = 0;
    lua_pushnil(L);
    while (lua_next(L, table.index()) != 0) {
        // The type is tested before lua_tonumber, because converting a string key in place would
        // confuse lua_next. Other types become -1 and fail the range test.
        const double key = lua_type(L, -2) == LUA_TNUMBER ? lua_tonumber(L, -2) : -1.0;
        // The cast is reached only for values in range, and the round trip rejects fractions: 3.5
        // becomes 3, which differs. NaN fails the range test.
        if (!(key >= 0.0 && key <= 127.0) || double(int32_t(key)) != key)
            luaL_error(L, "CFieldOverride.setOverrides: keys must be player ids 0 to 127");
        const double value = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : -1.0;
        if (!(value >= 0.0 && value < double(FieldingPositionCount)) || double(int32_t(value)) != value)
            luaL_error(L, "CFieldOverride.setOverrides: player %d: a position 0 to 65 expected", int32_t(key));
        position[int32_t(key)] = int32_t(value);
        if (++pairs > 9)
            luaL_error(L, "CFieldOverride.setOverrides: at most 9 players");
        // Pops the value but leaves the key, which lua_next needs to find the following pair.
        lua_pop(L, 1);
    }
    o.reset();
    // Copied after the reset and put back after the inserts, so the inserts have no lasting effect
    // on the benefits.
    const CFieldUsage benefits = o.benefits;
    for (int32_t id = 0; id < 128; ++id)
        if (position[id] >= 0)
            o.insert(uint8_t(id), position[id]);
    o.benefits = benefits;
}

// Returns plain integers, player id to position, the same shape luaSetOverrides accepts.
paLuaPushed luaGetOverrides(const CFieldOverride& o, lua_State* L)
{
    lua_createtable(L, 0, 9);
    for (const CFieldOverride::Slot& slot : o.slots)
        if (slot.id != o.emptyKey) {
            lua_pushinteger(L, slot.id);
            lua_pushinteger(L, slot.position);
            lua_rawset(L, -3);
        }
    return paLuaPushed{1};
}

// Each table is a set keyed by FieldingPosition. A slot is looked up in all three, so one fielder
// can add to several counts; the results come back in parameter order.
std::tuple<int32_t, int32_t, int32_t> countLegsideBehindOutfielders(const CFieldOverride& o, lua_State* L,
                                                                    paLuaTable legside, paLuaTable behind,
                                                                    paLuaTable outfield)
{
    int32_t counts[3] = {};
    const paLuaTable* tables[3] = {&legside, &behind, &outfield};
    for (const CFieldOverride::Slot& slot : o.slots) {
        // The unsigned comparison rejects negative positions along with those past the end.
        if (slot.id == o.emptyKey || uint32_t(slot.position) >= uint32_t(FieldingPositionCount))
            continue;
        for (int32_t t = 0; t < 3; ++t) {
            pushUsagePosition(L, slot.position);
            lua_rawget(L, tables[t]->index());
            // A missing key reads as nil and adds nothing. Lua treats the number 0 as true, so
            // such an entry does count.
            counts[t] += lua_toboolean(L, -1) ? 1 : 0;
            lua_pop(L, 1);
        }
    }
    return {counts[0], counts[1], counts[2]};
}

int32_t listenerPositionArg(lua_State* L, FieldingPosition position)
{
    // Argument 2, since the listener itself is argument 1. The limit is kPositions and not
    // kBenefits, because positions and neighbours have no entry 65.
    if (uint32_t(position) >= uint32_t(Listener::kPositions))
        luaL_argerror(L, 2, "a fielding position 0 to 64 expected");
    return int32_t(position);
}

// Without an id the event carries a default CGuid, the same id onPreWipe uses.
void luaOnDisposalEvent(Listener& l, paLuaOptional<CGuid> id, Time time) { l.onDisposalEvent(id.present ? id.value : CGuid(), time); }
void luaOnPreWipe(Listener& l) { l.onPreWipe(); }
bool luaUpdateDisposal(Listener& l, const CBallKnowledge& ball, const ListenerConfig& config) { return l.updateDisposal(ball, config); }
// Reads the map from the tactics and leaves the result in the listener, where scripts fetch it
// with getBenefits.
void luaEvaluateDisposal(Listener& l, const ListenerConfig& config, const CTeamTactics& tactics)
{
    l.evaluateDisposal(config, tactics.zeroSumHeatMap);
}
void luaAddPosition(Listener& l, lua_State* L, FieldingPosition position, vec2 point) { l.positions[listenerPositionArg(L, position)] = point; }
vec2 luaGetPosition(const Listener& l, lua_State* L, FieldingPosition position) { return l.positions[listenerPositionArg(L, position)]; }
void luaClearNeighbours(Listener& l)
{
    for (CIdSet& s : l.neighbours)
        s = CIdSet();
}
// Replaces the position's set; it does not merge with an earlier one.
void luaAddNeighbours(Listener& l, lua_State* L, FieldingPosition position, const CIdSet& set) { l.neighbours[listenerPositionArg(L, position)] = set; }
paLuaPushed listenerBenefits(const Listener& l, lua_State* L) { return pushUsageBenefits(L, l.benefits); }

} // namespace

void luaRegisterCFieldUsageListener(paLuaTableScope& scope)
{
    // These registrations run first because the calls below continue CFieldUsage and
    // CFieldOverride instead of beginning them.
    luaRunClassRegistration(scope, g_CTeamTacticsRegistration);
    luaRunClassRegistration(scope, g_FieldingPositionRegistration);
    luaContinueClass<CFieldUsage>(scope)
        .method("setBenefits", &usageSetBenefits)
        .method("getBenefits", &usageGetBenefits);
    luaContinueClass<CFieldOverride>(scope)
        .method("setBenefits", &overrideSetBenefits)
        .method("getBenefits", &overrideGetBenefits)
        .method("setOverrides", &luaSetOverrides)
        .method("getOverrides", &luaGetOverrides)
        .method("getCountOfLegsideBehindOutfielders", &countLegsideBehindOutfielders);
    luaBeginValueClass<ListenerConfig>(scope, "CAiTacticsFieldUsageListenerConfig", 0, luaConstructValue<ListenerConfig>)
        .field("runMinSpeed", &ListenerConfig::runMinSpeed)
        .field("boundaryConfig", &ListenerConfig::boundaryConfig);
    luaBeginValueClass<Listener>(scope, "CAiTacticsFieldUsageListener", 0, luaConstructValue<Listener>)
        .method("onDisposalEvent", &luaOnDisposalEvent)
        .method("onPreWipe", &luaOnPreWipe)
        .method("updateDisposal", &luaUpdateDisposal)
        .method("evaluateDisposal", &luaEvaluateDisposal)
        .method("addPosition", &luaAddPosition)
        .method("getPosition", &luaGetPosition)
        .method("clearNeighbours", &luaClearNeighbours)
        .method("addNeighbours", &luaAddNeighbours)
        .method("getBenefits", &listenerBenefits);
}
