/*
 * Fills a procedural joint set from script tables and runs the spring pass over it. Set-up reads
 * the locators before the springs, turns names into indices, and puts the inputs of all springs in
 * one shared list that each spring refers to by position. The spring pass uses those indices
 * unchecked, so set-up must have succeeded and the skeleton scale and time step must be current
 * before it runs. It reads and writes world matrices in the joint table, while each spring's last
 * position and velocity stay in its own record between passes.
 */
#include "game/characters/CProceduralJointSet.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaSortedKeys.h"
#include "engine/luabind/paLuaTable.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CJointTable.h"

#include <lua.hpp>

#include <cstring>

namespace {

constexpr const char* kSource = "CProceduralJointSet";

// Nothing here holds a destructor across a Lua error: errors unwind past it.

int absolute(lua_State* L, int index) { return index > 0 ? index : lua_gettop(L) + index + 1; }

// The sorted keys of the table at `table`, pushed; their count. Keys must be
// strings or numbers.
int32_t pushKeys(lua_State* L, int table, const char* what)
{
    // A negative count reports an unusable key, with `bad` holding its type for the message.
    // Sorting makes the order of locators and springs independent of the order in which Lua would
    // walk the table.
    const char* bad = nullptr;
    const int32_t count = luaPushSortedKeys(L, table, &bad);
    if (count < 0)
        luaL_error(L, "%s: a key of %s is a %s", kSource, what, bad);
    return count;
}

// Pushes key number i (from 1) of the keys array on top - 1 and the
// table's value for it; the key must be a string, the value a table.
const char* pushEntry(lua_State* L, int keys, int table, int32_t i, const char* what)
{
    // Leaves two values on the stack, the key and then its table. The key has to stay there
    // because the returned pointer belongs to that Lua string.
    lua_rawgeti(L, keys, i);
    if (lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "%s: %s are keyed by name", kSource, what);
    const char* name = lua_tostring(L, -1);
    // lua_gettable replaces the key it looks up, so it is given a copy.
    lua_pushvalue(L, -1);
    lua_gettable(L, table);
    if (!lua_istable(L, -1))
        luaL_error(L, "%s: %s \"%s\" is not a table", kSource, what, name);
    return name;
}

float requiredNumber(const paLuaTable& t, const char* field, const char* owner)
{
    float v = 0.0f;
    t.getRequiredField(field, v, "%s: \"%s\" needs the number \"%s\"", kSource, owner, field);
    return v;
}

vec3 requiredVec3(const paLuaTable& t, const char* field, const char* owner)
{
    vec3 v{0, 0, 0};
    t.getRequiredField(field, &g_vec3ClassInfo, &v, "%s: \"%s\" needs the vec3 \"%s\"", kSource, owner, field);
    return v;
}

const char* requiredString(lua_State* L, int table, const char* field, const char* owner)
{
    // The exact type is tested because lua_tostring would also accept a number and convert it.
    lua_getfield(L, table, field);
    if (lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "%s: \"%s\" needs the string \"%s\"", kSource, owner, field);
    const char* s = lua_tostring(L, -1);
    lua_settop(L, -2); // the string stays alive in the table
    return s;
}

// Called before an append, so a list may fill exactly: with room for 32 locators the 32nd passes
// and the 33rd raises the error.
void checkRoom(lua_State* L, bool full, const char* list, int32_t capacity)
{
    if (full)
        luaL_error(L, "%s: more than %d %s", kSource, int(capacity), list);
}

// Springs ask for the parent as well, since the spring pass multiplies by the parent's matrix;
// locators need just the joint. The index is narrowed to the 16 bits the records keep.
int16_t jointOf(lua_State* L, CJointTable& joints, const char* name, bool withParent)
{
    const int32_t index = withParent ? joints.addJointWithParent(name) : joints.addJoint(name, false);
    if (index < 0)
        luaL_error(L, "%s: no joint \"%s\" in the skeleton's joint table", kSource, name);
    return int16_t(index);
}

} // namespace

void CProceduralJointSet::clear()
{
    // Only counts are reset and old items stay in memory, so whoever refills a slot must overwrite
    // all of it. The springs' own input counts go first, because that loop still needs the spring
    // count.
    locators.count = 0;
    inputs.count = 0;
    for (int32_t i = 0; i < springs.count; ++i)
        springs.items[i].inputs.count = 0;
    springs.count = 0;
}

