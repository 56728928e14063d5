/*
 * Runs a camera rig whose settings are channels, each a stack of constants and Lua sources blended
 * into one value. Scripts add entries; once per step the rig updates inertia and drag first, feeds
 * them to the focal point, position and up vector, then updates the lens and distance channels.
 * From the results it derives the direction and enforces the minimum distance and height. Lua
 * sources run in the middle of an update, so additions and disposal requested by them are held
 * back until the entry lists are no longer being walked.
 */
#include "engine/render/camera/CDynamicCamera.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaMarshal.h"
#include "engine/luabind/paLuaTable.h"

#include <cmath>

namespace {

// A duration at or below this gets a rate of 0, which update treats as finished at once; the test
// also keeps 1 / duration from dividing by zero.
constexpr float kRigShortestDuration = 1.1920929e-7f;
// A duration at or below this also makes the channel skip drag and inertia.
constexpr float kRigSnapDuration = 0.01f;
// Caps progress per second: a duration of 0.02 would give a rate of 50 and is held to 30.
constexpr float kRigFastestRate = 30.0f;

// Overloads for float and vec3 let the channel template use one body for both types.
bool isFiniteRigValue(float v) { return std::isfinite(v); }
bool isFiniteRigValue(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void zeroRigValue(float& v) { v = 0.0f; }
void zeroRigValue(vec3& v) { v = vec3(0.0f, 0.0f, 0.0f); }

// A source's one result, when it has the channel's type.
bool readSourceResult(lua_State* L, int index, float* out)
{
    // The type is tested first because lua_tonumber would also convert a numeric string.
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    *out = float(lua_tonumber(L, index));
    return true;
}
bool readSourceResult(lua_State* L, int index, vec3* out)
{
    const void* v = luaToClassInstance(L, &g_vec3ClassInfo, index);
    if (!v)
        return false;
    *out = *static_cast<const vec3*>(v);
    return true;
}

} // namespace

// ---- paCameraChannel ----------------------------------------------------------------

template <class T>
paCameraChannel<T>::paCameraChannel(int32_t reserved, const T& initial)
    : m_entries(-1, reserved), m_pending(-1, 0), m_value(initial), m_target(initial), m_reserved(reserved)
{
    zeroRigValue(m_velocity);
}

template <class T>
paCameraChannel<T>::~paCameraChannel()
{
    dispose();
}

// Takes over the source's Lua reference: the stored entry releases it later, and on failure it is
// released here, so the caller must not release it in either case.
template <class T>
bool paCameraChannel<T>::add(const paLuaRef& source, const T& value, float duration, bool keep)
{
    if (!isFiniteRigValue(value))
        luaRaiseNonFiniteValueFlag();
    Entry entry{source, value, 0.0f, 0.0f, false};
    if (duration > kRigShortestDuration) {
        const float rate = 1.0f / duration;
        entry.rate = rate < kRigFastestRate ? rate : kRigFastestRate;
    }
    Entry* at = nullptr;
    // While an update walks the entries, m_current is the index being visited, and growing the
    // list then could move entries in use. Such additions wait in m_pending, as do those with
    // keep, which go right after the current entry instead of at the end.
    if (keep || m_current >= 0) {
        Pending* p = m_pending.pushBack();
        if (p) {
            p->entry = entry;
            p->anchor = keep ? m_current : kAppend;
            at = &p->entry;
        }
    } else {
        at = m_entries.pushBack();
        if (at)
            *at = entry;
    }
    if (!at) {
        entry.source.release();
        return false;
    }
    if (duration <= kRigSnapDuration)
        m_snap = true;
    return true;
}

template <class T>
bool paCameraChannel<T>::write(const T& value)
{
    // A duration of 0 gives rate 0 and asks for a snap. The value itself changes only when an
    // update next blends the entries.
    return add(paLuaRef(), value, 0.0f, false);
}

// Calls the source as function(rig, dt, isLast) and stores its single result in the entry. The
// call is protected, so a script error cannot jump out of update and leave m_current or the rig's
// updating flag set.
template <class T>
void paCameraChannel<T>::callSource(const Sources& sources, int32_t i, float dt, bool isLast)
{
    lua_State* L = sources.L;
    const int top = lua_gettop(L);
    m_entries[i].source.push(L);
    const int function = lua_gettop(L);
    lua_pushvalue(L, sources.rigIndex);
    lua_pushnumber(L, lua_Number(dt));
    lua_pushboolean(L, isLast);
    if (lua_type(L, function) == LUA_TFUNCTION && paLuaFunction(L, function).pcall(3, 1)) {
        T result;
        // A result of the wrong type counts as a failed call: the entry keeps its value.
        if (readSourceResult(L, -1, &result))
            m_entries[i].value = result;
    }
    // Drops whatever the call left, result or error, so the stack does not grow with each source.
    lua_settop(L, top);
}

// Moves the waiting entries into the list. Anchors are indexes from before any insertion, so each
// is corrected for earlier insertions at or before its place: two entries anchored at 2 land at 3
// and 4.
template <class T>
void paCameraChannel<T>::insertPending()
{
    const int32_t n = m_pending.getCount();
    for (int32_t k = 0; k < n; ++k) {
        const Pending p = m_pending[k];
        int32_t index = m_entries.getCount();
        if (p.anchor != kAppend) {
            // After the anchor and after those already placed at or before it,
            // so entries added to one place keep the order they came in.
            index = p.anchor + 1;
            for (int32_t j = 0; j < k; ++j)
                if (m_pending[j].anchor <= p.anchor)
                    ++index;
        }
        Entry* at = m_entries.insertAt(index);
        if (at) {
            *at = p.entry;
        } else {
            // A copy, because p is const and release changes the reference.
            Entry lost = p.entry;
            lost.source.release();
        }
    }
    m_pending.clear();
}

// Advances the entries, calls their sources, blends the stack into one result, then applies drag g
// and inertia b on the way to the new value.
template <class T>
void paCameraChannel<T>::update(const Sources& sources, float dt, float b, float g, bool ease)
{
    const T prev = m_value;
    const int32_t n = m_entries.getCount();
    // Written as a negation so that a NaN step is refused along with zero and negative ones; dt is
    // a divisor below. An early return leaves m_snap set for the next real step.
    if (!(dt > 0.0f) || n == 0)
        return;

    for (int32_t i = 0; i < n; ++i) {
        m_current = i;
        Entry& e = m_entries[i];
        // Progress grows by rate * dt: a duration of 0.5 gives rate 2, so a step of 0.1 adds 0.2.
        if (e.rate > 0.0f)
            e.progress += e.rate * dt;
        else
            e.progress = 1.0f;
        if (e.source.isValid() && sources.L)
            callSource(sources, i, dt, i == n - 1);
    }
    // From here on, additions without keep go straight into m_entries again.
    m_current = -1;

    // The bottom entry is the base whatever its progress, so a lone entry counts in full. Above
    // it, entries of 10 and 20 with the second at progress 0.25 blend to 12.5 without easing.
    T result = m_entries[0].value;
    for (int32_t i = 1; i < n; ++i) {
        Entry& e = m_entries[i];
        if (e.progress < 1.0f) {
            const float f = ease ? smoothstep(e.progress) : e.progress;
            result = result + (e.value - result) * f;
        } else {
            // A finished entry hides everything beneath it, so the lower entries are marked to go.
            // They are not removed yet, as the loop and the pending anchors still use their
            // indexes.
            result = e.value;
            for (int32_t j = 0; j < i; ++j)
                m_entries[j].remove = true;
        }
    }

    // Insertion comes before removal because the anchors refer to the list as it was walked. The
    // new entries first take part in the next update.
    insertPending();
    // Walks backwards so that removing an entry does not shift those still to be checked.
    for (int32_t i = m_entries.getCount() - 1; i >= 0; --i) {
        if (m_entries[i].remove) {
            m_entries[i].source.release();
            m_entries.removeAt(i);
        }
    }

    T target = result;
    // Drag holds back a share g of the way: from 0 towards 10 with g = 0.25 the target is 7.5.
    if (g > 0.0f)
        target = result + (prev - result) * (m_snap ? 0.0f : g);
    m_target = target;

    const bool still = b <= 0.0f || m_snap;
    // b is the share of velocity kept per thirtieth of a second, and the power adapts it to dt: b
    // = 0.5 gives w = 0.5 for a step of 1/30 and about 0.71 for 1/60.
    const float w = still ? 0.0f : paPow(b, dt * 30.0f);
    // With w = 0.5, dt = 1/30, no earlier velocity and a distance of 3 to the target, the velocity
    // becomes 45 and the value moves 1.5.
    m_velocity = m_velocity * w + (target - prev) * (1.0f - w) / dt;
    m_value = prev + m_velocity * dt;
    if (still) {
        // Without inertia the value is the target itself, not its rounded way there.
        zeroRigValue(m_velocity);
        m_value = target;
    }
    // A snap lasts for one completed update.
    m_snap = false;
}

// Gives back extra capacity only once fewer than half the reserved entries remain, so a count
// hovering near the reserve does not cause repeated resizing. With 8 reserved, that means 3 or
// fewer.
template <class T>
void paCameraChannel<T>::trim()
{
    if (m_entries.getCapacity() > m_reserved && m_entries.getCount() < m_reserved / 2)
        m_entries.setCapacity(m_reserved);
}

// Releases the Lua references of stored and waiting entries alike. The value stays, and with no
// entries left update does not change it.
template <class T>
void paCameraChannel<T>::dispose()
{
    for (Entry& e : m_entries)
        e.source.release();
    m_entries.clear();
    for (Pending& p : m_pending)
        p.entry.source.release();
    m_pending.clear();
}

// The member bodies are in this source file, so the two types used elsewhere are instantiated
// here.
template class paCameraChannel<float>;
template class paCameraChannel<vec3>;

// ---- CDynamicCamera -----------------------------------------------------------------

CDynamicCamera::CDynamicCamera()
    : minimumYaw(-45.0f * kDegreesToRadians), maximumYaw(45.0f * kDegreesToRadians)
{
    inertia.write(0.0f);
    drag.write(0.0f);
    // The initial focal point and position must differ, or this divides by zero.
    const vec3 d = focal.value() - position.value();
    dir = d / length3(d);
}

CDynamicCamera::~CDynamicCamera() = default;

void CDynamicCamera::update(const paCameraChannel<vec3>::Sources& s, float dt)
{
    // Makes a dispose call from a source wait until the channels have been walked.
    m_updating = true;
    const paCameraChannel<float>::Sources fs{s.L, s.rigIndex};
    const vec3 savedPos = position.value();
    const vec3 savedDir = dir;

    // Read before the updates, which clear the flags. In the step where inertia or drag snaps to a
    // new setting, that effect counts as 0, and the new setting applies from the following step.
    const bool inertiaSnap = inertia.snap();
    const bool dragSnap = drag.snap();
    inertia.update(fs, dt, 0.0f, 0.0f, easeInOut);
    drag.update(fs, dt, 0.0f, 0.0f, easeInOut);
    const float b = inertiaSnap ? 0.0f : inertia.value();
    const float g = dragSnap ? 0.0f : drag.value();

    focal.update(s, dt, b, g, easeInOut);
    position.update(s, dt, b, g, easeInOut);
    up.update(s, dt, b, g, easeInOut);
    minimumDistance.update(fs, dt, 0.0f, 0.0f, easeInOut);
    fov.update(fs, dt, 0.0f, 0.0f, easeInOut);
    nearPlane.update(fs, dt, 0.0f, 0.0f, easeInOut);
    farPlane.update(fs, dt, 0.0f, 0.0f, easeInOut);

    inertia.trim();
    drag.trim();
    focal.trim();
    position.trim();
    up.trim();
    minimumDistance.trim();
    fov.trim();
    nearPlane.trim();
    farPlane.trim();

    const vec3 target = focal.value();
    vec3 pos = position.value();
    // The minimum distance is measured on the ground plane, so height does not count. When the two
    // points are almost above each other there is no usable heading, and the previous direction
    // stands in.
    const vec3 h(target.x - pos.x, 0.0f, target.z - pos.z);
    const float hl = length3(h);
    dir = hl > 0.01f ? h / hl : savedDir;
    const float least = minimumDistance.value();
    // Moves the position back along the heading and keeps its height: target (0, 0, 0), position
    // (0, 5, -1) and a minimum of 3 give (0, 5, -3).
    if (hl < least) {
        pos.x = target.x - least * dir.x;
        pos.z = target.z - least * dir.z;
    }
    // The direction is taken again in three dimensions, from the position as just moved.
    const vec3 d = target - pos;
    const float dl = length3(d);
    dir = dl > 0.01f ? d / dl : savedDir;
    if (pos.y < minimumHeight)
        pos.y = minimumHeight;

    // The corrected position goes back into the channel, so the next step starts from it. A
    // non-finite one is replaced by the position from before this update.
    position.setValue(isFiniteRigValue(pos) ? pos : savedPos);
    if (!isFiniteRigValue(dir))
        dir = savedDir;

    // Cleared before the waiting dispose runs, which would otherwise just postpone itself again.
    m_updating = false;
    if (m_disposeWaiting) {
        m_disposeWaiting = false;
        dispose();
    }
}

void CDynamicCamera::dispose()
{
    if (m_updating) {
        // A source disposing its own rig: the entries being walked stay until the update ends.
        m_disposeWaiting = true;
        return;
    }
    focal.dispose();
    position.dispose();
    up.dispose();
    minimumDistance.dispose();
    fov.dispose();
    nearPlane.dispose();
    farPlane.dispose();
    inertia.dispose();
    drag.dispose();
}

// ---------------------------------------------------------------- Lua class "CDynamicCamera"

paLuaClassInfo g_CDynamicCameraClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDynamicCamera, g_CDynamicCameraRegistration);

