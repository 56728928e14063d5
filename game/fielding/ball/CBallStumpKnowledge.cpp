/*
 * Keeps the ball's return estimates in a ring and averages the recent ones. Adding moves the head
 * forward and overwrites the slot it reaches; reading starts at the head and steps backwards
 * through nextReturnSlot(), which both the smoothing and the script iterator use. hasEntries
 * separates a fresh ring from one whose head happens to be 0.
 */
#include "game/fielding/ball/CBallStumpKnowledge.h"

#include "engine/luabind/paLuaBind.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"

vec3 CBallStumpKnowledge::closestPosition(CStump end) const
{
    if (end == kStump_StrikerEnd)
        return strikerEndClosestPosition;
    if (end == kStump_NonStrikerEnd)
        return nonStrikerEndClosestPosition;
    return vec3::Zero();
}

void CBallStumpKnowledge::addReturnTimes(Time made, Time strikerEndReturn, Time nonStrikerEndReturn)
{
    // Masking wraps the index because the ring size is a power of two: after slot 63 comes (63 +
    // 1) & 63 = 0. The first entry of a new record lands in slot 1.
    head = (headSlot() + 1) & (kRingSize - 1);
    returnTimes[head] = CBallReturnTimes{made, strikerEndReturn, nonStrikerEndReturn};
    hasEntries = 1;
}

const CBallReturnTimes* CBallStumpKnowledge::newestReturnTimes() const
{
    return hasEntries ? &returnTimes[headSlot()] : nullptr;
}

int32_t CBallStumpKnowledge::nextReturnSlot(int32_t from) const
{
    if (!hasEntries)
        return -1;
    if (from < 0)
        return headSlot();
    // Stepping back from slot 0 gives -1 & 63 = 63. With the head at 5 the walk visits 5 to 0,
    // then 63 to 7, and stops before 6.
    const int32_t next = (from - 1) & (kRingSize - 1);
    return next == ((headSlot() + 1) & (kRingSize - 1)) ? -1 : next;
}

float CBallStumpKnowledge::getSmoothedReturnTime(CStump end, Time now) const
{
    float sum = 0.0f;
    int32_t counted = 0;
    for (int32_t slot = nextReturnSlot(-1); slot >= 0; slot = nextReturnSlot(slot)) {
        const CBallReturnTimes& entry = returnTimes[slot];
        const Time back = end == kStump_StrikerEnd ? entry.strikerEndReturn : entry.nonStrikerEndReturn;
        const float left = knowledgeSecondsAfter(back, now);
        sum += left > 0.0f ? left : 0.0f;
        ++counted;
        // Tested after the entry is summed, so the one that ends the walk still counts: ages of
        // 0.1, 0.3, 0.5 and 0.7 seconds average the first three.
        if (knowledgeSecondsAfter(now, entry.made) >= kSmoothingAge)
            break;
    }
    return counted > 0 ? sum / float(counted) : 0.0f;
}

paLuaClassInfo g_CBallStumpKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallStumpKnowledge, g_CBallStumpKnowledgeRegistration);

namespace {

using S = CBallStumpKnowledge;

int32_t nextReturnSlotOf(const S& s, int32_t from) { return s.nextReturnSlot(from); }
// The mask keeps a slot passed from script inside the array.
Time strikerEndReturnAt(const S& s, int32_t slot) { return s.returnTimes[slot & (S::kRingSize - 1)].strikerEndReturn; }

} // namespace

void luaRegisterCBallStumpKnowledge(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CStumpRegistration);
    luaBeginValueClass<S>(scope, "CBallStumpKnowledge", 0, luaConstructValue<S>)
        .readOnlyField("strikerEndClosestTime", &S::strikerEndClosestTime)
        .readOnlyField("strikerEndClosestPosition", &S::strikerEndClosestPosition)
        .readOnlyField("nonStrikerEndClosestTime", &S::nonStrikerEndClosestTime)
        .readOnlyField("nonStrikerEndClosestPosition", &S::nonStrikerEndClosestPosition)
        .method("getSmoothedReturnTime", &S::getSmoothedReturnTime)
        .iterator("iterReturnTimes", &nextReturnSlotOf, &strikerEndReturnAt)
        .fetchSize();
}