// Copies just the counted items; slots past the count keep their old contents. Inputs keep their
// positions, so the indices held by the copied springs stay right, and the springs' motion carries
// over with them.
void CProceduralJointSet::copyFrom(const CProceduralJointSet& other)
{
    locators.count = other.locators.count;
    for (int32_t i = 0; i < other.locators.count; ++i)
        locators.items[i] = other.locators.items[i];
    inputs.count = other.inputs.count;
    for (int32_t i = 0; i < other.inputs.count; ++i)
        inputs.items[i] = other.inputs.items[i];
    springs.count = other.springs.count;
    for (int32_t i = 0; i < other.springs.count; ++i)
        springs.items[i] = other.springs.items[i];
    skeletonScale = other.skeletonScale;
    stepValue = other.stepValue;
    nameHash = other.nameHash;
}

void CProceduralJointSet::setSkeletonValues(const CCharacterSkeleton& skeleton, float step, const char* name)
{
    // One factor stands for all three axes, so the x scale is taken as the scale of the whole
    // skeleton.
    skeletonScale = skeleton.scale().x;
    stepValue = step;
    nameHash = name ? fnv1aHashLower(name, kFnvOffsetBasis) : kFnvOffsetBasis;
}

void CProceduralJointSet::setUpFromLua(lua_State* L, CJointTable& joints, int settingsIndex, int locatorsIndex,
                                       int springsIndex)
{
    // The caller's indices may be relative to the top, so they are made absolute before anything
    // is pushed. With three values on the stack, -1 becomes 3 + (-1) + 1 = 3.
    const int top = lua_gettop(L);
    const paLuaTable settings(L, absolute(L, settingsIndex));
    const int locatorTable = absolute(L, locatorsIndex);
    const int springTable = absolute(L, springsIndex);
    luaL_checktype(L, locatorTable, LUA_TTABLE);
    luaL_checktype(L, springTable, LUA_TTABLE);
    // A locator or spring argument that is not a table raises its error above, before the old
    // contents are dropped.
    clear();
    const float defaultMaxDist = requiredNumber(settings, "defaultMaxSpringDist", "settings");
    const float defaultStiffness = requiredNumber(settings, "defaultSpringStiffness", "settings");
    const float defaultDamping = requiredNumber(settings, "defaultSpringDamping", "settings");

    // Every locator first, so a spring may name one defined after it.
    const int32_t locatorCount = pushKeys(L, locatorTable, "the locators");
    const int locatorKeys = lua_gettop(L);
    for (int32_t i = 1; i <= locatorCount; ++i) {
        const char* name = pushEntry(L, locatorKeys, locatorTable, i, "locators");
        const paLuaTable value(L, lua_gettop(L));
        checkRoom(L, locators.isFull(), "locators", kMaxLocators);
        // The locator is built aside and appended when complete, so an error in one of its fields
        // leaves no half-read locator in the list.
        CProceduralLocator locator;
        locator.translation = requiredVec3(value, "translation", name);
        locator.parentJoint = jointOf(L, joints, requiredString(L, value.index(), "parent", name), false);
        locator.nameHash = fnv1aHashLower(name, kFnvOffsetBasis);
        locators.items[locators.count++] = locator;
        // Drops everything but the key array, so the stack does not grow with the number of
        // entries.
        lua_settop(L, locatorKeys);
    }
    lua_settop(L, top);

    // Springs are stored in key order, and the spring pass runs them in that same order.
    const int32_t springCount = pushKeys(L, springTable, "the springs");
    const int springKeys = lua_gettop(L);
    for (int32_t i = 1; i <= springCount; ++i) {
        const char* name = pushEntry(L, springKeys, springTable, i, "springs");
        const paLuaTable value(L, lua_gettop(L));
        checkRoom(L, springs.isFull(), "springs", kMaxSprings);
        requiredString(L, value.index(), "type", name);
        CSpringJoint& spring = springs.items[springs.count];
        // The slot may still hold a spring from an earlier set-up. A fresh record clears its input
        // list and its carried position and velocity.
        spring = CSpringJoint{};
        spring.nameHash = fnv1aHashLower(name, kFnvOffsetBasis);
        spring.joint = jointOf(L, joints, name, true);
        spring.referenceRotation = requiredVec3(value, "referenceRotation", name);
        spring.referenceTranslation = requiredVec3(value, "referenceTranslation", name);
        // An absent field takes the default, but an explicit 0 is kept. For maxSpringDist, 0 makes
        // the joint follow its target without any lag.
        lua_getfield(L, value.index(), "maxSpringDist");
        spring.maxSpringDist = lua_isnil(L, -1) ? defaultMaxDist : float(luaL_checknumber(L, -1));
        lua_getfield(L, value.index(), "springStiffness");
        spring.springStiffness = lua_isnil(L, -1) ? defaultStiffness : float(luaL_checknumber(L, -1));
        lua_getfield(L, value.index(), "springDamping");
        spring.springDamping = lua_isnil(L, -1) ? defaultDamping : float(luaL_checknumber(L, -1));
        // The spring counts from here on, so an error among its inputs leaves it in the set with
        // the inputs read so far.
        ++springs.count;

        lua_getfield(L, value.index(), "inputs");
        if (!lua_isnil(L, -1)) {
            luaL_checktype(L, -1, LUA_TTABLE);
            const int inputTable = lua_gettop(L);
            // Input keys only give an order, so an array and a table keyed by names both work.
            const int32_t inputCount = pushKeys(L, inputTable, "a spring's inputs");
            const int inputKeys = lua_gettop(L);
            for (int32_t k = 1; k <= inputCount; ++k) {
                lua_rawgeti(L, inputKeys, k);
                lua_gettable(L, inputTable);
                if (!lua_istable(L, -1))
                    luaL_error(L, "%s: an input of \"%s\" is not a table", kSource, name);
                const paLuaTable in(L, lua_gettop(L));
                // Both limits are needed: 64 springs with 10 inputs each would make 640, far past
                // the 256 the shared list holds.
                checkRoom(L, inputs.isFull(), "spring inputs", kMaxInputs);
                checkRoom(L, spring.inputs.isFull(), "inputs of one spring", CSpringJoint::kMaxInputs);
                CSpringJointInput input;
                input.distance = requiredNumber(in, "distance", name);
                in.getBoolOr("invert", input.invert, false);
                input.rotationModifier = requiredVec3(in, "rotationModifier", name);
                input.translationModifier = requiredVec3(in, "translationModifier", name);
                input.scaleModifier = in.getVec3("scaleModifier", vec3{0, 0, 0});
                lua_getfield(L, in.index(), "locators");
                if (!lua_istable(L, -1))
                    luaL_error(L, "%s: an input of \"%s\" needs the table \"locators\"", kSource, name);
                const int points = lua_gettop(L);
                // Lets one loop fill pointA from the first name and pointB from the second.
                int32_t* ends[2] = {&input.pointA, &input.pointB};
                for (int32_t e = 0; e < 2; ++e) {
                    lua_rawgeti(L, points, e + 1);
                    if (lua_type(L, -1) != LUA_TSTRING)
                        luaL_error(L, "%s: an input of \"%s\" needs two point names", kSource, name);
                    const char* point = lua_tostring(L, -1);
                    const uint32_t hash = fnv1aHashLower(point, kFnvOffsetBasis);
                    // Locators are searched first, so a locator hides a joint of the same name.
                    // Its index is stored as the complement, which keeps even index 0 negative:
                    // locator 0 becomes -1 and locator 3 becomes -4.
                    int32_t found = -1;
                    for (int32_t l = 0; l < locators.count && found < 0; ++l)
                        if (locators.items[l].nameHash == hash)
                            found = l;
                    if (found >= 0) {
                        *ends[e] = ~found;
                    } else {
                        const int32_t joint = joints.addJoint(point, false);
                        if (joint < 0)
                            luaL_error(L, "%s: \"%s\" names neither a locator nor a joint", kSource, point);
                        *ends[e] = joint;
                    }
                    lua_settop(L, -2);
                }
                // The position is taken before the next line raises the count, so it names the
                // input about to be stored.
                spring.inputs.items[spring.inputs.count++] = int16_t(inputs.count);
                inputs.items[inputs.count++] = input;
                lua_settop(L, inputKeys);
            }
        }
        lua_settop(L, springKeys);
    }
    lua_settop(L, top);
}

