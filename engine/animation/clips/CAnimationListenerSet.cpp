/*
 * Keeps Lua callbacks that fire when playback passes a clip time or a named metadata event. An
 * advance from one clip time to another is cut into one or two half-open intervals. Each interval
 * fires its time listeners first and then its events, and every call receives the moment the point
 * was passed. Callbacks may change the set while it is being walked, so entries are known by id
 * across a call and the loops test their index again.
 */
#include "engine/animation/clips/CAnimationListenerSet.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"

#include <cmath>
#include <cstring>
#include <lua.hpp>
#include <new>

#include "engine/luabind/paLuaBind.h"

// 1.5 gives 1500000, and a fraction of a microsecond is cut toward zero. The limits are compared
// as doubles because converting an out-of-range double to an integer is undefined.
int64_t secondsToMicrosecondsSaturated(double seconds)
{
    const double us = seconds * 1000000.0;
    if (!(us == us))
        return 0;
    const double limit = double(Time::kMaxCheckedMicroseconds);
    if (us >= limit)
        return Time::kMaxCheckedMicroseconds;
    if (us <= -limit)
        return -Time::kMaxCheckedMicroseconds;
    return int64_t(us);
}

CAnimationListenerSet::~CAnimationListenerSet() { clearListeners(); }

void CAnimationListenerSet::add(lua_State* L, int function, const char* name, float time, bool once)
{
    Entry* entry = m_entries.pushBack();
    new (entry) Entry();
    entry->time = time;
    int32_t n = 0;
    // Copies at most kNameLength characters with A-Z lowered. A null name becomes the empty
    // string, which strstr finds in every event name, so that listener hears all events.
    for (; name && name[n] && n < kNameLength; ++n) {
        const char c = name[n];
        entry->name[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    entry->name[n] = '\0';
    entry->once = once ? 1 : 0;
    // Positions change when entries are removed, so the id is what identifies an entry later.
    entry->id = m_nextId++;
    entry->function.assignFromStack(L, function);
}

void CAnimationListenerSet::addEventListener(lua_State* L, int function, const char* name)
{
    add(L, function, name, kEventListenerTime, false);
}

void CAnimationListenerSet::addOnceOffEventListener(lua_State* L, int function, const char* name)
{
    add(L, function, name, kEventListenerTime, true);
}

void CAnimationListenerSet::addOnceOffTimeListener(lua_State* L, int function, float clipTime)
{
    // The time also marks the sort of listener: clipTime must differ from kEventListenerTime, or
    // the entry would be treated as an event listener.
    add(L, function, "", clipTime, true);
}

void CAnimationListenerSet::clearListeners()
{
    for (Entry& entry : m_entries)
        entry.function.release();
    m_entries.clear();
}

// Fills the gap with the last entry, so order is not kept: removing 5 from 4, 5, 6, 7 leaves 4, 7,
// 6. An id no longer present does nothing, as when the callback cleared the set itself.
void CAnimationListenerSet::removeEntry(uint32_t id)
{
    const int32_t count = m_entries.getCount();
    for (int32_t i = 0; i < count; ++i) {
        if (m_entries[i].id != id)
            continue;
        m_entries[i].function.release();
        m_entries[i] = m_entries[count - 1];
        m_entries.removeAt(count - 1);
        return;
    }
}

Time CAnimationListenerSet::passedAt(Time baseTime, float t, float a, float b, float rate, bool reversed) const
{
    // A rate of 0 passes everything at the base time.
    if (rate == 0.0f)
        return baseTime;
    // baseTime is taken as the moment playback reaches the far end of the interval, b going
    // forward or a in reverse. For a = 1.0, b = 1.5, t = 1.25 and rate 0.5, both directions give
    // -0.5 s, half a second before baseTime.
    const double seconds = reversed ? double(a - t) / double(rate) : double(t - b) / double(rate);
    return Time::add(baseTime, Time{secondsToMicrosecondsSaturated(seconds)});
}

void CAnimationListenerSet::call(lua_State* L, int32_t index, const char* eventName, int command, Time when, int owner,
                                 int object)
{
    const Entry& entry = m_entries[index];
    // Copied before the call, because the callback can change m_entries and leave the reference
    // dangling.
    const uint32_t id = entry.id;
    const bool once = entry.once != 0;
    entry.function.push(L);
    if (eventName)
        lua_pushstring(L, eventName);
    // The pushes above shift relative stack indices, so command, owner and object must already be
    // absolute. dispatchListeners sees to that.
    lua_pushvalue(L, command);
    luaPushValue(L, when);
    lua_pushvalue(L, owner);
    lua_pushvalue(L, object);
    lua_call(L, eventName ? 5 : 4, 0);
    // The call may have added, removed or cleared entries: find it again.
    if (once)
        removeEntry(id);
}

void CAnimationListenerSet::fireInterval(lua_State* L, int command, int owner, int object, Time baseTime,
                                         const CAnimation* clip, float a, float b, float rate, bool reversed)
{
    // Walks backwards because removeEntry moves the last entry, already visited, into the gap.
    // Entries a callback appends lie beyond i and are not reached in this loop.
    for (int32_t i = m_entries.getCount() - 1; i >= 0; --i) {
        if (i >= m_entries.getCount())
            continue; // a listener removed entries meanwhile
        const Entry& entry = m_entries[i];
        if (entry.time == kEventListenerTime || !(a <= entry.time && entry.time < b))
            continue;
        call(L, i, nullptr, command, passedAt(baseTime, entry.time, a, b, rate, reversed), owner, object);
    }
    const CAnimationMetadata* metadata = clip->getMetadata();
    const int32_t events = metadata->getEventCount();
    for (int32_t e = 0; e < events; ++e) {
        const float t = float(metadata->getEventFrame(e)) * kAnimFrameSeconds;
        // The start counts and the end does not, so a point on the border of two adjoining
        // intervals fires once.
        if (!(a <= t && t < b))
            continue;
        const char* eventName = metadata->getEventName(e);
        const Time when = passedAt(baseTime, t, a, b, rate, reversed);
        for (int32_t i = m_entries.getCount() - 1; i >= 0; --i) {
            if (i >= m_entries.getCount())
                continue;
            const Entry& entry = m_entries[i];
            // Matches any part of the event name: a listener for "foot" also hears "leftfoot".
            if (entry.time != kEventListenerTime || !std::strstr(eventName, entry.name))
                continue;
            call(L, i, eventName, command, when, owner, object);
        }
    }
}

void CAnimationListenerSet::dispatchListeners(lua_State* L, int command, int owner, int object, Time baseTime,
                                              const CAnimation* clip, float from, float to, float rate, bool reversed)
{
    if (from == to || !clip)
        return;
    // With 10 values on the stack, -1 becomes 10. Positive indices and pseudo-indices stay as they
    // are.
    const auto absolute = [L](int index) { return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1; };
    command = absolute(command);
    owner = absolute(owner);
    object = absolute(object);
    const int32_t sampleRate = clip->getSampleRate();
    // The wrap point comes from the key count, not the duration: 30 keys at 30 per second end at
    // 1.0.
    const float end = sampleRate > 0 ? float(clip->getKeyCount()) / float(sampleRate) : 0.0f;
    if (!reversed && from < to) {
        fireInterval(L, command, owner, object, baseTime, clip, from, to, rate, false);
    } else if (!reversed) {
        // Playback wrapped past the end: from 0.9 to 0.1 with end 1.0 covers 0.9 to 1.0, then 0 to
        // 0.1. The two positions can express one wrap at most.
        fireInterval(L, command, owner, object, baseTime, clip, from, end, rate, false);
        fireInterval(L, command, owner, object, baseTime, clip, 0.0f, to, rate, false);
    } else if (from > to) {
        fireInterval(L, command, owner, object, baseTime, clip, to, from, rate, true);
    } else {
        // The reverse wrap: from 0.1 to 0.9 runs down to 0 first, then from the end down to 0.9.
        fireInterval(L, command, owner, object, baseTime, clip, 0.0f, from, rate, true);
        fireInterval(L, command, owner, object, baseTime, clip, to, end, rate, true);
    }
}
