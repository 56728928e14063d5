/*
 * Holds a catalogue of throwing animations and picks one for a throw. A pick copies the
 * catalogue's list, drops the entries with the wrong hand or urgency, sorts the rest by nearness
 * of average speed and draws among the leaders with a generator seeded from a replaceable source.
 * Two maps beside the list keep a speed range and a branch frame by name, and a name in them need
 * not be in the list. The Lua wrappers at the end turn a full list, a full map or a bad index into
 * script errors before the containers are touched.
 */
#include "game/fielding/returns/CThrowAnimation.h"

#include "engine/core/containers/paSort.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"

#include <cstring>

paLuaClassInfo g_CThrowDataClassInfo;
paLuaClassInfo g_CThrowAnimationListClassInfo;
paLuaClassInfo g_CThrowAnimListClassInfo;
PA_LUA_REGISTRATION(luaRegisterCThrowAnimation, g_CThrowAnimationRegistration);

// Defined outside the class because sizeof needs the complete type.
const int32_t CThrowAnimList::kFetchSize = int32_t(sizeof(CThrowAnimList));

// The length test comes first so that memcmp stays inside the 64-byte array. The byte after the
// match must then be zero, so "run" does not match a stored "runFast". A name of exactly 64
// characters has no terminator to check, and a longer one matches nothing.
bool CThrowData::nameEquals(const char* name) const
{
    const size_t n = strlen(name);
    return n <= size_t(kNameSize) && memcmp(animName, name, n) == 0 && (n == size_t(kNameSize) || animName[n] == 0);
}

namespace {

int32_t clockThrowSeed()
{
    return Random::fromClock().state;
}

// Shared by all catalogues. It is never null, so selectAnimation calls it without a check.
paThrowAnimationSeedFn g_throwSeedSource = clockThrowSeed;

// Removes in one pass by moving the last live entry into the freed slot. With A, B, C, D and B
// dropped, D moves to slot 1 and n becomes 3. The index stays put after a removal because the
// entry moved in has not been tested yet.
template <class Drop>
void removeEntries(CThrowAnimationList* list, Drop drop)
{
    auto& l = list->list;
    int32_t n = l.size();
    for (int32_t i = 0; i < n;) {
        if (drop(l.entries[i])) {
            l.entries[i] = l.entries[n - 1];
            --n;
        } else {
            ++i;
        }
    }
    // Only the count shrinks; the slots past it keep their old contents and must not be read.
    l.count = n;
}

// Orders by the distance of the average speed from the wanted one. For speed 20, averages 18 and
// 22 are both 2 away, so the signed differences -2 and 2 decide and 18 goes first.
int compareFitness(const void* a, const void* b, void* userData)
{
    // The user data must point to a float, as sortAnimListByThrowSpeedFitness passes it.
    const float speed = *static_cast<const float*>(userData);
    const float da = static_cast<const CThrowData*>(a)->throwSpeedRange.average - speed;
    const float db = static_cast<const CThrowData*>(b)->throwSpeedRange.average - speed;
    const float fa = da < 0.0f ? -da : da;
    const float fb = db < 0.0f ? -db : db;
    if (fa != fb)
        return fa < fb ? -1 : 1;
    // Equally near: the lower average first, so that equal averages stay
    // together and the draw's group is the same whatever the input order.
    return da < db ? -1 : db < da ? 1 : 0;
}

// Ignores the element size it is given and swaps whole records by type, so it fits arrays of
// CThrowData only.
void swapThrowData(void* a, void* b, int32_t)
{
    CThrowData t = *static_cast<CThrowData*>(a);
    *static_cast<CThrowData*>(a) = *static_cast<CThrowData*>(b);
    *static_cast<CThrowData*>(b) = t;
}

} // namespace

void filterAnimListByThrowingHand(CThrowAnimationList* list, int32_t hand)
{
    removeEntries(list, [hand](const CThrowData& d) { return d.hand != hand; });
}

void filterAnimListByUrgency(CThrowAnimationList* list, int32_t urgency)
{
    removeEntries(list, [urgency](const CThrowData& d) { return d.urgency != urgency; });
}

void filterAnimListByThrowSpeed(CThrowAnimationList* list, float speed)
{
    removeEntries(list, [speed](const CThrowData& d) { return !d.throwSpeedRange.contains(speed); });
}

void sortAnimListByThrowSpeedFitness(CThrowAnimationList* list, float speed)
{
    quickSort(list->list.entries, list->list.size(), int32_t(sizeof(CThrowData)), &compareFitness, &swapThrowData,
              &speed);
}

void setThrowAnimationSeedSource(paThrowAnimationSeedFn source)
{
    // Null restores the clock, which keeps the pointer callable.
    g_throwSeedSource = source ? source : clockThrowSeed;
}