namespace {

using R = CDynamicCamera;

template <class T>
void addSource(lua_State* L, paCameraChannel<T>& channel, const paLuaFunction& f, paLuaOptional<float> duration,
               paLuaOptional<bool> keep)
{
    // The channel takes over this reference and releases it when it has no room, so nothing is
    // left to free when luaL_error leaves the function.
    paLuaRef ref;
    ref.assignFromStack(L, f.index());
    // Until its first call succeeds the source stands for the channel's value.
    if (!channel.add(ref, channel.value(), duration.present ? duration.value : 0.0f, keep.present && keep.value))
        luaL_error(L, "CDynamicCamera: no room for another source");
}
template <class T>
void addValue(lua_State* L, paCameraChannel<T>& channel, const T& value, paLuaOptional<float> duration,
              paLuaOptional<bool> keep)
{
    // A missing duration counts as 0, so the value takes full effect at the next update.
    if (!channel.add(paLuaRef(), value, duration.present ? duration.value : 0.0f,
                     keep.present && keep.value))
        luaL_error(L, "CDynamicCamera: no room for another source");
}

// The channel is chosen by a member pointer in the template argument, so one body serves each
// adapter method registered below.
template <auto Channel>
void setAdapter(R& r, lua_State* L, paLuaFunction f, paLuaOptional<float> duration, paLuaOptional<bool> keep)
{
    addSource(L, r.*Channel, f, duration, keep);
}
template <auto Channel, class T>
void setValue(R& r, lua_State* L, T value, paLuaOptional<float> duration, paLuaOptional<bool> keep)
{
    addValue(L, r.*Channel, value, duration, keep);
}
template <auto Channel>
auto readValue(const R& r)
{
    return (r.*Channel).value();
}
template <auto Channel, class T>
void writeValue(R& r, lua_State* L, T value)
{
    if (!(r.*Channel).write(value))
        luaL_error(L, "CDynamicCamera: no room for another source");
}
template <auto Channel>
vec3 readVelocity(const R& r)
{
    return (r.*Channel).velocity();
}

void update(R& r, lua_State* L, float dt)
{
    // A nested update would reset m_current and advance the entries a second time under the outer
    // walk. Raised inside a source, this error ends in callSource's protected call, and that entry
    // keeps its value.
    if (r.updating())
        luaL_error(L, "CDynamicCamera: update called from inside the rig's own update");
    // The rig is the method's first argument, so stack index 1 is what callSource passes on to
    // each source.
    r.update({L, 1}, dt);
}
void dispose(R& r) { r.dispose(); }
vec3 getDir(const R& r) { return r.dir; }
// Scripts see yaw limits in degrees, while the rig stores radians; each accessor converts.
float getMinimumYaw(const R& r) { return r.minimumYaw * kRadiansToDegrees; }
void setMinimumYaw(R& r, float degrees) { r.minimumYaw = degrees * kDegreesToRadians; }
float getMaximumYaw(const R& r) { return r.maximumYaw * kRadiansToDegrees; }
void setMaximumYaw(R& r, float degrees) { r.maximumYaw = degrees * kDegreesToRadians; }

} // namespace