quat quatFromEulerXYZ(const vec3& radians)
{
    // A unit quaternion holds the sine and cosine of half the angle. A quarter turn about x alone
    // gives about (0.707, 0, 0, 0.707).
    float sx, cx, sy, cy, sz, cz;
    paSinCos(radians.x * 0.5f, &sx, &cx);
    paSinCos(radians.y * 0.5f, &sy, &cy);
    paSinCos(radians.z * 0.5f, &sz, &cz);
    return quat{sx, 0, 0, cx} * quat{0, sy, 0, cy} * quat{0, 0, sz, cz};
}

namespace {

// A spring that lags further than this behind its target jumps to it.
constexpr float kSpringJumpDistance = 0.7f;
// Floor for the time step, so that dividing by it stays finite when a frame reports zero or almost
// no time.
constexpr float kMinTimeStep = 1.0f / 120.0f;
// Summed corrections could push a scale to zero or below, which would flatten or mirror the joint.
constexpr float kMinScale = 0.001f;
constexpr float kSpringDegreesToRadians = 0.017453292f;

// Matrices keep their translation in elements 12 to 14.
vec3 springJointPosition(const float* m) { return vec3{m[12], m[13], m[14]}; }

// Moves the last position towards the target by a velocity blended from two parts: the speed that
// would arrive in one step, weighted by the stiffness, and the damped old speed. Stiffness 1
// arrives at once; stiffness 0 just coasts. On one axis, from rest at 0 with target 0.2, step 0.1,
// stiffness 0.5 and maxSpringDist 0.05, the velocity is 1 and the new position 0.1. That lags by
// 0.1, so it is pulled in to 0.15.
vec3 springPosition(CSpringJoint& spring, const vec3& target, float step)
{
    const float dt = step > kMinTimeStep ? step : kMinTimeStep;
    const vec3 s = spring.springState[0];
    const vec3 v = spring.springState[1];
    if (length3(target - s) >= kSpringJumpDistance) {
        // The old speed is dropped so it does not fling the joint past the target on the next
        // pass. A new spring starts at the origin, so it too jumps when its target is that far
        // away.
        spring.springState[1] = vec3{0, 0, 0};
        return target;
    }
    const float damping = spring.springDamping;
    const vec3 velocity = ((target - s) / dt - v * damping) * spring.springStiffness + v * damping;
    vec3 r = s + velocity * dt;
    const float lag = length3(r - target);
    // The caller guarantees a positive maxSpringDist, so the lag divided by here is above zero.
    if (lag > spring.maxSpringDist)
        r = target + (r - target) * (spring.maxSpringDist / lag);
    // Taken from the final position, after the limit, so the next pass carries no speed that the
    // limit removed. The caller saves the position.
    spring.springState[1] = (r - s) / dt;
    return r;
}

} // namespace

