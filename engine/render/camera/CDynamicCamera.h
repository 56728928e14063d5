#pragma once
// A script-driven camera rig. Each quantity (focal point, camera position,
// up, fov, ...) is a channel: a stack of sources, each a fixed value or a Lua
// function called on every update, faded in over a chosen time on top of the
// ones before it and dropped from below once a later one is fully in. The
// rig smooths the blended camera and focal positions with drag and inertia,
// keeps the camera clear of the focal point and above a minimum height, and
// derives the view direction. Scripts place a CCamera from what it offers;
// the rig writes no camera itself.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

// One animated quantity of the rig, a vec3 or a float.
template <class T>
class paCameraChannel {
public:
    struct Entry {
        paLuaRef source; // the source function; none for a fixed value
        T value;
        float rate;      // 1/duration; 0 takes effect at once
        float progress;  // complete at 1
        bool remove;
    };
    // An entry held back: added during its channel's update, or a keep entry.
    struct Pending {
        Entry entry;
        int32_t anchor; // inserted after the entry at this index; -1 the front; kAppend the end
    };
    static constexpr int32_t kAppend = INT32_MAX;

    // What a channel update needs to call source functions: the Lua state
    // and the rig's stack slot (passed to the sources as their first value).
    struct Sources {
        lua_State* L;
        int rigIndex;
    };

    paCameraChannel(int32_t reserved, const T& initial);
    ~paCameraChannel();
    paCameraChannel(const paCameraChannel&) = delete;
    paCameraChannel& operator=(const paCameraChannel&) = delete;

    // Adds an entry (taking over the source reference): see CDynamicCamera's
    // setters. False when the array cannot grow (the source is then released).
    bool add(const paLuaRef& source, const T& value, float duration, bool keep);
    // A property write: an entry at once, with the snap flag.
    bool write(const T& value);
    // Advances the channel by dt with inertia b, drag g and the ease curve.
    void update(const Sources& sources, float dt, float inertia, float drag, bool ease);
    // Back to the reserved capacity once fewer than half of it are in use.
    void trim();
    // Releases every entry's source (pending ones too) and empties the lists.
    void dispose();

    const T& value() const { return m_value; }
    const T& target() const { return m_target; }
    const T& velocity() const { return m_velocity; }
    bool snap() const { return m_snap; }
    int32_t entryCount() const { return m_entries.getCount(); }
    int32_t capacity() const { return m_entries.getCapacity(); }
    int32_t pendingCount() const { return m_pending.getCount(); }
    const Entry& entry(int32_t i) const { return m_entries[i]; }
    void setValue(const T& value) { m_value = value; }

private:
    void insertPending();
    void callSource(const Sources& sources, int32_t i, float dt, bool isLast);

    paGrowArray<Entry> m_entries;
    paGrowArray<Pending> m_pending;
    T m_value;
    T m_target;
    T m_velocity;
    int32_t m_current = -1;
    int32_t m_reserved;
    bool m_snap = false;
};

class CDynamicCamera {
public:
    CDynamicCamera();
    ~CDynamicCamera();
    CDynamicCamera(const CDynamicCamera&) = delete;
    CDynamicCamera& operator=(const CDynamicCamera&) = delete;

    // Advances the rig; sources are called on `sources.L` with the rig at
    // `sources.rigIndex` (L null: no source is called). dispose during an
    // update waits for the update's end.
    void update(const paCameraChannel<vec3>::Sources& sources, float dt);
    void dispose();
    bool updating() const { return m_updating; }

    paCameraChannel<vec3> focal{8, vec3(0.0f, 0.0f, 0.0f)};
    paCameraChannel<vec3> position{8, vec3(30.0f, 20.0f, 30.0f)};
    paCameraChannel<vec3> up{8, vec3(0.0f, 1.0f, 0.0f)};
    paCameraChannel<float> minimumDistance{2, 1.0f};
    paCameraChannel<float> fov{8, 20.0f};
    paCameraChannel<float> nearPlane{2, 3.0f};
    paCameraChannel<float> farPlane{2, 500.0f};
    paCameraChannel<float> inertia{2, 0.0f};
    paCameraChannel<float> drag{2, 0.0f};
    float minimumYaw;  // radians
    float maximumYaw;  // radians
    float minimumHeight = 1.0f;
    bool easeInOut = false;
    vec3 dir;

private:
    bool m_updating = false;
    bool m_disposeWaiting = false;
};

PA_LUA_CLASS(CDynamicCamera, g_CDynamicCameraClassInfo);
extern int32_t g_CDynamicCameraRegistration;
void luaRegisterCDynamicCamera(paLuaTableScope& scope);
