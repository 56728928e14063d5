#pragma once
// The Lua listeners a player animation fires as clip time passes: event
// listeners (a name of at most 20 characters, stored lower-cased, matched as
// a substring of an event's name) and time listeners (a clip time). Once-off
// entries go after their call. Listeners run Lua, which may add, clear or
// dispose meanwhile: dispatch re-checks its entries after every call and
// removes a once-off entry only while it is still the one that was called.
// Main thread only.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

class CAnimation;
struct lua_State;

class CAnimationListenerSet {
public:
    static constexpr int32_t kNameLength = 20;
    static constexpr float kEventListenerTime = 3.4028235e38f;

    CAnimationListenerSet() = default;
    ~CAnimationListenerSet();
    CAnimationListenerSet(const CAnimationListenerSet&) = delete;
    CAnimationListenerSet& operator=(const CAnimationListenerSet&) = delete;

    // The function at the stack index is kept by reference.
    void addEventListener(lua_State* L, int function, const char* name);
    void addOnceOffEventListener(lua_State* L, int function, const char* name);
    void addOnceOffTimeListener(lua_State* L, int function, float clipTime);
    // Releases every function and empties the set.
    void clearListeners();
    int32_t getCount() const { return m_entries.getCount(); }

    // Fires the listeners for the clip interval from..to (seconds of clip
    // time, wrapping at the clip's end) that ended at baseTime at the play
    // rate. Time listeners get (command, T, owner, object), event listeners
    // (event name, command, T, owner, object), where T is when the listener's
    // time or event was passed; the three values are at those stack indices.
    void dispatchListeners(lua_State* L, int command, int owner, int object, Time baseTime, const CAnimation* clip,
                           float from, float to, float rate, bool reversed);

private:
    struct Entry {
        float time;
        char name[kNameLength + 1];
        uint8_t once;
        uint32_t id;
        paLuaRef function;
    };

    void add(lua_State* L, int function, const char* name, float time, bool once);
    void fireInterval(lua_State* L, int command, int owner, int object, Time baseTime, const CAnimation* clip, float a,
                      float b, float rate, bool reversed);
    // Calls entry index with (event name, when given, command, when, owner,
    // object); a once-off entry then goes if it is still there.
    void call(lua_State* L, int32_t index, const char* eventName, int command, Time when, int owner, int object);
    // After a call: the entry of that id goes if it is still there.
    void removeEntry(uint32_t id);
    Time passedAt(Time baseTime, float t, float a, float b, float rate, bool reversed) const;

    paGrowArray<Entry> m_entries;
    uint32_t m_nextId = 1;
};

// Seconds as microseconds, truncated toward zero and saturated at 2^62 either
// way; a NaN gives 0.
int64_t secondsToMicrosecondsSaturated(double seconds);
