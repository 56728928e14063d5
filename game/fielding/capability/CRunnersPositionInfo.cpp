/*
 * Keeps a short history of both batters' distances from their creases and answers what a distance
 * was at a given time. Scripts add samples through add, which keeps them packed from index 0 in
 * the order they came. The two distance queries share one search that stops at the first sample
 * not before the asked time, so samples must be added in rising time order.
 */
#include "game/fielding/capability/CRunnersPositionInfo.h"

#include "engine/luabind/paLuaBind.h"

#include <cstring>
#include <tuple>

CRunnersPositionInfo::CRunnersPositionInfo()
{
    // Clears padding and unused entries as well, so the whole record has known bytes. The capacity
    // has to be set after this, or it would be wiped.
    memset(static_cast<void*>(this), 0, sizeof *this);
    capacity = kCapacity;
}

void CRunnersPositionInfo::add(float time, float strikerDistance, bool strikerFlag, float nonStrikerDistance,
                               bool nonStrikerFlag)
{
    // Indexing goes by held() rather than count, so a count outside 0 to 30 cannot lead outside
    // the array.
    int32_t n = held();
    if (n == kCapacity) {
        // With 30 held, entries 1 to 29 move down to 0 to 28 and the new sample goes in at 29;
        // count stays 30.
        memmove(&entries[0], &entries[1], sizeof(CRunnersPositionEntry) * size_t(kCapacity - 1));
        --n;
    }
    CRunnersPositionEntry& e = entries[n];
    memset(&e, 0, sizeof e);
    e.time = time;
    e.strikerFlag = strikerFlag;
    e.nonStrikerDistance = nonStrikerDistance;
    e.nonStrikerFlag = nonStrikerFlag;
    e.strikerDistance = strikerDistance;
    count = n + 1;
}

namespace {

float runnersDistanceAt(const CRunnersPositionInfo& info, float t, bool striker, bool* flag)
{
    // Zeros stand for the origin. With a last sample of distance 6 at time 2, asking for time 3
    // gives 6 + (0 - 6) * (1 / -2) = 9, on the line from the origin through that sample.
    float previousTime = 0.0f, previousDistance = 0.0f, nextTime = 0.0f, nextDistance = 0.0f;
    bool seen = false;
    for (int32_t i = 0; i < info.held(); ++i) {
        const CRunnersPositionEntry& e = info.entries[i];
        const float distance = striker ? e.strikerDistance : e.nonStrikerDistance;
        // A sample exactly at t counts as the next one: its distance comes back unchanged, but its
        // flag is not included.
        if (e.time < t) {
            previousTime = e.time;
            previousDistance = distance;
            seen = seen || (striker ? e.strikerFlag : e.nonStrikerFlag);
            continue;
        }
        nextTime = e.time;
        nextDistance = distance;
        break;
    }
    *flag = seen;
    return previousDistance + (nextDistance - previousDistance) * ((t - previousTime) / (nextTime - previousTime));
}

} // namespace

float CRunnersPositionInfo::strikerDistanceAt(float t, bool* flag) const { return runnersDistanceAt(*this, t, true, flag); }
float CRunnersPositionInfo::nonStrikerDistanceAt(float t, bool* flag) const
{
    return runnersDistanceAt(*this, t, false, flag);
}

// ---------------------------------------------------------------- Lua class "CRunnersPositionInfo"

paLuaClassInfo g_CRunnersPositionInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRunnersPositionInfo, g_CRunnersPositionInfoRegistration);

namespace {

using RunnersPositions = CRunnersPositionInfo;

// Returns the distance and the flag together, so that scripts need not pass a pointer for the
// flag.
std::tuple<float, bool> runnersStrikerAt(const RunnersPositions& info, float t)
{
    bool flag = false;
    const float d = info.strikerDistanceAt(t, &flag);
    return {d, flag};
}
std::tuple<float, bool> runnersNonStrikerAt(const RunnersPositions& info, float t)
{
    bool flag = false;
    const float d = info.nonStrikerDistanceAt(t, &flag);
    return {d, flag};
}
// The scripts' debugging hook: prints nothing.
void runnersPrintHistory(const RunnersPositions&) {}

} // namespace

void luaRegisterCRunnersPositionInfo(paLuaTableScope& scope)
{
    luaBeginValueClass<RunnersPositions>(scope, "CRunnersPositionInfo", 0, luaConstructValue<RunnersPositions>)
        .fetchSize()
        .method("addRunnersPositionInfo", &RunnersPositions::add)
        .method("printHistory", &runnersPrintHistory)
        .method("getStrikerDistanceFromCreaseAtTime", &runnersStrikerAt)
        .method("getNonStrikerDistanceFromCreaseAtTime", &runnersNonStrikerAt);
}
