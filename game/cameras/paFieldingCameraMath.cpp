/*
 * Works out ground points and directions for a camera that trails the ball, with a Lua state table
 * as its memory between frames. followBallPosition keeps or replaces one stored point.
 * cameraTarget builds a direction, lets applyLock bend it, limits its turn against the stored one
 * and places the camera behind the focus. The read helpers raise a Lua argument error when a
 * vector or number field holds something else. Both functions end in adjusted, whose script
 * callback has the last word on the camera position.
 */
#include "game/cameras/paFieldingCameraMath.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CDynamicCamera.h"
#include "game/players/field/CBoundaryConfig.h"

namespace {

constexpr float kCameraHeight = 2.0f;
constexpr float kBehindBall = 5.0f;
constexpr float kPointKeptWithin = -16.0f;
constexpr float kCameraBack = 12.0f;
// applyLock's ramp reaches 1 at this very distance, (8 - 3) * 0.2, so the direction does not jump
// when the lock is dropped.
constexpr float kLockDistance = 8.0f;
constexpr float kLockPicking = 0.15f;
constexpr float kMiddleOfGround = 9.0f;
constexpr float kRadiansToDegrees = 57.29578f;

const vec2 kAhead(0.0f, 1.0f);

// ---- The state table ----------------------------------------------------------------

// Pushes state[key] (metamethods honoured: the table is the script's).
void pushField(lua_State* L, int state, const char* key) { lua_getfield(L, state, key); }

// state serves both as stack index and as argument number, so it must be the table's place among
// the arguments. luaL_argerror raises and does not come back.
[[noreturn]] void fieldError(lua_State* L, int state, const char* key, const char* expected)
{
    luaL_argerror(L, state, lua_pushfstring(L, "state.%s must be %s", key, expected));
    __builtin_unreachable();
}

// An absent field leaves *out alone and gives false, unless it is required; a value of another
// class is an error even in an optional field. T must be the class that info describes, since the
// instance arrives as a bare pointer.
template <class T>
bool readValueField(lua_State* L, int state, const char* key, const paLuaClassInfo* info, const char* expected,
                    bool required, T* out)
{
    pushField(L, state, key);
    bool present = false;
    if (!lua_isnil(L, -1)) {
        const void* v = luaToClassInstance(L, info, -1);
        if (!v)
            fieldError(L, state, key, expected);
        *out = *static_cast<const T*>(v);
        present = true;
    } else if (required) {
        fieldError(L, state, key, expected);
    }
    // Popped only after the copy: off the stack, the value may have nothing left to keep it alive.
    lua_settop(L, -2);
    return present;
}
bool readVec2(lua_State* L, int state, const char* key, bool required, vec2* out)
{
    return readValueField(L, state, key, &g_vec2ClassInfo, "a vec2", required, out);
}
bool readVec3(lua_State* L, int state, const char* key, bool required, vec3* out)
{
    return readValueField(L, state, key, &g_vec3ClassInfo, "a vec3", required, out);
}
bool readNumber(lua_State* L, int state, const char* key, float* out)
{
    pushField(L, state, key);
    bool present = false;
    if (!lua_isnil(L, -1)) {
        // lua_type and not lua_isnumber, so a string such as "4" is refused instead of converted.
        if (lua_type(L, -1) != LUA_TNUMBER)
            fieldError(L, state, key, "a number");
        *out = float(lua_tonumber(L, -1));
        present = true;
    }
    lua_settop(L, -2);
    return present;
}
bool readTrue(lua_State* L, int state, const char* key)
{
    pushField(L, state, key);
    const bool value = lua_toboolean(L, -1) != 0;
    lua_settop(L, -2);
    return value;
}

void writeVec2(lua_State* L, int state, const char* key, const vec2& v)
{
    g_vec2ClassInfo.push(L, &g_vec2ClassInfo, &v);
    lua_setfield(L, state, key);
}
void writeVec3(lua_State* L, int state, const char* key, const vec3& v)
{
    g_vec3ClassInfo.push(L, &g_vec3ClassInfo, &v);
    lua_setfield(L, state, key);
}

// adjust(boundary, computed, other, number) in protected mode: its vec3
// result, or the computed one after an error or a result of another type.
vec3 adjusted(lua_State* L, int adjust, int boundary, const vec3& computed, const vec3& other, float number)
{
    const int top = lua_gettop(L);
    lua_pushvalue(L, adjust);
    const int function = lua_gettop(L);
    lua_pushvalue(L, boundary);
    g_vec3ClassInfo.push(L, &g_vec3ClassInfo, &computed);
    g_vec3ClassInfo.push(L, &g_vec3ClassInfo, &other);
    lua_pushnumber(L, lua_Number(number));
    vec3 result = computed;
    if (paLuaFunction(L, function).pcall(4, 1)) {
        if (const void* v = luaToClassInstance(L, &g_vec3ClassInfo, -1))
            result = *static_cast<const vec3*>(v);
    }
    lua_settop(L, top);
    return result;
}

// ---- The functions ------------------------------------------------------------------

vec3 followBallPosition(lua_State* L, paLuaTable stateTable, const vec2& /*a*/, const vec2& b,
                        const CBoundaryConfig& /*boundary*/, paLuaFunction adjust)
{
    const int state = stateTable.index();
    vec3 targetPoint, targetWicket;
    vec2 targetDir;
    readVec3(L, state, "targetPoint", true, &targetPoint);
    readVec3(L, state, "targetWicket", true, &targetWicket);
    readVec2(L, state, "targetDir", true, &targetDir);

    const vec2 candidate = b - targetDir * kBehindBall;
    const float along = dot2(candidate - vec2(targetWicket.x, targetWicket.z), targetDir);
    vec2 point;
    // The stored point holds while the candidate is less than 16 units short of the target wicket
    // along targetDir. With the wicket at the origin and targetDir (0, 1), a ball at (0, -10)
    // gives -15 and keeps it; one at (0, -12) gives -17 and replaces it.
    if (!(readVec2(L, state, "point", false, &point) && along > kPointKeptWithin)) {
        point = candidate;
        writeVec2(L, state, "point", candidate);
    }
    // 4 is the stack position of the boundary argument, counted without L; in cameraTarget it is
    // 5. Reordering the parameters means changing these numbers.
    return adjusted(L, adjust.index(), 4, vec3(point.x, kCameraHeight, point.y), targetPoint, 0.0f);
}

// The direction the camera looks along while focus and look point are
// closer than kLockDistance: one of four held towards or across the line
// from the striker's wicket, eased into the direct direction as they part.
// E is the turning rate for that distance.
void applyLock(lua_State* L, int state, float F, const vec2& out, vec2* V, float* E)
{
    vec2 lock = kAhead;
    bool locked = readVec2(L, state, "lockdir", false, &lock);
    // 0 up to a distance of 3 and 1 from 8 on. At 5.5 it is 0.5, which makes the turning rate 95
    // degrees a second.
    float H = (F - 3.0f) * 0.2f;
    H = H < 0.0f ? 0.0f : (H > 1.0f ? 1.0f : H);
    *E = H * 170.0f + 10.0f;
    // With a lock held the thresholds lie beyond any dot or cross product of unit vectors.
    const float I = locked ? 5.0f : 0.5f;
    const float J = locked ? 5.0f : 0.0f;
    if (F >= kLockPicking) {
        const float Q = dot2(*V, out);
        // Equal to the dot product of V with (out.y, -out.x), so its sign tells which sideways
        // direction is nearer to V.
        const float K = V->x * out.y - out.x * V->y;
        bool chosen = true;
        if (Q > I)
            lock = out;
        else if (Q < -I)
            lock = -out;
        else if (K > J)
            lock = vec2(out.y, -out.x);
        else if (K < -J)
            lock = vec2(-out.y, out.x);
        else
            chosen = false;
        if (chosen)
            locked = true;
        if (locked)
            writeVec2(L, state, "lockdir", lock);
    }
    if (locked)
        slerpVec2(V, H, lock, *V);
}

vec3 cameraTarget(lua_State* L, paLuaTable stateTable, float dt, const vec2& focus, vec2 look,
                  const CBoundaryConfig& boundary, paLuaFunction adjust)
{
    const int state = stateTable.index();
    vec3 strikerWicket;
    readVec3(L, state, "strikerWicket", true, &strikerWicket);
    const vec2 sw(strikerWicket.x, strikerWicket.z);
    if (readTrue(L, state, "forceLookAtWicket"))
        look = sw;
    const vec2 out = safenormalize2(focus - sw, kAhead);

    pushField(L, state, "dynamicCamera");
    if (!luaToClassInstance(L, &g_CDynamicCameraClassInfo, -1))
        fieldError(L, state, "dynamicCamera", "a CDynamicCamera");
    lua_settop(L, -2);

    vec2 V = safenormalize2(look - focus, kAhead);
    vec2 P;
    const bool hasPrevious = readVec2(L, state, "prevcdir", false, &P);
    float E = 180.0f;
    const float F = vec2Length(look - focus);

    if (F < kLockDistance) {
        applyLock(L, state, F, out, &V, &E);
    } else {
        // Forgets the lock, so a new one is picked the next time the points come close.
        lua_pushnil(L);
        lua_setfield(L, state, "lockdir");
    }

    float tti = 0.0f;
    const bool hasTti = readNumber(L, state, "timeToIntercept", &tti);
    const bool turning = readTrue(L, state, "startTurning") || (hasTti && tti <= 4.0f);

    bool limitTurn = hasPrevious;
    if (vec2Length(focus) > kMiddleOfGround) {
        if (readTrue(L, state, "frozendir") && !hasPrevious) {
            V = safenormalize2(-focus, kAhead);
        } else if (hasPrevious && turning && !readTrue(L, state, "stopTurning")) {
            V = -out;
            E = 360.0f;
            // Stored so that the turn goes on in later frames even if timeToIntercept rises above
            // 4 again; stopTurning holds it off.
            lua_pushboolean(L, 1);
            lua_setfield(L, state, "startTurning");
        }
    }
    // Without a stored direction there is nothing to turn from, and V is taken at once.
    if (limitTurn) {
        float cosine = dot2(P, V);
        // Keeps paAcos inside its domain when rounding pushes the dot product past 1. At 180
        // degrees a second and a dt of 1/60, a gap of 30 degrees closes by 3, a slerp factor of
        // 0.1.
        cosine = cosine < -0.9999f ? -0.9999f : (cosine > 0.9999f ? 0.9999f : cosine);
        const float angle = paAcos(cosine) * kRadiansToDegrees;
        if (angle > E * dt)
            slerpVec2(&V, (E * dt) / angle, P, V);
    }
    // Remembered only while the script gives a timeToIntercept; otherwise a stored direction stays
    // as it was.
    if (hasTti)
        writeVec2(L, state, "prevcdir", V);

    vec2 cam = focus - V * kCameraBack;
    float shift = 0.0f;
    if (readNumber(L, state, "horizontalShift", &shift))
        cam = cam + vec2(-V.y, V.x) * shift;

    const vec3 camPos(cam.x, kCameraHeight, cam.y);
    const vec3 lookPos(look.x, kCameraHeight, look.y);
    const float toLook = boundary.distanceFromBoundaryLine(look);
    const float toFocus = boundary.distanceFromBoundaryLine(focus);
    const vec3 ret = adjusted(L, adjust.index(), 5, camPos, lookPos, toLook < toFocus ? toLook : toFocus);
    writeVec3(L, state, "retCamPos", ret);
    // The look point takes the adjusted camera's height, which keeps the view level; the camera
    // position itself goes out through retCamPos.
    return vec3(look.x, ret.y, look.y);
}

} // namespace

PA_LUA_REGISTRATION(luaRegisterFieldingCameraMath, g_FieldingCameraMathRegistration);

void luaRegisterFieldingCameraMath(paLuaTableScope& scope)
{
    const paLuaFunctionEntry functions[] = {
        luaFunctionEntry("gameCameraMath_fielding_followBallPosition", &followBallPosition),
        luaFunctionEntry("gameCameraMath_fielding_cameraTarget", &cameraTarget),
    };
    luaAddFunctions(scope, functions);
}