void updateLocatorSprings(CJointTable& joints, CProceduralJointSet& set)
{
    // Locators are placed before any spring moves a joint, so every spring sees them as they stood
    // at the start of the pass. Joint points and parents are read live, and show what earlier
    // springs have written.
    vec3 locatorPositions[64];
    for (int32_t i = 0; i < set.locators.count; ++i) {
        const CProceduralLocator& locator = set.locators.items[i];
        locatorPositions[i] = transformPoint(joints.jointMatrix(locator.parentJoint), locator.translation);
    }
    for (int32_t d = 0; d < set.springs.count; ++d) {
        CSpringJoint& spring = set.springs.items[d];
        vec3 rotation = spring.referenceRotation;
        vec3 translation = spring.referenceTranslation;
        vec3 scale{1, 1, 1};
        for (int32_t k = 0; k < spring.inputs.count; ++k) {
            const CSpringJointInput& input = set.inputs.items[spring.inputs.items[k]];
            const vec3 a = input.pointA >= 0 ? springJointPosition(joints.jointMatrix(input.pointA)) : locatorPositions[~input.pointA];
            const vec3 b = input.pointB >= 0 ? springJointPosition(joints.jointMatrix(input.pointB)) : locatorPositions[~input.pointB];
            // Dividing by the skeleton scale makes the distance comparable with the rest length. A
            // world distance of 0.3 at scale 1.5 is 0.2; against a rest length of 0.25 the delta
            // is -0.05, and a translation modifier of 2 adds -0.1.
            const float distance = length3(a - b) / set.skeletonScale;
            const float delta = distance - input.distance;
            // A plain input acts when its points are too close, so its delta is negative; an
            // inverted one acts when they are too far apart, with a positive delta. At exactly the
            // rest length neither acts.
            const bool active = input.invert ? distance > input.distance : distance < input.distance;
            if (!active)
                continue;
            translation = translation + input.translationModifier * delta;
            rotation = rotation + input.rotationModifier * delta;
            scale = scale + input.scaleModifier * delta;
        }
        scale.x = scale.x > kMinScale ? scale.x : kMinScale;
        scale.y = scale.y > kMinScale ? scale.y : kMinScale;
        scale.z = scale.z > kMinScale ? scale.z : kMinScale;
        float world[16];
        // Rotation corrections are summed as angles in degrees and become a quaternion only here.
        // The result is local and is then multiplied by the parent's matrix to reach world space.
        frame{quatFromEulerXYZ(rotation * kSpringDegreesToRadians), translation, scale}.toMatrix(world);
        multiplyMatrix(world, world, joints.jointMatrix(joints.entry(spring.joint).parent));
        vec3 result = springJointPosition(world);
        if (spring.maxSpringDist > 0.0f)
            result = springPosition(spring, result, set.stepValue);
        float* driven = joints.jointMatrix(spring.joint);
        // Rotation and scale go straight to the joint; only the position passes through the
        // spring.
        for (int i = 0; i < 12; ++i)
            driven[i] = world[i];
        driven[12] = result.x;
        driven[13] = result.y;
        driven[14] = result.z;
        driven[15] = 1.0f;
        // Saved for springs without lag too, so their stored position stays current.
        spring.springState[0] = result;
    }
}