void luaRegisterCDynamicCamera(paLuaTableScope& scope)
{
    // Properties registered without a writer, such as up, near, far and dir, are read-only for
    // scripts. Those with one go through the channel's write, so a value read back right after an
    // assignment is still the old one until an update runs.
    luaBeginClass<R>(scope, "CDynamicCamera")
        .ownedConstructor<>()
        .method("update", &update)
        .method("dispose", &dispose)
        .method("setFocalPositionAdapter", &setAdapter<&R::focal>)
        .method("setCameraPositionAdapter", &setAdapter<&R::position>)
        .method("setFovAdapter", &setAdapter<&R::fov>)
        .method("setMinimumDistanceAdapter", &setAdapter<&R::minimumDistance>)
        .method("setFocalPositionValue", &setValue<&R::focal, vec3>)
        .method("setCameraPositionValue", &setValue<&R::position, vec3>)
        .method("setFovValue", &setValue<&R::fov, float>)
        .method("setMinimumDistanceValue", &setValue<&R::minimumDistance, float>)
        .property("target", &readValue<&R::focal>, &writeValue<&R::focal, vec3>)
        .property("pos", &readValue<&R::position>, &writeValue<&R::position, vec3>)
        .property("fov", &readValue<&R::fov>, &writeValue<&R::fov, float>)
        .property("minimumDistance", &readValue<&R::minimumDistance>, &writeValue<&R::minimumDistance, float>)
        .property("cameraInertia", &readValue<&R::inertia>, &writeValue<&R::inertia, float>)
        .property("cameraDrag", &readValue<&R::drag>, &writeValue<&R::drag, float>)
        .property("targetVelocity", &readVelocity<&R::focal>)
        .property("velocity", &readVelocity<&R::position>)
        .property("up", &readValue<&R::up>)
        .property("near", &readValue<&R::nearPlane>)
        .property("far", &readValue<&R::farPlane>)
        .property("dir", &getDir)
        .property("minimumYaw", &getMinimumYaw, &setMinimumYaw)
        .property("maximumYaw", &getMaximumYaw, &setMaximumYaw)
        .field("minimumHeight", &R::minimumHeight)
        .field("easeInOut", &R::easeInOut);
}