// Accepts duplicate names; getThrowData then returns the one added first, while selectAnimation
// can draw either.
bool CThrowAnimList::addThrowAnimation(const char* animName, float duration, float minSpeed, float maxSpeed,
                                       int32_t hand, int32_t urgency)
{
    CThrowData d;
    const size_t n = strlen(animName);
    // The new record's name is all zeros, so a short name is padded and terminated without further
    // work. A name over 64 characters is cut, and nameEquals then finds it only by its first 64.
    memcpy(d.animName, animName, n < size_t(CThrowData::kNameSize) ? n : size_t(CThrowData::kNameSize));
    d.duration = duration;
    d.throwSpeedRange = CRange(minSpeed, maxSpeed);
    d.hand = hand;
    d.urgency = urgency;
    // Tested before the push, so a full list is left as it was.
    if (m_animations.list.size() >= CThrowAnimationList::kCapacity)
        return false;
    m_animations.list.push(d);
    return true;
}

// Works on a copy because the filters and the sort change the list they are given. The speed
// ranges are not used as a filter here: the nearest average wins even when the wanted speed lies
// outside its range.
CThrowData CThrowAnimList::selectAnimation(int32_t hand, float throwSpeed, const int32_t* urgency) const
{
    CThrowAnimationList copy = m_animations;
    filterAnimListByThrowingHand(&copy, hand);
    if (urgency)
        filterAnimListByUrgency(&copy, *urgency);
    const int32_t n = copy.list.size();
    // The return keeps entries[0] below from being read on an empty list.
    if (n == 0)
        return CThrowData();
    sortAnimListByThrowSpeedFitness(&copy, throwSpeed);
    // Counts the leaders whose average equals the first one's; the sort has put them side by side.
    // For speed 19 and averages 22, 18, 18 the order is 18, 18, 22, best ends at 2 and the draw is
    // 0 or 1. Averages equally near on opposite sides do not share a group.
    int32_t best = 1;
    while (best < n && copy.list.entries[best].throwSpeedRange.average == copy.list.entries[0].throwSpeedRange.average)
        ++best;
    // A new generator for each call, so a source that returns a fixed seed repeats the pick for
    // the same list and arguments.
    Random random(g_throwSeedSource());
    return copy.list.entries[random.nextIntBelow(best)];
}

CThrowData CThrowAnimList::getThrowData(const char* animName) const
{
    for (int32_t i = 0; i < m_animations.list.size(); ++i)
        if (m_animations.list.entries[i].nameEquals(animName))
            return m_animations.list.entries[i];
    return CThrowData();
}

// A name already in the map gets its range overwritten, so the last call wins. That is why found
// is not looked at.
void CThrowAnimList::addThrowAnimationSpeedRange(const paString& animName, float min, float max)
{
    bool found = false;
    const int32_t at = m_speedRanges.insert(animName, &found);
    m_speedRanges.slotAt(at).range = CRange(min, max);
}

// The pointer leads into the map's own slot, and is null for an unknown name.
const CRange* CThrowAnimList::getThrowAnimationSpeedRange(const paString& animName) const
{
    const RangeSlot* slot = m_speedRanges.find(animName);
    return slot ? &slot->range : nullptr;
}

void CThrowAnimList::addBranchIntoFrame(const paString& animName, int32_t frame)
{
    bool found = false;
    const int32_t at = m_branchFrames.insert(animName, &found);
    m_branchFrames.slotAt(at).frame = frame;
}

const int32_t* CThrowAnimList::getBranchIntoFrame(const paString& animName) const
{
    const FrameSlot* slot = m_branchFrames.find(animName);
    return slot ? &slot->frame : nullptr;
}

// A name already present fits even in a full map, since adding it again only overwrites. With 128
// names held, a known one gives true and a new one false.
bool CThrowAnimList::rangesHaveRoomFor(const paString& animName) const
{
    return m_speedRanges.getCount() < kMaxNames || m_speedRanges.find(animName) != nullptr;
}

bool CThrowAnimList::framesHaveRoomFor(const paString& animName) const
{
    return m_branchFrames.getCount() < kMaxNames || m_branchFrames.find(animName) != nullptr;
}

namespace {

using Data = CThrowData;
using AnimList = CThrowAnimationList;
using Anims = CThrowAnimList;

// Looks for the terminator within the 64 bytes and pushes by length, because a name that fills the
// array has none.
paLuaPushed dataName(const Data& d, lua_State* L)
{
    const void* end = memchr(d.animName, 0, sizeof d.animName);
    const size_t n = end ? size_t(static_cast<const char*>(end) - d.animName) : sizeof d.animName;
    lua_pushlstring(L, d.animName, n);
    return paLuaPushed{1};
}
CThrowUrgency dataUrgency(const Data& d) { return CThrowUrgency(d.urgency); }
CHandEnum dataHand(const Data& d) { return CHandEnum(d.hand); }

int32_t listCount(const AnimList& l) { return l.list.size(); }
// Hand-written: an index outside the list is the script's error.
Data listGet(const AnimList& l, lua_State* L, paLuaInteger index)
{
    // Checked before the subtraction below, and luaL_error does not return. A list of 3 takes 1 to
    // 3 and reads entries 0 to 2; an empty list refuses every index.
    if (index.value < 1 || index.value > l.list.size())
        luaL_error(L, "CThrowAnimationList:get: index %d outside 1..%d", int(index.value), l.list.size());
    return l.list.entries[index.value - 1];
}

// These four change the list they are given in place.
void byHand(AnimList& l, CHandEnum hand) { filterAnimListByThrowingHand(&l, hand); }
void byUrgency(AnimList& l, CThrowUrgency urgency) { filterAnimListByUrgency(&l, urgency); }
void bySpeed(AnimList& l, float speed) { filterAnimListByThrowSpeed(&l, speed); }
void byFitness(AnimList& l, float speed) { sortAnimListByThrowSpeedFitness(&l, speed); }

// Hand-written: a full list is the script's error.
void addAnimation(Anims& a, lua_State* L, const char* name, float duration, float minSpeed, float maxSpeed,
                  CHandEnum hand, CThrowUrgency urgency)
{
    if (!a.addThrowAnimation(name, duration, minSpeed, maxSpeed, hand, urgency))
        luaL_error(L, "CThrowAnimList:addThrowAnimation: the list holds %d animations", CThrowAnimationList::kCapacity);
}

Data selectAnimation(const Anims& a, CHandEnum hand, float speed, paLuaOptional<CThrowUrgency> urgency)
{
    // Absence has to travel as a null pointer, because 0 is kThrowUrgency_Low and would filter.
    const int32_t u = urgency.present ? int32_t(urgency.value) : 0;
    return a.selectAnimation(hand, speed, urgency.present ? &u : nullptr);
}

Data throwData(const Anims& a, const char* name) { return a.getThrowData(name); }

// Hand-written: a 129th name in a map is the script's error, not a stop.
void addSpeedRange(Anims& a, lua_State* L, paString name, float min, float max)
{
    // Has to come before the insert, which is fatal for a new name in a full map.
    if (!a.rangesHaveRoomFor(name))
        luaL_error(L, "CThrowAnimList: the speed range map holds %d names; '%s' does not fit",
                   CThrowAnimList::kMaxNames, name.c_str());
    a.addThrowAnimationSpeedRange(name, min, max);
}

// Hand-written: as addSpeedRange, for the branch frame map.
void addBranchFrame(Anims& a, lua_State* L, paString name, paLuaInteger frame)
{
    if (!a.framesHaveRoomFor(name))
        luaL_error(L, "CThrowAnimList: the branch frame map holds %d names; '%s' does not fit",
                   CThrowAnimList::kMaxNames, name.c_str());
    a.addBranchIntoFrame(name, int32_t(frame.value));
}

paLuaOptional<CRange> speedRange(const Anims& a, paString name)
{
    paLuaOptional<CRange> out;
    const CRange* r = a.getThrowAnimationSpeedRange(name);
    out.present = r != nullptr;
    if (r)
        out.value = *r;
    return out;
}

// The present flag tells a stored frame 0 from a name without a frame.
paLuaOptional<int32_t> branchFrame(const Anims& a, paString name)
{
    paLuaOptional<int32_t> out;
    const int32_t* f = a.getBranchIntoFrame(name);
    out.present = f != nullptr;
    out.value = f ? *f : 0;
    return out;
}

// Returns by value, so a script that filters or sorts the result leaves the catalogue alone.
AnimList animations(const Anims& a) { return a.getThrowAnimations(); }

} // namespace

void luaRegisterCThrowAnimation(paLuaTableScope& scope)
{
    // CThrowUrgency and CHandEnum appear in the signatures bound below, so the registrations that
    // supply them run first.
    luaRunClassRegistration(scope, g_CThrowConfigRegistration);
    luaRunClassRegistration(scope, g_CHandEnumRegistration);
    luaBeginValueClass<Data>(scope, "CThrowData", 0, luaConstructValue<Data>)
        .defaultConstructed()
        .property("animName", &dataName)
        .readOnlyField("duration", &Data::duration)
        .readOnlyField("throwSpeedRange", &Data::throwSpeedRange)
        .property("urgency", &dataUrgency)
        .property("hand", &dataHand)
        .fetchSize();
    luaBeginValueClass<AnimList>(scope, "CThrowAnimationList", 0, luaConstructValue<AnimList>)
        .defaultConstructed()
        .method("getCount", &listCount)
        .method("get", &listGet)
        .fetchSize();
    luaBeginClass<Anims>(scope, "CThrowAnimList")
        .ownedConstructor<>()
        .method("addThrowAnimation", &addAnimation)
        .method("selectAnimation", &selectAnimation)
        .method("getThrowData", &throwData)
        .method("addThrowAnimationSpeedRange", &addSpeedRange)
        .method("getThrowAnimationSpeedRange", &speedRange)
        .method("addBranchIntoFrame", &addBranchFrame)
        .method("getBranchIntoFrame", &branchFrame)
        .method("getThrowAnimations", &animations)
        .fetchSize();
    luaAddFunction(scope, "filterAnimListByThrowingHand", &byHand);
    luaAddFunction(scope, "filterAnimListByUrgency", &byUrgency);
    luaAddFunction(scope, "filterAnimListByThrowSpeed", &bySpeed);
    luaAddFunction(scope, "sortAnimListByThrowSpeedFitness", &byFitness);
}
